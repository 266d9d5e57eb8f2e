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

namespace opt::presets {

int DefaultPosition(int track, int processorClass)
{
    switch (track) {
    case 0: return processorClass < 1 ? 2 : 5;
    case 1: return 1;
    default: return 5;
    }
}

SpeedState SpeedFor(int p)
{
    static const int kMov[] = {2, 3, 5, 5, 6, 6, 7};
    SpeedState s;
    s.aviItem = p < 2 ? 1 : p < 5 ? 2 : p > 8 ? 4 : 3;
    s.wmv = p;
    s.rm = p;
    s.mov = p >= 0 && p <= 6 ? kMov[p] : p;
    return s;
}

SpeedState DefaultSpeed(int processorClass) { return SpeedFor(DefaultPosition(0, processorClass)); }

int Average(int sum, int count)
{
    if (count <= 0)
        return 1;
    return static_cast<int>(double(sum) / double(count) + 0.3);
}

int ReadSpeed(const SpeedState& s)
{
    static const int kAvi[] = {2, 1, 2, 5, 9};
    static const int kMov[] = {0, 0, 0, 1, 2, 2, 4, 6, 8, 9, 10};
    const int avi = s.aviItem >= 1 && s.aviItem <= 4 ? kAvi[s.aviItem] : 2;
    const int mov = s.mov >= 0 && s.mov <= 10 ? kMov[s.mov] : s.mov < 0 ? 0 : 10;
    return Average(avi + s.wmv + s.rm + mov, 4);
}

bool SpeedChanged(const SpeedState& s, int processorClass)
{
    const SpeedState d = DefaultSpeed(processorClass);
    return s.aviItem != d.aviItem || s.wmv != d.wmv || s.rm != d.rm || s.mov != d.mov;
}

int ReadCodec(const CodecState& c)
{
    int sum = 0, count = 0;
    if (c.wmv) {
        sum += *c.wmv == kWmv1 ? 0 : *c.wmv == kWmv3 ? 2 : 1;
        ++count;
    }
    if (c.rmId) {
        sum += *c.rmId == 2 ? 0 : *c.rmId == 0 ? 2 : 1;
        ++count;
    }
    if (c.movAvc1) {
        sum += *c.movAvc1 ? 2 : 1;
        ++count;
    }
    return Average(sum, count);
}

int WmvCodecFor(int p) { return p <= 0 ? kWmv1 : p == 1 ? kWmv2 : kWmv3; }
int RmCodecIdFor(int p) { return p <= 0 ? 2 : p == 1 ? 1 : 0; }

int ReadSize(const std::array<int32_t, 4>& levels)
{
    int sum = 0;
    for (int32_t l : levels)
        sum += l;
    return Average(sum, 4);
}

bool SizeChanged(const std::array<bool, 4>& autoOn, const std::array<int32_t, 4>& levels)
{
    for (int i = 0; i < 4; ++i)
        if (!autoOn[size_t(i)] || levels[size_t(i)] != 5)
            return true;
    return false;
}

Positions PriorityPositions(int k)
{
    static const Positions kTable[] = {{0, 0, 5}, {2, 1, 5}, {3, 1, 5}, {5, 1, 5}, {7, 1, 6}, {9, 1, 7}, {9, 2, 8}};
    return kTable[std::clamp(k, 0, 6)];
}

bool IsPriority(int k, const Positions& p)
{
    const Positions want = PriorityPositions(k);
    if (k == 6)
        return p[0] >= want[0] && p[1] >= want[1] && p[2] >= want[2];
    return p == want;
}

Positions PriorityTarget(int k, const Positions& p)
{
    const Positions want = PriorityPositions(k);
    if (k != 6)
        return want;
    return {std::max(p[0], want[0]), std::max(p[1], want[1]), std::max(p[2], want[2])};
}

std::string SpeedLine(const std::optional<std::string>& aviItemText, const std::optional<SpeedState>& s)
{
    std::string line = "    ";
    if (aviItemText)
        line += "AVI(" + TrimBlanks(*aviItemText) + ")";
    if (s)
        line += "  ASF(" + std::to_string(s->wmv) + ")  RM(" + std::to_string(s->rm) + ")  MOV(" +
                std::to_string(s->mov) + ")";
    return line;
}

std::string LevelText(bool autoOn, int32_t level)
{
    if (!autoOn)
        return "User";
    std::string t = std::to_string(level);
    if (level == 3)
        t += ":Low";
    else if (level == 5)
        t += ":Default";
    else if (level == 7)
        t += ":High";
    return t;
}

std::string SizeLine(const std::array<bool, 4>& autoOn, const std::array<int32_t, 4>& levels)
{
    static const char* const kNames[] = {"AVI(", "  ASF(", "  RM(", "  MOV("};
    std::string line = "    ";
    for (size_t i = 0; i < 4; ++i)
        line += std::string(kNames[i]) + LevelText(autoOn[i], levels[i]) + ")";
    return line;
}

std::string WmvCodecName(int wmv, const std::string& itemText)
{
    switch (wmv) {
    case kWmv1: return "WMV7";
    case kWmv2: return "WMV8";
    case kWmv3: return "WMV9";
    default: return TrimBlanks(itemText);
    }
}

std::string RmCodecName(int id, const std::string& itemText)
{
    // The item names what the file is written with ("RealVideo 2" for every
    // generation a preset asks for); the short names serve an unnamed item.
    if (!TrimBlanks(itemText).empty())
        return TrimBlanks(itemText);
    switch (id) {
    case 2: return "RV8";
    case 1: return "RV9";
    case 0: return "RV10";
    default: return TrimBlanks(itemText);
    }
}

std::string MovCodecName(uint32_t code, const std::string& itemText)
{
    return code == plat::qt::Fcc("mp4v") ? "MP4V" : TrimBlanks(itemText);
}

std::array<int, 3> DescribeOrder(int last)
{
    switch (last) {
    case 1: return {1, 0, 2};
    case 2: return {2, 0, 1};
    default: return {0, 1, 2};
    }
}

} // namespace opt::presets

namespace {

using namespace opt::presets;

const char* const kTrackNames[3] = {"VideoPresetSpdQTrack", "VideoPresetSpdCTrack", "VideoPresetSizeQTrack"};
const char* const kTitleNames[3] = {"VideoPresetSpdQTitle", "VideoPresetSpdCTitle", "VideoPresetSizeQTitle"};
const char* const kSetNames[3] = {"VideoPresetSpdQSetBtn", "VideoPresetSpdCSetBtn", "VideoPresetSizeQSetBtn"};
const char* const kDefaultNames[3] = {"VideoPresetSpdQDefault", "VideoPresetSpdCDefault", "VideoPresetSizeQDefault"};
const char* const kPriorityNames[7] = {"VideoPresetPrioritySpd2Btn", "VideoPresetPrioritySpd1Btn",
                                       "VideoPresetPrioritySpd0Btn", "VideoPresetPriorityGnrBtn",
                                       "VideoPresetPriorityQly0Btn", "VideoPresetPriorityQly1Btn",
                                       "VideoPresetPriorityQly2Btn"};
const char* const kAutoChecks[4] = {"AVIVideoAutoOptUseChk", "ASFVideoAutoOptUseChk", "RMVideoAutoOptUseChk",
                                    "MovVideoAutoOptUseChk"};
int32_t* const kLevels[4] = {&AviAutoBpsLevel, &AsfAutoBpsLevel, &RmAutoBpsLevel, &MovAutoBpsLevel};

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
    if (i < 0 || i >= list->ItemCount())
        return std::nullopt;
    return i;
}

// What the codec pages' list items carry, as the presets count them.
int WmvCodecOfItem(TOptionWin& w, int i)
{
    const uint32_t code = w.Asf().AsfVideoCodecFourCC(i);
    for (int v : {kWmv1, kWmv2, kWmv3}) {
        const char fcc[5] = {'W', 'M', 'V', char('0' + v), 0};
        if (code == plat::wm::Fcc(fcc))
            return v;
    }
    return kWmvOther;
}

int RmCodecOfItem(TOptionWin& w, int i) { return w.Rm().RmVideoCodecIdOf(i); }

// Selects the first item of the list whose kind is `want`; with none the
// selection stays.
void SelectFirst(TOptionWin& w, const char* name, int (*kindOf)(TOptionWin&, int), int want)
{
    if (auto* list = Maybe<plat::TComboBox>(w, name))
        Guard([&] {
            for (int i = 0; i < list->ItemCount(); ++i)
                if (kindOf(w, i) == want) {
                    list->SetItemIndex(i);
                    return;
                }
        });
}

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
    std::array<bool, 4> on{true, true, true, true};
    for (size_t i = 0; i < 4; ++i)
        if (auto* chk = Maybe<plat::TCheckBox>(w, kAutoChecks[i]))
            on[i] = chk->Checked();
    return on;
}

std::array<int32_t, 4> Levels()
{
    return {*kLevels[0], *kLevels[1], *kLevels[2], *kLevels[3]};
}

bool ControlEnabled(TOptionWin& w, const char* name)
{
    auto* c = Maybe<plat::TControl>(w, name);
    return c && c->Enabled();
}

} // namespace

void TOptionWin::AddPresetHandlers(plat::HandlerTable& table)
{
    using plat::Handler;
    table.Add(Handler("VideoPresetSetBtnClickEvent", &TOptionWin::VideoPresetSetBtnClickEvent));
    table.Add(Handler("VideoPresetPriorityGnrBtnClick", &TOptionWin::VideoPresetPriorityGnrBtnClick));
    table.Add(Handler("VideoPresetSpdQTrackChange", &TOptionWin::VideoPresetSpdQTrackChange));
}

// The presets page's part of the Video group's Differs and Default.
BindingRow TOptionWin::PresetRow()
{
    BindingRow row;
    row.subPage = "TabVideoPresets";
    row.differs = [this](plat::TForm&) {
        for (int k = 0; k < 7; ++k)
            Guard([&] { C<plat::TControl>(kPriorityNames[k])->SetEnabled(!IsPriorityPreset(k)); });
        bool any = false;
        for (int t = 0; t < 3; ++t) {
            const bool changed = PresetTrackChanged(t);
            any = any || changed;
            Guard([&] { C<plat::TControl>(kDefaultNames[t])->SetEnabled(changed); });
        }
        return any;
    };
    row.setDefault = [this](plat::TForm&) {
        for (int t = 0; t < 3; ++t)
            ApplyPresetTrack(t, true);
        FillPresetMemo(0);
    };
    return row;
}

void TOptionWin::ApplyPresetTrack(int track, bool reset)
{
    if (track < 0 || track > 2)
        return;
    int p = TrackPosition(*this, track);
    if (reset) {
        p = DefaultPosition(track, ProcessorClass);
        SetTrack(*this, kTrackNames[track], p);
    }
    if (track == 0) {
        const SpeedState s = SpeedFor(p);
        SetRadio(*this, "AVIVCodecAutoSpeedGp", s.aviItem);
        SetTrack(*this, "ASFVCodecAutoSpeedTrack", s.wmv);
        SetTrack(*this, "RMVCodecAutoSpeedTrack", s.rm);
        SetTrack(*this, "MovVCodecAutoSpeedTrack", s.mov);
    } else if (track == 1) {
        // Only the Default button changes the AVI codec (to the recommended
        // one, at once and for good).
        if (reset)
            if (auto* b = Maybe<plat::TButton>(*this, "BtnAVIVideoCodecDefault"); b && b->Enabled())
                Guard([&] { b->Click(); });
        SetRadio(*this, "AsfEncodingModeVGp", 1);
        SelectFirst(*this, "AsfVideoCodec", WmvCodecOfItem, WmvCodecFor(p));
        SetRadio(*this, "RmEncodingTypeVGp", 0);
        SelectFirst(*this, "RmVideoCodec", RmCodecOfItem, RmCodecIdFor(p));
        if (auto* list = Maybe<plat::TComboBox>(*this, "MovVideoCodec"))
            if (!Guard([&] {
                    if (p <= 1) {
                        list->SetItemIndex(Mov().MovDefaultVideoCodecIndex());
                    } else {
                        // No H.264 entry: no selection, and the MOV page
                        // stores its default codec on OK.
                        int index = -1;
                        for (int i = 0; i < list->ItemCount() && index < 0; ++i)
                            if (Mov().MovVideoCodecCodeOf(i) == plat::qt::Fcc("avc1"))
                                index = i;
                        list->SetItemIndex(index);
                    }
                }))
                Guard([&] { list->SetItemIndex(Mov().MovDefaultVideoCodecIndex()); });
    } else {
        for (size_t i = 0; i < 4; ++i) {
            if (auto* chk = Maybe<plat::TCheckBox>(*this, kAutoChecks[i]))
                Guard([&] { chk->SetChecked(true); });
            *kLevels[i] = p;
        }
    }
    Guard([&] { C<plat::TControl>(kSetNames[track])->SetEnabled(false); });
}

void TOptionWin::ReadPresetTrack(int track)
{
    int p = 0;
    if (track == 0)
        p = ReadSpeed(ReadSpeedControls(*this));
    else if (track == 1)
        p = ReadCodec(ReadCodecControls(*this));
    else if (track == 2)
        p = ReadSize(Levels());
    else
        return;
    SetTrack(*this, kTrackNames[track], std::clamp(p, 0, kTrackMax[track]));
}

bool TOptionWin::PresetTrackChanged(int track)
{
    if (track == 0)
        return SpeedChanged(ReadSpeedControls(*this), ProcessorClass);
    if (track == 2)
        return SizeChanged(AutoChecks(*this), Levels());
    if (track != 1)
        return false;
    if (ControlEnabled(*this, "BtnAVIVideoCodecDefault"))
        return true;
    if (auto* g = Maybe<plat::TRadioGroup>(*this, "AsfEncodingModeVGp"); g && g->ItemIndex() != 1)
        return true;
    if (auto* g = Maybe<plat::TRadioGroup>(*this, "RmEncodingTypeVGp"); g && g->ItemIndex() != 0)
        return true;
    const CodecState c = ReadCodecControls(*this);
    if ((c.wmv && *c.wmv != kWmv2) || (c.rmId && *c.rmId != 1))
        return true;
    bool movOff = false;
    if (auto* list = Maybe<plat::TComboBox>(*this, "MovVideoCodec"))
        Guard([&] { movOff = list->ItemIndex() != Mov().MovDefaultVideoCodecIndex(); });
    return movOff;
}

bool TOptionWin::IsPriorityPreset(int k)
{
    return IsPriority(k, {TrackPosition(*this, 0), TrackPosition(*this, 1), TrackPosition(*this, 2)});
}

void TOptionWin::ApplyPriorityPreset(int k)
{
    if (k < 0 || k > 6)
        return;
    const Positions now = {TrackPosition(*this, 0), TrackPosition(*this, 1), TrackPosition(*this, 2)};
    const Positions target = PriorityTarget(k, now);
    for (int t = 0; t < 3; ++t)
        if (target[size_t(t)] != now[size_t(t)])
            SetTrack(*this, kTrackNames[t], target[size_t(t)]);
    for (int t = 0; t < 3; ++t)
        ApplyPresetTrack(t, false);
    FillPresetMemo(0);
}

void TOptionWin::DescribePresetTrack(int track)
{
    auto* memo = Maybe<plat::TMemo>(*this, "VideoPresetsMemo");
    if (!memo || track < 0 || track > 2)
        return;
    std::string detail;
    if (track == 0) {
        std::optional<std::string> avi;
        if (auto* g = Maybe<plat::TRadioGroup>(*this, "AVIVCodecAutoSpeedGp"))
            avi = g->ItemIndex() >= 0 && g->ItemIndex() < g->ItemCount() ? g->Item(g->ItemIndex()) : std::string();
        std::optional<SpeedState> s;
        if (Maybe<plat::TTrackBar>(*this, "ASFVCodecAutoSpeedTrack") ||
            Maybe<plat::TTrackBar>(*this, "RMVCodecAutoSpeedTrack") ||
            Maybe<plat::TTrackBar>(*this, "MovVCodecAutoSpeedTrack"))
            s = ReadSpeedControls(*this);
        detail = SpeedLine(avi, s);
    } else if (track == 1) {
        detail = "    ";
        if (auto* name = Maybe<plat::TControl>(*this, "CompressNameShort"))
            detail += "AVI(" + TrimBlanks(name->Caption()) + ")";
        if (auto* list = Maybe<plat::TComboBox>(*this, "AsfVideoCodec"))
            if (auto i = Selected(list))
                detail += "  ASF(" + WmvCodecName(WmvCodecOfItem(*this, *i), list->Item(*i)) + ")";
        if (auto* list = Maybe<plat::TComboBox>(*this, "RmVideoCodec"))
            if (auto i = Selected(list))
                detail += "  RM(" + RmCodecName(RmCodecOfItem(*this, *i), list->Item(*i)) + ")";
        if (auto* list = Maybe<plat::TComboBox>(*this, "MovVideoCodec"))
            if (auto i = Selected(list))
                detail += "  MOV(" + MovCodecName(Mov().MovVideoCodecCodeOf(*i), list->Item(*i)) + ")";
    } else {
        detail = SizeLine(AutoChecks(*this), Levels());
    }
    std::string title = "* ";
    if (auto* label = Maybe<plat::TControl>(*this, kTitleNames[track]))
        title += TrimBlanks(label->Caption());
    std::vector<std::string> lines;
    lines.push_back(title);
    lines.push_back(detail);
    for (int i = 0; i < memo->LineCount(); ++i)
        lines.push_back(memo->Line(i));
    memo->SetLines(lines);
}

void TOptionWin::FillPresetMemo(int last)
{
    auto* memo = Maybe<plat::TMemo>(*this, "VideoPresetsMemo");
    if (!memo)
        return;
    memo->ClearLines();
    const std::array<int, 3> order = DescribeOrder(last);
    // Each description goes on top: the last one read is described first.
    for (int i = 2; i >= 0; --i) {
        DescribePresetTrack(order[size_t(i)]);
        if (i > 0) {
            std::vector<std::string> lines{" "};
            for (int j = 0; j < memo->LineCount(); ++j)
                lines.push_back(memo->Line(j));
            memo->SetLines(lines);
        }
    }
}

void TOptionWin::RefreshPresets()
{
    for (int t = 0; t < 3; ++t)
        ReadPresetTrack(t);
    for (const char* b : kSetNames)
        Guard([&] { C<plat::TControl>(b)->SetEnabled(false); });
}

void TOptionWin::VideoPresetSetBtnClickEvent(plat::TObject* Sender)
{
    const int set = IndexOfName(Sender, kSetNames, 3);
    const int def = IndexOfName(Sender, kDefaultNames, 3);
    const int track = set >= 0 ? set : def;
    if (track >= 0) {
        ApplyPresetTrack(track, def >= 0);
        FillPresetMemo(track);
    }
    RefreshDefault(kGroupVideo);
}

void TOptionWin::VideoPresetPriorityGnrBtnClick(plat::TObject* Sender)
{
    const int k = IndexOfName(Sender, kPriorityNames, 7);
    if (k >= 0)
        ApplyPriorityPreset(k);
    RefreshDefault(kGroupVideo);
}

void TOptionWin::VideoPresetSpdQTrackChange(plat::TObject* Sender)
{
    const int track = IndexOfName(Sender, kTrackNames, 3);
    if (track >= 0)
        Guard([&] { C<plat::TControl>(kSetNames[track])->SetEnabled(true); });
}
