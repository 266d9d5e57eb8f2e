#include "support/XvfbServer.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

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

// The pid in a display's lock file (the server that holds the number); -1
// when there is none.
long LockHolder(int display)
{
    std::ifstream in(WithNumber("/tmp/.X", display, "-lock"));
    long pid = -1;
    return in >> pid ? pid : -1;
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
        // A lock whose server is gone (killed) is no use of the number:
        // Xvfb clears it itself.
        const long holder = LockHolder(n);
        if (holder > 0 ? ::kill(pid_t(holder), 0) == 0 : Exists(SocketOf(n)))
            continue;
        m_name = WithNumber(":", n);
        std::vector<std::string> argv = {"Xvfb", m_name, "-nolisten", "tcp", "-screen", "0", screen};
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        if (!m_process.Start(argv, {}, m_dir.file("xvfb.log")))
            continue;
        // A server that lost the number to another one ends, but on a busy
        // machine only a while after the winner's socket is there: the
        // number is ours once the lock names our server.
        const auto ours = [&] { return LockHolder(n) == long(m_process.Pid()) && Exists(SocketOf(n)); };
        WaitFor([&] { return !m_process.Running() || ours(); }, std::chrono::seconds(120));
        if (m_process.Running() && ours())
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
