/*
 * Turns a frame area and a level into video bit rate, key-frame interval and smoothness. The
 * interval and smoothness come from the size table row that covers the area; the rate comes from
 * one of two formulas, one for ordinary video and one for screen content. Both formulas end in the
 * same rounding and give kbit/s, and the settings functions multiply by 1000. The per-format
 * functions first check that format's switches and write their outputs only when automatic mode
 * applies.
 */
#include "media/AutoBitrate.h"

#include "core/Settings.h"

#include <cmath>

// Rows must stay in ascending order of maxArea, because the lookup returns the first one that is
// large enough.
const AutoSizeRow AutoSizeTable[kAutoSizeRows] = {
    {76800, 320, 240, 10, 75, 4, 100},     {120000, 400, 300, 10, 75, 4, 100},
    {201760, 520, 388, 9, 85, 4, 100},     {307200, 640, 480, 9, 85, 3, 100},
    {388800, 720, 540, 8, 85, 3, 100},     {480000, 800, 600, 8, 85, 3, 100},
    {652400, 932, 700, 7, 85, 3, 100},     {786432, 1024, 768, 7, 85, 3, 100},
    {921600, 1280, 720, 6, 85, 3, 100},    {1296000, 1440, 900, 6, 85, 3, 100},
    {1920000, 1600, 1200, 5, 85, 3, 100},  {2304000, 1920, 1200, 5, 85, 3, 100},
};

namespace {

int32_t RoundRate(int32_t v)
{
    // Rounds down to tens, or to hundreds above 1000, except that a remainder close to the next
    // step goes up: 996 gives 990 but 997 gives 1000, and 1069 gives 1000 but 1070 gives 1100.
    v = v <= 1000 ? ((v + 3) / 10) * 10 : ((v + 30) / 100) * 100;
    return v < 20 ? 20 : v;
}

} // namespace

int AutoSizeRowOf(int32_t area)
{
    for (int i = 0; i < kAutoSizeRows; ++i)
        if (AutoSizeTable[i].maxArea >= area)
            return i;
    return kAutoSizeRows - 1;
}

int32_t AutoVideoBitrate(int32_t area, int32_t level)
{
    static constexpr int32_t kDivisor[10] = {700, 500, 370, 280, 225, 200, 150, 100, 75, 45};
    const int32_t divisor = level >= 0 && level <= 9 ? kDivisor[level] : 200;
    // The integer division comes first and drops its remainder before the factor applies. For 320
    // x 240 at level 5, 76800 / 200 = 384, times 1.35 is 518 after truncation, and rounding makes
    // it 520.
    const auto v = int32_t(std::trunc(double(area / divisor) * 1.35));
    return RoundRate(v);
}

int32_t AutoScreenBitrate(int32_t area, int32_t level)
{
    static constexpr int32_t kBase[10] = {10, 10, 10, 10, 20, 30, 40, 50, 60, 70};
    // Single-precision factors: their rounding shows in the results.
    static constexpr float kFactor[10] = {0.00015f, 0.0002f,  0.00025f, 0.0003f,  0.00035f,
                                          0.0004f,  0.00045f, 0.0005f,  0.00055f, 0.0006f};
    const bool known = level >= 0 && level <= 9;
    const int32_t base = known ? kBase[level] : 30;
    const float factor = known ? kFactor[level] : 0.0004f;
    int32_t v = base + int32_t(std::trunc(double(area) * double(factor)));
    // Small frames get a supplement that shrinks to nothing at 1000000 pixels. For 76800 at level
    // 5 it is 27 on top of 30 + 30, so 87, which rounds to 90.
    if (area < 1000000)
        v += int32_t(std::trunc(double(1000000 - area) * 0.00003));
    return RoundRate(v);
}

void GetAutoVideoSettings(int32_t level, int32_t area, int32_t& bitrate, int32_t& keySeconds)
{
    keySeconds = AutoSizeTable[AutoSizeRowOf(area)].videoKeySec;
    bitrate = AutoVideoBitrate(area, level) * 1000;
}

bool GetAutoAsfSettings(int32_t area, int32_t& bitrate, int32_t& smoothness, int32_t& keySeconds)
{
    if (AsfEncodingModeV != 1 || !AsfVideoAutoOpt)
        return false;
    const AutoSizeRow& row = AutoSizeTable[AutoSizeRowOf(area)];
    if (AsfScreenCodec) {
        smoothness = row.screenSmoothness;
        keySeconds = row.screenKeySec;
        bitrate = AutoScreenBitrate(area, AsfAutoBpsLevel) * 1000;
    } else {
        smoothness = row.videoSmoothness;
        keySeconds = row.videoKeySec;
        bitrate = AutoVideoBitrate(area, AsfAutoBpsLevel) * 1000;
    }
    return true;
}

bool GetAutoRmSettings(int32_t area, int32_t& bitrate, int32_t& keySeconds)
{
    if ((RmEncodingTypeV != 0 && RmEncodingTypeV != 1) || !RmVideoAutoOpt)
        return false;
    GetAutoVideoSettings(RmAutoBpsLevel, area, bitrate, keySeconds);
    return true;
}

bool GetAutoMovSettings(int32_t area, int32_t& bitrate, int32_t& keySeconds)
{
    if (!MovVideoAutoOpt)
        return false;
    GetAutoVideoSettings(MovAutoBpsLevel, area, bitrate, keySeconds);
    return true;
}

bool GetAutoAviSettings(int32_t area, int32_t& bitrate, int32_t& keySeconds)
{
    if (!AviVideoAutoOpt)
        return false;
    GetAutoVideoSettings(AviAutoBpsLevel, area, bitrate, keySeconds);
    return true;
}
