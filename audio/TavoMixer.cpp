#include "audio/TavoMixer.h"

#include "platform/Platform.h"
#include "platform/vcl/FormLoader.h"
#include "platform/wave/Wave.h"

namespace {

plat::IMixer* Backend()
{
    return plat::CurrentPlatform().mixer;
}

plat::IWave* WaveBackend()
{
    return plat::CurrentPlatform().wave;
}

bool IsList(uint32_t type)
{
    return type == plat::MIXERCONTROL_CONTROLTYPE_MUX || type == plat::MIXERCONTROL_CONTROLTYPE_MIXER;
}

bool Has(uint32_t flags, uint32_t flag) { return (flags & flag) != 0; }

uint32_t ChannelsOf(const plat::MIXERCONTROL& c, uint32_t lineChannels)
{
    return Has(c.fdwControl, plat::MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : std::max<uint32_t>(lineChannels, 1);
}

uint32_t ItemsOf(const plat::MIXERCONTROL& c)
{
    return Has(c.fdwControl, plat::MIXERCONTROL_CONTROLF_MULTIPLE) ? c.cMultipleItems : 0;
}

} // namespace

// ---- the tree -------------------------------------------------------------

TTavoMixCtls::TTavoMixCtls(TTavoMixer* mixer, const plat::MIXERLINE& line)
{
    plat::IMixer* m = Backend();
    if (!m || !mixer || !mixer->Handle() || line.cControls == 0)
        return;
    std::vector<plat::MIXERCONTROL> controls;
    if (m->mixerGetLineControls(mixer->Handle(), line.dwLineID, controls) == plat::MMSYSERR_NOERROR)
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
    plat::IMixer* m = Backend();
    if (!m || !mixer->Handle())
        return;
    for (uint32_t s = 0; s < destination.cConnections; ++s) {
        plat::MIXERLINE line;
        if (m->mixerGetSource(mixer->Handle(), destination.dwDestination, s, line) == plat::MMSYSERR_NOERROR)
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

TTavoMixDestinations::TTavoMixDestinations(TTavoMixer* mixer, uint32_t count)
{
    plat::IMixer* m = Backend();
    if (!m || !mixer->Handle())
        return;
    for (uint32_t d = 0; d < count; ++d) {
        plat::MIXERLINE line;
        if (m->mixerGetDestination(mixer->Handle(), d, line) == plat::MMSYSERR_NOERROR)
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
    m_window = plat::CreateWindowHandle("TavoMixerWindow", [this](plat::HWND h, plat::UINT msg, plat::WPARAM w,
                                                                   plat::LPARAM l) { return MixerCallBack(h, msg, w, l); });
    plat::IMixer* m = Backend();
    m_mixerCount = m ? m->mixerGetNumDevs() : 0;
    if (m_mixerCount == 0) {
        m_caps = plat::MIXERCAPS{};
        m_destinations = std::make_unique<TTavoMixDestinations>(this, 0);
    } else {
        SetMixerID(0);
    }
}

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

void TTavoMixer::CloseMixer()
{
    if (m_mixerId >= 0) {
        if (plat::IMixer* m = Backend(); m && m_handle)
            m->mixerClose(m_handle);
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

void TTavoMixer::SetMixerID(int id)
{
    plat::IMixer* m = Backend();
    if (!m || id < 0 || uint32_t(id) >= m_mixerCount)
        return;
    CloseMixer();
    plat::HMIXER h = 0;
    // Twice with notifications, then once without.
    if (m->mixerOpen(&h, plat::UINT(id), m_window) != plat::MMSYSERR_NOERROR
        && m->mixerOpen(&h, plat::UINT(id), m_window) != plat::MMSYSERR_NOERROR
        && m->mixerOpen(&h, plat::UINT(id), 0) != plat::MMSYSERR_NOERROR) {
        m_mixerId = -1;
        m_destinations = std::make_unique<TTavoMixDestinations>(this, 0);
        return;
    }
    m_handle = h;
    m_mixerId = id;
    plat::MIXERCAPS caps;
    if (m->mixerGetDevCaps(plat::UINT(id), caps) == plat::MMSYSERR_NOERROR)
        m_caps = caps;
    m_manufacturer = std::to_string(m_caps.wMid);
    m_driverVersion = m_caps.vDriverVersion;
    m_productId = m_caps.wPid;
    m_productName = m_caps.szPname;
    m_numberOfLine = int(m_caps.cDestinations);
    Rebuild();
}

void TTavoMixer::Rebuild()
{
    m_destinations = std::make_unique<TTavoMixDestinations>(this, m_caps.cDestinations);
}

int TTavoMixer::GetMixerDevIDFromProductName(const std::string& name)
{
    plat::IMixer* m = Backend();
    if (!m)
        return -1;
    const plat::UINT n = m->mixerGetNumDevs();
    for (plat::UINT i = 0; i < n; ++i) {
        plat::MIXERCAPS caps;
        if (m->mixerGetDevCaps(i, caps) == plat::MMSYSERR_NOERROR && caps.szPname == name)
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

template <class Caps, plat::UINT (plat::IWave::*Count)(), plat::MMRESULT (plat::IWave::*GetCaps)(plat::UINT, Caps&),
          plat::MMRESULT (plat::IWave::*Preferred)(plat::UINT&)>
constexpr WaveSide MakeSide()
{
    return WaveSide{
        [](plat::IWave& w) { return (w.*Count)(); },
        [](plat::IWave& w, plat::UINT d, std::string& n) {
            Caps caps;
            const bool ok = (w.*GetCaps)(d, caps) == plat::MMSYSERR_NOERROR;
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
    m.CloseMixer();
    if (id >= 0)
        m.SetMixerID(id);
}

void ReinitDefault(TTavoMixer& m, const WaveSide& side)
{
    plat::IWave* w = WaveBackend();
    plat::UINT device = plat::WAVE_MAPPER;
    std::string name;
    if (w && side.preferred(*w, device) && device != plat::WAVE_MAPPER && side.name(*w, device, name))
        BindByName(m, name);
    else
        m.CloseMixer();
}

void Reinit(TTavoMixer& m, const WaveSide& side, uint32_t device)
{
    plat::IWave* w = WaveBackend();
    if (!w || device == plat::WAVE_MAPPER || device >= side.count(*w)) {
        ReinitDefault(m, side);
        return;
    }
    std::string name;
    if (side.name(*w, device, name))
        BindByName(m, name);
    else
        m.CloseMixer();
}

int MixerIdOf(TTavoMixer& m, const WaveSide& side, uint32_t device)
{
    plat::IWave* w = WaveBackend();
    if (!w)
        return -1;
    if (device == plat::WAVE_MAPPER)
        device = 0;
    std::string name;
    if (device >= side.count(*w) || !side.name(*w, device, name))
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

// ---- queries ------------------------------------------------------------------

bool TTavoMixer::EnabledMasterControl(int destination) const
{
    const TTavoMixDest* d = m_destinations ? m_destinations->GetDestination(destination) : nullptr;
    if (!d)
        return false;
    for (int i = 0; i < d->Controls->GetCount(); ++i) {
        const plat::MIXERCONTROL* c = d->Controls->GetControl(i);
        if ((c->dwControlType == plat::MIXERCONTROL_CONTROLTYPE_VOLUME
             || c->dwControlType == plat::MIXERCONTROL_CONTROLTYPE_MUTE)
            && !Has(c->fdwControl, plat::MIXERCONTROL_CONTROLF_MULTIPLE))
            return true;
    }
    return false;
}

bool TTavoMixer::GetIsMuteTypeSelect(int destination) const
{
    const TTavoMixDest* d = m_destinations ? m_destinations->GetDestination(destination) : nullptr;
    if (!d)
        return false;
    for (int i = 0; i < d->Controls->GetCount(); ++i)
        if (IsList(d->Controls->GetControl(i)->dwControlType))
            return true;
    return false;
}

bool TTavoMixer::ReadValues(const plat::MIXERCONTROL& c, uint32_t lineChannels, std::vector<int32_t>& values,
                            uint32_t& channels, uint32_t& items)
{
    plat::IMixer* m = Backend();
    channels = ChannelsOf(c, lineChannels);
    items = ItemsOf(c);
    return m && m->mixerGetControlValues(m_handle, c.dwControlID, channels, items, values) == plat::MMSYSERR_NOERROR
           && values.size() >= size_t(channels) * std::max<uint32_t>(items, 1);
}

bool TTavoMixer::FindListEntry(const plat::MIXERCONTROL& c, uint32_t, uint32_t lineId, uint32_t channels,
                               uint32_t items, size_t& index)
{
    plat::IMixer* m = Backend();
    std::vector<plat::MIXERLISTTEXT> texts;
    if (!m || m->mixerGetControlListText(m_handle, c.dwControlID, channels, items, texts) != plat::MMSYSERR_NOERROR)
        return false;
    for (size_t i = channels - 1; i < items && i < texts.size(); i += channels)
        if (texts[i].dwParam1 == lineId) {
            index = i;
            return true;
        }
    return false;
}

bool TTavoMixer::LineOf(int destination, int connection, const plat::MIXERLINE*& line, const TTavoMixCtls*& controls,
                        const TTavoMixConn*& conn) const
{
    const TTavoMixDest* d = m_destinations ? m_destinations->GetDestination(destination) : nullptr;
    conn = nullptr;
    if (!d)
        return false;
    if (connection == -1) {
        line = &d->Line;
        controls = d->Controls.get();
        return true;
    }
    conn = d->Connections->GetConnection(connection);
    if (!conn)
        return false;
    line = &conn->Line;
    controls = conn->Controls.get();
    return true;
}

bool TTavoMixer::GetVolume(int destination, int connection, TMixerReading& r)
{
    if (!m_destinations)
        return false;
    r = TMixerReading{};
    const TTavoMixDest* d = m_destinations->GetDestination(destination);
    if (!d)
        return false;
    // Select-list pass: is the source an entry of one of the destination's lists?
    if (connection != -1) {
        const TTavoMixConn* conn = d->Connections->GetConnection(connection);
        for (int i = 0; conn && i < d->Controls->GetCount() && r.State == -1; ++i) {
            const plat::MIXERCONTROL& c = *d->Controls->GetControl(i);
            if (!IsList(c.dwControlType))
                continue;
            std::vector<int32_t> values;
            uint32_t channels = 0, items = 0;
            if (!ReadValues(c, d->Line.cChannels, values, channels, items))
                continue;
            size_t index = 0;
            if (!FindListEntry(c, d->Line.cChannels, conn->Line.dwLineID, channels, items, index))
                continue;
            r.State = values[index];
            r.StateDisabled = Has(c.fdwControl, plat::MIXERCONTROL_CONTROLF_DISABLED);
            r.IsSelectList = true;
        }
    }
    const plat::MIXERLINE* line = nullptr;
    const TTavoMixCtls* controls = nullptr;
    const TTavoMixConn* conn = nullptr;
    if (!LineOf(destination, connection, line, controls, conn))
        return true;
    for (int i = 0; i < controls->GetCount() && (r.LeftVolume == -1 || r.State == -1); ++i) {
        const plat::MIXERCONTROL& c = *controls->GetControl(i);
        const bool volume = c.dwControlType == plat::MIXERCONTROL_CONTROLTYPE_VOLUME && r.LeftVolume == -1;
        const bool mute = c.dwControlType == plat::MIXERCONTROL_CONTROLTYPE_MUTE && r.State == -1;
        if ((!volume && !mute) || Has(c.fdwControl, plat::MIXERCONTROL_CONTROLF_MULTIPLE))
            continue;
        std::vector<int32_t> values;
        uint32_t channels = 0, items = 0;
        if (!ReadValues(c, line->cChannels, values, channels, items))
            continue;
        if (volume) {
            r.VolumeDisabled = Has(c.fdwControl, plat::MIXERCONTROL_CONTROLF_DISABLED);
            r.LeftVolume = values[0];
            if (channels > 1) {
                r.RightVolume = values[1];
                r.Stereo = true;
            } else {
                r.RightVolume = r.LeftVolume;
            }
        } else {
            r.StateDisabled = Has(c.fdwControl, plat::MIXERCONTROL_CONTROLF_DISABLED);
            r.State = values[0] != 0 ? 1 : 0;
        }
    }
    return true;
}

bool TTavoMixer::GetVolume(int destination, int connection, int32_t& leftVolume, int32_t& rightVolume,
                           int32_t& state, bool& stereo, bool& volumeDisabled, bool& stateDisabled,
                           bool& isSelectList)
{
    TMixerReading r;
    if (!m_destinations)
        return false;
    const bool ok = GetVolume(destination, connection, r);
    leftVolume = r.LeftVolume;
    rightVolume = r.RightVolume;
    state = r.State;
    stereo = r.Stereo;
    volumeDisabled = r.VolumeDisabled;
    stateDisabled = r.StateDisabled;
    isSelectList = r.IsSelectList;
    return ok;
}

bool TTavoMixer::SetVolume(int destination, int connection, int32_t leftVolume, int32_t rightVolume, int32_t state)
{
    plat::IMixer* m = Backend();
    const TTavoMixDest* d = m_destinations ? m_destinations->GetDestination(destination) : nullptr;
    if (!m || !d)
        return false;
    bool volumePending = leftVolume >= 0;
    bool statePending = state >= 0;
    bool taken = true; // every value written was taken
    if (statePending && connection != -1) {
        const TTavoMixConn* conn = d->Connections->GetConnection(connection);
        for (int i = 0; conn && i < d->Controls->GetCount() && statePending; ++i) {
            const plat::MIXERCONTROL& c = *d->Controls->GetControl(i);
            if (!IsList(c.dwControlType))
                continue;
            std::vector<int32_t> values;
            uint32_t channels = 0, items = 0;
            // A list whose values cannot be read is not written: its other
            // entries would be guesses.
            if (!ReadValues(c, d->Line.cChannels, values, channels, items))
                continue;
            if (c.dwControlType == plat::MIXERCONTROL_CONTROLTYPE_MUX)
                std::fill(values.begin(), values.end(), 0);
            size_t index = 0;
            if (!FindListEntry(c, d->Line.cChannels, conn->Line.dwLineID, channels, items, index))
                continue;
            values[index] = state;
            taken = m->mixerSetControlValues(m_handle, c.dwControlID, channels, items, values) == plat::MMSYSERR_NOERROR
                    && taken;
            statePending = false;
        }
    }
    const plat::MIXERLINE* line = nullptr;
    const TTavoMixCtls* controls = nullptr;
    const TTavoMixConn* conn = nullptr;
    if (!LineOf(destination, connection, line, controls, conn))
        return taken;
    for (int i = 0; i < controls->GetCount() && (volumePending || statePending); ++i) {
        const plat::MIXERCONTROL& c = *controls->GetControl(i);
        if (Has(c.fdwControl, plat::MIXERCONTROL_CONTROLF_MULTIPLE))
            continue;
        const uint32_t channels = ChannelsOf(c, line->cChannels);
        if (c.dwControlType == plat::MIXERCONTROL_CONTROLTYPE_VOLUME && volumePending) {
            std::vector<int32_t> values(channels, leftVolume);
            if (channels > 1)
                values[1] = rightVolume == -1 ? leftVolume : rightVolume;
            taken = m->mixerSetControlValues(m_handle, c.dwControlID, channels, 0, values) == plat::MMSYSERR_NOERROR
                    && taken;
            volumePending = false;
        } else if (c.dwControlType == plat::MIXERCONTROL_CONTROLTYPE_MUTE && statePending) {
            taken = m->mixerSetControlValues(m_handle, c.dwControlID, channels, 0, std::vector<int32_t>(channels, state))
                        == plat::MMSYSERR_NOERROR
                    && taken;
            statePending = false;
        }
    }
    return taken;
}

bool TTavoMixer::GetMute(int destination, int connection, bool& mute)
{
    if (!m_destinations)
        return false;
    mute = false;
    const plat::MIXERLINE* line = nullptr;
    const TTavoMixCtls* controls = nullptr;
    const TTavoMixConn* conn = nullptr;
    if (!LineOf(destination, connection, line, controls, conn))
        return false;
    for (int i = 0; i < controls->GetCount(); ++i) {
        const plat::MIXERCONTROL& c = *controls->GetControl(i);
        if (c.dwControlType != plat::MIXERCONTROL_CONTROLTYPE_MUTE)
            continue;
        std::vector<int32_t> values;
        if (!Backend() || Backend()->mixerGetControlValues(m_handle, c.dwControlID, 1, 0, values) != plat::MMSYSERR_NOERROR
            || values.empty())
            return false;
        mute = values[0] == 1;
        return true;
    }
    if (!conn)
        return false;
    TMixerReading r;
    if (!GetVolume(destination, connection, r) || !r.IsSelectList)
        return false;
    mute = r.State != 0;
    return true;
}

bool TTavoMixer::SetMute(int destination, int connection, bool mute)
{
    plat::IMixer* m = Backend();
    const plat::MIXERLINE* line = nullptr;
    const TTavoMixCtls* controls = nullptr;
    const TTavoMixConn* conn = nullptr;
    if (!m || !LineOf(destination, connection, line, controls, conn))
        return false;
    for (int i = 0; i < controls->GetCount(); ++i) {
        const plat::MIXERCONTROL& c = *controls->GetControl(i);
        if (c.dwControlType == plat::MIXERCONTROL_CONTROLTYPE_MUTE)
            return m->mixerSetControlValues(m_handle, c.dwControlID, 1, 0, {mute ? 1 : 0}) == plat::MMSYSERR_NOERROR;
    }
    if (!conn)
        return false;
    const TTavoMixDest* d = m_destinations->GetDestination(destination);
    for (int i = 0; i < d->Controls->GetCount(); ++i) {
        const plat::MIXERCONTROL& c = *d->Controls->GetControl(i);
        if (!IsList(c.dwControlType))
            continue;
        std::vector<int32_t> values;
        uint32_t channels = 0, items = 0;
        size_t index = 0;
        if (!ReadValues(c, d->Line.cChannels, values, channels, items)
            || !FindListEntry(c, d->Line.cChannels, conn->Line.dwLineID, channels, items, index))
            continue;
        if (c.dwControlType == plat::MIXERCONTROL_CONTROLTYPE_MUX)
            std::fill(values.begin(), values.end(), 0);
        values[index] = mute ? 1 : 0;
        return m->mixerSetControlValues(m_handle, c.dwControlID, channels, items, values) == plat::MMSYSERR_NOERROR;
    }
    return false;
}

bool TTavoMixer::GetPeak(int destination, int connection, int32_t& left, int32_t& right)
{
    left = right = 0;
    const plat::MIXERLINE* line = nullptr;
    const TTavoMixCtls* controls = nullptr;
    const TTavoMixConn* conn = nullptr;
    if (!LineOf(destination, connection, line, controls, conn))
        return false;
    for (int i = 0; i < controls->GetCount(); ++i) {
        const plat::MIXERCONTROL& c = *controls->GetControl(i);
        if ((c.dwControlType & plat::MIXERCONTROL_CT_CLASS_MASK) != plat::MIXERCONTROL_CT_CLASS_METER)
            continue;
        std::vector<int32_t> values;
        const uint32_t channels = std::max<uint32_t>(line->cChannels, 1);
        if (!Backend()
            || Backend()->mixerGetControlValues(m_handle, c.dwControlID, channels, ItemsOf(c), values)
                   != plat::MMSYSERR_NOERROR
            || values.empty())
            return false;
        left = values[0];
        right = channels >= 2 && values.size() > 1 ? values[1] : left;
        return true;
    }
    return false;
}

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
