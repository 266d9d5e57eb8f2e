#include "support/PulseServer.h"

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

namespace testsupport {

bool PulseServer::Start()
{
    if (!HaveProgram("pulseaudio")) {
        m_why = "pulseaudio is not installed";
        return false;
    }
    const std::string root = m_dir.str();
    m_socket = root + "/native";
    for (const char* sub : {"/run", "/xdg", "/state"})
        mkdir((root + sub).c_str(), 0700);
    // As root the server wants --system=false spelled out; --disallow-exit
    // keeps a client from ending it, the exit-idle time keeps it up. A null
    // output that rewinds for each new stream drops what its monitor had not
    // yet handed out, so it does not rewind here.
    const std::vector<std::string> argv = {
        "pulseaudio", "-n", "--daemonize=no", "--system=false", "--disallow-exit", "--exit-idle-time=-1",
        "--use-pid-file=false", "--log-target=stderr", "-L", "module-null-sink sink_name=zq_null norewinds=1",
        "-L", "module-native-protocol-unix socket=" + m_socket + " auth-anonymous=1"};
    const std::vector<std::string> env = {"HOME=" + root, "PULSE_RUNTIME_PATH=" + root + "/run",
                                          "XDG_RUNTIME_DIR=" + root + "/xdg", "PULSE_STATE_PATH=" + root + "/state",
                                          "DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=disabled:"};
    if (!m_process.Start(argv, env, root + "/server.log")) {
        m_why = "pulseaudio did not start";
        return false;
    }
    setenv("PULSE_SERVER", ("unix:" + m_socket).c_str(), 1);
    const bool up = WaitFor(
        [&] {
            struct stat st {};
            if (!m_process.Running() || stat(m_socket.c_str(), &st) != 0)
                return !m_process.Running();
            return RunProgram({"pactl", "info"}).exitCode == 0;
        },
        10000);
    if (!up || !m_process.Running()) {
        m_why = "the sound server did not come up:\n" + m_process.Log();
        return false;
    }
    return true;
}

void PulseServer::Kill()
{
    m_process.Kill();
}

PulseServer::~PulseServer()
{
    m_process.Stop();
    unsetenv("PULSE_SERVER");
}

} // namespace testsupport
