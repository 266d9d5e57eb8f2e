// The presets page: speed and quality levels of the four codec families.
//
// The tracks are not stored; they are read from the codec pages' controls
// each time the page shows and set those controls when applied, so OK stores
// what the codec pages show. The automatic bit-rate levels are the exception:
// track 2 writes them into the settings at once, and Cancel keeps them.
//
// The codec pages' controls are reached by name and each access is guarded,
// so a page that is not there reads as standing at its defaults. Lists are
// read by what their items carry, as their own pages tell it: the WMV codec's
// FourCC ("WMV1".."WMV3", the first field of its media subtype), the RM codec
// id and the MOV codec's FourCC. A generation a list does not offer (WMV9 and
// RV8/RV10 here) leaves its selection as it was.
#include "options/pages/PresetPage.h"
#include "options/pages/PresetPages.h"

#include "core/RunState.h"
#include "core/Settings.h"
#include "core/TextTrim.h"
#include "media/QtEncoderClass.h"
#include "options/OptionWin.h"
#include "options/pages/AsfPages.h"
#include "options/pages/MovRmPages.h"
#include "platform/vcl/StdControls.h"
#include "platform/vcl/ComControls.h"
#include "platform/wmformat/WmFormat.h"

#include <algorithm>

using namespace opt;

namespace {

using namespace opt::presets;

// Carries choices both ways between the three preset tracks and the codec pages' controls, leaving
// the arithmetic to opt::presets. RefreshPresets sets the tracks from those controls and then
// disables the Set buttons; a change of a track enables its own Set button again. A click on Set,
// Default or a priority button goes through ApplyPresetTrack, which writes the choices out, then
// the memo is rebuilt and the window refreshes the Video group. The name tables tie controls to
// numbers by position, so their order must match the track and button numbers used throughout.
const char* const kTrackNames[3] = {"VideoPresetSpdQTrack", "VideoPresetSpdCTrack", "VideoPresetSizeQTrack"};
const char* const kTitleNames[3] = {"VideoPresetSpdQTitle", "VideoPresetSpdCTitle", "VideoPresetSizeQTitle"};
const char* const kSetNames[3] = {"VideoPresetSpdQSetBtn", "VideoPresetSpdCSetBtn", "VideoPresetSizeQSetBtn"};
const char* const kDefaultNames[3] = {"VideoPresetSpdQDefault", "VideoPresetSpdCDefault", "VideoPresetSizeQDefault"};
// The index is the k of the priority presets, so the order here must follow the table in
// PriorityPositions.
const char* const kPriorityNames[7] = {"VideoPresetPrioritySpd2Btn", "VideoPresetPrioritySpd1Btn",
                                       "VideoPresetPrioritySpd0Btn", "VideoPresetPriorityGnrBtn",
                                       "VideoPresetPriorityQly0Btn", "VideoPresetPriorityQly1Btn",
                                       "VideoPresetPriorityQly2Btn"};
// Family order is AVI, ASF, RM, MOV. kLevels and the labels in SizeLine use the same order, so a
// family moved in one must be moved in all three.
const char* const kAutoChecks[4] = {"AVIVideoAutoOptUseChk", "ASFVideoAutoOptUseChk", "RMVideoAutoOptUseChk",
                                    "MovVideoAutoOptUseChk"};
// These point at the settings themselves, so a write through the table changes the stored level
// without waiting for a save.
int32_t* const kLevels[4] = {&AviAutoBpsLevel, &AsfAutoBpsLevel, &RmAutoBpsLevel, &MovAutoBpsLevel};

// Lets one handler serve a row of controls by finding which of them sent the event. A null sender,
// or one that is no component, fails the cast and gives -1, as does a name outside the table.
int IndexOfName(plat::TObject* sender, const char* const* names, int count)
{
    auto* c = dynamic_cast<plat::TComponent*>(sender);
    if (!c)
        return -1;
    for (int i = 0; i < count; ++i)
        if (c->Name() == names[i])
            return i;
    return -1;
}

// A lookup that fails inside Guard leaves the pointer null, so callers test for null instead of
// handling an error. Only the lookup is guarded here; what a caller does with the control
// afterwards is not.
template <class T>
T* Maybe(TOptionWin& w, const char* name)
{
    T* c = nullptr;
    Guard([&] { c = w.C<T>(name); });
    return c;
}

// The selected item of a list, when there is one.
std::optional<int> Selected(plat::TComboBox* list)
{
    if (!list)
        return std::nullopt;
    const int i = list->ItemIndex();
    // The index is checked at both ends because callers pass it straight on to the codec pages and
    // to Item().
    if (i < 0 || i >= list->ItemCount())
        return std::nullopt;
    return i;
}

// What the codec pages' list items carry, as the presets count them.
int WmvCodecOfItem(TOptionWin& w, int i)
{
    const uint32_t code = w.Asf().AsfVideoCodecFourCC(i);
    // The enum values double as the digit of the code: v = 3 builds "WMV3". Renumbering WmvCodec
    // would break this match.
    for (int v : {kWmv1, kWmv2, kWmv3}) {
        const char fcc[5] = {'W', 'M', 'V', char('0' + v), 0};
        if (code == plat::wm::Fcc(fcc))
            return v;
    }
    // Another codec is still a selection: ReadCodec gives it the middle score, and
    // PresetTrackChanged counts it as a change.
    return kWmvOther;
}

// Gives the lookup the plain function signature that SelectFirst takes as kindOf.
int RmCodecOfItem(TOptionWin& w, int i) { return w.Rm().RmVideoCodecIdOf(i); }

// Selects the first item of the list whose kind is `want`; with none the
// selection stays.
void SelectFirst(TOptionWin& w, const char* name, int (*kindOf)(TOptionWin&, int), int want)
{
    if (auto* list = Maybe<plat::TComboBox>(w, name))
        Guard([&] {
            // The return leaves only the lambda, which is enough to stop at the first match. If a
            // lookup fails partway, Guard ends the search and the selection stays as it was.
            for (int i = 0; i < list->ItemCount(); ++i)
                if (kindOf(w, i) == want) {
                    list->SetItemIndex(i);
                    return;
                }
        });
}

// An absent track is skipped and a failed set is contained, so one missing codec page does not
// stop the others from being set.
void SetTrack(TOptionWin& w, const char* name, int position)
{
    if (auto* t = Maybe<plat::TTrackBar>(w, name))
        Guard([&] { t->SetPosition(position); });
}

void SetRadio(TOptionWin& w, const char* name, int item)
{
    if (auto* g = Maybe<plat::TRadioGroup>(w, name))
        Guard([&] { g->SetItemIndex(item); });
}

// An absent track stands at the default for this processor class, so the priority comparison still
// has three positions to work with.
int TrackPosition(TOptionWin& w, int track)
{
    int p = DefaultPosition(track, ProcessorClass);
    if (auto* t = Maybe<plat::TTrackBar>(w, kTrackNames[track]))
        p = t->Position();
    return p;
}

// The four speed controls; an absent one stands at its default.
SpeedState ReadSpeedControls(TOptionWin& w)
{
    // Starting from the defaults means a missing control neither shows up as a difference in
    // SpeedChanged nor leaves a gap in the average ReadSpeed takes.
    SpeedState s = DefaultSpeed(ProcessorClass);
    if (auto* g = Maybe<plat::TRadioGroup>(w, "AVIVCodecAutoSpeedGp"))
        s.aviItem = g->ItemIndex();
    if (auto* t = Maybe<plat::TTrackBar>(w, "ASFVCodecAutoSpeedTrack"))
        s.wmv = t->Position();
    if (auto* t = Maybe<plat::TTrackBar>(w, "RMVCodecAutoSpeedTrack"))
        s.rm = t->Position();
    if (auto* t = Maybe<plat::TTrackBar>(w, "MovVCodecAutoSpeedTrack"))
        s.mov = t->Position();
    return s;
}

// A field stays empty when its list is absent or has no selection; ReadCodec then leaves that
// family out of its average. A selected MOV codec other than H.264 is stored as false, which is
// not the same as empty and does count.
CodecState ReadCodecControls(TOptionWin& w)
{
    CodecState c;
    if (auto* list = Maybe<plat::TComboBox>(w, "AsfVideoCodec"))
        if (auto i = Selected(list))
            c.wmv = WmvCodecOfItem(w, *i);
    if (auto* list = Maybe<plat::TComboBox>(w, "RmVideoCodec"))
        if (auto i = Selected(list))
            c.rmId = RmCodecOfItem(w, *i);
    if (auto* list = Maybe<plat::TComboBox>(w, "MovVideoCodec"))
        if (auto i = Selected(list))
            c.movAvc1 = w.Mov().MovVideoCodecCodeOf(*i) == plat::qt::Fcc("avc1");
    return c;
}

std::array<bool, 4> AutoChecks(TOptionWin& w)
{
    // An absent check box counts as checked, so it cannot by itself make SizeChanged report a
    // difference.
    std::array<bool, 4> on{true, true, true, true};
    for (size_t i = 0; i < 4; ++i)
        if (auto* chk = Maybe<plat::TCheckBox>(w, kAutoChecks[i]))
            on[i] = chk->Checked();
    return on;
}

// Takes the levels from the settings, not from controls, in the family order that SizeLine labels.
std::array<int32_t, 4> Levels()
{
    return {*kLevels[0], *kLevels[1], *kLevels[2], *kLevels[3]};
}

// A control that is absent reads as disabled.
bool ControlEnabled(TOptionWin& w, const char* name)
{
    auto* c = Maybe<plat::TControl>(w, name);
    return c && c->Enabled();
}

} // namespace

void PresetPage::AddHandlers(plat::HandlerTable& table)
{
    // Each entry serves several controls: this one takes both the Set and the Default buttons, the
    // next the seven priority buttons, the last the three tracks. The handlers tell them apart by
    // the sender's name.
    table.Add(On("VideoPresetSetBtnClickEvent", this, &PresetPage::VideoPresetSetBtnClickEvent));
    table.Add(On("VideoPresetPriorityGnrBtnClick", this, &PresetPage::VideoPresetPriorityGnrBtnClick));
    table.Add(On("VideoPresetSpdQTrackChange", this, &PresetPage::VideoPresetSpdQTrackChange));
}

PageGroup PresetPage::Rows() { return PageGroup{kGroupPresets, "presets", {PresetRow()}}; }

// The presets page's part of the Video group's Differs and Default.
BindingRow PresetPage::PresetRow()
{
    BindingRow row;
    row.subPage = "TabVideoPresets";
    // Besides comparing, this keeps the page's buttons current: a priority button is disabled
    // while the tracks already stand at its preset, and a track's Default button is enabled only
    // while that track differs.
    row.differs = [this](plat::TForm&) {
        for (int k = 0; k < 7; ++k)
            Guard([&] { Win().C<plat::TControl>(kPriorityNames[k])->SetEnabled(!IsPriorityPreset(k)); });
        bool any = false;
        for (int t = 0; t < 3; ++t) {
            const bool changed = PresetTrackChanged(t);
            // The loop does not stop at the first difference, because each pass also updates one
            // Default button. With track 0 changed, tracks 1 and 2 must still be visited.
            any = any || changed;
            Guard([&] { Win().C<plat::TControl>(kDefaultNames[t])->SetEnabled(changed); });
        }
        return any;
    };
    row.setDefault = [this](plat::TForm&) {
        // The memo is rebuilt once after all three tracks are reset, so it describes the final
        // state and not a mixture.
        for (int t = 0; t < 3; ++t)
            ApplyPresetTrack(t, true);
        FillPresetMemo(0);
    };
    return row;
}

void PresetPage::ApplyPresetTrack(int track, bool reset)
{
    if (track < 0 || track > 2)
        return;
    int p = TrackPosition(Win(), track);
    if (reset) {
        p = DefaultPosition(track, ProcessorClass);
        SetTrack(Win(), kTrackNames[track], p);
    }
    if (track == 0) {
        // For example, position 5 gives AVI item 3, WMV 5, RM 5 and MOV 6.
        const SpeedState s = SpeedFor(p);
        SetRadio(Win(), "AVIVCodecAutoSpeedGp", s.aviItem);
        SetTrack(Win(), "ASFVCodecAutoSpeedTrack", s.wmv);
        SetTrack(Win(), "RMVCodecAutoSpeedTrack", s.rm);
        SetTrack(Win(), "MovVCodecAutoSpeedTrack", s.mov);
    } else if (track == 1) {
        // Only the Default button changes the AVI codec (to the recommended
        // one, at once and for good).
        if (reset)
            if (auto* b = Maybe<plat::TButton>(Win(), "BtnAVIVideoCodecDefault"); b && b->Enabled())
                Guard([&] { b->Click(); });
        // Item 1 here and item 0 for RM below are the same values PresetTrackChanged treats as
        // unchanged, so the two methods must be altered together.
        SetRadio(Win(), "AsfEncodingModeVGp", 1);
        SelectFirst(Win(), "AsfVideoCodec", WmvCodecOfItem, WmvCodecFor(p));
        SetRadio(Win(), "RmEncodingTypeVGp", 0);
        SelectFirst(Win(), "RmVideoCodec", RmCodecOfItem, RmCodecIdFor(p));
        // Positions 0 and 1 take the MOV page's default codec and position 2 looks for H.264. If a
        // call in the first Guard fails, the second tries the default codec as a fallback.
        if (auto* list = Maybe<plat::TComboBox>(Win(), "MovVideoCodec"))
            if (!Guard([&] {
                    if (p <= 1) {
                        list->SetItemIndex(Win().Mov().MovDefaultVideoCodecIndex());
                    } else {
                        // No H.264 entry: no selection, and the MOV page
                        // stores its default codec on OK.
                        int index = -1;
                        // The test on index ends the loop at the first H.264 entry.
                        for (int i = 0; i < list->ItemCount() && index < 0; ++i)
                            if (Win().Mov().MovVideoCodecCodeOf(i) == plat::qt::Fcc("avc1"))
                                index = i;
                        list->SetItemIndex(index);
                    }
                }))
                Guard([&] { list->SetItemIndex(Win().Mov().MovDefaultVideoCodecIndex()); });
    } else {
        // The level is written even where the check box is absent, so all four families end at the
        // same level: position 7 stores 7 in each. Turning the checks on matters because
        // SizeChanged and the memo treat an unchecked family as set by the user.
        for (size_t i = 0; i < 4; ++i) {
            if (auto* chk = Maybe<plat::TCheckBox>(Win(), kAutoChecks[i]))
                Guard([&] { chk->SetChecked(true); });
            *kLevels[i] = p;
        }
    }
    // Done last, so that a change event raised by moving the track above cannot leave the button
    // enabled once the position has been applied.
    Guard([&] { Win().C<plat::TControl>(kSetNames[track])->SetEnabled(false); });
}

// The reverse of applying: the controls or levels are reduced to one position and the track is
// moved there, with nothing written back to them.
void PresetPage::ReadPresetTrack(int track)
{
    int p = 0;
    if (track == 0)
        p = ReadSpeed(ReadSpeedControls(Win()));
    else if (track == 1)
        p = ReadCodec(ReadCodecControls(Win()));
    else if (track == 2)
        p = ReadSize(Levels());
    else
        return;
    // Stored levels may lie outside the track's range: four levels of 12 average to 12, which is
    // held at track 2's maximum of 9.
    SetTrack(Win(), kTrackNames[track], std::clamp(p, 0, kTrackMax[track]));
}

// Tracks 0 and 2 are compared through opt::presets. Track 1 is checked control by control, since
// its families have separate defaults and an averaged position could hide a difference.
bool PresetPage::PresetTrackChanged(int track)
{
    if (track == 0)
        return SpeedChanged(ReadSpeedControls(Win()), ProcessorClass);
    if (track == 2)
        return SizeChanged(AutoChecks(Win()), Levels());
    if (track != 1)
        return false;
    // The AVI page's own Default button stands in for a comparison here: enabled means the AVI
    // codec can still be put back.
    if (ControlEnabled(Win(), "BtnAVIVideoCodecDefault"))
        return true;
    if (auto* g = Maybe<plat::TRadioGroup>(Win(), "AsfEncodingModeVGp"); g && g->ItemIndex() != 1)
        return true;
    if (auto* g = Maybe<plat::TRadioGroup>(Win(), "RmEncodingTypeVGp"); g && g->ItemIndex() != 0)
        return true;
    const CodecState c = ReadCodecControls(Win());
    // WMV8 and RM id 1 are what track 1's default position selects. An empty field is not counted
    // as a change.
    if ((c.wmv && *c.wmv != kWmv2) || (c.rmId && *c.rmId != 1))
        return true;
    bool movOff = false;
    // A list without a selection differs from a valid default index and so counts as changed; a
    // failed lookup leaves movOff false.
    if (auto* list = Maybe<plat::TComboBox>(Win(), "MovVideoCodec"))
        Guard([&] { movOff = list->ItemIndex() != Win().Mov().MovDefaultVideoCodecIndex(); });
    return movOff;
}

bool PresetPage::IsPriorityPreset(int k)
{
    // Compares the tracks as they stand, including a position that has been moved but not yet
    // applied with Set.
    return IsPriority(k, {TrackPosition(Win(), 0), TrackPosition(Win(), 1), TrackPosition(Win(), 2)});
}

void PresetPage::ApplyPriorityPreset(int k)
{
    if (k < 0 || k > 6)
        return;
    // All three positions are read before any is moved, because the target for button 6 depends on
    // them.
    const Positions now = {TrackPosition(Win(), 0), TrackPosition(Win(), 1), TrackPosition(Win(), 2)};
    const Positions target = PriorityTarget(k, now);
    for (int t = 0; t < 3; ++t)
        if (target[size_t(t)] != now[size_t(t)])
            SetTrack(Win(), kTrackNames[t], target[size_t(t)]);
    // Tracks that did not move are applied too, since the codec pages may hold choices that differ
    // from what the track shows. Passing false keeps the AVI codec as it is.
    for (int t = 0; t < 3; ++t)
        ApplyPresetTrack(t, false);
    FillPresetMemo(0);
}

// Puts a title line and a detail line above whatever the memo already holds, so the order of calls
// decides the order of the text.
void PresetPage::DescribePresetTrack(int track)
{
    auto* memo = Maybe<plat::TMemo>(Win(), "VideoPresetsMemo");
    if (!memo || track < 0 || track > 2)
        return;
    std::string detail;
    if (track == 0) {
        std::optional<std::string> avi;
        // A group without a valid selection gives an empty text, shown as "AVI()", while an absent
        // group leaves avi unset and its part is dropped.
        if (auto* g = Maybe<plat::TRadioGroup>(Win(), "AVIVCodecAutoSpeedGp"))
            avi = g->ItemIndex() >= 0 && g->ItemIndex() < g->ItemCount() ? g->Item(g->ItemIndex()) : std::string();
        std::optional<SpeedState> s;
        // One of the three tracks is enough to show the whole ASF, RM and MOV part; those that are
        // absent appear with their default values.
        if (Maybe<plat::TTrackBar>(Win(), "ASFVCodecAutoSpeedTrack") ||
            Maybe<plat::TTrackBar>(Win(), "RMVCodecAutoSpeedTrack") ||
            Maybe<plat::TTrackBar>(Win(), "MovVCodecAutoSpeedTrack"))
            s = ReadSpeedControls(Win());
        detail = SpeedLine(avi, s);
    } else if (track == 1) {
        detail = "    ";
        if (auto* name = Maybe<plat::TControl>(Win(), "CompressNameShort"))
            detail += "AVI(" + TrimBlanks(name->Caption()) + ")";
        if (auto* list = Maybe<plat::TComboBox>(Win(), "AsfVideoCodec"))
            if (auto i = Selected(list))
                detail += "  ASF(" + WmvCodecName(WmvCodecOfItem(Win(), *i), list->Item(*i)) + ")";
        if (auto* list = Maybe<plat::TComboBox>(Win(), "RmVideoCodec"))
            if (auto i = Selected(list))
                detail += "  RM(" + RmCodecName(RmCodecOfItem(Win(), *i), list->Item(*i)) + ")";
        if (auto* list = Maybe<plat::TComboBox>(Win(), "MovVideoCodec"))
            if (auto i = Selected(list))
                detail += "  MOV(" + MovCodecName(Win().Mov().MovVideoCodecCodeOf(*i), list->Item(*i)) + ")";
    } else {
        detail = SizeLine(AutoChecks(Win()), Levels());
    }
    std::string title = "* ";
    if (auto* label = Maybe<plat::TControl>(Win(), kTitleNames[track]))
        title += TrimBlanks(label->Caption());
    std::vector<std::string> lines;
    lines.push_back(title);
    lines.push_back(detail);
    for (int i = 0; i < memo->LineCount(); ++i)
        lines.push_back(memo->Line(i));
    memo->SetLines(lines);
}

void PresetPage::FillPresetMemo(int last)
{
    auto* memo = Maybe<plat::TMemo>(Win(), "VideoPresetsMemo");
    if (!memo)
        return;
    memo->ClearLines();
    // With last = 1 the order is {1, 0, 2}: track 2 is described first, then 0 above it, then 1 on
    // top.
    const std::array<int, 3> order = DescribeOrder(last);
    // Each description goes on top: the last one read is described first.
    for (int i = 2; i >= 0; --i) {
        DescribePresetTrack(order[size_t(i)]);
        // The separator goes above each description except the final one, so the memo does not
        // begin with a blank line.
        if (i > 0) {
            std::vector<std::string> lines{" "};
            for (int j = 0; j < memo->LineCount(); ++j)
                lines.push_back(memo->Line(j));
            memo->SetLines(lines);
        }
    }
}

void PresetPage::RefreshPresets()
{
    for (int t = 0; t < 3; ++t)
        ReadPresetTrack(t);
    // The buttons are disabled after all tracks are set, because a track change enables its
    // button. The tracks now match the controls, so there is nothing to apply.
    for (const char* b : kSetNames)
        Guard([&] { Win().C<plat::TControl>(b)->SetEnabled(false); });
}

void PresetPage::VideoPresetSetBtnClickEvent(plat::TObject* Sender)
{
    const int set = IndexOfName(Sender, kSetNames, 3);
    const int def = IndexOfName(Sender, kDefaultNames, 3);
    // The sender is in one table at most: a Set button applies the track as shown, a Default
    // button resets it first. An unknown sender changes nothing but still refreshes the group.
    const int track = set >= 0 ? set : def;
    if (track >= 0) {
        ApplyPresetTrack(track, def >= 0);
        FillPresetMemo(track);
    }
    Win().RefreshDefault(kGroupVideo);
}

void PresetPage::VideoPresetPriorityGnrBtnClick(plat::TObject* Sender)
{
    const int k = IndexOfName(Sender, kPriorityNames, 7);
    if (k >= 0)
        ApplyPriorityPreset(k);
    // The refresh runs the row's comparison again, which brings the priority and Default buttons
    // into line with the new positions.
    Win().RefreshDefault(kGroupVideo);
}

void PresetPage::VideoPresetSpdQTrackChange(plat::TObject* Sender)
{
    const int track = IndexOfName(Sender, kTrackNames, 3);
    // Moving a track only offers the change; the codec pages stay untouched until Set is clicked.
    if (track >= 0)
        Guard([&] { Win().C<plat::TControl>(kSetNames[track])->SetEnabled(true); });
}
