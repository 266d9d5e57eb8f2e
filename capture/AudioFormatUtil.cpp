/*
 * Fills PCM format records and turns raw wave-format blocks into text. Full descriptions ask the
 * system's audio compression layer first and fall back on the tag table and the record's own
 * fields, while short names use only the table and the known sub-formats. Tag 0xFFFE goes through
 * ExtensibleShortName on both paths, because its real format sits in the extension. The functions
 * keep no state between calls, and block sizes are checked before the bytes are read.
 */
#include "capture/AudioFormatUtil.h"

#include "platform/acm/Acm.h"
#include "platform/acm/WaveFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

struct TagName {
    uint16_t tag;
    const char* longName;
    const char* shortName;
};

// FindTag returns the first match, so a tag should stand here once; the order is otherwise free.
// 0xFFFE has no row, so FormatTagLongName gives "" for it.
constexpr TagName kTagNames[] = {
    {0x0000, "RESERVED INVALID TAG", "UNKNOWN"},
    {0x0001, "PCM", "PCM"},
    {0x0002, "Microsoft ADPCM", "MSAD"},
    {0x0003, "MV's UNREGISTERED ADPCM", "MVAD"},
    {0x0005, "IBM CVSD", "CVSD"},
    {0x0006, "A-Law", "ALaw"},
    {0x0007, "u-Law", "ULaw"},
    {0x0010, "OKI ADPCM", "OKI"},
    {0x0011, "IMA/DVI ADPCM", "IMA"},
    {0x0012, "Media Space ADPCM", "MediaAD"},
    {0x0013, "Sierra ADPCM", "Sierra"},
    {0x0014, "CCITT G.723 ADPCM", "G723"},
    {0x0015, "DIGI STD", "STD"},
    {0x0016, "DIGI FIX", "FIX"},
    {0x0020, "Yamaha ADPCM", "YAD"},
    {0x0021, "Sonarc", "Sonarc"},
    {0x0022, "DSP Group TrueSpeech", "DSPTS"},
    {0x0023, "Echo SC1", "ESC1"},
    {0x0024, "Audiofile AF36", "AF36"},
    {0x0025, "APTX", "APTX"},
    {0x0026, "Audiofile AF10", "AF10"},
    {0x0030, "Dolby AC2", "AC2"},
    {0x0031, "GSM 6.10", "GSM610"},
    {0x0040, "CCITT G.721 ADPCM", "G721"},
    {0x0041, "G728 CELP", "CELP"},
    {0x0042, "Microsoft G.723.1", "G7231"},
    {0x0050, "MPEG", "MPEG"},
    {0x0055, "MP3", "MP3"},
    {0x0200, "Creative Labs ADPCM", "CLAD"},
    {0x2000, "AC3", "AC3"},
    {0x2001, "DTS", "DTS"},
    {0xFFFF, "RESERVED DEVELOPMENT ONLY TAG", "DEVE"},
};

// The result points into the constant table, so callers neither free it nor need to copy it; null
// means an unknown tag.
const TagName* FindTag(uint16_t tag)
{
    for (const TagName& t : kTagNames)
        if (t.tag == tag)
            return &t;
    return nullptr;
}

std::string HexTag(uint16_t tag)
{
    // "0x", four digits and the closing zero take 7 bytes, and a 16-bit tag cannot need more.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", unsigned(tag));
    return text;
}

std::string ExtensibleShortName(const uint8_t* block, size_t blockBytes)
{
    // The whole 16-byte sub-format GUID must lie inside the block before any of it is compared.
    if (blockBytes < plat::kExtSubFormat + 16)
        return "0xFFFE";
    const uint8_t* guid = block + plat::kExtSubFormat;
    // The standard sub-formats share their last 12 bytes with the PCM one and differ in the first
    // four, so the tail is checked before the head is read as a number.
    if (std::memcmp(guid + 4, plat::kSubtypePcm.data() + 4, 12) != 0)
        return "0xFFFE";
    // Put together low byte first, so 92 00 00 00 (hex) gives 0x92 and "AC3 SPDIF". The casts keep
    // a high top byte from shifting into a sign bit.
    const uint32_t first = uint32_t(guid[0]) | uint32_t(guid[1]) << 8 | uint32_t(guid[2]) << 16 | uint32_t(guid[3]) << 24;
    switch (first) {
    case 1: return "PCM";
    case 2: return "ADPCM";
    case 3: return "IEEE FLOAT";
    case 6: return "ALAW";
    case 7: return "MULAW";
    case 9: return "DRM";
    case 0x50: return "MPEG";
    case 0x92: return "AC3 SPDIF";
    case 0x240: return "RAW SPORT";
    case 0x241: return "SPDIF 241";
    case 0x7364696D: return "MIDI";
    default: return "0xFFFE";
    }
}

std::string TagNameFor(const uint8_t* block, size_t blockBytes, uint16_t tag)
{
    if (tag == 0xFFFE)
        return ExtensibleShortName(block, blockBytes);
    // MP3 skips the system's answer, so its name comes from the table whichever codecs are
    // installed.
    if (tag != 0x55) {
        plat::ACMFORMATTAGDETAILS details;
        details.dwFormatTag = tag;
        if (plat::acmFormatTagDetails(details, plat::ACM_FORMATTAGDETAILSF_FORMATTAG) == plat::MMSYSERR_NOERROR) {
            details.szFormatTag[sizeof details.szFormatTag - 1] = '\0';
            return details.szFormatTag;
        }
    }
    if (const TagName* t = FindTag(tag))
        return t->longName;
    return HexTag(tag);
}

} // namespace

void SetPcmFormat(plat::riff::WaveFormatEx* format, uint32_t rate)
{
    if (!format)
        return;
    format->wFormatTag = 1;
    format->nChannels = 2;
    format->nSamplesPerSec = rate;
    format->wBitsPerSample = 16;
    // Two channels of two bytes make a 4-byte frame, and the byte rate below follows from it:
    // 22050 Hz gives 88200. Changing the channels or bits means changing both.
    format->nBlockAlign = 4;
    format->nAvgBytesPerSec = rate * 4;
    format->cbSize = 0;
}

void SetPcmFormat(uint8_t* block, size_t blockBytes, uint32_t rate)
{
    // A block that is too small is left as it was, not partly filled.
    if (!block || blockBytes < plat::riff::kWaveFormatExBytes)
        return;
    plat::riff::WaveFormatEx f;
    SetPcmFormat(&f, rate);
    plat::riff::WriteWaveFormat(block, f, plat::riff::kWaveFormatExBytes);
}

void SetDefaultPcmFormat(plat::riff::WaveFormatEx* format) { SetPcmFormat(format, 22050); }
void SetDefaultPcmFormat(uint8_t* block, size_t blockBytes) { SetPcmFormat(block, blockBytes, 22050); }

std::string FormatTagLongName(uint16_t tag)
{
    const TagName* t = FindTag(tag);
    // A std::string must not be built from a null pointer, hence the empty text for an unknown
    // tag.
    return t ? t->longName : "";
}

std::string GroupedNumber(uint64_t value)
{
    const std::string digits = std::to_string(value);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come make whole groups of three: in 22050 that
        // is at i = 2, giving 22,050. The i > 0 test keeps 123 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

std::string GetFormatTagShortName(const uint8_t* block, size_t blockBytes)
{
    // Two bytes are enough here because only the tag is read; the full text needs 16.
    if (!block || blockBytes < 2)
        return "";
    const uint16_t tag = uint16_t(block[0] | block[1] << 8);
    if (tag == 0xFFFE)
        return ExtensibleShortName(block, blockBytes);
    if (const TagName* t = FindTag(tag))
        return t->shortName;
    return HexTag(tag);
}

std::string GetAudioFormatText(const uint8_t* block, size_t blockBytes, WithTagName withName)
{
    if (!block || blockBytes < 16)
        return "";
    const plat::riff::WaveFormatEx f =
        plat::riff::ReadWaveFormat(block, std::min(blockBytes, plat::riff::kWaveFormatExBytes));
    std::string text;
    if (withName == WithTagName::Yes)
        text = TagNameFor(block, blockBytes, f.wFormatTag);
    // Without a name there is no separator either, so the text starts with the format itself.
    if (!text.empty())
        text += ", ";

    plat::ACMFORMATDETAILS details;
    details.dwFormatTag = f.wFormatTag;
    details.pwfx = block;
    // At most 18 bytes are declared, so the layer is not told of any extension behind them.
    details.cbwfx = uint32_t(std::min(blockBytes, plat::riff::kWaveFormatExBytes));
    if (plat::acmFormatDetails(details, plat::ACM_FORMATDETAILSF_FORMAT) == plat::MMSYSERR_NOERROR) {
        details.szFormat[sizeof details.szFormat - 1] = '\0';
        return text + details.szFormat;
    }
    // Reached when the layer cannot describe the format; six channels at 44100 Hz read "44,100 Hz,
    // 16 bits, 6 Channels".
    text += GroupedNumber(f.nSamplesPerSec) + " Hz, " + std::to_string(f.wBitsPerSample) + " bits, ";
    if (f.nChannels == 1)
        text += "Mono";
    else if (f.nChannels == 2)
        text += "Stereo";
    else
        text += std::to_string(f.nChannels) + " Channels";
    return text;
}
