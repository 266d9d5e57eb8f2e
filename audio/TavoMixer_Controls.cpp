// The controls of the mixer's lines: the master and mute-type queries, and
// reading and setting volumes, mutes and peaks (TavoMixer.h).
#include "audio/TavoMixer.h"

#include "platform/Platform.h"

#include <algorithm>

namespace {

// Both kinds hold one value per source line, so a source's on/off state can sit among the
// destination's controls instead of on the source's own line.
bool IsList(uint32_t type)
{
    return type == plat::MIXERCONTROL_CONTROLTYPE_MUX || type == plat::MIXERCONTROL_CONTROLTYPE_MIXER;
}

bool Has(uint32_t flags, uint32_t flag) { return (flags & flag) != 0; }

// A uniform control has one value for all channels and is addressed with a count of 1, even on a
// stereo line. Otherwise the line's own count applies, raised to at least 1 because callers size
// their buffers with it and read values[0].
uint32_t ChannelsOf(const plat::MIXERCONTROL& c, uint32_t lineChannels)
{
    return Has(c.fdwControl, plat::MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : std::max<uint32_t>(lineChannels, 1);
}

// 0 stands for a control without multiple items. ReadValues counts that as one item when it checks
// the size, while the mixer calls get the 0 itself.
uint32_t ItemsOf(const plat::MIXERCONTROL& c)
{
    return Has(c.fdwControl, plat::MIXERCONTROL_CONTROLF_MULTIPLE) ? c.cMultipleItems : 0;
}


} // namespace

// Looks at the destination line's own controls, not at its connections. One plain volume or mute
// control is enough, and its disabled flag plays no part. Multiple-item controls don't count, as
// GetVolume and SetVolume pass over them too.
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

// The control type alone decides. Whether the list can be read, or names a given source, is
// settled later by ForEachListEntry.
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

// Sets channels and items even when the read fails. Success also means that values holds every
// channel of every item, so callers may index it without a check: a control with 2 channels and 4
// items needs 8 values, a plain one with 2 channels needs 2.
bool TTavoMixer::ReadValues(const plat::MIXERCONTROL& c, uint32_t lineChannels, std::vector<int32_t>& values,
                            uint32_t& channels, uint32_t& items)
{
    channels = ChannelsOf(c, lineChannels);
    items = ItemsOf(c);
    return plat::Mixer().mixerGetControlValues(m_handle, c.dwControlID, channels, items, values) == plat::MMSYSERR_NOERROR
           && values.size() >= size_t(channels) * std::max<uint32_t>(items, 1);
}

// Finds the source by its line id, not by its position: unreadable lines are left out of the tree,
// so a connection's number need not match the list's order. index is written only on a match.
bool TTavoMixer::FindListEntry(const plat::MIXERCONTROL& c, uint32_t, uint32_t lineId, uint32_t channels,
                               uint32_t items, size_t& index)
{
    std::vector<plat::MIXERLISTTEXT> texts;
    if (plat::Mixer().mixerGetControlListText(m_handle, c.dwControlID, channels, items, texts) != plat::MMSYSERR_NOERROR)
        return false;
    for (size_t i = channels - 1; i < items && i < texts.size(); i += channels)
        if (texts[i].dwParam1 == lineId) {
            index = i;
            return true;
        }
    return false;
}

// The entry given to `use` refers to buffers of the current loop step, so it must not be kept
// after the call. Lists that don't name the source are passed over silently, and a caller learns
// of them only because `use` never ran.
void TTavoMixer::ForEachListEntry(const TTavoMixDest& d, const TTavoMixConn& source,
                                  const std::function<bool(const ListEntry&)>& use)
{
    for (int i = 0; i < d.Controls->GetCount(); ++i) {
        const plat::MIXERCONTROL& c = *d.Controls->GetControl(i);
        if (!IsList(c.dwControlType))
            continue;
        std::vector<int32_t> values;
        uint32_t channels = 0, items = 0;
        // A list whose values cannot be read is left alone: a write of its
        // other entries would be guesses.
        if (!ReadValues(c, d.Line.cChannels, values, channels, items))
            continue;
        size_t index = 0;
        if (!FindListEntry(c, d.Line.cChannels, source.Line.dwLineID, channels, items, index))
            continue;
        if (use(ListEntry{c, values, channels, items, index}))
            return;
    }
}

// Writes the whole list back, since the mixer takes all items in one call; the entry's values are
// changed in place. With index 2 and value 1, a mux reading 0,1,0 becomes 0,0,1, while a mixer
// list reading 1,1,0 becomes 1,1,1.
bool TTavoMixer::WriteListEntry(const ListEntry& e, int32_t value)
{
    // A mux has one source selected: the others go off.
    if (e.control.dwControlType == plat::MIXERCONTROL_CONTROLTYPE_MUX)
        std::fill(e.values.begin(), e.values.end(), 0);
    e.values[e.index] = value;
    return plat::Mixer().mixerSetControlValues(m_handle, e.control.dwControlID, e.channels, e.items, e.values)
           == plat::MMSYSERR_NOERROR;
}

// A connection of -1 means the destination itself; conn is then null, which tells callers that
// there is no source to look up in a list. The pointers lead into the tree of m_destinations and
// are good only while that tree exists.
std::optional<TTavoMixer::MixLine> TTavoMixer::LineOf(int destination, int connection) const
{
    const TTavoMixDest* d = m_destinations ? m_destinations->GetDestination(destination) : nullptr;
    if (!d)
        return std::nullopt;
    if (connection == -1)
        return MixLine{&d->Line, d->Controls.get(), nullptr};
    const TTavoMixConn* conn = d->Connections->GetConnection(connection);
    if (!conn)
        return std::nullopt;
    return MixLine{&conn->Line, conn->Controls.get(), conn};
}

// Reads in two passes: the destination's lists first, then the line's own controls for whatever is
// still -1. A state found in a list therefore wins over a mute control. True means the destination
// was found, not that a value was read; the fields tell that by no longer being -1.
bool TTavoMixer::GetVolume(int destination, int connection, TMixerReading& r)
{
    if (!m_destinations)
        return false;
    r = TMixerReading{};
    const TTavoMixDest* d = m_destinations->GetDestination(destination);
    if (!d)
        return false;
    // Select-list pass: is the source an entry of one of the destination's lists?
    if (connection != -1)
        if (const TTavoMixConn* conn = d->Connections->GetConnection(connection))
            ForEachListEntry(*d, *conn, [&r](const ListEntry& e) {
                r.State = e.values[e.index];
                r.StateDisabled = Has(e.control.fdwControl, plat::MIXERCONTROL_CONTROLF_DISABLED);
                r.IsSelectList = true;
                // -1 is the mark for unknown, so such a value lets the search go on to the next
                // list.
                return r.State != -1;
            });
    const std::optional<MixLine> found = LineOf(destination, connection);
    if (!found)
        return true;
    const auto& [line, controls, conn] = *found;
    // Ends once both values are known. A control that cannot be read leaves its field at -1, so a
    // later one of the same kind gets its turn.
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
            // Only the first two channels are reported. A single value goes to both sides with
            // Stereo left false, so a uniform volume of 40000 reads as 40000 and 40000.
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

// Without a tree the outputs stay untouched. With an unknown destination they are overwritten by
// the defaults of TMixerReading, and the result is false.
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

// A negative leftVolume or state means "leave as it is", so -1, -1, 1 changes the state alone. The
// state goes to a list naming the source if there is one, and otherwise to the line's first plain
// mute control.
bool TTavoMixer::SetVolume(int destination, int connection, int32_t leftVolume, int32_t rightVolume, int32_t state)
{
    const TTavoMixDest* d = m_destinations ? m_destinations->GetDestination(destination) : nullptr;
    if (!d)
        return false;
    plat::IMixer& m = plat::Mixer();
    bool volumePending = leftVolume >= 0;
    bool statePending = state >= 0;
    bool taken = true; // every value written was taken
    const auto set = [&](const plat::MIXERCONTROL& c, uint32_t channels, uint32_t items,
                         const std::vector<int32_t>& values) {
        // The call stands before `taken` so that it still runs after an earlier refusal; the other
        // way round, && would skip it.
        taken = m.mixerSetControlValues(m_handle, c.dwControlID, channels, items, values) == plat::MMSYSERR_NOERROR &&
                taken;
    };
    if (statePending && connection != -1)
        if (const TTavoMixConn* conn = d->Connections->GetConnection(connection))
            ForEachListEntry(*d, *conn, [&](const ListEntry& e) {
                taken = WriteListEntry(e, state) && taken;
                // Cleared even when the write was refused, so the mute control is not tried as a
                // second choice.
                statePending = false;
                return true;
            });
    const std::optional<MixLine> found = LineOf(destination, connection);
    if (!found)
        return taken;
    const auto& [line, controls, conn] = *found;
    for (int i = 0; i < controls->GetCount() && (volumePending || statePending); ++i) {
        const plat::MIXERCONTROL& c = *controls->GetControl(i);
        if (Has(c.fdwControl, plat::MIXERCONTROL_CONTROLF_MULTIPLE))
            continue;
        const uint32_t channels = ChannelsOf(c, line->cChannels);
        if (c.dwControlType == plat::MIXERCONTROL_CONTROLTYPE_VOLUME && volumePending) {
            // Channels beyond the second follow the left value: 4 channels with left 100 and right
            // 50 give 100, 50, 100, 100. A right value of -1 copies the left one, and a
            // single-channel control ignores it.
            std::vector<int32_t> values(channels, leftVolume);
            if (channels > 1)
                values[1] = rightVolume == -1 ? leftVolume : rightVolume;
            set(c, channels, 0, values);
            volumePending = false;
        } else if (c.dwControlType == plat::MIXERCONTROL_CONTROLTYPE_MUTE && statePending) {
            set(c, channels, 0, std::vector<int32_t>(channels, state));
            statePending = false;
        }
    }
    // Reports refused writes only: a line without a matching control also ends here with true.
    return taken;
}

// The line's own mute control comes first, and if it cannot be read the call fails without trying
// the lists. Lists are asked only for a connection that has no mute control.
bool TTavoMixer::GetMute(int destination, int connection, bool& mute)
{
    if (!m_destinations)
        return false;
    mute = false;
    const std::optional<MixLine> found = LineOf(destination, connection);
    if (!found)
        return false;
    const auto& [line, controls, conn] = *found;
    for (int i = 0; i < controls->GetCount(); ++i) {
        const plat::MIXERCONTROL& c = *controls->GetControl(i);
        if (c.dwControlType != plat::MIXERCONTROL_CONTROLTYPE_MUTE)
            continue;
        std::vector<int32_t> values;
        if (plat::Mixer().mixerGetControlValues(m_handle, c.dwControlID, 1, 0, values) != plat::MMSYSERR_NOERROR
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

// The first mute control settles the result, taken or refused. Unlike SetVolume, this returns
// false when there is nothing to write to.
bool TTavoMixer::SetMute(int destination, int connection, bool mute)
{
    const std::optional<MixLine> found = LineOf(destination, connection);
    if (!found)
        return false;
    const auto& [line, controls, conn] = *found;
    plat::IMixer& m = plat::Mixer();
    for (int i = 0; i < controls->GetCount(); ++i) {
        const plat::MIXERCONTROL& c = *controls->GetControl(i);
        if (c.dwControlType == plat::MIXERCONTROL_CONTROLTYPE_MUTE)
            return m.mixerSetControlValues(m_handle, c.dwControlID, 1, 0, {mute ? 1 : 0}) == plat::MMSYSERR_NOERROR;
    }
    if (!conn)
        return false;
    bool written = false;
    // The destination can be dereferenced unchecked, because LineOf has just found it by the same
    // number.
    ForEachListEntry(*m_destinations->GetDestination(destination), *conn, [&](const ListEntry& e) {
        written = WriteListEntry(e, mute ? 1 : 0);
        return true;
    });
    return written;
}

// Both peaks are zeroed first, so they read as silence whenever no meter answers. Only the first
// meter is asked.
bool TTavoMixer::GetPeak(int destination, int connection, int32_t& left, int32_t& right)
{
    left = right = 0;
    const std::optional<MixLine> found = LineOf(destination, connection);
    if (!found)
        return false;
    const auto& [line, controls, conn] = *found;
    for (int i = 0; i < controls->GetCount(); ++i) {
        const plat::MIXERCONTROL& c = *controls->GetControl(i);
        // Compares the class bits alone, so meters of every type and unit match.
        if ((c.dwControlType & plat::MIXERCONTROL_CT_CLASS_MASK) != plat::MIXERCONTROL_CT_CLASS_METER)
            continue;
        std::vector<int32_t> values;
        const uint32_t channels = std::max<uint32_t>(line->cChannels, 1);
        if (plat::Mixer().mixerGetControlValues(m_handle, c.dwControlID, channels, ItemsOf(c), values)
                != plat::MMSYSERR_NOERROR
            || values.empty())
            return false;
        left = values[0];
        // A mono line, or an answer of a single value, shows the same peak on both sides.
        right = channels >= 2 && values.size() > 1 ? values[1] : left;
        return true;
    }
    return false;
}

