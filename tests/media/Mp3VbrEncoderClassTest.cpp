// The MP3 encoder object over a scripted library: the configuration it
// makes, the chunking and widening of samples, priming, flushing and closing,
// the format list and the AVI headers of an MP3 stream.
#include "media/Mp3VbrEncoderClass.h"

#include "FakeMp3Library.h"
#include "core/Folders.h"
#include "platform/acm/WaveFormat.h"
#include "platform/riff/RiffBytes.h"

#include "support/BuildTreeSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace riff = plat::riff;
namespace mp3 = plat::mp3;

namespace {

// The system layer for every test here: the MP3 library is looked for in the program folder.
const auto* const kSystem = testsupport::InstallBuildTreeSystem();

riff::WaveFormatEx Pcm(uint32_t rate, uint16_t channels, uint16_t bits = 16) { return plat::MakePcmFormat(rate, channels, bits); }

// The record as the object holds it, which needs no open stream.
mp3::Mp3Config ConfigOf(const TMp3EncoderClass& e)
{
    mp3::Mp3Config c;
    EXPECT_TRUE(mp3::ReadConfig(e.Mp3EncoderConfig().data(), mp3::kConfigBytes, c));
    return c;
}

// The record that last reached the library in init, and so what a stream was really opened with.
// If none did, the test fails and a default record is returned, because back() on an empty list is
// undefined.
mp3::Mp3Config LastConfigGiven()
{
    mp3::Mp3Config c;
    EXPECT_FALSE(fakemp3::g.configs.empty());
    if (!fakemp3::g.configs.empty()) {
        EXPECT_TRUE(mp3::ReadConfig(fakemp3::g.configs.back().data(), mp3::kConfigBytes, c));
    }
    return c;
}

class Mp3Encoder : public ::testing::Test {
protected:
    // Every test gets its own scope. The tests script the library and read what it was given
    // through the shared fakemp3::g.
    fakemp3::Scope fake;
};

} // namespace

TEST_F(Mp3Encoder, ConfigureFillsTheRecord)
{
    struct Case {
        const char* what;
        riff::WaveFormatEx format;
        uint16_t kbps;
        Mp3RateMode mode;
        Mp3Abr abr;
        uint16_t quality;
        // expected
        int32_t channelMode;
        uint32_t maxKbps, mpeg, vbr, writeTag, noRes, abrBps;
        int32_t vbrQ, method;
        uint8_t qLow, qHigh;
    };
    // Averaging needs both Vbr and Abr::On: the first row asks for it with Cbr and gets method 0.
    // Variable rate switches on the tag and the no-reservoir flag, with a ceiling of 320 at 44100
    // Hz and 256 at 22050 Hz. Quality is held to at most 7, so 9 becomes 7 with the complement
    // 248. Three channels are accepted here, though Open refuses them.
    const std::vector<Case> cases = {
        {"cbr stereo", Pcm(44100, 2), 128, Mp3RateMode::Cbr, Mp3Abr::On, 6, 1, 0, 1, 0, 0, 0, 0, 0, 0, 6, 249},
        {"vbr 192", Pcm(44100, 2), 192, Mp3RateMode::Vbr, Mp3Abr::Off, 2, 1, 320, 1, 1, 1, 1, 0, 6, 0, 2, 253},
        {"abr mono", Pcm(22050, 1), 128, Mp3RateMode::Vbr, Mp3Abr::On, 9, 3, 256, 0, 1, 1, 1, 128000, 6, 4, 7, 248},
        {"three channels", Pcm(48000, 3), 64, Mp3RateMode::Cbr, Mp3Abr::Off, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 255},
        {"8-bit mono", Pcm(8000, 1, 8), 16, Mp3RateMode::Cbr, Mp3Abr::On, 7, 3, 0, 0, 0, 0, 0, 0, 0, 0, 7, 248},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TMp3VbrEncoderClass e;
        ASSERT_TRUE(e.Configure(k.format, k.kbps, k.mode, k.abr, k.quality));
        const mp3::Mp3Config c = ConfigOf(e);
        EXPECT_EQ(c.inputRate, uint32_t(k.format.nSamplesPerSec));
        EXPECT_EQ(c.outputRate, 0u);
        EXPECT_EQ(c.mode, k.channelMode);
        EXPECT_EQ(c.bitrateKbps, k.kbps);
        EXPECT_EQ(c.maxBitrateKbps, k.maxKbps);
        EXPECT_EQ(c.preset, -1);
        EXPECT_EQ(c.mpegVersion, k.mpeg);
        EXPECT_EQ(c.vbrEnabled, k.vbr);
        EXPECT_EQ(c.writeVbrHeader, k.writeTag);
        EXPECT_EQ(c.noReservoir, k.noRes);
        EXPECT_EQ(c.abrBps, k.abrBps);
        EXPECT_EQ(c.vbrQuality, k.vbrQ);
        EXPECT_EQ(c.vbrMethod, k.method);
        // Read from the raw bytes, since the order of the two quality bytes matters.
        EXPECT_EQ(e.Mp3EncoderConfig()[92], k.qLow);
        EXPECT_EQ(e.Mp3EncoderConfig()[93], k.qHigh);
        EXPECT_EQ(int(e.SourceFormat().nChannels), int(k.format.nChannels));
    }
}

TEST_F(Mp3Encoder, ConfigureRefusesOtherDepthsOpenStreamsAndBrokenFormats)
{
    TMp3VbrEncoderClass e;
    EXPECT_FALSE(e.Configure(Pcm(44100, 2, 24), 128, Mp3RateMode::Cbr, Mp3Abr::On, 6));
    // The bit depth is fine here, so the missing channels alone cause the refusal.
    riff::WaveFormatEx noChannels = Pcm(44100, 2);
    noChannels.nChannels = 0;
    EXPECT_FALSE(e.Configure(noChannels, 128, Mp3RateMode::Cbr, Mp3Abr::On, 6));
    const auto bytes = riff::WaveFormatEx{};
    EXPECT_FALSE(e.Configure(&bytes, 15, 128, Mp3RateMode::Cbr, Mp3Abr::On, 6)) << "shorter than a PCM record";

    ASSERT_TRUE(e.Open(Pcm(44100, 2), 128));
    // A refused Configure must leave the record as it was, because the open stream is running on
    // it.
    const auto before = e.Mp3EncoderConfig();
    EXPECT_FALSE(e.Configure(Pcm(22050, 1), 64, Mp3RateMode::Vbr, Mp3Abr::On, 2));
    EXPECT_EQ(e.Mp3EncoderConfig(), before);
}

TEST_F(Mp3Encoder, OpenKeepsAMatchingConfigurationAndReconfiguresOtherwise)
{
    TMp3VbrEncoderClass e;
    ASSERT_TRUE(e.Configure(Pcm(44100, 2), 128, Mp3RateMode::Vbr, Mp3Abr::On, 2));
    // Same format and bit rate as configured, so the variable-rate settings survive Open.
    ASSERT_TRUE(e.Open(Pcm(44100, 2), 128));
    EXPECT_EQ(LastConfigGiven().vbrEnabled, 1u);
    EXPECT_EQ(LastConfigGiven().vbrMethod, mp3::kVbrMethodAbr);
    EXPECT_EQ(e.SamplesPerChunk(), 2304u);
    // 2304 * 5 / 4 + 7200 = 10080 bytes.
    EXPECT_EQ(e.OutputBufferSize(), 10080u);

    // Another bit rate drops the earlier settings: Open makes a constant-rate record with quality
    // 6. It also replaces the stream that is still open.
    ASSERT_TRUE(e.Open(Pcm(44100, 2), 160));
    const mp3::Mp3Config c = LastConfigGiven();
    EXPECT_EQ(c.vbrEnabled, 0u);
    EXPECT_EQ(c.bitrateKbps, 160u);
    EXPECT_EQ(c.qualityWord, 6 + 256 * 249);
    EXPECT_EQ(fakemp3::g.open.size(), 1u) << "the first stream was closed by the second Open";

    // A format that differs in its extra-size field is another format.
    riff::WaveFormatEx other = Pcm(44100, 2);
    other.cbSize = 2;
    EXPECT_FALSE(e.Configure(Pcm(44100, 2), 160, Mp3RateMode::Vbr, Mp3Abr::Off, 2)) << "stream open";
    // Configure works only with no stream open, so the stream is closed before the new settings
    // are made.
    EXPECT_TRUE(e.Close());
    ASSERT_TRUE(e.Configure(Pcm(44100, 2), 160, Mp3RateMode::Vbr, Mp3Abr::Off, 2));
    ASSERT_TRUE(e.Open(other, 160));
    // The variable-rate settings were made for a format with no extra bytes, so they were dropped.
    EXPECT_EQ(LastConfigGiven().vbrEnabled, 0u);
}

TEST_F(Mp3Encoder, OpenRefusesMoreThanTwoChannelsAndFailingInit)
{
    TMp3VbrEncoderClass e;
    // Refused before the library is called, which the count of inits shows.
    EXPECT_FALSE(e.Open(Pcm(48000, 3), 128));
    EXPECT_EQ(fakemp3::g.inits, 0);
    fakemp3::g.initResult = mp3::kErrInvalidFormatParameters;
    EXPECT_FALSE(e.Open(Pcm(48000, 2), 128));
    // A failed Open must not leave a handle behind, or a later Close would end a stream that never
    // existed.
    EXPECT_EQ(e.StreamHandle(), 0u);
    fakemp3::g.initResult = 0;
    EXPECT_TRUE(e.Open(Pcm(48000, 2), 128)) << "usable after a failure";
}

TEST_F(Mp3Encoder, EncodeTakesAtMostOneChunk)
{
    TMp3VbrEncoderClass e;
    ASSERT_TRUE(e.Open(Pcm(44100, 2), 128));
    std::vector<int16_t> values(3000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = int16_t(i);
    ASSERT_TRUE(e.Encode(values.data(), uint32_t(values.size())));
    // The 696 values beyond the chunk are dropped although Encode returns true, so a caller has to
    // cut its sound into chunks itself.
    ASSERT_EQ(fakemp3::g.lastValues.size(), 2304u);
    EXPECT_EQ(fakemp3::g.lastValues.back(), 2303);
    // Unaligned buffers arrive intact.
    std::vector<uint8_t> raw(2 * 4 + 1);
    for (int i = 0; i < 4; ++i)
        riff::PutU16(raw.data() + 1 + 2 * i, uint16_t(1000 + i));
    // The data starts at an odd address, where reading it directly as 16-bit values would not be
    // allowed. The count is in values, not bytes.
    ASSERT_TRUE(e.Encode(raw.data() + 1, 4));
    EXPECT_EQ(fakemp3::g.lastValues, (std::vector<int16_t>{1000, 1001, 1002, 1003}));
    EXPECT_FALSE(e.Encode(nullptr, 4));
}

TEST_F(Mp3Encoder, EightBitSamplesAreWidened)
{
    TMp3VbrEncoderClass e;
    ASSERT_TRUE(e.Open(Pcm(22050, 1, 8), 32));
    const uint8_t bytes[] = {128, 255, 0, 1, 127};
    ASSERT_TRUE(e.EncodeBytes(bytes, sizeof bytes));
    // Each byte becomes (b - 128) * 256: 255 gives 127 * 256 = 32512, 0 gives -32768 and 127 gives
    // -256. Silence at 128 becomes exactly 0.
    EXPECT_EQ(fakemp3::g.lastValues, (std::vector<int16_t>{0, 32512, -32768, -32512, -256}));
}

TEST_F(Mp3Encoder, PrimeMeasuresTheDelayAndIsBounded)
{
    // firstOutputAt is the call that first yields bytes, 0 for none ever; failEncodeAt is the call
    // that fails. The delay counts the chunks before the first output, so output on the third call
    // gives 2 * 1152 * 1000 / 44100 = 52 ms.
    struct Case {
        int firstOutputAt;
        int failEncodeAt;
        uint32_t delayMs;
        int encodes;
    };
    // Stereo 44100 Hz, 2304 values (1152 frames, 26 ms) a chunk.
    const std::vector<Case> cases = {
        {1, 0, 0, 1},
        {3, 0, 52, 3},
        {0, 0, uint32_t(kPrimeChunkLimit * 1152 * 1000 / 44100), int(kPrimeChunkLimit)},
        {0, 3, 52, 3}, // the third call fails: the two before count
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.firstOutputAt);
        // The counters add up across encoders, so each case starts from a clean state.
        fakemp3::g = fakemp3::State{};
        fakemp3::g.firstOutputAt = k.firstOutputAt;
        fakemp3::g.failEncodeAt = k.failEncodeAt;
        TMp3VbrEncoderClass e;
        ASSERT_TRUE(e.Open(Pcm(44100, 2), 128));
        // Priming succeeds even when nothing comes out or an encode call fails: the delay is only
        // a measurement, and the limit keeps a silent library from looping for ever.
        EXPECT_TRUE(e.PrimeEncoder());
        EXPECT_EQ(e.EncoderDelayMs(), k.delayMs);
        EXPECT_EQ(fakemp3::g.encodes, k.encodes);
        EXPECT_TRUE(std::all_of(fakemp3::g.lastValues.begin(), fakemp3::g.lastValues.end(),
                                [](int16_t v) { return v == 0; }));
        // The silence stays out of the file: the sound goes into a fresh stream.
        EXPECT_EQ(e.OutputLength(), 0u);
        // One init from Open and one from the restart after the silence. Both get the same record,
        // so the settings outlive priming.
        EXPECT_EQ(fakemp3::g.inits, 2);
        EXPECT_EQ(fakemp3::g.configs[0], fakemp3::g.configs[1]);
        EXPECT_EQ(fakemp3::g.open.size(), 1u);
        // The object must hold the handle of the new stream, not that of the one just ended.
        EXPECT_EQ(fakemp3::g.open.count(e.StreamHandle()), 1u);
    }
    {
        fakemp3::g = fakemp3::State{};
        TMp3VbrEncoderClass e;
        ASSERT_TRUE(e.Open(Pcm(44100, 2), 128));
        // Set after Open has succeeded, so it is the restart inside PrimeEncoder that fails. The
        // primed stream is still closed, and the encoder is left with none.
        fakemp3::g.initResult = mp3::kErrNoMoreHandles;
        EXPECT_FALSE(e.PrimeEncoder()) << "no stream to encode into";
        EXPECT_EQ(e.StreamHandle(), 0u);
        EXPECT_TRUE(fakemp3::g.open.empty());
    }
    // 8-bit sources are primed with their own silence, which widens to zero.
    fakemp3::g = fakemp3::State{};
    fakemp3::g.firstOutputAt = 2;
    TMp3VbrEncoderClass e8;
    ASSERT_TRUE(e8.Open(Pcm(22050, 1, 8), 32));
    ASSERT_TRUE(e8.PrimeEncoder());
    // One silent chunk before the output. The scripted library asks for 2304 values here as well,
    // and in mono each is a whole sample frame: 2304000 / 22050 = 104 ms.
    EXPECT_EQ(e8.EncoderDelayMs(), 2304u * 1000 / 22050);
    EXPECT_EQ(std::count(fakemp3::g.lastValues.begin(), fakemp3::g.lastValues.end(), 0), 2304);
}

TEST_F(Mp3Encoder, CloseFlushesExactlyOnce)
{
    {
        // The scope ends with the destructor, which must not flush a stream that Close has already
        // ended.
        TMp3VbrEncoderClass e;
        ASSERT_TRUE(e.Open(Pcm(44100, 2), 128));
        std::vector<int16_t> v(2304);
        ASSERT_TRUE(e.Encode(v.data(), 2304));
        ASSERT_TRUE(e.Encode(v.data(), 2304));
        EXPECT_EQ(e.OutputLength(), 418u);
        ASSERT_TRUE(e.Close());
        EXPECT_EQ(fakemp3::g.deinits, 1);
        EXPECT_EQ(e.OutputLength(), 100u) << "the tail is left for the caller";
        // With no stream left, Close succeeds, calls nothing and empties the output length, so a
        // caller that closes twice does not write the tail twice.
        EXPECT_TRUE(e.Close());
        EXPECT_EQ(e.OutputLength(), 0u) << "a second close gives no tail again";
        EXPECT_EQ(fakemp3::g.deinits, 1);
    }
    EXPECT_EQ(fakemp3::g.deinits, 1);
    EXPECT_EQ(fakemp3::g.closes, 1);
    {
        // Destroyed without Close: the stream is still ended once.
        TMp3VbrEncoderClass e;
        ASSERT_TRUE(e.Open(Pcm(44100, 2), 128));
    }
    // The counts run on from the block above: one more flush and one more close.
    EXPECT_EQ(fakemp3::g.deinits, 2);
    EXPECT_EQ(fakemp3::g.closes, 2);
    EXPECT_TRUE(fakemp3::g.open.empty());
}

TEST_F(Mp3Encoder, CloseReportsFailingCodesAndStillReleases)
{
    TMp3VbrEncoderClass e;
    ASSERT_TRUE(e.Open(Pcm(44100, 2), 128));
    fakemp3::g.deinitResult = mp3::kErrEncoder;
    // The failing flush is reported, but the stream is closed all the same and its handle dropped,
    // so nothing is leaked.
    EXPECT_FALSE(e.Close());
    EXPECT_EQ(e.StreamHandle(), 0u);
    EXPECT_TRUE(fakemp3::g.open.empty());
    EXPECT_TRUE(e.Close()) << "nothing left to close";
}

TEST_F(Mp3Encoder, FlushStreamRestartsWithTheSameRecord)
{
    TMp3VbrEncoderClass e;
    ASSERT_TRUE(e.Configure(Pcm(44100, 2), 128, Mp3RateMode::Vbr, Mp3Abr::On, 3));
    ASSERT_TRUE(e.Open(Pcm(44100, 2), 128));
    // Kept to show that FlushStream opens another stream and does not carry on with this one.
    const uint32_t first = e.StreamHandle();
    ASSERT_TRUE(e.FlushStream());
    // The tail of the ended stream is still there after the restart and has to be taken before the
    // next encode call.
    EXPECT_EQ(e.OutputLength(), 100u);
    EXPECT_NE(e.StreamHandle(), first);
    EXPECT_EQ(fakemp3::g.configs.size(), 2u);
    EXPECT_EQ(fakemp3::g.configs[0], fakemp3::g.configs[1]);
    EXPECT_EQ(fakemp3::g.open.size(), 1u);

    // A library that throws counts as failing; the stream is still replaced.
    fakemp3::g.throwInDeinit = true;
    // The exception stays inside the encoder and becomes a false result; encoding can go on in the
    // new stream.
    EXPECT_FALSE(e.FlushStream());
    EXPECT_NE(e.StreamHandle(), 0u);
    fakemp3::g.throwInDeinit = false;

    fakemp3::g.initResult = mp3::kErrEncoder;
    // Here the old stream ends well but no new one can be opened, so the handle is zero and the
    // next flush has nothing to work on.
    EXPECT_FALSE(e.FlushStream());
    EXPECT_EQ(e.StreamHandle(), 0u);
    EXPECT_FALSE(e.FlushStream()) << "no stream to flush";
}

TEST_F(Mp3Encoder, MissingLibraryOrEntryPointMakesEveryCallFail)
{
    {
        mp3::SetLibraryFileName("libno-such-encoder.so.0");
        TMp3VbrEncoderClass e;
        // The constructor alone causes both attempts, the plain name first and then the program
        // folder.
        EXPECT_EQ(fake.tried, (std::vector<std::string>{"libno-such-encoder.so.0",
                                                        GetAppDir() + "libno-such-encoder.so.0"}));
        EXPECT_FALSE(e.IsEncoderLoaded());
        int16_t v[4] = {};
        EXPECT_FALSE(e.Open(Pcm(44100, 2), 128));
        EXPECT_FALSE(e.Encode(v, 4));
        EXPECT_FALSE(e.FlushStream());
        EXPECT_FALSE(e.PrimeEncoder());
        // With no library Close returns false, whereas a loaded encoder with nothing open returns
        // true.
        EXPECT_FALSE(e.Close());
        // Configure and the headers need no library.
        EXPECT_TRUE(e.Configure(Pcm(44100, 2), 128, Mp3RateMode::Cbr, Mp3Abr::On, 6));
    }
    // Back to the scripted library's name, so that the missing entry point is the only reason for
    // the failure below.
    mp3::SetLibraryFileName(fakemp3::kName);
    fakemp3::g.withoutVbrTag = true;
    TMp3VbrEncoderClass e;
    EXPECT_FALSE(e.IsEncoderLoaded()) << "the unused VBR-tag entry point is still required";
    EXPECT_FALSE(e.Open(Pcm(44100, 2), 128));
}

TEST_F(Mp3Encoder, FormatListHoldsTheAllowedBitRates)
{
    TMp3VbrEncoderClass e;
    e.BuildMp3FormatList();
    // Picks the bit rates for one rate and channel count in list order, so the comparisons check
    // the order too.
    auto rates = [&](uint32_t rate, uint16_t channels) {
        std::vector<int> out;
        for (const Mp3FormatItem& item : e.FormatList())
            if (item.entry.format.nSamplesPerSec == rate && item.entry.format.nChannels == channels)
                out.push_back(item.entry.bitrateKbps);
        return out;
    };
    using V = std::vector<int>;
    EXPECT_EQ(rates(44100, 2), (V{112, 128, 160, 192, 224, 256, 320}));
    EXPECT_EQ(rates(44100, 1), (V{56, 64, 80, 96, 112, 128, 160, 192, 224}));
    // 144 kbit/s belongs to the MPEG-2 bit rates, so it appears here, while the lists for 44100 Hz
    // go from 128 straight to 160.
    EXPECT_EQ(rates(22050, 2), (V{56, 64, 80, 96, 112, 128, 144, 160}));
    EXPECT_EQ(rates(8000, 1), (V{16, 24, 32, 40}));
    EXPECT_EQ(rates(8000, 2), (V{24, 32, 40, 48, 56}));
    EXPECT_EQ(rates(48000, 2), (V{128, 160, 192, 224, 256, 320}));
    // Order of creation: rates ascending, mono before stereo.
    EXPECT_EQ(uint32_t(e.FormatList().front().entry.format.nSamplesPerSec), 8000u);
    EXPECT_EQ(int(e.FormatList().front().entry.format.nChannels), 1);
    EXPECT_EQ(uint32_t(e.FormatList().back().entry.format.nSamplesPerSec), 48000u);

    const int i = e.FindFormat(Pcm(44100, 2), 128);
    // Fatal on purpose: with -1 the index below would run far outside the list.
    ASSERT_GE(i, 0);
    EXPECT_EQ(e.FormatList()[size_t(i)].text, "44100 Hz, 128 kbps, Stereo");
    riff::WaveFormatEx got;
    uint16_t kbps = 0;
    ASSERT_TRUE(e.GetFormat(i, got, kbps));
    EXPECT_EQ(kbps, 128);
    EXPECT_EQ(int(got.nBlockAlign), 4);
    // The entry describes the PCM to be recorded, 44100 * 4 bytes a second, and not the 16000 of
    // the MP3 stream.
    EXPECT_EQ(uint32_t(got.nAvgBytesPerSec), 176400u);
    EXPECT_FALSE(e.GetFormat(int(e.FormatList().size()), got, kbps));
    EXPECT_FALSE(e.GetFormat(-1, got, kbps));

    riff::WaveFormatEx extra = Pcm(44100, 2);
    // The extra-size field takes part in the comparison, as it does in Open.
    extra.cbSize = 1;
    EXPECT_EQ(e.FindFormat(extra, 128), -1);
    EXPECT_EQ(e.FindFormat(Pcm(44100, 2), 127), -1);
}

TEST_F(Mp3Encoder, FormatListAsksTheDevicesAndHonoursTheFilters)
{
    TMp3VbrEncoderClass e;
    std::vector<uint32_t> asked;
    // Stands in for the recording device. Refusing 12000 Hz must remove that rate from the list.
    e.WaveInQuery = [&](const riff::WaveFormatEx& f) {
        asked.push_back(uint32_t(f.nSamplesPerSec));
        return f.nSamplesPerSec != 12000;
    };
    e.AllowMono = false;
    e.BuildMp3FormatList();
    // Nine sample rates in mono and stereo: the device is asked about mono as well, although
    // AllowMono keeps it out of the list.
    EXPECT_EQ(asked.size(), 18u);
    for (const Mp3FormatItem& item : e.FormatList()) {
        EXPECT_NE(uint32_t(item.entry.format.nSamplesPerSec), 12000u);
        EXPECT_EQ(int(item.entry.format.nChannels), 2);
    }
    // On an empty list the loop above would check nothing and pass.
    EXPECT_FALSE(e.FormatList().empty());
}

TEST(Mp3FormatText, NamesRateBitRateAndChannels)
{
    struct Case {
        riff::WaveFormatEx format;
        uint16_t kbps;
        const char* text;
    };
    // A bit rate of 0 is replaced by that of the PCM format itself: 22050 * 4 * 8 = 705600 bits a
    // second, shown as 705. More than two channels are given as a number.
    for (const Case& k : std::vector<Case>{{Pcm(44100, 2), 128, "44100 Hz, 128 kbps, Stereo"},
                                           {Pcm(8000, 1), 16, "8000 Hz, 16 kbps, Mono"},
                                           {Pcm(22050, 2), 0, "22050 Hz, 705 kbps, Stereo"},
                                           {Pcm(48000, 6), 320, "48000 Hz, 320 kbps, 6 Channels"}})
        EXPECT_EQ(TMp3EncoderClass::GetMp3FormatText(k.format, k.kbps), k.text);
    EXPECT_EQ(TMp3EncoderClass::GetMp3FormatText(nullptr, 18, 128), "");
}

TEST(Mp3AviHeaders, StreamInformationAndFormatForTheBitRate)
{
    struct Case {
        uint32_t rate;
        uint16_t channels, kbps;
        uint32_t avg;
        uint16_t block;
    };
    // The average is kbps * 125. The block is the frame length: 144 * 128000 / 44100 = 417.96
    // gives 418, and at 22050 Hz the factor is 72, so 208.98 gives 209. The last two come out at
    // exactly 144.
    for (const Case& k : std::vector<Case>{{44100, 2, 128, 16000, 418},
                                           {22050, 2, 64, 8000, 209},
                                           {32000, 1, 32, 4000, 144},
                                           {8000, 1, 16, 2000, 144}}) {
        SCOPED_TRACE(k.rate);
        const riff::WaveFormatEx pcm = Pcm(k.rate, k.channels);
        plat::avi::AVISTREAMINFO info;
        // Leftovers in the quality and the name, to show that the record is filled afresh and not
        // just added to.
        info.dwQuality = 77;
        info.szName[0] = 'x';
        uint8_t f[kMpegLayer3FormatBytes + 2];
        std::fill(std::begin(f), std::end(f), uint8_t(0xEE));
        ASSERT_TRUE(TMp3EncoderClass::MakeMp3AviHeaders(&info, f, &pcm, 18, k.kbps));
        EXPECT_EQ(info.fccType, plat::avi::streamtypeAUDIO);
        EXPECT_EQ(info.fccHandler, 0u);
        // Scale 1, the rate in bytes a second and a sample size of 1 mean that the stream is
        // counted in bytes, so its length divided by its rate is the duration.
        EXPECT_EQ(info.dwScale, 1u);
        EXPECT_EQ(info.dwRate, k.avg);
        EXPECT_EQ(info.dwInitialFrames, 1u);
        EXPECT_EQ(info.dwSuggestedBufferSize, 0u);
        EXPECT_EQ(info.dwQuality, 0u);
        EXPECT_EQ(info.dwSampleSize, 1u);
        EXPECT_EQ(info.szName[0], 0);

        using riff::GetU16;
        using riff::GetU32;
        EXPECT_EQ(GetU16(f + 0), 0x55);
        EXPECT_EQ(GetU16(f + 2), k.channels);
        EXPECT_EQ(GetU32(f + 4), k.rate);
        EXPECT_EQ(GetU32(f + 8), k.avg);
        EXPECT_EQ(GetU16(f + 12), 1);  // block align
        EXPECT_EQ(GetU16(f + 14), 0);  // bits
        // The 12 extra bytes follow the 18-byte wave format and make the record 30 bytes long.
        EXPECT_EQ(GetU16(f + 16), 12); // extra bytes
        EXPECT_EQ(GetU16(f + 18), 1);  // MPEG
        EXPECT_EQ(GetU32(f + 20), 4u);
        EXPECT_EQ(GetU16(f + 24), k.block);
        EXPECT_EQ(GetU16(f + 26), 1);
        EXPECT_EQ(GetU16(f + 28), kMp3CodecDelay);
        EXPECT_EQ(f[30], 0xEE) << "30 bytes only";
    }
    const riff::WaveFormatEx pcm = Pcm(44100, 2);
    // Either result may be left out by passing null, and a 16-byte PCM record is enough.
    EXPECT_TRUE(TMp3EncoderClass::MakeMp3AviHeaders(nullptr, nullptr, &pcm, 16, 128));
    EXPECT_FALSE(TMp3EncoderClass::MakeMp3AviHeaders(nullptr, nullptr, nullptr, 18, 128));
    // Shorter than a PCM record; the call after it is refused for its bit rate of 0.
    EXPECT_FALSE(TMp3EncoderClass::MakeMp3AviHeaders(nullptr, nullptr, &pcm, 14, 128));
    EXPECT_FALSE(TMp3EncoderClass::MakeMp3AviHeaders(nullptr, nullptr, &pcm, 18, 0));
}
