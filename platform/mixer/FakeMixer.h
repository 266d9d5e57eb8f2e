#pragma once
// An in-memory mixer for tests, built with a builder:
//
//   plat::FakeMixer mixer;
//   mixer.AddMixer("Card A").AddDestination(plat::MIXERLINE_COMPONENTTYPE_DST_WAVEIN, "Recording", 2);
//   uint32_t vol = mixer.AddControl(plat::MIXERCONTROL_CONTROLTYPE_VOLUME);
//   uint32_t mux = mixer.AddControl(plat::MIXERCONTROL_CONTROLTYPE_MUX);
//   mixer.AddSource(plat::MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Microphone").InList(mux, true);
//
// Controls go on the line added last (a destination, or a source of it);
// lists are controls of the destination whose items are the sources put
// into them with InList. Values are kept per channel and item and change
// only through writes (recorded in Writes()) or SetValues; the latter is
// a change made elsewhere and notifies open handles with a window.
//
// Fault injection: FailLineInfo makes one line unreadable (the tree skips
// it), FailOpen makes the next n opens of a mixer fail (opening with and
// without a window counts alike), FailRead makes a control's values
// unreadable (a list's texts stay readable), FailCaps a mixer's caps.
#include "platform/mixer/Mixer.h"

#include <map>
#include <mutex>

namespace plat {

class FakeMixer final : public IMixer {
public:
    struct Write {
        UINT mixer = 0;
        uint32_t controlId = 0;
        std::vector<int32_t> values;
    };

    // ---- builder ----
    FakeMixer& AddMixer(const std::string& name);
    FakeMixer& AddDestination(uint32_t componentType, const std::string& name, uint32_t channels = 2);
    FakeMixer& AddSource(uint32_t componentType, const std::string& name, uint32_t channels = 2);
    // Returns the control id. Volume controls start at half scale, mute
    // and select lists at 0. `flags` adds to what the type implies (lists
    // are uniform and multiple).
    uint32_t AddControl(uint32_t controlType, uint32_t flags = 0);
    // Puts the source added last into a list of its destination.
    FakeMixer& InList(uint32_t listControlId, bool selected);

    // ---- faults ----
    void FailLineInfo(UINT mixer, uint32_t destination, int32_t source = -1);
    void FailOpen(UINT mixer, int times);
    void FailRead(uint32_t controlId);
    void FailCaps(UINT mixer);

    // ---- inspection and outside changes ----
    const std::vector<Write>& Writes() const { return m_writes; }
    void ClearWrites() { m_writes.clear(); }
    std::vector<int32_t> Values(uint32_t controlId) const;
    // A change made elsewhere; notifies like the system would.
    void SetValues(uint32_t controlId, const std::vector<int32_t>& values);
    void FireControlChange(uint32_t controlId);
    void FireLineChange(uint32_t lineId);
    int OpenCount() const;
    int OpenAttempts() const { return m_openAttempts; }
    // The line id of source s of destination d of the mixer added last.
    static uint32_t DestinationLineId(uint32_t d) { return 0xFFFF0000u + d; }
    static uint32_t SourceLineId(uint32_t d, uint32_t s) { return ((s + 1) << 16) | d; }

    // ---- IMixer ----
    UINT mixerGetNumDevs() override;
    [[nodiscard]] MMRESULT mixerGetDevCaps(UINT id, MIXERCAPS& caps) override;
    [[nodiscard]] MMRESULT mixerOpen(HMIXER* handle, UINT id, HWND notifyWindow) override;
    MMRESULT mixerClose(HMIXER handle) override;
    [[nodiscard]] MMRESULT mixerGetDestination(HMIXER handle, uint32_t destination, MIXERLINE& line) override;
    [[nodiscard]] MMRESULT mixerGetSource(HMIXER handle, uint32_t destination, uint32_t source, MIXERLINE& line) override;
    [[nodiscard]] MMRESULT mixerGetLineControls(HMIXER handle, uint32_t lineId, std::vector<MIXERCONTROL>& controls) override;
    [[nodiscard]] MMRESULT mixerGetControlValues(HMIXER handle, uint32_t controlId, uint32_t channels, uint32_t items,
                                   std::vector<int32_t>& values) override;
    [[nodiscard]] MMRESULT mixerGetControlListText(HMIXER handle, uint32_t controlId, uint32_t channels, uint32_t items,
                                     std::vector<MIXERLISTTEXT>& texts) override;
    [[nodiscard]] MMRESULT mixerSetControlValues(HMIXER handle, uint32_t controlId, uint32_t channels, uint32_t items,
                                   const std::vector<int32_t>& values) override;

private:
    struct Control {
        MIXERCONTROL info;
        UINT mixer = 0;
        uint32_t lineId = 0;
        uint32_t channels = 1;            // of the line
        std::vector<int32_t> values;      // channels x items (lists: per item only)
        std::vector<MIXERLISTTEXT> texts; // lists
        bool failRead = false;
    };
    struct Line {
        MIXERLINE info;
        std::vector<uint32_t> controls;
        bool failInfo = false;
    };
    struct Dest {
        Line line;
        std::vector<Line> sources;
    };
    struct Device {
        MIXERCAPS caps;
        std::vector<Dest> dests;
        int failOpens = 0;
        bool failCaps = false;
    };
    struct Open {
        UINT mixer = 0;
        HWND window = 0;
    };

    Line* CurrentLine();
    Control* FindControl(uint32_t id);
    const Control* FindControl(uint32_t id) const;
    const Line* FindLine(UINT mixer, uint32_t lineId) const;
    bool Resolve(HMIXER handle, UINT& mixer) const;
    void Notify(UINT mixer, UINT msg, uint32_t id);
    static uint32_t ValueCount(const Control& c, uint32_t channels, uint32_t items);

    mutable std::recursive_mutex m_mutex;
    std::vector<Device> m_devices;
    std::map<uint32_t, Control> m_controls;
    std::map<HMIXER, Open> m_open;
    std::vector<Write> m_writes;
    uint32_t m_nextControl = 1;
    HMIXER m_nextHandle = 1;
    int m_openAttempts = 0;
};

} // namespace plat
