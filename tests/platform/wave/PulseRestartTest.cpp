// The sound server ends under open devices and comes back: wave-in says so
// once and goes on with silence at its pace, the loopback says its endpoint
// is gone, and the next device, device list and mixer find the server again
// on a new connection.
#include "platform/mixer/Mixer.h"
#include "platform/wave/Wave.h"

#include "platform/acm/WaveFormat.h"

#include "support/PulseServer.h"
#include "support/TestSupport.h"
#include "WaveTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace plat;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kRate = 44100;
// Two channels of 16 bits are 4 bytes a frame, 176400 bytes a second.
constexpr uint32_t kBytesPerSecond = kRate * 4;

class PulseRestart : public testing::Test {
protected:
    // The server has to be up before the backend is created. Skipping here also keeps the test
    // body from running, so no test sees a null m_wave.
    void SetUp() override
    {
        if (!m_server.Start())
            GTEST_SKIP() << "no sound server for this test: " << m_server.Why();
        m_wave = CreatePulseWave();
    }

    // Declared before the backend, so the backend is destroyed while the server object still
    // exists.
    testsupport::PulseServer m_server;
    std::unique_ptr<IWave> m_wave;
};

size_t BytesOf(wavetest::Recorder& rec)
{
    return rec.Bytes().size();
}

TEST_F(PulseRestart, WaveInGoesOnWithSilenceAndTheNextOpenRecordsAgain)
{
    // Each buffer is 17640 bytes, and ten of them hold one second.
    wavetest::Recorder rec(*m_wave, kBytesPerSecond / 10, 10); // 100 ms buffers
    ASSERT_EQ(rec.Open(WAVE_MAPPER, MakePcmFormat(kRate, 2, 16), 1), MMSYSERR_NOERROR);
    ASSERT_EQ(rec.Start(), MMSYSERR_NOERROR);
    // Three full buffers prove that recording works before the server is taken away.
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.Count() >= 3; }, 5000)) << "nothing recorded";

    m_server.Kill();
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.lost.load(); }, 3000)) << "the loss was not told";
    // From the loss on, a second of silence per second.
    const size_t before = BytesOf(rec);
    // Bytes and time are both taken after the loss was reported, so sound recorded earlier stays
    // out of the rate and the silence check.
    const auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1500ms);
    // Measured, not assumed to be 1.5 s, because a sleep may overrun.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    const std::vector<uint8_t> bytes = rec.Bytes();
    // Fifteen buffers in 1.5 s give 1.0. Bytes arrive a buffer at a time, so one more or less
    // shifts the rate by about 0.07, within the tolerance.
    const double rate = double(bytes.size() - before) / seconds / kBytesPerSecond;
    EXPECT_NEAR(rate, 1.0, 0.15) << "silence at " << rate << " of the recording's pace";
    EXPECT_TRUE(std::all_of(bytes.begin() + std::ptrdiff_t(before), bytes.end(), [](uint8_t b) { return b == 0; }));
    rec.Close();

    // While it is down, nothing opens and no device is listed.
    EXPECT_EQ(m_wave->waveInGetNumDevs(), 0u);
    ASSERT_TRUE(m_server.Start()) << m_server.Why();
    // Back: the same backend finds it again (a failed try waits a little).
    ASSERT_TRUE(testsupport::WaitFor([&] { return m_wave->waveInGetNumDevs() > 0; }, 5000));
    // A fresh recorder on the same backend, with its own lost flag, which has to stay unset to the
    // end.
    wavetest::Recorder again(*m_wave, kBytesPerSecond / 10, 10);
    ASSERT_EQ(again.Open(WAVE_MAPPER, MakePcmFormat(kRate, 2, 16), 2), MMSYSERR_NOERROR);
    ASSERT_EQ(again.Start(), MMSYSERR_NOERROR);
    EXPECT_TRUE(testsupport::WaitFor([&] { return again.Count() >= 3; }, 5000)) << "no sound after the restart";
    EXPECT_FALSE(again.lost.load());
}

TEST_F(PulseRestart, TheLoopbackSaysItsEndpointIsGoneAndANewOneStarts)
{
    // Stops at the first step that fails and may then leave a created handle in h, which the
    // caller has to free.
    auto startLoopback = [&](LoopbackHandle& h) {
        uint8_t block[129] = {};
        if (m_wave->LoopbackCreate(&h) < 0 || m_wave->LoopbackOpen(h, kLoopbackDefaultEndpoint) < 0
            || m_wave->LoopbackGetFormat(h, block, sizeof block) < 0)
            return false;
        const riff::WaveFormatEx pcm = MakePcmFormat(kRate, 2, 16);
        const std::vector<uint8_t> bytes = FormatBytes(pcm);
        uint32_t t = 0;
        return m_wave->LoopbackStart(h, bytes.data(), uint32_t(bytes.size()), &t) >= 0;
    };
    // Reads and releases what is there, then returns the result of LoopbackGetAvailable, not that
    // of the packet calls, so a caller can poll it for the endpoint's loss.
    auto drain = [&](LoopbackHandle h) {
        uint32_t frames = 0;
        const int32_t r = m_wave->LoopbackGetAvailable(h, &frames);
        for (uint32_t got = 0; r >= 0 && got < frames;) {
            uint8_t* data = nullptr;
            uint32_t n = 0, flags = 0;
            // Without the check for zero frames the loop could spin forever.
            if (m_wave->LoopbackGetBuffer(h, &data, &n, &flags) < 0 || n == 0)
                break;
            m_wave->LoopbackReleaseBuffer(h, n);
            got += n;
        }
        return r;
    };
    LoopbackHandle first = 0;
    ASSERT_TRUE(startLoopback(first));
    std::this_thread::sleep_for(300ms);
    // Any result that is not negative will do; whether frames came is not asked here.
    EXPECT_GE(drain(first), 0);

    m_server.Kill();
    // Each poll also empties the stream, as a running capture would.
    EXPECT_TRUE(testsupport::WaitFor([&] { return drain(first) == kLoopbackNoDevice; }, 3000));
    m_wave->LoopbackStop(first);
    m_wave->LoopbackClose(first);
    m_wave->LoopbackFree(&first);

    ASSERT_TRUE(m_server.Start()) << m_server.Why();
    LoopbackHandle second = 0;
    EXPECT_TRUE(testsupport::WaitFor([&] {
        // The try before may have failed after its handle was made; freeing it first keeps retries
        // from piling up handles.
        if (second)
            m_wave->LoopbackFree(&second);
        return startLoopback(second);
    }, 5000)) << "the loopback did not start after the restart";
    std::this_thread::sleep_for(300ms);
    uint32_t frames = 0;
    EXPECT_EQ(m_wave->LoopbackGetAvailable(second, &frames), kLoopbackOk);
    EXPECT_GT(frames, 0u);
    m_wave->LoopbackStop(second);
    m_wave->LoopbackClose(second);
    m_wave->LoopbackFree(&second);
}

TEST_F(PulseRestart, TheMixerFindsTheServerAgain)
{
    std::unique_ptr<IMixer> mixer = CreatePulseMixer();
    // The count with the server up is the measure for the return: the same mixer object must drop
    // to zero and then list just as many devices again, not merely some.
    const UINT devices = mixer->mixerGetNumDevs();
    ASSERT_GT(devices, 0u);
    m_server.Kill();
    EXPECT_TRUE(testsupport::WaitFor([&] { return mixer->mixerGetNumDevs() == 0; }, 3000));
    ASSERT_TRUE(m_server.Start()) << m_server.Why();
    EXPECT_TRUE(testsupport::WaitFor([&] { return mixer->mixerGetNumDevs() == devices; }, 5000));
}

} // namespace
