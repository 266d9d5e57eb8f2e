// Capture state display, the output type's button, the process priority,
// the file label and the status texts.
#include "mainwin/OrvantaWin.h"

#include "capture/CapTypeRootClass.h"
#include "core/LanguageFile.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "core/TextTrim.h"
#include "mainwin/CaptureStateDisplay.h"
#include "mainwin/OutputFileNaming.h"
#include "capture/AudioFormatUtil.h"
#include "media/CompressOptions.h"
#include "platform/Platform.h"
#include "platform/wave/Wave.h"
#include "platform/system/System.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/Menu.h"
#include "platform/vcl/StdControls.h"
#include "platform/vcl/TrayIcon.h"

#include <cstring>

void TOrvantaWin::SetCaptureState(int32_t state, bool refresh)
{
    CapStateCode = state;
    if (refresh)
        ShowCaptureState();
}

void TOrvantaWin::ShowCaptureState()
{
    const int32_t state = CapStateCode;
    const CaptureStateLook look = LookForState(state, LensPanColor, StartDelaySecs);

    ImagePause->SetVisible(look.pauseVisible);
    ImageResume->SetVisible(!look.pauseVisible);
    for (plat::TControl* c : std::initializer_list<plat::TControl*>{
             ImageStart, ImagePlayExe, ImageViewExe, ImageFileSet, ImageCapType_Avi, ImageCapType_Wmv,
             ImageCapType_TQMX, ImageCapType_Rm, ImageCapType_Mov, ImageCapType_Img, ImageCapType_Sqc,
             ImageCapType_Wave, ImageCapType_Wma, ImageCapType_Mp3, ImageCapType_Ogg, ImageFpsDown, ImageFpsUp,
             ImageOptSet, ImageAreaSet})
        c->SetEnabled(look.idleControls);
    TyPmRecStart->SetEnabled(look.idleControls);
    for (plat::TControl* c : std::initializer_list<plat::TControl*>{ImageStop, ImagePause, ImageResume})
        c->SetEnabled(look.stopControls);
    TyPmRecStop->SetEnabled(look.stopControls);
    TyPmRecPause->SetEnabled(look.trayPause);
    TyPmRecResume->SetEnabled(look.trayResume);

    TrayIcon->SetAnimate(look.trayAnimate);
    TrayIcon->SetIconIndex(0);

    LensPan->SetColor(look.lensColor);
    CaptureState->SetCaption(look.text);
    // The text takes the panel's colour where the state has one of its own.
    CaptureState->SetFontColor(state == csIdle || state == csDelayedStart ? look.textColor : LensPan->Color());
    if (state == csRecording)
        ShowRecordMode();

    MpPause->SetCaption(PauseItemCaption(look.pauseItemResumes, PauseHotKey));
    switch (look.lensHint) {
    case CaptureStateLook::Hint::Start: LensPan->SetHint(TrimBlanks(MpStart->Caption())); break;
    case CaptureStateLook::Hint::Stop: LensPan->SetHint(TrimBlanks(MpStop->Caption())); break;
    case CaptureStateLook::Hint::Pause: LensPan->SetHint(TrimBlanks(MpPause->Caption())); break;
    }
}

void TOrvantaWin::SelectCaptureType()
{
    const CapTypeButtonChoice choice = CapTypeButtonFor(CapTypeCode);
    auto* button = Find<plat::TJImageBtn>(choice.button);
    button->BringToFront();
    if (*choice.hintItem)
        button->SetHint(TrimBlanks(Item(choice.hintItem)->Caption()));
    ShowOutputDisplay();
    ShowCodecDisplay();
    ShowAudioDisplay();
    ShowSaveSizeDisplay();
}

uint32_t TOrvantaWin::ApplyProcessPriority(bool adjustBelowNormal)
{
    if (ProcessPriority < 1)
        ProcessPriority = 1;
    const uint32_t wanted = PriorityClassForSetting(ProcessPriority);
    plat::ISystem& system = plat::System();
    if (!system.SetPriorityClass(static_cast<plat::PriorityClass>(wanted)) && wanted == 0x8000)
        system.SetPriorityClass(plat::PriorityClass::High);
    ProcessPriority = 0;
    const uint32_t now = static_cast<uint32_t>(system.GetPriorityClass());
    if (adjustBelowNormal)
        PriorityBelowNormal = false;
    bool below = false;
    ProcessPriority = PrioritySettingForClass(now, below);
    if (below && adjustBelowNormal)
        PriorityBelowNormal = true;
    return now;
}

void TOrvantaWin::ResetTimeDisplay()
{
    TCapTypeRootClass* capture = CurrentCapType;
    const TimeDisplayText t = TimeDisplayFor(Target3DName, capture != nullptr, capture ? capture->TypeCode : 0,
                                             capture && capture->Recording);
    Sta_FileName->SetCaption(t.caption);
    Sta_FileName->SetHint(t.hint);
}

// ---- status texts

namespace {

// A fixed text followed by a number.
std::string Num(const char* prefix, long long value)
{
    std::string s(prefix);
    s += std::to_string(value);
    return s;
}

void SetLabelText(plat::TLabel* label, const std::string& text)
{
    const std::string t = TrimBlanks(text);
    label->SetCaption(t);
    label->SetHint(t);
}

} // namespace

void TOrvantaWin::ShowFpsDisplay(bool show, int32_t fps)
{
    if (!show) {
        Sta_Video1->SetCaption(std::to_string(CapColorBits) + Num("-bit  ", CapFps) + " fps");
        Sta_Video1->SetFontColor(plat::clWhite);
        return;
    }
    Sta_Video1->SetCaption(std::to_string(CapColorBits) + Num("-bit  ", fps) + " / " +
                           std::to_string(CapFps) + " fps");
    const int32_t p = CapturePercent;
    int32_t whiteFrom = 50, yellowFrom = 0;
    if (CapFps >= 10)
        whiteFrom = 80, yellowFrom = 60;
    else if (CapFps >= 4)
        whiteFrom = 60, yellowFrom = 30;
    Sta_Video1->SetFontColor(p >= whiteFrom ? 0xFFFFFF : p >= yellowFrom ? 0x00FFFF : 0x0000FF);
}

void TOrvantaWin::ShowRecordMode()
{
    TCapTypeRootClass* capture = CurrentCapType;
    if (!capture || !capture->Recording)
        return;
    std::string text = "RECORD V";
    switch (CapTypeCode) {
    case 1: case 3: case 8: case 11: case 13:
        text = capture->AudioRecording ? "RECORD V:A" : "RECORD V";
        break;
    case 4: case 5: case 9: case 10: case 12: case 14:
        text = "RECORD A";
        break;
    default:
        break;
    }
    CaptureState->SetCaption(text);
}

void TOrvantaWin::ShowSaveSizeDisplay()
{
    if (CapTypeCode == 4 || CapTypeCode == 5 || CapTypeCode == 9 || CapTypeCode == 10) {
        Sta_AreaSize->SetCaption("");
        return;
    }
    const int32_t scale = ResampleType == 1 ? ResamplePercent : ResampleType == 2 ? 0 : 100000;
    std::string text = std::to_string(CapAreaWidth) + Num("x", CapAreaHeight);
    text += ResampleType == 2 ? Num(" (W=", ResampleWidth) + ")" : Num(" (", scale / 1000) + "%)";
    SetLabelText(Sta_AreaSize, text);
}

void TOrvantaWin::ShowOutputDisplay()
{
    // The short bit-rate summary by output type; the Windows Media, RealMedia
    // and QuickTime parts read their settings only.
    const auto asfAudio = [] {
        if (AsfEncodingModeA == 0)
            return std::string("UnC");
        if (AsfEncodingModeA == 1)
            return Num("c/", AsfAudioBps / 1000);
        return Num("Q", AsfAudioFmtQuality);
    };
    std::string text;
    switch (CapTypeCode) {
    case 1: {
        text = "AVI (";
        text += IsDivxOrXvid(AviCompressOptions.fccHandler) && AviVideoAutoOpt
                    ? Num("Auto(", AviAutoBpsLevel) + ")"
                    : std::string("User");
        if (AudioRec) {
            uint32_t avgBytes = 0;
            std::memcpy(&avgBytes, AviWaveFormat + 8, 4);
            if (UseMp3InAvi)
                text += Num("+", Mp3Bitrate);
            else if (avgBytes < 125)
                text += "+User";
            else
                text += Num("+", avgBytes * 8u / 1000u);
        }
        text += ")";
        break;
    }
    case 8: text = "AVI (TQMX)"; break;
    case 3:
        text = "WMV (";
        if (AsfEncodingModeV == 0)
            text += "UnC";
        else if (AsfEncodingModeV == 1)
            text += std::string("c/") + (AsfVideoAutoOpt ? Num("Auto(", AsfAutoBpsLevel) + ")"
                                            : std::to_string(AsfVideoBps / 1000));
        else
            text += Num("Q", AsfVbrQuality);
        if (AudioRec)
            text += "+" + asfAudio();
        text += ")";
        break;
    case 5: text = "WMA (" + asfAudio() + ")"; break;
    case 11:
        text = "RM (";
        if (RmEncodingTypeV == 0 || RmEncodingTypeV == 1)
            text += std::string(RmEncodingTypeV == 0 ? "c/" : "v/") +
                    (RmVideoAutoOpt ? Num("Auto(", RmAutoBpsLevel) + ")" : std::to_string(RmAvgBps / 1000));
        else
            text += Num("Q", RmVbrQuality);
        if (AudioRec)
            text += Num("+", RmAudioBps / 1000);
        text += ")";
        break;
    case 13:
        text = "MOV (";
        text += MovVideoAutoOpt ? Num("Auto(", MovAutoBpsLevel) + ")" : std::to_string(MovAvgBps / 1000);
        if (AudioRec)
            text += Num("+", MovAudioBps / 1000);
        text += ")";
        break;
    case 4: text = "WAVE"; break;
    case 9: text = Num("MP3 (", Mp3Bitrate) + ")"; break;
    case 10: text = Num("Ogg Vorbis (", OggBitrate) + ")"; break;
    default: {
        const std::string image = ImgSaveFmt == 1 ? Num("JPG(", JpgQuality) + ")"
                                  : ImgSaveFmt == 2 ? std::string("PNG")
                                                    : std::string("BMP");
        text = image + "-" + (CapTypeCode == 6 ? "S" : "1");
        break;
    }
    }
    SetLabelText(Sta_CapType, text);
}

void TOrvantaWin::ShowCodecDisplay()
{
    switch (CapTypeCode) {
    case 1: case 3: case 6: case 7: case 8: case 11: case 13:
        ShowFpsDisplay(false, 0);
        break;
    default:
        Sta_Video1->SetCaption("");
        break;
    }
    Sta_Video1->SetHint(TrimBlanks(Sta_Video1->Caption()));

    std::string text;
    switch (CapTypeCode) {
    case 1: {
        std::string name, description;
        QueryCodecName(AviCompressOptions.fccHandler, name, description);
        text = name;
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
        if (AsfEncodingModeV != 0)
            text += " (" +
                    (AsfCodecSpeed < 30   ? LangStr("QX_Update_31", "Fast")
                     : AsfCodecSpeed > 69 ? LangStr("QX_Update_31", "Quality")
                                          : LangStr("QX_Update_31", "General")) +
                    ")";
        break;
    case 8: text = TqmxEncType == 1 ? "TQMX (Lossless)" : "TQMX (General)"; break;
    case 11:
        text = RmVideoCodecName + " (" +
               (RmCodecSpeed < 30   ? LangStr("QX_Update_31", "Fast")
                : RmCodecSpeed > 79 ? LangStr("QX_Update_31", "Quality")
                                    : LangStr("QX_Update_31", "General")) +
               ")";
        break;
    case 13: text = MovVideoCodecName; break;
    default: break;
    }
    SetLabelText(Sta_Video2, text);
    // A long name loses words from its front until it fits (three at most).
    for (int i = 0; i < 3; ++i) {
        if (Sta_Video2->MaxWidth() <= 0 || Sta_Video2->Width() < Sta_Video2->MaxWidth())
            break;
        const std::string caption = Sta_Video2->Caption();
        const size_t blank = caption.find(' ');
        if (blank == std::string::npos)
            break;
        Sta_Video2->SetCaption(caption.substr(blank + 1));
    }
}

namespace {

struct WaveHead {
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint16_t bitsPerSample = 0;
};

WaveHead HeadOf(const uint8_t* block)
{
    WaveHead h;
    h.channels = static_cast<uint16_t>(block[2] | block[3] << 8);
    h.samplesPerSec = static_cast<uint32_t>(block[4] | block[5] << 8 | block[6] << 16 | uint32_t(block[7]) << 24);
    h.bitsPerSample = static_cast<uint16_t>(block[14] | block[15] << 8);
    return h;
}

std::string ChannelsTag(const WaveHead& h) { return h.channels == 1 ? ",M" : ",S"; }

std::string PcmDetail(const uint8_t* block)
{
    const WaveHead h = HeadOf(block);
    return GetFormatTagShortName(block, kWaveFormatBlockBytes) + Num("-", h.samplesPerSec) + Num(",", h.bitsPerSample) +
           ChannelsTag(h);
}

std::string Mp3Detail(int32_t qualityStep)
{
    const WaveHead h = HeadOf(Mp3WaveFormat);
    const std::string word = qualityStep == 3   ? LangStr("QX_Update_31", "Quality")
                             : qualityStep == 7 ? LangStr("QX_Update_31", "Fast")
                                                : LangStr("QX_Update_31", "General");
    return Num("MP3-", Mp3Bitrate) + Num("k,", h.samplesPerSec) + ChannelsTag(h) + "(" + word + ")";
}

std::string RateWords(const uint8_t* block)
{
    const WaveHead h = HeadOf(block);
    return std::to_string(h.samplesPerSec) + Num(",", h.bitsPerSample) + (h.channels == 1 ? ",Mono" : ",Stereo");
}

// Walking back from the end, every blank goes and a lower-case letter after
// it is raised ("Stereo mix" -> "StereoMix").
std::string Condensed(std::string text)
{
    for (size_t i = text.size(); i-- > 0;) {
        if (text[i] != ' ')
            continue;
        if (i + 1 < text.size() && text[i + 1] >= 'a' && text[i + 1] <= 'z')
            text[i + 1] = static_cast<char>(text[i + 1] - 'a' + 'A');
        text.erase(i, 1);
    }
    return text;
}

constexpr uint32_t kMovMp3Codec = 0x73706D33; // 'tam3'

} // namespace

void TOrvantaWin::DescribeAudioSource(std::string& shortText, std::string& longText)
{
    shortText.clear();
    longText.clear();
    if (WaveInDeviceId < 0) {
        shortText = "Playback";
        longText = "Playback Device";
        return;
    }
    // Without the mixer's line types a device is named by its product
    // name, cut before its first bracket.
    if (!plat::CurrentPlatform().wave)
        return;
    plat::WAVEINCAPS caps;
    if (plat::Wave().waveInGetDevCaps(static_cast<plat::UINT>(WaveInDeviceId), caps) != plat::MMSYSERR_NOERROR)
        return;
    std::string name = caps.szPname;
    const size_t cut = name.size() > 2 ? name.find_first_of("()[]", 2) : std::string::npos;
    if (cut != std::string::npos)
        name.resize(cut);
    longText = TrimBlanks(name);
    shortText = Condensed(name);
}

void TOrvantaWin::ShowAudioDisplay()
{
    bool withAudio = AudioRec;
    std::string first;
    const auto fitLong = [this] {
        for (int i = 0; i < 3; ++i) {
            if (Sta_Audio1->MaxWidth() <= 0 || Sta_Audio1->Width() < Sta_Audio1->MaxWidth())
                break;
            const std::string caption = Sta_Audio1->Caption();
            const size_t blank = caption.find(' ');
            if (blank == std::string::npos)
                break;
            Sta_Audio1->SetCaption(caption.substr(blank + 1));
        }
    };
    bool fit = false;
    switch (CapTypeCode) {
    case 1: first = UseMp3InAvi ? Mp3Detail(Mp3EncModeAvi) : PcmDetail(AviWaveFormat); break;
    case 3: first = AsfAudioCodecName, fit = true; break;
    case 4: withAudio = true, first = PcmDetail(AviWaveFormat); break;
    case 5: withAudio = true, first = AsfAudioCodecName, fit = true; break;
    case 8: first = "PCM-44100,16,S"; break;
    case 9: withAudio = true, first = Mp3Detail(Mp3EncModeMp3); break;
    case 10: {
        withAudio = true;
        const WaveHead h = HeadOf(OggWaveFormat);
        first = Num("Ogg-", OggBitrate) + Num("k,", h.samplesPerSec) + ChannelsTag(h);
        break;
    }
    case 11: first = RmAudioCodecName; break;
    case 12: withAudio = true, first = RmAudioCodecName; break;
    case 13: first = uint32_t(MovAudioCodecType) == kMovMp3Codec ? Mp3Detail(Mp3EncModeMov) : MovAudioCodecName; break;
    case 14:
        withAudio = true;
        first = uint32_t(MovAudioCodecType) == kMovMp3Codec ? Mp3Detail(Mp3EncModeMov) : MovAudioCodecName;
        break;
    default: withAudio = false; break;
    }
    if (!withAudio)
        first = CapTypeCode == 6 || CapTypeCode == 7 ? "" : "No audio";
    SetLabelText(Sta_Audio1, first);
    if (withAudio && fit)
        fitLong();
    if (!withAudio) {
        SetLabelText(Sta_Audio2, "");
        return;
    }
    std::string second;
    switch (CapTypeCode) {
    case 3: case 5: second = AsfAudioFormatName; break;
    case 11: case 12: second = RateWords(RmWaveFormat); break;
    case 13: case 14:
        if (uint32_t(MovAudioCodecType) != kMovMp3Codec)
            second = RateWords(MovWaveFormat);
        break;
    default: break;
    }
    std::string shortText, longText;
    DescribeAudioSource(shortText, longText);
    if (shortText.empty())
        shortText = "None";
    if (longText.empty())
        longText = "None";
    second = TrimBlanks(second);
    if (!second.empty()) {
        Sta_Audio2->SetCaption(shortText + ", " + second);
        Sta_Audio2->SetHint(longText + ", " + second);
    } else {
        SetLabelText(Sta_Audio2, longText);
    }
}
