// The parts every stream of the PulseAudio backend shares (PulseStreams.h).
#include "platform/wave/PulseStreams.h"

namespace plat::pulse {

bool ToPulseFormat(const PcmLayout& pcm, pa_sample_spec& ss, pa_channel_map& map)
{
    ss.format = pulse::SampleFormat(pcm.bits);
    ss.rate = pcm.rate;
    ss.channels = uint8_t(pcm.channels);
    // The cast above keeps the low byte, so 258 channels would become a valid 2; testing
    // pcm.channels itself turns such a layout away.
    if (ss.format == PA_SAMPLE_INVALID || pcm.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&ss))
        return false;
    return pa_channel_map_init_extend(&map, ss.channels, PA_CHANNEL_MAP_WAVEEX) != nullptr;
}

bool WaitReady(Core& core, pa_stream* s)
{
    // Call with the loop's lock held and off the loop thread, as for Core::Wait. A stream that
    // fails ends the wait early.
    return core.Wait(
               [s] {
                   const pa_stream_state_t st = pa_stream_get_state(s);
                   return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
               },
               kStreamTimeoutMs) &&
           pa_stream_get_state(s) == PA_STREAM_READY;
}


pa_buffer_attr RecordAttr(uint64_t fragmentUs, const pa_sample_spec& ss)
{
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    // At 48000 Hz, stereo, 16 bits there are 192000 bytes a second, so 20 ms give 3840 bytes. The
    // fields set to uint32_t(-1) leave the choice to the server.
    attr.fragsize = uint32_t(pa_usec_to_bytes(fragmentUs, &ss));
    return attr;
}


pa_buffer_attr PlaybackAttr(uint64_t targetUs, const pa_sample_spec& ss)
{
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(pa_usec_to_bytes(targetUs, &ss));
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    return attr;
}

size_t AheadLimit(pa_stream* s)
{
    const pa_buffer_attr* attr = pa_stream_get_buffer_attr(s);
    // attr holds what the server granted, not what was asked for. The comparison keeps the
    // unsigned subtraction from wrapping when the limit does not exceed the target.
    return attr && attr->maxlength > attr->tlength ? attr->maxlength - attr->tlength : 0;
}

void Forget(pa_operation* op)
{
    if (op)
        pa_operation_unref(op);
}

// Drops the callbacks first, so nothing of ours runs once this returns.
void Detach(pa_stream*& s)
{
    if (!s)
        return;
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_read_callback(s, nullptr, nullptr);
    pa_stream_set_write_callback(s, nullptr, nullptr);
    pa_stream_disconnect(s);
    pa_stream_unref(s);
    // Null marks the stream as gone, so a second Detach does nothing.
    s = nullptr;
}


} // namespace plat::pulse
