#pragma once
// A helper process the test talks to line by line: its stdin stays open
// until Finish() or destruction, its stdout is read with a timeout.
#include <string>
#include <vector>

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    int Pid() const { return m_pid; }
    // The next line without its '\n'; empty on timeout or end of output.
    std::string ReadLine(int timeoutMs = 5000);
    // Closes its stdin and waits; the exit status, -1 when killed.
    int Finish();
    // SIGKILL and wait.
    void Kill();

private:
    int m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

// <bin>/SystemTestHelper
std::string HelperPath();
