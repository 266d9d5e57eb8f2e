/*
 * Plays and records scripted sound in memory, paced by the clock instead of hardware. Each wave
 * stream runs a 1 ms timer whose tick works out from the time since the run began how many frames
 * or bytes are due, moves just those and then notifies the finished headers. The loopback has no
 * timer here and makes its sound whenever Pump is called. Stop, Reset and Close kill the timer
 * first and return headers after, so no tick works on a header being handed back. What wave-out
 * streams play collects in sinks shared with FakeWave.
 */
#include "platform/wave/FakeWave.h"

#include "platform/messages/Clock.h"
#include "platform/messages/PeriodicTimer.h"
#include "platform/wave/SamplePatterns.h"
#include "platform/wave/WaveFile.h"

#include <algorithm>

namespace plat {

// Owned jointly by the FakeWave log and the stream, so the played bytes outlive the stream. It has
// its own lock because ticks append while PlayedStreams copies.
struct FakeWave::Sink {
    std::mutex mutex;
    FakePlayedStream played;
};

namespace {

constexpr uint32_t kTickMs = 1;

// The mapper stands for the preferred device; null when there is no such one.
template <class Device>
const Device* FindDevice(const std::vector<Device>& devices, UINT preferred, UINT& device)
{
    // device is rewritten to the real index, which callers then use for names and logs. The
    // pointer leads into the vector, so it holds only while the caller keeps m_mutex.
    if (device == WAVE_MAPPER)
        device = preferred;
    return device < devices.size() ? &devices[device] : nullptr;
}

template <class Device>
MMRESULT PreferredDevice(const std::vector<Device>& devices, UINT preferred, UINT& device)
{
    if (preferred >= devices.size())
        return MMSYSERR_NODRIVER;
    device = preferred;
    return MMSYSERR_NOERROR;
}

// Milliseconds of [0, t) that lie in none of the spans.
uint64_t SoundMs(uint64_t t, const std::vector<FakeSpan>& spans)
{
    uint64_t quiet = 0;
    // Each span is clipped to [0, t), and one whose end lies before its start counts as empty.
    // With a span of 100 to 300, t = 200 gives 100 ms of sound and t = 500 gives 300.
    for (const FakeSpan& s : spans) {
        const uint64_t from = std::min<uint64_t>(s.fromMs, t), to = std::min<uint64_t>(std::max(s.toMs, s.fromMs), t);
        quiet += to - from;
    }
    return t - std::min(quiet, t);
}

// The end is exclusive: 100 to 200 holds 100 but not 200, so spans that touch do not overlap.
bool InSpans(uint64_t ms, const std::vector<FakeSpan>& spans)
{
    return std::any_of(spans.begin(), spans.end(), [ms](const FakeSpan& s) { return ms >= s.fromMs && ms < s.toMs; });
}

void WriteSignal(FakeSignal signal, double hz, double amplitude, const PcmLayout& layout, uint64_t first, size_t frames,
                 uint8_t* out)
{
    if (signal == FakeSignal::Tone)
        WriteToneFrames(layout, hz, amplitude, first, frames, out);
    else
        WriteCountingFrames(layout, first, frames, out);
}

// Kills a periodic timer, waiting for a callback that runs elsewhere.
void Kill(uint32_t& timer)
{
    if (timer) {
        timeKillEvent(timer);
        timer = 0;
    }
}

// The same for a timer that `control` guards; the wait for a running
// callback happens outside the lock.
void KillGuarded(std::mutex& control, uint32_t& timer)
{
    // Taking the handle out under the lock leaves a second caller with 0, so no timer is killed
    // twice. Waiting with the lock held could deadlock: a tick's notification may call Stop or
    // Start, which want the same lock.
    uint32_t taken;
    {
        std::lock_guard lock(control);
        taken = timer;
        timer = 0;
    }
    Kill(taken);
}

class FakeWaveIn final : public WaveInStream, public std::enable_shared_from_this<FakeWaveIn> {
public:
    FakeWaveIn(const FakeWaveInDevice& device, const PcmLayout& layout, const WaveNotify& notify, uint32_t kind,
               uintptr_t instance, std::atomic<int>& openCount)
        : WaveInStream(layout, notify, kind, instance), m_device(device), m_openCount(openCount)
    {
        ++m_openCount;
    }
    // A stream dropped without Close still has a timer whose callback holds a bare this, so it
    // must be killed before the members go.
    ~FakeWaveIn() override { Kill(m_timer); }

    MMRESULT Start() override
    {
        if (IsClosed())
            return MMSYSERR_INVALHANDLE;
        std::lock_guard lock(m_control);
        if (m_timer)
            return MMSYSERR_NOERROR;
        m_runStartMs = timeGetTime();
        // The delay applies to the first start only. m_runBase keeps the frame count going across
        // a stop, so the time spent stopped records nothing.
        m_runDelayMs = m_everStarted ? 0 : m_device.startDelayMs;
        m_everStarted = true;
        m_runBase = m_nextFrame;
        SetRunning(true);
        m_timer = timeSetEvent(kTickMs, [this](uint32_t) { Tick(); });
        return m_timer ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
    }

    MMRESULT Stop() override
    {
        Halt();
        Notify(ReturnPartialHead());
        return MMSYSERR_NOERROR;
    }

    // The frame counter is kept, so recording goes on after a Reset with the next number, not with
    // 0.
    MMRESULT Reset() override
    {
        Halt();
        Notify(ReturnAll());
        return MMSYSERR_NOERROR;
    }

    void Close() override
    {
        BeginClose();
        Halt();
        Notify(ReturnAll());
        // MarkClosed comes after this test, so a second Close finds the stream closed and does not
        // lower the count again.
        if (!IsClosed())
            --m_openCount;
        MarkClosed();
    }

private:
    void Halt()
    {
        KillGuarded(m_control, m_timer);
        SetRunning(false);
    }

    void Tick()
    {
        // A callback may close the device, and that frees it.
        const auto keep = weak_from_this().lock();
        if (!keep)
            return; // not owned yet, or going
        // The unsigned difference stays right when timeGetTime wraps past 32 bits, and the signed
        // type lets the delay push it below zero: 150 ms into a 200 ms delay gives -50 and no
        // sound.
        const int32_t elapsed = int32_t(timeGetTime() - m_runStartMs) - int32_t(m_runDelayMs);
        if (elapsed <= 0)
            return;
        // Counted from the start of the run, not added up tick by tick, so rounding does not pile
        // up: at 44100 Hz, 1 ms gives 44 frames and 10 ms gives 441.
        const uint64_t due = m_runBase + uint64_t(elapsed) * m_layout.rate / 1000;
        if (due <= m_nextFrame)
            return;
        const uint32_t block = m_layout.BlockAlign();
        m_scratch.resize(size_t(due - m_nextFrame) * block);
        size_t bytes = 0;
        HeaderList done;
        auto handOver = [&] {
            const HeaderList full = Fill(m_scratch.data(), bytes);
            done.insert(done.end(), full.begin(), full.end());
            bytes = 0;
        };
        for (uint64_t f = m_nextFrame; f < due; ++f) {
            // Spans are matched against the time of the frame's own number, which counts lost
            // frames too. With a 200 ms delay at 48000 Hz, frame 4800 lies at 300 ms.
            const uint64_t ms = m_device.startDelayMs + f * 1000 / m_layout.rate;
            if (InSpans(ms, m_device.lost))
                continue; // lost: the frame number is skipped
            if (InSpans(ms, m_device.holes)) {
                // The sound gathered before the hole must go out first, or the silence would land
                // ahead of it in the headers.
                handOver();
                const HeaderList full = FillHole(block);
                done.insert(done.end(), full.begin(), full.end());
                continue;
            }
            WriteSignal(m_device.signal, m_device.toneHz, m_device.toneAmplitude, m_layout, f, 1,
                        m_scratch.data() + bytes);
            bytes += block;
        }
        // Set before the notifications, because a callback may stop and start the stream, and
        // Start reads it as the base of the new run.
        m_nextFrame = due;
        handOver();
        Notify(done);
    }

    const FakeWaveInDevice m_device;
    std::atomic<int>& m_openCount;
    std::mutex m_control; // guards m_timer
    uint32_t m_timer = 0;
    // Touched by Start (before the timer exists) and Tick only.
    uint32_t m_runStartMs = 0;
    uint32_t m_runDelayMs = 0;
    bool m_everStarted = false;
    uint64_t m_runBase = 0;
    uint64_t m_nextFrame = 0;
    std::vector<uint8_t> m_scratch;
};

class FakeWaveOut final : public WaveOutStream, public std::enable_shared_from_this<FakeWaveOut> {
public:
    FakeWaveOut(std::shared_ptr<FakeWave::Sink> sink, const PcmLayout& layout, const WaveNotify& notify, uint32_t kind,
                uintptr_t instance, std::atomic<int>& openCount)
        : WaveOutStream(layout, notify, kind, instance), m_sink(std::move(sink)), m_openCount(openCount)
    {
        ++m_openCount;
        // Playing begins at once. A tick that comes before make_shared has finished finds
        // weak_from_this empty and returns; later ones catch up from m_baseMs.
        Run();
    }
    ~FakeWaveOut() override { Kill(m_timer); }

    MMRESULT Pause() override
    {
        Halt();
        std::lock_guard lock(m_control);
        m_paused = true;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Restart() override
    {
        {
            std::lock_guard lock(m_control);
            m_paused = false;
        }
        Run();
        return MMSYSERR_NOERROR;
    }

    MMRESULT Reset() override
    {
        Halt();
        Notify(ReturnAll());
        bool paused;
        {
            std::lock_guard lock(m_control);
            paused = m_paused;
        }
        // Reset hands back the headers but leaves the pause state: a paused stream stays silent
        // until Restart.
        if (!paused)
            Run();
        return MMSYSERR_NOERROR;
    }

    void Close() override
    {
        BeginClose();
        Halt();
        Notify(ReturnAll());
        if (!IsClosed())
            --m_openCount;
        MarkClosed();
        std::lock_guard lock(m_sink->mutex);
        m_sink->played.closed = true;
    }

protected:
    void Written() override {}

private:
    void Run()
    {
        std::lock_guard lock(m_control);
        if (m_timer || IsClosed())
            return;
        // The run's base moves to now and to the bytes played so far, so time spent paused is not
        // made up.
        m_baseMs = timeGetTime();
        m_baseBytes = m_consumed;
        m_timer = timeSetEvent(kTickMs, [this](uint32_t) { Tick(); });
    }

    void Halt()
    {
        KillGuarded(m_control, m_timer);
    }

    void Tick()
    {
        // A callback may close the device, and that frees it.
        const auto keep = weak_from_this().lock();
        if (!keep)
            return; // not owned yet, or going
        const uint32_t now = timeGetTime();
        const int32_t elapsed = int32_t(now - m_baseMs);
        if (elapsed <= 0)
            return;
        const uint32_t block = m_layout.BlockAlign();
        uint64_t due = m_baseBytes + uint64_t(elapsed) * m_layout.BytesPerSec() / 1000;
        // Rounds down to whole frames: 3 ms of 44100 Hz 16-bit stereo is 529 bytes, of which 528
        // are due.
        due -= due % block;
        if (due <= m_consumed)
            return;
        size_t taken = 0;
        HeaderList done = Take(
            size_t(due - m_consumed),
            [this](const uint8_t* p, size_t n) {
                std::lock_guard lock(m_sink->mutex);
                m_sink->played.bytes.insert(m_sink->played.bytes.end(), p, p + n);
            },
            taken);
        m_consumed += taken;
        // Without the new base, a 500 ms gap would make the next tick after a write take that much
        // sound in one go.
        if (m_consumed < due) { // ran dry: what comes next plays from now
            m_baseMs = now;
            m_baseBytes = m_consumed;
        }
        Notify(done);
    }

    std::shared_ptr<FakeWave::Sink> m_sink;
    std::atomic<int>& m_openCount;
    std::mutex m_control; // guards m_timer, m_paused
    uint32_t m_timer = 0;
    bool m_paused = false;
    // Touched by Run (before the timer exists) and Tick only.
    uint32_t m_baseMs = 0;
    uint64_t m_baseBytes = 0;
    uint64_t m_consumed = 0;
};

class FakeLoopback final : public LoopbackObject {
public:
    explicit FakeLoopback(const FakeLoopbackScript& script) : m_script(script) {}

protected:
    int32_t DoOpen(std::vector<uint8_t>& mix) override
    {
        if (m_script.failOpen)
            return kLoopbackNoDevice;
        if (m_script.floatMixFormat)
            mix = MakeExtensibleFormat(m_script.rate, m_script.channels, 32, 32,
                                       DefaultChannelMask(m_script.channels), kSubtypeIeeeFloat);
        else
            mix = FormatBytes(MakePcmFormat(m_script.rate, m_script.channels, 16));
        return kLoopbackOk;
    }

    int32_t DoStart(const PcmLayout& layout, uint32_t& startMs) override
    {
        if (m_script.failStart)
            return kLoopbackFail;
        m_layout = layout;
        // startMs goes back to the caller with the latency added, and Pump counts from the same
        // moment. m_accrued restarts at 0, so each start begins the signal anew.
        m_startMs = startMs + m_script.startLatencyMs;
        startMs = m_startMs;
        m_accrued = 0;
        return kLoopbackOk;
    }

    void DoStop() override {}

    uint32_t PacketFrames(const PcmLayout& layout) override
    {
        return m_script.packetFrames ? m_script.packetFrames : layout.rate / 100;
    }

    void Pump() override
    {
        const int32_t sinceStart = int32_t(timeGetTime() - m_startMs);
        // Returning early leaves m_accrued alone, so the first Pump after a stall finds the missed
        // frames due as well.
        if (sinceStart > 0 && InSpans(uint64_t(sinceStart), m_script.stalled))
            return;
        // Old sound moves the count forward and the lag holds it back: with 50 ms heard before and
        // a lag of 20, 30 ms are due at the moment of the start.
        const int32_t elapsed = sinceStart + int32_t(m_script.heardBeforeStartMs) - int32_t(m_script.deliveryLagMs);
        if (elapsed <= 0)
            return;
        // Silent spans are taken out of the elapsed time before it becomes frames, so the frame
        // counter stands still during them; holes below are matched on the time of that counter
        // instead.
        const uint64_t due = SoundMs(uint64_t(elapsed), m_script.silent) * m_layout.rate / 1000;
        if (due <= m_accrued)
            return;
        // What the ring has no room for stays with the server.
        const size_t frames = size_t(std::min<uint64_t>(due - m_accrued, m_buffer.Room()));
        m_scratch.resize(frames * m_layout.BlockAlign());
        WriteSignal(m_script.signal, m_script.toneHz, m_script.toneAmplitude, m_layout, m_accrued, frames,
                    m_scratch.data());
        // A hole goes in as silence of its length, the rest as it is.
        size_t from = 0;
        // f runs one past the last frame so that the final run is pushed too; from is the start of
        // the run not yet pushed. Five frames with a hole at index 2 go in as a push of 2, one
        // lost frame, and a push of 2.
        for (size_t f = 0; f <= frames; ++f) {
            const bool hole = f < frames && InSpans((m_accrued + f) * 1000 / m_layout.rate, m_script.holes);
            if (f < frames && !hole)
                continue;
            m_buffer.Push(m_scratch.data() + from * m_layout.BlockAlign(), f - from);
            if (hole)
                m_buffer.PushLost(1);
            from = f + 1;
        }
        // Frames that found no room are not counted, so a later Pump makes them under the same
        // numbers.
        m_accrued += frames;
    }

    // It plays unless in a silent span; a late start or a stall is sound on
    // its way.
    bool Flowing() override
    {
        const int32_t elapsed = int32_t(timeGetTime() - m_startMs) - int32_t(m_script.deliveryLagMs);
        if (elapsed < 0)
            return true;
        // Up to the very end of a silent span nothing has played.
        return std::none_of(m_script.silent.begin(), m_script.silent.end(), [&](const FakeSpan& q) {
            return uint32_t(elapsed) >= q.fromMs && uint32_t(elapsed) <= q.toMs;
        });
    }

private:
    const FakeLoopbackScript m_script;
    PcmLayout m_layout;
    uint32_t m_startMs = 0;
    uint64_t m_accrued = 0; // frames made so far, also the counter of the next one
    std::vector<uint8_t> m_scratch;
};

} // namespace

FakeWave::FakeWave() : m_waveIns(1), m_waveOuts(1) {}

FakeWave::~FakeWave()
{
    // Called here, while the members still exist: streams keep a reference to the open counters
    // and lower them on Close.
    CloseAll();
}

void FakeWave::SetWaveInDevices(std::vector<FakeWaveInDevice> devices)
{
    std::lock_guard lock(m_mutex);
    m_waveIns = std::move(devices);
}

void FakeWave::SetPreferredWaveIn(UINT device)
{
    std::lock_guard lock(m_mutex);
    m_preferredIn = device;
}

void FakeWave::SetWaveOutDevices(std::vector<FakeWaveOutDevice> devices)
{
    std::lock_guard lock(m_mutex);
    m_waveOuts = std::move(devices);
}

void FakeWave::SetPreferredWaveOut(UINT device)
{
    std::lock_guard lock(m_mutex);
    m_preferredOut = device;
}

void FakeWave::SetLoopback(const FakeLoopbackScript& script)
{
    std::lock_guard lock(m_mutex);
    m_loopback = script;
}

std::vector<FakePlayedStream> FakeWave::PlayedStreams()
{
    std::vector<std::shared_ptr<Sink>> sinks;
    {
        std::lock_guard lock(m_mutex);
        sinks = m_sinks;
    }
    std::vector<FakePlayedStream> out;
    for (auto& s : sinks) {
        std::lock_guard lock(s->mutex);
        out.push_back(s->played);
    }
    return out;
}

std::vector<FakeSoundCall> FakeWave::Sounds()
{
    std::lock_guard lock(m_mutex);
    return m_sounds;
}

UINT FakeWave::waveInGetNumDevs()
{
    std::lock_guard lock(m_mutex);
    return UINT(m_waveIns.size());
}

MMRESULT FakeWave::waveInGetDevCaps(UINT device, WAVEINCAPS& caps)
{
    std::lock_guard lock(m_mutex);
    const FakeWaveInDevice* d = FindDevice(m_waveIns, m_preferredIn, device);
    if (!d)
        return MMSYSERR_BADDEVICEID;
    caps = WAVEINCAPS{};
    caps.szPname = d->name.substr(0, 31);
    caps.dwFormats = kWaveFormatsAll;
    caps.wChannels = d->channels;
    caps.deviceName = "fake-in-" + std::to_string(device);
    caps.isMonitor = d->isMonitor;
    return MMSYSERR_NOERROR;
}

MMRESULT FakeWave::waveInGetPreferredDevice(UINT& device)
{
    std::lock_guard lock(m_mutex);
    return PreferredDevice(m_waveIns, m_preferredIn, device);
}

UINT FakeWave::waveOutGetNumDevs()
{
    std::lock_guard lock(m_mutex);
    return UINT(m_waveOuts.size());
}

MMRESULT FakeWave::waveOutGetDevCaps(UINT device, WAVEOUTCAPS& caps)
{
    std::lock_guard lock(m_mutex);
    const FakeWaveOutDevice* d = FindDevice(m_waveOuts, m_preferredOut, device);
    if (!d)
        return MMSYSERR_BADDEVICEID;
    caps = WAVEOUTCAPS{};
    caps.szPname = d->name.substr(0, 31);
    caps.dwFormats = kWaveFormatsAll;
    caps.wChannels = 2;
    caps.deviceName = "fake-out-" + std::to_string(device);
    return MMSYSERR_NOERROR;
}

MMRESULT FakeWave::waveOutGetPreferredDevice(UINT& device)
{
    std::lock_guard lock(m_mutex);
    return PreferredDevice(m_waveOuts, m_preferredOut, device);
}

std::shared_ptr<WaveInStream> FakeWave::OpenWaveInStream(UINT device, const PcmLayout& layout, const WaveNotify& notify,
                                                         uint32_t callbackKind, uintptr_t instance, bool queryOnly,
                                                         MMRESULT& result)
{
    FakeWaveInDevice script;
    {
        std::lock_guard lock(m_mutex);
        const FakeWaveInDevice* d = FindDevice(m_waveIns, m_preferredIn, device);
        if (!d) {
            result = m_waveIns.empty() ? MMSYSERR_NODRIVER : MMSYSERR_BADDEVICEID;
            return nullptr;
        }
        // A copy, since the stream outlives the lock and the list may be replaced meanwhile.
        script = *d;
    }
    // Tested before queryOnly, so a query learns of a busy device too. result is written only on a
    // refusal; null with result untouched is a query that succeeded.
    if (!script.opens) {
        result = MMSYSERR_ALLOCATED;
        return nullptr;
    }
    if (queryOnly)
        return nullptr;
    return std::make_shared<FakeWaveIn>(script, layout, notify, callbackKind, instance, m_openWaveIns);
}

std::shared_ptr<WaveOutStream> FakeWave::OpenWaveOutStream(UINT device, const PcmLayout& layout,
                                                           const WaveNotify& notify, uint32_t callbackKind,
                                                           uintptr_t instance, bool queryOnly, MMRESULT& result)
{
    auto sink = std::make_shared<Sink>();
    {
        std::lock_guard lock(m_mutex);
        const FakeWaveOutDevice* d = FindDevice(m_waveOuts, m_preferredOut, device);
        if (!d) {
            result = m_waveOuts.empty() ? MMSYSERR_NODRIVER : MMSYSERR_BADDEVICEID;
            return nullptr;
        }
        if (!d->opens) {
            result = MMSYSERR_ALLOCATED;
            return nullptr;
        }
        if (queryOnly)
            return nullptr;
        // Only a real opening gets this far, so refusals and queries leave no entry in
        // PlayedStreams. The sink needs no lock yet, as nothing else holds it.
        sink->played.device = device;
        sink->played.format = MakePcmFormat(layout.rate, layout.channels, layout.bits);
        m_sinks.push_back(sink);
    }
    return std::make_shared<FakeWaveOut>(sink, layout, notify, callbackKind, instance, m_openWaveOuts);
}

std::shared_ptr<LoopbackObject> FakeWave::CreateLoopbackObject()
{
    std::lock_guard lock(m_mutex);
    return std::make_shared<FakeLoopback>(m_loopback);
}

bool FakeWave::PlaySound(const char* sound, uint32_t flags)
{
    FakeSoundCall call;
    call.flags = flags;
    if (!sound || !*sound || (flags & SND_PURGE)) {
        call.result = true;
    } else {
        call.name = sound;
        WaveFileData data;
        // Sounds given as memory, alias or resource are not read and are logged with result false,
        // like a file that cannot be read. The read comes before m_mutex is taken, so slow file
        // access does not hold up other callers.
        if (!(flags & (SND_MEMORY | SND_ALIAS | SND_RESOURCE)) && ReadWaveFile(sound, data)) {
            call.result = true;
            call.format = data.format;
            call.bytes = data.samples.size();
            call.samples = std::move(data.samples);
        }
    }
    std::lock_guard lock(m_mutex);
    m_sounds.push_back(call);
    return call.result;
}

} // namespace plat
