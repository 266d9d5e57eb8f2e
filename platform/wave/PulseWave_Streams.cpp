// Wave-in as PulseAudio record streams and wave-out as playback streams.
// Every callback to the caller runs on the main-loop thread.
#include "platform/wave/PulseStreams.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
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
            HeaderList full = data ? Fill(static_cast<const uint8_t*>(data), n) : FillHole(n);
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

// --- wave-out ---------------------------------------------------------------------

// The caller's buffers are copied into the server as soon as they are
// written, and come back done once the server has played them: the sound
// it was given does not depend on this thread being on time.
class PulseWaveOut final : public WaveOutStream, public std::enable_shared_from_this<PulseWaveOut> {
public:
    PulseWaveOut(Core& core, const PcmLayout& layout, const WaveNotify& notify, uint32_t kind, uintptr_t instance)
        : WaveOutStream(layout, notify, kind, instance), m_core(core)
    {
    }
    ~PulseWaveOut() override
    {
        if (m_stream || m_poll)
            m_core.RunOnLoop([this] { Teardown(); });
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
                    me->DropPending();
                    me->Notify(me->ReturnEverything());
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
            DropPending();
            Notify(ReturnEverything());
        });
        return MMSYSERR_NOERROR;
    }

    void Close() override
    {
        m_core.RunOnLoop([this] {
            BeginClose();
            Notify(ReturnEverything());
            MarkClosed();
            Teardown();
        });
    }

protected:
    void Written() override
    {
        // From a callback of ours the loop is busy with this stream: later.
        if (m_core.InLoop()) {
            m_core.Post([weak = weak_from_this()] {
                if (auto self = weak.lock())
                    self->OnWrite();
            });
            return;
        }
        LoopLock lock(m_core);
        OnWrite();
    }

private:
    struct Handed {
        WAVEHDR* header;
        uint64_t end; // where it ends in the bytes taken
    };

    // Loop thread or under the loop lock. Takes every buffer the caller
    // queued and writes what the server may hold; the buffers come back
    // from OnPlayed, on the loop thread.
    void OnWrite()
    {
        if (!m_stream || IsClosed() || !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
            return;
        size_t taken = 0;
        const HeaderList took = Take(
            SIZE_MAX, [this](const uint8_t* p, size_t n) { m_pending.insert(m_pending.end(), p, p + n); }, taken);
        // All of the queue was taken, so each buffer ends where the next begins.
        uint64_t end = m_taken + taken;
        m_taken = end;
        std::vector<Handed> handed(took.size());
        for (size_t i = took.size(); i-- > 0;) {
            WAVEHDR* h = took[i];
            // Not done for the caller until it is played.
            h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
            handed[i] = {h, end};
            end -= h->dwBufferLength;
        }
        m_handed.insert(m_handed.end(), handed.begin(), handed.end());
        WritePending();
        if (!m_handed.empty())
            WatchPlayed();
    }

    void WritePending()
    {
        const uint64_t inServer = m_written - m_played;
        const size_t writable = pa_stream_writable_size(m_stream);
        const uint64_t limit = AheadLimit(m_stream) + (writable == size_t(-1) ? 0 : writable);
        size_t n = std::min<uint64_t>(m_pending.size(), inServer < limit ? limit - inServer : 0);
        // Whole frames only; a split frame waits for its rest.
        n -= n % m_layout.BlockAlign();
        if (n == 0)
            return;
        pa_stream_write(m_stream, m_pending.data(), n, nullptr, 0, PA_SEEK_RELATIVE);
        m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(n));
        m_written += n;
        // Nothing more to come for now: play what the server has even if
        // it is less than its start threshold.
        if (m_pending.size() < m_layout.BlockAlign() && QueueEmpty())
            Forget(pa_stream_trigger(m_stream, nullptr, nullptr));
    }

    // Asks the server, a poll period from now, how far it has played.
    void WatchPlayed()
    {
        if (m_poll)
            return;
        timeval tv;
        pa_gettimeofday(&tv);
        m_poll = m_core.Api()->time_new(
            m_core.Api(), pa_timeval_add(&tv, kPlayedPollUs),
            [](pa_mainloop_api* api, pa_time_event* e, const timeval*, void* self) {
                auto* me = static_cast<PulseWaveOut*>(self);
                api->time_free(e);
                me->m_poll = nullptr;
                if (!me->m_stream || me->m_timing)
                    return;
                me->m_timing = pa_stream_update_timing_info(
                    me->m_stream,
                    [](pa_stream*, int ok, void* self) { static_cast<PulseWaveOut*>(self)->OnPlayed(ok); }, me);
                if (!me->m_timing && PA_STREAM_IS_GOOD(pa_stream_get_state(me->m_stream)))
                    me->WatchPlayed();
            },
            this);
    }

    void OnPlayed(int ok)
    {
        Forget(m_timing);
        m_timing = nullptr;
        if (!m_stream)
            return;
        auto keep = shared_from_this(); // a callback may close us
        const pa_timing_info* ti = ok ? pa_stream_get_timing_info(m_stream) : nullptr;
        if (ti && !ti->read_index_corrupt && !ti->write_index_corrupt) {
            // What the server still holds is the end of what we wrote.
            const uint64_t held = uint64_t(std::max<int64_t>(0, ti->write_index - ti->read_index));
            m_played = std::max(m_played, m_written - std::min(m_written, held));
        }
        HeaderList done;
        while (!m_handed.empty() && m_handed.front().end <= m_played) {
            MarkDone(m_handed.front().header, done);
            m_handed.pop_front();
        }
        WritePending();
        if (!m_handed.empty())
            WatchPlayed();
        Notify(done);
    }

    // What was not written never will be; what was counts as played.
    void DropPending()
    {
        m_pending.clear();
        m_taken = m_written;
        m_played = m_written;
    }

    // The handed buffers first, then the queue.
    HeaderList ReturnEverything()
    {
        HeaderList done;
        for (const Handed& h : m_handed)
            MarkDone(h.header, done);
        m_handed.clear();
        HeaderList rest = ReturnAll();
        done.insert(done.end(), rest.begin(), rest.end());
        return done;
    }

    void Teardown()
    {
        if (m_timing) {
            pa_operation_cancel(m_timing);
            Forget(m_timing);
            m_timing = nullptr;
        }
        if (m_poll)
            m_core.Api()->time_free(m_poll);
        m_poll = nullptr;
        Detach(m_stream);
    }

    Core& m_core;
    pa_stream* m_stream = nullptr;
    bool m_ready = false; // loop thread or under the loop lock, as all below
    std::vector<uint8_t> m_pending; // taken, not yet written
    std::deque<Handed> m_handed;    // taken, not yet played
    uint64_t m_taken = 0;           // bytes taken from the caller's buffers (m_written + m_pending)
    uint64_t m_written = 0;         // bytes written to the server
    uint64_t m_played = 0;          // of those, played (or flushed)
    pa_time_event* m_poll = nullptr;
    pa_operation* m_timing = nullptr;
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
