/*
 * Spawns a program and follows it through waitpid. Running() polls without blocking and, on seeing
 * the end, reaps the child and keeps its status in m_status; WaitExit() repeats that poll, and
 * Signal() and Terminate() ask it first, so that a pid already reaped, which the system may reuse,
 * gets no signal.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <map>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {
// The pointers borrow from `strings`, which must outlive them; the closing null ends the list for
// the spawn call.
std::vector<char*> Pointers(const std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (const std::string& s : strings)
        out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}
} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::string& logPath)
{
    if (argv.empty())
        return;
    std::vector<char*> args = Pointers(argv), envp = Pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!logPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Sharing one open file gives both outputs a common offset, so neither overwrites the
        // other.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    if (::posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() { Terminate(); }

bool ChildProcess::Running()
{
    if (m_pid <= 0 || m_done)
        return false;
    if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
        m_done = true;
        return false;
    }
    return true;
}

int ChildProcess::WaitExit(std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // Running() comes before the clock, so there is one more look after the last sleep, and a
    // limit of 0 still checks once.
    while (Running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!m_done)
        return -1;
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

bool ChildProcess::Signal(int signal) { return Running() && ::kill(m_pid, signal) == 0; }

void ChildProcess::Terminate(std::chrono::milliseconds grace)
{
    if (!Running())
        return;
    ::kill(m_pid, SIGTERM);
    // WaitExit() also gives -1 for a child that SIGTERM ended; Running() tells that from one still
    // alive.
    if (WaitExit(grace) == -1 && Running()) {
        ::kill(m_pid, SIGKILL);
        if (::waitpid(m_pid, &m_status, 0) == m_pid)
            m_done = true;
    }
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra)
{
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string s = *e;
        // Keyed by the name before '=', so an extra "PATH=/x" replaces the inherited PATH instead
        // of standing beside it.
        vars[s.substr(0, s.find('='))] = s;
    }
    for (const std::string& s : extra)
        vars[s.substr(0, s.find('='))] = s;
    std::vector<std::string> out;
    for (auto& [name, entry] : vars)
        out.push_back(entry);
    return out;
}

} // namespace testsupport
