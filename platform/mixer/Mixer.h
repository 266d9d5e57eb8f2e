#pragma once
// Sound mixers in place of the multimedia system's mixer interface: mixer
// devices with destination lines, their source lines and the controls of
// each line (volume, mute, single- and multiple-select lists, meters).
//
// The real backend is PulseAudio (CreatePulseMixer): one mixer per source,
// monitors included (a recording destination, component type 7), and
// one per sink (a speakers destination), named exactly as the wave layer
// names the same device, so that a wave device finds its mixer by name.
// Tests use FakeMixer (platform/mixer/FakeMixer.h).
//
// Notifications: mixerOpen with a window posts MM_MIXM_LINE_CHANGE and
// MM_MIXM_CONTROL_CHANGE to it (wParam the mixer handle, lParam the line or
// control id) through the messages layer, so they are served on the thread
// that owns the window. Without a window none are sent.
//
// Threads: every call may come from any thread but the backend's own.
#include "platform/acm/MmSystem.h"
#include "platform/messages/Messages.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

using HMIXER = uint32_t; // 0 is none

inline constexpr UINT MM_MIXM_LINE_CHANGE = 0x3D0;
inline constexpr UINT MM_MIXM_CONTROL_CHANGE = 0x3D1;

// Line component types.
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_UNDEFINED = 0;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 7;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED = 0x1000;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_DIGITAL = 0x1001;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008;

// Control types, class mask and flags.
inline constexpr uint32_t MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;
inline constexpr uint32_t MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002;
inline constexpr uint32_t MIXERCONTROL_CONTROLTYPE_MUX = 0x70010001;
inline constexpr uint32_t MIXERCONTROL_CONTROLTYPE_MIXER = 0x71010001;
inline constexpr uint32_t MIXERCONTROL_CONTROLTYPE_PEAKMETER = 0x10020001;
inline constexpr uint32_t MIXERCONTROL_CT_CLASS_MASK = 0xF0000000;
inline constexpr uint32_t MIXERCONTROL_CT_CLASS_METER = 0x10000000;
inline constexpr uint32_t MIXERCONTROL_CONTROLF_UNIFORM = 0x1;
inline constexpr uint32_t MIXERCONTROL_CONTROLF_MULTIPLE = 0x2;
inline constexpr uint32_t MIXERCONTROL_CONTROLF_DISABLED = 0x80000000;

// The full scale of a volume control.
inline constexpr int32_t kMixerVolumeMax = 65535;

struct MIXERCAPS {
    uint16_t wMid = 0;
    uint16_t wPid = 0;
    uint32_t vDriverVersion = 0;
    std::string szPname; // at most 31 bytes
    uint32_t fdwSupport = 0;
    uint32_t cDestinations = 0;
};

struct MIXERLINE {
    uint32_t dwDestination = 0;
    uint32_t dwSource = 0;
    uint32_t dwLineID = 0;
    uint32_t fdwLine = 0;
    uintptr_t dwUser = 0;
    uint32_t dwComponentType = 0;
    uint32_t cChannels = 0;
    uint32_t cConnections = 0;
    uint32_t cControls = 0;
    std::string szShortName; // at most 15 bytes
    std::string szName;      // at most 63 bytes
};

struct MIXERCONTROL {
    uint32_t dwControlID = 0;
    uint32_t dwControlType = 0;
    uint32_t fdwControl = 0;
    uint32_t cMultipleItems = 0;
    std::string szShortName;
    std::string szName;
    int32_t lMinimum = 0;
    int32_t lMaximum = 0;
};

// One entry of a list control: dwParam1 is the line id of the source the
// item stands for.
struct MIXERLISTTEXT {
    uint32_t dwParam1 = 0;
    uint32_t dwParam2 = 0;
    std::string szName;
};

class IMixer {
public:
    virtual ~IMixer() = default;

    virtual UINT mixerGetNumDevs() = 0;
    [[nodiscard]] virtual MMRESULT mixerGetDevCaps(UINT id, MIXERCAPS& caps) = 0;
    // notifyWindow 0: no notifications.
    [[nodiscard]] virtual MMRESULT mixerOpen(HMIXER* handle, UINT id, HWND notifyWindow) = 0;
    virtual MMRESULT mixerClose(HMIXER handle) = 0;

    // The tree as it stands now (a caller keeps its own snapshot).
    [[nodiscard]] virtual MMRESULT mixerGetDestination(HMIXER handle, uint32_t destination, MIXERLINE& line) = 0;
    [[nodiscard]] virtual MMRESULT mixerGetSource(HMIXER handle, uint32_t destination, uint32_t source, MIXERLINE& line) = 0;
    [[nodiscard]] virtual MMRESULT mixerGetLineControls(HMIXER handle, uint32_t lineId, std::vector<MIXERCONTROL>& controls) = 0;

    // Values: `channels` × max(items, 1) entries, channel-major within an
    // item (item i, channel c at i * channels + c). Volumes 0..65535;
    // booleans 0 or 1.
    [[nodiscard]] virtual MMRESULT mixerGetControlValues(HMIXER handle, uint32_t controlId, uint32_t channels, uint32_t items,
                                           std::vector<int32_t>& values) = 0;
    [[nodiscard]] virtual MMRESULT mixerGetControlListText(HMIXER handle, uint32_t controlId, uint32_t channels, uint32_t items,
                                             std::vector<MIXERLISTTEXT>& texts) = 0;
    [[nodiscard]] virtual MMRESULT mixerSetControlValues(HMIXER handle, uint32_t controlId, uint32_t channels, uint32_t items,
                                           const std::vector<int32_t>& values) = 0;
};

// The installed backend (CurrentPlatform().mixer); aborts when none is.
IMixer& Mixer();

// PulseAudio backend, on a connection of its own. Without a server it has
// no mixers.
std::unique_ptr<IMixer> CreatePulseMixer();

// Pure helpers shared by the backends.
// Scales a PulseAudio volume so that its normal volume is the full scale.
int32_t MixerVolumeFromPulse(uint32_t paVolume);
uint32_t PulseVolumeFromMixer(int32_t volume);
// The source line type a port name suggests (mic, line, spdif/hdmi, else
// undefined).
uint32_t MixerLineTypeFromPortName(const std::string& portName);

} // namespace plat
