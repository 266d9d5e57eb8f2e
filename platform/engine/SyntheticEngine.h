#pragma once
// A scripted engine for tests: a test says when a game appears, changes its
// size, stalls or leaves, and the engine answers with the notifications and
// the frames the real engine would give, on the messages layer's clock.
//
// Frames: while armed, with a game told (code 2 posted) and a format, not
// paused and not stalled, frame k arrives k frame periods (1000 / fps ms)
// after frames became wanted (game appeared, resumed, re-armed, rate
// changed). A periodic timer drives it: with a ManualClock installed when
// the engine is armed, ManualClock::Advance delivers the frames on the
// advancing thread; otherwise a timer thread does. DeliverFrame makes one
// at once. Each frame goes through the same scaling, overlays, conversion
// and TQMX coding as the X11 engine's. In the codec mode the clock's
// frames are coded on the engine's workers and reach the buffers a little
// later (DeliverFrame waits for its frame).
//
// Pictures carry their serial. The bottom band of the picture (memory rows
// 0 .. bandHeight - 1 of a bottom-up frame, so the first row in memory is
// one of them; the last rows of a top-down one) holds 32 cells side by side from the left, cell i showing
// bit 31 - i of the serial: white (255, 255, 255) for 1, black for 0.
// cellWidth = width / 32 (at least 1), bandHeight = min(cellWidth,
// height / 4), at least 1. Cells are solid blocks, so the serial survives
// JPEG: read each cell's centre and compare its brightness with 128
// (ReadFrameSerial does). Above the band the colour changes with x, y and
// the serial, so consecutive frames differ everywhere.
//
// Threads: the script and the IEngine operations on the test's (UI) thread.

#include "platform/engine/EngineBase.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace plat {

class SyntheticEngine final : public EngineBase {
public:
    explicit SyntheticEngine(IVideoCodecs* codecs = nullptr);
    ~SyntheticEngine() override;

    void EngineShutdown() override;

    // ---- script ------------------------------------------------------------
    // A new 3D program (any program before it is gone): code 2 when armed.
    void GameAppears(std::string name, int32_t width, int32_t height);
    // The program went away: code 1 when a code 2 was about it.
    void GameLeaves();
    // The same program with a new frame size: code 2 (a new file).
    void ChangeGameSize(int32_t width, int32_t height);
    // false: the program is there but its frames have no format yet (frame
    // bits give no info, no buffers); true again: code 2 with the format.
    void SetFormatReady(bool ready);
    // The program hangs: no frames until it is released.
    void Stall(bool stalled);
    // What EngineLimitation says from now on (a system without XComposite).
    using EngineBase::SetLimitationText;
    // true: plain 32-bit frames at the game's own size are top-down
    // (negative biHeight), as the X11 engine delivers them; a change is a
    // new format (code 2). Off by default.
    using EngineBase::SetTopDownFrames;
    // Frames on the clock (on by default); off, only DeliverFrame makes them.
    void SetAutoFrames(bool on);
    // One frame now if frames are wanted (stalls and pacing aside); its
    // serial, 0 when none was made (no game told, paused, no free buffer).
    int32_t DeliverFrame();

    // ---- reading frames back --------------------------------------------
    // The serial a plain frame shows, or -1 when the frame cannot carry one
    // (no info, TQMX, narrower than 32 pixels).
    static int32_t ReadFrameSerial(const uint8_t* info, const uint8_t* bits);
    // The same for the working picture's layout: top-down rows of
    // 0x00RRGGBB words (for decoded pictures).
    static int32_t ReadPictureSerial(const uint32_t* pixels, int32_t width, int32_t height);

protected:
    void OnCaptureChanged() override;

private:
    void Tick();
    int32_t Produce(FrameDelivery delivery);
    void RestartPacing();

    std::atomic<uint32_t> m_timer{0};
    std::atomic<uint64_t> m_nextGameId{1};
    // Pacing, guarded by m_paceMutex.
    std::mutex m_paceMutex;
    bool m_auto = true;
    bool m_stalled = false;
    bool m_paceValid = false;
    uint32_t m_epochMs = 0;
    uint64_t m_framesPaced = 0;
    int32_t m_paceFps = 0;
    std::optional<EngineGame> m_game;
    bool m_formatReady = true;
};

} // namespace plat
