#include "support/XvfbServer.h"

#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

bool Exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// prefix, number, suffix; appended piece by piece, as "x" + std::to_string(n)
// trips a false -Wrestrict in GCC 12.
std::string WithNumber(const char* prefix, int n, const char* suffix = "")
{
    std::string s = prefix;
    s += std::to_string(n);
    s += suffix;
    return s;
}

std::string SocketOf(int display)
{
    return WithNumber("/tmp/.X11-unix/X", display);
}

} // namespace

bool XvfbServer::Start(const std::string& screen, const std::vector<std::string>& extraArgs)
{
    m_why.clear();
    if (!HaveProgram("Xvfb")) {
        m_why = "Xvfb is not installed";
        return false;
    }
    // Spread by pid so that tests running side by side try different numbers.
    const int first = 90 + int(getpid() % 50);
    for (int n = first; n < first + 60; ++n) {
        if (Exists(SocketOf(n)) || Exists(WithNumber("/tmp/.X", n, "-lock")))
            continue;
        m_name = WithNumber(":", n);
        std::vector<std::string> argv = {"Xvfb", m_name, "-nolisten", "tcp", "-screen", "0", screen};
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        if (!m_process.Start(argv, {}, m_dir.file("xvfb.log")))
            continue;
        // A server that lost the number to another one ends at once.
        WaitFor([&] { return !m_process.Running() || Exists(SocketOf(n)); }, 10000);
        if (m_process.Running() && Exists(SocketOf(n)))
            return true;
        m_why = "Xvfb did not come up:\n" + m_process.Log();
        m_process.Stop();
    }
    m_name.clear();
    if (m_why.empty())
        m_why = "no free display number";
    return false;
}

} // namespace testsupport
