#pragma once
// A program a test starts for itself: an argv list, exactly the environment
// given, stdin from /dev/null and its output in a log file (or the test's
// own when there is none). Ended by its own pid when the object goes.
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    // argv[0] is looked up in PATH when it has no '/'.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& logPath = {});
    ~ChildProcess(); // Terminate() when it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    bool Running();
    // The exit code once it ended within the time; -1 when it still runs or
    // ended by a signal.
    int WaitExit(std::chrono::milliseconds limit);
    // The signal that ended it, once it ended; 0 when it exited by itself.
    int EndSignal() const { return m_done && WIFSIGNALED(m_status) ? WTERMSIG(m_status) : 0; }
    // Sends `signal` by its own pid while it runs.
    bool Signal(int signal);
    // SIGTERM, then SIGKILL once `grace` passed; reaps it.
    void Terminate(std::chrono::milliseconds grace = std::chrono::seconds(3));

private:
    pid_t m_pid = -1;
    bool m_done = false;
    int m_status = 0;
};

// This process's environment with `extra` ("NAME=value") added or replaced.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra);

} // namespace testsupport
