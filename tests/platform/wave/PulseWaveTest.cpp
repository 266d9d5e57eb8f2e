// Runs the PulseAudio backend against a private sound server with a null
// output: a tone played through wave-out is recorded back through the
// loopback and through wave-in on the output's monitor.
#include "platform/wave/Wave.h"
#include "platform/wave/WaveFile.h"

#include "platform/acm/WaveFormat.h"
#include "platform/messages/Clock.h"
#include "platform/riff/RiffBytes.h"

#include "support/PulseServer.h"
#include "support/ServerProcess.h"
#include "support/SignalAnalysis.h"
#include "support/TestSupport.h"
#include "WaveTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>


#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace plat;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kRate = 44100; // the null output's rate

using testsupport::PulseServer;

class PulseWaveTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_server = new PulseServer;
        s_ok = s_server->Start();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
        unsetenv("PULSE_SERVER");
    }
    void SetUp() override
    {
        if (!s_ok)
            GTEST_SKIP() << "no sound server for this test: " << s_server->Why();
        m_wave = CreatePulseWave();
    }

    // The wave-in device of the null output's monitor; WAVE_MAPPER when none.
    UINT MonitorDevice()
    {
        for (UINT i = 0; i < m_wave->waveInGetNumDevs(); ++i) {
            WAVEINCAPS caps;
            if (m_wave->waveInGetDevCaps(i, caps) == MMSYSERR_NOERROR && caps.deviceName == "zq_null.monitor")
                return i;
        }
        return WAVE_MAPPER;
    }

    std::unique_ptr<IWave> m_wave;
    static inline PulseServer* s_server = nullptr;
    static inline bool s_ok = false;
};

// The stretch of `samples` louder than a threshold.
std::pair<size_t, size_t> LoudPart(const std::vector<int16_t>& samples, int threshold = 2000)
{
    size_t first = samples.size(), last = 0;
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs(int(samples[i])) > threshold) {
            first = std::min(first, i);
            last = i;
        }
    return {first, last};
}

std::string ToneFile(const testsupport::TempDir& dir, double hz, uint32_t ms)
{
    const auto pcm = testsupport::ToneBytes(hz, kRate, size_t(kRate) * ms / 1000, 2, 16);
    std::string fmt(16, '\0');
    riff::FieldWriter(reinterpret_cast<uint8_t*>(fmt.data())).u16(1).u16(2).u32(kRate).u32(kRate * 4).u16(4).u16(16);
    auto le = [](uint32_t v) {
        std::string s(4, '\0');
        riff::PutU32(reinterpret_cast<uint8_t*>(s.data()), v);
        return s;
    };
    std::string body = "WAVEfmt " + le(16) + fmt + "data" + le(uint32_t(pcm.size())) +
                       std::string(pcm.begin(), pcm.end());
    const std::string path = dir.file("tone.wav");
    testsupport::WriteFileBytes(path, "RIFF" + le(uint32_t(body.size())) + body);
    return path;
}

TEST_F(PulseWaveTest, ListsTheNullOutputAndItsMonitor)
{
    ASSERT_GE(m_wave->waveOutGetNumDevs(), 1u);
    UINT out = 99;
    ASSERT_EQ(m_wave->waveOutGetPreferredDevice(out), MMSYSERR_NOERROR);
    WAVEOUTCAPS oc;
    ASSERT_EQ(m_wave->waveOutGetDevCaps(out, oc), MMSYSERR_NOERROR);
    EXPECT_EQ(oc.deviceName, "zq_null");
    EXPECT_FALSE(oc.szPname.empty());
    EXPECT_LE(oc.szPname.size(), 31u);

    ASSERT_GE(m_wave->waveInGetNumDevs(), 1u);
    UINT in = 99;
    ASSERT_EQ(m_wave->waveInGetPreferredDevice(in), MMSYSERR_NOERROR);
    WAVEINCAPS ic;
    ASSERT_EQ(m_wave->waveInGetDevCaps(in, ic), MMSYSERR_NOERROR);
    EXPECT_EQ(ic.deviceName, "zq_null.monitor");
    EXPECT_TRUE(ic.isMonitor);
    EXPECT_EQ(m_wave->waveInGetDevCaps(m_wave->waveInGetNumDevs(), ic), MMSYSERR_BADDEVICEID);
}

// Holds up the backend's loop thread for `ms`, as a busy machine may: a
// wave-out whose done callback sleeps is given an empty buffer, which
// comes back at once, on that thread.
class LoopStall {
public:
    LoopStall(IWave& wave) : m_wave(wave)
    {
        WaveNotify notify{.function = [this](uint32_t, UINT, uintptr_t, WAVEHDR*) {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_ms.load()));
            m_stalled = true;
        }};
        EXPECT_EQ(m_wave.waveOutOpen(&m_out, WAVE_MAPPER, MakePcmFormat(kRate, 2, 16), notify, 0, CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);
        m_empty.lpData = &m_byte;
        EXPECT_EQ(m_wave.waveOutPrepareHeader(m_out, &m_empty), MMSYSERR_NOERROR);
    }
    ~LoopStall() { m_wave.waveOutClose(m_out); }
    void Stall(int ms)
    {
        m_ms = ms;
        EXPECT_EQ(m_wave.waveOutWrite(m_out, &m_empty), MMSYSERR_NOERROR);
    }
    bool Stalled() const { return m_stalled.load(); }

private:
    IWave& m_wave;
    HWAVEOUT m_out = 0;
    WAVEHDR m_empty{};
    uint8_t m_byte = 0;
    std::atomic<int> m_ms{0};
    std::atomic<bool> m_stalled{false};
};

// Two seconds of 1 kHz in four buffers handed over at once; the loopback
// hears them whole, also when the loop thread is held up for `stallMs`
// while they play.
void ToneThroughWaveOut(IWave& wave, int stallMs)
{
    LoopStall stall(wave);
    LoopbackHandle lb = 0;
    ASSERT_EQ(wave.LoopbackCreate(&lb), kLoopbackOk);
    ASSERT_EQ(wave.LoopbackOpen(lb, -1), kLoopbackOk);
    uint8_t mix[129];
    ASSERT_EQ(wave.LoopbackGetFormat(lb, mix, sizeof mix), kLoopbackOk);
    const auto mixFormat = riff::ReadWaveFormat(mix, 18);
    EXPECT_EQ(mixFormat.wFormatTag, kWaveFormatExtensible);
    EXPECT_EQ(mixFormat.nSamplesPerSec, kRate);
    EXPECT_EQ(mixFormat.nChannels, 2);

    std::atomic<int> done{0};
    std::atomic<bool> onCallerThread{false};
    const auto caller = std::this_thread::get_id();
    WaveNotify notify{.function = [&](uint32_t, UINT msg, uintptr_t inst, WAVEHDR*) {
        EXPECT_EQ(msg, WOM_DONE);
        EXPECT_EQ(inst, 5u);
        if (std::this_thread::get_id() == caller)
            onCallerThread = true;
        ++done;
    }};
    HWAVEOUT out = 0;
    ASSERT_EQ(wave.waveOutOpen(&out, WAVE_MAPPER, MakePcmFormat(kRate, 2, 16), notify, 5, CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    const auto pcm = FormatBytes(MakePcmFormat(kRate, 2, 16));
    uint32_t startMs = timeGetTime();
    const uint32_t calledMs = startMs;
    ASSERT_EQ(wave.LoopbackStart(lb, pcm.data(), uint32_t(pcm.size()), &startMs), kLoopbackOk);
    EXPECT_GE(int32_t(startMs - calledMs), 0);

    // Pump the loopback as the audio timer thread does, until the tone has
    // been played and half a second more.
    std::vector<uint8_t> recorded;
    const auto pumpStart = Clock::now();
    auto allDoneAt = Clock::time_point::max();
    auto playStart = Clock::time_point::max();
    WAVEHDR hdr[4];
    std::vector<uint8_t> blocks[4];
    uint32_t silentPackets = 0;
    while (Clock::now() - pumpStart < std::chrono::seconds(6)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A moment of silence first, then the tone.
        if (playStart == Clock::time_point::max() && Clock::now() - pumpStart > std::chrono::milliseconds(300)) {
            playStart = Clock::now();
            // Two seconds of 1 kHz in four half-second buffers.
            const auto tone = testsupport::ToneBytes(1000, kRate, kRate * 2, 2, 16);
            for (int i = 0; i < 4; ++i) {
                const size_t part = tone.size() / 4;
                blocks[i].assign(tone.begin() + std::ptrdiff_t(part * size_t(i)),
                                 tone.begin() + std::ptrdiff_t(part * size_t(i + 1)));
                hdr[i].lpData = blocks[i].data();
                hdr[i].dwBufferLength = uint32_t(part);
                ASSERT_EQ(wave.waveOutPrepareHeader(out, &hdr[i]), MMSYSERR_NOERROR);
                ASSERT_EQ(wave.waveOutWrite(out, &hdr[i]), MMSYSERR_NOERROR);
            }
            if (stallMs > 0)
                stall.Stall(stallMs);
        }
        uint32_t avail = 0;
        ASSERT_GE(wave.LoopbackGetAvailable(lb, &avail), 0);
        for (uint32_t taken = 0; taken < avail;) {
            uint8_t* data = nullptr;
            uint32_t frames = 0, flags = 0;
            if (wave.LoopbackGetBuffer(lb, &data, &frames, &flags) < 0 || frames == 0)
                break;
            EXPECT_LE(frames, kRate / 100);
            silentPackets += (flags & kLoopbackSilent) != 0;
            recorded.insert(recorded.end(), data, data + frames * 4);
            ASSERT_EQ(wave.LoopbackReleaseBuffer(lb, frames), kLoopbackOk);
            taken += frames;
        }
        if (done == 4 && allDoneAt == Clock::time_point::max())
            allDoneAt = Clock::now();
        if (Clock::now() - allDoneAt > std::chrono::milliseconds(600))
            break;
    }
    const double pumpedSeconds = std::chrono::duration<double>(Clock::now() - pumpStart).count();
    const double playedSeconds = std::chrono::duration<double>(allDoneAt - playStart).count();
    ASSERT_EQ(done.load(), 4);
    EXPECT_FALSE(onCallerThread.load());
    // All four were handed over no sooner than the tone could be played,
    // less what the server holds ahead (about 200 ms).
    EXPECT_GT(playedSeconds, 1.7);
    ASSERT_EQ(wave.waveOutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(wave.waveOutWrite(out, &hdr[0]), MMSYSERR_INVALHANDLE);
    ASSERT_EQ(wave.LoopbackStop(lb), kLoopbackOk);
    ASSERT_EQ(wave.LoopbackFree(&lb), kLoopbackOk);

    // The recording runs in real time, and the tone in it lasts two seconds at 1 kHz.
    const double recordedSeconds = double(recorded.size() / 4) / kRate;
    EXPECT_GT(silentPackets, 0u);
    EXPECT_NEAR(recordedSeconds, pumpedSeconds, 0.15 * pumpedSeconds);
    const auto left = testsupport::Channel16(recorded, 2, 0);
    const auto [first, last] = LoudPart(left);
    ASSERT_LT(first, last) << "no tone came back";
    EXPECT_NEAR(double(last - first) / kRate, 2.0, 0.03);
    const std::vector<int16_t> loud(left.begin() + std::ptrdiff_t(first), left.begin() + std::ptrdiff_t(last));
    EXPECT_NEAR(testsupport::ZeroCrossingHz(loud, kRate), 1000.0, 2.0);
    EXPECT_NEAR(testsupport::PeakLevel(loud), 16384, 1500);
    EXPECT_EQ(stall.Stalled(), stallMs > 0);
}

TEST_F(PulseWaveTest, ToneThroughWaveOutComesBackOnTheLoopback)
{
    ToneThroughWaveOut(*m_wave, 0);
}

// What the caller handed over is in the server: a late loop thread leaves
// no gap in it.
TEST_F(PulseWaveTest, ToneThroughWaveOutHasNoGapWhenTheLoopThreadIsLate)
{
    ToneThroughWaveOut(*m_wave, 700);
}

// A second of 440 Hz played as a sound comes back whole on wave-in from
// the output's monitor, also when the loop thread is held up for `stallMs`
// while it plays.
void ToneThroughPlaySound(IWave& wave, UINT monitor, int stallMs)
{
    ASSERT_NE(monitor, WAVE_MAPPER);
    LoopStall stall(wave);

    testsupport::TempDir dir;
    const std::string sound = ToneFile(dir, 440, 1000);
    wavetest::Recorder rec(wave, kRate * 4 / 10, 10); // 100 ms buffers
    ASSERT_EQ(rec.Open(monitor, MakePcmFormat(kRate, 2, 16), 0xABC), MMSYSERR_NOERROR);
    ASSERT_EQ(rec.Start(), MMSYSERR_NOERROR);
    const auto t0 = Clock::now();
    ASSERT_TRUE(wave.PlaySound(sound.c_str(), SND_FILENAME | SND_ASYNC | SND_NODEFAULT));
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_FALSE(wave.PlaySound(sound.c_str(), SND_FILENAME | SND_ASYNC | SND_NOSTOP));
    if (stallMs > 0)
        stall.Stall(stallMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    rec.Close();
    const size_t atClose = rec.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(rec.Count(), atClose); // nothing after close

    const auto caller = std::this_thread::get_id();
    size_t full = 0;
    for (const auto& d : rec.Deliveries()) {
        EXPECT_EQ(d.handle, rec.Deliveries()[0].handle);
        EXPECT_EQ(d.instance, 0xABCu);
        EXPECT_NE(d.thread, caller);
        full += d.bytes == kRate * 4 / 10;
    }
    EXPECT_GE(full, 9u); // the second of sound, at least
    const auto left = testsupport::Channel16(rec.Bytes(), 2, 0);
    const auto [first, last] = LoudPart(left);
    ASSERT_LT(first, last) << "no tone came back";
    EXPECT_NEAR(double(last - first) / kRate, 1.0, 0.03);
    const std::vector<int16_t> loud(left.begin() + std::ptrdiff_t(first), left.begin() + std::ptrdiff_t(last));
    EXPECT_NEAR(testsupport::ZeroCrossingHz(loud, kRate), 440.0, 1.0);
    EXPECT_EQ(stall.Stalled(), stallMs > 0);
}

TEST_F(PulseWaveTest, WaveInRecordsTheMonitorOfTheOutput)
{
    ToneThroughPlaySound(*m_wave, MonitorDevice(), 0);
}

TEST_F(PulseWaveTest, ASoundHasNoGapWhenTheLoopThreadIsLate)
{
    ToneThroughPlaySound(*m_wave, MonitorDevice(), 700);
}

TEST_F(PulseWaveTest, PlaySoundWaitsForTheEndUnlessAsked)
{
    testsupport::TempDir dir;
    const std::string sound = ToneFile(dir, 660, 500);
    auto t0 = Clock::now();
    ASSERT_TRUE(m_wave->PlaySound(sound.c_str(), SND_FILENAME | SND_NODEFAULT | SND_NOWAIT));
    const auto sync = Clock::now() - t0;
    EXPECT_GE(sync, std::chrono::milliseconds(450));
    EXPECT_LT(sync, std::chrono::milliseconds(2500));

    t0 = Clock::now();
    ASSERT_TRUE(m_wave->PlaySound(sound.c_str(), SND_FILENAME | SND_ASYNC | SND_LOOP));
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(400));
    std::this_thread::sleep_for(std::chrono::milliseconds(700)); // still looping
    EXPECT_FALSE(m_wave->PlaySound(sound.c_str(), SND_FILENAME | SND_ASYNC | SND_NOSTOP));
    EXPECT_TRUE(m_wave->PlaySound(nullptr, SND_PURGE));
    EXPECT_TRUE(m_wave->PlaySound(sound.c_str(), SND_FILENAME | SND_ASYNC | SND_NOSTOP));
    EXPECT_FALSE(m_wave->PlaySound(dir.file("missing.wav").c_str(), SND_FILENAME));
}

// The cues the default settings name, as the build puts them beside the
// program: each reads as PCM, and played synchronously it reaches the output
// whole (recorded back from the monitor) before PlaySound returns.
TEST_F(PulseWaveTest, EachShippedDefaultSoundLoadsAndPlays)
{
    const UINT monitor = MonitorDevice();
    ASSERT_NE(monitor, WAVE_MAPPER);
    for (const char* name : {"CapStart.wav", "CapStop.wav", "CapPause.wav", "CapResume.wav", "Click.wav"}) {
        SCOPED_TRACE(name);
        const std::string path = testsupport::BinDir() + "/" + name;
        WaveFileData data;
        ASSERT_TRUE(ReadWaveFile(path, data)) << path;
        const uint32_t frames = uint32_t(data.samples.size() / data.format.nBlockAlign);
        const double seconds = double(frames) / data.format.nSamplesPerSec;
        EXPECT_EQ(data.format.wBitsPerSample, 16);
        EXPECT_GE(seconds, 0.01);
        EXPECT_LE(seconds, 1.0); // a cue, not a tune
        const auto channel = testsupport::Channel16(data.samples, data.format.nChannels, 0);
        const auto [fileFirst, fileLast] = LoudPart(channel);
        ASSERT_LT(fileFirst, fileLast) << "the file is silent";

        wavetest::Recorder rec(*m_wave, kRate * 4 / 50, 40); // 20 ms buffers
        ASSERT_EQ(rec.Open(monitor, MakePcmFormat(kRate, 2, 16), 1), MMSYSERR_NOERROR);
        ASSERT_EQ(rec.Start(), MMSYSERR_NOERROR);
        ASSERT_TRUE(m_wave->PlaySound(path.c_str(), SND_FILENAME | SND_NODEFAULT | SND_NOWAIT));
        std::this_thread::sleep_for(std::chrono::milliseconds(150)); // the monitor's own latency
        rec.Close();
        const auto left = testsupport::Channel16(rec.Bytes(), 2, 0);
        const auto [first, last] = LoudPart(left);
        ASSERT_LT(first, last) << "nothing came back";
        const double fileLoud = double(fileLast - fileFirst) / data.format.nSamplesPerSec;
        EXPECT_NEAR(double(last - first) / kRate, fileLoud, 0.02);
    }
}

TEST_F(PulseWaveTest, TheMapperRecordsFromTheDefaultSource)
{
    wavetest::Recorder rec(*m_wave, 4410 * 2, 4);
    ASSERT_EQ(rec.Open(WAVE_MAPPER, MakePcmFormat(22050, 1, 16), 1), MMSYSERR_NOERROR);
    ASSERT_EQ(rec.Start(), MMSYSERR_NOERROR);
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.Count() >= 3; }, 3000));
    rec.Close();
    HWAVEIN h = 0;
    WaveNotify fn{.function = [](uint32_t, UINT, uintptr_t, WAVEHDR*) {}};
    EXPECT_EQ(m_wave->waveInOpen(&h, 1000, MakePcmFormat(22050, 1, 16), fn, 0, CALLBACK_FUNCTION),
              MMSYSERR_BADDEVICEID);
}

} // namespace

namespace {

// The record streams the server has (pactl's short list, one a line).
size_t RecordStreams()
{
    const std::string out = testsupport::RunProgram({"pactl", "list", "short", "source-outputs"}).out;
    return size_t(std::count(out.begin(), out.end(), '\n'));
}

// A primed loopback flows before the start; the start takes that stream
// over, the stop keeps it, another format connects anew, and dropping it
// lets the monitor go.
TEST_F(PulseWaveTest, APrimedLoopbackIsTakenOverByTheStartAndKeptByTheStop)
{
    const auto pcm = FormatBytes(MakePcmFormat(kRate, 2, 16));
    ASSERT_EQ(RecordStreams(), 0u);
    LoopbackHandle primer = 0;
    ASSERT_EQ(m_wave->LoopbackCreate(&primer), kLoopbackOk);
    EXPECT_EQ(m_wave->LoopbackPrime(primer, pcm.data(), uint32_t(pcm.size())), kLoopbackNotOpen);
    ASSERT_EQ(m_wave->LoopbackOpen(primer, -1), kLoopbackOk);
    ASSERT_EQ(m_wave->LoopbackPrime(primer, pcm.data(), uint32_t(pcm.size())), kLoopbackOk);
    ASSERT_EQ(m_wave->LoopbackFree(&primer), kLoopbackOk);
    EXPECT_EQ(RecordStreams(), 1u); // kept beyond its object

    for (int round = 0; round < 2; ++round) {
        LoopbackHandle lb = 0;
        ASSERT_EQ(m_wave->LoopbackCreate(&lb), kLoopbackOk);
        ASSERT_EQ(m_wave->LoopbackOpen(lb, -1), kLoopbackOk);
        uint32_t startMs = timeGetTime();
        ASSERT_EQ(m_wave->LoopbackStart(lb, pcm.data(), uint32_t(pcm.size()), &startMs), kLoopbackOk);
        EXPECT_EQ(RecordStreams(), 1u) << round; // taken over, not a second one
        uint32_t avail = 0;
        EXPECT_TRUE(testsupport::WaitFor(
            [&] { return m_wave->LoopbackGetAvailable(lb, &avail) >= 0 && avail > 0; }, 5000))
            << "the taken stream hands out nothing";
        ASSERT_EQ(m_wave->LoopbackStop(lb), kLoopbackOk);
        ASSERT_EQ(m_wave->LoopbackFree(&lb), kLoopbackOk);
        EXPECT_EQ(RecordStreams(), 1u) << round; // kept for the next start
    }

    // Another format does not fit the kept stream: a start connects its own.
    const auto mono = FormatBytes(MakePcmFormat(kRate, 1, 16));
    LoopbackHandle other = 0;
    ASSERT_EQ(m_wave->LoopbackCreate(&other), kLoopbackOk);
    ASSERT_EQ(m_wave->LoopbackOpen(other, -1), kLoopbackOk);
    ASSERT_EQ(m_wave->LoopbackStart(other, mono.data(), uint32_t(mono.size()), nullptr), kLoopbackOk);
    EXPECT_EQ(RecordStreams(), 2u);
    ASSERT_EQ(m_wave->LoopbackFree(&other), kLoopbackOk); // its stream replaces the kept one
    EXPECT_TRUE(testsupport::WaitFor([] { return RecordStreams() == 1; }, 5000));

    m_wave->LoopbackDropPrimed();
    EXPECT_TRUE(testsupport::WaitFor([] { return RecordStreams() == 0; }, 5000));
}

} // namespace
