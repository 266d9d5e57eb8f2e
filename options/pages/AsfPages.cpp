// The WMV pages: rows, bit rates, handlers and the marker page; the codec
// and format lists are options/pages/AsfCodecLists.cpp.
#include "core/RunState.h"
#include "core/Settings.h"
#include "core/TextTrim.h"
#include "media/AutoBitrateOptWin.h"
#include "media/WmFormatUtil.h"
#include "options/OptionWin.h"
#include "options/pages/AudioPages.h"
#include "options/pages/AsfLists.h"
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
using namespace opt::asf;
using namespace plat::wm;

namespace {

constexpr const char* kVideoPage = "TabVideoAsf";
constexpr const char* kAudioPage = "TabAudioAsf";
constexpr const char* kMarkerPage = "TabAsfMarker";
// The top byte 0xFF marks a VCL system colour and the low byte is its index, 15 for the button
// face and 5 for the window background. Neither value fits a positive int32_t, hence the explicit
// casts.
constexpr int32_t kClBtnFace = static_cast<int32_t>(0xFF00000Fu);
constexpr int32_t kClWindow = static_cast<int32_t>(0xFF000005u);

// Compares the whole subtype GUID with the two FourCC subtypes. The video save row keeps the
// answer in AsfScreenCodec.
bool ScreenCodec(const GUID& g) { return g == FourCCGuid(Fcc("MSS1")) || g == FourCCGuid(Fcc("MSS2")); }

// The stored encoding mode, CBR when the group has no such item, set
// without its click; then the click handler runs once.
template <class Fn>
void LoadMode(plat::TRadioGroup* group, int32_t stored, Fn click)
{
    // With OnClick taken off, setting the index cannot start the handler, so click() below is its
    // one run. The handler goes back before that call, so a failure in it cannot leave the group
    // without one.
    plat::TNotifyEvent handler = group->OnClick;
    group->OnClick = nullptr;
    // In a group of three items a stored 7 or -1 fails the range test and becomes 1, while a
    // stored 0 is valid and stays 0.
    Guard([&] { group->SetItemIndex(stored >= 0 && stored < group->ItemCount() ? stored : 1); });
    group->OnClick = handler;
    // Runs even when the index did not change, because the click is what fills the codec list and
    // turns the notebook to the matching page.
    click();
}

// Selects the first item whose record has the stored index; none keeps the
// fill's choice (never an item past the list).
template <class Record>
void SelectByIndex(plat::TComboBox* list, const std::vector<Record>& records, int32_t stored)
{
    // Matches the record's index, not the item's position. A format index includes 5000 per VBR
    // pass, so entry 3 of a one-pass list is stored as 5003 and is not confused with entry 3 of a
    // CBR list. A stored -1 is compared as 4294967295. An item whose data lies past the records
    // makes at() throw.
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

// Refills a codec list; the codec chosen before stays chosen when the new
// list has it (same subtype), else the fill's own choice stays.
template <class Fill>
void RefillKeepingCodec(plat::TComboBox* list, const std::vector<AsfPage::AsfLists::Codec>& records, Fill fill)
{
    // The subtype is copied out before the refill because `records` refers to the very vector that
    // fill() rebuilds. An item position or record number remembered from the old list could mean
    // another codec in the new one.
    GUID kept;
    Guard([&] {
        if (const int i = list->ItemIndex(); i >= 0)
            kept = records.at(size_t(list->ItemData(i))).subtype;
    });
    fill();
    // The search runs on the new list and its new records. The GUID_NULL test covers the case
    // where no codec was chosen before, so that nothing is matched by accident.
    if (const int i = FirstItemWith(records, list, kept); i >= 0 && !(kept == GUID_NULL))
        list->SetItemIndex(i);
}

// Checks or clears a box without its click.
void SetCheckedQuiet(plat::TCheckBox* box, bool checked)
{
    // The box's handler is held back for the change only. Both callers run
    // ASFVideoAutoOptUseChkClick themselves afterwards, since the greyed fields and the total
    // still have to follow the new state.
    plat::TNotifyEvent click = box->OnClick;
    box->OnClick = nullptr;
    box->SetChecked(checked);
    box->OnClick = click;
}

} // namespace

// ---- the pure rules

std::string AsfTotalBitrateText(const AsfRatePart& video, const AsfRatePart& audio)
{
    // The two rates are added in bit/s and divided once, so the sum can be one more than the parts
    // shown: 850600 and 128600 give 979, beside 850kbps and 128kbps. Division drops the remainder.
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
    // Words one side for the brackets. Only the BitRate kind is divided by 1000; a level or a
    // quality is printed as it is.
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
    // A video rate of 850000 with audio quality 75 reads "850~ kbps (850kbps + Q75)"; with no rate
    // on either side the text starts with "~ kbps".
    return text + " kbps (" + part(video) + " + " + part(audio) + ")";
}

std::string AsfCodecNameToSave(const std::string& itemText)
{
    std::string name = TrimBlanks(itemText);
    // The position is found in the lower-cased copy and used to cut the original, so both must
    // have the same length. "Windows Media Video 9 Advanced Profile" becomes "Windows Media Video
    // 9 Advanced", but in "Video 9 Profile" the word starts at offset 8, which is too early, and
    // the name stays whole.
    const size_t at = LowerAscii(name).find("profile");
    if (at != std::string::npos && at + 1 > 10)
        name = TrimBlanks(name.substr(0, at));
    return name;
}

// ---- the group

PageGroup AsfPage::Rows()
{
    PageGroup g{kGroupAsf, "asf", {}};
    // These helpers look a control up by name when a row runs, not when the rows are built. The
    // rows hold `this`, so the page must outlive the group returned here.
    const auto radio = [this](const char* name) { return Win().C<plat::TRadioGroup>(name); };
    const auto spin = [this](const char* name) { return Win().C<plat::TSpinEdit>(name); };
    const auto combo = [this](const char* name) { return Win().C<plat::TComboBox>(name); };

    // Load, in the order the lists depend on each other.
    g.rows.push_back(OnLoad([=, this](plat::TForm&) {
        // The rows below use m_lists without a check, so it has to exist from this first row on. A
        // second load keeps the same object and refills it.
        m_lists = m_lists ? m_lists : std::make_shared<AsfLists>();
        LoadMode(radio("AsfEncodingModeVGp"), AsfEncodingModeV, [&] { AsfEncodingModeVGpClick(nullptr); });
    }));
    // Has to follow the video mode row, whose click fills the list for that mode. Before it the
    // stored number would be looked up in an empty or outdated list.
    g.rows.push_back(OnLoad([=, this](plat::TForm&) {
        SelectByIndex(combo("AsfVideoCodec"), m_lists->videoCodecs, AsfVideoCodecId);
    }));
    g.rows.push_back(OnLoad([=, this](plat::TForm&) {
        LoadMode(radio("AsfEncodingModeAGp"), AsfEncodingModeA, [&] { AsfEncodingModeAGpClick(nullptr); });
    }));
    g.rows.push_back(OnLoad([=, this](plat::TForm&) {
        SelectByIndex(combo("AsfAudioCodec"), m_lists->audioCodecs, AsfAudioCodecId);
    }));
    // The mode click already filled the formats, but for the codec that fill had chosen. The row
    // above may have selected another one, so the list is filled again before the stored format is
    // looked up.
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
    // Runs after the mode, format and bit-rate rows because the greying, the total and the sound
    // text are worked out from what they loaded. The box is set quietly, so its handler is called
    // by hand.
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
            // With items in the list but none selected, the stored choice becomes -1 with an empty
            // name.
            AsfVideoCodecId = -1;
            AsfVideoCodecName.clear();
            if (const int i = list->ItemIndex(); i >= 0) {
                // The item's data leads to the record; the item's own position is not used, so the
                // list's order may differ from the records' order.
                const AsfLists::Codec& r = m_lists->videoCodecs.at(size_t(list->ItemData(i)));
                AsfVideoCodecId = int32_t(r.index);
                AsfScreenCodec = ScreenCodec(r.subtype);
                AsfVideoCodecName = AsfCodecNameToSave(list->Item(i));
            }
        }
        // Comes after the list so that the mode wins: in mode 0 the name is "Uncompress" even if a
        // codec is selected. The codec number saved above is left alone, so it can be restored
        // later.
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
        // As on the video side, mode 0 replaces only the name and leaves AsfAudioCodecId as saved
        // above.
        if (AsfEncodingModeA == 0)
            AsfAudioCodecName = "None (PCM)";
    }));
    g.rows.push_back(OnSave([=, this](plat::TForm&) {
        auto* list = combo("AsfAudioFormat");
        if (list->ItemCount() > 0) {
            AsfAudioFormatIndex = -1;
            AsfAudioFormatName.clear();
            // This rate stands when the list has items but none is selected, so the total below
            // still gets a number. With an empty list the previously stored rate stays instead.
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
            // Without a compressed format the name is built from AsfWaveFormat: 22050 Hz, 16 bits
            // and two channels give "PCM-22050,16,S". A channel count other than 1 is written as
            // S.
            const plat::riff::WaveFormatEx w = AsfWave();
            AsfAudioFormatName = "PCM-" + std::to_string(w.nSamplesPerSec) + "," + std::to_string(w.wBitsPerSample) +
                                 (w.nChannels == 1 ? ",M" : ",S");
        }
    }));
    // After the audio format's rate is stored.
    g.rows.push_back(OnSave([](plat::TForm&) { AsfTotalBps = int32_t(int64_t(AsfVideoBps) + AsfAudioBps); }));
    // A blank box is stored as "Marker", the same text the marker page takes as its default, so
    // clearing the box brings the default back.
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
    // An empty list or one with no selection does not count as a difference, so a machine without
    // the codecs is judged by the mode, the box and the rate alone.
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
            // Only a rate that counts as different is replaced: 499 becomes 2000, while 500 or
            // 6000 stays as the user set it.
            if (spin("AsfVideoBitrate")->Value() < 500)
                spin("AsfVideoBitrate")->SetValue(2000);
        });
    };
    g.rows.push_back(video);

    BindingRow audio;
    audio.subPage = kAudioPage;
    // The sound format is read from AsfWaveFormat and not from a control, because the format
    // chooser writes its result there.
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
        // The mode goes first because its click refills the formats and may adapt AsfWaveFormat.
        // The default PCM format is written after it and therefore stands.
        Guard([&] { radio("AsfEncodingModeAGp")->SetItemIndex(1); });
        WriteAsfPcm(22050, 2, 16);
        Win().Audio().ShowAudioSetInfo();
        // The fill looks for formats that fit AsfWaveFormat, so it has to run again once 22050 Hz
        // stereo has been written.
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

// ---- the handlers

void AsfPage::AsfEncodingModeVGpClick(plat::TObject*)
{
    Guard([&] {
        const int mode = Win().C<plat::TRadioGroup>("AsfEncodingModeVGp")->ItemIndex();
        Win().C<plat::TNotebook>("NoteAsfTypeV")->SetActivePage(mode == 0 ? "Uncompress" : "Compress");
        // Modes 0 and 1 share the CBR page. Any other value, including -1 for no selection, shows
        // VBR_Q.
        Win().C<plat::TNotebook>("NoteAsfTypeV2")->SetActivePage(mode == 0 || mode == 1 ? "CBR" : "VBR_Q");
    });
    // A click can come before the load row has created the lists, and the refill below
    // dereferences the pointer.
    if (!m_lists)
        m_lists = std::make_shared<AsfLists>();
    Guard([&] {
        RefillKeepingCodec(Win().C<plat::TComboBox>("AsfVideoCodec"), m_lists->videoCodecs, [&] { FillAsfVideoCodecs(); });
    });
    // Whether the fields are greyed depends on the mode as well as on the box, so the box's
    // handler is reused here. It also updates the total and the Default state, which is why this
    // method does neither itself.
    ASFVideoAutoOptUseChkClick(nullptr);
}

void AsfPage::ASFVideoAutoOptUseChkClick(plat::TObject*)
{
    Guard([&] {
        const bool autoOn = Win().C<plat::TCheckBox>("ASFVideoAutoOptUseChk")->Checked();
        Win().C<plat::TControl>("SetASFVideoAutoOptBut")->SetEnabled(autoOn);
        Grey(Win().C<plat::TControl>("AsfVideoBitrate"), autoOn);
        // The bit rate is greyed in any mode while the box is checked, the other two fields only
        // in mode 1. In mode 2 with the box checked, smoothness and key interval therefore stay
        // editable.
        const bool cbr = Win().C<plat::TRadioGroup>("AsfEncodingModeVGp")->ItemIndex() == 1;
        Grey(Win().C<plat::TControl>("AsfVideoSmoothness"), autoOn && cbr);
        Grey(Win().C<plat::TControl>("AsfVideoKeyInterval"), autoOn && cbr);
    });
    // Outside the Guard, so the total and the Default state are updated even when one of the
    // controls above could not be reached.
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
    // Comes after the codec refill because the formats belong to the selected codec. Passing true
    // permits a second fill when the first finds nothing; the load and default rows pass false.
    FillAsfAudioFormats(true);
    Win().RefreshDefault(kGroupAsf);
}

void AsfPage::AsfAudioCodecChange(plat::TObject*)
{
    // The old formats belong to the previous codec, so their records and index values are of no
    // use for the new one.
    FillAsfAudioFormats(true);
    Win().RefreshDefault(kGroupAsf);
}

// Kind 1 is the WMV entry of the chooser. It edits AsfWaveFormat and then refills this page's
// format list itself, so nothing has to be updated here.
void AsfPage::AsfAudioSetButClick(plat::TObject*) { Win().Audio().ChoosePcmAudioFormat(1); }

void AsfPage::AddMarkerHotkeyButClick(plat::TObject*)
{
    Guard([&] { Win().PageCtl->SetActivePage(Win().C<plat::TTabSheet>("TabHotKey")); });
    // The hot-key page shows its own Default state.
    Win().PageCtlChange(Win().PageCtl);
}
