#pragma once
// What the end-to-end tests of the encoder capture types (MOV, RealMedia)
// share: the run of the manual clock that lets the audio thread keep up, the
// recording with a pause and a split, and reading pictures back.
#include "capture/CaptureAudioInput.h"
#include "capture/CaptureStart.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "platform/engine/SyntheticEngine.h"
#include "support/FfprobePackets.h"
#include "support/TestSupport.h"

#include "CaptureRig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace capturetest {

// What both encoder types' runs record: 15 fps at 24 bits with sound from
// the first device, and the media texts read back from the files.
inline void UseRunSettings()
{
    CapFps = 15;
    CapColorBits = 24;
    AudioRec = true;
    WaveInDeviceId = 0;
    AudioBufBlockType = 0;
    MediaTitle = "Lap record";
    MediaAuthor = "The player";
    MediaCopyright = "(c) the player";
}

// Moves the clock on in 5 ms steps, waiting for the audio thread after each.
// Run after each step of RunWithAudio when set: a type whose encoder works
// beside the capture waits here for it, so that no frame is skipped.
inline std::function<void()>& StepSettle()
{
    static std::function<void()> settle;
    return settle;
}

inline void RunWithAudio(CaptureRig& rig, uint32_t ms)
{
    for (uint32_t t = 0; t < ms; t += 5) {
        rig.clock.Advance(5);
        plat::RunUntilIdle();
        TCapTypeRootClass* cap = CurrentCapType();
        if (auto* in = cap ? dynamic_cast<TCaptureAudioInput*>(cap->AudioPath.get()) : nullptr)
            if (in->AudioThread())
                in->AudioThread()->WaitIdle();
        if (cap)
            cap->WaitFramesWritten();
        if (StepSettle())
            StepSettle()();
    }
}

// Start, 3 s, a pause of 1.5 s, 1.5 s, a split into `second`, 5.5 s, stop;
// the elapsed recording time of each file. No message may come up.
inline void RecordWithPauseAndSplit(CaptureRig& rig, int32_t type, const std::string& first,
                                    const std::string& second, int width, int height, int32_t (&elapsed)[2])
{
    BeginCapture(rig.window, first, type, true);
    rig.engine.GameAppears("Game", width, height);
    RunWithAudio(rig, 20);
    TCapTypeRootClass* cap = CurrentCapType();
    ASSERT_NE(cap, nullptr);
    ASSERT_TRUE(cap->Recording) << cap->StartError;
    ASSERT_TRUE(cap->AudioRecording);
    RunWithAudio(rig, 3000);
    cap->TogglePause();
    rig.engine.EngineSetPaused(1);
    RunWithAudio(rig, 1500);
    cap->TogglePause();
    rig.engine.EngineSetPaused(0);
    RunWithAudio(rig, 1500);
    elapsed[0] = cap->ElapsedMs;
    DeleteCurrentCapType();
    BeginCapture(rig.window, second, type, false);
    cap = CurrentCapType();
    ASSERT_TRUE(cap->Recording) << cap->StartError;
    RunWithAudio(rig, 5500);
    elapsed[1] = cap->ElapsedMs;
    rig.Stop();
    EXPECT_FALSE(CaptureStopRequested);
    EXPECT_TRUE(rig.dialogs.MessageBoxes().empty());
}

inline double ProbeNumber(const std::string& path, const std::string& stream, const std::string& entry)
{
    return testsupport::ParseNumber(testsupport::FfprobeEntry(path, stream, entry));
}

// ffprobe's average frame rate "n/d" as a number.
inline double AverageFrameRate(const std::string& path)
{
    const std::string r = testsupport::FfprobeEntry(path, "v:0", "stream=avg_frame_rate");
    const size_t slash = r.find('/');
    const double d = slash == std::string::npos ? 1 : std::atof(r.c_str() + slash + 1);
    return d > 0 ? std::atof(r.c_str()) / d : -1;
}

// The serial of every decoded picture, in order, read at width x height.
inline std::vector<int32_t> DecodedSerials(const std::string& path, int width, int height)
{
    const std::string scale = "scale=" + std::to_string(width) + ":" + std::to_string(height);
    const testsupport::ProcessResult r =
        testsupport::RunProgram({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-vsync", "0", "-vf", scale,
                                 "-f", "rawvideo", "-pix_fmt", "bgr0", "-"});
    std::vector<int32_t> serials;
    const size_t frame = size_t(width) * height * 4;
    for (size_t at = 0; at + frame <= r.out.size(); at += frame)
        serials.push_back(plat::SyntheticEngine::ReadPictureSerial(
            reinterpret_cast<const uint32_t*>(r.out.data() + at), width, height));
    return serials;
}

inline void ExpectRisingSerials(const std::vector<int32_t>& serials)
{
    ASSERT_FALSE(serials.empty());
    for (size_t i = 1; i < serials.size(); ++i)
        EXPECT_GT(serials[i], serials[i - 1]) << "frame " << i;
}

} // namespace capturetest
