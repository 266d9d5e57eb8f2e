// PulseAudio backend of the wave layer: wave-in as record streams, wave-out
// as playback streams, the loopback as a record stream on the monitor of the
// default sink, and PlaySound as a playback stream fed from a WAV file.
// Every callback to the caller runs on the main-loop thread.
#include "platform/messages/Clock.h"
#include "platform/wave/DeviceNames.h"
#include "platform/wave/PulseCore.h"
#include "platform/wave/WaveBase.h"
#include "platform/wave/WaveFile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <utility>

namespace plat {

namespace {

using pulse::Core;
using pulse::DeviceEntry;
using pulse::LoopLock;

constexpr int kStreamTimeoutMs = 5000;
constexpr uint64_t kRecordFragmentUs = 20000;   // wave-in: 20 ms pieces
constexpr uint64_t kLoopbackFragmentUs = 10000; // loopback: 10 ms pieces
constexpr uint64_t kPlaybackTargetUs = 200000;  // wave-out: 200 ms in the server
constexpr uint64_t kSoundTargetUs = 300000;     // sounds: latency matters less than gaps

bool ToPulseFormat(const PcmLayout& pcm, pa_sample_spec& ss, pa_channel_map& map)
{
    ss.format = pulse::SampleFormat(pcm.bits);
    ss.rate = pcm.rate;
    ss.channels = uint8_t(pcm.channels);
    if (ss.format == PA_SAMPLE_INVALID || pcm.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&ss))
        return false;
    return pa_channel_map_init_extend(&map, ss.channels, PA_CHANNEL_MAP_WAVEEX) != nullptr;
}

bool WaitReady(Core& core, pa_stream* s)
{
    return core.Wait(
               [s] {
                   const pa_stream_state_t st = pa_stream_get_state(s);
                   return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
               },
               kStreamTimeoutMs) &&
           pa_stream_get_state(s) == PA_STREAM_READY;
}

// The server's buffer defaults but for the size of the pieces a record
// stream delivers.
pa_buffer_attr RecordAttr(uint64_t fragmentUs, const pa_sample_spec& ss)
{
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(pa_usec_to_bytes(fragmentUs, &ss));
    return attr;
}

// The same but for how much a playback stream keeps queued in the server.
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
    s = nullptr;
}


// Product names of the devices, in list order.
std::vector<std::string> ProductNames(const std::vector<DeviceEntry>& devices)
{
    std::vector<std::string> descriptions;
    for (const DeviceEntry& d : devices)
        descriptions.push_back(d.description);
    return UniqueProductNames(descriptions);
}

// Sources: real inputs first, then the monitors of the outputs.
std::vector<DeviceEntry> OrderInputs(std::vector<DeviceEntry> sources)
{
    std::stable_partition(sources.begin(), sources.end(), [](const DeviceEntry& d) { return !d.monitor; });
    return sources;
}

// --- wave-in ---------------------------------------------------------------------

class PulseWaveIn final : public WaveInStream, public std::enable_shared_from_this<PulseWaveIn> {
public:
    PulseWaveIn(Core& core, const PcmLayout& layout, const WaveNotify& notify, uint32_t kind, uintptr_t instance)
        : WaveInStream(layout, notify, kind, instance), m_core(core)
    {
    }
    ~PulseWaveIn() override
    {
        if (m_stream || m_silence)
            m_core.RunOnLoop([this] {
                StopSilence();
                Detach(m_stream);
            });
    }

    MMRESULT Connect(const std::string& device)
    {
        if (m_core.InLoop())
            return MMSYSERR_ERROR; // cannot wait for the stream on its own loop
        pa_sample_spec ss;
        pa_channel_map map;
        if (!ToPulseFormat(m_layout, ss, map))
            return WAVERR_BADFORMAT;
        LoopLock lock(m_core);
        m_stream = pa_stream_new(m_core.Context(), "Wave in", &ss, &map);
        if (!m_stream)
            return MMSYSERR_NOMEM;
        pa_stream_set_state_callback(
            m_stream, [](pa_stream* s, void* self) { static_cast<PulseWaveIn*>(self)->OnState(s); }, this);
        pa_stream_set_read_callback(
            m_stream, [](pa_stream*, size_t, void* self) { static_cast<PulseWaveIn*>(self)->OnRead(); }, this);
        const pa_buffer_attr attr = RecordAttr(kRecordFragmentUs, ss);
        const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_record(m_stream, device.empty() ? nullptr : device.c_str(), &attr, flags) < 0 ||
            !WaitReady(m_core, m_stream)) {
            Detach(m_stream);
            return MMSYSERR_ALLOCATED;
        }
        m_ready = true;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Start() override
    {
        if (IsClosed())
            return MMSYSERR_INVALHANDLE;
        m_core.RunOnLoop([this] {
            SetRunning(true);
            if (m_stream)
                Forget(pa_stream_cork(m_stream, 0, nullptr, nullptr));
        });
        return MMSYSERR_NOERROR;
    }

    MMRESULT Stop() override
    {
        m_core.RunOnLoop([this] {
            SetRunning(false);
            if (m_stream)
                Forget(pa_stream_cork(m_stream, 1, nullptr, nullptr));
            Notify(ReturnPartialHead());
        });
        return MMSYSERR_NOERROR;
    }

    MMRESULT Reset() override
    {
        m_core.RunOnLoop([this] {
            SetRunning(false);
            if (m_stream) {
                Forget(pa_stream_cork(m_stream, 1, nullptr, nullptr));
                Forget(pa_stream_flush(m_stream, nullptr, nullptr));
            }
            Notify(ReturnAll());
        });
        return MMSYSERR_NOERROR;
    }

    void Close() override
    {
        m_core.RunOnLoop([this] {
            BeginClose();
            SetRunning(false);
            StopSilence();
            Notify(ReturnAll());
            MarkClosed();
            Detach(m_stream);
        });
    }

private:
    // Loop thread. A stream that was ready and fails while open lost its
    // server: the caller hears of it once, and from then on the buffers
    // come back with silence at the recording's pace, so that what records
    // the sound keeps its time line.
    void OnState(pa_stream* s)
    {
        m_core.Signal();
        if (!m_ready || PA_STREAM_IS_GOOD(pa_stream_get_state(s)) || IsClosing() || m_silence)
            return;
        auto keep = shared_from_this();
        m_silenceFrom = pa_rtclock_now();
        timeval tv;
        m_silence = m_core.Api()->time_new(
            m_core.Api(), SoonAt(tv),
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
                static_cast<PulseWaveIn*>(self)->OnSilence();
            },
            this);
        NotifyLost();
    }

    void OnSilence()
    {
        auto keep = shared_from_this();
        const pa_usec_t now = pa_rtclock_now();
        const uint64_t frames = (now - m_silenceFrom) * m_layout.rate / PA_USEC_PER_SEC;
        m_silenceFrom += frames * PA_USEC_PER_SEC / m_layout.rate;
        if (frames > 0)
            Notify(Fill(nullptr, size_t(frames) * m_layout.BlockAlign()));
        if (m_silence) {
            timeval tv;
            m_core.Api()->time_restart(m_silence, SoonAt(tv));
        }
    }

    static const timeval* SoonAt(timeval& tv)
    {
        pa_gettimeofday(&tv);
        return pa_timeval_add(&tv, kSilencePeriodUs);
    }

    void StopSilence()
    {
        if (m_silence)
            m_core.Api()->time_free(m_silence);
        m_silence = nullptr;
    }

    void OnRead()
    {
        auto keep = shared_from_this(); // a callback may close us
        HeaderList done;
        const void* data = nullptr;
        size_t n = 0;
        while (m_stream && pa_stream_peek(m_stream, &data, &n) == 0 && n > 0) {
            HeaderList full = Fill(static_cast<const uint8_t*>(data), n); // null data: a hole, silence
            done.insert(done.end(), full.begin(), full.end());
            pa_stream_drop(m_stream);
        }
        Notify(done);
    }

    static constexpr pa_usec_t kSilencePeriodUs = 20000;

    Core& m_core;
    pa_stream* m_stream = nullptr; // loop thread or under the loop lock
    bool m_ready = false;          // the same
    pa_time_event* m_silence = nullptr; // loop thread: pacing the silence of a lost stream
    pa_usec_t m_silenceFrom = 0;        // loop thread: the silence is handed out up to here
};

// --- wave-out --------------------------------------------------------------------

class PulseWaveOut final : public WaveOutStream, public std::enable_shared_from_this<PulseWaveOut> {
public:
    PulseWaveOut(Core& core, const PcmLayout& layout, const WaveNotify& notify, uint32_t kind, uintptr_t instance)
        : WaveOutStream(layout, notify, kind, instance), m_core(core)
    {
    }
    ~PulseWaveOut() override
    {
        if (m_stream)
            m_core.RunOnLoop([this] { Detach(m_stream); });
    }

    MMRESULT Connect(const std::string& device)
    {
        if (m_core.InLoop())
            return MMSYSERR_ERROR;
        pa_sample_spec ss;
        pa_channel_map map;
        if (!ToPulseFormat(m_layout, ss, map))
            return WAVERR_BADFORMAT;
        LoopLock lock(m_core);
        m_stream = pa_stream_new(m_core.Context(), "Wave out", &ss, &map);
        if (!m_stream)
            return MMSYSERR_NOMEM;
        pa_stream_set_state_callback(
            m_stream,
            [](pa_stream* s, void* self) {
                auto* me = static_cast<PulseWaveOut*>(self);
                me->m_core.Signal();
                // Its server is gone: nothing would ever take the queued buffers.
                if (me->m_ready && !PA_STREAM_IS_GOOD(pa_stream_get_state(s)) && !me->IsClosing()) {
                    auto keep = me->shared_from_this();
                    me->m_pending.clear();
                    me->Notify(me->ReturnAll());
                }
            },
            this);
        pa_stream_set_write_callback(
            m_stream, [](pa_stream*, size_t, void* self) { static_cast<PulseWaveOut*>(self)->OnWrite(); }, this);
        const pa_buffer_attr attr = PlaybackAttr(kPlaybackTargetUs, ss);
        if (pa_stream_connect_playback(m_stream, device.empty() ? nullptr : device.c_str(), &attr,
                                       PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0 ||
            !WaitReady(m_core, m_stream)) {
            Detach(m_stream);
            return MMSYSERR_ALLOCATED;
        }
        m_ready = true;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Pause() override
    {
        m_core.RunOnLoop([this] {
            if (m_stream)
                Forget(pa_stream_cork(m_stream, 1, nullptr, nullptr));
        });
        return MMSYSERR_NOERROR;
    }

    MMRESULT Restart() override
    {
        m_core.RunOnLoop([this] {
            if (m_stream)
                Forget(pa_stream_cork(m_stream, 0, nullptr, nullptr));
            OnWrite();
        });
        return MMSYSERR_NOERROR;
    }

    MMRESULT Reset() override
    {
        m_core.RunOnLoop([this] {
            if (m_stream)
                Forget(pa_stream_flush(m_stream, nullptr, nullptr));
            m_pending.clear();
            Notify(ReturnAll());
        });
        return MMSYSERR_NOERROR;
    }

    void Close() override
    {
        m_core.RunOnLoop([this] {
            BeginClose();
            Notify(ReturnAll());
            MarkClosed();
            Detach(m_stream);
        });
    }

protected:
    void Written() override
    {
        // The server asks for data only when it has room; a buffer written
        // while it waited is handed over from the loop thread.
        m_core.Post([weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->OnWrite();
        });
    }

private:
    void OnWrite()
    {
        if (!m_stream || IsClosed() || !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
            return;
        auto keep = shared_from_this();
        const size_t room = pa_stream_writable_size(m_stream);
        if (room == size_t(-1) || room == 0)
            return;
        const uint32_t block = m_layout.BlockAlign();
        size_t taken = 0;
        HeaderList done = Take(
            room > m_pending.size() ? room - m_pending.size() : 0,
            [this](const uint8_t* p, size_t n) { m_pending.insert(m_pending.end(), p, p + n); }, taken);
        // Whole frames only; a split frame waits for its rest.
        const size_t whole = m_pending.size() - m_pending.size() % block;
        if (whole > 0) {
            pa_stream_write(m_stream, m_pending.data(), whole, nullptr, 0, PA_SEEK_RELATIVE);
            m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(whole));
            // Nothing more queued: play what the server has even if it is
            // less than its start threshold.
            if (QueueEmpty())
                Forget(pa_stream_trigger(m_stream, nullptr, nullptr));
        }
        Notify(done);
    }

    Core& m_core;
    pa_stream* m_stream = nullptr;
    bool m_ready = false;           // loop thread or under the loop lock
    std::vector<uint8_t> m_pending; // loop thread only
};

// --- loopback ----------------------------------------------------------------------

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

    int32_t DoPrime(const PcmLayout& layout) override
    {
        pa_sample_spec ss;
        pa_channel_map map;
        if (!ToPulseFormat(layout, ss, map))
            return kLoopbackInvalidArg;
        if (m_core.InLoop() || !m_core.Connect())
            return kLoopbackFail;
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
        if (!ToPulseFormat(layout, ss, map))
            return kLoopbackInvalidArg;
        if (m_core.InLoop() || !m_core.Connect())
            return kLoopbackFail;
        m_block = layout.BlockAlign();
        m_ss = ss;
        LoopLock lock(m_core);
        m_lost = false;
        m_stream = m_kept->Take(m_core.Context(), m_monitor, ss);
        if (m_stream) {
            // What it holds was heard before the start.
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

    void OnRead()
    {
        const void* data = nullptr;
        size_t n = 0;
        while (m_stream && pa_stream_peek(m_stream, &data, &n) == 0 && n > 0) {
            m_buffer.Push(static_cast<const uint8_t*>(data), n / m_block);
            pa_stream_drop(m_stream);
        }
    }

    Core& m_core;
    std::shared_ptr<KeptLoopback> m_kept;
    std::string m_monitor;
    uint32_t m_block = 1;
    pa_sample_spec m_ss{};
    pa_stream* m_stream = nullptr;
    bool m_ready = false;            // loop thread or under the loop lock
    std::atomic<bool> m_lost{false}; // the stream failed after it was ready
};

// --- sound playback ------------------------------------------------------------------

class SoundPlayback : public std::enable_shared_from_this<SoundPlayback> {
public:
    SoundPlayback(Core& core, WaveFileData data, bool loop) : m_core(core), m_data(std::move(data)), m_loop(loop) {}
    ~SoundPlayback() { Stop(); }

    bool Start()
    {
        const PcmLayout layout{m_data.format.nSamplesPerSec, m_data.format.nChannels, m_data.format.wBitsPerSample};
        pa_sample_spec ss;
        pa_channel_map map;
        if (!ToPulseFormat(layout, ss, map) || m_core.InLoop())
            return false;
        m_block = layout.BlockAlign();
        if (m_data.samples.empty()) {
            Finish();
            return true;
        }
        LoopLock lock(m_core);
        m_stream = pa_stream_new(m_core.Context(), "Sound", &ss, &map);
        if (!m_stream)
            return false;
        pa_stream_set_state_callback(
            m_stream,
            [](pa_stream* s, void* self) {
                auto* p = static_cast<SoundPlayback*>(self);
                if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
                    p->Finish();
                p->m_core.Signal();
            },
            this);
        pa_stream_set_write_callback(
            m_stream, [](pa_stream*, size_t, void* self) { static_cast<SoundPlayback*>(self)->OnWrite(); }, this);
        const pa_buffer_attr attr = PlaybackAttr(kSoundTargetUs, ss);
        if (pa_stream_connect_playback(m_stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0 ||
            !WaitReady(m_core, m_stream)) {
            Detach(m_stream);
            return false;
        }
        return true;
    }

    void Stop()
    {
        if (m_stream)
            m_core.RunOnLoop([this] { Detach(m_stream); });
        Finish();
    }

    bool WaitEnd(int timeoutMs)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_finished; });
    }

    bool Finished()
    {
        std::lock_guard lock(m_mutex);
        return m_finished;
    }

    uint32_t DurationMs() const
    {
        const uint32_t rate = m_data.format.nAvgBytesPerSec;
        return rate ? uint32_t(uint64_t(m_data.samples.size()) * 1000 / rate) : 0;
    }

private:
    void Finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_cv.notify_all();
    }

    void OnWrite()
    {
        if (!m_stream || m_draining)
            return;
        size_t room = pa_stream_writable_size(m_stream);
        if (room == size_t(-1))
            return;
        room -= room % m_block;
        while (room > 0) {
            size_t n = std::min(room, m_data.samples.size() - m_position);
            if (n > 0) {
                pa_stream_write(m_stream, m_data.samples.data() + m_position, n, nullptr, 0, PA_SEEK_RELATIVE);
                m_position += n;
                room -= n;
            }
            if (m_position < m_data.samples.size())
                continue;
            if (m_loop) {
                m_position = 0;
                continue;
            }
            m_draining = true;
            // A sound shorter than the start threshold would wait for more.
            Forget(pa_stream_trigger(m_stream, nullptr, nullptr));
            Forget(pa_stream_drain(
                m_stream, [](pa_stream*, int, void* self) { static_cast<SoundPlayback*>(self)->Finish(); }, this));
            break;
        }
    }

    Core& m_core;
    const WaveFileData m_data;
    const bool m_loop;
    uint32_t m_block = 1;
    pa_stream* m_stream = nullptr;
    size_t m_position = 0; // loop thread
    bool m_draining = false;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_finished = false;
};

// --- the backend ------------------------------------------------------------------------

class PulseWave final : public WaveBase {
public:
    ~PulseWave() override
    {
        StopSound();
        CloseAll();
        DropPrimedLoopback();
        m_core.Disconnect();
    }

    UINT waveInGetNumDevs() override { return UINT(Inputs().size()); }

    MMRESULT waveInGetDevCaps(UINT device, WAVEINCAPS& caps) override
    {
        return DevCaps(Inputs(), device, &PulseWave::waveInGetPreferredDevice, caps);
    }

    MMRESULT waveInGetPreferredDevice(UINT& device) override { return Preferred(DeviceKind::Input, device); }

    UINT waveOutGetNumDevs() override { return UINT(Outputs().size()); }

    MMRESULT waveOutGetDevCaps(UINT device, WAVEOUTCAPS& caps) override
    {
        return DevCaps(Outputs(), device, &PulseWave::waveOutGetPreferredDevice, caps);
    }

    MMRESULT waveOutGetPreferredDevice(UINT& device) override { return Preferred(DeviceKind::Output, device); }

    bool PlaySound(const char* sound, uint32_t flags) override
    {
        if (!sound || !*sound || (flags & SND_PURGE)) {
            StopSound();
            return true;
        }
        if (flags & (SND_MEMORY | SND_ALIAS))
            return false;
        if (flags & SND_NOSTOP) {
            std::lock_guard lock(m_soundMutex);
            if (m_sound && !m_sound->Finished())
                return false;
        }
        WaveFileData data;
        if (!ReadWaveFile(sound, data))
            return false;
        StopSound();
        if (!m_core.Connect())
            return false;
        const bool async = flags & SND_ASYNC;
        auto playback = std::make_shared<SoundPlayback>(m_core, std::move(data), async && (flags & SND_LOOP));
        if (!playback->Start())
            return false;
        {
            std::lock_guard lock(m_soundMutex);
            m_sound = playback;
        }
        if (!async) {
            // Bounded, in case the server stops consuming.
            constexpr int kGraceMs = 5000;
            playback->WaitEnd(int(playback->DurationMs()) + kGraceMs);
            playback->Stop();
            std::lock_guard lock(m_soundMutex);
            if (m_sound == playback)
                m_sound.reset();
        }
        return true;
    }

protected:
    std::shared_ptr<WaveInStream> OpenWaveInStream(UINT device, const PcmLayout& layout, const WaveNotify& notify,
                                                   uint32_t kind, uintptr_t instance, bool queryOnly,
                                                   MMRESULT& result) override
    {
        return OpenOn<PulseWaveIn>(Inputs(), device, layout, notify, kind, instance, queryOnly, result);
    }

    std::shared_ptr<WaveOutStream> OpenWaveOutStream(UINT device, const PcmLayout& layout, const WaveNotify& notify,
                                                     uint32_t kind, uintptr_t instance, bool queryOnly,
                                                     MMRESULT& result) override
    {
        return OpenOn<PulseWaveOut>(Outputs(), device, layout, notify, kind, instance, queryOnly, result);
    }

    std::shared_ptr<LoopbackObject> CreateLoopbackObject() override
    {
        return std::make_shared<PulseLoopback>(m_core, m_keptLoopback);
    }
    void DropPrimedLoopback() override
    {
        if (!m_core.InLoop() && m_core.Loop())
            m_core.RunOnLoop([this] { m_keptLoopback->Drop(); });
    }

private:
    enum class DeviceKind { Input, Output };

    // Inputs and outputs describe themselves alike; the mapper is the
    // preferred device of the kind.
    template <class Caps>
    MMRESULT DevCaps(const std::vector<DeviceEntry>& list, UINT device, MMRESULT (PulseWave::*preferred)(UINT&),
                     Caps& caps)
    {
        if (device == WAVE_MAPPER && (this->*preferred)(device) != MMSYSERR_NOERROR)
            return list.empty() ? MMSYSERR_NODRIVER : MMSYSERR_BADDEVICEID;
        if (device >= list.size())
            return MMSYSERR_BADDEVICEID;
        const auto names = ProductNames(list);
        caps = Caps{};
        caps.szPname = names[device];
        caps.dwFormats = kWaveFormatsAll;
        caps.wChannels = list[device].channels;
        caps.deviceName = list[device].name;
        if constexpr (requires { caps.isMonitor; })
            caps.isMonitor = list[device].monitor;
        return MMSYSERR_NOERROR;
    }

    // The server's default source or sink, as an index into its list.
    MMRESULT Preferred(DeviceKind kind, UINT& device)
    {
        std::string sink, source;
        if (!m_core.Defaults(sink, source))
            return MMSYSERR_NODRIVER;
        return kind == DeviceKind::Input ? Find(Inputs(), source, device) : Find(Outputs(), sink, device);
    }

    template <class Stream>
    std::shared_ptr<Stream> OpenOn(const std::vector<DeviceEntry>& list, UINT device, const PcmLayout& layout,
                                   const WaveNotify& notify, uint32_t kind, uintptr_t instance, bool queryOnly,
                                   MMRESULT& result)
    {
        std::string name;
        if (!Resolve(list, device, name, result) || queryOnly)
            return nullptr;
        auto stream = std::make_shared<Stream>(m_core, layout, notify, kind, instance);
        result = stream->Connect(name);
        return result == MMSYSERR_NOERROR ? stream : nullptr;
    }

    std::vector<DeviceEntry> Inputs()
    {
        std::vector<DeviceEntry> sources;
        if (m_core.InLoop() || !m_core.Sources(sources))
            return {};
        return OrderInputs(std::move(sources));
    }

    std::vector<DeviceEntry> Outputs()
    {
        std::vector<DeviceEntry> sinks;
        if (m_core.InLoop() || !m_core.Sinks(sinks))
            return {};
        return sinks;
    }

    static MMRESULT Find(const std::vector<DeviceEntry>& list, const std::string& name, UINT& device)
    {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].name == name) {
                device = UINT(i);
                return MMSYSERR_NOERROR;
            }
        return MMSYSERR_NODRIVER;
    }

    // The mapper is the server's default device (an empty name).
    bool Resolve(const std::vector<DeviceEntry>& list, UINT device, std::string& name, MMRESULT& result)
    {
        if (!m_core.Connect()) {
            result = MMSYSERR_NODRIVER;
            return false;
        }
        if (device == WAVE_MAPPER) {
            if (list.empty()) {
                result = MMSYSERR_NODRIVER;
                return false;
            }
            name.clear();
            return true;
        }
        if (device >= list.size()) {
            result = MMSYSERR_BADDEVICEID;
            return false;
        }
        name = list[device].name;
        return true;
    }

    void StopSound()
    {
        std::shared_ptr<SoundPlayback> sound;
        {
            std::lock_guard lock(m_soundMutex);
            sound = std::move(m_sound);
        }
        if (sound)
            sound->Stop();
    }

    Core m_core;
    std::shared_ptr<KeptLoopback> m_keptLoopback = std::make_shared<KeptLoopback>();
    std::mutex m_soundMutex;
    std::shared_ptr<SoundPlayback> m_sound;
};

} // namespace

std::unique_ptr<IWave> CreatePulseWave()
{
    return std::make_unique<PulseWave>();
}

} // namespace plat
