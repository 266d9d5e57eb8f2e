/*
 * Binds one mixer device at a time and reads its lines into a tree: destinations, the source lines
 * connected to each, and the controls of both. SetMixerID closes the old mixer, opens the new one,
 * copies its capabilities and builds the tree through the open handle, so the handle must be set
 * first. The Reinit methods choose the mixer by matching a wave device's product name. Change
 * messages from the driver reach the component's hidden window and go on to the two event
 * handlers.
 */
#include "audio/TavoMixer.h"

#include "platform/Platform.h"
#include "platform/vcl/FormLoader.h"
#include "platform/wave/Wave.h"

// ---- the tree -------------------------------------------------------------

TTavoMixCtls::TTavoMixCtls(TTavoMixer* mixer, const plat::MIXERLINE& line)
{
    // A line without controls is not queried. That case and a failed query both leave an empty
    // list, so GetControl returns null for any index.
    if (!mixer || !mixer->Handle() || line.cControls == 0)
        return;
    std::vector<plat::MIXERCONTROL> controls;
    if (plat::Mixer().mixerGetLineControls(mixer->Handle(), line.dwLineID, controls) == plat::MMSYSERR_NOERROR)
        m_controls = std::move(controls);
}

const plat::MIXERCONTROL* TTavoMixCtls::GetControl(int i) const
{
    return i >= 0 && i < GetCount() ? &m_controls[size_t(i)] : nullptr;
}

TTavoMixConn::TTavoMixConn(TTavoMixer* mixer, const plat::MIXERLINE& line)
    : Mixer(mixer), Line(line), Controls(std::make_unique<TTavoMixCtls>(mixer, line))
{
}

TTavoMixConnections::TTavoMixConnections(TTavoMixer* mixer, const plat::MIXERLINE& destination)
{
    if (!mixer->Handle())
        return;
    plat::IMixer& m = plat::Mixer();
    // A source that cannot be read is skipped, so later items move up: if source 1 of 3 fails,
    // item 1 is source 2. An index here is therefore not always the driver's source number; Line
    // identifies the source.
    for (uint32_t s = 0; s < destination.cConnections; ++s) {
        plat::MIXERLINE line;
        if (m.mixerGetSource(mixer->Handle(), destination.dwDestination, s, line) == plat::MMSYSERR_NOERROR)
            m_items.push_back(std::make_unique<TTavoMixConn>(mixer, line));
    }
}

TTavoMixConn* TTavoMixConnections::GetConnection(int i) const
{
    return i >= 0 && i < GetCount() ? m_items[size_t(i)].get() : nullptr;
}

TTavoMixDest::TTavoMixDest(TTavoMixer* mixer, const plat::MIXERLINE& line)
    : Mixer(mixer), Line(line), Controls(std::make_unique<TTavoMixCtls>(mixer, line)),
      Connections(std::make_unique<TTavoMixConnections>(mixer, line))
{
}

// The count comes from the device capabilities. As with connections, a destination that cannot be
// read leaves no gap in the list.
TTavoMixDestinations::TTavoMixDestinations(TTavoMixer* mixer, uint32_t count)
{
    if (!mixer->Handle())
        return;
    plat::IMixer& m = plat::Mixer();
    for (uint32_t d = 0; d < count; ++d) {
        plat::MIXERLINE line;
        if (m.mixerGetDestination(mixer->Handle(), d, line) == plat::MMSYSERR_NOERROR)
            m_items.push_back(std::make_unique<TTavoMixDest>(mixer, line));
    }
}

TTavoMixDest* TTavoMixDestinations::GetDestination(int i) const
{
    return i >= 0 && i < GetCount() ? m_items[size_t(i)].get() : nullptr;
}

// ---- the component ----------------------------------------------------------

TTavoMixer::TTavoMixer(plat::TComponent* owner) : plat::TComponent(owner)
{
    // The window has to exist before SetMixerID, which passes it to mixerOpen as the receiver of
    // change messages.
    m_window = plat::CreateWindowHandle("TavoMixerWindow", [this](plat::HWND h, plat::UINT msg, plat::WPARAM w,
                                                                   plat::LPARAM l) { return MixerCallBack(h, msg, w, l); });
    m_mixerCount = plat::Mixer().mixerGetNumDevs();
    if (m_mixerCount == 0) {
        m_caps = plat::MIXERCAPS{};
        m_destinations = std::make_unique<TTavoMixDestinations>(this, 0);
    } else {
        SetMixerID(0);
    }
}

// The mixer is closed while its window still exists, and the window goes before the object its
// callback points to.
TTavoMixer::~TTavoMixer()
{
    CloseMixer();
    if (m_window)
        plat::DestroyWindowHandle(m_window);
}

bool TTavoMixer::SetProperty(const std::string& name, const plat::PropValue& value, plat::LoadContext& ctx)
{
    if (name == "OnControlChange")
        OnControlChange = ctx.Handler<TMixerChangeEvent>(value, name);
    else if (name == "OnLineChange")
        OnLineChange = ctx.Handler<TMixerChangeEvent>(value, name);
    else
        return plat::TComponent::SetProperty(name, value, ctx);
    return true;
}

void TTavoMixer::RegisterKind()
{
    if (!plat::IsComponentKind("TTavoMixer"))
        plat::RegisterComponentKind("TTavoMixer", [](plat::TComponent* owner) { return new TTavoMixer(owner); });
}

// Leaves m_destinations null, whereas a failed open in SetMixerID puts an empty tree there.
// Pointers taken from the old tree are invalid afterwards.
void TTavoMixer::CloseMixer()
{
    if (m_mixerId >= 0) {
        if (m_handle)
            plat::Mixer().mixerClose(m_handle);
        m_handle = 0;
        m_mixerId = -1;
    }
    m_destinations.reset();
    // Nothing of the closed mixer is shown as the bound one's.
    m_caps = plat::MIXERCAPS{};
    m_manufacturer.clear();
    m_driverVersion = 0;
    m_productId = 0;
    m_numberOfLine = 0;
    m_productName.clear();
}

// An id out of range leaves the current mixer bound. A valid one closes it first, even when it is
// the same id, so a failed open ends with no mixer bound.
void TTavoMixer::SetMixerID(int id)
{
    if (id < 0 || uint32_t(id) >= m_mixerCount)
        return;
    plat::IMixer& m = plat::Mixer();
    CloseMixer();
    plat::HMIXER h = 0;
    // Twice with notifications, then once without.
    if (m.mixerOpen(&h, plat::UINT(id), m_window) != plat::MMSYSERR_NOERROR
        && m.mixerOpen(&h, plat::UINT(id), m_window) != plat::MMSYSERR_NOERROR
        && m.mixerOpen(&h, plat::UINT(id), 0) != plat::MMSYSERR_NOERROR) {
        m_mixerId = -1;
        m_destinations = std::make_unique<TTavoMixDestinations>(this, 0);
        return;
    }
    m_handle = h;
    m_mixerId = id;
    plat::MIXERCAPS caps;
    // If this fails, m_caps keeps the cleared values from CloseMixer and the mixer stays open with
    // an empty tree.
    if (m.mixerGetDevCaps(plat::UINT(id), caps) == plat::MMSYSERR_NOERROR)
        m_caps = caps;
    m_manufacturer = std::to_string(m_caps.wMid);
    m_driverVersion = m_caps.vDriverVersion;
    m_productId = m_caps.wPid;
    m_productName = m_caps.szPname;
    m_numberOfLine = int(m_caps.cDestinations);
    Rebuild();
}

// The new tree is complete before the old one is freed, and pointers into the old one become
// invalid.
void TTavoMixer::Rebuild()
{
    m_destinations = std::make_unique<TTavoMixDestinations>(this, m_caps.cDestinations);
}

// The match is exact and the first one wins, so of two devices with the same name the lower id is
// returned. The bound mixer is not changed.
int TTavoMixer::GetMixerDevIDFromProductName(const std::string& name)
{
    plat::IMixer& m = plat::Mixer();
    const plat::UINT n = m.mixerGetNumDevs();
    for (plat::UINT i = 0; i < n; ++i) {
        plat::MIXERCAPS caps;
        if (m.mixerGetDevCaps(i, caps) == plat::MMSYSERR_NOERROR && caps.szPname == name)
            return int(i);
    }
    return -1;
}

namespace {

// The wave-in and wave-out sides of the wave layer, alike for binding.
struct WaveSide {
    plat::UINT (*count)(plat::IWave&);
    bool (*name)(plat::IWave&, plat::UINT, std::string&);
    bool (*preferred)(plat::IWave&, plat::UINT&);
};

// The wave calls are template arguments, so the lambdas capture nothing and can be stored as plain
// function pointers.
template <class Caps, plat::UINT (plat::IWave::*Count)(), plat::MMRESULT (plat::IWave::*GetCaps)(plat::UINT, Caps&),
          plat::MMRESULT (plat::IWave::*Preferred)(plat::UINT&)>
constexpr WaveSide MakeSide()
{
    return WaveSide{
        [](plat::IWave& w) { return (w.*Count)(); },
        [](plat::IWave& w, plat::UINT d, std::string& n) {
            Caps caps;
            const bool ok = (w.*GetCaps)(d, caps) == plat::MMSYSERR_NOERROR;
            // Written even when the call failed, so callers check the result before they use the
            // name.
            n = caps.szPname;
            return ok;
        },
        [](plat::IWave& w, plat::UINT& d) { return (w.*Preferred)(d) == plat::MMSYSERR_NOERROR; },
    };
}

const WaveSide kWaveIn = MakeSide<plat::WAVEINCAPS, &plat::IWave::waveInGetNumDevs, &plat::IWave::waveInGetDevCaps,
                                  &plat::IWave::waveInGetPreferredDevice>();
const WaveSide kWaveOut = MakeSide<plat::WAVEOUTCAPS, &plat::IWave::waveOutGetNumDevs, &plat::IWave::waveOutGetDevCaps,
                                   &plat::IWave::waveOutGetPreferredDevice>();

// Binds the mixer of that name. A device without one leaves no mixer
// bound: another device's mixer must never stand for it.
void BindByName(TTavoMixer& m, const std::string& name)
{
    const int id = m.GetMixerDevIDFromProductName(name);
    // Closing here matters when no mixer was found; otherwise SetMixerID would do it.
    m.CloseMixer();
    if (id >= 0)
        m.SetMixerID(id);
}

void ReinitDefault(TTavoMixer& m, const WaveSide& side)
{
    plat::IWave& w = plat::Wave();
    plat::UINT device = plat::WAVE_MAPPER;
    std::string name;
    // A preferred device reported as WAVE_MAPPER names no real device, so it is handled like a
    // failed query and no mixer stays bound.
    if (side.preferred(w, device) && device != plat::WAVE_MAPPER && side.name(w, device, name))
        BindByName(m, name);
    else
        m.CloseMixer();
}

// With two devices, 0 and 1 are looked up by name, while 2 or WAVE_MAPPER falls back to the
// preferred device.
void Reinit(TTavoMixer& m, const WaveSide& side, uint32_t device)
{
    plat::IWave& w = plat::Wave();
    if (device == plat::WAVE_MAPPER || device >= side.count(w)) {
        ReinitDefault(m, side);
        return;
    }
    std::string name;
    if (side.name(w, device, name))
        BindByName(m, name);
    else
        m.CloseMixer();
}

// Only looks up and binds nothing. Unlike Reinit, it takes WAVE_MAPPER as device 0 and returns -1
// for a number out of range.
int MixerIdOf(TTavoMixer& m, const WaveSide& side, uint32_t device)
{
    plat::IWave& w = plat::Wave();
    if (device == plat::WAVE_MAPPER)
        device = 0;
    std::string name;
    if (device >= side.count(w) || !side.name(w, device, name))
        return -1;
    return m.GetMixerDevIDFromProductName(name);
}

} // namespace

void TTavoMixer::ReinitWaveInDevID(uint32_t device) { Reinit(*this, kWaveIn, device); }
void TTavoMixer::ReinitWaveOutDevID(uint32_t device) { Reinit(*this, kWaveOut, device); }
void TTavoMixer::ReinitDefaultWaveIn() { ReinitDefault(*this, kWaveIn); }
void TTavoMixer::ReinitDefaultWaveOut() { ReinitDefault(*this, kWaveOut); }
int TTavoMixer::GetMixerIDFromWaveInDevID(uint32_t device) { return MixerIdOf(*this, kWaveIn, device); }
int TTavoMixer::GetMixerIDFromWaveOutDevID(uint32_t device) { return MixerIdOf(*this, kWaveOut, device); }

// For both messages wParam is the mixer handle and lParam the id of the changed line or control.
// Without a handler the message is dropped.
plat::LRESULT TTavoMixer::MixerCallBack(plat::HWND, plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam)
{
    if (msg == plat::MM_MIXM_LINE_CHANGE) {
        if (OnLineChange)
            OnLineChange(this, int(wParam), int(lParam));
    } else if (msg == plat::MM_MIXM_CONTROL_CHANGE) {
        if (OnControlChange)
            OnControlChange(this, int(wParam), int(lParam));
    }
    return 0;
}
