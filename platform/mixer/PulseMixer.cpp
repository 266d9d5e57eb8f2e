// The mixer over PulseAudio: one mixer per source, in the wave layer's
// order (the inputs, then the monitors of the outputs), then one per sink.
// A monitor has a volume of its own, so every recording device the wave
// layer lists finds its own mixer. A mixer has
// one destination with a volume and a mute control. With two or more
// ports it also has a single-select list whose items are one source line
// per port (selecting one makes it the active port); otherwise it has one
// source line without controls, which therefore counts as active.
#include "platform/Platform.h"
#include "platform/mixer/Mixer.h"
#include "platform/wave/DeviceNames.h"
#include "platform/wave/PulseCore.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <type_traits>
#include <mutex>

namespace plat {

IMixer& Mixer()
{
    return InstalledBackend(&Platform::mixer, "mixer");
}

// Scales by kMixerVolumeMax / PA_VOLUME_NORM, adding half the divisor to round to the nearest.
// PA_VOLUME_NORM itself gives exactly kMixerVolumeMax, and a louder, amplified volume is held at
// that maximum too.
int32_t MixerVolumeFromPulse(uint32_t paVolume)
{
    // The factors are widened to 64 bits first, since their product can pass 32 bits.
    const uint64_t v = (uint64_t(paVolume) * uint64_t(kMixerVolumeMax) + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM;
    return int32_t(std::min<uint64_t>(v, uint64_t(kMixerVolumeMax)));
}

// The reverse scaling. The clamp comes first, so a negative volume gives 0 and no input gives more
// than PA_VOLUME_NORM. An amplified device reads as the maximum, and writing that back brings it
// down to PA_VOLUME_NORM.
uint32_t PulseVolumeFromMixer(int32_t volume)
{
    const int64_t v = std::clamp<int64_t>(volume, 0, kMixerVolumeMax);
    // Rounded to the nearest, so that a value read back is the value written.
    return uint32_t((uint64_t(v) * PA_VOLUME_NORM + kMixerVolumeMax / 2) / kMixerVolumeMax);
}

// Looks for substrings without regard to case, and the first match wins. "analog-input-mic-line"
// is therefore a microphone and not a line input, so the order of the tests matters.
uint32_t MixerLineTypeFromPortName(const std::string& portName)
{
    std::string n = portName;
    // The lambda takes unsigned char because tolower is undefined for negative values, which the
    // bytes of UTF-8 text can be as plain char.
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (n.find("mic") != std::string::npos)
        return MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
    if (n.find("line") != std::string::npos)
        return MIXERLINE_COMPONENTTYPE_SRC_LINE;
    if (n.find("spdif") != std::string::npos || n.find("iec958") != std::string::npos
        || n.find("hdmi") != std::string::npos)
        return MIXERLINE_COMPONENTTYPE_SRC_DIGITAL;
    return MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
}

namespace {

using pulse::Core;
using pulse::LoopLock;

// The longest that Finish and WaitList wait for the server's answer, for each operation.
constexpr int kQueryTimeoutMs = 5000;
// The control ids are the same for every mixer; the handle tells which device is meant.
constexpr uint32_t kVolumeId = 1;
constexpr uint32_t kMuteId = 2;
constexpr uint32_t kSelectId = 3;
// Lies above the source line ids in use: those are 0x10000, 0x20000 and so on, and would reach
// this value only at source 0xFFFE.
constexpr uint32_t kDestinationLineId = 0xFFFF0000u;

// Starts at 1 in the high word, so that source 0 gets 0x10000 and no line has the id 0.
uint32_t SourceLineId(uint32_t s) { return (s + 1) << 16; }

struct Port {
    std::string name;
    std::string description;
};

// A device as the server describes it now.
struct Device {
    bool isSource = true;
    // Set for sources only; it decides the order in Devices.
    bool monitor = false;
    // The server's own number for the device, by which it is addressed. It is not the position in
    // the mixer list.
    uint32_t index = PA_INVALID_INDEX;
    std::string name;
    std::string description;
    // Zeroed, so a device not yet filled in has zero channels.
    pa_cvolume volume{};
    bool mute = false;
    std::vector<Port> ports;
    // Empty when the device has no active port.
    std::string activePort;
};

// Serves both pa_source_info and pa_sink_info, whose fields used here have the same names.
// Everything is copied, because the server's record is only valid during the callback that
// delivers it.
template <class Info>
Device DeviceFrom(const Info* info)
{
    Device d;
    d.isSource = std::is_same_v<Info, pa_source_info>;
    // monitor_of_sink exists in the source record alone, so this has to be a compile-time branch.
    if constexpr (std::is_same_v<Info, pa_source_info>)
        d.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    d.index = info->index;
    d.name = info->name ? info->name : "";
    d.description = info->description ? info->description : d.name;
    d.volume = info->volume;
    d.mute = info->mute != 0;
    for (uint32_t i = 0; i < info->n_ports; ++i) {
        const auto* p = info->ports[i];
        // A port without a description shows its name, so lists and lines have a text when either
        // is given.
        d.ports.push_back(Port{p->name ? p->name : "", p->description ? p->description : (p->name ? p->name : "")});
    }
    if (info->active_port && info->active_port->name)
        d.activePort = info->active_port->name;
    return d;
}

// What a handle stands for. The port list stays as it was at opening, so line ids and list items
// keep their meaning for the life of the handle; volume, mute and the active port are asked for
// anew in mixerGetControlValues.
struct Opened {
    Device device;         // the snapshot taken when it was opened
    std::string product;   // its product name
    // 0 when the opener wants no change notices.
    HWND window = 0;
};

class PulseMixer final : public IMixer {
public:
    PulseMixer()
    {
        // The server went away: the windows read their lines again (and
        // find them once it is back, on a new connection).
        m_core.SetLostHook([this] { TellWindows(MM_MIXM_LINE_CHANGE, kDestinationLineId); });
    }
    // The event callback is taken away under the loop's lock before anything is torn down, so that
    // OnEvent cannot run on a mixer that is going. The inner scope releases the lock before
    // Disconnect.
    ~PulseMixer() override
    {
        if (m_core.Context()) {
            LoopLock lock(m_core);
            pa_context_set_subscribe_callback(m_core.Context(), nullptr, nullptr);
        }
        m_core.Disconnect();
    }

    // A server that cannot be reached counts as no mixers, not as an error.
    UINT mixerGetNumDevs() override
    {
        std::vector<Device> list;
        return Devices(list) ? UINT(list.size()) : 0;
    }

    // Asks the server for the list each time, so id means the position in the list of this moment.
    MMRESULT mixerGetDevCaps(UINT id, MIXERCAPS& caps) override
    {
        Device device;
        std::string name;
        if (const MMRESULT r = DeviceAt(id, device, name); r != MMSYSERR_NOERROR)
            return r;
        caps = MIXERCAPS{};
        caps.szPname = name;
        caps.wMid = 0xFFFF;
        // The low 16 bits of the server's index: 65537 would show as 1.
        caps.wPid = uint16_t(device.index);
        caps.vDriverVersion = PA_PROTOCOL_VERSION;
        caps.cDestinations = 1;
        return MMSYSERR_NOERROR;
    }

    // The handle gets a snapshot of the device as it is now. The result is cleared first, so a
    // failed open leaves 0 there.
    MMRESULT mixerOpen(HMIXER* handle, UINT id, HWND notifyWindow) override
    {
        if (!handle)
            return MMSYSERR_INVALPARAM;
        *handle = 0;
        Device device;
        std::string name;
        if (const MMRESULT r = DeviceAt(id, device, name); r != MMSYSERR_NOERROR)
            return r;
        // Has to come before m_mutex is taken: Subscribe waits for the loop, and OnEvent takes
        // m_mutex on the loop thread, so the other order could deadlock.
        if (notifyWindow && !Subscribe())
            return MMSYSERR_ERROR;
        std::lock_guard lock(m_mutex);
        // Handles count up from 1, which leaves 0 to mean none.
        const HMIXER h = m_nextHandle++;
        m_open[h] = Opened{std::move(device), std::move(name), notifyWindow};
        *handle = h;
        return MMSYSERR_NOERROR;
    }

    // Forgets the snapshot and the window, which ends the notices for this handle. The
    // subscription stays for the other handles.
    MMRESULT mixerClose(HMIXER handle) override
    {
        std::lock_guard lock(m_mutex);
        return m_open.erase(handle) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
    }

    // Answers from the snapshot alone, without asking the server.
    MMRESULT mixerGetDestination(HMIXER handle, uint32_t destination, MIXERLINE& line) override
    {
        Opened o;
        if (!Find(handle, o))
            return MMSYSERR_INVALHANDLE;
        if (destination != 0)
            return MMSYSERR_INVALPARAM;
        line = MIXERLINE{};
        line.dwLineID = kDestinationLineId;
        line.dwComponentType = o.device.isSource ? MIXERLINE_COMPONENTTYPE_DST_WAVEIN : MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
        line.cChannels = o.device.volume.channels;
        // The counts must agree with the other methods: mixerGetSource accepts this many sources,
        // and mixerGetLineControls lists volume and mute, plus the port list from two ports on.
        line.cConnections = o.device.ports.size() >= 2 ? uint32_t(o.device.ports.size()) : 1;
        line.cControls = o.device.ports.size() >= 2 ? 3 : 2;
        // The limits are those of the Windows structures, 64 and 16 characters, less one for the
        // terminator.
        line.szName = CutUtf8(o.device.description, 63);
        line.szShortName = CutUtf8(o.device.description, 15);
        return MMSYSERR_NOERROR;
    }

    // With two or more ports, source number s is port s of the snapshot. With one port or none
    // there is a single source, 0, which bears the device's description.
    MMRESULT mixerGetSource(HMIXER handle, uint32_t destination, uint32_t source, MIXERLINE& line) override
    {
        Opened o;
        if (!Find(handle, o))
            return MMSYSERR_INVALHANDLE;
        const size_t lines = o.device.ports.size() >= 2 ? o.device.ports.size() : 1;
        if (destination != 0 || source >= lines)
            return MMSYSERR_INVALPARAM;
        line = MIXERLINE{};
        line.dwSource = source;
        line.dwLineID = SourceLineId(source);
        line.cChannels = o.device.volume.channels;
        std::string name = o.device.description, kind = o.device.description;
        if (!o.device.ports.empty()) {
            // A lone port still helps to find the line type, though it does not give the line its
            // name.
            const Port& p = o.device.ports[o.device.ports.size() >= 2 ? source : 0];
            // Name and description are joined so that a hint in either is found: "analog-input-1"
            // described as "Front Microphone" still counts as a microphone.
            kind = p.name + " " + p.description;
            if (o.device.ports.size() >= 2)
                name = p.description;
        }
        // Port names are consulted for inputs only; what feeds an output is the wave output.
        line.dwComponentType = o.device.isSource ? MixerLineTypeFromPortName(kind) : MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
        line.szName = CutUtf8(name, 63);
        line.szShortName = CutUtf8(name, 15);
        return MMSYSERR_NOERROR;
    }

    // A line id other than the destination's, even an unknown one, gives an empty list and no
    // error.
    MMRESULT mixerGetLineControls(HMIXER handle, uint32_t lineId, std::vector<MIXERCONTROL>& controls) override
    {
        Opened o;
        if (!Find(handle, o))
            return MMSYSERR_INVALHANDLE;
        controls.clear();
        if (lineId != kDestinationLineId)
            return MMSYSERR_NOERROR; // the port lines have no controls of their own
        MIXERCONTROL volume;
        volume.dwControlID = kVolumeId;
        volume.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
        volume.lMaximum = kMixerVolumeMax;
        volume.szName = volume.szShortName = "Volume";
        controls.push_back(volume);
        MIXERCONTROL mute;
        mute.dwControlID = kMuteId;
        mute.dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
        // Uniform: one value holds for all channels.
        mute.fdwControl = MIXERCONTROL_CONTROLF_UNIFORM;
        mute.lMaximum = 1;
        mute.szName = mute.szShortName = "Mute";
        controls.push_back(mute);
        if (o.device.ports.size() >= 2) {
            MIXERCONTROL select;
            select.dwControlID = kSelectId;
            select.dwControlType = MIXERCONTROL_CONTROLTYPE_MUX;
            // A multiple-item control has one value per port, each 0 or 1.
            select.fdwControl = MIXERCONTROL_CONTROLF_UNIFORM | MIXERCONTROL_CONTROLF_MULTIPLE;
            select.cMultipleItems = uint32_t(o.device.ports.size());
            select.lMaximum = 1;
            select.szName = select.szShortName = "Port";
            controls.push_back(select);
        }
        return MMSYSERR_NOERROR;
    }

    // Asks the server for the present state and lays the values out item by item, the channels of
    // an item side by side. With three ports, two channels and the second port active the result
    // is 0 0 1 1 0 0. A count of 0 for channels or items is taken as 1.
    MMRESULT mixerGetControlValues(HMIXER handle, uint32_t controlId, uint32_t channels, uint32_t items,
                                   std::vector<int32_t>& values) override
    {
        Opened o;
        if (!Find(handle, o))
            return MMSYSERR_INVALHANDLE;
        Device now;
        // Fails when the device has gone or its index now belongs to another one.
        if (!Query(o.device, now))
            return MMSYSERR_NODRIVER;
        const uint32_t ch = std::max<uint32_t>(channels, 1);
        // Starts as zeros, so items asked for beyond the last port read as not selected.
        values.assign(size_t(ch) * std::max<uint32_t>(items, 1), 0);
        switch (controlId) {
        case kVolumeId:
            for (uint32_t c = 0; c < ch; ++c) {
                // A single value asked for is the loudest channel. Channels beyond the device's
                // own repeat its last one: channel 2 of a stereo device reads values[1]. Zero
                // channels is tested first, since subtracting 1 would wrap round.
                const pa_volume_t v = ch == 1 || now.volume.channels == 0
                                          ? pa_cvolume_max(&now.volume)
                                          : now.volume.values[std::min<uint32_t>(c, now.volume.channels - 1u)];
                values[c] = MixerVolumeFromPulse(v);
            }
            return MMSYSERR_NOERROR;
        case kMuteId:
            std::fill(values.begin(), values.begin() + ch, now.mute ? 1 : 0);
            return MMSYSERR_NOERROR;
        case kSelectId:
            if (o.device.ports.size() < 2)
                return MMSYSERR_INVALPARAM;
            // The order comes from the snapshot and the active port from the fresh state. They are
            // matched by name, so ports that the server has since reordered still land on the
            // right item.
            for (uint32_t i = 0; i < std::max<uint32_t>(items, 1) && i < o.device.ports.size(); ++i)
                for (uint32_t c = 0; c < ch; ++c)
                    values[i * ch + c] = o.device.ports[i].name == now.activePort ? 1 : 0;
            return MMSYSERR_NOERROR;
        default: return MMSYSERR_INVALPARAM;
        }
    }

    // Needs only the snapshot, so it answers even when the server is away. The layout is that of
    // mixerGetControlValues.
    MMRESULT mixerGetControlListText(HMIXER handle, uint32_t controlId, uint32_t channels, uint32_t items,
                                     std::vector<MIXERLISTTEXT>& texts) override
    {
        Opened o;
        if (!Find(handle, o))
            return MMSYSERR_INVALHANDLE;
        if (controlId != kSelectId || o.device.ports.size() < 2)
            return MMSYSERR_INVALPARAM;
        const uint32_t ch = std::max<uint32_t>(channels, 1);
        texts.assign(size_t(ch) * std::max<uint32_t>(items, 1), MIXERLISTTEXT{});
        for (uint32_t i = 0; i < std::max<uint32_t>(items, 1) && i < o.device.ports.size(); ++i)
            for (uint32_t c = 0; c < ch; ++c) {
                // Ties the list item to its source line: item 1 carries 0x20000, the id
                // mixerGetSource gives for source 1.
                texts[i * ch + c].dwParam1 = SourceLineId(i);
                texts[i * ch + c].szName = CutUtf8(o.device.ports[i].description, 63);
            }
        return MMSYSERR_NOERROR;
    }

    // Sends one change to the server and waits for its answer. The values have the layout that
    // mixerGetControlValues returns.
    MMRESULT mixerSetControlValues(HMIXER handle, uint32_t controlId, uint32_t channels, uint32_t items,
                                   const std::vector<int32_t>& values) override
    {
        Opened o;
        if (!Find(handle, o))
            return MMSYSERR_INVALHANDLE;
        const uint32_t ch = std::max<uint32_t>(channels, 1);
        // Every later index into values relies on this check, including values[0] for mute and
        // values[i * ch] for the port list.
        if (values.size() < size_t(ch) * std::max<uint32_t>(items, 1))
            return MMSYSERR_INVALPARAM;
        if (!m_core.Connect())
            return MMSYSERR_NODRIVER;
        const Device& d = o.device;
        pa_context* ctx = m_core.Context();
        // Held from issuing the request until Finish waits, so that Done cannot run in between.
        // The early returns below release it as well.
        LoopLock lock(m_core);
        pa_operation* op = nullptr;
        switch (controlId) {
        case kVolumeId: {
            pa_cvolume cv;
            // The server gets a value for each channel of the device, however many the caller
            // gave. With one value for a stereo device both channels take it; surplus values are
            // ignored.
            cv.channels = d.volume.channels ? d.volume.channels : uint8_t(1);
            for (uint32_t c = 0; c < cv.channels; ++c)
                cv.values[c] = PulseVolumeFromMixer(values[std::min(c, ch - 1)]);
            op = d.isSource ? pa_context_set_source_volume_by_index(ctx, d.index, &cv, Done, this)
                            : pa_context_set_sink_volume_by_index(ctx, d.index, &cv, Done, this);
            break;
        }
        case kMuteId:
            op = d.isSource ? pa_context_set_source_mute_by_index(ctx, d.index, values[0] != 0, Done, this)
                            : pa_context_set_sink_mute_by_index(ctx, d.index, values[0] != 0, Done, this);
            break;
        case kSelectId: {
            if (d.ports.size() < 2)
                return MMSYSERR_INVALPARAM;
            // One past the last port stands for no selection found.
            size_t chosen = d.ports.size();
            // The first item that is not 0 wins, and only its first channel is looked at: 0 1 1
            // for one channel selects item 1.
            for (size_t i = 0; i < d.ports.size() && i < std::max<uint32_t>(items, 1); ++i)
                if (values[i * ch] != 0) {
                    chosen = i;
                    break;
                }
            if (chosen == d.ports.size())
                return MMSYSERR_INVALPARAM; // a single-select list keeps its selection
            const char* port = d.ports[chosen].name.c_str();
            op = d.isSource ? pa_context_set_source_port_by_index(ctx, d.index, port, Done, this)
                            : pa_context_set_sink_port_by_index(ctx, d.index, port, Done, this);
            break;
        }
        default: return MMSYSERR_INVALPARAM;
        }
        return Finish(op) ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
    }

private:
    // The answer to a set or subscribe request, on the loop thread. The result is stored before
    // the signal, so that Finish finds it when it wakes.
    static void Done(pa_context*, int success, void* self)
    {
        auto* me = static_cast<PulseMixer*>(self);
        me->m_lastSuccess = success != 0;
        me->m_core.Signal();
    }

    // With the loop's lock held.
    bool Finish(pa_operation* op)
    {
        // A null operation means the request was not even sent.
        if (!op)
            return false;
        // The caller has held the lock since it issued the request, so Done has not run yet and
        // this cannot wipe out its answer.
        m_lastSuccess = false;
        // An operation cancelled by a lost connection ends the wait too; m_lastSuccess is then
        // still false, so it counts as a failure.
        const bool finished =
            m_core.Wait([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, kQueryTimeoutMs);
        // After the cancel no callback comes for this request, so a late answer cannot be taken
        // for that of the next one.
        if (!finished)
            pa_operation_cancel(op);
        pa_operation_unref(op);
        return finished && m_lastSuccess;
    }

    // Hands out a copy, so the caller can wait for the server without m_mutex, and closing the
    // handle on another thread meanwhile does no harm.
    bool Find(HMIXER handle, Opened& out)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_open.find(handle);
        if (it == m_open.end())
            return false;
        out = it->second;
        return true;
    }

    // Lives on the stack of the caller, and Collect writes to it through the user pointer. It must
    // therefore outlast the operation, which WaitList sees to.
    struct ListQuery {
        Core* core;
        std::vector<Device>* out;
        bool ok = true;
    };

    // Called once per device with eol 0, then a last time with eol above 0, or below 0 for an
    // error. Only that last call wakes the waiting thread.
    template <class Info>
    static void Collect(pa_context*, const Info* info, int eol, void* user)
    {
        auto* q = static_cast<ListQuery*>(user);
        if (eol < 0)
            q->ok = false;
        if (eol || !info) {
            q->core->Signal();
            return;
        }
        q->out->push_back(DeviceFrom(info));
    }

    // Like Finish, but for queries, whose result is in q. It takes q by reference because Collect
    // may set ok to false during the wait; a copy would miss that.
    bool WaitList(pa_operation* op, const ListQuery& q)
    {
        if (!op)
            return false;
        const bool finished =
            m_core.Wait([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, kQueryTimeoutMs);
        // The cancel keeps Collect from writing later into the caller's locals, which are gone by
        // then.
        if (!finished)
            pa_operation_cancel(op);
        pa_operation_unref(op);
        return finished && q.ok;
    }

    // Gathers the windows under m_mutex but posts after releasing it, so no message goes out with
    // the lock held.
    void TellWindows(UINT message, uint32_t param)
    {
        std::vector<std::pair<HMIXER, HWND>> windows;
        {
            std::lock_guard lock(m_mutex);
            for (const auto& [h, o] : m_open)
                if (o.window)
                    windows.emplace_back(h, o.window);
        }
        // A window that is gone wants no more change notices.
        for (const auto& [h, w] : windows)
            (void)PostMessage(w, message, WPARAM(h), LPARAM(param));
    }

    // Lets Devices renew the subscription only when someone is listening.
    bool AnyWindow()
    {
        std::lock_guard lock(m_mutex);
        return std::any_of(m_open.begin(), m_open.end(), [](const auto& e) { return e.second.window != 0; });
    }

    // The mixers in order, and their product names.
    // Device `id` of the list as the server has it now, with its name.
    MMRESULT DeviceAt(UINT id, Device& device, std::string& name)
    {
        std::vector<Device> list;
        std::vector<std::string> names;
        if (!Devices(list, &names))
            return MMSYSERR_NODRIVER;
        // The list may have changed since the caller counted it, so the id is checked against this
        // one.
        if (id >= list.size())
            return MMSYSERR_BADDEVICEID;
        device = std::move(list[id]);
        name = std::move(names[id]);
        return MMSYSERR_NOERROR;
    }

    // Builds the mixer list: inputs, monitors, then sinks. With three sources and two sinks the
    // sources are ids 0 to 2 and the sinks 3 and 4. On failure the list is empty.
    bool Devices(std::vector<Device>& list, std::vector<std::string>* names = nullptr)
    {
        list.clear();
        // On the loop thread the answer could not arrive while this waits for it, so the call is
        // refused there.
        if (m_core.InLoop() || !m_core.Connect())
            return false;
        // After a reconnection the open windows hear of changes again.
        if (AnyWindow())
            Subscribe();
        std::vector<Device> sources, sinks;
        {
            LoopLock lock(m_core);
            ListQuery qs{&m_core, &sources};
            if (!WaitList(pa_context_get_source_info_list(m_core.Context(), Collect<pa_source_info>, &qs), qs))
                return false;
            ListQuery qk{&m_core, &sinks};
            if (!WaitList(pa_context_get_sink_info_list(m_core.Context(), Collect<pa_sink_info>, &qk), qk))
                return false;
        }
        // As the wave layer lists them, so that the names match.
        std::stable_partition(sources.begin(), sources.end(), [](const Device& d) { return !d.monitor; });
        // Names are made unique among the sources and among the sinks separately, then joined in
        // the order of the list, so names[i] belongs to list[i]. This must follow the reordering
        // of the sources.
        if (names) {
            std::vector<std::string> in, out;
            for (const Device& d : sources)
                in.push_back(d.description);
            for (const Device& d : sinks)
                out.push_back(d.description);
            *names = UniqueProductNames(in);
            const std::vector<std::string> outNames = UniqueProductNames(out);
            names->insert(names->end(), outNames.begin(), outNames.end());
        }
        list = std::move(sources);
        list.insert(list.end(), sinks.begin(), sinks.end());
        return true;
    }

    // The device's state now.
    bool Query(const Device& d, Device& now)
    {
        // Refused on the loop thread for the same reason as in Devices.
        if (m_core.InLoop() || !m_core.Connect())
            return false;
        std::vector<Device> found;
        LoopLock lock(m_core);
        ListQuery q{&m_core, &found};
        pa_operation* op = d.isSource
                               ? pa_context_get_source_info_by_index(m_core.Context(), d.index, Collect<pa_source_info>, &q)
                               : pa_context_get_sink_info_by_index(m_core.Context(), d.index, Collect<pa_sink_info>, &q);
        // The name is compared as well, because after a server restart the same index can belong
        // to another device.
        if (!WaitList(op, q) || found.empty() || found[0].name != d.name)
            return false;
        now = found[0];
        return true;
    }

    // Asks the server to report changes, once per connection. Later calls on the same connection
    // return at once, so mixerOpen and Devices can call it freely.
    bool Subscribe()
    {
        if (!m_core.Connect())
            return false;
        LoopLock lock(m_core);
        // A new connection (the server restarted) is subscribed again.
        if (m_subscribed == m_core.Generation())
            return true;
        // Set before subscribing, so that the first event already finds it.
        pa_context_set_subscribe_callback(m_core.Context(), OnEvent, this);
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK
                                                 | PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_CARD);
        if (!Finish(pa_context_subscribe(m_core.Context(), mask, Done, this)))
            return false;
        // Recorded only after success, so a failed attempt is made again at the next call.
        m_subscribed = m_core.Generation();
        return true;
    }

    // On the loop thread: tell the windows of the mixers it concerns.
    static void OnEvent(pa_context*, pa_subscription_event_type_t type, uint32_t index, void* self)
    {
        auto* me = static_cast<PulseMixer*>(self);
        // The event type packs two things into one number: what kind of object it concerns and
        // what happened to it.
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        const bool device = facility == PA_SUBSCRIPTION_EVENT_SOURCE || facility == PA_SUBSCRIPTION_EVENT_SINK;
        const bool isSource = facility == PA_SUBSCRIPTION_EVENT_SOURCE;
        std::vector<std::pair<HMIXER, HWND>> control, line;
        {
            // Taken here while the loop is dispatching, which is why no other method may wait for
            // the loop with m_mutex held.
            std::lock_guard lock(me->m_mutex);
            for (const auto& [h, o] : me->m_open) {
                if (!o.window)
                    continue;
                // A changed source or sink concerns only the mixers opened on it. A new or removed
                // device or card, or a change of the server, goes to every window as a line
                // change; a mere change of a card is passed over. The event does not say what
                // changed, so a new mute state or port is also announced under the volume's id.
                if (device && kind == PA_SUBSCRIPTION_EVENT_CHANGE) {
                    if (o.device.isSource == isSource && o.device.index == index)
                        control.emplace_back(h, o.window);
                } else if (facility != PA_SUBSCRIPTION_EVENT_CARD || kind != PA_SUBSCRIPTION_EVENT_CHANGE) {
                    line.emplace_back(h, o.window); // devices or ports came or went
                }
            }
        }
        // A window that is gone wants no more change notices.
        for (const auto& [h, w] : control)
            (void)PostMessage(w, MM_MIXM_CONTROL_CHANGE, WPARAM(h), LPARAM(kVolumeId));
        for (const auto& [h, w] : line)
            (void)PostMessage(w, MM_MIXM_LINE_CHANGE, WPARAM(h), LPARAM(kDestinationLineId));
    }

    Core m_core; // a connection of the mixer's own
    // Guards m_open and m_nextHandle. It may be taken with the loop's lock held, but not the other
    // way round.
    std::mutex m_mutex;
    std::map<HMIXER, Opened> m_open;
    HMIXER m_nextHandle = 1;
    // Starts at 0, for no subscription yet.
    uint32_t m_subscribed = 0; // the connection subscribed to; under the loop's lock
    bool m_lastSuccess = false;                // under the loop's lock
};

} // namespace

std::unique_ptr<IMixer> CreatePulseMixer()
{
    return std::make_unique<PulseMixer>();
}

} // namespace plat
