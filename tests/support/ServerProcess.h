#pragma once
// A helper server a test starts for itself (a sound server, an X server):
// started with an argv list and extra environment, its output kept in a
// log file, ended by its own pid when the object goes.
#include "support/ChildProcess.h"
#include "support/TestSupport.h" // WaitFor

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // `env` entries are "NAME=value", added to (or replacing) the test's own.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& logPath);
    bool Running();
    // Its pid while started; -1 before.
    pid_t Pid() const { return m_child ? m_child->Pid() : -1; }
    // SIGTERM, then SIGKILL after a second; reaps it.
    void Stop();
    // SIGKILL at once (a crash), reaped; Start may run it again.
    void Kill();
    std::string Log() const;

private:
    std::unique_ptr<ChildProcess> m_child;
    std::string m_logPath;
};


} // namespace testsupport
