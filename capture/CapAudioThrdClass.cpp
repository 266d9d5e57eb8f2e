/*
 * Runs a hidden window on its own thread and passes each audio message posted to it to the handler
 * given at construction. WaitIdle posts a marker into the same queue and sleeps until the window
 * thread reaches it. Stop switches the handler off before it closes the window.
 */
#include "capture/CapAudioThrdClass.h"

#include "platform/vcl/Form.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

struct SyncPoint {
    std::mutex mutex;
    std::condition_variable cv;
    bool reached = false;
};

} // namespace

TCapAudioThrdClass::TCapAudioThrdClass(Handler handler) : m_handler(std::move(handler))
{
    // Made last, because its thread can call WindowProc through the captured pointer as soon as it
    // exists; the handler and its flag are set by then.
    m_window = std::make_unique<plat::ThreadWindow>(
        "CapAudioThrdWindow",
        [this](plat::HWND h, plat::UINT msg, plat::WPARAM w, plat::LPARAM l) { return WindowProc(h, msg, w, l); },
        WM_THREADWND_CLOSE);
}

TCapAudioThrdClass::~TCapAudioThrdClass() { Stop(); }

void TCapAudioThrdClass::Stop()
{
    // Cleared first, so data messages still queued are answered without calling the handler while
    // the window closes.
    m_handlerOn = false;
    if (m_window)
        m_window->Stop();
}

plat::LRESULT TCapAudioThrdClass::WindowProc(plat::HWND, plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam)
{
    if (msg == WM_CAPAUDIO_DATA) {
        if (m_handlerOn && m_handler) {
            plat::TMessage record;
            record.WParam = wParam;
            record.LParam = lParam;
            m_handler(record);
        }
        return 0;
    }
    if (msg == WM_CAPAUDIO_SYNC) {
        auto* sync = reinterpret_cast<SyncPoint*>(lParam);
        std::lock_guard lock(sync->mutex);
        sync->reached = true;
        sync->cv.notify_all();
    }
    return 0;
}

void TCapAudioThrdClass::WaitIdle() const
{
    const plat::HWND window = Window();
    if (!window)
        return;
    // Posted behind the buffers: when it is served, they were.
    auto sync = std::make_shared<SyncPoint>();
    if (!plat::PostMessage(window, WM_CAPAUDIO_SYNC, 0, plat::LPARAM(sync.get())))
        return;
    std::unique_lock lock(sync->mutex);
    // Looks again every 20 ms, because a window that closes with the marker unserved would leave
    // nobody to set the flag.
    while (!sync->reached && Window())
        sync->cv.wait_for(lock, std::chrono::milliseconds(20));
}

void StartCapAudioThread(std::unique_ptr<TCapAudioThrdClass>& slot, TCapAudioThrdClass::Handler handler)
{
    // The old thread ends before the new one is made, so two handlers do not run side by side.
    StopCapAudioThread(slot);
    slot = std::make_unique<TCapAudioThrdClass>(std::move(handler));
}

void StopCapAudioThread(std::unique_ptr<TCapAudioThrdClass>& slot)
{
    if (!slot)
        return;
    slot->Stop();
    slot.reset();
}
