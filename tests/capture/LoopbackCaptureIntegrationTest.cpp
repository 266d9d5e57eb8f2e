// The loopback path for real: a private sound server with a null output
// plays a tone, the capture records the system's playback into an AVI file
// on the real clock, and the file is read back.
#include "capture/CapTypeAvi2Class.h"
#include "capture/CaptureAudioInput.h"
#include "capture/CaptureStart.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "platform/acm/WaveFormat.h"
#include "platform/messages/Clock.h"
#include "platform/riff/RiffBytes.h"
#include "platform/wave/Wave.h"
#include "support/CaptureTypes.h"
#include "support/FfprobePackets.h"
#include "support/RiffWalker.h"
#include "support/PulseServer.h"
#include "support/ServerProcess.h"
#include "support/SignalAnalysis.h"
#include "support/TestSupport.h"

#include "CaptureRig.h"

#include <gtest/gtest.h>


#include <chrono>
#include <cstring>
#include <thread>

using capturetest::CaptureRig;

namespace {

using testsupport::PulseServer;

std::string ToneFile(const std::string& path, double hz, uint32_t rate, uint32_t ms)
{
    const auto pcm = testsupport::ToneBytes(hz, rate, size_t(rate) * ms / 1000, 2, 16, 0.4);
    std::string fmt(16, '\0');
    plat::riff::FieldWriter(reinterpret_cast<uint8_t*>(fmt.data())).u16(1).u16(2).u32(rate).u32(rate * 4).u16(4).u16(16);
    auto le = [](uint32_t v) {
        std::string s(4, '\0');
        plat::riff::PutU32(reinterpret_cast<uint8_t*>(s.data()), v);
        return s;
    };
    const std::string body =
        "WAVEfmt " + le(16) + fmt + "data" + le(uint32_t(pcm.size())) + std::string(pcm.begin(), pcm.end());
    testsupport::WriteFileBytes(path, "RIFF" + le(uint32_t(body.size())) + body);
    return path;
}

TEST(LoopbackCapture, ToneOnTheSystemPlaybackReachesTheAviFile)
{
    PulseServer server;
    if (!server.Start())
        GTEST_SKIP() << "no sound server for this test: " << server.Why();
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";

    CaptureRig rig;
    plat::SteadyClock realClock;
    std::unique_ptr<plat::IWave> pulse = plat::CreatePulseWave();
    plat::ScopedPlatform real{plat::Platform{.clock = &realClock, .wave = pulse.get()}};
    testsupport::TempDir tmp;
    testsupport::InstallAviCaptureTypes();
    CapFps = 15;
    CapColorBits = 24;
    AudioRec = true;
    WaveInDeviceId = -1; // the system's playback
    UseMp3InAvi = false;
    AviCompressOptions.fccHandler = MakeFourCC('D', 'I', 'B', ' ');
    std::memset(AviWaveFormat, 0, kWaveFormatBlockBytes);
    plat::riff::WriteWaveFormat(AviWaveFormat, plat::MakePcmFormat(22050, 2, 16), 18); // through the converter
    const std::string file = tmp.file("loop.avi");
    rig.nextFileName = [&] { return file; };

    const std::string tone = ToneFile(tmp.file("tone.wav"), 1000, 44100, 6000);
    ASSERT_TRUE(pulse->PlaySound(tone.c_str(), plat::SND_FILENAME | plat::SND_ASYNC));

    auto run = [&](int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            plat::RunUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    run(500); // the tone is on its way
    const auto began = std::chrono::steady_clock::now();
    BeginCapture(rig.window, file, 1, true);
    rig.engine.GameAppears("Game", 320, 240);
    run(100);
    TCapTypeRootClass* cap = CurrentCapType();
    ASSERT_NE(cap, nullptr);
    ASSERT_TRUE(cap->Recording) << cap->StartError;
    ASSERT_TRUE(cap->AudioRecording);
    auto* input = dynamic_cast<TCaptureAudioInput*>(cap->AudioPath.get());
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(input->UsesLoopback());
    EXPECT_NE(input->LoopbackConverter(), nullptr);
    run(3000);
    rig.Stop();
    const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    pulse->PlaySound(nullptr, plat::SND_PURGE);

    const double video = testsupport::ParseNumber(testsupport::FfprobeEntry(file, "v:0", "stream=duration"));
    const double audio = testsupport::EndOfLastPacket(file, "a:0");
    // The capture ran at least the 3 s waited after its start, and no
    // longer than from the start to the confirmed stop; a busy machine
    // only moves it within that span.
    const double frame = 1.0 / 15;
    EXPECT_GE(video, 3.0 - frame);
    EXPECT_LE(video, span + frame);
    // Within a buffer, and what real timers add on a busy machine.
    EXPECT_NEAR(audio, video, 14700.0 / 88200.0 + 0.1);

    const testsupport::AviLayout avi = testsupport::ReadAviLayout(file);
    ASSERT_EQ(avi.stream.size(), 2u);
    testsupport::RiffWalker walker;
    ASSERT_TRUE(walker.Walk(file));
    std::vector<uint8_t> sound;
    for (const auto& chunk : avi.stream[1].chunks) {
        const std::string b = walker.ReadAt(chunk.offset + 8, chunk.size);
        sound.insert(sound.end(), b.begin(), b.end());
    }
    const auto left = testsupport::Channel16(sound, 2, 0);
    ASSERT_GT(left.size(), 22050u);
    EXPECT_GT(testsupport::PeakLevel(left), 8000);
    size_t first = 0;
    while (first < left.size() && std::abs(left[first]) < 4000)
        ++first;
    std::printf("sound starts at %.0f ms of %.3f s\n", double(first) * 1000.0 / 22050.0, double(left.size()) / 22050.0);
    // The loud middle second: the tone at its pitch after the rate change.
    const std::vector<int16_t> middle(left.begin() + ptrdiff_t(left.size() / 4),
                                      left.begin() + ptrdiff_t(left.size() / 4 + 22050));
    EXPECT_NEAR(testsupport::ToneHz(middle, 22050), 1000.0, 10.0);
}

} // namespace
