#pragma once
// Window handles, per-thread message queues, WM_TIMER timers and the hook
// that lets the UI thread's own event loop drain its queue.
//
// Threads: every function here may be called from any thread. A window
// procedure always runs on the thread that created the handle. A thread gets
// its queue on first use; when the thread ends its windows are destroyed and
// sends waiting on them return 0.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace plat {

// Table index plus generation; 0 is no window.
using HWND = uint32_t;
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using UINT_PTR = uintptr_t;

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

using WindowProc = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// --- window handles -------------------------------------------------------

// The handle belongs to the calling thread: its procedure runs there.
// Returns 0 when the table is full or proc is empty.
[[nodiscard]] HWND CreateWindowHandle(const std::string& className, WindowProc proc);
// Drops queued messages and timers of the window; sends waiting on it return 0.
// Calls the procedure with WM_DESTROY first when called on the owner thread.
bool DestroyWindowHandle(HWND hwnd);
bool IsWindow(HWND hwnd);
// Empty when the window is gone.
std::string GetWindowClassName(HWND hwnd);
// Case-insensitive, in creation order.
std::vector<HWND> FindWindowsByClass(const std::string& className);
// The thread that owns the window; a default id when it is gone.
std::thread::id GetWindowThreadId(HWND hwnd);

// --- messages -------------------------------------------------------------

// Never blocks. False when the window is gone.
[[nodiscard]] bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// On the owner thread a direct call. From another thread it waits for the
// answer and serves messages sent to the waiting thread meanwhile. Returns 0
// when the window is gone, or is destroyed or its thread ends before it
// answers.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Ends the calling thread's RunMessageLoop (WM_QUIT, wParam = exitCode).
void PostQuitMessage(int exitCode);

// Installs a wake hook on the calling thread (the UI thread). The hook is
// called from whichever thread queues a message, or when a timer of this
// thread falls due, so that the owning event loop can schedule a call to
// DispatchThreadMessages. It must only schedule, never dispatch itself.
// An empty hook removes it; a call already under way on another thread may
// still run the old hook once, so keep what it refers to alive.
void SetThreadWakeHook(std::function<void()> hook);

// Serves what is pending on the calling thread's queue now: sent messages,
// then posted ones, then due timers. Returns how many it served. Safe to
// call from inside a handler: it then serves only what was queued before the
// outermost dispatch began (later arrivals wait for the next call), so it
// cannot recurse without end. A posted WM_QUIT ends the round; it is kept
// for RunMessageLoop and otherwise ignored.
size_t DispatchThreadMessages();

// Blocking loop for worker threads: serves sent messages, posted messages and
// timers until WM_QUIT arrives; returns its exit code.
int RunMessageLoop();

// Joins `worker` from the calling thread, serving messages sent to the calling
// thread while it waits, so a worker that sends to us while stopping cannot
// deadlock. Does nothing when worker is not joinable.
void JoinServingMessages(std::thread& worker);

// --- WM_TIMER timers ------------------------------------------------------

// Delivers WM_TIMER (wParam = id) to the window's procedure on its owner
// thread every intervalMs of timeGetTime(). Setting an existing id restarts
// it. Returns id, or 0 when the window is gone or id is 0.
[[nodiscard]] UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT intervalMs);
// False when there was no such timer: either way none runs afterwards.
bool KillTimer(HWND hwnd, UINT_PTR id);

} // namespace plat
