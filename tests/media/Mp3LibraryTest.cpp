// The MP3 encoder library layer: the configuration record's bytes, the
// loader's search and its failures, and the five entry points over the real
// libmp3lame.
#include "platform/mp3/Mp3Library.h"

#include "platform/riff/RiffBytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace plat::mp3;

namespace {

// The five typed entry points. Each stays null until bound, so All tells whether a library offers
// the complete set.
struct Entries {
    Mp3InitStreamFn init = nullptr;
    Mp3EncodeChunkFn encode = nullptr;
    Mp3DeinitStreamFn deinit = nullptr;
    Mp3CloseStreamFn close = nullptr;
    Mp3WriteVbrTagFn vbrTag = nullptr;
    bool All() const { return init && encode && deinit && close && vbrTag; }
};

// A name the library lacks leaves its pointer null instead of failing here. The addresses belong
// to the module, so it has to stay loaded while they are called.
Entries Bind(const Mp3Module& m)
{
    Entries e;
    e.init = reinterpret_cast<Mp3InitStreamFn>(m.Symbol(kInitStreamName));
    e.encode = reinterpret_cast<Mp3EncodeChunkFn>(m.Symbol(kEncodeChunkName));
    e.deinit = reinterpret_cast<Mp3DeinitStreamFn>(m.Symbol(kDeinitStreamName));
    e.close = reinterpret_cast<Mp3CloseStreamFn>(m.Symbol(kCloseStreamName));
    e.vbrTag = reinterpret_cast<Mp3WriteVbrTagFn>(m.Symbol(kWriteVbrTagName));
    return e;
}

std::array<uint8_t, kConfigBytes> Record(uint32_t rate, int32_t mode, uint32_t kbps)
{
    Mp3Config c;
    c.inputRate = rate;
    c.mode = mode;
    c.bitrateKbps = kbps;
    // 1 stands for the rates from 32000 Hz up, 0 for the lower ones with their shorter frames.
    c.mpegVersion = rate >= 32000 ? 1 : 0;
    // The low byte is the quality and the high byte its complement: 6 and 249 add up to 255.
    c.qualityWord = uint16_t(6 + 256 * 249);
    std::array<uint8_t, kConfigBytes> r{};
    WriteConfig(c, r.data());
    return r;
}

// A 440 Hz tone, interleaved.
std::vector<int16_t> Tone(uint32_t rate, int channels, uint32_t frames)
{
    std::vector<int16_t> v(size_t(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[size_t(i) * channels + c] = int16_t(8000 * std::sin(2 * M_PI * 440 * i / rate));
    return v;
}

class LameLibrary : public ::testing::Test {
protected:
    // No folder is given, so only the plain name is tried. A missing library skips the test, but
    // one that is there without all five entry points fails it.
    void SetUp() override
    {
        m_module = LoadMp3Module(kDefaultLibraryFileName, "");
        if (!m_module)
            GTEST_SKIP() << "libmp3lame.so.0 is not installed";
        e = Bind(*m_module);
        ASSERT_TRUE(e.All());
    }
    // Held for the whole test because e points into it.
    std::unique_ptr<Mp3Module> m_module;
    Entries e;
};

} // namespace

TEST(Mp3Config, RecordIsLittleEndianFieldByField)
{
    Mp3Config c;
    c.inputRate = 44100;
    c.mode = kModeMono;
    c.bitrateKbps = 128;
    c.maxBitrateKbps = 256;
    c.mpegVersion = 1;
    c.writeVbrHeader = 1;
    c.vbrEnabled = 1;
    c.vbrQuality = 6;
    c.abrBps = 128000;
    c.vbrMethod = kVbrMethodAbr;
    c.noReservoir = 1;
    c.qualityWord = uint16_t(2 + 256 * 253);
    // Four bytes longer than the record and filled with 0xEE, so that both a write past its end
    // and a reserved byte left unwritten show up.
    std::array<uint8_t, kConfigBytes + 4> r;
    r.fill(0xEE);
    WriteConfig(c, r.data());

    using plat::riff::GetU16;
    using plat::riff::GetU32;
    // Offset and expected value. The first three are not set by this test: WriteConfig supplies
    // them and ReadConfig insists on them. 0xFFFFFFFF at 32 is the preset's default of -1.
    const std::vector<std::pair<size_t, uint32_t>> fields = {
        {0, 256},  {4, 1},  {8, 331}, {12, 44100}, {16, 0},      {20, 3}, {24, 128}, {28, 256},
        {32, 0xFFFFFFFF}, {36, 1}, {40, 0}, {44, 0}, {48, 0}, {52, 0}, {56, 0}, {60, 0},
        {64, 1},   {68, 1}, {72, 6},  {76, 128000}, {80, 4},      {84, 1}, {88, 0},
    };
    for (const auto& [offset, value] : fields)
        EXPECT_EQ(GetU32(r.data() + offset), value) << "offset " << offset;
    // Low byte first: 2 + 256 * 253 is stored as 2, 253.
    EXPECT_EQ(r[92], 2);
    EXPECT_EQ(r[93], 253);
    EXPECT_EQ(GetU16(r.data() + 92), 2 + 256 * 253);
    for (size_t i = 94; i < kConfigBytes; ++i)
        ASSERT_EQ(r[i], 0) << "reserved byte " << i;
    EXPECT_EQ(r[kConfigBytes], 0xEE) << "written past the record";

    // Reading the same bytes back shows that both directions agree on the offsets, also for the
    // preset, which was never set.
    Mp3Config back;
    ASSERT_TRUE(ReadConfig(r.data(), kConfigBytes, back));
    EXPECT_EQ(back.abrBps, 128000u);
    EXPECT_EQ(back.qualityWord, 2 + 256 * 253);
    EXPECT_EQ(back.preset, -1);
}

TEST(Mp3Config, ReadRefusesShortOrForeignRecords)
{
    auto r = Record(44100, kModeJointStereo, 128);
    Mp3Config c;
    EXPECT_FALSE(ReadConfig(r.data(), kConfigBytes - 1, c));
    EXPECT_FALSE(ReadConfig(nullptr, kConfigBytes, c));
    for (size_t offset : {0u, 4u, 8u}) {
        // Each round spoils a fresh copy in one place. Flipping the lowest bit is enough: 256
        // becomes 257, 1 becomes 0 and 331 becomes 330.
        auto bad = r;
        bad[offset] ^= 1;
        EXPECT_FALSE(ReadConfig(bad.data(), bad.size(), c)) << "offset " << offset;
    }
    // The untouched record is accepted, so the refusals above come from the changes alone.
    EXPECT_TRUE(ReadConfig(r.data(), r.size(), c));
}

TEST(Mp3Loader, TriesThePlainNameThenTheProgramFolder)
{
    std::vector<std::string> tried;
    // Notes each path and finds nothing, which makes the loader go on to its next place.
    SetMp3ModuleOpener([&](const std::string& path) -> std::unique_ptr<Mp3Module> {
        tried.push_back(path);
        return nullptr;
    });
    EXPECT_EQ(LoadMp3Module("libfoo.so.0", "/opt/orvanta/"), nullptr);
    // The opener is shared by the whole program. Null brings the real one back, which the tests
    // that load libraries need.
    SetMp3ModuleOpener(nullptr);
    // Folder and name are joined as they are, so the folder must end with its slash.
    EXPECT_EQ(tried, (std::vector<std::string>{"libfoo.so.0", "/opt/orvanta/libfoo.so.0"}));
}

TEST(Mp3Loader, MissingOrForeignLibraryGivesNoEntryPoints)
{
    EXPECT_EQ(LoadMp3Module("libno-such-mp3-encoder.so.0", "/nonexistent/"), nullptr);
    // A library that loads but is not the encoder: no entry point at all.
    auto other = LoadMp3Module("libm.so.6", "");
    // Loading succeeds for any library that can be opened; whether it is an encoder shows only
    // when its names are looked up.
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(Bind(*other).init);
    EXPECT_FALSE(Bind(*other).vbrTag);
}

TEST(Mp3Loader, LibraryFileNameCanBePointedElsewhere)
{
    EXPECT_EQ(LibraryFileName(), kDefaultLibraryFileName);
    SetLibraryFileName("libother.so");
    EXPECT_EQ(LibraryFileName(), "libother.so");
    // An empty name restores the default, and it also undoes the change for the tests that follow.
    SetLibraryFileName("");
    EXPECT_EQ(LibraryFileName(), kDefaultLibraryFileName);
}

TEST_F(LameLibrary, ChunkSizesFollowRateAndChannels)
{
    struct Case {
        uint32_t rate;
        int32_t mode;
        uint32_t kbps;
        uint32_t samples; // frame x channels
    };
    for (const Case& k : std::vector<Case>{{44100, kModeJointStereo, 128, 2304},
                                           {44100, kModeMono, 64, 1152},
                                           {48000, kModeDualChannel, 192, 2304},
                                           {22050, kModeMono, 32, 576},
                                           {8000, kModeJointStereo, 24, 1152}}) {
        SCOPED_TRACE(k.rate);
        const auto r = Record(k.rate, k.mode, k.kbps);
        uint32_t samples = 0, bufferSize = 0, handle = 0;
        // init reports the values it wants per chunk, the output space one call may need, and the
        // handle for the later calls.
        ASSERT_EQ(e.init(r.data(), &samples, &bufferSize, &handle), kOk);
        EXPECT_EQ(samples, k.samples);
        // For 2304 values this is 2880 + 7200 + 1441 = 11521 bytes.
        EXPECT_EQ(bufferSize, k.samples * 5 / 4 + 7200 + 1441); // and a held-back frame
        // Zero is kept free to mean that there is no stream.
        EXPECT_NE(handle, 0u);
        EXPECT_EQ(e.close(handle), kOk);
    }
}

TEST_F(LameLibrary, EncodesFlushesOnceAndCloses)
{
    const auto r = Record(44100, kModeJointStereo, 128);
    uint32_t samples = 0, bufferSize = 0, handle = 0;
    ASSERT_EQ(e.init(r.data(), &samples, &bufferSize, &handle), kOk);
    std::vector<uint8_t> out(bufferSize);
    const auto tone = Tone(44100, 2, 44100);
    uint64_t total = 0;
    // Whole chunks only: 88200 values give 38 of them, and the last 648 are left out.
    for (size_t at = 0; at + samples <= tone.size(); at += samples) {
        uint32_t written = 0;
        ASSERT_EQ(e.encode(handle, samples, tone.data() + at, out.data(), &written), kOk);
        ASSERT_LE(written, bufferSize);
        // Whole frames only (417 or 418 bytes at 128 kbit/s, 44100 Hz), so that
        // a caller may drop or repeat one call's bytes.
        for (uint32_t p = 0; p < written;) {
            // Walks from frame header to frame header; a wrong length at one frame makes the next
            // look-up miss its 0xFF.
            ASSERT_EQ(out[p], 0xFF) << "at " << p << " of " << written;
            // MPEG-1 Layer III; the mask ignores the lowest bit, which only tells whether a
            // checksum follows.
            ASSERT_EQ(out[p + 1] & 0xFE, 0xFA);
            // 144 * 128000 / 44100 = 417.96, so most frames carry a padding byte, marked by this
            // bit.
            p += (out[p + 2] & 2) ? 418 : 417;
            ASSERT_LE(p, written) << "a frame cut off";
        }
        total += written;
    }
    uint32_t tail = 0;
    // The encoder still holds frames after the last chunk; deinit hands them over but leaves the
    // handle open for close.
    ASSERT_EQ(e.deinit(handle, out.data(), &tail), kOk);
    EXPECT_GT(tail, 0u);
    total += tail;
    // A second flush gives nothing more.
    uint32_t again = 99;
    EXPECT_EQ(e.deinit(handle, out.data(), &again), kOk);
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(e.close(handle), kOk);
    // 128 kbit/s for about one second, within a few frames.
    EXPECT_NEAR(double(total), 16000.0, 3 * 418.0);
    // The handle was given up by the first close and is now unknown.
    EXPECT_EQ(e.close(handle), kErrInvalidHandle);
}

TEST_F(LameLibrary, RefusesWhatCouldOverrunOrIsNotARecord)
{
    auto r = Record(44100, kModeJointStereo, 128);
    uint32_t samples = 0, bufferSize = 0, handle = 0;
    ASSERT_EQ(e.init(r.data(), &samples, &bufferSize, &handle), kOk);
    std::vector<uint8_t> out(bufferSize);
    // One stereo pair more than a chunk. The buffer really holds that many, so the call is refused
    // for its count alone.
    std::vector<int16_t> many(samples + 2);
    // Set to something other than zero, to show that a refused call still clears it.
    uint32_t written = 7;
    EXPECT_EQ(e.encode(handle, samples + 2, many.data(), out.data(), &written), kErrTooManySamples);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(e.encode(handle + 1000, 2, many.data(), out.data(), &written), kErrInvalidHandle);
    EXPECT_EQ(e.close(handle), kOk);

    r[1] = 0; // not the LHV1 kind
    EXPECT_EQ(e.init(r.data(), &samples, &bufferSize, &handle), kErrInvalidFormat);
    // A well-formed record with an impossible rate, which gets a different code from a record of
    // the wrong kind.
    auto noRate = Record(0, kModeMono, 64);
    EXPECT_EQ(e.init(noRate.data(), &samples, &bufferSize, &handle), kErrInvalidFormatParameters);
}
