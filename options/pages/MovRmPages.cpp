// The MOV and RM pages: codecs, formats and their estimates.
#include "capture/AudioFormatUtil.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "core/TextTrim.h"
#include "media/AudioBitrateEstimates.h"
#include "media/AutoBitrateOptWin.h"
#include "media/QtEncoderClass.h"
#include "media/RealAudioCodec.h"
#include "options/OptionWin.h"
#include "options/pages/AudioPages.h"
#include "options/pages/MovRmPages.h"
#include "platform/realmedia/RealMedia.h"
#include "platform/riff/RiffFormats.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/StdControls.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

using namespace opt;

// Builds the MOV and RM option groups as ordered lists of rows that load, save, compare and reset
// settings, and handles the clicks that change them in between. Both pages share one state object
// on the window, whose codec lists run parallel to the combo boxes, so an item's index is also its
// index in the list. A load first builds a list, then selects the stored codec, and finally greys
// the dependent controls and shows the estimates. Row order therefore matters: a row may read what
// an earlier one has loaded or saved.
MovRmPageState& MovPage::State() const { return *Win().MovRm; }
MovRmPageState& RmPage::State() const { return *Win().MovRm; }

namespace {

// Both colours exceed the largest int32_t, so they are written unsigned and cast to the signed
// colour type that Whiten passes on.
constexpr int32_t kBtnFace = static_cast<int32_t>(0xFF00000Fu);
constexpr int32_t kWindow = static_cast<int32_t>(0xFF000005u);

// Only RealVideo 2 is written here, whatever generation the producer's job
// names; the one item carries the job's default id so stored ids, presets
// and the Default button keep their meaning.
constexpr int32_t kRmVideoId = 1;
constexpr const char* kRmVideoName = "RealVideo 2";

// Given to Track as a function, since the default depends on ProcessorClass: 6 from class 1
// upwards, 5 below it.
int MovSpeedDefault() { return ProcessorClass >= 1 ? 6 : 5; }
int RmSpeedDefault() { return ProcessorClass >= 1 ? 5 : 2; }

// The stored quality step of each MP3 mode item.
const std::vector<int32_t> kMp3ModeSteps{7, 6, 3};

// The automatic bit rate's chain: its button only with it, the rate greyed
// by it, and the partner of the rate with the rate.
const Enabling kMovAutomatic{"MovVideoAutoOptUseChk", {"SetMovVideoAutoOptBut"}, {"MovAvgBitrate", "MovVideoKeyInterval"}};
// RmVideoKeyInterval is absent here, unlike its MOV counterpart: whether it is greyed also depends
// on the encoding type, so RMVideoAutoOptUseChkClick decides that itself.
const Enabling kRmAutomatic{"RMVideoAutoOptUseChk", {"SetRMVideoAutoOptBut"}, {"RmVideoAvgBps", "RmVideoMaxBps"}};

// Returns a decoded copy of the raw settings block. Changing the copy leaves the setting alone
// until WriteWaveFormat puts it back.
plat::riff::WaveFormatEx FormatOf(const uint8_t* block)
{
    return plat::riff::ReadWaveFormat(block, kWaveFormatBlockBytes);
}

// 16-bit stereo PCM at `rate`, as the defaults write it.
bool IsPcmStereo16(const uint8_t* block, uint32_t rate)
{
    // All four fields have to match; the derived fields, such as the average byte rate, are not
    // compared.
    const plat::riff::WaveFormatEx f = FormatOf(block);
    return f.wFormatTag == plat::riff::kWaveFormatPcm && f.nChannels == 2 && f.wBitsPerSample == 16 &&
           f.nSamplesPerSec == rate;
}

// Takes bits per second and rounds to one decimal: 64000 becomes "64.0 kbps".
std::string KbpsText(int32_t bps)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f kbps", bps * 0.001);
    return text;
}

// Greys or whitens a numeric control.
void Whiten(plat::TControl* c, bool white)
{
    c->SetColor(white ? kWindow : kBtnFace);
    c->SetEnabled(white);
}

// Drops the entries whose code is not in `real`.
void KeepReal(QtCodecList& list, const std::vector<uint32_t>& real)
{
    // Erasing keeps the order of the rest but shifts their indices, so this has to run before a
    // combo box is filled from the list. An empty `real` empties the list.
    std::erase_if(list, [&](const QtCodecRecord& r) { return std::find(real.begin(), real.end(), r.code) == real.end(); });
}

// The result starts as the fallback, so that value stands both when the lookup does not complete
// and when no button is selected (-1).
int RadioItem(plat::TForm& f, const char* name, int fallback)
{
    int item = fallback;
    Guard([&] {
        item = f.Find<plat::TRadioGroup>(name)->ItemIndex();
        if (item < 0)
            item = fallback;
    });
    return item;
}

} // namespace

// ---- MOV

PageGroup MovPage::Rows()
{
    // State() dereferences this pointer, so it must exist before any row runs. Whichever page gets
    // here first creates it, and the other then shares the same object.
    if (!Win().MovRm)
        Win().MovRm = std::make_shared<MovRmPageState>();
    PageGroup g{kGroupMov, "mov", {}};
    // The sound codec list has to be ready before the audio row's load copies it into the combo
    // box. Starting QuickTime has its own Guard, separate from the building of the list.
    g.rows.push_back(OnLoad([this](plat::TForm&) {
        Guard([&] {
            if (!QtAvailable)
                QtSdkStartup();
        });
        Guard([&] {
            State().encoder.BuildAudioCodecList(&State().audio);
            KeepReal(State().audio, State().availableAudio());
        });
    }));

    BindingRow video;
    video.subPage = "TabVideoMov";
    video.load = [this](plat::TForm& f) {
        // The fill rebuilds both the list and the combo box and makes a selection of its own; the
        // lines below replace that with the stored codec.
        FillMovVideoCodecs();
        auto* com = f.Find<plat::TComboBox>("MovVideoCodec");
        // Falls back in three steps: the stored codec, the encoder's default, then the first item.
        // With an empty combo box the index may stay negative, which means no selection.
        int index = TQtEncoderClass::FindCodecIndex(&State().video, uint32_t(MovVideoCodecType));
        if (index < 0)
            index = State().encoder.GetDefaultVideoCodecIndex(&State().video);
        if (index < 0 && com->ItemCount() > 0)
            index = 0;
        com->SetItemIndex(index);
    };
    video.save = [this](plat::TForm& f) {
        auto* com = f.Find<plat::TComboBox>("MovVideoCodec");
        const int index = com->ItemIndex();
        std::string name;
        // Code 0 stands for no usable selection and leads to the default codec below.
        uint32_t code = index >= 0 ? TQtEncoderClass::GetCodecCode(&State().video, index) : 0;
        if (code != 0) {
            name = TrimBlanks(com->Item(index));
        } else {
            // No selection: the default codec; an empty list keeps the stored one.
            const int d = State().encoder.GetDefaultVideoCodecIndex(&State().video);
            code = TQtEncoderClass::GetCodecCode(&State().video, d);
            // The nonzero code is also what allows `d` to be used as an index into the list.
            if (code != 0)
                name = State().video[size_t(d)].name;
        }
        // Type and name are written together or not at all, so the stored name always belongs to
        // the stored code.
        if (code != 0) {
            MovVideoCodecType = int32_t(code);
            MovVideoCodecName = TrimBlanks(name);
        }
    };
    // Compares positions, which works because the combo box and the default index both refer to
    // the same filtered list.
    video.differs = [this](plat::TForm& f) {
        return f.Find<plat::TComboBox>("MovVideoCodec")->ItemIndex() !=
               State().encoder.GetDefaultVideoCodecIndex(&State().video);
    };
    video.setDefault = [this](plat::TForm& f) {
        f.Find<plat::TComboBox>("MovVideoCodec")->SetItemIndex(State().encoder.GetDefaultVideoCodecIndex(&State().video));
    };
    g.rows.push_back(video);

    BindingRow audio;
    audio.subPage = "TabAudioMov";
    audio.load = [this](plat::TForm& f) {
        auto* com = f.Find<plat::TComboBox>("MovAudioCodec");
        Guard([&] {
            com->ClearItems();
            for (const QtCodecRecord& r : State().audio)
                com->AddItem(r.name);
        });
        Guard([&] {
            int index = TQtEncoderClass::FindCodecIndex(&State().audio, uint32_t(MovAudioCodecType));
            if (index < 0)
                index = State().encoder.GetDefaultAudioCodecIndex(&State().audio);
            if (index < 0 && com->ItemCount() > 0)
                index = 0;
            com->SetItemIndex(index);
        });
        // Needed after the selection is set: save and the bit rate estimate read the window's
        // MovAudioCodecCode, not the combo box.
        TakeMovAudioCodec();
    };
    audio.save = [this](plat::TForm& f) {
        // An empty list keeps the stored codec.
        if (Win().MovAudioCodecCode != 0)
            MovAudioCodecType = int32_t(Win().MovAudioCodecCode);
        Guard([&] {
            auto* com = f.Find<plat::TComboBox>("MovAudioCodec");
            const int index = TQtEncoderClass::FindCodecIndex(&State().audio, Win().MovAudioCodecCode);
            // The name comes from the list entry of the taken code; the combo box's caption serves
            // only when that code is not in the list.
            MovAudioCodecName = TrimBlanks(index >= 0 ? State().audio[size_t(index)].name : com->Caption());
        });
        // Stores the estimate last shown, so ShowMovAudioBitrate must have run after the latest
        // change of codec or format.
        MovAudioBps = Win().MovAudioBpsShown;
    };
    audio.differs = [this](plat::TForm& f) {
        bool differs = f.Find<plat::TComboBox>("MovAudioCodec")->ItemIndex() !=
                       State().encoder.GetDefaultAudioCodecIndex(&State().audio);
        // The MP3 format and mode count only while MP3 is the chosen codec; the PCM format below
        // is compared for every codec.
        if (Win().MovAudioCodecCode == kQtMp3Codec)
            differs = differs || !IsPcmStereo16(Mp3WaveFormat, 24000) ||
                      f.Find<plat::TRadioGroup>("Mp3EncModeGpMOV")->ItemIndex() != 0;
        return differs || !IsPcmStereo16(MovWaveFormat, 24000);
    };
    audio.setDefault = [this](plat::TForm& f) {
        Guard([&] {
            f.Find<plat::TComboBox>("MovAudioCodec")->SetItemIndex(
                State().encoder.GetDefaultAudioCodecIndex(&State().audio));
        });
        // Must come before the test below, which would otherwise look at the codec chosen before
        // the reset.
        TakeMovAudioCodec();
        if (Win().MovAudioCodecCode == kQtMp3Codec) {
            // This format, the MP3 bit rate and the PCM format further down are written straight
            // to the settings, without waiting for save.
            SetPcmFormat(Mp3WaveFormat, kWaveFormatBlockBytes, 24000);
            Mp3Bitrate = 64;
            Guard([&] { f.Find<plat::TRadioGroup>("Mp3EncModeGpMOV")->SetItemIndex(0); });
        }
        SetPcmFormat(MovWaveFormat, kWaveFormatBlockBytes, 24000);
        Win().Audio().ShowAudioSetInfo();
        // Comes last because the estimate is worked out from the codec, the PCM format and the MP3
        // bit rate, all of which have just been reset.
        ShowMovAudioBitrate();
    };
    g.rows.push_back(audio);

    g.rows.push_back(SpinScaled("MovAvgBitrate", MovAvgBps, 1000, 50000));
    g.rows.push_back(Spin("MovVideoKeyInterval", MovKeyInterval, 5, true, "TabVideoMov"));
    g.rows.push_back(Track("MovVCodecAutoSpeedTrack", MovCodecSpeed, 10, MovSpeedDefault, "TabVideoMov"));
    g.rows.push_back(RadioItems("Mp3EncModeGpMOV", Mp3EncModeMov, kMp3ModeSteps, 0, {}, false));
    g.rows.push_back(EnablingCheck(kMovAutomatic, MovVideoAutoOpt, true, [this] { MovVideoAutoOptUseChkClick(nullptr); },
                                   "TabVideoMov"));
    // Runs after the rows above so that the greying follows the loaded check box and the estimate
    // uses the loaded codec.
    g.rows.push_back(OnLoad([this](plat::TForm&) {
        MovVideoAutoOptUseChkClick(nullptr);
        Win().Audio().ShowAudioSetInfo();
        ShowMovAudioBitrate();
    }));
    return g;
}

// Rebuilds the list from the codecs installed now while keeping the user's choice. It does nothing
// until Rows has created the shared state.
void MovPage::FillMovVideoCodecs()
{
    if (!Win().MovRm)
        return;
    auto* com = Win().C<plat::TComboBox>("MovVideoCodec");
    uint32_t keep = 0;
    Guard([&] {
        const int index = com->ItemIndex();
        // Remembers the code, not the position, and does so before the list is rebuilt. If item 3
        // is selected and an earlier codec disappears, the same code is found again at item 2.
        keep = index >= 0 ? TQtEncoderClass::GetCodecCode(&State().video, index) : 0;
    });
    Guard([&] {
        State().encoder.BuildVideoCodecList(&State().video);
        // Filtering comes before the combo box is refilled, so that item i keeps matching
        // State().video[i].
        KeepReal(State().video, State().installedVideo());
    });
    Guard([&] {
        com->ClearItems();
        for (const QtCodecRecord& r : State().video)
            com->AddItem(r.name);
    });
    Guard([&] {
        int index = TQtEncoderClass::FindCodecIndex(&State().video, keep);
        if (index < 0)
            index = State().encoder.GetDefaultVideoCodecIndex(&State().video);
        if (index < 0 && com->ItemCount() > 0)
            index = 0;
        com->SetItemIndex(index);
    });
}

// Copies the selected codec's code to the window, where the other methods read it. Without a
// selection the default codec's code is taken; if there is no default either, the code becomes 0,
// which save treats as "keep the stored codec".
void MovPage::TakeMovAudioCodec()
{
    if (!Win().MovRm)
        return;
    uint32_t code = 0;
    Guard([&] {
        const int index = Win().C<plat::TComboBox>("MovAudioCodec")->ItemIndex();
        code = index >= 0 ? TQtEncoderClass::GetCodecCode(&State().audio, index) : 0;
    });
    if (code == 0) {
        const int index = State().encoder.GetDefaultAudioCodecIndex(&State().audio);
        code = index >= 0 ? TQtEncoderClass::GetCodecCode(&State().audio, index) : 0;
    }
    Win().MovAudioCodecCode = code;
}

void MovPage::ShowMovAudioBitrate()
{
    Guard([&] {
        // A codec without an estimate keeps what was shown.
        const int32_t bps = MovAudioBitrate(Win().MovAudioCodecCode, FormatOf(MovWaveFormat), Mp3Bitrate);
        // For MP3 the result is taken even when it is zero or less; for other codecs only a
        // positive estimate replaces the shown one.
        if (bps > 0 || Win().MovAudioCodecCode == kQtMp3Codec)
            Win().MovAudioBpsShown = bps;
    });
    Guard([&] { Win().C<plat::TPanel>("MovAudioBitrate")->SetCaption(KbpsText(Win().MovAudioBpsShown)); });
}

void MovPage::ConfigureMovAutoBitrate() { Guard([&] { ShowAutoBitrateOptWin(&Win(), kAutoBpsMov); }); }

// Ignores its sender, so the load rows can call it with nullptr to apply the check box's state
// without a click.
void MovPage::MovVideoAutoOptUseChkClick(plat::TObject*)
{
    Guard([&] { FollowCheck(Win(), kMovAutomatic); });
    Win().RefreshDefault(kGroupMov);
}

void MovPage::SetMovVideoAutoOptButClick(plat::TObject*) { ConfigureMovAutoBitrate(); }

void MovPage::MovAudioCodecChange(plat::TObject*)
{
    // The code has to be taken first, because the estimate below is calculated from it and not
    // from the combo box.
    TakeMovAudioCodec();
    Win().Audio().ShowAudioSetInfo();
    ShowMovAudioBitrate();
    Win().RefreshDefault(kGroupMov);
}

void MovPage::MovAudioSetButClick(plat::TObject*)
{
    // MP3 keeps its format in a setting of its own, so it gets a separate chooser; the other
    // codecs go through the PCM one.
    if (Win().MovAudioCodecCode == kQtMp3Codec)
        Win().Audio().ChooseMp3Format();
    else
        Win().Audio().ChoosePcmAudioFormat(3);
    // The chooser may have changed the format or the MP3 bit rate, so the estimate is worked out
    // again afterwards.
    ShowMovAudioBitrate();
    Win().RefreshDefault(kGroupMov);
}

// ---- RM

PageGroup RmPage::Rows()
{
    if (!Win().MovRm)
        Win().MovRm = std::make_shared<MovRmPageState>();
    PageGroup g{kGroupRm, "rm", {}};
    g.rows.push_back(Radio("RmEncodingTypeVGp", RmEncodingTypeV, 0, OutOfRange::Fallback, "TabVideoRm"));

    BindingRow video;
    video.subPage = "TabVideoRm";
    video.load = [this](plat::TForm& f) {
        FillRmVideoCodecs();
        auto* com = f.Find<plat::TComboBox>("RmVideoCodec");
        int index = 0;
        // Bounded by both the items and the id slots. A stored id that matches no slot selects
        // item 0: with ids {1, -1, -1, -1, -1} and a stored 3, the index stays 0.
        for (int i = 0; i < com->ItemCount() && i < int(State().rmVideoIds.size()); ++i)
            if (State().rmVideoIds[size_t(i)] == RmVideoCodecId) {
                index = i;
                break;
            }
        com->SetItemIndex(index);
    };
    video.save = [this](plat::TForm& f) {
        auto* com = f.Find<plat::TComboBox>("RmVideoCodec");
        const int index = com->ItemIndex();
        // A slot of -1 is as invalid as an index out of range. In both cases the fixed id and name
        // are stored, so unlike the MOV page the old setting is not kept.
        const bool valid = index >= 0 && index < int(State().rmVideoIds.size()) && State().rmVideoIds[size_t(index)] >= 0;
        RmVideoCodecId = valid ? State().rmVideoIds[size_t(index)] : kRmVideoId;
        RmVideoCodecName = valid ? TrimBlanks(com->Item(index)) : std::string(kRmVideoName);
    };
    video.differs = [this](plat::TForm& f) {
        const int index = f.Find<plat::TComboBox>("RmVideoCodec")->ItemIndex();
        // No selection, or an item without a slot, counts as different from the default; the range
        // tests must precede the array access.
        return index < 0 || index >= int(State().rmVideoIds.size()) || State().rmVideoIds[size_t(index)] != kRmVideoId;
    };
    video.setDefault = [this](plat::TForm& f) {
        auto* com = f.Find<plat::TComboBox>("RmVideoCodec");
        int index = 0;
        for (int i = 0; i < com->ItemCount() && i < int(State().rmVideoIds.size()); ++i)
            if (State().rmVideoIds[size_t(i)] == kRmVideoId) {
                index = i;
                break;
            }
        com->SetItemIndex(index);
    };
    g.rows.push_back(video);

    BindingRow audio;
    audio.subPage = "TabAudioRm";
    audio.load = [](plat::TForm& f) {
        auto* com = f.Find<plat::TComboBox>("RmAudioCodec");
        // Here the stored id is the item index itself, with no id table between them. A value
        // outside the list selects the first item.
        com->SetItemIndex(RmAudioCodecId >= 0 && RmAudioCodecId < com->ItemCount() ? RmAudioCodecId : 0);
    };
    audio.save = [](plat::TForm& f) {
        const int index = f.Find<plat::TComboBox>("RmAudioCodec")->ItemIndex();
        RmAudioCodecId = index >= 0 ? index : 0;
    };
    audio.differs = [](plat::TForm& f) { return f.Find<plat::TComboBox>("RmAudioCodec")->ItemIndex() != 0; };
    audio.setDefault = [](plat::TForm& f) { f.Find<plat::TComboBox>("RmAudioCodec")->SetItemIndex(0); };
    g.rows.push_back(audio);

    // The pair after the rest of the page: the maximum never ends below the average.
    g.rows.push_back(SpinScaled("RmVideoAvgBps", RmAvgBps, 1000, 50000));
    g.rows.push_back(SpinScaled("RmVideoMaxBps", RmMaxBps, 1000, 100000));
    // Has to follow both spin rows, since it compares the values they have just saved. An average
    // of 300000 with a maximum of 100000 raises the maximum to 600000; equal values are left
    // alone.
    g.rows.push_back(OnSave([](plat::TForm&) {
        if (RmAvgBps > RmMaxBps)
            RmMaxBps = 2 * RmAvgBps;
    }));
    g.rows.push_back(Spin("RmVBRQualityV", RmVbrQuality, 90, true, "TabVideoRm"));
    g.rows.push_back(Spin("RmVideoKeyInterval", RmKeyInterval, 5, true, "TabVideoRm"));
    g.rows.push_back(Radio("RmVideoEncodingModeGp", RmVideoEncodingMode, 0, OutOfRange::Fallback, "TabVideoRm"));
    g.rows.push_back(Radio("RmAudioEncodingModeGp", RmAudioEncodingMode, 0, OutOfRange::Fallback, "TabAudioRm"));
    g.rows.push_back(Radio("RmAudioBitrateTypeGp", RmAudioBitrateType, 1, OutOfRange::Fallback, "TabAudioRm"));

    g.rows.push_back(Track("RMVCodecAutoSpeedTrack", RmCodecSpeed, 10, RmSpeedDefault, "TabVideoRm"));
    g.rows.push_back(EnablingCheck(kRmAutomatic, RmVideoAutoOpt, true, [this] { RMVideoAutoOptUseChkClick(nullptr); },
                                   "TabVideoRm"));

    // The sound format of the audio sub-page (a live setting).
    BindingRow format;
    // This row has no load or save, because the choosers and the reset change RmWaveFormat
    // directly.
    format.subPage = "TabAudioRm";
    // The rate tested here has to agree with what SetDefaultPcmFormat writes, or the group would
    // still count as changed right after a reset.
    format.differs = [](plat::TForm&) { return !IsPcmStereo16(RmWaveFormat, 22050); };
    format.setDefault = [this](plat::TForm&) {
        SetDefaultPcmFormat(RmWaveFormat, kWaveFormatBlockBytes);
        ShowRmAudioBitrate();
    };
    g.rows.push_back(format);

    // Comes after the rows for the check box, codec and radio groups, as these calls read those
    // controls to grey, show and estimate.
    g.rows.push_back(OnLoad([this](plat::TForm&) {
        RMVideoAutoOptUseChkClick(nullptr);
        RmEncodingTypeVGpClick(nullptr);
        ShowRmAudioBitrate();
        Win().Audio().ShowAudioSetInfo();
    }));
    // Must stay below the RmAudioEncodingModeGp row: the suffix comes from the setting that row
    // saves, while the codec name is read from the control. Mode 0 gives " (Music)", any other "
    // (Voice)".
    g.rows.push_back(OnSave([](plat::TForm& f) {
        Guard([&] {
            RmAudioCodecName = TrimBlanks(f.Find<plat::TComboBox>("RmAudioCodec")->Caption()) +
                               (RmAudioEncodingMode != 0 ? " (Voice)" : " (Music)");
        });
    }));
    return g;
}

// Rebuilds the one-item list and selects the previous id again. Without the shared state it
// returns at once, as State() would dereference a null pointer.
void RmPage::FillRmVideoCodecs()
{
    if (!Win().MovRm)
        return;
    auto* com = Win().C<plat::TComboBox>("RmVideoCodec");
    int32_t keep = kRmVideoId;
    Guard([&] {
        const int index = com->ItemIndex();
        if (index >= 0 && index < int(State().rmVideoIds.size()) && State().rmVideoIds[size_t(index)] >= 0)
            keep = State().rmVideoIds[size_t(index)];
    });
    // Clears the slots only after the old id has been read above. Slot 0 is set again once its
    // item has been added, so items and slots stay in step.
    State().rmVideoIds.fill(-1);
    Guard([&] {
        com->ClearItems();
        com->AddItem(kRmVideoName);
        State().rmVideoIds[0] = kRmVideoId;
    });
    Guard([&] {
        int index = 0;
        for (int i = 0; i < com->ItemCount() && i < int(State().rmVideoIds.size()); ++i)
            if (State().rmVideoIds[size_t(i)] == keep)
                index = i;
        com->SetItemIndex(index);
    });
}

int32_t RmPage::RmVideoCodecIdOf(int item) const
{
    // The pointer is tested first, so State() is not reached before the page's rows have been
    // built.
    return Win().MovRm && item >= 0 && item < int(State().rmVideoIds.size()) ? State().rmVideoIds[size_t(item)] : -1;
}

uint32_t MovPage::MovVideoCodecCodeOf(int item) const
{
    // Indexes State().video directly, so the answer is right only while the combo box still shows
    // the list as last filled.
    return Win().MovRm && item >= 0 && item < int(State().video.size()) ? State().video[size_t(item)].code : 0;
}

int MovPage::MovDefaultVideoCodecIndex() const
{
    return Win().MovRm ? State().encoder.GetDefaultVideoCodecIndex(&State().video) : -1;
}

// Does more than display: it picks the codec flavour from the three selections, stores its rate in
// RmAudioBps and may rewrite RmWaveFormat. Calling it therefore changes settings before any save.
void RmPage::ShowRmAudioBitrate()
{
    const int codec = [&] {
        int index = 0;
        // No selection (-1) is raised to 0, so the first codec is used.
        Guard([&] { index = std::max(Win().C<plat::TComboBox>("RmAudioCodec")->ItemIndex(), 0); });
        return index;
    }();
    const int content = RadioItem(Win(), "RmAudioEncodingModeGp", 0);
    const int level = RadioItem(Win(), "RmAudioBitrateTypeGp", 1);
    Guard([&] {
        // The choice corrects the live format to what the flavour takes.
        plat::riff::WaveFormatEx f = FormatOf(RmWaveFormat);
        // Set beforehand so that a choice that does not complete leaves -1 instead of the previous
        // codec's rate.
        RmAudioBps = -1;
        RmAudioBps = ChooseRealAudioCodec(codec, content, level, f, true).bitrate;
        // The corrected copy must be written back before the calls below, because the panel text
        // is made from RmWaveFormat read afresh.
        plat::riff::WriteWaveFormat(RmWaveFormat, f, kWaveFormatBlockBytes);
    });
    Win().Audio().ShowAudioSetInfo();
    // What the file carries for this sound, not the RealAudio table's rate.
    Guard([&] {
        const plat::riff::WaveFormatEx f = FormatOf(RmWaveFormat);
        const plat::rm::WrittenSound written = plat::rm::SoundAsWritten(f.nChannels, f.nSamplesPerSec);
        // A written rate of 192000 at 48000 Hz would read "AC-3 192.0 kbps, 48000 Hz". This can
        // differ from RmAudioBps, which holds the chosen flavour's rate.
        Win().C<plat::TPanel>("RmAudioBitrate")
            ->SetCaption("AC-3 " + KbpsText(written.bitRate) + ", " + std::to_string(written.sampleRate) + " Hz");
    });
}

void RmPage::ConfigureRmAutoBitrate() { Guard([&] { ShowAutoBitrateOptWin(&Win(), kAutoBpsRm); }); }

void RmPage::RMVideoAutoOptUseChkClick(plat::TObject*)
{
    Guard([&] {
        const bool automatic = FollowCheck(Win(), kRmAutomatic);
        const int type = Win().C<plat::TRadioGroup>("RmEncodingTypeVGp")->ItemIndex();
        // The key interval is greyed only when the automatic rate is on and the type is 0 or 1.
        // With type 2 it stays editable even if the box is checked.
        Whiten(Win().C<plat::TSpinEdit>("RmVideoKeyInterval"), !(automatic && (type == 0 || type == 1)));
    });
    Win().RefreshDefault(kGroupRm);
}

void RmPage::SetRMVideoAutoOptButClick(plat::TObject*) { ConfigureRmAutoBitrate(); }

// Type 2 turns to the "VBR_Q" notebook page, every other type to "CBR". The maximum rate and its
// two captions are visible for type 1 alone.
void RmPage::RmEncodingTypeVGpClick(plat::TObject*)
{
    Guard([&] {
        const int type = Win().C<plat::TRadioGroup>("RmEncodingTypeVGp")->ItemIndex();
        Win().C<plat::TNotebook>("NoteRmTypeV")->SetActivePage(type == 2 ? "VBR_Q" : "CBR");
        const bool maximum = type == 1;
        // Each control has its own Guard, so trouble with one name is kept apart from the other
        // two.
        for (const char* name : {"RmVideoMaxBps", "RmVideoMaxBpsCap", "RmVideoMaxBpsCap1"})
            Guard([&] { Win().C<plat::TControl>(name)->SetVisible(maximum); });
    });
    Win().RefreshDefault(kGroupRm);
}

// Lifts the maximum as soon as the average passes it: an average of 1200 over a maximum of 1000
// gives 1700. Lowering the average changes nothing. The save row uses a different rule, doubling
// the average.
void RmPage::RmVideoAvgBpsChange(plat::TObject*)
{
    Guard([&] {
        auto* average = Win().C<plat::TSpinEdit>("RmVideoAvgBps");
        auto* maximum = Win().C<plat::TSpinEdit>("RmVideoMaxBps");
        if (maximum->Value() < average->Value())
            maximum->SetValue(average->Value() + 500);
    });
}

void RmPage::RmAudioSetButClick(plat::TObject*)
{
    Win().Audio().ChoosePcmAudioFormat(2);
    // Besides refreshing the text, this fits the newly chosen format to the codec flavour, so it
    // has to follow the chooser.
    ShowRmAudioBitrate();
    Win().RefreshDefault(kGroupRm);
}

void RmPage::RmAudioBitrateTypeGpClick(plat::TObject*)
{
    ShowRmAudioBitrate();
    Win().RefreshDefault(kGroupRm);
}

void MovPage::AddHandlers(plat::HandlerTable& table)
{
    // The text of each entry is independent of the method's name, so renaming a method does not
    // rename its entry.
    table.Add(On("MovVideoAutoOptUseChkClick", this, &MovPage::MovVideoAutoOptUseChkClick));
    table.Add(On("SetMovVideoAutoOptButClick", this, &MovPage::SetMovVideoAutoOptButClick));
    table.Add(On("MovAudioCodecChange", this, &MovPage::MovAudioCodecChange));
    table.Add(On("MovAudioSetButClick", this, &MovPage::MovAudioSetButClick));
}

void RmPage::AddHandlers(plat::HandlerTable& table)
{
    table.Add(On("RMVideoAutoOptUseChkClick", this, &RmPage::RMVideoAutoOptUseChkClick));
    table.Add(On("SetRMVideoAutoOptButClick", this, &RmPage::SetRMVideoAutoOptButClick));
    table.Add(On("RmEncodingTypeVGpClick", this, &RmPage::RmEncodingTypeVGpClick));
    table.Add(On("RmVideoAvgBpsChange", this, &RmPage::RmVideoAvgBpsChange));
    table.Add(On("RmAudioSetButClick", this, &RmPage::RmAudioSetButClick));
    table.Add(On("RmAudioBitrateTypeGpClick", this, &RmPage::RmAudioBitrateTypeGpClick));
}
