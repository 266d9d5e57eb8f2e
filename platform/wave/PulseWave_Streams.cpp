// Wave-in as PulseAudio record streams and wave-out as playback streams.
// Every callback to the caller runs on the main-loop thread.
#include "platform/wave/PulseStreams.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

namespace plat::pulse {

namespace {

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

template <class Stream, class Base>
std::shared_ptr<Base> ConnectStream(Core& core, const PcmLayout& layout, const WaveNotify& notify, uint32_t kind,
                                    uintptr_t instance, const std::string& device, MMRESULT& result)
{
    auto stream = std::make_shared<Stream>(core, layout, notify, kind, instance);
    result = stream->Connect(device);
    return result == MMSYSERR_NOERROR ? stream : nullptr;
}

} // namespace

std::shared_ptr<WaveInStream> ConnectWaveIn(Core& core, const PcmLayout& layout, const WaveNotify& notify,
                                            uint32_t kind, uintptr_t instance, const std::string& device,
                                            MMRESULT& result)
{
    return ConnectStream<PulseWaveIn, WaveInStream>(core, layout, notify, kind, instance, device, result);
}

std::shared_ptr<WaveOutStream> ConnectWaveOut(Core& core, const PcmLayout& layout, const WaveNotify& notify,
                                              uint32_t kind, uintptr_t instance, const std::string& device,
                                              MMRESULT& result)
{
    return ConnectStream<PulseWaveOut, WaveOutStream>(core, layout, notify, kind, instance, device, result);
}

} // namespace plat::pulse
