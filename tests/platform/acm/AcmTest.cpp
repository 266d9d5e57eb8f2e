/*
 * Tests PCM stream conversion, format and tag descriptions, and the reading of wave format blocks
 * through the calls declared in Acm.h and WaveFormat.h. Most stream tests go through one helper
 * that opens a stream, asks for the destination size, prepares a header and then converts, an
 * order each later call depends on. A second helper feeds longer input through it in chunks, with
 * flags that mark the start and, if wanted, the end. Exact byte tables check sample values where
 * no resampling takes place, while rate changes are judged by length, pitch and peak level. The
 * refusal tests change one property of a good format or header at a time, so the expected error
 * code has a single cause.
 */
#include "platform/acm/Acm.h"
#include "platform/acm/WaveFormat.h"

#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace plat;

namespace {

std::vector<uint8_t> Pcm(uint32_t rate, uint16_t channels, uint16_t bits)
{
    // The open calls take a format as a pointer and a byte count, so the record is flattened to
    // bytes here.
    return FormatBytes(MakePcmFormat(rate, channels, bits));
}

// One open stream with a prepared header whose buffers are a source
// capacity and the destination size acmStreamSize answers for it.
class Stream {
public:
    // Stops at the first call that fails and leaves its code in m_result, so a test must check
    // Result() before it converts. The capacity has to hold at least one whole source block,
    // because the size query refuses less, as HeaderAndHandleRules shows with 3 bytes.
    Stream(const std::vector<uint8_t>& src, const std::vector<uint8_t>& dst, uint32_t capacity)
    {
        // Callers pass temporary vectors, so these format bytes are gone once the constructor
        // returns.
        m_result = acmStreamOpen(&m_handle, src.data(), src.size(), dst.data(), dst.size(), 0);
        if (m_result != MMSYSERR_NOERROR)
            return;
        uint32_t dstBytes = 0;
        // The size query works from source to destination: given the source capacity, it answers
        // how many destination bytes to provide.
        m_result = acmStreamSize(m_handle, capacity, &dstBytes, ACM_STREAMSIZEF_SOURCE);
        if (m_result != MMSYSERR_NOERROR)
            return;
        m_src.resize(capacity);
        // A guard zone behind the destination shows any write past its end.
        m_dst.assign(dstBytes + kGuard, kGuardByte);
        m_header.pbSrc = m_src.data();
        m_header.cbSrcLength = capacity;
        m_header.pbDst = m_dst.data();
        // The header is told only the answered size, not the guard zone, so a write into the guard
        // is a write past the stated end.
        m_header.cbDstLength = dstBytes;
        m_result = acmStreamPrepareHeader(m_handle, &m_header, 0);
    }
    // Copes with a constructor that stopped halfway: no handle means there is nothing to close,
    // and the status flag tells whether the header still needs unpreparing. HeaderAndHandleRules
    // unprepares the header itself, which is why the flag is looked at. Unpreparing comes before
    // closing because it needs a live handle.
    ~Stream()
    {
        if (m_handle) {
            if (m_header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)
                acmStreamUnprepareHeader(m_handle, &m_header, 0);
            acmStreamClose(m_handle);
        }
    }
    MMRESULT Result() const { return m_result; }

    // Converts `bytes` in one call; appends the output to `out`.
    MMRESULT Convert(const uint8_t* data, uint32_t bytes, uint32_t flags, std::vector<uint8_t>& out)
    {
        // The source buffer has the constructor's capacity and is not grown here, so `bytes` must
        // not exceed it. Zero is allowed and is used to flush a stream.
        std::memcpy(m_src.data(), data, bytes);
        // The length may shrink below what was prepared, but growing past it makes the conversion
        // fail.
        m_header.cbSrcLength = bytes;
        const MMRESULT r = acmStreamConvert(m_handle, &m_header, flags);
        // Only the bytes reported as written are appended, and a failed call leaves `out` as it
        // was.
        if (r == MMSYSERR_NOERROR)
            out.insert(out.end(), m_dst.begin(), m_dst.begin() + m_header.cbDstLengthUsed);
        return r;
    }
    bool GuardIntact() const
    {
        // The check starts at the header's current destination length, not at the prepared one.
        // When a test lowers cbDstLength before its first conversion, the unused rest of the
        // buffer still holds the fill byte and counts as guard too.
        for (size_t i = m_header.cbDstLength; i < m_dst.size(); ++i)
            if (m_dst[i] != kGuardByte)
                return false;
        return true;
    }
    ACMSTREAMHEADER& Header() { return m_header; }
    HACMSTREAM Handle() const { return m_handle; }

private:
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kGuardByte = 0xA5;
    HACMSTREAM m_handle = 0;
    MMRESULT m_result = MMSYSERR_ERROR;
    // The header keeps raw pointers into these vectors, so they must not be resized after the
    // constructor has set it up.
    std::vector<uint8_t> m_src, m_dst;
    ACMSTREAMHEADER m_header;
};

// Converts `input` in chunks of `chunk` bytes, the way the capture path does:
// START first, BLOCKALIGN after, optionally END on the last.
std::vector<uint8_t> ConvertChunked(Stream& s, const std::vector<uint8_t>& input, uint32_t chunk, bool end)
{
    // `chunk` must be a multiple of the source block, since each call is expected to consume its
    // whole piece. Empty input makes no call at all, so not even END is sent then.
    std::vector<uint8_t> out;
    for (size_t pos = 0; pos < input.size(); pos += chunk) {
        // The last piece may be shorter than the others.
        const uint32_t n = uint32_t(std::min<size_t>(chunk, input.size() - pos));
        uint32_t flags = pos == 0 ? ACM_STREAMCONVERTF_START : ACM_STREAMCONVERTF_BLOCKALIGN;
        // The test is for the piece that reaches the end of the input. If one piece holds
        // everything, it carries START and END together.
        if (end && pos + chunk >= input.size())
            flags |= ACM_STREAMCONVERTF_END;
        EXPECT_EQ(s.Convert(input.data() + pos, n, flags, out), MMSYSERR_NOERROR);
        EXPECT_EQ(s.Header().cbSrcLengthUsed, n);
        EXPECT_TRUE(s.GuardIntact());
    }
    return out;
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes, uint16_t channels, uint16_t bits, unsigned ch)
{
    // Any width other than 8 bits is read as 16-bit samples.
    return bits == 8 ? testsupport::Channel8(bytes, channels, ch) : testsupport::Channel16(bytes, channels, ch);
}

// --- sample values ------------------------------------------------------------

struct ValueCase {
    // Becomes the last part of the test name, so it must be unique and made of characters that
    // GoogleTest accepts.
    const char* name;
    uint16_t srcChannels, srcBits, dstChannels, dstBits;
    std::vector<uint8_t> in, out;
};

// GoogleTest finds this by argument lookup and prints the name on failure instead of the raw bytes
// of the struct.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class AcmValues : public testing::TestWithParam<ValueCase> {};

TEST_P(AcmValues, ConvertsEverySampleAsExpected)
{
    const ValueCase& c = GetParam();
    // Both sides run at the same rate, so no resampling filter blurs the values and the output can
    // be compared byte for byte.
    Stream s(Pcm(22050, c.srcChannels, c.srcBits), Pcm(22050, c.dstChannels, c.dstBits), 4096);
    ASSERT_EQ(s.Result(), MMSYSERR_NOERROR);
    std::vector<uint8_t> out;
    ASSERT_EQ(s.Convert(c.in.data(), uint32_t(c.in.size()), ACM_STREAMCONVERTF_START, out), MMSYSERR_NOERROR);
    EXPECT_EQ(out, c.out);
}

// 8-bit PCM is unsigned around 0x80 and 16-bit PCM is signed. Widening 0xFF gives 0x7F00, not
// 0x7FFF: (255 - 128) * 256 = 32512. Narrowing keeps the high byte, so 0x00FF (255) becomes 0x80,
// the same as silence. The pair of -32768 samples must average to -32768 although their sum,
// -65536, does not fit in 16 bits. In Stereo8ToMono16, 0x90 and 0x70 are +16 and -16 around the
// middle and cancel to 0.
INSTANTIATE_TEST_SUITE_P(
    Pcm, AcmValues,
    testing::Values(
        // 16-bit values little-endian: 1000 = E8 03, 3000 = B8 0B, 2000 = D0 07
        ValueCase{"Stereo16ToMono16Averages", 2, 16, 1, 16,
                  {0xE8, 0x03, 0xB8, 0x0B, 0x00, 0x80, 0x00, 0x80, 0xFF, 0x7F, 0xFF, 0x7F},
                  {0xD0, 0x07, 0x00, 0x80, 0xFF, 0x7F}},
        ValueCase{"Mono16ToStereo16Copies", 1, 16, 2, 16, {0xD2, 0x04, 0x2E, 0xFB},
                  {0xD2, 0x04, 0xD2, 0x04, 0x2E, 0xFB, 0x2E, 0xFB}},
        ValueCase{"Mono8ToMono16", 1, 8, 1, 16, {0x80, 0xFF, 0x00}, {0x00, 0x00, 0x00, 0x7F, 0x00, 0x80}},
        ValueCase{"Mono16ToMono8", 1, 16, 1, 8, {0x00, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0xFF, 0x00},
                  {0x80, 0xFF, 0x00, 0x80}},
        ValueCase{"Stereo8ToMono16", 2, 8, 1, 16, {0x90, 0x70, 0xFF, 0xFF}, {0x00, 0x00, 0x00, 0x7F}},
        ValueCase{"Mono8ToStereo8", 1, 8, 2, 8, {0x10, 0xF0}, {0x10, 0x10, 0xF0, 0xF0}},
        ValueCase{"Stereo16ToStereo8", 2, 16, 2, 8, {0x00, 0x40, 0x00, 0xC0}, {0xC0, 0x40}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- rates, channels and bits together ------------------------------------------

struct RateCase {
    uint32_t srcRate;
    uint16_t srcChannels, srcBits;
    uint32_t dstRate;
    uint16_t dstChannels, dstBits;
};

// Without a name field the case is printed from its numbers, such as "44100/2/16 -> 22050/2/16".
void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << c.srcRate << "/" << c.srcChannels << "/" << c.srcBits << " -> " << c.dstRate << "/" << c.dstChannels
        << "/" << c.dstBits;
}

class AcmRates : public testing::TestWithParam<RateCase> {};

// One second of a 1 kHz tone in sixths of a second: the output lasts one
// second at the new rate and still carries 1 kHz on every channel.
TEST_P(AcmRates, KeepsLengthAndPitch)
{
    const RateCase& c = GetParam();
    const auto input = testsupport::ToneBytes(1000, c.srcRate, c.srcRate, c.srcChannels, c.srcBits);
    const uint32_t srcBlock = c.srcChannels * c.srcBits / 8;
    // The division comes first so that a chunk is always whole frames. 44100 / 6 = 7350 frames,
    // times 4 bytes = 29400; the source rates listed below all divide evenly by 6, which gives
    // exactly six chunks.
    const uint32_t chunk = c.srcRate / 6 * srcBlock;
    Stream s(Pcm(c.srcRate, c.srcChannels, c.srcBits), Pcm(c.dstRate, c.dstChannels, c.dstBits), chunk);
    ASSERT_EQ(s.Result(), MMSYSERR_NOERROR);

    // END makes the resampler give out what its filter still holds; without it the frame count
    // below could fall short.
    const auto out = ConvertChunked(s, input, chunk, /*end=*/true);
    const uint32_t dstBlock = c.dstChannels * c.dstBits / 8;
    // A broken last frame would shift the split into channels and make the checks below
    // meaningless.
    ASSERT_EQ(out.size() % dstBlock, 0u);
    const double frames = double(out.size() / dstBlock);
    // The resampler's filter may hold back a few frames; nothing else is lost.
    EXPECT_NEAR(frames, double(c.dstRate), 4.0);

    for (unsigned ch = 0; ch < c.dstChannels; ++ch) {
        const auto samples = Samples(out, c.dstChannels, c.dstBits, ch);
        // A wrong ratio between the rates would shift the tone, and swapped or mixed channel bytes
        // would add crossings.
        EXPECT_NEAR(testsupport::ZeroCrossingHz(samples, c.dstRate), 1000.0, 2.0) << "channel " << ch;
        // The expected peak is half of 16-bit full scale for 8-bit output as well, so the helpers
        // have to return 8-bit samples on the 16-bit scale.
        EXPECT_NEAR(testsupport::PeakLevel(samples), 16384, 1200) << "channel " << ch;
    }
}

// The list holds halving and doubling, the uneven ratio 48000 : 44100 = 160 : 147 in both
// directions, and equal rates where only channels or bits change.
INSTANTIATE_TEST_SUITE_P(Pcm, AcmRates,
                         testing::Values(RateCase{44100, 2, 16, 22050, 2, 16}, RateCase{22050, 2, 16, 44100, 2, 16},
                                         RateCase{48000, 2, 16, 44100, 2, 16}, RateCase{44100, 2, 16, 48000, 2, 16},
                                         RateCase{22050, 1, 16, 48000, 2, 16}, RateCase{48000, 2, 16, 22050, 1, 16},
                                         RateCase{44100, 1, 8, 22050, 1, 16}, RateCase{22050, 2, 16, 44100, 1, 8},
                                         RateCase{48000, 1, 8, 48000, 2, 16}, RateCase{44100, 2, 16, 44100, 1, 16}),
                         [](const auto& info) {
                             // Test names may not contain the slashes that PrintTo uses, so the
                             // parts are joined with letters and underscores, as in
                             // "44100x2x16_to_22050x2x16".
                             const RateCase& c = info.param;
                             return std::to_string(c.srcRate) + "x" + std::to_string(c.srcChannels) + "x" +
                                    std::to_string(c.srcBits) + "_to_" + std::to_string(c.dstRate) + "x" +
                                    std::to_string(c.dstChannels) + "x" + std::to_string(c.dstBits);
                         });

// One second of sound goes through as 192000 / 1920 = 100 pieces and again as a single call. The
// bytes match only if filter state and fractional position carry over from one BLOCKALIGN call to
// the next; each 480-frame piece stands for 441 output frames.
TEST(AcmStream, ChunkedConversionEqualsOneCall)
{
    const auto input = testsupport::ToneBytes(440, 48000, 48000, 2, 16);
    const uint32_t chunk = 1920; // 10 ms, as the loopback delivers
    Stream pieces(Pcm(48000, 2, 16), Pcm(44100, 2, 16), chunk);
    Stream whole(Pcm(48000, 2, 16), Pcm(44100, 2, 16), uint32_t(input.size()));
    ASSERT_EQ(pieces.Result(), MMSYSERR_NOERROR);
    ASSERT_EQ(whole.Result(), MMSYSERR_NOERROR);
    // Neither run sends END, so both leave the same tail in the filter and the results stay
    // comparable.
    const auto a = ConvertChunked(pieces, input, chunk, false);
    const auto b = ConvertChunked(whole, input, uint32_t(input.size()), false);
    EXPECT_EQ(a, b);
}

// The first pass ends without END, so its filter may still hold frames. The second START has to
// drop them, or they would show up at the front of `second`.
TEST(AcmStream, StartForgetsTheEarlierStream)
{
    const auto input = testsupport::ToneBytes(1000, 44100, 4410, 2, 16);
    Stream s(Pcm(44100, 2, 16), Pcm(22050, 2, 16), uint32_t(input.size()));
    ASSERT_EQ(s.Result(), MMSYSERR_NOERROR);
    std::vector<uint8_t> first, second;
    ASSERT_EQ(s.Convert(input.data(), uint32_t(input.size()), ACM_STREAMCONVERTF_START, first), MMSYSERR_NOERROR);
    ASSERT_EQ(s.Convert(input.data(), uint32_t(input.size()), ACM_STREAMCONVERTF_START, second), MMSYSERR_NOERROR);
    EXPECT_EQ(first, second);
}

TEST(AcmStream, NeverWritesPastTheDestination)
{
    // Same rate: only the blocks that fit are taken.
    const auto input = testsupport::ToneBytes(1000, 22050, 1000, 1, 16);
    Stream s(Pcm(22050, 1, 16), Pcm(22050, 2, 16), uint32_t(input.size()));
    ASSERT_EQ(s.Result(), MMSYSERR_NOERROR);
    // Lowered after preparing: 1001 / 4 gives 250 whole stereo frames, 1000 bytes. They come from
    // 250 mono frames, so only 500 of the 2000 source bytes may be reported as used.
    s.Header().cbDstLength = 1001; // 250 stereo frames and a byte
    std::vector<uint8_t> out;
    ASSERT_EQ(s.Convert(input.data(), uint32_t(input.size()), ACM_STREAMCONVERTF_START, out), MMSYSERR_NOERROR);
    EXPECT_EQ(s.Header().cbDstLengthUsed, 1000u);
    EXPECT_EQ(s.Header().cbSrcLengthUsed, 500u);
    EXPECT_TRUE(s.GuardIntact());

    // Rate change: the resampler keeps what does not fit for the next call.
    const auto tone = testsupport::ToneBytes(1000, 22050, 2205, 2, 16);
    Stream r(Pcm(22050, 2, 16), Pcm(44100, 2, 16), uint32_t(tone.size()));
    ASSERT_EQ(r.Result(), MMSYSERR_NOERROR);
    // The tone makes about 4410 output frames, or 17640 bytes, so 4000 bytes hold only the first
    // 1000 frames.
    r.Header().cbDstLength = 4000;
    out.clear();
    ASSERT_EQ(r.Convert(tone.data(), uint32_t(tone.size()), ACM_STREAMCONVERTF_START, out), MMSYSERR_NOERROR);
    EXPECT_EQ(out.size(), 4000u);
    EXPECT_TRUE(r.GuardIntact());
    // The flush needs room for the remaining 3410 frames or so, about 13640 bytes. The length
    // comes from the driver's reserved field, which this test relies on to hold a large enough
    // destination size.
    r.Header().cbDstLength = r.Header().dwReservedDriver[1];
    // No new source is given; END alone brings out the kept frames. They are appended to the first
    // 4000 bytes, so the count below covers both calls.
    ASSERT_EQ(r.Convert(tone.data(), 0, ACM_STREAMCONVERTF_END, out), MMSYSERR_NOERROR);
    EXPECT_NEAR(double(out.size() / 4), 4410.0, 4.0);
}

TEST(AcmStream, PartialBlocksAreNotConsumed)
{
    // A block is 4 bytes here, so 10 bytes are two and a half blocks. The 2 left over are reported
    // as unused, even though BLOCKALIGN is not set.
    Stream s(Pcm(22050, 2, 16), Pcm(22050, 2, 16), 64);
    ASSERT_EQ(s.Result(), MMSYSERR_NOERROR);
    const std::vector<uint8_t> in(10, 0x11);
    std::vector<uint8_t> out;
    ASSERT_EQ(s.Convert(in.data(), 10, ACM_STREAMCONVERTF_START, out), MMSYSERR_NOERROR);
    EXPECT_EQ(s.Header().cbSrcLengthUsed, 8u);
    EXPECT_EQ(out.size(), 8u);
}

// --- refusals -----------------------------------------------------------------

TEST(AcmStream, RefusesFormatsItCannotConvert)
{
    auto zeroRate = MakePcmFormat(22050, 2, 16);
    // Only the byte rate is zero; the sample rate stays valid.
    zeroRate.nAvgBytesPerSec = 0;
    auto badAlign = MakePcmFormat(22050, 2, 16);
    // 2 channels of 16 bits need a block of 4 bytes.
    badAlign.nBlockAlign = 3;
    auto noChannels = MakePcmFormat(22050, 0, 16);
    auto mp3 = MakePcmFormat(44100, 2, 16);
    // The other fields still describe valid PCM, so the tag alone causes the refusal.
    mp3.wFormatTag = kWaveFormatMpegLayer3;
    const auto good = Pcm(22050, 2, 16);
    const std::vector<std::vector<uint8_t>> bad = {FormatBytes(zeroRate), FormatBytes(badAlign),
                                                   FormatBytes(noChannels), FormatBytes(mp3), Pcm(0, 2, 16),
                                                   Pcm(22050, 2, 12)};
    for (const auto& f : bad) {
        // Starts out nonzero so that the check for 0 proves the failed open cleared it.
        HACMSTREAM h = 77;
        EXPECT_EQ(acmStreamOpen(&h, f.data(), f.size(), good.data(), good.size(), 0), ACMERR_NOTPOSSIBLE);
        EXPECT_EQ(h, 0u);
        // The same bad block is tried as destination, since both sides have to be checked.
        EXPECT_EQ(acmStreamOpen(&h, good.data(), good.size(), f.data(), f.size(), 0), ACMERR_NOTPOSSIBLE);
    }
    HACMSTREAM h = 0;
    // Six channels are a valid format, but there is no conversion from six to two. Six to six
    // passes at the end of this test.
    const auto six = Pcm(48000, 6, 16);
    EXPECT_EQ(acmStreamOpen(&h, six.data(), six.size(), good.data(), good.size(), 0), ACMERR_NOTPOSSIBLE);
    // 10 bytes end inside the 16-byte basic record.
    EXPECT_EQ(acmStreamOpen(&h, good.data(), 10, good.data(), good.size(), 0), ACMERR_NOTPOSSIBLE);
    // A query opens nothing, so it needs no place for a handle.
    EXPECT_EQ(acmStreamOpen(nullptr, six.data(), six.size(), six.data(), six.size(), ACM_STREAMOPENF_QUERY),
              MMSYSERR_NOERROR);
}

TEST(AcmStream, AcceptsExtensiblePcmOnly)
{
    // Channel mask 3 is front left and front right. The sub-format starts at byte 24 of the
    // 40-byte block, so the 30 bytes offered at the end of this test cut through it.
    const auto pcm = MakeExtensibleFormat(48000, 2, 16, 16, 3, kSubtypePcm);
    const auto flt = MakeExtensibleFormat(48000, 2, 32, 32, 3, kSubtypeIeeeFloat);
    const auto dst = Pcm(44100, 2, 16);
    EXPECT_EQ(acmStreamOpen(nullptr, pcm.data(), pcm.size(), dst.data(), dst.size(), ACM_STREAMOPENF_QUERY),
              MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamOpen(nullptr, flt.data(), flt.size(), dst.data(), dst.size(), ACM_STREAMOPENF_QUERY),
              ACMERR_NOTPOSSIBLE);
    // An extensible block cut short of its sub-format.
    EXPECT_EQ(acmStreamOpen(nullptr, pcm.data(), 30, dst.data(), dst.size(), ACM_STREAMOPENF_QUERY),
              ACMERR_NOTPOSSIBLE);
}

TEST(AcmStream, HeaderAndHandleRules)
{
    Stream s(Pcm(22050, 2, 16), Pcm(44100, 2, 16), 1000);
    ASSERT_EQ(s.Result(), MMSYSERR_NOERROR);
    uint32_t size = 0;
    // 3 bytes are less than one 4-byte source block.
    EXPECT_EQ(acmStreamSize(s.Handle(), 3, &size, ACM_STREAMSIZEF_SOURCE), ACMERR_NOTPOSSIBLE);
    ASSERT_EQ(acmStreamSize(s.Handle(), 1000, &size, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
    // Doubling the rate needs at least 2000 bytes; the lower bound leaves the converter free to
    // ask for more.
    EXPECT_GE(size, 2000u);

    ACMSTREAMHEADER& h = s.Header();
    // 1004 is still a whole number of blocks (251), so the refusal is about the growth and not
    // about alignment.
    h.cbSrcLength = 1004; // grown past what was prepared
    EXPECT_EQ(acmStreamConvert(s.Handle(), &h, 0), MMSYSERR_INVALPARAM);
    // The prepared length is put back so that the next errors come from the missing preparation
    // alone.
    h.cbSrcLength = 1000;
    ASSERT_EQ(acmStreamUnprepareHeader(s.Handle(), &h, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamConvert(s.Handle(), &h, 0), ACMERR_UNPREPARED);
    EXPECT_EQ(acmStreamUnprepareHeader(s.Handle(), &h, 0), ACMERR_UNPREPARED);

    HACMSTREAM other = 0;
    const auto f = Pcm(8000, 1, 8);
    ASSERT_EQ(acmStreamOpen(&other, f.data(), f.size(), f.data(), f.size(), 0), MMSYSERR_NOERROR);
    // `s` is still open, so a second stream must get a handle of its own.
    EXPECT_NE(other, s.Handle());
    ASSERT_EQ(acmStreamClose(other), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamClose(other), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamSize(other, 1000, &size, ACM_STREAMSIZEF_SOURCE), MMSYSERR_INVALHANDLE);
    // `h` is unprepared as well at this point, so the expected code also fixes the order of
    // checks: the handle comes before the header.
    EXPECT_EQ(acmStreamConvert(other, &h, 0), MMSYSERR_INVALHANDLE);
}

// --- details and names ------------------------------------------------------------

struct DetailsCase {
    const char* name;
    riff::WaveFormatEx format;
    MMRESULT result;
    // Compared only when `result` is success; the refused cases leave it empty.
    const char* text;
};

riff::WaveFormatEx Mp3(uint32_t rate, uint16_t channels, uint32_t bytesPerSec)
{
    riff::WaveFormatEx f;
    f.wFormatTag = kWaveFormatMpegLayer3;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    // The byte rate is what the bit rate in the text is made from: 16000 * 8 = 128000, shown as
    // 128 kBit/s.
    f.nAvgBytesPerSec = bytesPerSec;
    f.nBlockAlign = 1;
    f.cbSize = 0;
    return f;
}

riff::WaveFormatEx WithByteRate(riff::WaveFormatEx f, uint32_t bytesPerSec)
{
    // `f` is a copy, so the caller's format keeps its own rate.
    f.nAvgBytesPerSec = bytesPerSec;
    return f;
}

void PrintTo(const DetailsCase& c, std::ostream* os) { *os << c.name; }

class AcmDetails : public testing::TestWithParam<DetailsCase> {};

TEST_P(AcmDetails, DescribesTheFormat)
{
    const DetailsCase& c = GetParam();
    const auto bytes = FormatBytes(c.format);
    ACMFORMATDETAILS d;
    // The tag is stated twice, here and inside the block, and the two must agree.
    d.dwFormatTag = c.format.wFormatTag;
    d.pwfx = bytes.data();
    d.cbwfx = uint32_t(bytes.size());
    ASSERT_EQ(acmFormatDetails(d, ACM_FORMATDETAILSF_FORMAT), c.result);
    if (c.result == MMSYSERR_NOERROR) {
        EXPECT_STREQ(d.szFormat, c.text);
    }
}

// The expected texts fix the thousands separator in the rate, words for one and two channels and a
// count above that. 192,000 Hz with 24 bits is described here although stream conversion is tested
// with 8 and 16 bits only. A zero byte rate is refused for both tags.
INSTANTIATE_TEST_SUITE_P(
    Formats, AcmDetails,
    testing::Values(DetailsCase{"Pcm22050Stereo", MakePcmFormat(22050, 2, 16), 0, "22,050 Hz, 16 Bit, Stereo"},
                    DetailsCase{"Pcm8000Mono8", MakePcmFormat(8000, 1, 8), 0, "8,000 Hz, 8 Bit, Mono"},
                    DetailsCase{"Pcm48000Six", MakePcmFormat(48000, 6, 16), 0, "48,000 Hz, 16 Bit, 6 Channels"},
                    DetailsCase{"Pcm192000", MakePcmFormat(192000, 2, 24), 0, "192,000 Hz, 24 Bit, Stereo"},
                    DetailsCase{"Mp3At128", Mp3(44100, 2, 16000), 0, "128 kBit/s, 44,100 Hz, Stereo"},
                    DetailsCase{"Mp3Mono", Mp3(22050, 1, 4000), 0, "32 kBit/s, 22,050 Hz, Mono"},
                    DetailsCase{"Mp3ZeroByteRate", Mp3(44100, 2, 0), ACMERR_NOTPOSSIBLE, ""},
                    DetailsCase{"PcmZeroByteRate", WithByteRate(MakePcmFormat(22050, 2, 16), 0), ACMERR_NOTPOSSIBLE,
                                ""},
                    DetailsCase{"UnknownTag", [] {
                                    auto f = MakePcmFormat(44100, 2, 16);
                                    // The rest of the record stays valid PCM, so the refusal comes
                                    // from the tag.
                                    f.wFormatTag = 0x0161;
                                    return f;
                                }(),
                                ACMERR_NOTPOSSIBLE, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AcmDetails, RefusesAShortBlockOrAnotherTag)
{
    const auto bytes = Pcm(22050, 2, 16);
    ACMFORMATDETAILS d;
    d.dwFormatTag = kWaveFormatPcm;
    d.pwfx = bytes.data();
    // Too short for the 16-byte basic record. This is a bad parameter, unlike a complete block
    // with an unknown tag, which gives ACMERR_NOTPOSSIBLE.
    d.cbwfx = 12;
    EXPECT_EQ(acmFormatDetails(d, ACM_FORMATDETAILSF_FORMAT), MMSYSERR_INVALPARAM);
    // The full size is given again so that the mismatched tag is the only thing wrong.
    d.cbwfx = 18;
    d.dwFormatTag = kWaveFormatMpegLayer3;
    EXPECT_EQ(acmFormatDetails(d, ACM_FORMATDETAILSF_FORMAT), MMSYSERR_INVALPARAM);
}

// The extensible tag has no name here, although streams accept extensible PCM blocks.
TEST(AcmTagDetails, NamesPcmAndMp3Only)
{
    struct {
        uint16_t tag;
        MMRESULT result;
        const char* name;
    } cases[] = {{kWaveFormatPcm, 0, "PCM"}, {kWaveFormatMpegLayer3, 0, "MP3"}, {0x0161, ACMERR_NOTPOSSIBLE, ""},
                 {kWaveFormatExtensible, ACMERR_NOTPOSSIBLE, ""}};
    for (const auto& c : cases) {
        ACMFORMATTAGDETAILS d;
        d.dwFormatTag = c.tag;
        ASSERT_EQ(acmFormatTagDetails(d, ACM_FORMATTAGDETAILSF_FORMATTAG), c.result) << c.tag;
        if (c.result == MMSYSERR_NOERROR) {
            EXPECT_STREQ(d.szFormatTag, c.name);
        }
    }
    ACMFORMATTAGDETAILS byIndex;
    // Indexes count from zero, so 1 is the second and last tag, and 2 is already past the end. The
    // call by index also fills in the tag itself.
    byIndex.dwFormatTagIndex = 1;
    ASSERT_EQ(acmFormatTagDetails(byIndex, ACM_FORMATTAGDETAILSF_INDEX), MMSYSERR_NOERROR);
    EXPECT_EQ(byIndex.dwFormatTag, kWaveFormatMpegLayer3);
    byIndex.dwFormatTagIndex = 2;
    EXPECT_EQ(acmFormatTagDetails(byIndex, ACM_FORMATTAGDETAILSF_INDEX), ACMERR_NOTPOSSIBLE);
}

TEST(WaveFormat, ReadsPcmBlocks)
{
    PcmLayout layout;
    const auto ext = MakeExtensibleFormat(48000, 6, 16, 16, DefaultChannelMask(6), kSubtypePcm);
    ASSERT_TRUE(ReadPcmFormat(ext.data(), ext.size(), layout));
    EXPECT_EQ(layout, (PcmLayout{48000, 6, 16}));
    const auto plain = Pcm(22050, 1, 8);
    ASSERT_TRUE(ReadPcmFormat(plain.data(), 16, layout)); // a 16-byte PCM record has no cbSize
    EXPECT_EQ(layout, (PcmLayout{22050, 1, 8}));
    // One byte short of the smallest PCM record.
    EXPECT_FALSE(ReadPcmFormat(plain.data(), 15, layout));
    EXPECT_FALSE(ReadPcmFormat(nullptr, 18, layout));
    auto withExtra = plain;
    // Bytes 16 and 17 hold cbSize in little-endian order, so this claims 18 + 4 = 22 bytes.
    withExtra[16] = 4; // cbSize 4, but the block ends at 18
    EXPECT_FALSE(ReadPcmFormat(withExtra.data(), withExtra.size(), layout));
}

} // namespace
