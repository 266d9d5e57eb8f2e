#pragma once
// The mixer component: one open mixer device of the platform's mixer layer
// mirrored into a tree of destinations, their source lines (connections)
// and the controls of each line, with the few operations the audio-source
// windows, the main window's menu and the mixer-line functions use: bind
// the mixer of a wave device, read and write a line's volume and its
// select-or-mute state, and the master and list tests.
//
// The tree is a snapshot taken when the mixer is opened; values are read
// from the system at every call. Lines whose information cannot be read
// are left out, so a position in a list is the system's number only when
// every line could be read.
//
// Threads: the component belongs to the thread that made it (the UI
// thread); its hidden window receives the mixer's notifications there and
// raises OnLineChange / OnControlChange.
#include "platform/messages/Messages.h"
#include "platform/mixer/Mixer.h"
#include "platform/vcl/Component.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TTavoMixer;

// Sender, the mixer handle of the notification, the line or control id.
using TMixerChangeEvent = std::function<void(plat::TObject* Sender, int MixerH, int ID)>;

class TTavoMixCtls {
public:
    TTavoMixCtls(TTavoMixer* mixer, const plat::MIXERLINE& line);
    const plat::MIXERCONTROL* GetControl(int i) const;
    int GetCount() const { return int(m_controls.size()); }

private:
    std::vector<plat::MIXERCONTROL> m_controls;
};

class TTavoMixConn {
public:
    TTavoMixConn(TTavoMixer* mixer, const plat::MIXERLINE& line);
    TTavoMixer* Mixer;
    plat::MIXERLINE Line;
    std::unique_ptr<TTavoMixCtls> Controls;
};

class TTavoMixConnections {
public:
    TTavoMixConnections(TTavoMixer* mixer, const plat::MIXERLINE& destination);
    TTavoMixConn* GetConnection(int i) const;
    int GetCount() const { return int(m_items.size()); }

private:
    std::vector<std::unique_ptr<TTavoMixConn>> m_items;
};

class TTavoMixDest {
public:
    TTavoMixDest(TTavoMixer* mixer, const plat::MIXERLINE& line);
    TTavoMixer* Mixer;
    plat::MIXERLINE Line;
    std::unique_ptr<TTavoMixCtls> Controls;
    std::unique_ptr<TTavoMixConnections> Connections;
};

class TTavoMixDestinations {
public:
    // Empty when count is 0 (no mixer bound).
    TTavoMixDestinations(TTavoMixer* mixer, uint32_t count);
    TTavoMixDest* GetDestination(int i) const;
    int GetCount() const { return int(m_items.size()); }

private:
    std::vector<std::unique_ptr<TTavoMixDest>> m_items;
};

// What GetVolume reads of a line.
struct TMixerReading {
    int32_t LeftVolume = -1;
    int32_t RightVolume = -1;
    int32_t State = -1; // selected (list) or muted, 1 / 0; -1 unknown
    bool Stereo = false;
    bool VolumeDisabled = true;
    bool StateDisabled = true;
    bool IsSelectList = false;
    // The combination every caller uses: selected in a list, or not muted.
    bool Active() const { return IsSelectList ? State > 0 : State <= 0; }
};

class TTavoMixer : public plat::TComponent {
public:
    explicit TTavoMixer(plat::TComponent* owner);
    ~TTavoMixer() override;
    const char* ClassName() const override { return "TTavoMixer"; }
    bool SetProperty(const std::string& name, const plat::PropValue& value, plat::LoadContext& ctx) override;

    // ---- binding ----
    int MixerID() const { return m_mixerId; }
    void SetMixerID(int id);
    void CloseMixer();
    void ReinitWaveInDevID(uint32_t device);
    void ReinitWaveOutDevID(uint32_t device);
    void ReinitDefaultWaveIn();
    void ReinitDefaultWaveOut();
    [[nodiscard]] int GetMixerIDFromWaveInDevID(uint32_t device);
    [[nodiscard]] int GetMixerIDFromWaveOutDevID(uint32_t device);
    [[nodiscard]] int GetMixerDevIDFromProductName(const std::string& name);

    // ---- queries on the open mixer ----
    bool EnabledMasterControl(int destination) const;
    bool GetIsMuteTypeSelect(int destination) const;
    bool GetVolume(int destination, int connection, TMixerReading& reading); // a failed one reads unknown, disabled
    [[nodiscard]] bool GetVolume(int destination, int connection, int32_t& leftVolume, int32_t& rightVolume, int32_t& state,
                   bool& stereo, bool& volumeDisabled, bool& stateDisabled, bool& isSelectList);
    bool SetVolume(int destination, int connection, int32_t leftVolume, int32_t rightVolume, int32_t state);
    [[nodiscard]] bool GetMute(int destination, int connection, bool& mute);
    bool SetMute(int destination, int connection, bool mute);
    [[nodiscard]] bool GetPeak(int destination, int connection, int32_t& left, int32_t& right);

    // ---- properties ----
    TTavoMixDestinations* Destinations() const { return m_destinations.get(); }
    uint32_t DriverVersion() const { return m_driverVersion; }
    const std::string& Manufacturer() const { return m_manufacturer; }
    uint16_t ProductId() const { return m_productId; }
    int NumberOfLine() const { return m_numberOfLine; }
    const std::string& ProductName() const { return m_productName; }
    plat::HMIXER Handle() const { return m_handle; }
    plat::HWND NotifyWindow() const { return m_window; }

    TMixerChangeEvent OnLineChange;
    TMixerChangeEvent OnControlChange;

    // Registers the kind with the form loader (once).
    static void RegisterKind();

private:
    void Rebuild();
    plat::LRESULT MixerCallBack(plat::HWND hwnd, plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam);
    // The line a (destination, connection) pair names, its controls, and
    // the connection (null for the destination itself).
    struct MixLine {
        const plat::MIXERLINE* line = nullptr;
        const TTavoMixCtls* controls = nullptr;
        const TTavoMixConn* conn = nullptr;
    };
    std::optional<MixLine> LineOf(int destination, int connection) const;
    [[nodiscard]] bool ReadValues(const plat::MIXERCONTROL& c, uint32_t lineChannels, std::vector<int32_t>& values,
                    uint32_t& channels, uint32_t& items);
    [[nodiscard]] bool FindListEntry(const plat::MIXERCONTROL& c, uint32_t lineChannels, uint32_t lineId, uint32_t channels,
                       uint32_t items, size_t& index);
    // An entry of a select list (mux or mixer control) for one source: the
    // list's values as read, and where the source's value stands in them.
    struct ListEntry {
        const plat::MIXERCONTROL& control;
        std::vector<int32_t>& values;
        uint32_t channels, items;
        size_t index;
    };
    // The select-list pass of a read or a write: each list of the
    // destination whose values can be read and that has the source as an
    // entry, until `use` answers that it is done.
    void ForEachListEntry(const TTavoMixDest& destination, const TTavoMixConn& source,
                          const std::function<bool(const ListEntry&)>& use);
    // Writes `value` as the source's entry of the list; false when the
    // mixer refused it.
    [[nodiscard]] bool WriteListEntry(const ListEntry& entry, int32_t value);

    plat::HWND m_window = 0;
    std::unique_ptr<TTavoMixDestinations> m_destinations;
    uint32_t m_mixerCount = 0;
    plat::HMIXER m_handle = 0;
    int m_mixerId = -1;
    plat::MIXERCAPS m_caps;
    uint32_t m_driverVersion = 0;
    std::string m_manufacturer;
    uint16_t m_productId = 0;
    int m_numberOfLine = 0;
    std::string m_productName;
};
