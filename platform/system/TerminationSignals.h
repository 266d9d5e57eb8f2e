#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, kill, Ctrl+C) end the program the
// way its own Quit does. The handler only writes the signal's number into a
// pipe; a thread of this object reads it and calls the callback there, never
// inside the handler. A second signal while the first is being served ends
// the program at once with the signal's default action, so a shutdown that
// hangs can still be ended. SIGPIPE and SIGXFSZ are ignored for the rest of
// the process's life: a write to a lost server or past the file size limit
// fails with EPIPE or EFBIG instead of killing the program.
//
// One object at a time, made on the main thread before other threads start
// (so none runs with the default action in between) and destroyed last.
#include <atomic>
#include <functional>
#include <thread>

namespace plat {

class TerminationSignals {
public:
    // `onSignal` runs on the object's own thread with the signal's number.
    explicit TerminationSignals(std::function<void(int signal)> onSignal);
    ~TerminationSignals(); // the default actions come back; the thread ends
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // The first signal received; 0 while none came.
    int Received() const;
    // The status a process ended by `signal` reports by convention (128 + n);
    // `otherwise` when no signal came.
    int ExitStatus(int otherwise) const;

private:
    void Run();

    std::function<void(int)> m_onSignal;
    int m_pipe[2] = {-1, -1};
    std::thread m_thread;
};

} // namespace plat
