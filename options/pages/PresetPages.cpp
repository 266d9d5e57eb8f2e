// The presets page's arithmetic: the tracks, the priority buttons and the
// memo lines (options/pages/PresetPages.h). Any thread.
#include "options/pages/PresetPages.h"

#include "core/TextTrim.h"
#include "platform/quicktime/QuickTime.h"

#include <algorithm>
#include <cmath>


namespace opt::presets {

// Converts between track positions and codec choices using nothing but the arguments, with no
// window access and no state kept between calls. One set of functions turns a position into
// choices; the Read functions score each family's choice on the track's scale and pass the sum to
// Average. Since several positions can share a choice, reading back gives a nearest fit and not
// always the position applied. The text functions only format values already read.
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
    // MOV has its own scale for positions 0 to 6 and follows the position from 7 up: 2 gives 5, 6
    // gives 7, and 7 gives 7.
    static const int kMov[] = {2, 3, 5, 5, 6, 6, 7};
    SpeedState s;
    // Positions 0 and 1 give item 1, 2 to 4 give item 2, 5 to 8 give item 3, and 9 and above give
    // item 4.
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
    // Adding 0.3 before truncating rounds up only for a large fraction: 19 over 4 is 4.75 and
    // gives 5, while 18 over 4 is 4.5 and gives 4.
    return static_cast<int>(double(sum) / double(count) + 0.3);
}

int ReadSpeed(const SpeedState& s)
{
    // These tables turn the AVI item and the MOV value back into track positions. The bounds
    // checks below keep a missing selection (-1) or an odd value from indexing outside them.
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

// Each family present scores 0 for oldest to 2 for newest. WMV9, RM id 1 and H.264 score 2 + 1 + 2
// = 5 over 3, which gives position 1; all three must be newest to reach 2.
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
// RM ids run against the track: the highest id is the oldest generation.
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
    // A family counts as unchanged only with its automatic check on and its level at 5, the
    // default position of track 2.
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
    // The last preset also matches anything beyond it, such as {10, 2, 9}, because PriorityTarget
    // would not move those tracks.
    if (k == 6)
        return p[0] >= want[0] && p[1] >= want[1] && p[2] >= want[2];
    return p == want;
}

Positions PriorityTarget(int k, const Positions& p)
{
    const Positions want = PriorityPositions(k);
    if (k != 6)
        return want;
    // Each track is raised on its own: {10, 1, 5} becomes {10, 2, 8}.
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
    // The level has no effect on the text when the automatic choice is off, so it is not shown.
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
