#pragma once
// What the capture hands the main window while it records: the 3D engine's
// notices (a game found or left ends the current file and starts the next;
// a frame becomes a frame tick), the frame ticks and the recorded sound
// buffers of the current capture, and the limit request of a capture
// without video.
//
// The main form owns one and gives it, at construction, the owner of the
// recordings, its capture statistics and how it starts the next file.
//
// Threads: the UI thread.

#include <cstdint>
#include <functional>
#include <string>

namespace plat {
struct TMessage;
}
class CaptureStatistics;
class TCaptureOwner;

// True while a frame tick lets the message queue run (no nested pump).
extern bool InProgressPump;

class EngineNotices {
public:
    // Starts the next file of the recording, named `fileName`, with the
    // capture type `format`: waiting for the game again (`waitForGame`) or
    // recording at once.
    using StartNextFile = std::function<void(const std::string& fileName, int32_t format, bool waitForGame)>;

    EngineNotices(TCaptureOwner& captures, CaptureStatistics& statistics, StartNextFile startNextFile);
    EngineNotices(const EngineNotices&) = delete;
    EngineNotices& operator=(const EngineNotices&) = delete;

    // WM_ENGINE_NOTIFY, wParam the notice's code.
    void WMEngineNotify(plat::TMessage& Msg);
    // WM_CAPTURE_TICK: wParam the capture cookie, lParam the tick's time in ms.
    void WMCaptureTick(plat::TMessage& Msg);
    // WM_CAPTURE_WAVEDONE: wParam the capture cookie, lParam the wave header.
    void WMCaptureWaveDone(plat::TMessage& Msg);
    // WM_CAPTURE_LIMITREQUEST: wParam the capture cookie.
    void WMLimitRequest(plat::TMessage& Msg);

private:
    TCaptureOwner& m_captures;
    CaptureStatistics& m_statistics;
    StartNextFile m_startNextFile;
};
