/*
 * Answers format questions from a fixed two-entry table and from the fields of the caller's format
 * block, without opening a stream. A tag query finds a table entry by tag or by index and copies
 * it out; a format query measures the block, reads its record, checks it and builds a line of
 * text. Both fill the caller's record after the checks have passed, so a refused query leaves it
 * as it was.
 */
#include "platform/acm/Acm.h"
#include "platform/acm/WaveFormat.h"

#include "platform/riff/RiffBytes.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace plat {

namespace {

struct TagEntry {
    uint16_t tag;
    const char* name;
    uint32_t formatBytes; // largest record of the tag
    uint32_t support;
};

// PCM converts; MP3 is named and described, never coded here.
constexpr TagEntry kTags[] = {
    {kWaveFormatPcm, "PCM", 16, ACMDRIVERDETAILS_SUPPORTF_CONVERTER},
    {kWaveFormatMpegLayer3, "MP3", 30, 0},
};

// Text longer than size - 1 bytes is cut so that the terminator fits; size must be at least 1.
void CopyText(char* dst, size_t size, const std::string& text)
{
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

// 44100 -> "44,100"
std::string Grouped(uint32_t v)
{
    std::string digits = std::to_string(v);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: "44100" gets it at i = 2
        // with three left, and i > 0 keeps "100" from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

std::string ChannelText(uint16_t channels)
{
    if (channels == 1)
        return "Mono";
    if (channels == 2)
        return "Stereo";
    return std::to_string(channels) + " Channels";
}

} // namespace

MMRESULT acmFormatTagDetails(ACMFORMATTAGDETAILS& details, uint32_t flags)
{
    const TagEntry* entry = nullptr;
    if (flags == ACM_FORMATTAGDETAILSF_FORMATTAG) {
        for (const TagEntry& e : kTags)
            if (e.tag == details.dwFormatTag)
                entry = &e;
    } else if (flags == ACM_FORMATTAGDETAILSF_INDEX) {
        // The order of kTags is the index callers see, so new entries belong at the end.
        if (details.dwFormatTagIndex < std::size(kTags))
            entry = &kTags[details.dwFormatTagIndex];
    } else {
        return MMSYSERR_INVALFLAG;
    }
    if (!entry)
        return ACMERR_NOTPOSSIBLE;
    details.dwFormatTagIndex = uint32_t(entry - kTags);
    details.dwFormatTag = entry->tag;
    details.cbFormatSize = entry->formatBytes;
    details.fdwSupport = entry->support;
    details.cFormats = 0;
    CopyText(details.szFormatTag, sizeof details.szFormatTag, entry->name);
    return MMSYSERR_NOERROR;
}

MMRESULT acmFormatDetails(ACMFORMATDETAILS& details, uint32_t flags)
{
    if (flags != ACM_FORMATDETAILSF_FORMAT)
        return MMSYSERR_INVALFLAG;
    // 0 covers a null block, a short one and a cbSize that runs past cbwfx.
    const size_t bytes = FormatBlockBytes(details.pwfx, details.cbwfx);
    if (bytes == 0)
        return MMSYSERR_INVALPARAM;
    const riff::WaveFormatEx f =
        riff::ReadWaveFormat(details.pwfx, bytes >= riff::kWaveFormatExBytes ? riff::kWaveFormatExBytes : bytes);
    if (details.dwFormatTag != f.wFormatTag)
        return MMSYSERR_INVALPARAM;
    std::string text;
    if (f.wFormatTag == kWaveFormatPcm) {
        if (!IsValidPcm(f))
            return ACMERR_NOTPOSSIBLE;
        text = Grouped(f.nSamplesPerSec) + " Hz, " + std::to_string(f.wBitsPerSample) + " Bit, " +
               ChannelText(f.nChannels);
        details.fdwSupport = ACMDRIVERDETAILS_SUPPORTF_CONVERTER;
    } else if (f.wFormatTag == kWaveFormatMpegLayer3) {
        if (f.nChannels < 1 || f.nSamplesPerSec == 0 || f.nAvgBytesPerSec == 0)
            return ACMERR_NOTPOSSIBLE;
        // 16,000 bytes/s x 8 / 1000 gives 128; the 64-bit product keeps large byte rates from
        // wrapping.
        const uint32_t kbits = uint32_t(uint64_t(f.nAvgBytesPerSec) * 8 / 1000);
        text = std::to_string(kbits) + " kBit/s, " + Grouped(f.nSamplesPerSec) + " Hz, " + ChannelText(f.nChannels);
        details.fdwSupport = 0;
    } else {
        return ACMERR_NOTPOSSIBLE;
    }
    details.dwFormatIndex = 0;
    CopyText(details.szFormat, sizeof details.szFormat, text);
    return MMSYSERR_NOERROR;
}

} // namespace plat
