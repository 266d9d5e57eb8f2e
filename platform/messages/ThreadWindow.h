#pragma once
// A hidden thread window: a worker thread with its own queue and one window
// handle, running a message loop until it is stopped.
//
// Threads: construct, Stop and destroy on the starting thread (normally the
// UI thread), never on the worker. The procedure and the set-up run on the
// worker.

#include "platform/messages/Messages.h"

#include <atomic>
#include <string>
#include <thread>

namespace plat {

class ThreadWindow final {
public:
    // Runs on the worker with the new handle before the window reports
    // ready; false means set-up failed.
    using SetUp = std::function<bool(HWND)>;

    // Returns once the worker reported ready, also when creating the window
    // or the set-up failed (then Handle() is 0 and SetUpOk() false, and the
    // worker has ended or is ending).
    //
    // closeMessage ends the thread: it reaches `proc` first, then the window
    // is destroyed (WM_DESTROY reaches `proc`) and the loop ends. A window
    // destroyed any other way ends the loop too.
    ThreadWindow(std::string className, WindowProc proc, UINT closeMessage = WM_CLOSE, SetUp setUp = {});
    // Stops a thread that is still running; prefer an explicit Stop().
    ~ThreadWindow();
    ThreadWindow(const ThreadWindow&) = delete;
    ThreadWindow& operator=(const ThreadWindow&) = delete;

    // The window, 0 before ready, after a failed set-up and after the loop ended.
    HWND Handle() const { return m_hwnd.load(); }
    bool SetUpOk() const { return m_setUpOk; }
    UINT CloseMessage() const { return m_closeMessage; }

    // Sends the close message and joins the worker, serving messages sent to
    // the calling thread meanwhile. When Stop returns no handler of the
    // window runs. Does nothing the second time.
    void Stop();

private:
    const UINT m_closeMessage;
    std::atomic<HWND> m_hwnd{0};
    bool m_setUpOk = false; // written by the worker before ready
    std::thread m_thread;
};

} // namespace plat
