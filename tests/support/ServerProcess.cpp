/*
 * Keeps at most one child process for a test: starting one creates the child with its output sent
 * to a log file, while stopping or killing drops the child but keeps the log path, so the output
 * stays readable afterwards.
 */
#include "support/ServerProcess.h"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace testsupport {

ServerProcess::~ServerProcess()
{
    Stop();
}

bool ServerProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          const std::string& logPath)
{
    if (argv.empty() || Running())
        return false;
    m_logPath = logPath;
    m_child = std::make_unique<ChildProcess>(argv, EnvironmentWith(env), logPath);
    return m_child->Started();
}

bool ServerProcess::Running() { return m_child && m_child->Running(); }

void ServerProcess::Stop()
{
    if (m_child)
        m_child->Terminate(std::chrono::seconds(1));
    m_child.reset();
}

void ServerProcess::Kill()
{
    // WaitExit is reached only when Signal reports success; the child is dropped either way.
    if (m_child && m_child->Signal(SIGKILL))
        m_child->WaitExit(std::chrono::seconds(5));
    m_child.reset();
}

std::string ServerProcess::Log() const
{
    std::ifstream in(m_logPath);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace testsupport
