#pragma once
// A private Xvfb for a test, on a display number nobody uses, ended with the
// object. Needs ServerProcess.cpp and TestSupport in the same test.
#include "support/ServerProcess.h"
#include "support/TestSupport.h"

#include <string>
#include <vector>

namespace testsupport {

class XvfbServer {
public:
    // Starts "Xvfb :<n> -nolisten tcp -screen 0 <screen> <extraArgs...>" and
    // waits until it listens. False, with Why() saying what went wrong, when
    // no server came up.
    bool Start(const std::string& screen, const std::vector<std::string>& extraArgs = {});
    void Stop() { m_process.Stop(); }
    const std::string& Name() const { return m_name; } // ":<n>"
    const std::string& Why() const { return m_why; }

private:
    TempDir m_dir;
    ServerProcess m_process;
    std::string m_name;
    std::string m_why;
};

} // namespace testsupport
