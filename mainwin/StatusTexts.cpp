// The status panel's texts from the settings.
#include "mainwin/StatusTexts.h"

#include "capture/AudioFormatUtil.h"
#include "core/LanguageFile.h"
#include "core/Settings.h"
#include "core/TextTrim.h"
#include "media/AudioBitrateEstimates.h"
#include "media/CompressOptions.h"
#include "media/QtEncoderClass.h"
#include "platform/riff/RiffBytes.h"

#include <cmath>
#include <cstdio>

namespace {

// A fixed text followed by a number.
std::string Num(const char* prefix, long long value) { return prefix + std::to_string(value); }


// The head of a stored wave format block.
struct WaveHead {
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t bitsPerSample;
};

// Reads the fields at their offsets in the standard wave format header, so the block must hold at
// least 16 bytes. The braces fill WaveHead by position: reordering its fields means reordering
// these reads.
WaveHead HeadOf(const uint8_t* block) { return {plat::riff::GetU16(block + 2), plat::riff::GetU32(block + 4), plat::riff::GetU32(block + 8), plat::riff::GetU16(block + 14)}; }

// Any channel count other than 1 is shown as stereo.
std::string ChannelsTag(const WaveHead& h) { return h.channels == 1 ? ",M" : ",S"; }

// Gives the format's short name, rate, bits and channel letter, ending for example in
// "-44100,16,S".
std::string PcmDetail(const uint8_t* block)
{
    const WaveHead h = HeadOf(block);
    return GetFormatTagShortName(block, kWaveFormatBlockBytes) + Num("-", h.samplesPerSec) +
           Num(",", h.bitsPerSample) + ChannelsTag(h);
}

// Bit rate and wave format are shared by the AVI, MP3 and MOV outputs; just the quality step is
// the caller's own. Step 3 reads Quality, 7 Fast and any other General, as in
// "MP3-128k,44100,S(General)" before translation.
std::string Mp3Detail(int32_t qualityStep)
{
    const WaveHead h = HeadOf(Mp3WaveFormat);
    const std::string word = qualityStep == 3   ? LangStr("QX_Update_31", "Quality")
                             : qualityStep == 7 ? LangStr("QX_Update_31", "Fast")
                                                : LangStr("QX_Update_31", "General");
    return Num("MP3-", Mp3Bitrate) + Num("k,", h.samplesPerSec) + ChannelsTag(h) + "(" + word + ")";
}

std::string OggDetail()
{
    const WaveHead h = HeadOf(OggWaveFormat);
    return Num("Ogg-", OggBitrate) + Num("k,", h.samplesPerSec) + ChannelsTag(h);
}

// The longer form for the second audio line, such as "44100,16,Stereo".
std::string RateWords(const uint8_t* block)
{
    const WaveHead h = HeadOf(block);
    return std::to_string(h.samplesPerSec) + Num(",", h.bitsPerSample) + (h.channels == 1 ? ",Mono" : ",Stereo");
}

// The MOV layer's own MP3 codec.
constexpr uint32_t kMovMp3Codec = kQtMp3Codec;

// The sound rates the writers will use for the stored choices, not what an
// options page showed last.
int32_t MovAudioBpsNow()
{
    // The result is in bits per second; OutputDisplayText divides it by 1000 or passes it to
    // KbpsOneDecimal.
    return MovAudioBitrate(uint32_t(MovAudioCodecType), plat::riff::ReadWaveFormat(MovWaveFormat, kWaveFormatBlockBytes),
                           Mp3Bitrate);
}

int32_t RmAudioBpsNow()
{
    return RmAudioBitrate(RmAudioCodecId, RmAudioEncodingMode, RmAudioBitrateType,
                          plat::riff::ReadWaveFormat(RmWaveFormat, kWaveFormatBlockBytes));
}

// The setting is signed and the codec constant unsigned, so the cast makes both sides compare as
// the same 32 bits.
bool MovAudioIsMp3() { return static_cast<uint32_t>(MovAudioCodecType) == kMovMp3Codec; }

// The audio half of the WMV text and the whole of the WMA one: mode 0 gives "UnC", mode 1 at 64000
// bit/s gives "c/64", and other modes give "Q" with the quality.
std::string WindowsMediaAudioPart()
{
    if (AsfEncodingModeA == 0)
        return "UnC";
    if (AsfEncodingModeA == 1)
        return Num("c/", AsfAudioBps / 1000);
    return Num("Q", AsfAudioFmtQuality);
}

std::string AutoLevel(int32_t level) { return Num("Auto(", level) + ")"; }

// Pairs the shortened text with the whole one, so that what the panel has no room for is still
// available.
StatusText Fitted(const std::string& text, int maxWidthPx, const TextWidthFn& widthPx)
{
    const std::string whole = TrimBlanks(text);
    return {FitByLeadingWords(whole, maxWidthPx, widthPx), whole};
}

StatusText Plain(const std::string& text)
{
    const std::string t = TrimBlanks(text);
    return {t, t};
}

} // namespace

// Drops up to three words from the front until the text is narrower than the limit; an exact fit
// still counts as too wide. If nothing fits, "A B C D E" ends as "D E", so the result can remain
// too wide. A last single word is kept, and without a limit or a measuring function the text comes
// back unchanged.
std::string FitByLeadingWords(const std::string& text, int maxWidthPx, const TextWidthFn& widthPx)
{
    std::string caption = text;
    if (maxWidthPx <= 0 || !widthPx)
        return caption;
    for (int i = 0; i < 3; ++i) {
        if (widthPx(caption) < maxWidthPx)
            break;
        const size_t blank = caption.find(' ');
        if (blank == std::string::npos)
            break;
        caption.erase(0, blank + 1);
    }
    return caption;
}

std::string KbpsOneDecimal(int64_t bitsPerSec)
{
    // Tenths of a kbit/s, exact in integers.
    const int64_t magnitude = bitsPerSec < 0 ? -bitsPerSec : bitsPerSec;
    // Adding 50 before dividing rounds to the nearest tenth: 64049 gives 640 and "64.0 kbps",
    // 64050 gives 641 and "64.1 kbps".
    const int64_t tenths = (magnitude + 50) / 100;
    char buf[48];
    // The sign is left out when the value rounds to zero, so -49 shows "0.0 kbps" and not "-0.0
    // kbps".
    std::snprintf(buf, sizeof buf, "%s%lld.%lld kbps", bitsPerSec < 0 && tenths ? "-" : "",
                  static_cast<long long>(tenths / 10), static_cast<long long>(tenths % 10));
    return buf;
}

// Picks the container by CapTypeCode and puts the video choice in brackets, then "+" and the audio
// rate when AudioRec is on. An AVI with automatic level 3 and MP3 sound at 128 reads "AVI
// (Auto(3)+128)". The audio-only types do not look at AudioRec.
std::string OutputDisplayText()
{
    std::string text;
    switch (CapTypeCode) {
    case 1:
        text = "AVI (";
        // The automatic level counts just for a DivX or Xvid handler; with any other codec the
        // text is "User" even if the option is on.
        text += IsDivxOrXvid(AviCompressOptions.fccHandler) && AviVideoAutoOpt ? AutoLevel(AviAutoBpsLevel) : "User";
        if (AudioRec) {
            const uint32_t avgBytes = HeadOf(AviWaveFormat).avgBytesPerSec;
            // MP3 sound takes precedence over the stored wave format. Below 125 bytes per second
            // the integer division would show 0 kbit/s, so "User" stands in; 176400 bytes per
            // second gives 1411.
            if (UseMp3InAvi)
                text += Num("+", Mp3Bitrate);
            else if (avgBytes < 125)
                text += "+User";
            else
                text += Num("+", avgBytes * 8u / 1000u);
        }
        text += ")";
        break;
    case 8: text = "AVI (TQMX)"; break;
    case 3:
        text = "WMV (";
        if (AsfEncodingModeV == 0)
            text += "UnC";
        else if (AsfEncodingModeV == 1)
            text += "c/" + (AsfVideoAutoOpt ? AutoLevel(AsfAutoBpsLevel) : std::to_string(AsfVideoBps / 1000));
        else
            text += Num("Q", AsfVbrQuality);
        if (AudioRec)
            text += "+" + WindowsMediaAudioPart();
        text += ")";
        break;
    case 5: text = "WMA (" + WindowsMediaAudioPart() + ")"; break;
    case 11:
        text = "RM (";
        // Types 0 and 1 both show a rate and differ only in the prefix; other types show the
        // quality. Type 1 at 500000 bit/s starts "RM (v/500".
        if (RmEncodingTypeV == 0 || RmEncodingTypeV == 1)
            text += std::string(RmEncodingTypeV == 0 ? "c/" : "v/") +
                    (RmVideoAutoOpt ? AutoLevel(RmAutoBpsLevel) : std::to_string(RmAvgBps / 1000));
        else
            text += Num("Q", RmVbrQuality);
        if (AudioRec)
            text += Num("+", RmAudioBpsNow() / 1000);
        text += ")";
        break;
    case 12: text = "RA (" + KbpsOneDecimal(RmAudioBpsNow()) + ")"; break;
    case 13:
        text = "MOV (";
        text += MovVideoAutoOpt ? AutoLevel(MovAutoBpsLevel) : std::to_string(MovAvgBps / 1000);
        if (AudioRec)
            text += Num("+", MovAudioBpsNow() / 1000);
        text += ")";
        break;
    case 14: text = "MOV(a) (" + KbpsOneDecimal(MovAudioBpsNow()) + ")"; break;
    case 4: text = "WAVE"; break;
    case 9: text = Num("MP3 (", Mp3Bitrate) + ")"; break;
    case 10: text = Num("Ogg Vorbis (", OggBitrate) + ")"; break;
    default: {
        // Takes every type not listed above. The suffix is "S" for type 6, the image sequence, and
        // "1" for the rest, as in "JPG(90)-S" or "PNG-1".
        const std::string image = ImgSaveFmt == 1   ? Num("JPG(", JpgQuality) + ")"
                                  : ImgSaveFmt == 2 ? std::string("PNG")
                                                    : std::string("BMP");
        text = image + "-" + (CapTypeCode == 6 ? "S" : "1");
        break;
    }
    }
    return TrimBlanks(text);
}

// Without a live capture only the set rate is shown, "32-bit  30 fps"; with one the achieved rate
// comes first, "32-bit  28 / 30 fps".
std::string FpsDisplayText(bool live, int32_t achievedFps)
{
    const std::string bits = std::to_string(CapColorBits) + "-bit  ";
    if (!live)
        return bits + std::to_string(CapFps) + " fps";
    return bits + std::to_string(achievedFps) + " / " + std::to_string(CapFps) + " fps";
}

plat::TColor FpsDisplayColor(int32_t capFps, int32_t p)
{
    // TColor holds blue in the high byte and red in the low one, so 0x00FFFF is yellow and
    // 0x0000FF is red.
    constexpr plat::TColor white = 0xFFFFFF, yellow = 0x00FFFF, red = 0x0000FF;
    // The limits loosen as the set rate falls: p = 70 is yellow at 30 fps but white at 5 fps.
    if (capFps >= 10)
        return p >= 80 ? white : p >= 60 ? yellow : red;
    if (capFps >= 4)
        return p >= 60 ? white : p >= 30 ? yellow : red;
    return p >= 50 ? white : yellow; // a slow rate is never shown red
}

// The video types, plus 6 and 7 from among the types that OutputDisplayText treats as pictures.
bool ShowsFrameRate(int32_t capTypeCode)
{
    switch (capTypeCode) {
    case 1: case 3: case 6: case 7: case 8: case 11: case 13: return true;
    default: return false;
    }
}

StatusText CodecDisplayText(int maxWidthPx, const TextWidthFn& widthPx)
{
    std::string text;
    switch (CapTypeCode) {
    case 1: {
        std::string name, description;
        QueryCodecName(AviCompressOptions.fccHandler, name, description);
        text = name;
        // Speed 0 leaves the bracket out, so the codec name stands alone.
        if (IsDivxOrXvid(AviCompressOptions.fccHandler) && AviCodecSpeed != 0) {
            std::string word;
            switch (AviCodecSpeed) {
            case 1: word = LangStr("QX_Update_31", "Fastest"); break;
            case 2: word = LangStr("QX_Update_31", "Fast"); break;
            case 3: word = LangStr("QX_Update_31", "General"); break;
            case 4: word = LangStr("QX_Update_31", "Quality"); break;
            default: break;
            }
            text += " (" + word + ")";
        }
        break;
    }
    case 3:
        text = AsfVideoCodecName;
        // Mode 0, shown as "UnC" in the output text, has no speed word. Otherwise below 30 is
        // Fast, 30 to 69 General and from 70 Quality.
        if (AsfEncodingModeV != 0)
            text += " (" +
                    (AsfCodecSpeed < 30   ? LangStr("QX_Update_31", "Fast")
                     : AsfCodecSpeed > 69 ? LangStr("QX_Update_31", "Quality")
                                          : LangStr("QX_Update_31", "General")) +
                    ")";
        break;
    case 8: text = TqmxEncType == 1 ? "TQMX (Lossless)" : "TQMX (General)"; break;
    case 11:
        // The upper limit differs from the WMV one: 75 is still General here, and Quality starts
        // at 80.
        text = RmVideoCodecName + " (" +
               (RmCodecSpeed < 30   ? LangStr("QX_Update_31", "Fast")
                : RmCodecSpeed > 79 ? LangStr("QX_Update_31", "Quality")
                                    : LangStr("QX_Update_31", "General")) +
               ")";
        break;
    case 13: text = MovVideoCodecName; break;
    default: break;
    }
    return Fitted(text, maxWidthPx, widthPx);
}

// Builds two lines: the sound format first, then the source with any further format details.
// Picture types return both empty, and a type with sound switched off returns before the source is
// asked for.
AudioDisplayTexts AudioDisplayText(int maxWidthPx, const TextWidthFn& widthPx,
                                   const std::function<AudioSourceNames()>& source)
{
    // The audio-only types 4, 5, 9, 10, 12 and 14 set this to true below, since they record sound
    // whatever the option says.
    bool withAudio = AudioRec; // for the types that depend on it
    bool fit = false;
    std::string first;
    switch (CapTypeCode) {
    case 1: first = UseMp3InAvi ? Mp3Detail(Mp3EncModeAvi) : PcmDetail(AviWaveFormat); break;
    case 3: first = AsfAudioCodecName, fit = true; break;
    // WAVE files take their format from the same block as the PCM sound of an AVI.
    case 4: withAudio = true, first = PcmDetail(AviWaveFormat); break;
    case 5: withAudio = true, first = AsfAudioCodecName, fit = true; break;
    case 8: first = "PCM-44100,16,S"; break;
    case 9: withAudio = true, first = Mp3Detail(Mp3EncModeMp3); break;
    case 10: withAudio = true, first = OggDetail(); break;
    case 11: first = RmAudioCodecName; break;
    case 12: withAudio = true, first = RmAudioCodecName; break;
    case 13: first = MovAudioIsMp3() ? Mp3Detail(Mp3EncModeMov) : MovAudioCodecName; break;
    case 14: withAudio = true, first = MovAudioIsMp3() ? Mp3Detail(Mp3EncModeMov) : MovAudioCodecName; break;
    default: // the picture types have no audio at all
        return {};
    }
    AudioDisplayTexts out;
    if (!withAudio) {
        out.first = Plain("No audio");
        return out;
    }
    out.first = fit ? Fitted(first, maxWidthPx, widthPx) : Plain(first);

    std::string second;
    switch (CapTypeCode) {
    case 3: case 5: second = AsfAudioFormatName; break;
    case 11: case 12: second = RateWords(RmWaveFormat); break;
    case 13: case 14:
        // The MP3 text on the first line already gives rate and channels, so they are not repeated
        // here.
        if (!MovAudioIsMp3())
            second = RateWords(MovWaveFormat);
        break;
    default: break;
    }
    second = TrimBlanks(second);
    // Calling an empty std::function throws, hence the test; without a source both names become
    // "None".
    AudioSourceNames names = source ? source() : AudioSourceNames{};
    if (names.shortText.empty())
        names.shortText = "None";
    if (names.longText.empty())
        names.longText = "None";
    // With format details the caption gets the short source name and the full text the long one,
    // as in "None, 44100,16,Stereo", and no width is checked.
    if (!second.empty())
        out.second = {names.shortText + ", " + second, names.longText + ", " + second};
    else // fitted from the front: what tells two alike sources apart is at the end
        out.second = Fitted(names.longText, maxWidthPx, widthPx);
    return out;
}

std::optional<std::string> SaveSizeText()
{
    if (CapTypeCode == 4 || CapTypeCode == 5 || CapTypeCode == 9 || CapTypeCode == 10)
        return std::nullopt;
    // The percentage is stored in thousandths, so 100000 is 100% and 50000 gives "640x480 (50%)".
    // For type 2 the 0 is never shown, because the next text prints the target width instead.
    const int32_t scale = ResampleType == 1 ? ResamplePercent : ResampleType == 2 ? 0 : 100000;
    std::string text = std::to_string(CapAreaWidth) + Num("x", CapAreaHeight);
    text += ResampleType == 2 ? Num(" (W=", ResampleWidth) + ")" : Num(" (", scale / 1000) + "%)";
    return TrimBlanks(text);
}

// Only the video types look at recordsAudio; pictures and unknown codes fall to "RECORD V".
std::string RecordModeText(int32_t capTypeCode, bool recordsAudio)
{
    switch (capTypeCode) {
    case 1: case 3: case 8: case 11: case 13: return recordsAudio ? "RECORD V:A" : "RECORD V";
    case 4: case 5: case 9: case 10: case 12: case 14: return "RECORD A";
    default: return "RECORD V";
    }
}

std::string SaveSizeMenuText()
{
    // Rounds to the nearest whole percent, so 66667 gives "67 %", while the integer division in
    // SaveSizeText gives 66.
    if (ResampleType == 1)
        return std::to_string(std::llround(ResamplePercent / 1000.0)) + " %";
    if (ResampleType == 2)
        return "W = " + std::to_string(ResampleWidth);
    return "100 %";
}
