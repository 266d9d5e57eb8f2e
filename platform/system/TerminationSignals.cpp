#include "platform/system/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the handler, read anywhere: plain words the handler may touch.
volatile sig_atomic_t g_writeFd = -1;
volatile sig_atomic_t g_first = 0;

void OnSignal(int signal)
{
    const int saved = errno;
    if (g_first != 0) {
        // Asked again while the first is served: end now.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        errno = saved;
        return;
    }
    g_first = signal;
    const unsigned char byte = static_cast<unsigned char>(signal);
    if (g_writeFd >= 0)
        (void)!::write(g_writeFd, &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int signal)> onSignal) : m_onSignal(std::move(onSignal))
{
    g_first = 0;
    // A file size limit (ulimit -f) must end a write with EFBIG, which the
    // writers report and finish the file on, not kill the program. A write
    // to a peer that went (the X server, the sound server) must end in EPIPE,
    // which the connection takes for a lost server. Both stay ignored to the
    // end: the exit may still write to a dead connection. Spawned programs
    // get the defaults back (SpawnProgram).
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    if (::pipe2(m_pipe, O_CLOEXEC) != 0) {
        m_pipe[0] = m_pipe[1] = -1;
        return; // the default actions stay: the program can still be ended
    }
    g_writeFd = m_pipe[1];
    m_thread = std::thread([this] { Run(); });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals)
        sigaction(s, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    for (int s : kSignals)
        ::signal(s, SIG_DFL);
    g_writeFd = -1;
    if (m_pipe[1] >= 0)
        ::close(m_pipe[1]); // the reader sees the end
    if (m_thread.joinable())
        m_thread.join();
    if (m_pipe[0] >= 0)
        ::close(m_pipe[0]);
}

int TerminationSignals::Received() const { return g_first; }

int TerminationSignals::ExitStatus(int otherwise) const
{
    const int signal = Received();
    return signal != 0 ? 128 + signal : otherwise;
}

void TerminationSignals::Run()
{
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = ::read(m_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        if (m_onSignal)
            m_onSignal(byte);
    }
}

} // namespace plat
