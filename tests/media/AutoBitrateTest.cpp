// The automatic bit-rate rules: both result tables for the example sizes,
// the row lookup at and beyond its edges, and the gates of each output type.
#include "media/AutoBitrate.h"

#include "core/Settings.h"

#include <gtest/gtest.h>

namespace {

// kbit/s by example size (rows) and level 0 to 9 (columns).
constexpr int32_t kVideo[12][10] = {
    {150, 200, 280, 370, 460, 520, 690, 1000, 1400, 2300},
    {230, 320, 440, 580, 720, 810, 1100, 1600, 2100, 3600},
    {390, 540, 730, 970, 1200, 1300, 1800, 2700, 3600, 6000},
    {590, 830, 1100, 1500, 1800, 2100, 2700, 4100, 5500, 9200},
    {750, 1000, 1400, 1900, 2300, 2600, 3500, 5200, 7000, 11600},
    {920, 1300, 1700, 2300, 2900, 3200, 4300, 6500, 8600, 14400},
    {1200, 1700, 2400, 3100, 3900, 4400, 5900, 8800, 11700, 19600},
    {1500, 2100, 2800, 3800, 4700, 5300, 7100, 10600, 14100, 23600},
    {1800, 2500, 3300, 4400, 5500, 6200, 8300, 12400, 16600, 27600},
    {2500, 3500, 4700, 6200, 7800, 8700, 11600, 17500, 23300, 38900},
    {3700, 5200, 7000, 9200, 11500, 12900, 17300, 25900, 34500, 57600},
    {4400, 6200, 8400, 11100, 13800, 15500, 20700, 31100, 41500, 69100},
};
// Laid out like kVideo, with the same sizes and levels. Screen rates rise far less with the level:
// at 320 x 240 they go from 50 to 140, where video goes from 150 to 2300. In both tables values
// below 1000 are in steps of ten and larger ones in steps of a hundred.
constexpr int32_t kScreen[12][10] = {
    {50, 50, 50, 60, 70, 90, 100, 110, 130, 140},
    {50, 60, 60, 70, 90, 100, 120, 130, 150, 170},
    {60, 70, 80, 90, 110, 130, 150, 170, 190, 210},
    {70, 90, 100, 120, 150, 170, 200, 220, 250, 270},
    {80, 100, 120, 140, 170, 200, 230, 260, 290, 320},
    {100, 120, 140, 170, 200, 230, 270, 300, 340, 370},
    {120, 150, 180, 210, 260, 300, 340, 380, 430, 470},
    {130, 170, 210, 250, 300, 350, 400, 450, 500, 550},
    {150, 190, 240, 290, 340, 400, 450, 510, 570, 620},
    {200, 270, 330, 400, 470, 550, 620, 700, 770, 850},
    {300, 390, 490, 580, 690, 800, 900, 1000, 1100, 1200},
    {350, 470, 580, 700, 820, 950, 1100, 1200, 1300, 1400},
};

// Settings the gates read, restored after each test.
class AutoBitrateGates : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Filled by position, so this list must follow the field order of Saved. Two levels that
        // changed places would still compile and then be restored into each other's setting.
        m_saved = {AsfEncodingModeV, AsfVideoAutoOpt, AsfScreenCodec, AsfAutoBpsLevel, RmEncodingTypeV,
                   RmVideoAutoOpt,   RmAutoBpsLevel,  MovVideoAutoOpt, MovAutoBpsLevel, AviVideoAutoOpt,
                   AviAutoBpsLevel};
    }
    // gtest runs this even when an assertion ended the test early, so the settings are restored in
    // that case too.
    void TearDown() override
    {
        AsfEncodingModeV = m_saved.asfMode;
        AsfVideoAutoOpt = m_saved.asfAuto;
        AsfScreenCodec = m_saved.asfScreen;
        AsfAutoBpsLevel = m_saved.asfLevel;
        RmEncodingTypeV = m_saved.rmType;
        RmVideoAutoOpt = m_saved.rmAuto;
        RmAutoBpsLevel = m_saved.rmLevel;
        MovVideoAutoOpt = m_saved.movAuto;
        MovAutoBpsLevel = m_saved.movLevel;
        AviVideoAutoOpt = m_saved.aviAuto;
        AviAutoBpsLevel = m_saved.aviLevel;
    }
    struct Saved {
        int32_t asfMode;
        bool asfAuto, asfScreen;
        int32_t asfLevel, rmType;
        bool rmAuto;
        int32_t rmLevel;
        bool movAuto;
        int32_t movLevel;
        bool aviAuto;
        int32_t aviLevel;
    } m_saved{};
};

} // namespace

// Runs each example size through the row lookup and both rate rules at levels 0 to 9. The expected
// tables are indexed by the row number of AutoSizeTable, so a size added or moved there needs the
// same change in kVideo and kScreen, or the loop compares the wrong rows or reads past their end.
TEST(AutoBitrate, VideoAndScreenTablesForTheExampleSizes)
{
    for (int row = 0; row < kAutoSizeRows; ++row) {
        const AutoSizeRow& r = AutoSizeTable[row];
        const int32_t area = r.width * r.height;
        // An area equal to a row's own belongs to that row and not to the next one.
        EXPECT_EQ(AutoSizeRowOf(area), row) << r.width << " x " << r.height;
        for (int level = 0; level <= 9; ++level) {
            EXPECT_EQ(AutoVideoBitrate(area, level), kVideo[row][level])
                << "video " << r.width << " x " << r.height << " level " << level;
            EXPECT_EQ(AutoScreenBitrate(area, level), kScreen[row][level])
                << "screen " << r.width << " x " << r.height << " level " << level;
        }
    }
}

// Covers what the tables leave out: areas between rows, below the first and above the last, and
// levels outside 0 to 9.
TEST(AutoBitrate, EdgesOfTheRulesAndTheRows)
{
    struct Case {
        int32_t area, level, video, screen, row;
    };
    // 1920 x 1080 shows that the rate follows the area and not the row. It falls in row 11, whose
    // level 5 rate is 15500, but has 0.9 of that row's area, which gives about 13950 and rounds to
    // 14000.
    for (const Case& k : std::vector<Case>{
             {1920 * 1080, 5, 14000, 860, 11},  // rounded to hundreds
             {3000 * 3000, 5, 60700, 3600, 11}, // beyond the last row, still growing
             {100 * 100, 0, 20, 40, 0},         // the video minimum
             {1000000, 1, 2700, 210, 9},
             {999999, 1, 2700, 210, 9},
             {76800, 5, 520, 90, 0},  // exactly a row's area stays in the row
             {76801, 5, 520, 90, 1},
             {640 * 480, 12, 2100, 170, 3}, // an unknown level counts as 5
             {640 * 480, -1, 2100, 170, 3},
         }) {
        SCOPED_TRACE(k.area);
        EXPECT_EQ(AutoVideoBitrate(k.area, k.level), k.video);
        EXPECT_EQ(AutoScreenBitrate(k.area, k.level), k.screen);
        // The lookup picks the first row that is at least as large as the area: 76800 is 320 x 240
        // and gives row 0, while one pixel more gives row 1. An area larger than every row gets
        // the last one, 11.
        EXPECT_EQ(AutoSizeRowOf(k.area), k.row);
    }
    int32_t bitrate = 0, key = 0;
    // The level comes first here, while AutoVideoBitrate takes the area first. Both are integers,
    // so swapped arguments would compile. The rate comes back in bits per second, 14000 kbit/s as
    // 14000000, and the key interval is that of the row found for the area.
    GetAutoVideoSettings(5, 1920 * 1080, bitrate, key);
    EXPECT_EQ(bitrate, 14000000);
    EXPECT_EQ(key, 5);
    GetAutoVideoSettings(9, 320 * 240, bitrate, key);
    EXPECT_EQ(bitrate, 2300000);
    EXPECT_EQ(key, 10);
}

TEST_F(AutoBitrateGates, EachOutputTypeHonoursItsGate)
{
    // This is row 8, so the expected rates are entries of that row times 1000: video level 2 is
    // 3300 and gives 3300000, screen level 2 is 240 and gives 240000.
    const int32_t area = 1280 * 720;
    // The set function puts the global settings in place and get calls the function under test.
    // The last three fields count only when the gate is open.
    struct Case {
        const char* what;
        std::function<void()> set;
        std::function<bool(int32_t&, int32_t&, int32_t&)> get;
        bool on;
        int32_t bitrate, smoothness, key;
    };
    auto asf = [&](int32_t& b, int32_t& s, int32_t& k) { return GetAutoAsfSettings(area, b, s, k); };
    // These three functions have no smoothness result. The wrapper leaves that parameter
    // untouched, so it must still hold its starting value of -1 even when the gate is open.
    auto rm = [&](int32_t& b, int32_t&, int32_t& k) { return GetAutoRmSettings(area, b, k); };
    auto mov = [&](int32_t& b, int32_t&, int32_t& k) { return GetAutoMovSettings(area, b, k); };
    auto avi = [&](int32_t& b, int32_t&, int32_t& k) { return GetAutoAviSettings(area, b, k); };
    // Windows Media needs mode 1 and its switch, RM needs type 0 or 1 and its switch, and MOV and
    // AVI need just the switch. The levels differ between the formats, so reading another format's
    // level would give a different rate.
    const std::vector<Case> cases = {
        {"asf video", [] { AsfEncodingModeV = 1; AsfVideoAutoOpt = true; AsfScreenCodec = false; AsfAutoBpsLevel = 2; },
         asf, true, 3300000, 85, 6},
        {"asf screen", [] { AsfEncodingModeV = 1; AsfVideoAutoOpt = true; AsfScreenCodec = true; AsfAutoBpsLevel = 2; },
         asf, true, 240000, 100, 3},
        {"asf other mode", [] { AsfEncodingModeV = 2; AsfVideoAutoOpt = true; }, asf, false, 0, 0, 0},
        {"asf off", [] { AsfEncodingModeV = 1; AsfVideoAutoOpt = false; }, asf, false, 0, 0, 0},
        {"rm type 0", [] { RmEncodingTypeV = 0; RmVideoAutoOpt = true; RmAutoBpsLevel = 9; }, rm, true, 27600000, -1, 6},
        {"rm type 1", [] { RmEncodingTypeV = 1; RmVideoAutoOpt = true; RmAutoBpsLevel = 0; }, rm, true, 1800000, -1, 6},
        {"rm type 2", [] { RmEncodingTypeV = 2; RmVideoAutoOpt = true; }, rm, false, 0, 0, 0},
        {"rm off", [] { RmEncodingTypeV = 0; RmVideoAutoOpt = false; }, rm, false, 0, 0, 0},
        {"mov", [] { MovVideoAutoOpt = true; MovAutoBpsLevel = 7; }, mov, true, 12400000, -1, 6},
        {"mov off", [] { MovVideoAutoOpt = false; }, mov, false, 0, 0, 0},
        {"avi", [] { AviVideoAutoOpt = true; AviAutoBpsLevel = 5; }, avi, true, 6200000, -1, 6},
        {"avi off", [] { AviVideoAutoOpt = false; }, avi, false, 0, 0, 0},
    };
    // Settings stay as they are from one case to the next and are restored only after the test, so
    // each case has to set everything its own result depends on.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.set();
        // The stored values the capture loads first.
        int32_t bitrate = -7, smoothness = -1, key = -9;
        // A closed gate must return false and also leave the outputs alone, since they already
        // hold the stored values. The starting -7 and -9 are numbers the rules do not produce
        // here, so any write would show.
        EXPECT_EQ(k.get(bitrate, smoothness, key), k.on);
        EXPECT_EQ(bitrate, k.on ? k.bitrate : -7);
        EXPECT_EQ(smoothness, k.on ? k.smoothness : -1);
        EXPECT_EQ(key, k.on ? k.key : -9);
    }
}
