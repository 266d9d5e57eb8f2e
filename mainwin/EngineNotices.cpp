/*
 * Turns the messages a running capture and the 3D engine send to the main window into calls on the
 * current capture and on its statistics. An engine frame notice becomes a tick message handled on
 * the spot, while a game notice closes the current recording and starts the next file in the same
 * format. Messages carry the cookie of their capture, so one that arrives after that capture was
 * replaced does nothing.
 */
#include "mainwin/EngineNotices.h"

#include "capture/CapTypeRootClass.h"
#include "capture/CaptureOwner.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "core/TextTrim.h"
#include "mainwin/CaptureStatistics.h"
#include "mainwin/OutputFileNaming.h"
#include "platform/Platform.h"
#include "platform/engine/Engine.h"
#include "platform/messages/Clock.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Form.h"

#include <utility>

bool InProgressPump = false;

EngineNotices::EngineNotices(TCaptureOwner& captures, CaptureStatistics& statistics, StartNextFile startNextFile)
    : m_captures(captures), m_statistics(statistics), m_startNextFile(std::move(startNextFile))
{
}

// The engine is acknowledged on each path, also when no capture is left; in that case its capture
// settings are zeroed first.
void EngineNotices::WMEngineNotify(plat::TMessage& Msg)
{
    plat::IEngine* engine = &plat::Engine();
    TCapTypeRootClass* capture = m_captures.Current();
    if (!capture) {
        engine->EngineSetCapture(0, 0, 0, 0, 0, 0, 0, 0);
        engine->EngineAckNotify();
        return;
    }
    const plat::WPARAM code = Msg.WParam;
    if (code == plat::ENGINE_NOTIFY_FRAME) {
        plat::TMessage tick;
        tick.Msg = WM_CAPTURE_TICK;
        tick.WParam = capture->CaptureCookie;
        tick.LParam = static_cast<plat::LPARAM>(plat::timeGetTime());
        WMCaptureTick(tick);
    } else if (code == plat::ENGINE_NOTIFY_GAME_LEFT || code == plat::ENGINE_NOTIFY_GAME_FOUND) {
        if (TimeLimitType == 1)
            m_statistics.ApplyTimeLimit(static_cast<uint32_t>(capture->ElapsedMs.load()),
                                        static_cast<uint32_t>(TimeLengthLimit));
        // Delete ends the capture object, so its elapsed time and format are read before it, and
        // the pointer must not be used below it.
        const int32_t format = capture->FormatCode;
        capture->StopSoundName.clear();
        m_captures.Delete(capture);

        Target3DName = TrimBlanks(plat::EngineGameName(*engine));
        m_startNextFile(MakeOutputFileName(), format, code == plat::ENGINE_NOTIFY_GAME_LEFT);
    }
    engine->EngineAckNotify();
    Msg.Result = 1;
}

void EngineNotices::WMCaptureTick(plat::TMessage& Msg)
{
    TCapTypeRootClass* capture = m_captures.Current();
    if (capture && Msg.WParam == capture->CaptureCookie) {
        capture->OnFrameTick(static_cast<uint32_t>(Msg.LParam));
        m_statistics.UpdateCaptureStatistics();
        // ProcessMessages can dispatch further ticks from inside this one. They still reach
        // OnFrameTick, but the flag keeps them from pumping again, so the nesting stays one level
        // deep.
        if (!InProgressPump && FrameLagging) {
            InProgressPump = true;
            plat::Application().ProcessMessages();
            InProgressPump = false;
        }
    }
    Msg.Result = 1;
}

void EngineNotices::WMCaptureWaveDone(plat::TMessage& Msg)
{
    // The capture posts what it asks of the window (WMLimitRequest).
    if (TCapTypeRootClass* capture = m_captures.Find(Msg.WParam))
        capture->OnWaveBufferDone(reinterpret_cast<plat::WAVEHDR*>(Msg.LParam));
    Msg.Result = 1;
}

void EngineNotices::WMLimitRequest(plat::TMessage& Msg)
{
    TCapTypeRootClass* capture = m_captures.Current();
    if (capture && Msg.WParam == capture->CaptureCookie)
        m_statistics.AfterAudioBuffer(*capture);
    Msg.Result = 1;
}
