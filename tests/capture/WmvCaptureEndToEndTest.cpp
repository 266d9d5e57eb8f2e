// WMV captures from the start to the file on disk: the synthetic engine, a
// fake wave-in with the counting pattern and the manual clock record ten
// seconds with a pause and three markers; the file is read back from
// outside (ffprobe, and ffmpeg decoding its pictures and sound).
#include "capture/CapTypeWmvClass.h"
#include "capture/CaptureAudioInput.h"
#include "capture/CaptureStart.h"
#include "core/LanguageFile.h"
#include "core/Settings.h"
#include "media/AsfMarkerListClass.h"
#include "media/WmFormatUtil.h"
#include "platform/acm/WaveFormat.h"
#include "platform/wave/SamplePatterns.h"
#include "platform/wmformat/WmFormat.h"
#include "support/CaptureTypes.h"
#include "support/FfprobePackets.h"
#include "support/TestSupport.h"

#include "CaptureRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>

using capturetest::CaptureRig;

namespace {

using testsupport::RunProgram;

// One file as ffprobe describes it. Width, height and rate stay text because they are only
// compared or looked at as text, and a failed ffprobe run leaves the fields empty and the frame
// count 0, which the tests then report as a mismatch.
struct Probe {
    std::string codec, width, height, rate;
    long frames = 0;
    double videoSeconds = 0, audioSeconds = 0;
    std::string audioCodec;
};

Probe ProbeFile(const std::string& path)
{
    Probe p;
    // The count is of packets in the file, not of decoded pictures, so the test can later hold it
    // against what ffmpeg really decodes.
    const auto v = RunProgram({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                               "stream=codec_name,width,height,r_frame_rate,nb_read_packets", "-of", "csv=p=0", path});
    std::istringstream fields(v.out);
    std::string frames;
    // The reads follow the order in which the values are printed on the one CSV row: codec, width,
    // height, rate, packet count. The count ends at the line break, so it is read without the
    // comma.
    std::getline(fields, p.codec, ','), std::getline(fields, p.width, ','), std::getline(fields, p.height, ',');
    std::getline(fields, p.rate, ','), std::getline(fields, frames);
    p.frames = std::atol(frames.c_str());
    p.videoSeconds = testsupport::EndOfLastPacket(path, "v:0");
    p.audioSeconds = testsupport::EndOfLastPacket(path, "a:0");
    p.audioCodec = testsupport::FfprobeEntry(path, "a:0", "stream=codec_name");
    return p;
}

// The serial of every decoded picture, in order.
std::vector<int32_t> PictureSerials(const std::string& path, int32_t w, int32_t h)
{
    // Passthrough hands out each decoded picture once. With a constant output rate ffmpeg would
    // repeat or drop pictures, and the serials would no longer show what was recorded. The format
    // bgr0 gives four bytes per pixel.
    const auto r = RunProgram({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-fps_mode", "passthrough", "-f",
                               "rawvideo", "-pix_fmt", "bgr0", "-"});
    std::vector<int32_t> serials;
    // 320 x 240 x 4 makes 307200 bytes for one picture.
    const size_t frameBytes = size_t(w) * size_t(h) * 4;
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    // Bytes at the end that do not fill a whole picture are left out, and empty output gives an
    // empty list.
    for (size_t at = 0; at + frameBytes <= r.out.size(); at += frameBytes) {
        std::memcpy(pixels.data(), r.out.data() + at, frameBytes);
        serials.push_back(plat::SyntheticEngine::ReadPictureSerial(pixels.data(), w, h));
    }
    return serials;
}

// The sound as 16-bit stereo PCM.
std::vector<uint8_t> DecodedSound(const std::string& path)
{
    // Two channels of 16 bits make four bytes per sound frame, the step PatternJumps uses.
    const auto r = RunProgram({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-ac", "2", "-"});
    return {r.out.begin(), r.out.end()};
}

// Where the counting pattern steps by other than one frame.
std::vector<int64_t> PatternJumps(const std::vector<uint8_t>& sound, size_t& swapped)
{
    // This must match both the format that SetUp records and the ffmpeg output, or the values are
    // read from the wrong bytes.
    const plat::PcmLayout layout{22050, 2, 16};
    std::vector<int64_t> jumps;
    // Negative means that no counted frame has been seen yet, so the first one is not a jump.
    int64_t last = -1;
    swapped = 0;
    for (size_t i = 0; i + 4 <= sound.size(); i += 4) {
        // Silence does not touch the last value, so a jump is measured across it. A pattern frame
        // cannot be taken for silence: where the left sample is 0 the right one is 4096.
        if (std::memcmp(sound.data() + i, "\0\0\0\0", 4) == 0)
            continue; // silence the time line filled in
        const int64_t v = plat::CountingValue(layout, sound.data() + i);
        const int16_t right = int16_t(uint16_t(sound[i + 2] | sound[i + 3] << 8));
        // The right sample runs 4096 ahead of the left, modulo 65536. With left 30000 the right is
        // stored as -31440; the difference of -61440 becomes 4096 again as 16 bits. Exchanged
        // channels would give 61440 and be counted.
        swapped += uint16_t(right - int16_t(v)) != 4096u;
        // Steps are taken modulo 65536, so 65535 followed by 0 is a step of one. What is stored is
        // the number of frames left out: a step of 33076 stores 33075, and a repeated frame stores
        // -1. A gap of 65536 frames, about 2.97 s at 22050 Hz, would no longer show.
        if (last >= 0 && ((v - last) & 0xFFFF) != 1)
            jumps.push_back(((v - last) & 0xFFFF) - 1);
        last = v;
    }
    return jumps;
}

// Sets up one WMV recording through the real libav-backed format runtime, with the rig driving
// time, picture and sound. The capture settings are globals, so SetUp gives each test the same
// start and a test changes only what it is about.
class WmvEndToEnd : public ::testing::Test {
protected:
    CaptureRig rig;
    std::unique_ptr<plat::wm::IWmFormat> runtime = plat::wm::CreateAvWmFormat();
    // Declared after the runtime whose pointer it takes: members are built in this order and
    // destroyed in reverse, so the platform never points to a runtime that is gone.
    plat::ScopedPlatform withRuntime{plat::Platform{.wmFormat = runtime.get()}};
    testsupport::TempDir tmp;
    int32_t elapsedMs = 0;
    // The times at which markers were set, in order, from which the expected chapters are built.
    std::vector<uint32_t> markerMs;

    void SetUp() override
    {
        // A skip here also keeps the test body from running, so machines without the two programs
        // report neither success nor failure.
        if (!testsupport::HaveProgram("ffprobe") || !testsupport::HaveProgram("ffmpeg"))
            GTEST_SKIP() << "ffmpeg is not installed";
        testsupport::InstallWmvCaptureType();
        CapTypeCode = 3;
        CapFps = 15;
        CapColorBits = 24;
        AudioRec = true;
        WaveInDeviceId = 0;
        AudioBufBlockType = 0;
        // The block is larger than the format written next, so it is cleared first and no bytes of
        // an earlier test stay behind it.
        std::memset(AsfWaveFormat, 0, kWaveFormatBlockBytes);
        plat::riff::WriteWaveFormat(AsfWaveFormat, plat::MakePcmFormat(22050, 2, 16), 18);
        AsfEncodingModeV = 1;
        AsfVideoCodecId = 1; // Windows Media Video 8
        AsfVideoBps = 800000;
        AsfVideoAutoOpt = false;
        // With this value the sound is stored as PCM, which the counting pattern needs: a lossy
        // codec would alter the sample values. The WMA test sets 1 instead.
        AsfEncodingModeA = 0;
        AsfMarkerName = "%n at %t";
        MediaTitle = "Level one";
        MediaAuthor = "Kim";
        MediaCopyright = "(c) Kim";
        // Has to give the same path as the BeginCapture call; Record checks that the capture
        // really took it. Tests with another file name replace it.
        rig.nextFileName = [this] { return tmp.file("run.wmv"); };
    }

    void Run(uint32_t ms) { rig.RunWithSound(ms); }

    void Mark(TCapTypeRootClass* cap)
    {
        ASSERT_TRUE(cap->UsesMarkers());
        ASSERT_NE(cap->MarkerList, nullptr);
        // The time comes from the capture's own clock and is kept before it is handed over, so the
        // test expects exactly the value the list was given.
        markerMs.push_back(uint32_t(cap->ElapsedMs.load()));
        cap->MarkerList->AddMarker(markerMs.back());
    }

    // Start, 3 s, a pause of 1.5 s with a marker in it, 1.5 s, a marker,
    // 5.5 s with a marker, stop.
    void Record()
    {
        // The capture is begun before there is a game. Recording can start only once the engine
        // shows one, so the short run after it must come before the checks.
        BeginCapture(rig.window, tmp.file("run.wmv"), 3, true);
        rig.engine.GameAppears("Game", 320, 240);
        Run(20);
        TCapTypeRootClass* cap = CurrentCapType();
        ASSERT_NE(cap, nullptr);
        ASSERT_TRUE(cap->Recording) << cap->StartError;
        ASSERT_TRUE(cap->AudioRecording);
        ASSERT_EQ(cap->FileName, tmp.file("run.wmv"));
        // Set on the running capture's own list and before the first marker, so that all three
        // names follow the template.
        cap->MarkerList->SetNameTemplate(AsfMarkerName, "run");
        Run(3000);
        cap->TogglePause();
        // The capture and the engine are paused together, and go on together after 700 + 800 =
        // 1500 ms.
        rig.engine.EngineSetPaused(1);
        Run(700);
        Mark(cap);
        Run(800);
        cap->TogglePause();
        rig.engine.EngineSetPaused(0);
        Run(1500);
        Mark(cap);
        Run(4000);
        Mark(cap);
        Run(1500);
        // Read before the stop, because the capture object is not used after it.
        elapsedMs = cap->ElapsedMs;
        rig.Stop();
        EXPECT_FALSE(CaptureStopRequested);
    }
};

TEST_F(WmvEndToEnd, Wmv2WithPcmAndMarkers)
{
    Record();
    // An ASSERT inside Record leaves only Record, so without this check the test would go on to
    // probe a file that may not exist.
    if (HasFatalFailure())
        return;
    const std::string path = tmp.file("run.wmv");
    const Probe p = ProbeFile(path);
    EXPECT_EQ(p.codec, "wmv2");
    EXPECT_EQ(p.width, "320");
    EXPECT_EQ(p.height, "240");
    // The picture rate as the stamps give it (the test's clock moves in 5 ms steps).
    EXPECT_NEAR(p.frames / p.videoSeconds, CapFps, 0.2);
    // For 10 s at 15 pictures per second this asks for 150 pictures, one more or less; the length
    // below may differ by 1.5 picture times, 0.1 s.
    EXPECT_NEAR(double(p.frames), elapsedMs / 1000.0 * CapFps, 1.0);
    EXPECT_NEAR(p.videoSeconds, elapsedMs / 1000.0, 1.5 / CapFps);
    EXPECT_EQ(p.audioCodec, "pcm_s16le");
    // 22050 frames of four bytes are 88200 bytes per second, so 14700 bytes last one sixth of a
    // second. It serves as the unit of tolerance for sound.
    const double buffer = 14700.0 / 88200.0;
    EXPECT_NEAR(p.audioSeconds, p.videoSeconds, buffer);

    const std::vector<int32_t> serials = PictureSerials(path, 320, 240);
    // Each packet must decode to one picture. A damaged or undecodable one would make the list
    // shorter than the packet count.
    ASSERT_EQ(long(serials.size()), p.frames);
    for (size_t i = 1; i < serials.size(); ++i)
        EXPECT_GT(serials[i], serials[i - 1]) << "picture " << i;
    // Every frame of the engine while recording, none twice: the pause
    // leaves one gap.
    size_t gaps = 0;
    // Serials 44, 45, 46, 69 count as one gap. No gap at all passes too.
    for (size_t i = 1; i < serials.size(); ++i)
        gaps += serials[i] != serials[i - 1] + 1;
    EXPECT_LE(gaps, 1u);

    size_t swapped = 0;
    const std::vector<int64_t> jumps = PatternJumps(DecodedSound(path), swapped);
    EXPECT_EQ(swapped, 0u);
    // Exactly one jump means that no sound was lost or repeated outside the pause.
    ASSERT_EQ(jumps.size(), 1u);
    // 33075 missing frames are the 1.5 s of the pause; two buffers, a third of a second, are
    // allowed either way.
    EXPECT_NEAR(jumps[0] / 22050.0, 1.5, 2 * buffer);

    const auto chapters = RunProgram({"ffprobe", "-v", "error", "-show_entries",
                                      "chapter=start_time:chapter_tags=title", "-of", "csv=p=0", path});
    std::ostringstream want;
    char line[96];
    for (size_t i = 0; i < markerMs.size(); ++i) {
        // Builds the row ffprobe prints for a chapter, start first and then title, with marker
        // numbers from 1: 3720 ms gives "3.720000,1 at " and the formatted time. Comparing the
        // whole text also checks the number of chapters and their order.
        std::snprintf(line, sizeof line, "%.6f,%zu at %s\n", markerMs[i] / 1000.0, i + 1,
                      TAsfMarkerListClass::FormatMarkerTime(markerMs[i]).c_str());
        want << line;
    }
    EXPECT_EQ(chapters.out, want.str());
    EXPECT_EQ(testsupport::FfprobeEntry(path, "", "format_tags=title"), "Level one");
    // The author set in MediaAuthor comes back under the tag name artist.
    EXPECT_EQ(testsupport::FfprobeEntry(path, "", "format_tags=artist"), "Kim");
    EXPECT_EQ(testsupport::FfprobeEntry(path, "", "format_tags=copyright"), "(c) Kim");
}

// The markers go in once the file is closed. A runtime whose editor first
// finds a link planted in the recording's place (to the recording, moved).
class LinkPlantingWmFormat final : public plat::wm::IWmFormat {
public:
    // The inner runtime is held by reference and must outlive this object; the paths are owned
    // copies.
    LinkPlantingWmFormat(plat::wm::IWmFormat& inner, std::string path, std::string moved)
        : m_inner(inner), m_path(std::move(path)), m_moved(std::move(moved))
    {
    }
    std::unique_ptr<plat::wm::IWMWriter> CreateWriter() override { return m_inner.CreateWriter(); }
    std::unique_ptr<plat::wm::IWMMetadataEditor> CreateEditor() override
    {
        // Only a finished recording (the object that armed the engine wrote none).
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(m_path))) {
            // The check looks at the directory entry itself and not through a link, so a second
            // editor finds the link and plants nothing more. The rename comes first because a link
            // cannot be created under a name that is taken.
            std::filesystem::rename(m_path, m_moved);
            std::filesystem::create_symlink(m_moved, m_path);
        }
        return m_inner.CreateEditor();
    }

private:
    plat::wm::IWmFormat& m_inner;
    std::string m_path, m_moved;
};

TEST_F(WmvEndToEnd, ALinkInTheRecordingsPlaceIsNotEditedAndTheUserHears)
{
    LinkPlantingWmFormat planting(*runtime, tmp.file("run.wmv"), tmp.file("moved.wmv"));
    // Takes the place of the fixture's runtime until the test ends.
    plat::ScopedPlatform withPlanting{plat::Platform{.wmFormat = &planting}};
    CaptureStopReason stopped;
    rig.onStopped = [&](CaptureStopReason reason) { stopped = std::move(reason); };
    BeginCapture(rig.window, tmp.file("run.wmv"), 3, true, rig.onStopped);
    rig.engine.GameAppears("Game", 320, 240);
    Run(20);
    TCapTypeRootClass* cap = CurrentCapType();
    ASSERT_TRUE(cap && cap->Recording) << (cap ? cap->StartError : "");
    cap->MarkerList->SetNameTemplate(AsfMarkerName, "run");
    Run(1000);
    // The marker is what gives the program a reason to edit the closed file.
    Mark(cap);
    Run(500);
    rig.Stop();
    // The recording itself is kept; the stop reason tells the user that its markers are not in it.
    EXPECT_EQ(stopped.file.reason, FileStopReason::MarkersNotAdded);
    EXPECT_TRUE(std::filesystem::is_symlink(tmp.file("run.wmv")));
    const auto chapters = RunProgram({"ffprobe", "-v", "error", "-show_entries", "chapter=start_time", "-of",
                                      "csv=p=0", tmp.file("moved.wmv")});
    // The file behind the link has no chapters, so the edit did not follow the link either.
    EXPECT_EQ(chapters.out, "");
}

TEST_F(WmvEndToEnd, Wma8SoundWithAnOddWidth)
{
    AsfEncodingModeA = 1;
    AsfAudioCodecId = 0;
    {
        auto info = plat::wm::CreateInstalledCodecInfo();
        std::string name;
        // The format index is looked up among the installed codecs and not written down here,
        // since it depends on their list.
        ChooseDefaultWmAudioFormat(info.get(), 0, &AsfAudioFormatIndex, &name, &AsfAudioBps);
    }
    ASSERT_GE(AsfAudioFormatIndex, 0);
    rig.nextFileName = [this] { return tmp.file("odd.wmv"); };
    BeginCapture(rig.window, tmp.file("odd.wmv"), 3, true);
    rig.engine.GameAppears("Game", 321, 241);
    Run(20);
    TCapTypeRootClass* cap = CurrentCapType();
    ASSERT_TRUE(cap && cap->Recording) << (cap ? cap->StartError : "");
    Run(3000);
    elapsedMs = cap->ElapsedMs;
    rig.Stop();
    const Probe p = ProbeFile(tmp.file("odd.wmv"));
    EXPECT_EQ(p.codec, "wmv2");
    // The last column and row are cut, not the recording refused.
    EXPECT_EQ(p.width, "320");
    EXPECT_EQ(p.height, "240");
    EXPECT_EQ(p.audioCodec, "wmav2");
    EXPECT_EQ(testsupport::FfprobeEntry(tmp.file("odd.wmv"), "a:0", "stream=sample_rate"), "22050");
    EXPECT_NEAR(double(p.frames), elapsedMs / 1000.0 * CapFps, 1.0);
    // One encoder frame of sound (2048 samples) may come on top.
    EXPECT_NEAR(p.audioSeconds, p.videoSeconds, 14700.0 / 88200.0 + 2048.0 / 22050);
    // Decodes everything and throws it away. At this log level ffmpeg prints only errors, so empty
    // output means that both streams decoded without one.
    EXPECT_EQ(testsupport::RunProgram({"ffmpeg", "-v", "error", "-i", tmp.file("odd.wmv"), "-f", "null", "-"}).err,
              "");
}

TEST_F(WmvEndToEnd, AStartThatCannotBeWrittenSaysSoAndRecordsNothing)
{
    // One combination of codec settings that cannot start, with the text the user must get.
    struct Case {
        const char* what;
        int32_t videoCodec, audioCodec, audioFormat, modeA;
        std::string message;
    };
    // The language file is loaded before the table is built, because the expected texts are
    // fetched while it is built.
    SelectDefaultLanguageFile();
    LoadLanguageFile();
    rig.nextFileName = [this] { return tmp.file("bad.wmv"); };
    const Case cases[] = {
        {"no audio codec", 1, -1, 3, 1, TCapTypeWmvClass::AudioCodecMissingText()},
        {"no video codec", -1, 0, 3, 1, TCapTypeWmvClass::CreateFailedText()},
        {"variable-rate WMA, which is not here", 1, 0, 5003, 2, TCapTypeWmvClass::VbrAudioMissingText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AsfVideoCodecId = c.videoCodec;
        AsfAudioCodecId = c.audioCodec;
        AsfAudioFormatIndex = c.audioFormat;
        AsfEncodingModeA = c.modeA;
        // Clears the boxes of the case before, so that exactly one box can be asked for in each
        // round.
        rig.dialogs.ClearCalls();
        rig.dialogs.QueueButton(plat::IDOK);
        BeginCapture(rig.window, tmp.file("bad.wmv"), 3, true);
        rig.engine.GameAppears("Game", 320, 240);
        Run(20);
        TCapTypeRootClass* cap = CurrentCapType();
        ASSERT_NE(cap, nullptr);
        // A capture object still exists after the failed start; it carries the error text and has
        // to be stopped like a running one.
        EXPECT_FALSE(cap->Recording);
        EXPECT_EQ(cap->StartError, c.message);
        ASSERT_EQ(rig.dialogs.MessageBoxes().size(), 1u);
        EXPECT_EQ(rig.dialogs.MessageBoxes()[0].text, c.message);
        rig.Stop();
        // The game leaves so that the next round's appearance is a new one and leads to a new
        // start.
        rig.engine.GameLeaves();
        Run(20);
        EXPECT_FALSE(std::filesystem::exists(tmp.file("bad.wmv")));
    }
    // If the two texts were equal, a case could pass with the wrong message.
    EXPECT_NE(TCapTypeWmvClass::AudioCodecMissingText(), TCapTypeWmvClass::CreateFailedText());
    EXPECT_NE(TCapTypeWmvClass::CreateFailedText().find("Windows Media"), std::string::npos);
    EXPECT_NE(TCapTypeWmvClass::VbrAudioMissingText().find("variable bit rate"), std::string::npos);
    CloseLanguageFile();
}

} // namespace
