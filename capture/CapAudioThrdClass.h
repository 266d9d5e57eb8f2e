#pragma once
// The capture audio thread: a hidden thread window ("CapAudioThrdWindow")
// that receives the recorded wave-in buffers the driver callback posts
// (WM_CAPAUDIO_DATA, wParam the capture cookie, lParam the WAVEHDR) and
// hands each, in order, to the handler it was started with.
//
// The handler belongs to the thread, not to a program-wide slot, so a
// capture that is being replaced cannot have its buffers handed to the
// next capture's handler.
//
// Threads: start and stop on the user-interface thread; the handler runs on
// the audio thread. When StopCapAudioThread returns no handler runs and
// none will.

#include "platform/messages/ThreadWindow.h"

#include <atomic>
#include <functional>
#include <memory>

namespace plat {
struct TMessage;
}

inline constexpr plat::UINT WM_CAPAUDIO_DATA = plat::WM_USER + 1;
inline constexpr plat::UINT WM_CAPAUDIO_SYNC = plat::WM_USER + 2; // lParam: the waiter's flag
inline constexpr plat::UINT WM_THREADWND_CLOSE = plat::WM_USER + 999; // 2023

class TCapAudioThrdClass {
public:
    using Handler = std::function<void(plat::TMessage&)>;

    // Returns once the window is ready (also when it could not be made:
    // then Window() is 0 and nothing is ever delivered).
    explicit TCapAudioThrdClass(Handler handler);
    ~TCapAudioThrdClass();
    TCapAudioThrdClass(const TCapAudioThrdClass&) = delete;
    TCapAudioThrdClass& operator=(const TCapAudioThrdClass&) = delete;

    plat::HWND Window() const { return m_window ? m_window->Handle() : 0; }
    // Returns once every buffer posted before the call has been handed on
    // (or at once without a window).
    void WaitIdle() const;
    // Clears the handler, closes the window and joins the thread.
    void Stop();

private:
    plat::LRESULT WindowProc(plat::HWND hwnd, plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam);

    Handler m_handler;
    std::atomic<bool> m_handlerOn{true};
    std::unique_ptr<plat::ThreadWindow> m_window;
};

// Stops what the slot holds, then starts a new thread into it.
void StartCapAudioThread(std::unique_ptr<TCapAudioThrdClass>& slot, TCapAudioThrdClass::Handler handler);
// Stops, frees and clears; an empty slot does nothing.
void StopCapAudioThread(std::unique_ptr<TCapAudioThrdClass>& slot);
