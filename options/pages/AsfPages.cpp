// The WMV pages: codec, formats, bit rates and the marker page.
#include "core/RunState.h"
#include "core/Settings.h"
#include "core/TextTrim.h"
#include "media/AutoBitrateOptWin.h"
#include "media/WmFormatUtil.h"
#include "options/OptionWin.h"
#include "options/pages/AudioPages.h"
#include "options/pages/AsfPages.h"
#include "options/pages/AsfRules.h"
#include "platform/acm/WaveFormat.h"
#include "platform/riff/RiffFormats.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/StdControls.h"
#include "platform/wmformat/WmFormat.h"

#include <algorithm>
#include <vector>

using namespace opt;
using namespace plat::wm;

// The records of the three lists' items (an item's data is its index here).
struct AsfPage::AsfLists {
    struct Codec {
        uint32_t index = 0;
        GUID subtype;
    };
    struct Format {
        uint32_t index = 0; // position in the codec's list, + 5000 x passes for VBR
        uint32_t bitrate = 0;
        uint32_t quality = 0;
    };
    std::vector<Codec> videoCodecs, audioCodecs;
    std::vector<Format> formats;
};

namespace {

constexpr const char* kVideoPage = "TabVideoAsf";
constexpr const char* kAudioPage = "TabAudioAsf";
constexpr const char* kMarkerPage = "TabAsfMarker";
constexpr int32_t kClBtnFace = static_cast<int32_t>(0xFF00000Fu);
constexpr int32_t kClWindow = static_cast<int32_t>(0xFF000005u);

constexpr GUID kMpeg2Video{0xE06D8026, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
constexpr GUID kWmAudioLossless = FourCCGuid(0x0163);
constexpr GUID kAcelpNet = FourCCGuid(0x000A);

// The codecs the pages offer, by subtype.
bool ListedVideoSubtype(const GUID& g)
{
    static const GUID listed[] = {kMpeg2Video,         FourCCGuid(Fcc("MP4S")), FourCCGuid(Fcc("MP43")),
                                  FourCCGuid(Fcc("MSS1")), WMMEDIASUBTYPE_WMV1,  WMMEDIASUBTYPE_WMV2,
                                  FourCCGuid(Fcc("MSS2")), WMMEDIASUBTYPE_WMV3,  WMMEDIASUBTYPE_WMVA,
                                  WMMEDIASUBTYPE_WVC1};
    return std::find(std::begin(listed), std::end(listed), g) != std::end(listed);
}

bool ListedAudioSubtype(const GUID& g)
{
    return g == WMMEDIASUBTYPE_WMAudioV8 || g == WMMEDIASUBTYPE_WMAudioV9 || g == kWmAudioLossless || g == kAcelpNet;
}

bool ScreenCodec(const GUID& g) { return g == FourCCGuid(Fcc("MSS1")) || g == FourCCGuid(Fcc("MSS2")); }

plat::riff::WaveFormatEx AsfWave() { return plat::riff::ReadWaveFormat(AsfWaveFormat, plat::riff::kWaveFormatExBytes); }

void WriteAsfPcm(uint32_t rate, uint16_t channels, uint16_t bits)
{
    plat::riff::WriteWaveFormat(AsfWaveFormat, plat::MakePcmFormat(rate, channels, bits), plat::riff::kWaveFormatExBytes);
}

// The stored encoding mode, CBR when the group has no such item, set
// without its click; then the click handler runs once.
template <class Fn>
void LoadMode(plat::TRadioGroup* group, int32_t stored, Fn click)
{
    plat::TNotifyEvent handler = group->OnClick;
    group->OnClick = nullptr;
    Guard([&] { group->SetItemIndex(stored >= 0 && stored < group->ItemCount() ? stored : 1); });
    group->OnClick = handler;
    click();
}

// Selects the first item whose record has the stored index; none keeps the
// fill's choice (never an item past the list).
template <class Record>
void SelectByIndex(plat::TComboBox* list, const std::vector<Record>& records, int32_t stored)
{
    for (int i = 0; i < list->ItemCount(); ++i)
        if (records.at(size_t(list->ItemData(i))).index == uint32_t(stored)) {
            list->SetItemIndex(i);
            return;
        }
}

void Grey(plat::TControl* c, bool grey)
{
    c->SetColor(grey ? kClBtnFace : kClWindow);
    c->SetEnabled(!grey);
}

int DefaultSpeedPosition() { return ProcessorClass >= 1 ? 5 : 2; }

// The first item whose record has `subtype`; -1 for none.
int FirstItemWith(const std::vector<AsfPage::AsfLists::Codec>& records, plat::TComboBox* list, const GUID& subtype)
{
    for (int i = 0; i < list->ItemCount(); ++i) {
        const auto r = size_t(list->ItemData(i));
        if (r < records.size() && records[r].subtype == subtype)
            return i;
    }
    return -1;
}

// Refills a codec list; the codec chosen before stays chosen when the new
// list has it (same subtype), else the fill's own choice stays.
template <class Fill>
void RefillKeepingCodec(plat::TComboBox* list, const std::vector<AsfPage::AsfLists::Codec>& records, Fill fill)
{
    GUID kept;
    Guard([&] {
        if (const int i = list->ItemIndex(); i >= 0)
            kept = records.at(size_t(list->ItemData(i))).subtype;
    });
    fill();
    if (const int i = FirstItemWith(records, list, kept); i >= 0 && !(kept == GUID_NULL))
        list->SetItemIndex(i);
}

// Checks or clears a box without its click.
void SetCheckedQuiet(plat::TCheckBox* box, bool checked)
{
    plat::TNotifyEvent click = box->OnClick;
    box->OnClick = nullptr;
    box->SetChecked(checked);
    box->OnClick = click;
}

} // namespace

// ---- the pure rules

std::string AsfTotalBitrateText(const AsfRatePart& video, const AsfRatePart& audio)
{
    const bool vRate = video.kind == AsfRateKind::BitRate, aRate = audio.kind == AsfRateKind::BitRate;
    std::string text;
    if (vRate && aRate)
        text = std::to_string((video.value + audio.value) / 1000);
    else if (vRate)
        text = std::to_string(video.value / 1000) + "~";
    else if (aRate)
        text = std::to_string(audio.value / 1000) + "~";
    else
        text = "~";
    const auto part = [](const AsfRatePart& p) -> std::string {
        switch (p.kind) {
        case AsfRateKind::BitRate: return std::to_string(p.value / 1000) + "kbps";
        case AsfRateKind::Uncompressed: return "UnC";
        case AsfRateKind::Automatic: return "Auto(" + std::to_string(p.value) + ")";
        case AsfRateKind::Quality: return "Q" + std::to_string(p.value);
        case AsfRateKind::Missing: break;
        }
        return "x";
    };
    return text + " kbps (" + part(video) + " + " + part(audio) + ")";
}

std::string AsfCodecNameToSave(const std::string& itemText)
{
    std::string name = TrimBlanks(itemText);
    const size_t at = LowerAscii(name).find("profile");
    if (at != std::string::npos && at + 1 > 10)
        name = TrimBlanks(name.substr(0, at));
    return name;
}

// ---- the group

PageGroup AsfPage::Rows()
{
    PageGroup g{kGroupAsf, "asf", {}};
    const auto radio = [this](const char* name) { return Win().C<plat::TRadioGroup>(name); };
    const auto spin = [this](const char* name) { return Win().C<plat::TSpinEdit>(name); };
    const auto combo = [this](const char* name) { return Win().C<plat::TComboBox>(name); };

    // Load, in the order the lists depend on each other.
    g.rows.push_back(OnLoad([=, this](plat::TForm&) {
        m_lists = m_lists ? m_lists : std::make_shared<AsfLists>();
        LoadMode(radio("AsfEncodingModeVGp"), AsfEncodingModeV, [&] { AsfEncodingModeVGpClick(nullptr); });
    }));
    g.rows.push_back(OnLoad([=, this](plat::TForm&) {
        SelectByIndex(combo("AsfVideoCodec"), m_lists->videoCodecs, AsfVideoCodecId);
    }));
    g.rows.push_back(OnLoad([=, this](plat::TForm&) {
        LoadMode(radio("AsfEncodingModeAGp"), AsfEncodingModeA, [&] { AsfEncodingModeAGpClick(nullptr); });
    }));
    g.rows.push_back(OnLoad([=, this](plat::TForm&) {
        SelectByIndex(combo("AsfAudioCodec"), m_lists->audioCodecs, AsfAudioCodecId);
    }));
    g.rows.push_back(OnLoad([=, this](plat::TForm&) {
        // The window's own copy: what the mode handler may have adapted is undone.
        std::copy_n(Win().SavedWaveFormat(1), kWaveFormatBlockBytes, AsfWaveFormat);
        FillAsfAudioFormats(false);
        SelectByIndex(combo("AsfAudioFormat"), m_lists->formats, AsfAudioFormatIndex);
    }));
    // The bit rate is not compared: any rate from 500 kbps up is a default.
    g.rows.push_back(SpinScaled("AsfVideoBitrate", AsfVideoBps, 1000, 50000));
    g.rows.push_back(Spin("AsfVideoVBRQuality", AsfVbrQuality, 90, true, kVideoPage));
    g.rows.push_back(Spin("AsfVideoKeyInterval", AsfKeyInterval, 4, true, kVideoPage));
    g.rows.push_back(Spin("AsfVideoSmoothness", AsfSmoothness, 80, true, kVideoPage));
    g.rows.push_back(Radio("AsfVideoUncFmtGp", AsfUncFormat, 1, OutOfRange::Fallback, kVideoPage));
    g.rows.push_back(Track("ASFVCodecAutoSpeedTrack", AsfCodecSpeed, 10, DefaultSpeedPosition, kVideoPage));
    g.rows.push_back(OnLoad([=, this](plat::TForm&) {
        Guard([&] { Win().C<plat::TEdit>("AsfMarkerScript")->SetText(TrimBlanks(AsfMarkerName)); });
        Guard([&] { SetCheckedQuiet(Win().C<plat::TCheckBox>("ASFVideoAutoOptUseChk"), AsfVideoAutoOpt); });
        ASFVideoAutoOptUseChkClick(nullptr);
        ShowAsfTotalBitrate();
        Win().Audio().ShowAudioSetInfo();
    }));

    // Save.
    g.rows.push_back(OnSave([=, this](plat::TForm&) {
        AsfEncodingModeV = radio("AsfEncodingModeVGp")->ItemIndex();
        auto* list = combo("AsfVideoCodec");
        // An empty list (no runtime, no codec for the mode) keeps the stored choice.
        if (list->ItemCount() > 0) {
            AsfVideoCodecId = -1;
            AsfVideoCodecName.clear();
            if (const int i = list->ItemIndex(); i >= 0) {
                const AsfLists::Codec& r = m_lists->videoCodecs.at(size_t(list->ItemData(i)));
                AsfVideoCodecId = int32_t(r.index);
                AsfScreenCodec = ScreenCodec(r.subtype);
                AsfVideoCodecName = AsfCodecNameToSave(list->Item(i));
            }
        }
        if (AsfEncodingModeV == 0)
            AsfVideoCodecName = "Uncompress";
    }));
    g.rows.push_back(OnSave([=, this](plat::TForm&) {
        AsfEncodingModeA = radio("AsfEncodingModeAGp")->ItemIndex();
        auto* list = combo("AsfAudioCodec");
        if (list->ItemCount() > 0) {
            AsfAudioCodecId = -1;
            AsfAudioCodecName.clear();
            if (const int i = list->ItemIndex(); i >= 0) {
                AsfAudioCodecId = int32_t(m_lists->audioCodecs.at(size_t(list->ItemData(i))).index);
                AsfAudioCodecName = TrimBlanks(list->Item(i));
            }
        }
        if (AsfEncodingModeA == 0)
            AsfAudioCodecName = "None (PCM)";
    }));
    g.rows.push_back(OnSave([=, this](plat::TForm&) {
        auto* list = combo("AsfAudioFormat");
        if (list->ItemCount() > 0) {
            AsfAudioFormatIndex = -1;
            AsfAudioFormatName.clear();
            AsfAudioBps = 32000;
            if (const int i = list->ItemIndex(); i >= 0) {
                const AsfLists::Format& r = m_lists->formats.at(size_t(list->ItemData(i)));
                AsfAudioFormatIndex = int32_t(r.index);
                AsfAudioBps = int32_t(r.bitrate);
                AsfAudioFmtQuality = int32_t(r.quality);
                AsfAudioFormatName = TrimBlanks(list->Item(i));
            }
        }
        if (AsfEncodingModeA == 0) {
            const plat::riff::WaveFormatEx w = AsfWave();
            AsfAudioFormatName = "PCM-" + std::to_string(w.nSamplesPerSec) + "," + std::to_string(w.wBitsPerSample) +
                                 (w.nChannels == 1 ? ",M" : ",S");
        }
    }));
    // After the audio format's rate is stored.
    g.rows.push_back(OnSave([](plat::TForm&) { AsfTotalBps = int32_t(int64_t(AsfVideoBps) + AsfAudioBps); }));
    g.rows.push_back(OnSave([=, this](plat::TForm&) {
        Guard([&] {
            const std::string marker = TrimBlanks(Win().C<plat::TEdit>("AsfMarkerScript")->Text());
            AsfMarkerName = marker.empty() ? "Marker" : marker;
        });
        Guard([&] { AsfVideoAutoOpt = Win().C<plat::TCheckBox>("ASFVideoAutoOptUseChk")->Checked(); });
    }));

    // Differs and Default, one row per sub-page.
    BindingRow video;
    video.subPage = kVideoPage;
    video.differs = [=, this](plat::TForm&) {
        auto* list = combo("AsfVideoCodec");
        if (const int i = list->ItemIndex();
            i >= 0 && !(m_lists->videoCodecs.at(size_t(list->ItemData(i))).subtype == WMMEDIASUBTYPE_WMV2))
            return true;
        return radio("AsfEncodingModeVGp")->ItemIndex() != 1 || !Win().C<plat::TCheckBox>("ASFVideoAutoOptUseChk")->Checked() ||
               spin("AsfVideoBitrate")->Value() < 500;
    };
    video.setDefault = [=, this](plat::TForm&) {
        Guard([&] {
            auto* list = combo("AsfVideoCodec");
            if (const int i = FirstItemWith(m_lists->videoCodecs, list, WMMEDIASUBTYPE_WMV2); i >= 0)
                list->SetItemIndex(i);
        });
        // A changed mode runs its click, which keeps WMV2 when the new list has it.
        Guard([&] { radio("AsfEncodingModeVGp")->SetItemIndex(1); });
        Guard([&] { SetCheckedQuiet(Win().C<plat::TCheckBox>("ASFVideoAutoOptUseChk"), true); });
        ASFVideoAutoOptUseChkClick(nullptr);
        Guard([&] {
            if (spin("AsfVideoBitrate")->Value() < 500)
                spin("AsfVideoBitrate")->SetValue(2000);
        });
    };
    g.rows.push_back(video);

    BindingRow audio;
    audio.subPage = kAudioPage;
    audio.differs = [=, this](plat::TForm&) {
        auto* list = combo("AsfAudioCodec");
        if (const int i = list->ItemIndex(); i >= 0 && !(m_lists->audioCodecs.at(size_t(list->ItemData(i))).subtype ==
                                                         WMMEDIASUBTYPE_WMAudioV8))
            return true;
        const plat::riff::WaveFormatEx w = AsfWave();
        return radio("AsfEncodingModeAGp")->ItemIndex() != 1 || w.wFormatTag != plat::riff::kWaveFormatPcm ||
               w.nChannels != 2 || w.wBitsPerSample != 16 || w.nSamplesPerSec != 22050;
    };
    audio.setDefault = [=, this](plat::TForm&) {
        Guard([&] {
            auto* list = combo("AsfAudioCodec");
            if (const int i = FirstItemWith(m_lists->audioCodecs, list, WMMEDIASUBTYPE_WMAudioV8); i >= 0)
                list->SetItemIndex(i);
        });
        Guard([&] { radio("AsfEncodingModeAGp")->SetItemIndex(1); });
        WriteAsfPcm(22050, 2, 16);
        Win().Audio().ShowAudioSetInfo();
        FillAsfAudioFormats(false);
    };
    g.rows.push_back(audio);

    BindingRow marker;
    marker.subPage = kMarkerPage;
    marker.differs = [=, this](plat::TForm&) { return TrimBlanks(Win().C<plat::TEdit>("AsfMarkerScript")->Text()) != "Marker"; };
    marker.setDefault = [=, this](plat::TForm&) { Win().C<plat::TEdit>("AsfMarkerScript")->SetText("Marker"); };
    g.rows.push_back(marker);
    return g;
}

void AsfPage::AddHandlers(plat::HandlerTable& table)
{
    table.Add(On("AsfEncodingModeVGpClick", this, &AsfPage::AsfEncodingModeVGpClick));
    table.Add(On("ASFVideoAutoOptUseChkClick", this, &AsfPage::ASFVideoAutoOptUseChkClick));
    table.Add(On("SetASFVideoAutoOptButClick", this, &AsfPage::SetASFVideoAutoOptButClick));
    table.Add(On("AsfVideoBitrateChange", this, &AsfPage::AsfVideoBitrateChange));
    table.Add(On("AsfEncodingModeAGpClick", this, &AsfPage::AsfEncodingModeAGpClick));
    table.Add(On("AsfAudioCodecChange", this, &AsfPage::AsfAudioCodecChange));
    table.Add(On("AsfAudioSetButClick", this, &AsfPage::AsfAudioSetButClick));
    table.Add(On("AddMarkerHotkeyButClick", this, &AsfPage::AddMarkerHotkeyButClick));
}

// ---- the lists

void AsfPage::ClearAsfVideoCodecs()
{
    if (m_lists)
        m_lists->videoCodecs.clear();
    Guard([&] { Win().C<plat::TComboBox>("AsfVideoCodec")->ClearItems(); });
}

void AsfPage::ClearAsfAudioCodecs()
{
    if (m_lists)
        m_lists->audioCodecs.clear();
    Guard([&] { Win().C<plat::TComboBox>("AsfAudioCodec")->ClearItems(); });
}

void AsfPage::ClearAsfAudioFormats()
{
    if (m_lists)
        m_lists->formats.clear();
    Guard([&] { Win().C<plat::TComboBox>("AsfAudioFormat")->ClearItems(); });
}

namespace {

// One codec list: the codecs of `major` that have formats in the mode and
// whose subtype is offered; the first `preferred` is selected, else item 0.
void FillCodecList(plat::TComboBox* list, std::vector<AsfPage::AsfLists::Codec>& records, const GUID& major,
                   int mode, bool (*listed)(const GUID&), const GUID& preferred)
{
    std::unique_ptr<IWMCodecInfo3> info;
    if (Failed(WexCreateCodecInfo(info)) || !info)
        return;
    uint32_t count = 0;
    if (Failed(info->GetCodecInfoCount(major, count)))
        return;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        bool cbr = false, vbr = false;
        GUID subtype;
        if (Failed(GetWmCodecInfo(info.get(), i, name, major, cbr, vbr, subtype)))
            continue;
        const bool fits = ((mode == 0 || mode == 1) && cbr) || (mode == 2 && vbr);
        if (!fits || !listed(subtype))
            continue;
        records.push_back({i, subtype});
        list->AddItem(name, int64_t(records.size() - 1));
    }
    if (list->ItemCount() == 0)
        return;
    const int preferredItem = FirstItemWith(records, list, preferred);
    list->SetItemIndex(preferredItem >= 0 ? preferredItem : 0);
}

} // namespace

uint32_t AsfPage::AsfVideoCodecFourCC(int item) const
{
    uint32_t code = 0;
    Guard([&] {
        auto* list = Win().C<plat::TComboBox>("AsfVideoCodec");
        if (m_lists && item >= 0 && item < list->ItemCount()) {
            const auto r = size_t(list->ItemData(item));
            if (r < m_lists->videoCodecs.size())
                code = m_lists->videoCodecs[r].subtype.Data1;
        }
    });
    return code;
}

void AsfPage::FillAsfVideoCodecs()
{
    ClearAsfVideoCodecs();
    if (!m_lists)
        m_lists = std::make_shared<AsfLists>();
    Guard([&] {
        FillCodecList(Win().C<plat::TComboBox>("AsfVideoCodec"), m_lists->videoCodecs, WMMEDIATYPE_Video,
                      Win().C<plat::TRadioGroup>("AsfEncodingModeVGp")->ItemIndex(), ListedVideoSubtype, WMMEDIASUBTYPE_WMV2);
    });
}

void AsfPage::FillAsfAudioCodecs()
{
    ClearAsfAudioCodecs();
    if (!m_lists)
        m_lists = std::make_shared<AsfLists>();
    Guard([&] {
        FillCodecList(Win().C<plat::TComboBox>("AsfAudioCodec"), m_lists->audioCodecs, WMMEDIATYPE_Audio,
                      Win().C<plat::TRadioGroup>("AsfEncodingModeAGp")->ItemIndex(), ListedAudioSubtype,
                      WMMEDIASUBTYPE_WMAudioV8);
    });
}

uint32_t AsfPage::CountAsfCodecFormats(IWMCodecInfo3* codecInfo, uint32_t codecIndex, const GUID& majorType,
                                          bool vbr, int)
{
    if (!codecInfo)
        return 0;
    // The runtime here codes in one pass only; it has no pass setting.
    const HRESULT r = codecInfo->SetCodecEnumerationSetting(majorType, codecIndex, kVbrEnabledSetting, vbr);
    if (Failed(r) && !(r == NS_E_UNSUPPORTED_PROPERTY && !vbr))
        return 0;
    uint32_t count = 0;
    return Failed(codecInfo->GetCodecFormatCount(majorType, codecIndex, count)) ? 0 : count;
}

int AsfPage::EnumAsfAudioFormats(bool vbr, int passes, bool exactRate, uint32_t codecIndex)
{
    std::unique_ptr<IWMCodecInfo3> info;
    if (Failed(WexCreateCodecInfo(info)) || !info)
        return E_FAIL;
    if (!m_lists)
        m_lists = std::make_shared<AsfLists>();
    auto* list = Win().C<plat::TComboBox>("AsfAudioFormat");
    const plat::riff::WaveFormatEx wave = AsfWave();
    const uint32_t rate = wave.nSamplesPerSec;
    uint32_t low = rate, high = rate;
    if (!exactRate) {
        if (rate >= 8000 && rate <= 11025)
            low = 8000, high = 11025;
        else if (rate >= 12000 && rate <= 16000)
            low = 11025, high = 22050;
        else if (rate >= 22050 && rate <= 24000)
            low = 22050, high = 24000;
        else if (rate >= 32000)
            low = 32000, high = 1000000;
    }
    const uint32_t count = CountAsfCodecFormats(info.get(), codecIndex, WMMEDIATYPE_Audio, vbr, passes);
    const uint32_t base = vbr ? uint32_t(passes) * 5000u : 0u;
    HRESULT result = S_OK;
    for (uint32_t f = 0; f < count; ++f) {
        std::unique_ptr<WmStreamConfig> config;
        std::string description;
        if (const HRESULT r = info->GetCodecFormatDesc(WMMEDIATYPE_Audio, codecIndex, f, config, description);
            Failed(r) || !config) {
            result = Failed(r) ? r : E_FAIL;
            break;
        }
        const WM_MEDIA_TYPE& type = config->GetMediaType();
        if (!(type.formattype == WMFORMAT_WaveFormatEx) || type.format.size() < plat::riff::kWaveFormatExBytes)
            continue;
        const plat::riff::WaveFormatEx w = plat::riff::ReadWaveFormat(type.format.data(), type.format.size());
        if (w.nChannels != wave.nChannels || w.nSamplesPerSec < low || w.nSamplesPerSec > high)
            continue;
        // A quality-based format carries its quality in the low byte of a
        // marked byte rate.
        constexpr uint32_t kVbrMark = 0x7FFFFF00u;
        if (vbr && (w.nAvgBytesPerSec & kVbrMark) != kVbrMark)
            continue;
        m_lists->formats.push_back({f + base, config->GetBitrate(), vbr ? (w.nAvgBytesPerSec & 0xFF) : 0u});
        list->AddItem(description, int64_t(m_lists->formats.size() - 1));
    }
    info.reset();
    if (exactRate && list->ItemCount() == 0)
        return EnumAsfAudioFormats(vbr, passes, false, codecIndex);
    return result;
}

int AsfPage::FillAsfAudioFormats(bool retry)
{
    ClearAsfAudioFormats();
    if (!m_lists)
        m_lists = std::make_shared<AsfLists>();
    int result = E_FAIL;
    int mode = 1;
    const AsfLists::Codec* codec = nullptr;
    Guard([&] {
        mode = Win().C<plat::TRadioGroup>("AsfEncodingModeAGp")->ItemIndex();
        auto* codecs = Win().C<plat::TComboBox>("AsfAudioCodec");
        if (const int i = codecs->ItemIndex(); i >= 0)
            codec = &m_lists->audioCodecs.at(size_t(codecs->ItemData(i)));
        if (!codec)
            return;
        result = EnumAsfAudioFormats(mode == 2, 1, true, codec->index);
        auto* formats = Win().C<plat::TComboBox>("AsfAudioFormat");
        if (!Failed(result) && formats->ItemCount() > 0)
            formats->SetItemIndex(0);
    });
    bool empty = true;
    Guard([&] { empty = Win().C<plat::TComboBox>("AsfAudioFormat")->ItemCount() == 0; });
    ShowAsfTotalBitrate();
    Guard([&] { Win().C<plat::TControl>("NeedChgAsfAudio")->SetVisible(empty); });
    if (!empty || !retry || mode == 0)
        return result;
    // Nothing fits the input: take an input the codec has formats for.
    if (mode == 1) {
        if (!codec)
            return result;
        if (codec->subtype == kAcelpNet)
            WriteAsfPcm(22050, VistaOrLater ? 2 : 1, 16);
        else if (codec->subtype == WMMEDIASUBTYPE_WMAudioV9)
            WriteAsfPcm(44100, 2, 16);
        else
            WriteAsfPcm(22050, 2, 16);
    } else {
        WriteAsfPcm(44100, 2, 16);
    }
    Win().Audio().ShowAudioSetInfo();
    return FillAsfAudioFormats(false);
}

void AsfPage::ShowAsfTotalBitrate()
{
    Guard([&] {
        AsfRatePart video, audio;
        const int modeV = Win().C<plat::TRadioGroup>("AsfEncodingModeVGp")->ItemIndex();
        if (modeV == 0)
            video.kind = AsfRateKind::Uncompressed;
        else if (modeV == 1 && Win().C<plat::TCheckBox>("ASFVideoAutoOptUseChk")->Checked())
            video = {AsfRateKind::Automatic, AsfAutoBpsLevel};
        else if (modeV == 1)
            video = {AsfRateKind::BitRate, int64_t(Win().C<plat::TSpinEdit>("AsfVideoBitrate")->Value()) * 1000};
        else
            video = {AsfRateKind::Quality, Win().C<plat::TSpinEdit>("AsfVideoVBRQuality")->Value()};
        const int modeA = Win().C<plat::TRadioGroup>("AsfEncodingModeAGp")->ItemIndex();
        auto* formats = Win().C<plat::TComboBox>("AsfAudioFormat");
        const int i = formats->ItemIndex();
        const AsfLists::Format* f =
            i >= 0 && m_lists ? &m_lists->formats.at(size_t(formats->ItemData(i))) : nullptr;
        if (modeA == 0)
            audio.kind = AsfRateKind::Uncompressed;
        else if (f)
            audio = modeA == 1 ? AsfRatePart{AsfRateKind::BitRate, f->bitrate} : AsfRatePart{AsfRateKind::Quality, f->quality};
        const std::string text = AsfTotalBitrateText(video, audio);
        Win().C<plat::TLabel>("AsfTotalBitrateV")->SetCaption(text);
        Win().C<plat::TLabel>("AsfTotalBitrateA")->SetCaption(text);
    });
}

void AsfPage::OpenAsfAutoBitrateDialog()
{
    ShowAutoBitrateOptWin(&Win(), kAutoBpsAsf);
    ShowAsfTotalBitrate();
}

// ---- the handlers

void AsfPage::AsfEncodingModeVGpClick(plat::TObject*)
{
    Guard([&] {
        const int mode = Win().C<plat::TRadioGroup>("AsfEncodingModeVGp")->ItemIndex();
        Win().C<plat::TNotebook>("NoteAsfTypeV")->SetActivePage(mode == 0 ? "Uncompress" : "Compress");
        Win().C<plat::TNotebook>("NoteAsfTypeV2")->SetActivePage(mode == 0 || mode == 1 ? "CBR" : "VBR_Q");
    });
    if (!m_lists)
        m_lists = std::make_shared<AsfLists>();
    Guard([&] {
        RefillKeepingCodec(Win().C<plat::TComboBox>("AsfVideoCodec"), m_lists->videoCodecs, [&] { FillAsfVideoCodecs(); });
    });
    ASFVideoAutoOptUseChkClick(nullptr);
}

void AsfPage::ASFVideoAutoOptUseChkClick(plat::TObject*)
{
    Guard([&] {
        const bool autoOn = Win().C<plat::TCheckBox>("ASFVideoAutoOptUseChk")->Checked();
        Win().C<plat::TControl>("SetASFVideoAutoOptBut")->SetEnabled(autoOn);
        Grey(Win().C<plat::TControl>("AsfVideoBitrate"), autoOn);
        const bool cbr = Win().C<plat::TRadioGroup>("AsfEncodingModeVGp")->ItemIndex() == 1;
        Grey(Win().C<plat::TControl>("AsfVideoSmoothness"), autoOn && cbr);
        Grey(Win().C<plat::TControl>("AsfVideoKeyInterval"), autoOn && cbr);
    });
    ShowAsfTotalBitrate();
    Win().RefreshDefault(kGroupAsf);
}

void AsfPage::SetASFVideoAutoOptButClick(plat::TObject*) { Guard([&] { OpenAsfAutoBitrateDialog(); }); }

void AsfPage::AsfVideoBitrateChange(plat::TObject*)
{
    ShowAsfTotalBitrate();
    Win().RefreshDefault(kGroupAsf);
}

void AsfPage::AsfEncodingModeAGpClick(plat::TObject*)
{
    Guard([&] {
        const int mode = Win().C<plat::TRadioGroup>("AsfEncodingModeAGp")->ItemIndex();
        Win().C<plat::TNotebook>("NoteAsfTypeA")->SetActivePage(mode == 0 ? "Uncompress" : "Compress");
    });
    if (!m_lists)
        m_lists = std::make_shared<AsfLists>();
    Guard([&] {
        RefillKeepingCodec(Win().C<plat::TComboBox>("AsfAudioCodec"), m_lists->audioCodecs, [&] { FillAsfAudioCodecs(); });
    });
    FillAsfAudioFormats(true);
    Win().RefreshDefault(kGroupAsf);
}

void AsfPage::AsfAudioCodecChange(plat::TObject*)
{
    FillAsfAudioFormats(true);
    Win().RefreshDefault(kGroupAsf);
}

void AsfPage::AsfAudioSetButClick(plat::TObject*) { Win().Audio().ChoosePcmAudioFormat(1); }

void AsfPage::AddMarkerHotkeyButClick(plat::TObject*)
{
    Guard([&] { Win().PageCtl->SetActivePage(Win().C<plat::TTabSheet>("TabHotKey")); });
    // The hot-key page shows its own Default state.
    Win().PageCtlChange(Win().PageCtl);
}
