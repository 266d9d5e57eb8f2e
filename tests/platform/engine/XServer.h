#pragma once
// An X server of the test's own (Xvfb on a display it picks itself) and
// programs started on it.

#include <string>
#include <sys/types.h>
#include <vector>

namespace enginetest {

// A started program; killed and reaped when the object goes.
class Child {
public:
    Child() = default;
    // argv[0] is looked up on PATH; `env` entries ("NAME=value") are added to
    // or replace the test's environment. Started() tells whether it ran.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env);
    // Takes over a process started elsewhere.
    explicit Child(pid_t pid) : m_pid(pid) {}
    ~Child();
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // SIGTERM, then SIGKILL after a while; waits for it.
    void Stop();

private:
    pid_t m_pid = -1;
};

class XServer {
public:
    // Starts "Xvfb -displayfd ... -screen 0 <screen> -nolisten tcp" (and
    // `extraArgs`, e.g. "-extension", "Composite") and waits until it is
    // ready. Display() is empty and Error() says why when it could not start.
    explicit XServer(const std::string& screen = "1280x720x24", const std::vector<std::string>& extraArgs = {});
    ~XServer() = default;

    const std::string& Display() const { return m_display; }
    const std::string& Error() const { return m_error; }

private:
    Child m_server;
    std::string m_display;
    std::string m_error;
};

} // namespace enginetest
