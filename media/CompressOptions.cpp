/*
 * Releases, allocates and deep-copies the state block a compression options record points to, and
 * asks the installed compressors for their names and presence. The blocks come from calloc and go
 * back through free, so a pointer handed in must stem from the same allocator or be null. Choosing
 * a default turns the presence bit mask into one handler code by order of preference, then
 * rebuilds the record around it. FourCC codes are compared exactly, which is why both letter cases
 * are listed.
 */
#include "media/CompressOptions.h"

#include "platform/vfw/VideoCodecs.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t Fcc(const char (&s)[5]) { return plat::MakeFourCC(s); }

bool OneOf(uint32_t fcc, std::initializer_list<uint32_t> set)
{
    for (uint32_t f : set)
        if (f == fcc)
            return true;
    return false;
}

// The compressor is opened in compress mode and let go at once, so a true result says only that
// opening worked, not which picture formats it takes.
bool IsInstalled(uint32_t fcc)
{
    return plat::VideoCodecs().Open(plat::kVideoCodecType, fcc, plat::CodecMode::Compress) != nullptr;
}

std::string TrimBlanksAndControls(const std::string& s)
{
    size_t b = 0, e = s.size();
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // trimmed like blanks.
    while (b < e && uint8_t(s[b]) <= ' ')
        ++b;
    while (e > b && uint8_t(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

} // namespace

bool IsUncompressedFourCC(uint32_t fcc) { return fcc == Fcc("DIB ") || fcc == Fcc("dib "); }

void FreeCompressParms(uint8_t*& field)
{
    std::free(field);
    // Clearing the pointer makes a second release harmless, since free accepts null.
    field = nullptr;
}

void AllocCompressParms(uint8_t*& field, uint32_t size)
{
    FreeCompressParms(field);
    if (size > 0)
        field = static_cast<uint8_t*>(std::calloc(size, 1));
}

void CopyCompressOptions(const AVICOMPRESSOPTIONS& source, AVICOMPRESSOPTIONS& dest)
{
    if (&source == &dest)
        return; // releasing dest first would free the block we copy from
    FreeCompressParms(dest.lpParms);
    dest = source;
    // The assignment above also copied the source's pointer. It must be cleared before the
    // allocation, which first frees whatever the field points to and would free the source's
    // block.
    dest.lpParms = nullptr;
    dest.cbParms = 0;
    AllocCompressParms(dest.lpParms, source.cbParms);
    // The size stays 0 when no block was obtained, so it never promises bytes that are not there.
    if (dest.lpParms)
        dest.cbParms = source.cbParms;
    // A source with a size of 16 but no block leaves 16 zero bytes in the copy.
    if (dest.lpParms && source.lpParms && source.cbParms > 0)
        std::memcpy(dest.lpParms, source.lpParms, source.cbParms);
}

void GetCodecName(uint32_t fcc, std::string& name, std::string& description, bool* hasConfigure, uint32_t* flags)
{
    if (hasConfigure)
        *hasConfigure = false;
    if (flags)
        *flags = 0;
    // The uncompressed pass-through is no compressor the user picks by name.
    bool found = false;
    if (fcc != 0 && !IsUncompressedFourCC(fcc)) {
        if (auto codec = plat::VideoCodecs().Open(plat::kVideoCodecType, fcc, plat::CodecMode::Compress)) {
            plat::CodecInfo info;
            if (codec->GetInfo(info) == plat::ICERR_OK) {
                found = true;
                name = info.name;
                description = info.description;
                if (flags)
                    *flags = info.flags;
            }
            // Asked even when GetInfo failed, so the flag can be true while the names come from
            // the fallback below.
            if (hasConfigure)
                *hasConfigure = codec->QueryConfigure();
        }
    }
    if (found)
        return;
    if (IsUncompressedFourCC(fcc)) {
        name = description = "Full frames (Uncompressed)";
    } else if (fcc == 0) {
        name = description = "No Recompression";
    } else {
        name = TrimBlanksAndControls(plat::FourCCText(fcc));
        description = name + " (" + name + ")";
    }
}

void QueryCodecName(uint32_t fcc, std::string& name, std::string& description)
{
    GetCodecName(fcc, name, description);
}

uint32_t DetectMpeg4Codecs()
{
    const struct {
        uint32_t fcc, bit;
    } order[] = {{Fcc("divx"), kMpeg4Divx}, {Fcc("xvid"), kMpeg4Xvid}, {Fcc("mp43"), kMpeg4Mp43},
                 {Fcc("div4"), kMpeg4Div4}, {Fcc("div3"), kMpeg4Div3}, {Fcc("mp42"), kMpeg4Mp42}};
    uint32_t bits = 0;
    // With only xvid and mp43 present the result is 8 + 16 = 24.
    for (const auto& o : order)
        if (IsInstalled(o.fcc))
            bits |= o.bit;
    return bits;
}

bool IsMpeg4FourCC(const AVICOMPRESSOPTIONS& options)
{
    return OneOf(options.fccHandler, {Fcc("divx"), Fcc("DIVX"), Fcc("xvid"), Fcc("XVID"), Fcc("mp43"), Fcc("MP43"),
                                      Fcc("div4"), Fcc("DIV4"), Fcc("div3"), Fcc("DIV3"), Fcc("mp42"), Fcc("MP42")});
}

bool IsDivxOrXvid(uint32_t fcc) { return OneOf(fcc, {Fcc("divx"), Fcc("DIVX"), Fcc("xvid"), Fcc("XVID")}); }

void ChooseDefaultCodec(AVICOMPRESSOPTIONS& options, DefaultCodecRule rule)
{
    const bool onlyIfUncompressed = rule == DefaultCodecRule::OnlyIfUncompressed;
    if (onlyIfUncompressed && !IsUncompressedFourCC(options.fccHandler))
        return;
    const uint32_t bits = DetectMpeg4Codecs();
    const struct {
        uint32_t fcc, bit;
    } first[] = {{Fcc("xvid"), kMpeg4Xvid}, {Fcc("divx"), kMpeg4Divx}},
      firstDivx[] = {{Fcc("divx"), kMpeg4Divx}, {Fcc("xvid"), kMpeg4Xvid}},
      rest[] = {{Fcc("mp43"), kMpeg4Mp43}, {Fcc("div4"), kMpeg4Div4}, {Fcc("div3"), kMpeg4Div3},
                {Fcc("mp42"), kMpeg4Mp42}};
    uint32_t chosen = 0;
    // The first match wins: bits 9 (DivX and XviD) give xvid under OnlyIfUncompressed and divx
    // under Always.
    for (const auto& c : onlyIfUncompressed ? first : firstDivx)
        if (!chosen && (bits & c.bit))
            chosen = c.fcc;
    for (const auto& c : rest)
        if (!chosen && (bits & c.bit))
            chosen = c.fcc;
    if (!chosen)
        return;
    // Released only once a replacement is known, and before the reset below, which would lose the
    // pointer and leak the block.
    FreeCompressParms(options.lpParms);
    options = AVICOMPRESSOPTIONS{};
    options.fccType = Fcc("vids");
    options.fccHandler = chosen;
    options.dwQuality = 10000;
    options.dwFlags = plat::AVICOMPRESSF_VALID;
}
