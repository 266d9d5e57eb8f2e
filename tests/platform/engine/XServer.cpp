/*
 * Starts processes with posix_spawnp and ties their lifetime to an object, so a test cannot leave
 * one running. Child holds one pid: moving hands it on, and Stop ends and reaps the process.
 * XServer builds on that by launching Xvfb with the write end of a pipe as fd 3, then reading the
 * display number back from the pipe. The server is kept only once that number has arrived; until
 * then a local Child owns it, and each failure sets the error text instead.
 */
#include "XServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace enginetest {

namespace {

std::vector<std::string> Environment(const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // The key keeps its '=', so an extra "DISPLAY=:5" replaces "DISPLAY=:0" but leaves
        // "DISPLAY_X=1" alone.
        const std::string key = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& x : extra)
            replaced = replaced || x.compare(0, key.size(), key) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            posix_spawn_file_actions_t* actions)
{
    // These arrays only point into the strings of argv and env, so both must outlive the spawn
    // call, and each array must end in a null pointer.
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::vector<std::string> env = Environment(extraEnv);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), envp.data()) != 0)
        return -1;
    return pid;
}

} // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Quiet: its output would only clutter the test's.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    m_pid = Spawn(argv, env, &actions);
    posix_spawn_file_actions_destroy(&actions);
}

Child::~Child()
{
    Stop();
}

Child::Child(Child&& other) noexcept : m_pid(other.m_pid)
{
    // Without this the moved-from object's destructor would stop the process that now belongs to
    // this one.
    other.m_pid = -1;
}

Child& Child::operator=(Child&& other) noexcept
{
    if (this != &other) {
        Stop();
        m_pid = other.m_pid;
        other.m_pid = -1;
    }
    return *this;
}

void Child::Stop()
{
    // Besides the empty case, this keeps kill() from getting 0 or -1, which would signal a whole
    // process group or every process it may.
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    // Up to 300 polls 10 ms apart give the process about three seconds to end by itself. ECHILD
    // means there is no such child left to wait for, so that counts as done too.
    for (int i = 0; i < 300; ++i) {
        int status = 0;
        const pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid || (r < 0 && errno == ECHILD)) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

XServer::XServer(const std::string& screen, const std::vector<std::string>& extraArgs)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m_error = "no pipe";
        return;
    }
    // The server writes its display number to fd 3 once it takes clients.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    const pid_t pid = Spawn(argv, {}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a server that dies early shows up as end of file on the
    // read below, not as a wait for the full 20 seconds.
    close(fds[1]);
    if (pid <= 0) {
        close(fds[0]);
        m_error = "Xvfb could not be started (is it installed?)";
        return;
    }
    Child server(pid); // stopped on every path out
    std::string number;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        // The number may come in pieces, say "1" and then "2\n", so only the newline says it is
        // complete.
        number.append(buf, size_t(n));
        if (number.find('\n') != std::string::npos)
            break;
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
        number.pop_back();
    if (number.empty()) {
        m_error = "Xvfb did not report a display";
        return;
    }
    m_display = ":" + number;
    m_server = std::move(server);
}

} // namespace enginetest
