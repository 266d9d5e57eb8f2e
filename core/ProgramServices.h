#pragma once
// The program-services bundle: every seam by which a lower subsystem reaches
// code above it or outside it (window factories, capture-type factories,
// codec-choice dialogs, the mouse buttons), beside the platform bundle
// (platform/Platform.h). app/main.cpp fills both, once, before ProgramMain;
// nothing else installs into them except tests.
//
// Each slot is required or optional (core/ServiceSlot.h). CheckProgramWiring
// (below) walks both bundles, the settings hooks included; the entry refuses
// to start when a required slot is empty, and tests/app/ProgramWiringTest
// runs the same check on what main.cpp installs.
//
// Adding a slot is one line in ProgramServices, in its group:
//   OptionalSlot<MixerFactory> mixer{m_slots, "mixer backend", "the audio-source menus list no lines"};
// then one assignment in app/main.cpp (services.mixer = ...;), and the
// reader calls ProgramServicesBundle().mixer.Get(). The type of the slot is
// declared here (or in a core header) with forward declarations only, since
// core sees no subsystem above it.
//
// Threads: filled on the main thread before the first window exists and
// cleared after the last one is gone; read from any thread in between.

#include "core/ServiceSlot.h"
#include "core/Settings.h"
#include "platform/messages/Messages.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class IAviFrameEncoder;
class IMainWindowServices;
class IOptionWindowServices;
class TCapTypeRootClass;
class TCaptureOwner;
struct CaptureClassChoice;
namespace plat {
class IScreenCopy;
class TApplication;
struct Platform;
}

// ---- the types of the slots ----

// Makes the main form through the application object and returns its
// services; the application owns the form.
using MainWindowFactory = std::function<IMainWindowServices*(plat::TApplication& app)>;
// Makes an object of one capture class (capture/CaptureStart.h).
using CaptureTypeFactory = std::function<std::unique_ptr<TCapTypeRootClass>(const CaptureClassChoice&)>;
// Whether the left or right mouse button is down now.
using MouseButtonsReader = std::function<bool()>;
// What the codec-choice mode (output type 2) shows to let the user pick the
// compressor of its video stream; the record is taken back whatever the answer.
using AviSaveOptionsDialog = std::function<void(plat::HWND owner, AVICOMPRESSOPTIONS& options)>;

// Makes the video compressor a compressing AVI stream writes through
// (media/AVIOutStm.h); null when none can be made.
using AviFrameEncoderFactory = std::function<std::unique_ptr<IAviFrameEncoder>()>;
// Opens what the capture-speed test copies from; null with `why` set when
// there is nothing to copy from.
using ScreenCopyFactory = std::function<std::unique_ptr<plat::IScreenCopy>(std::string& why)>;

inline constexpr const char* kCaptureTypeFallBack = "Start says the output type is not available";

class ProgramServices {
    ServiceSlotList m_slots; // first: the slots below enter it as they are made

public:
    ProgramServices() = default;
    ProgramServices(const ProgramServices&) = delete;
    ProgramServices& operator=(const ProgramServices&) = delete;

    // ---- windows ----
    RequiredSlot<MainWindowFactory> mainWindow{m_slots, "main window factory"};
    // The main form's services while it exists; the program entry installs
    // what the factory made and clears it when the form goes.
    OptionalAtomicSlot<IMainWindowServices> mainWindowServices{
        m_slots, "main window services",
        "while no main form exists: no logo or preview panel, hot keys on no window, and a recorded buffer "
        "goes to its capture directly"};
    // The options window (core/OptionWindowServices.h), opened by the main
    // window's options command.
    RequiredSlot<IOptionWindowServices*> optionWindow{m_slots, "option window services"};

    // ---- recordings ----
    // The owner of the current capture object (capture/CaptureOwner.h).
    RequiredSlot<TCaptureOwner*> captures{m_slots, "capture owner"};

    // ---- capture types (CaptureClassKind); the image type is built in ----
    OptionalSlot<CaptureTypeFactory> aviType{m_slots, "AVI capture type", kCaptureTypeFallBack};
    OptionalSlot<CaptureTypeFactory> avi2Type{m_slots, "own-writer AVI capture type", kCaptureTypeFallBack};
    OptionalSlot<CaptureTypeFactory> wmvType{m_slots, "Windows Media capture type", kCaptureTypeFallBack};
    OptionalSlot<CaptureTypeFactory> rmType{m_slots, "RealMedia capture type", kCaptureTypeFallBack};
    OptionalSlot<CaptureTypeFactory> movType{m_slots, "QuickTime capture type", kCaptureTypeFallBack};

    // ---- codec choice ----
    OptionalSlot<AviSaveOptionsDialog> aviSaveOptionsDialog{
        m_slots, "AVI compressor choice dialog", "the codec-choice recording keeps the compressor as it is"};

    // ---- video and screen ----
    OptionalSlot<AviFrameEncoderFactory> aviFrameEncoder{
        m_slots, "AVI frame encoder factory",
        "the compressing streams make TAVIVideoEncoderClass over the installed compressors"};
    RequiredSlot<ScreenCopyFactory> screenCopy{m_slots, "speed-test screen copy"};

    // ---- input ----
    RequiredSlot<MouseButtonsReader> mouseButtons{m_slots, "mouse buttons reader"};

    // What the settings load and save need beyond the registry; each hook is
    // an optional slot with its own fall-back (core/Settings.h), walked with
    // the slots above. InstalledSettingsEnv() is this member.
    SettingsEnv settings;

    const ServiceSlotList& Slots() const { return m_slots; }
    // Empties every slot and the settings hooks (the program's end, tests).
    void Clear();
};

// The process-wide bundle.
ProgramServices& ProgramServicesBundle();

// One slot of either bundle as the start-up check sees it.
struct WiringSlot {
    std::string name;
    SlotNeed need = SlotNeed::Required;
    std::string fallBack;
    bool installed = false;
};
// Every slot of the platform bundle and of `services`, platform first.
std::vector<WiringSlot> ProgramWiring(const plat::Platform& platform, const ProgramServices& services);
// The required slots that are empty, one name a line; "" when none is.
std::string CheckProgramWiring(const plat::Platform& platform, const ProgramServices& services);
