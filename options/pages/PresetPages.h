#pragma once
// The presets page's arithmetic, apart from the window: three tracks (0 speed
// against quality, 1 speed against the newest codec, 2 small size against
// quality) mapped onto the codec choices of the AVI, WMV, RM and MOV pages
// and read back from them, the seven priority buttons, and the memo lines.
// Any thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace opt::presets {

using Positions = std::array<int, 3>;

inline constexpr int kTrackMax[3] = {10, 2, 9};

// The position a track's Default button puts back.
int DefaultPosition(int track, int processorClass);

// ---- track 0: the four speed controls
struct SpeedState {
    int aviItem = -1; // AVIVCodecAutoSpeedGp: 1 fastest .. 4 quality
    int wmv = 5, rm = 5, mov = 6;
};
SpeedState SpeedFor(int position);
// The defaults of the four controls (as a fresh install shows them).
SpeedState DefaultSpeed(int processorClass);
int ReadSpeed(const SpeedState& s);
bool SpeedChanged(const SpeedState& s, int processorClass);

// ---- track 1: the codec generation of WMV, RM and MOV
enum WmvCodec : int { kWmvOther = 0, kWmv1 = 1, kWmv2 = 2, kWmv3 = 3 };
struct CodecState {
    std::optional<int> wmv;       // the selected WMV codec, when there is one
    std::optional<int> rmId;      // 0 newest, 1 middle, 2 oldest generation
    std::optional<bool> movAvc1;  // the selected MOV codec is H.264
};
int ReadCodec(const CodecState& c);
// What track 1 at `position` selects.
int WmvCodecFor(int position); // kWmv1..kWmv3
int RmCodecIdFor(int position);

// ---- track 2: the automatic bit-rate levels (AVI, WMV, RM, MOV)
int ReadSize(const std::array<int32_t, 4>& levels);
bool SizeChanged(const std::array<bool, 4>& autoOn, const std::array<int32_t, 4>& levels);

// trunc(sum / count + 0.3); a track with nothing to count stands at 1.
int Average(int sum, int count);

// ---- the priority buttons, k 0 ("<<") .. 6 (">>")
Positions PriorityPositions(int k);
bool IsPriority(int k, const Positions& p);
// Where button k moves the tracks (k 6 raises, never lowers).
Positions PriorityTarget(int k, const Positions& p);

// ---- the memo
// "    AVI(General)  ASF(5)  RM(5)  MOV(6)"; an absent control's part is left out.
std::string SpeedLine(const std::optional<std::string>& aviItemText, const std::optional<SpeedState>& s);
// "7:High", "5:Default", "3:Low", "4"; "User" when the automatic check is off.
std::string LevelText(bool autoOn, int32_t level);
std::string SizeLine(const std::array<bool, 4>& autoOn, const std::array<int32_t, 4>& levels);
std::string WmvCodecName(int wmv, const std::string& itemText);
// The item's own name; "RV10", "RV9", "RV8" for an item without one.
std::string RmCodecName(int id, const std::string& itemText);
std::string MovCodecName(uint32_t code, const std::string& itemText);
// The order the tracks are described in, so the memo reads from the top:
// `last`, then the smaller and the larger of the other two.
std::array<int, 3> DescribeOrder(int last);

} // namespace opt::presets
