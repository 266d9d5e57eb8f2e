#pragma once
// A main window on the test's thread with every outside part faked: manual
// clock, in-memory registry, recording system, scripted dialogs, fake sound
// devices, a mixer without lines and the synthetic 3D engine. The program
// folder is the build's bin folder (the skin and the language files are
// there); documents, the save folder and the temporary folder live in a
// fresh temporary folder.

#include "capture/CapTypeAviClass.h"
#include "capture/CapTypeImageClass.h"
#include "capture/CapTypeRootClass.h"
#include "capture/CaptureStart.h"
#include "core/MainWindowServices.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "mainwin/OrvantaWin.h"
#include "platform/Platform.h"
#include "platform/display/InhibitFake.h"
#include "platform/display/RecordingDisplay.h"
#include "platform/engine/SyntheticEngine.h"
#include "platform/hotkeys/FakeHotKeys.h"
#include "platform/messages/ManualClock.h"
#include "platform/registry/MemoryRegistry.h"
#include "platform/system/RecordingSystem.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/DialogsFake.h"
#include "platform/vcl/Menu.h"
#include "platform/vfw/FakeVideoCodecs.h"
#include "platform/wave/FakeWave.h"

#include "support/CaptureTypes.h"
#include "support/NoLinesMixer.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace mainwintest {

// The names of the files in a folder, sorted.
inline std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Stand-ins for the capture types whose writers are not installed, for tests
// of texts that do not look at availability (declare it before the rig, so
// the window's captions carry no "not available" mark).
struct EveryCaptureTypeInstalled {
    std::vector<CaptureClassKind> added;
    EveryCaptureTypeInstalled()
    {
        for (CaptureClassKind kind : {CaptureClassKind::Wmv, CaptureClassKind::Rm, CaptureClassKind::Mov})
            if (!CaptureTypeAvailable(kind)) {
                testsupport::SetCaptureTypeFactory(kind, [](const CaptureClassChoice&) { return std::make_unique<TCapTypeRootClass>(); });
                added.push_back(kind);
            }
    }
    ~EveryCaptureTypeInstalled()
    {
        for (CaptureClassKind kind : added)
            testsupport::SetCaptureTypeFactory(kind, {});
    }
};

struct MainWinRig {
    plat::ManualClock clock{100000};
    plat::MemoryRegistry registry;
    plat::RecordingSystem system;
    plat::FakeDialogs dialogs;
    plat::FakeWave wave;
    testsupport::NoLinesMixer mixer;
    plat::FakeVideoCodecs videoCodecs; // no compressor installed
    plat::RecordingDisplay display;
    plat::SyntheticEngine engine;
    plat::FakeHotKeys hotKeys;
    plat::InhibitFake inhibit;
    plat::ScopedPlatform platform{plat::Platform{.clock = &clock,
                                                 .registry = &registry,
                                                 .system = &system,
                                                 .dialogs = &dialogs,
                                                 .wave = &wave,
                                                 .mixer = &mixer,
                                                 .videoCodecs = &videoCodecs,
                                                 .engine = &engine,
                                                 .hotKeys = &hotKeys,
                                                 .display = &display,
                                                 .inhibit = &inhibit}};
    testsupport::InstalledCaptureOwner captures;
    testsupport::TempDir home;
    std::string saveFolder;
    TOrvantaWin* win = nullptr;

    // `exeDir`: a program folder of the test's own (with its own Language
    // folder); the build's bin folder when empty. `cards`: what the mixer
    // has when the window binds it; none when empty.
    explicit MainWinRig(const std::string& exeDir = {}, const std::function<void(plat::FakeMixer&)>& cards = {})
    {
        if (cards)
            cards(mixer);
        plat::RecordingSystem::Folders folders;
        folders.exe = exeDir.empty() ? testsupport::BinDir() + "/" : exeDir;
        folders.documents = home.str() + "/";
        folders.config = home.str() + "/config/";
        folders.runtime = home.str() + "/run/";
        folders.temp = home.str() + "/tmp/";
        system.SetFolders(folders);
        std::filesystem::create_directories(folders.temp);
        ResetSettingsToDefaults();
        CapStateCode = 1;
        CaptureStopRequested = false;
        FrameLagging = false;
        MainMsgCode = 0;
        ModalDialogOpen = false;
        testsupport::InstallAviCaptureTypes();
        // The form's and the screen's settings hooks, as app/main.cpp installs them.
        SettingsEnv& env = InstalledSettingsEnv();
        InstallMainFormSettingsHooks(env);
        env.screenWidth = [] { return int32_t(plat::Screen().Width()); };
        env.screenHeight = [] { return int32_t(plat::Screen().Height()); };
        win = new TOrvantaWin(nullptr);
        InstallMainWindowServices(&win->Services()); // as the program entry does
        saveFolder = home.str() + "/save/";
        std::filesystem::create_directories(saveFolder);
        SaveFolder = saveFolder;
        AudioRec = false;
        UseStartSound = UseStopSound = UsePauseSound = UseResumeSound = false;
    }

    ~MainWinRig()
    {
        InstallMainWindowServices(nullptr);
        if (win)
            win->Free();
        SettingsEnv& env = InstalledSettingsEnv();
        for (ServiceSlotBase* slot : std::initializer_list<ServiceSlotBase*>{
                 &env.formTop, &env.formLeft, &env.formWidth, &env.formHasMenu, &env.setFormTop, &env.setFormLeft,
                 &env.removeFormMenu, &env.screenWidth, &env.screenHeight})
            slot->Clear();
        ResetSettingsToDefaults();
        plat::Application().ClearTerminated();
    }

    // A global hot key pressed and its message served.
    bool Press(const char* shortcut)
    {
        const bool registered = hotKeys.PressShortCut(plat::TextToShortCut(shortcut));
        plat::RunUntilIdle();
        return registered;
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
};

} // namespace mainwintest
