#pragma once
// A capture bench: manual clock, synthetic engine, fake sound devices and
// dialogs, plain settings, and a window on the test's thread that answers
// the engine and the capture's requests as the main window does (engine
// codes 1 and 2 start the next object, code 3 ticks the current one, a stop
// request disarms and deletes it).

#include "capture/CapAudioThrdClass.h"
#include "capture/CapTypeImageClass.h"
#include "capture/CapTypeRootClass.h"
#include "capture/CaptureAudioInput.h"
#include "capture/CaptureStart.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "platform/Platform.h"
#include "platform/engine/SyntheticEngine.h"
#include "platform/messages/ManualClock.h"
#include "platform/messages/Messages.h"
#include "platform/registry/MemoryRegistry.h"
#include "platform/vcl/DialogsFake.h"
#include "platform/wave/FakeWave.h"
#include "support/BuildTreeSystem.h"
#include "support/CaptureTypes.h"

#include <functional>
#include <string>
#include <vector>

namespace capturetest {

struct CaptureRig {
    plat::ManualClock clock{100000};
    plat::FakeWave wave;
    plat::FakeDialogs dialogs;
    plat::SyntheticEngine engine;
    testsupport::BuildTreeSystem system;
    plat::MemoryRegistry registry; // the store notes the recording being written
    plat::ScopedPlatform platform{plat::Platform{.clock = &clock,
                                                 .registry = &registry,
                                                 .system = &system,
                                                 .dialogs = &dialogs,
                                                 .wave = &wave,
                                                 .engine = &engine}};
    testsupport::InstalledCaptureOwner captures;
    plat::HWND window = 0;

    // The next output name for engine codes 1 and 2.
    std::function<std::string()> nextFileName = [] { return std::string("/nonexistent/capture.avi"); };
    // Passive: notifications are only counted and acknowledged.
    bool passive = false;
    int stopRequests = 0;
    int ticks = 0;
    // Given to the captures the rig begins, as the main window gives its own.
    StopReasonReceiver onStopped;
    std::vector<plat::WPARAM> notifications;

    CaptureRig()
    {
        ResetSettingsToDefaults();
        VistaOrLater = true;
        CapStateCode = 1;
        CaptureStopRequested = false;
        FrameLagging = false;
        window = plat::CreateWindowHandle("TORVANTAWIN", [this](plat::HWND, plat::UINT msg, plat::WPARAM w,
                                                                  plat::LPARAM) -> plat::LRESULT {
            if (msg == plat::WM_ENGINE_NOTIFY)
                OnEngineNotify(w);
            else if (msg == WM_CAPTURE_STOPREQUEST)
                Stop(), ++stopRequests;
            return 1;
        });
        engine.EngineAttachWindow(window);
    }
    ~CaptureRig()
    {
        DeleteCurrentCapType();
        engine.EngineShutdown();
        plat::DestroyWindowHandle(window);
        ResetSettingsToDefaults();
    }

    void OnEngineNotify(plat::WPARAM code)
    {
        notifications.push_back(code);
        TCapTypeRootClass* current = CurrentCapType();
        if (passive) {
        } else if (!current) {
            engine.EngineSetCapture(0, 0, 0, 0, 0, 0, 0, 0);
        } else if (code == plat::ENGINE_NOTIFY_GAME_LEFT || code == plat::ENGINE_NOTIFY_GAME_FOUND) {
            const int32_t format = current->FormatCode;
            current->StopSoundName.clear();
            DeleteCurrentCapType();
            const bool useStart = UseStartSound;
            UseStartSound = false;
            BeginCapture(window, nextFileName(), format, code == plat::ENGINE_NOTIFY_GAME_LEFT, onStopped);
            UseStartSound = useStart;
        } else if (code == plat::ENGINE_NOTIFY_FRAME) {
            ++ticks;
            current->OnFrameTick(plat::timeGetTime());
        }
        engine.EngineAckNotify();
    }

    void Stop()
    {
        engine.EngineSetCapture(0, 0, 0, 0, 0, 0, 0, 0);
        DeleteCurrentCapType();
    }

    // Moves the clock on in steps, serving the window after each and
    // letting the capture's coder thread keep up (the manual clock runs
    // faster than real time: it would otherwise skip frames).
    void Run(uint32_t ms, uint32_t stepMs = 5)
    {
        for (uint32_t done = 0; done < ms; done += stepMs) {
            clock.Advance(stepMs);
            plat::RunUntilIdle();
            if (TCapTypeRootClass* cap = CurrentCapType())
                cap->WaitFramesWritten();
        }
    }

    // Run in 5 ms steps, letting the capture's audio thread keep up with the
    // device after each (it has three seconds of buffers), and its coder.
    void RunWithSound(uint32_t ms)
    {
        for (uint32_t done = 0; done < ms; done += 5) {
            clock.Advance(5);
            plat::RunUntilIdle();
            TCapTypeRootClass* cap = CurrentCapType();
            if (auto* in = cap ? dynamic_cast<TCaptureAudioInput*>(cap->AudioPath.get()) : nullptr)
                if (in->AudioThread())
                    in->AudioThread()->WaitIdle();
            if (cap)
                cap->WaitFramesWritten();
        }
    }

    // The names of the sounds played, stops left out.
    std::vector<std::string> SoundsPlayed()
    {
        std::vector<std::string> names;
        for (const auto& call : wave.Sounds())
            if (!call.name.empty())
                names.push_back(call.name);
        return names;
    }
};

} // namespace capturetest
