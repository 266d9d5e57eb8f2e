#pragma once
// The automatic video settings of the compressed outputs: bit rate, key-frame
// interval and smoothness derived from the frame area and a level from 0 (low)
// to 9 (high). The rules keep no state; the Get*Settings calls read the
// settings at the moment of the call, and a false result leaves the caller's
// (stored) values untouched. UI thread, at the start of a recording.
#include <cstdint>

struct AutoSizeRow {
    int32_t maxArea;      // largest frame area the row covers
    int32_t width;        // example size
    int32_t height;
    int32_t videoKeySec;
    int32_t videoSmoothness;
    int32_t screenKeySec;
    int32_t screenSmoothness;
};

inline constexpr int kAutoSizeRows = 12;
inline constexpr int kAutoDefaultLevel = 5;
extern const AutoSizeRow AutoSizeTable[kAutoSizeRows];

// The first row whose area is at least `area`; row 11 above the last one.
int AutoSizeRowOf(int32_t area);

// kbit/s; levels outside 0 to 9 count as 5.
int32_t AutoVideoBitrate(int32_t area, int32_t level);
int32_t AutoScreenBitrate(int32_t area, int32_t level);

// bitrate in bit/s, keySeconds from the row's video column.
void GetAutoVideoSettings(int32_t level, int32_t area, int32_t& bitrate, int32_t& keySeconds);

// Windows Media: only with AsfEncodingModeV 1 and AsfVideoAutoOpt; the screen
// columns and rule with AsfScreenCodec.
bool GetAutoAsfSettings(int32_t area, int32_t& bitrate, int32_t& smoothness, int32_t& keySeconds);
// RealMedia: only with RmEncodingTypeV 0 or 1 and RmVideoAutoOpt.
bool GetAutoRmSettings(int32_t area, int32_t& bitrate, int32_t& keySeconds);
bool GetAutoMovSettings(int32_t area, int32_t& bitrate, int32_t& keySeconds);
bool GetAutoAviSettings(int32_t area, int32_t& bitrate, int32_t& keySeconds);
