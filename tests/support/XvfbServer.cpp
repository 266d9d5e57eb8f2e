#include "support/XvfbServer.h"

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

// The pid in a display's lock file, written by the server that holds the
// number; -1 while there is none.
long LockOwner(int display)
{
    std::ifstream lock(WithNumber("/tmp/.X", display, "-lock"));
    long pid = -1;
    return lock >> pid ? pid : -1;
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
        // A server that lost the number to another one ends, but on a busy
        // machine only after the winner's socket is there: the number is
        // ours only when the lock names our server.
        const long mine = long(m_process.Pid());
        WaitFor([&] { return !m_process.Running() || (Exists(SocketOf(n)) && LockOwner(n) == mine); }, 10000);
        if (m_process.Running() && Exists(SocketOf(n)) && LockOwner(n) == mine)
            return true;
        if (const long owner = LockOwner(n); owner > 0 && owner != mine) {
            m_process.Stop(); // another server has it: the next number
            continue;
        }
        m_why = "Xvfb did not come up:\n" + m_process.Log();
        m_process.Stop();
    }
    m_name.clear();
    if (m_why.empty())
        m_why = "no free display number";
    return false;
}

} // namespace testsupport
