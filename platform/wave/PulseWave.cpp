// PulseAudio backend of the wave layer: the devices, PlaySound as a
// playback stream fed from a WAV file, and the streams of PulseStreams.h
// (wave-in, wave-out, the loopback). Every callback to the caller runs on
// the main-loop thread.
#include "platform/wave/DeviceNames.h"
#include "platform/wave/PulseCore.h"
#include "platform/wave/PulseStreams.h"
#include "platform/wave/WaveBase.h"
#include "platform/wave/WaveFile.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <utility>

namespace plat {

namespace {

using namespace pulse;

// Product names of the devices, in list order.
std::vector<std::string> ProductNames(const std::vector<DeviceEntry>& devices)
{
    // DevCaps picks a name by device number, so the descriptions go in list order, one for each
    // device.
    std::vector<std::string> descriptions;
    for (const DeviceEntry& d : devices)
        descriptions.push_back(d.description);
    return UniqueProductNames(descriptions);
}

// Sources: real inputs first, then the monitors of the outputs.
std::vector<DeviceEntry> OrderInputs(std::vector<DeviceEntry> sources)
{
    // A device number is a position in this list, so the partition must be stable to keep the
    // server's order within each group: monitor A, input B, monitor C, input D become B, D, A, C.
    std::stable_partition(sources.begin(), sources.end(), [](const DeviceEntry& d) { return !d.monitor; });
    return sources;
}

// --- sound playback ------------------------------------------------------------------

class SoundPlayback : public std::enable_shared_from_this<SoundPlayback> {
public:
    SoundPlayback(Core& core, WaveFileData data, bool loop) : m_core(core), m_data(std::move(data)), m_loop(loop) {}
    // The stream's callbacks hold a bare this, so they must be taken off before the members go.
    ~SoundPlayback() { Stop(); }

    // Needs a connected core, since the stream is made on its context, and a thread other than the
    // loop's, since it waits for the stream to be ready. True means the sound is playing or, when
    // it has no samples, already finished.
    bool Start()
    {
        const PcmLayout layout{m_data.format.nSamplesPerSec, m_data.format.nChannels, m_data.format.wBitsPerSample};
        pa_sample_spec ss;
        pa_channel_map map;
        if (!ToPulseFormat(layout, ss, map) || m_core.InLoop())
            return false;
        // Set before the stream exists, because OnWrite divides by it and can run while WaitReady
        // is still waiting.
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
                // A stream that breaks off counts as finished, so a caller in WaitEnd does not sit
                // out its whole timeout. The signal below is for WaitReady.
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

    // Taking the stream apart on the loop thread keeps it from overlapping with OnWrite or the
    // drain's answer, which run there too. Finish then releases a thread still in WaitEnd. A
    // second call finds no stream and only sets the flag again.
    void Stop()
    {
        if (m_stream)
            m_core.RunOnLoop([this] {
                // The drain outlives the stream: its answer must not find us gone.
                if (m_drain) {
                    pa_operation_cancel(m_drain);
                    Forget(m_drain);
                    m_drain = nullptr;
                }
                Detach(m_stream);
            });
        Finish();
    }

    bool WaitEnd(int timeoutMs)
    {
        std::unique_lock lock(m_mutex);
        // The predicate is tested before sleeping, so a sound that ended earlier returns at once.
        // False means the time ran out.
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
        // 441000 bytes at 176400 bytes a second give 2500 ms. The product is made in 64 bits
        // because 32 would overflow from about 4.3 million bytes on; a zero rate gives 0 instead
        // of a division by zero.
        return rate ? uint32_t(uint64_t(m_data.samples.size()) * 1000 / rate) : 0;
    }

private:
    void Finish()
    {
        // Under the lock: a waiter that sees the flag may delete us.
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_cv.notify_all();
    }

    // Runs on the loop thread whenever the server wants more data. It writes until the room is
    // used up, starting over at the end of a looped sound; at the end of any other it asks for a
    // drain, whose answer marks the sound as finished.
    void OnWrite()
    {
        if (!m_stream || m_draining)
            return;
        size_t room = pa_stream_writable_size(m_stream);
        // size_t(-1) is the library's error value and would otherwise pass for an enormous room.
        if (room == size_t(-1) || room == 0)
            return;
        // The rest of the sound goes at once: what only waits for the next
        // request would come too late when this thread is held up.
        room = std::max(room, std::min(AheadLimit(m_stream), m_data.samples.size() - m_position));
        // Only whole frames are written: with 4-byte frames, 52923 becomes 52920. Less than one
        // frame gives 0, and the loop below is skipped.
        room -= room % m_block;
        while (room > 0) {
            size_t n = std::min(room, m_data.samples.size() - m_position);
            if (n > 0) {
                // Without a free callback the library copies the samples, so the stream does not
                // refer to m_data afterwards.
                pa_stream_write(m_stream, m_data.samples.data() + m_position, n, nullptr, 0, PA_SEEK_RELATIVE);
                m_position += n;
                room -= n;
            }
            // Samples are left only when n was limited by room, so room is now 0 and this ends the
            // loop.
            if (m_position < m_data.samples.size())
                continue;
            // The rest of the room is filled from the start again, so there is no gap between
            // rounds. This relies on the sound not being empty, or room would never shrink; Start
            // makes no stream for an empty one.
            if (m_loop) {
                m_position = 0;
                continue;
            }
            // From here on further write requests are ignored, as nothing may follow the drain.
            m_draining = true;
            // A sound shorter than the start threshold would wait for more.
            Forget(pa_stream_trigger(m_stream, nullptr, nullptr));
            m_drain = pa_stream_drain(
                m_stream,
                [](pa_stream*, int, void* self) {
                    auto* me = static_cast<SoundPlayback*>(self);
                    Forget(me->m_drain);
                    me->m_drain = nullptr;
                    // The result of the drain is not looked at: a failed one ends the sound as
                    // well. The stream itself stays until Stop.
                    me->Finish();
                },
                this);
            break;
        }
    }

    Core& m_core;
    const WaveFileData m_data;
    const bool m_loop;
    // Bytes per frame.
    uint32_t m_block = 1;
    pa_stream* m_stream = nullptr;
    size_t m_position = 0; // loop thread
    bool m_draining = false;
    pa_operation* m_drain = nullptr; // loop thread
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Guarded by m_mutex; once true it stays true.
    bool m_finished = false;
};

// --- the backend ------------------------------------------------------------------------

class PulseWave final : public WaveBase {
public:
    ~PulseWave() override
    {
        // Disconnect comes last because it ends the loop: stopping the sound and dropping the kept
        // loopback go through RunOnLoop, which does nothing without one.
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

    // Plays one sound at a time from a file. An asynchronous call returns once the stream is
    // ready, a synchronous one after the sound has ended, was stopped or ran out of time.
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
        // The file is read before the current sound is stopped, so a file that cannot be read
        // leaves that sound playing.
        WaveFileData data;
        if (!ReadWaveFile(sound, data))
            return false;
        StopSound();
        if (!m_core.Connect())
            return false;
        const bool async = flags & SND_ASYNC;
        // Looping needs SND_ASYNC, since a synchronous call would wait for an end that never
        // comes.
        auto playback = std::make_shared<SoundPlayback>(m_core, std::move(data), async && (flags & SND_LOOP));
        if (!playback->Start())
            return false;
        {
            std::lock_guard lock(m_soundMutex);
            // A synchronous sound is stored too, so that another thread's PlaySound can stop it
            // and thereby end the wait below.
            m_sound = playback;
        }
        if (!async) {
            // Bounded, in case the server stops consuming.
            constexpr int kGraceMs = 5000;
            // A sound of 2500 ms is given 7500 ms at most.
            playback->WaitEnd(int(playback->DurationMs()) + kGraceMs);
            playback->Stop();
            std::lock_guard lock(m_soundMutex);
            // Another thread may have put its own sound here during the wait; that one must stay.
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
        return OpenOn(ConnectWaveIn, Inputs(), device, layout, notify, kind, instance, queryOnly, result);
    }

    std::shared_ptr<WaveOutStream> OpenWaveOutStream(UINT device, const PcmLayout& layout, const WaveNotify& notify,
                                                     uint32_t kind, uintptr_t instance, bool queryOnly,
                                                     MMRESULT& result) override
    {
        return OpenOn(ConnectWaveOut, Outputs(), device, layout, notify, kind, instance, queryOnly, result);
    }

    std::shared_ptr<LoopbackObject> CreateLoopbackObject() override
    {
        // Each loopback object gets the same kept stream to share.
        return MakePulseLoopback(m_core, m_keptLoopback);
    }
    void DropPrimedLoopback() override
    {
        if (!m_core.InLoop() && m_core.Loop())
            m_core.RunOnLoop([this] { DropKeptLoopback(*m_keptLoopback); });
    }

private:
    enum class DeviceKind { Input, Output };

    // Inputs and outputs describe themselves alike; the mapper is the
    // preferred device of the kind.
    template <class Caps>
    MMRESULT DevCaps(const std::vector<DeviceEntry>& list, UINT device, MMRESULT (PulseWave::*preferred)(UINT&),
                     Caps& caps)
    {
        // The preferred call replaces WAVE_MAPPER in device with a real index. That index comes
        // from a list fetched anew, so it is still checked against the size of this one below.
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
        // Compiled only for a caps type that has this member.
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
        // The server names its defaults, while callers count devices, so the name is looked up in
        // the same ordered list that the other calls number by.
        return kind == DeviceKind::Input ? Find(Inputs(), source, device) : Find(Outputs(), sink, device);
    }

    template <class Stream>
    using Connector = std::shared_ptr<Stream> (*)(Core&, const PcmLayout&, const WaveNotify&, uint32_t, uintptr_t,
                                                  const std::string&, MMRESULT&);
    template <class Stream>
    std::shared_ptr<Stream> OpenOn(Connector<Stream> connect, const std::vector<DeviceEntry>& list, UINT device,
                                   const PcmLayout& layout, const WaveNotify& notify, uint32_t kind,
                                   uintptr_t instance, bool queryOnly, MMRESULT& result)
    {
        std::string name;
        // Resolve writes result only when it fails. A query that succeeds therefore returns null
        // with result as the caller set it.
        if (!Resolve(list, device, name, result) || queryOnly)
            return nullptr;
        return connect(m_core, layout, notify, kind, instance, name, result);
    }

    std::vector<DeviceEntry> Inputs()
    {
        std::vector<DeviceEntry> sources;
        // The listing blocks, which the loop thread cannot do, so a call from there gets an empty
        // list, as does one without a server.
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
        // device is written only on a match and keeps its value otherwise.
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
        // Tested before the index, because without a server the list is empty and any number would
        // be reported as a bad device instead of a missing driver.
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
            // The sound is moved out under the lock and stopped after it is released: Stop waits
            // for the loop thread, and other users of m_soundMutex should not wait with it. A
            // second caller finds null.
            sound = std::move(m_sound);
        }
        if (sound)
            sound->Stop();
    }

    // Declared first so that it is destroyed last; the sound playback holds a reference to it.
    Core m_core;
    std::shared_ptr<KeptLoopback> m_keptLoopback = MakeKeptLoopback();
    std::mutex m_soundMutex;
    std::shared_ptr<SoundPlayback> m_sound;
};

} // namespace

std::unique_ptr<IWave> CreatePulseWave()
{
    // No connection is made here; the core connects when a device list, a sound or a stream first
    // needs it.
    return std::make_unique<PulseWave>();
}

} // namespace plat

