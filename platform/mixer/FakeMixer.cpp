/*
 * Simulates mixer devices in memory. The builder methods grow a tree of devices, destinations and
 * sources by appending to whatever was added last, while controls sit in one map by id and lines
 * hold just their ids. The mixer calls turn a handle into a device index through m_open, look up
 * the line or control and copy data in or out. Changes reach windows through Notify, which posts
 * to the handles opened on that mixer.
 */
#include "platform/mixer/FakeMixer.h"

#include <algorithm>

namespace plat {

namespace {

// Lists store one value per item, other controls one per channel or a single one when uniform, so
// AddControl, reads and writes branch on this.
bool IsList(uint32_t type)
{
    return type == MIXERCONTROL_CONTROLTYPE_MUX || type == MIXERCONTROL_CONTROLTYPE_MIXER;
}

} // namespace

FakeMixer& FakeMixer::AddMixer(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    Device d;
    d.caps.szPname = name.substr(0, 31);
    d.caps.wMid = 1;
    d.caps.wPid = uint16_t(m_devices.size() + 1);
    d.caps.vDriverVersion = 0x0100;
    m_devices.push_back(std::move(d));
    return *this;
}

// Needs a mixer added before, as back() on an empty vector is undefined; AddSource needs a
// destination too.
FakeMixer& FakeMixer::AddDestination(uint32_t componentType, const std::string& name, uint32_t channels)
{
    std::lock_guard lock(m_mutex);
    Device& dev = m_devices.back();
    Dest dest;
    // Taken before the push, so it equals the index mixerGetDestination looks up. Destination 1
    // gets line id 0xFFFF0001.
    const auto d = uint32_t(dev.dests.size());
    dest.line.info.dwDestination = d;
    dest.line.info.dwLineID = DestinationLineId(d);
    dest.line.info.dwComponentType = componentType;
    dest.line.info.cChannels = channels;
    dest.line.info.szName = name;
    dest.line.info.szShortName = name.substr(0, 15);
    dev.dests.push_back(std::move(dest));
    dev.caps.cDestinations = uint32_t(dev.dests.size());
    return *this;
}

FakeMixer& FakeMixer::AddSource(uint32_t componentType, const std::string& name, uint32_t channels)
{
    std::lock_guard lock(m_mutex);
    Dest& dest = m_devices.back().dests.back();
    Line line;
    const auto s = uint32_t(dest.sources.size());
    line.info.dwDestination = dest.line.info.dwDestination;
    line.info.dwSource = s;
    // Source 1 of destination 2 gets ((1 + 1) << 16) | 2 = 0x20002. Ids repeat from one mixer to
    // the next, so a line is identified by mixer and id together.
    line.info.dwLineID = SourceLineId(dest.line.info.dwDestination, s);
    line.info.dwComponentType = componentType;
    line.info.cChannels = channels;
    line.info.szName = name;
    line.info.szShortName = name.substr(0, 15);
    dest.sources.push_back(std::move(line));
    dest.line.info.cConnections = uint32_t(dest.sources.size());
    return *this;
}

// The pointer goes into a vector, so the next AddMixer, AddDestination or AddSource can invalidate
// it; use it under the same lock.
FakeMixer::Line* FakeMixer::CurrentLine()
{
    Dest& dest = m_devices.back().dests.back();
    return dest.sources.empty() ? &dest.line : &dest.sources.back();
}

uint32_t FakeMixer::AddControl(uint32_t controlType, uint32_t flags)
{
    std::lock_guard lock(m_mutex);
    // A list goes to the destination even when sources have been added since, because its items
    // stand for those sources.
    Line* line = IsList(controlType) ? &m_devices.back().dests.back().line : CurrentLine();
    Control c;
    c.info.dwControlID = m_nextControl++;
    c.info.dwControlType = controlType;
    c.info.fdwControl = flags;
    c.info.lMaximum = controlType == MIXERCONTROL_CONTROLTYPE_VOLUME ? kMixerVolumeMax : 1;
    c.info.szName = IsList(controlType) ? "Select" : controlType == MIXERCONTROL_CONTROLTYPE_VOLUME ? "Volume" : "Mute";
    c.mixer = UINT(m_devices.size() - 1);
    c.lineId = line->info.dwLineID;
    c.channels = std::max<uint32_t>(line->info.cChannels, 1);
    if (IsList(controlType)) {
        c.info.fdwControl |= MIXERCONTROL_CONTROLF_UNIFORM | MIXERCONTROL_CONTROLF_MULTIPLE;
    } else {
        // A volume on a 2-channel line starts as {32767, 32767} (65535 / 2 rounded down), a
        // uniform one as {32767}. Lists start empty and get one value per InList call.
        const uint32_t n = (flags & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : c.channels;
        c.values.assign(n, controlType == MIXERCONTROL_CONTROLTYPE_VOLUME ? kMixerVolumeMax / 2 : 0);
    }
    line->controls.push_back(c.info.dwControlID);
    line->info.cControls = uint32_t(line->controls.size());
    const uint32_t id = c.info.dwControlID;
    m_controls[id] = std::move(c);
    return id;
}

// An unknown list id is ignored, but a source must exist, since back() runs before the check.
// Texts and values grow together, so index i means the same item in both.
FakeMixer& FakeMixer::InList(uint32_t listControlId, bool selected)
{
    std::lock_guard lock(m_mutex);
    Control* c = FindControl(listControlId);
    const Line& source = m_devices.back().dests.back().sources.back();
    if (c) {
        MIXERLISTTEXT t;
        t.dwParam1 = source.info.dwLineID;
        t.szName = source.info.szName;
        c->texts.push_back(t);
        c->values.push_back(selected ? 1 : 0);
        c->info.cMultipleItems = uint32_t(c->texts.size());
    }
    return *this;
}

// A negative source picks the destination itself; numbers out of range make at() throw. The fault
// hits the calls that read the line's info, while mixerGetLineControls still works for that line.
void FakeMixer::FailLineInfo(UINT mixer, uint32_t destination, int32_t source)
{
    std::lock_guard lock(m_mutex);
    Dest& dest = m_devices.at(mixer).dests.at(destination);
    if (source < 0)
        dest.line.failInfo = true;
    else
        dest.sources.at(size_t(source)).failInfo = true;
}

// Sets the count rather than adding to it: after FailOpen(0, 2) two opens of mixer 0 return
// MMSYSERR_ALLOCATED and the third succeeds. Passing 0 lifts a pending fault.
void FakeMixer::FailOpen(UINT mixer, int times)
{
    std::lock_guard lock(m_mutex);
    m_devices.at(mixer).failOpens = times;
}

// Affects mixerGetControlValues; Values() still shows the stored numbers.
void FakeMixer::FailRead(uint32_t controlId)
{
    std::lock_guard lock(m_mutex);
    if (Control* c = FindControl(controlId))
        c->failRead = true;
}

void FakeMixer::FailCaps(UINT mixer)
{
    std::lock_guard lock(m_mutex);
    m_devices.at(mixer).failCaps = true;
}

std::vector<int32_t> FakeMixer::Values(uint32_t controlId) const
{
    std::lock_guard lock(m_mutex);
    const Control* c = FindControl(controlId);
    return c ? c->values : std::vector<int32_t>{};
}

void FakeMixer::SetValues(uint32_t controlId, const std::vector<int32_t>& values)
{
    UINT mixer = 0;
    {
        std::lock_guard lock(m_mutex);
        Control* c = FindControl(controlId);
        if (!c)
            return;
        // Replaces the whole vector, its length included, and adds no entry to Writes(). For a
        // list, pass one value per item.
        c->values = values;
        mixer = c->mixer;
    }
    Notify(mixer, MM_MIXM_CONTROL_CHANGE, controlId);
}

void FakeMixer::FireControlChange(uint32_t controlId)
{
    UINT mixer = 0;
    {
        std::lock_guard lock(m_mutex);
        const Control* c = FindControl(controlId);
        if (!c)
            return;
        mixer = c->mixer;
    }
    Notify(mixer, MM_MIXM_CONTROL_CHANGE, controlId);
}

void FakeMixer::FireLineChange(uint32_t lineId)
{
    std::vector<UINT> mixers;
    {
        std::lock_guard lock(m_mutex);
        for (UINT m = 0; m < m_devices.size(); ++m)
            if (FindLine(m, lineId))
                mixers.push_back(m);
    }
    for (UINT m : mixers)
        Notify(m, MM_MIXM_LINE_CHANGE, lineId);
}

int FakeMixer::OpenCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_open.size());
}

void FakeMixer::Notify(UINT mixer, UINT msg, uint32_t id)
{
    // Copied under the lock so that posting walks a list that opening and closing handles cannot
    // change. mixerSetControlValues arrives here with the mutex already held, which is why it must
    // be recursive.
    std::vector<std::pair<HMIXER, HWND>> targets;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [h, open] : m_open)
            if (open.mixer == mixer && open.window)
                targets.emplace_back(h, open.window);
    }
    // A window that is gone wants no more change notices.
    for (const auto& [h, window] : targets)
        (void)PostMessage(window, msg, WPARAM(h), LPARAM(id));
}

FakeMixer::Control* FakeMixer::FindControl(uint32_t id)
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : &it->second;
}

const FakeMixer::Control* FakeMixer::FindControl(uint32_t id) const
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : &it->second;
}

const FakeMixer::Line* FakeMixer::FindLine(UINT mixer, uint32_t lineId) const
{
    for (const Dest& d : m_devices.at(mixer).dests) {
        if (d.line.info.dwLineID == lineId)
            return &d.line;
        for (const Line& s : d.sources)
            if (s.info.dwLineID == lineId)
                return &s;
    }
    return nullptr;
}

// Leaves mixer untouched on failure. Devices are never removed, so the index of an open handle
// stays in range and callers index m_devices without a check.
bool FakeMixer::Resolve(HMIXER handle, UINT& mixer) const
{
    auto it = m_open.find(handle);
    if (it == m_open.end())
        return false;
    mixer = it->second.mixer;
    return true;
}

// 0 counts as 1 in both factors: 2 channels with 0 items need 2 values, 2 channels with 3 items
// need 6.
uint32_t FakeMixer::ValueCount(const Control& c, uint32_t channels, uint32_t items)
{
    (void)c;
    return std::max<uint32_t>(channels, 1) * std::max<uint32_t>(items, 1);
}

UINT FakeMixer::mixerGetNumDevs()
{
    std::lock_guard lock(m_mutex);
    return UINT(m_devices.size());
}

MMRESULT FakeMixer::mixerGetDevCaps(UINT id, MIXERCAPS& caps)
{
    std::lock_guard lock(m_mutex);
    if (id >= m_devices.size())
        return MMSYSERR_BADDEVICEID;
    if (m_devices[id].failCaps)
        return MMSYSERR_ERROR;
    caps = m_devices[id].caps;
    return MMSYSERR_NOERROR;
}

MMRESULT FakeMixer::mixerOpen(HMIXER* handle, UINT id, HWND notifyWindow)
{
    std::lock_guard lock(m_mutex);
    // Counted before the checks, so refused opens count too.
    ++m_openAttempts;
    if (!handle)
        return MMSYSERR_INVALPARAM;
    *handle = 0;
    if (id >= m_devices.size())
        return MMSYSERR_BADDEVICEID;
    if (m_devices[id].failOpens > 0) {
        --m_devices[id].failOpens;
        return MMSYSERR_ALLOCATED;
    }
    // Handles start at 1 because 0 means none. The counter only goes up, so a closed handle does
    // not come to mean a newer open.
    const HMIXER h = m_nextHandle++;
    m_open[h] = Open{id, notifyWindow};
    *handle = h;
    return MMSYSERR_NOERROR;
}

MMRESULT FakeMixer::mixerClose(HMIXER handle)
{
    std::lock_guard lock(m_mutex);
    return m_open.erase(handle) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MMRESULT FakeMixer::mixerGetDestination(HMIXER handle, uint32_t destination, MIXERLINE& line)
{
    std::lock_guard lock(m_mutex);
    UINT m = 0;
    if (!Resolve(handle, m))
        return MMSYSERR_INVALHANDLE;
    const Device& dev = m_devices[m];
    // An injected failure returns the same code as a number past the end, so a caller cannot tell
    // them apart.
    if (destination >= dev.dests.size() || dev.dests[destination].line.failInfo)
        return MMSYSERR_INVALPARAM;
    line = dev.dests[destination].line.info;
    return MMSYSERR_NOERROR;
}

MMRESULT FakeMixer::mixerGetSource(HMIXER handle, uint32_t destination, uint32_t source, MIXERLINE& line)
{
    std::lock_guard lock(m_mutex);
    UINT m = 0;
    if (!Resolve(handle, m))
        return MMSYSERR_INVALHANDLE;
    const Device& dev = m_devices[m];
    if (destination >= dev.dests.size() || source >= dev.dests[destination].sources.size()
        || dev.dests[destination].sources[source].failInfo)
        return MMSYSERR_INVALPARAM;
    line = dev.dests[destination].sources[source].info;
    return MMSYSERR_NOERROR;
}

MMRESULT FakeMixer::mixerGetLineControls(HMIXER handle, uint32_t lineId, std::vector<MIXERCONTROL>& controls)
{
    std::lock_guard lock(m_mutex);
    UINT m = 0;
    if (!Resolve(handle, m))
        return MMSYSERR_INVALHANDLE;
    const Line* line = FindLine(m, lineId);
    if (!line)
        return MMSYSERR_INVALPARAM;
    controls.clear();
    for (uint32_t id : line->controls)
        controls.push_back(m_controls.at(id).info);
    return MMSYSERR_NOERROR;
}

MMRESULT FakeMixer::mixerGetControlValues(HMIXER handle, uint32_t controlId, uint32_t channels, uint32_t items,
                                          std::vector<int32_t>& values)
{
    std::lock_guard lock(m_mutex);
    UINT m = 0;
    const Control* c = FindControl(controlId);
    // A control that exists on another mixer is refused like a bad handle.
    if (!Resolve(handle, m) || !c || c->mixer != m)
        return MMSYSERR_INVALHANDLE;
    if (c->failRead)
        return MMSYSERR_ERROR;
    const uint32_t ch = std::max<uint32_t>(channels, 1);
    values.assign(ValueCount(*c, channels, items), 0);
    if (IsList(c->info.dwControlType)) {
        // Each item's single value is repeated for each channel: with 2 channels, item 1 fills
        // values[2] and values[3]. Entries beyond the stored items stay 0.
        for (uint32_t i = 0; i < std::max<uint32_t>(items, 1) && i < c->values.size(); ++i)
            for (uint32_t k = 0; k < ch; ++k)
                values[i * ch + k] = c->values[i];
    } else {
        // Channels past the stored ones repeat the last: a uniform control read with 2 channels
        // gives its one value twice. The empty test keeps size() - 1 from wrapping.
        for (uint32_t k = 0; k < ch && !c->values.empty(); ++k)
            values[k] = c->values[std::min<size_t>(k, c->values.size() - 1)];
    }
    return MMSYSERR_NOERROR;
}

MMRESULT FakeMixer::mixerGetControlListText(HMIXER handle, uint32_t controlId, uint32_t channels, uint32_t items,
                                            std::vector<MIXERLISTTEXT>& texts)
{
    std::lock_guard lock(m_mutex);
    UINT m = 0;
    const Control* c = FindControl(controlId);
    if (!Resolve(handle, m) || !c || c->mixer != m)
        return MMSYSERR_INVALHANDLE;
    if (!IsList(c->info.dwControlType))
        return MMSYSERR_ERROR;
    const uint32_t ch = std::max<uint32_t>(channels, 1);
    texts.assign(ValueCount(*c, channels, items), MIXERLISTTEXT{});
    for (uint32_t i = 0; i < std::max<uint32_t>(items, 1) && i < c->texts.size(); ++i)
        for (uint32_t k = 0; k < ch; ++k)
            texts[i * ch + k] = c->texts[i];
    return MMSYSERR_NOERROR;
}

MMRESULT FakeMixer::mixerSetControlValues(HMIXER handle, uint32_t controlId, uint32_t channels, uint32_t items,
                                          const std::vector<int32_t>& values)
{
    std::lock_guard lock(m_mutex);
    UINT m = 0;
    Control* c = FindControl(controlId);
    if (!Resolve(handle, m) || !c || c->mixer != m)
        return MMSYSERR_INVALHANDLE;
    // Extra values are accepted; this lower bound keeps the indexing below in range.
    if (values.size() < ValueCount(*c, channels, items))
        return MMSYSERR_INVALPARAM;
    // Recorded before the single-select test, so a write refused there still shows up in Writes();
    // one refused above does not.
    m_writes.push_back(Write{m, controlId, values});
    const uint32_t ch = std::max<uint32_t>(channels, 1);
    // A single-select list always has one item selected: a write that
    // selects none is refused, as devices do.
    if (c->info.dwControlType == MIXERCONTROL_CONTROLTYPE_MUX
        && std::none_of(values.begin(), values.end(), [](int32_t v) { return v != 0; }))
        return MMSYSERR_INVALPARAM;
    if (IsList(c->info.dwControlType)) {
        // Takes the first channel of each item: with 2 channels, item 1 reads values[2]. Items
        // past the request keep their state.
        for (uint32_t i = 0; i < c->values.size() && i < std::max<uint32_t>(items, 1); ++i)
            c->values[i] = values[i * ch];
    } else {
        // A write with fewer channels spreads its last one: 1 channel on a stereo volume sets both
        // sides. A uniform control takes channel 0 alone.
        for (uint32_t k = 0; k < c->values.size(); ++k)
            c->values[k] = values[std::min<uint32_t>(k, ch - 1)];
    }
    // Like the system, a write is reported to every window on the mixer.
    Notify(m, MM_MIXM_CONTROL_CHANGE, controlId);
    return MMSYSERR_NOERROR;
}

} // namespace plat
