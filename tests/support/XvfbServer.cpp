#include "support/XvfbServer.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace testsupport {

namespace {

bool Exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// 0 when the file is missing.
ino_t InodeOf(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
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

// A lock whose server is gone (killed tests leave them) is taken over by
// the next Xvfb on that number.
bool LockHeld(int display)
{
    const long owner = LockOwner(display);
    return owner > 0 && (::kill(pid_t(owner), 0) == 0 || errno == EPERM);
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
        long mine = -1;
        const bool locked = Exists(WithNumber("/tmp/.X", n, "-lock"));
        if (locked ? LockHeld(n) : Exists(SocketOf(n)))
            continue;
        // A socket left by a dead server is replaced by ours.
        const ino_t staleSocket = InodeOf(SocketOf(n));
        auto ours = [&] { return InodeOf(SocketOf(n)) != staleSocket && Exists(SocketOf(n)) && LockOwner(n) == mine; };
        m_name = WithNumber(":", n);
        std::vector<std::string> argv = {"Xvfb", m_name, "-nolisten", "tcp", "-screen", "0", screen};
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        if (!m_process.Start(argv, {}, m_dir.file("xvfb.log")))
            continue;
        // A server that lost the number to another one ends, but on a busy
        // machine only after the winner's socket is there: the number is
        // ours only when the lock names our server.
        mine = long(m_process.Pid());
        WaitFor([&] { return !m_process.Running() || ours(); }, std::chrono::seconds(120));
        if (m_process.Running() && ours())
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
