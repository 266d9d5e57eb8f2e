#pragma once
// The program-services bundle: every seam by which a lower subsystem reaches
// code above it or outside it (window factories, capture-type factories,
// codec-choice dialogs, the mouse buttons), beside the platform bundle
// (platform/Platform.h). app/main.cpp fills both, once, before ProgramMain;
// nothing else installs into them except tests.
//
// Each slot is one of two kinds:
//   RequiredSlot<T>  the shipped program cannot run without it. Reading an
//                    empty one (Get) names the slot on stderr and aborts.
//   OptionalSlot<T>  may stay empty; the text beside it says what happens
//                    then, and readers test it (Installed) before they call.
// CheckProgramWiring (below) walks both bundles; main.cpp refuses to start
// when a required slot is empty, and tests/app/ProgramWiringTest runs the
// same check on what main.cpp installs.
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

#include "core/Settings.h"
#include "platform/messages/Messages.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class IMainWindowServices;
class TCapTypeRootClass;
struct CaptureClassChoice;
namespace plat {
class TApplication;
struct Platform;
}

enum class SlotNeed { Required, Optional };

class ServiceSlotBase;
// The slots of one bundle in declaration order (they add themselves).
using ServiceSlotList = std::vector<ServiceSlotBase*>;

class ServiceSlotBase {
public:
    ServiceSlotBase(ServiceSlotList& list, const char* name, SlotNeed need, const char* fallBack)
        : m_name(name), m_need(need), m_fallBack(fallBack)
    {
        list.push_back(this);
    }
    virtual ~ServiceSlotBase() = default;
    ServiceSlotBase(const ServiceSlotBase&) = delete;
    ServiceSlotBase& operator=(const ServiceSlotBase&) = delete;

    const char* Name() const { return m_name; }
    SlotNeed Need() const { return m_need; }
    // What the program does while the slot is empty ("" for a required one).
    const char* FallBack() const { return m_fallBack; }
    virtual bool Installed() const = 0;
    virtual void Clear() = 0;

private:
    const char* m_name;
    SlotNeed m_need;
    const char* m_fallBack;
};

// Says on stderr which service was used before it was installed, and aborts.
[[noreturn]] void MissingService(const char* name);

// T is a std::function or a pointer: empty means not installed.
template <class T>
class ServiceSlot : public ServiceSlotBase {
public:
    using ServiceSlotBase::ServiceSlotBase;
    ServiceSlot& operator=(T value)
    {
        m_value = std::move(value);
        return *this;
    }
    bool Installed() const override { return static_cast<bool>(m_value); }
    void Clear() override { m_value = T{}; }

protected:
    T m_value{};
};

template <class T>
class RequiredSlot : public ServiceSlot<T> {
public:
    RequiredSlot(ServiceSlotList& list, const char* name) : ServiceSlot<T>(list, name, SlotNeed::Required, "") {}
    using ServiceSlot<T>::operator=;
    // The service; aborts, naming the slot, when it is empty.
    const T& Get() const
    {
        if (!this->Installed())
            MissingService(this->Name());
        return this->m_value;
    }
};

template <class T>
class OptionalSlot : public ServiceSlot<T> {
public:
    OptionalSlot(ServiceSlotList& list, const char* name, const char* fallBack)
        : ServiceSlot<T>(list, name, SlotNeed::Optional, fallBack)
    {
    }
    using ServiceSlot<T>::operator=;
    // The service, empty when none is installed (the fall-back applies).
    const T& Get() const { return this->m_value; }
};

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

inline constexpr const char* kCaptureTypeFallBack = "Start says the output type is not available";

class ProgramServices {
    ServiceSlotList m_slots; // first: the slots below enter it as they are made

public:
    ProgramServices() = default;
    ProgramServices(const ProgramServices&) = delete;
    ProgramServices& operator=(const ProgramServices&) = delete;

    // ---- windows ----
    RequiredSlot<MainWindowFactory> mainWindow{m_slots, "main window factory"};

    // ---- capture types (CaptureClassKind); the image type is built in ----
    OptionalSlot<CaptureTypeFactory> aviType{m_slots, "AVI capture type", kCaptureTypeFallBack};
    OptionalSlot<CaptureTypeFactory> avi2Type{m_slots, "own-writer AVI capture type", kCaptureTypeFallBack};
    OptionalSlot<CaptureTypeFactory> wmvType{m_slots, "Windows Media capture type", kCaptureTypeFallBack};
    OptionalSlot<CaptureTypeFactory> rmType{m_slots, "RealMedia capture type", kCaptureTypeFallBack};
    OptionalSlot<CaptureTypeFactory> movType{m_slots, "QuickTime capture type", kCaptureTypeFallBack};

    // ---- codec choice ----
    OptionalSlot<AviSaveOptionsDialog> aviSaveOptionsDialog{
        m_slots, "AVI compressor choice dialog", "the codec-choice recording keeps the compressor as it is"};

    // ---- input ----
    RequiredSlot<MouseButtonsReader> mouseButtons{m_slots, "mouse buttons reader"};

    // What the settings load and save need beyond the registry; each member
    // states its own fall-back (core/Settings.h). InstalledSettingsEnv() is
    // this member.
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
