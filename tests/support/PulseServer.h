#pragma once
// A private PulseAudio server for a test: a null output "zq_null" and a
// native socket in a temp folder, ended with the object. While it runs,
// PULSE_SERVER points this process's clients at it. Needs ServerProcess.cpp
// and TestSupport in the same test.
#include "support/ServerProcess.h"
#include "support/TestSupport.h"

#include <string>

namespace testsupport {

class PulseServer {
public:
    // False, with Why() saying what went wrong, when no server came up.
    bool Start();
    ~PulseServer();
    // Kills the server as a crash would (its clients lose their
    // connection); Start brings it back on the same socket.
    void Kill();
    const std::string& Why() const { return m_why; }

private:
    TempDir m_dir;
    ServerProcess m_process;
    std::string m_socket;
    std::string m_why;
};

} // namespace testsupport
