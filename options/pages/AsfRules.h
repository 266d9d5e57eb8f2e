#pragma once
// The WMV pages' pure rules: the total bit-rate text and the saved codec
// name. No Qt, no state.
#include <cstdint>
#include <string>

// What one side of the total stands for.
enum class AsfRateKind {
    BitRate,      // `value` bit/s
    Uncompressed, // "UnC"
    Automatic,    // video only: "Auto(level)", `value` is the level
    Quality,      // "Q" + `value`
    Missing,      // audio only: no format chosen, "x"
};

struct AsfRatePart {
    AsfRateKind kind = AsfRateKind::Missing;
    int64_t value = 0;
};

// "978 kbps (850kbps + 128kbps)"; the sum only when both sides are bit
// rates, the known one followed by "~" when one is, "~" when neither.
std::string AsfTotalBitrateText(const AsfRatePart& video, const AsfRatePart& audio);

// The trimmed codec name; a lower-cased "profile" found past its tenth
// character cuts the name before it (then trimmed again).
std::string AsfCodecNameToSave(const std::string& itemText);
