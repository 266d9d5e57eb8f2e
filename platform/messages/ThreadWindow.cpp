/*
 * Runs a window and its message loop on a worker thread owned by one object. The constructor waits
 * until the worker has tried to create the window and run the set-up; Stop sends the close
 * message, which the wrapped procedure turns into WM_DESTROY and a quit, then joins. Both waits
 * keep serving sent messages, since the worker may be sending to the waiting thread.
 */
#include "platform/messages/ThreadWindow.h"

#include "platform/messages/MessageQueue.h"

namespace plat {

ThreadWindow::ThreadWindow(std::string className, WindowProc proc, UINT closeMessage, SetUp setUp)
    : m_closeMessage(closeMessage)
{
    auto starter = detail::CurrentQueue();
    bool ready = false; // guarded by starter->mutex

    m_thread = std::thread([this, starter, &ready, className = std::move(className), proc = std::move(proc),
                            setUp = std::move(setUp)]() mutable {
        const UINT close = m_closeMessage;
        WindowProc wrapped;
        if (proc) {
            wrapped = [proc, close](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
                // proc sees the message while the window still exists; it may destroy the window
                // itself, hence the IsWindow test below.
                const LRESULT result = proc(hwnd, msg, wParam, lParam);
                if (msg == WM_DESTROY)
                    PostQuitMessage(0);
                else if (msg == close && IsWindow(hwnd))
                    DestroyWindowHandle(hwnd);
                return result;
            };
        }
        HWND hwnd = CreateWindowHandle(className, std::move(wrapped));
        bool ok = hwnd != 0;
        if (ok && setUp)
            ok = setUp(hwnd);
        if (!ok && hwnd) {
            DestroyWindowHandle(hwnd);
            hwnd = 0;
        }
        m_setUpOk = ok;
        m_hwnd = hwnd;
        {
            // ready lives on the constructor's stack, so the worker must not touch it once this
            // lock is released.
            std::lock_guard lock(starter->mutex);
            ready = true;
        }
        starter->cv.notify_all();
        if (!ok)
            return;

        RunMessageLoop();
        m_hwnd = 0;
        // The loop may also have ended by a quit of its own.
        if (IsWindow(hwnd))
            DestroyWindowHandle(hwnd);
    });
    // The set-up may send to us; serve it while we wait.
    detail::WaitServingSent(starter, [&] { return ready; });
}

ThreadWindow::~ThreadWindow()
{
    if (m_thread.joinable())
        Stop();
}

void ThreadWindow::Stop()
{
    if (!m_thread.joinable())
        return;
    // The handle is 0 after a failed set-up or an ended loop; then only the join is left.
    if (const HWND hwnd = m_hwnd.load())
        SendMessage(hwnd, m_closeMessage, 0, 0);
    JoinServingMessages(m_thread);
    m_hwnd = 0;
}

} // namespace plat
