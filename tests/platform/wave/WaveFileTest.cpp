/*
 * Builds RIFF file images in memory, byte by byte, and checks which of them ParseWaveFile takes
 * and what format and sample count it reports. Fmt or Extensible makes the format chunk's body,
 * Riff joins the chunks behind a header, and a table pairs the images with the expected results.
 * The same builders write real files for the PlaySound checks on the fake and on the Pulse
 * backend. The Pulse test changes PULSE_SERVER for the whole process and puts it back at its end.
 * The last test is separate and covers the numbering of repeated device names.
 */
#include "platform/wave/DeviceNames.h"
#include "platform/wave/FakeWave.h"
#include "platform/wave/WaveFile.h"

#include "platform/riff/RiffBytes.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using namespace plat;

namespace {

// A small WAV writer for the cases: chunks as given, sizes as given.
struct Chunk {
    std::string id;
    std::string body;
    int64_t declaredSize = -1; // -1: the body's size
};

std::string Le32(uint32_t v)
{
    std::string s(4, '\0');
    riff::PutU32(reinterpret_cast<uint8_t*>(s.data()), v);
    return s;
}

// The buffer holds at least 18 bytes because all seven fields are always written (2+2+4+4+2+2+2),
// and is cut to the asked size afterwards. Size 16 thus drops the last field, the extension
// length; size 40 stores 40 - 18 = 22 there and leaves the extension itself zero.
std::string Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t size = 16)
{
    std::string s(std::max<size_t>(size, 18), '\0');
    auto* p = reinterpret_cast<uint8_t*>(s.data());
    // Bytes in one frame: 2 channels of 16 bits give 4, and the Mp3 case with 0 bits gives 0.
    const uint16_t block = uint16_t(channels * bits / 8);
    riff::FieldWriter(p).u16(tag).u16(channels).u32(rate).u32(rate * block).u16(block).u16(bits).u16(
        uint16_t(size > 18 ? size - 18 : 0));
    s.resize(size);
    return s;
}

std::string Riff(const std::vector<Chunk>& chunks, const char* type = "WAVE")
{
    std::string body = type;
    for (const Chunk& c : chunks) {
        // A declared size replaces the real one in the header only, so a case can promise more
        // bytes than follow.
        body += c.id + Le32(uint32_t(c.declaredSize < 0 ? c.body.size() : size_t(c.declaredSize))) + c.body;
        // RIFF chunks start at even offsets, so an odd body is followed by one zero that its size
        // does not count: "abc" declares 3 and takes 4 bytes. A parser that forgets the pad would
        // miss the next chunk.
        if (c.body.size() % 2 && c.declaredSize < 0)
            body += '\0';
    }
    return "RIFF" + Le32(uint32_t(body.size())) + body;
}

// The outer tag says only "extensible"; the sub-format GUID tells what the samples are, which is
// why the PCM and float cases differ in nothing else.
std::string Extensible(const Guid& sub)
{
    std::string s = Fmt(kWaveFormatExtensible, 2, 44100, 16, 40);
    auto* p = reinterpret_cast<uint8_t*>(s.data());
    riff::PutU16(p + kExtValidBits, 16);
    riff::PutU32(p + kExtChannelMask, 3);
    std::memcpy(p + kExtSubFormat, sub.data(), 16);
    return s;
}

// For a case with ok false the last three fields are not looked at and keep their zeros.
struct FileCase {
    const char* name;
    std::string bytes;
    bool ok;
    uint32_t rate = 0;
    uint16_t channels = 0;
    size_t samples = 0;
};

// GoogleTest finds this by argument lookup and prints the name instead of dumping the struct's
// bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class WaveFileCases : public testing::TestWithParam<FileCase> {};

TEST_P(WaveFileCases, ReadsOnlyWhatTheFileHolds)
{
    const FileCase& c = GetParam();
    WaveFileData d;
    ASSERT_EQ(ParseWaveFile(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), d), c.ok);
    if (!c.ok)
        return;
    // Holds for the extensible case too, so the parser has to report a PCM sub-format under the
    // plain PCM tag.
    EXPECT_EQ(d.format.wFormatTag, kWaveFormatPcm);
    EXPECT_EQ(d.format.nSamplesPerSec, c.rate);
    EXPECT_EQ(d.format.nChannels, c.channels);
    EXPECT_EQ(d.samples.size(), c.samples);
}

// 400 bytes are 100 whole frames of 16-bit stereo or 400 frames of 8-bit mono, so nothing is cut
// from the end in the ordinary cases.
const std::string kData(400, '\x11');

// Data that runs past the end is cut, not refused: a size of 1 << 30 with 400 bytes present gives
// 400. A partial frame goes as well: 403 bytes in frames of 4 leave 400. The format chunk gets no
// such leeway, so 14 bytes, or 4000 declared with 16 present, fail the file. The last case passes
// its length of 10 explicitly because the text has zero bytes inside.
INSTANTIATE_TEST_SUITE_P(
    Files, WaveFileCases,
    testing::Values(
        FileCase{"Plain", Riff({{"fmt ", Fmt(1, 2, 22050, 16)}, {"data", kData}}), true, 22050, 2, 400},
        FileCase{"Fmt18", Riff({{"fmt ", Fmt(1, 1, 8000, 8, 18)}, {"data", kData}}), true, 8000, 1, 400},
        FileCase{"ExtensiblePcm", Riff({{"fmt ", Extensible(kSubtypePcm)}, {"data", kData}}), true, 44100, 2, 400},
        FileCase{"OddChunkFirst", Riff({{"LIST", "abc"}, {"fmt ", Fmt(1, 2, 22050, 16)}, {"data", kData}}), true,
                 22050, 2, 400},
        FileCase{"DataBeyondTheFile", Riff({{"fmt ", Fmt(1, 2, 22050, 16)}, {"data", kData, 1 << 30}}), true, 22050,
                 2, 400},
        FileCase{"DataNotWholeFrames", Riff({{"fmt ", Fmt(1, 2, 22050, 16)}, {"data", std::string(403, 'x')}}),
                 true, 22050, 2, 400},
        FileCase{"FmtTooShort", Riff({{"fmt ", Fmt(1, 2, 22050, 16).substr(0, 14)}, {"data", kData}}), false},
        FileCase{"FmtBeyondTheFile", Riff({{"fmt ", Fmt(1, 2, 22050, 16), 4000}}), false},
        FileCase{"Mp3", Riff({{"fmt ", Fmt(0x55, 2, 44100, 0)}, {"data", kData}}), false},
        FileCase{"ExtensibleFloat", Riff({{"fmt ", Extensible(kSubtypeIeeeFloat)}, {"data", kData}}), false},
        FileCase{"ZeroRate", Riff({{"fmt ", Fmt(1, 2, 0, 16)}, {"data", kData}}), false},
        FileCase{"NoData", Riff({{"fmt ", Fmt(1, 2, 22050, 16)}}), false},
        FileCase{"NoFormat", Riff({{"data", kData}}), false},
        FileCase{"NotWave", Riff({{"fmt ", Fmt(1, 2, 22050, 16)}, {"data", kData}}, "AVI "), false},
        FileCase{"Truncated", std::string("RIFF\x10\0\0\0WA", 10), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FakeSounds, PlaySoundReadsTheFileAndLogsTheCall)
{
    testsupport::TempDir dir;
    const std::string good = dir.file("start.wav");
    testsupport::WriteFileBytes(good, Riff({{"fmt ", Fmt(1, 1, 22050, 16)}, {"data", kData}}));
    const std::string bad = dir.file("bad.wav");
    testsupport::WriteFileBytes(bad, "not a wave file");

    FakeWave wave;
    EXPECT_TRUE(wave.PlaySound(good.c_str(), SND_FILENAME | SND_NODEFAULT | SND_NOWAIT));
    // Failed calls are logged too, which is why four entries are expected below.
    EXPECT_FALSE(wave.PlaySound(bad.c_str(), SND_FILENAME));
    EXPECT_FALSE(wave.PlaySound(dir.file("missing.wav").c_str(), SND_FILENAME));
    // A null name has no file to read; the purge still counts as a success and is logged with an
    // empty name.
    EXPECT_TRUE(wave.PlaySound(nullptr, SND_PURGE));
    const auto calls = wave.Sounds();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].name, good);
    EXPECT_TRUE(calls[0].result);
    EXPECT_EQ(calls[0].format.nSamplesPerSec, 22050u);
    EXPECT_EQ(calls[0].bytes, 400u);
    EXPECT_EQ(calls[0].samples, std::vector<uint8_t>(kData.begin(), kData.end()));
    EXPECT_FALSE(calls[1].result);
    EXPECT_TRUE(calls[3].name.empty());
}

// Without a sound server the real backend has no devices and every open
// fails at once; nothing hangs and nothing is spawned.
TEST(PulseWithoutServer, ReportsNoDevicesAndFailsQuickly)
{
    testsupport::TempDir dir;
    const char* old = std::getenv("PULSE_SERVER");
    // Copied because the pointer from getenv may no longer be valid once setenv has changed the
    // variable.
    const std::string saved = old ? old : "";
    // The directory is new and empty, so no server can be listening on this socket path.
    setenv("PULSE_SERVER", ("unix:" + dir.file("no-such-socket")).c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    {
        // The inner block destroys the backend before the clock is read, so a slow shutdown counts
        // against the three seconds as well.
        auto wave = CreatePulseWave();
        EXPECT_EQ(wave->waveInGetNumDevs(), 0u);
        EXPECT_EQ(wave->waveOutGetNumDevs(), 0u);
        HWAVEIN in = 0;
        WaveNotify fn{.function = [](uint32_t, UINT, uintptr_t, WAVEHDR*) {}};
        EXPECT_EQ(wave->waveInOpen(&in, WAVE_MAPPER, MakePcmFormat(22050, 2, 16), fn, 0, CALLBACK_FUNCTION),
                  MMSYSERR_NODRIVER);
        HWAVEOUT out = 0;
        EXPECT_EQ(wave->waveOutOpen(&out, WAVE_MAPPER, MakePcmFormat(22050, 2, 16), fn, 0, CALLBACK_FUNCTION),
                  MMSYSERR_NODRIVER);
        LoopbackHandle h = 0;
        // Creating the handle needs no server; opening it does. It can still be freed after the
        // failed open.
        ASSERT_EQ(wave->LoopbackCreate(&h), kLoopbackOk);
        EXPECT_LT(wave->LoopbackOpen(h, -1), 0);
        EXPECT_EQ(wave->LoopbackFree(&h), kLoopbackOk);
        const std::string file = dir.file("s.wav");
        // The file is a valid one, so the refusal comes from the missing server and not from the
        // parser.
        testsupport::WriteFileBytes(file, Riff({{"fmt ", Fmt(1, 1, 22050, 16)}, {"data", kData}}));
        EXPECT_FALSE(wave->PlaySound(file.c_str(), SND_FILENAME));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // A variable that was not set is removed again, since setting it to an empty text would not be
    // the same state.
    if (old)
        setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
}

} // namespace

namespace {

// Alike devices get " (2)", " (3)"; a shortened name keeps that number.
TEST(DeviceNames, RepeatedNamesAreNumberedAndTheNumberIsFound)
{
    const std::vector<std::string> names =
        plat::UniqueProductNames({"Monitor of Null Output", "Monitor of Null Output", "Mic (USB)",
                                  "A very long device description that is cut", "A very long device description that is cut"});
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[1], "Monitor of Null Output (2)");
    // The first long name fills the limit exactly. Its twin below has to fit the same limit with
    // the number included, so more of its text is cut.
    EXPECT_EQ(names[3].size(), plat::kDeviceNameBytes);
    EXPECT_EQ(plat::RepeatSuffix(names[4]), " (2)");
    EXPECT_LE(names[4].size(), plat::kDeviceNameBytes);
    // A suffix counts only as a space and bracketed digits at the very end, with a name before it:
    // "(USB)" and "()" have no number, "(2)" has no name and "Mic (2) x" goes on after it.
    struct Case {
        const char* name;
        const char* suffix;
    } cases[] = {{"Monitor of Null Output (2)", " (2)"}, {"Out (12)", " (12)"}, {"Mic (USB)", ""},
                 {"Mic ()", ""}, {"(2)", ""}, {"Monitor of Null Output", ""}, {"Mic (2) x", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(plat::RepeatSuffix(c.name), c.suffix) << c.name;
}

} // namespace
