// The loopback as a PulseAudio record stream on the monitor of the default
// sink, with the one stream kept flowing between recordings.
#include "platform/messages/Clock.h"
#include "platform/wave/PulseStreams.h"

#include <atomic>
#include <memory>
#include <utility>

namespace plat::pulse {

namespace {

// Throws away what a kept stream records.
void Discard(pa_stream* s, size_t, void*)
{
    const void* data = nullptr;
    size_t n = 0;
    while (pa_stream_peek(s, &data, &n) == 0 && n > 0)
        pa_stream_drop(s);
}

bool SameSpec(const pa_sample_spec& a, const pa_sample_spec& b)
{
    return a.format == b.format && a.rate == b.rate && a.channels == b.channels;
}

} // namespace

// The one loopback stream kept flowing between recordings. A new record
// stream's first packet waits for the server (the output's next block,
// which a busy or high-latency server takes long to render), so a start
// takes over a stream that already flows instead. Every call with the
// loop's lock held or on the loop thread.
class KeptLoopback {
public:
    ~KeptLoopback() { Drop(); }

    // Takes `stream` (ready, on `monitor`, in `ss`); the one kept before goes.
    void Keep(pa_stream* stream, const std::string& monitor, const pa_sample_spec& ss)
    {
        Drop();
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, Discard, nullptr);
        Discard(stream, 0, nullptr);
        m_stream = stream;
        m_monitor = monitor;
        m_ss = ss;
    }
    // The kept stream when it records `monitor` in `ss` on `context` and
    // still flows; null otherwise (a kept one that does not fit stays).
    pa_stream* Take(pa_context* context, const std::string& monitor, const pa_sample_spec& ss)
    {
        if (!m_stream)
            return nullptr;
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY || pa_stream_get_context(m_stream) != context) {
            Drop();
            return nullptr;
        }
        if (m_monitor != monitor || !SameSpec(m_ss, ss))
            return nullptr;
        return std::exchange(m_stream, nullptr);
    }
    void Drop() { Detach(m_stream); }

private:
    pa_stream* m_stream = nullptr;
    std::string m_monitor;
    pa_sample_spec m_ss{};
};

namespace {

class PulseLoopback final : public LoopbackObject {
public:
    PulseLoopback(Core& core, std::shared_ptr<KeptLoopback> kept) : m_core(core), m_kept(std::move(kept)) {}
    ~PulseLoopback() override
    {
        if (m_stream)
            m_core.RunOnLoop([this] { Detach(m_stream); });
    }

protected:
    int32_t DoOpen(std::vector<uint8_t>& mix) override
    {
        std::string sink, source, monitor;
        pa_sample_spec ss;
        if (!m_core.Connect() || m_core.InLoop() || !m_core.Defaults(sink, source) || sink.empty() ||
            !m_core.SinkFormat(sink, ss, monitor))
            return kLoopbackNoDevice;
        m_monitor = monitor;
        // Reported as endpoints report their mix: 32-bit float, extensible.
        mix = MakeExtensibleFormat(ss.rate, ss.channels, 32, 32, DefaultChannelMask(ss.channels), kSubtypeIeeeFloat);
        return kLoopbackOk;
    }

    // What a prime and a start need first: the layout in the server's terms
    // and a connection, made from any thread but the loop's.
    int32_t ServerFormat(const PcmLayout& layout, pa_sample_spec& ss, pa_channel_map& map)
    {
        if (!ToPulseFormat(layout, ss, map))
            return kLoopbackInvalidArg;
        if (m_core.InLoop() || !m_core.Connect())
            return kLoopbackFail;
        return kLoopbackOk;
    }

    int32_t DoPrime(const PcmLayout& layout) override
    {
        pa_sample_spec ss;
        pa_channel_map map;
        if (const int32_t r = ServerFormat(layout, ss, map); r != kLoopbackOk)
            return r;
        LoopLock lock(m_core);
        if (pa_stream* kept = m_kept->Take(m_core.Context(), m_monitor, ss)) {
            m_kept->Keep(kept, m_monitor, ss); // already flowing
            return kLoopbackOk;
        }
        pa_stream* stream = Connect(ss, map);
        if (!stream)
            return kLoopbackFail;
        m_kept->Keep(stream, m_monitor, ss);
        return kLoopbackOk;
    }

    int32_t DoStart(const PcmLayout& layout, uint32_t& startMs) override
    {
        pa_sample_spec ss;
        pa_channel_map map;
        if (const int32_t r = ServerFormat(layout, ss, map); r != kLoopbackOk)
            return r;
        m_block = layout.BlockAlign();
        m_ss = ss;
        LoopLock lock(m_core);
        m_lost = false;
        m_stream = m_kept->Take(m_core.Context(), m_monitor, ss);
        if (m_stream) {
            // What it holds, and what the server still keeps for it, was
            // heard before the start.
            Discard(m_stream, 0, nullptr);
            Flush(m_stream);
            Discard(m_stream, 0, nullptr);
            Bind(m_stream);
        } else {
            m_stream = Connect(ss, map);
            if (!m_stream)
                return kLoopbackFail;
            Bind(m_stream);
            // Sound that came while it got ready belongs to the recording.
            OnRead();
        }
        m_ready = true;
        startMs = timeGetTime();
        return kLoopbackOk;
    }

    void DoStop() override
    {
        m_core.RunOnLoop([this] {
            // A stream that still flows is kept for the next start.
            if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY)
                m_kept->Keep(std::exchange(m_stream, nullptr), m_monitor, m_ss);
            Detach(m_stream);
            m_ready = false;
        });
    }

    bool DeviceLost() override { return m_lost.load(); }

    // The sound the stream has received goes into the ring as far as it
    // has room, without waiting for the loop thread to come round.
    void Pump() override
    {
        LoopLock lock(m_core);
        OnRead();
        m_flowing = m_ready && m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY
                    && pa_stream_is_suspended(m_stream) != 1;
    }

    // A monitor that is not suspended renders sound all the time (silence
    // when nothing plays), so none having come means it is late.
    bool Flowing() override { return m_flowing && !m_lost.load(); }

private:
    // A ready record stream on the monitor that throws its sound away; null
    // when it could not connect. With the loop's lock held.
    pa_stream* Connect(const pa_sample_spec& ss, const pa_channel_map& map)
    {
        pa_stream* stream = pa_stream_new(m_core.Context(), "Loopback", &ss, &map);
        if (!stream)
            return nullptr;
        pa_stream_set_state_callback(
            stream, [](pa_stream*, void* core) { static_cast<Core*>(core)->Signal(); }, &m_core);
        pa_stream_set_read_callback(stream, Discard, nullptr);
        const pa_buffer_attr attr = RecordAttr(kLoopbackFragmentUs, ss);
        if (pa_stream_connect_record(stream, m_monitor.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0 ||
            !WaitReady(m_core, stream)) {
            Detach(stream);
            return nullptr;
        }
        return stream;
    }

    // Its sound from now on goes into the buffer. With the loop's lock held.
    void Bind(pa_stream* stream)
    {
        pa_stream_set_state_callback(
            stream,
            [](pa_stream* s, void* self) {
                auto* me = static_cast<PulseLoopback*>(self);
                me->m_core.Signal();
                if (me->m_ready && !PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
                    me->m_lost = true;
            },
            this);
        pa_stream_set_read_callback(
            stream, [](pa_stream*, size_t, void* self) { static_cast<PulseLoopback*>(self)->OnRead(); }, this);
    }

    // What the stream holds, into the ring as far as it has room; the rest
    // stays with the stream (and the server) until the capture has read
    // more. A hole is sound the server lost: silence of its length.
    void OnRead()
    {
        const void* data = nullptr;
        size_t n = 0;
        while (m_stream) {
            const size_t room = size_t(m_buffer.Room()) * m_block;
            if (room < m_block || pa_stream_peek(m_stream, &data, &n) != 0 || n == 0)
                break;
            if (!data) {
                m_buffer.PushLost(n / m_block);
                pa_stream_drop(m_stream);
                continue;
            }
            if (n > room)
                break; // the whole piece once there is room for it
            m_buffer.Push(static_cast<const uint8_t*>(data), n / m_block);
            pa_stream_drop(m_stream);
        }
    }

    // Has the server drop what it still keeps for the stream; with the
    // loop's lock held.
    void Flush(pa_stream* stream)
    {
        pa_operation* op = pa_stream_flush(
            stream, [](pa_stream*, int, void* core) { static_cast<Core*>(core)->Signal(); }, &m_core);
        if (!op)
            return;
        // A server that does not answer in time leaves the old sound in.
        if (!m_core.Wait([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, kFlushTimeoutMs))
            pa_operation_cancel(op);
        pa_operation_unref(op);
    }

    static constexpr int kFlushTimeoutMs = 1000;

    Core& m_core;
    std::shared_ptr<KeptLoopback> m_kept;
    std::string m_monitor;
    uint32_t m_block = 1;
    pa_sample_spec m_ss{};
    pa_stream* m_stream = nullptr;
    bool m_ready = false;            // loop thread or under the loop lock
    bool m_flowing = false;          // under the object's state lock
    std::atomic<bool> m_lost{false}; // the stream failed after it was ready
};

} // namespace

std::shared_ptr<KeptLoopback> MakeKeptLoopback() { return std::make_shared<KeptLoopback>(); }

void DropKeptLoopback(KeptLoopback& kept) { kept.Drop(); }

std::shared_ptr<LoopbackObject> MakePulseLoopback(Core& core, std::shared_ptr<KeptLoopback> kept)
{
    return std::make_shared<PulseLoopback>(core, std::move(kept));
}

} // namespace plat::pulse
