// The pure rules of the main window: state looks, output-type buttons,
// priority classes, the effective frame rate and the time-limit budget.
#include "mainwin/CaptureLimits.h"
#include "mainwin/CaptureStateDisplay.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr plat::TColor kIdleLens = 0xCEF0ED;

TEST(CaptureStateLook, ByState)
{
    const struct {
        int32_t state;
        bool pauseVisible, idle, stop, trayPause, trayResume, animate;
        plat::TColor lens, text;
        const char* caption;
        CaptureStateLook::Hint hint;
        bool resumeCaption;
    } cases[] = {
        {1, true, true, false, false, false, false, kIdleLens, 0x00FFFF, "STOP", CaptureStateLook::Hint::Start, false},
        {2, true, false, true, true, false, true, 0x0000FF, 0x0000FF, "RECORD", CaptureStateLook::Hint::Stop, false},
        {3, false, false, true, false, true, false, 0x00FF00, 0x00FF00, "PAUSE", CaptureStateLook::Hint::Pause, true},
        {4, true, false, true, false, false, false, 0xFF00FF, 0x00FFFF, "10", CaptureStateLook::Hint::Stop, false},
        {5, true, false, true, false, false, false, 0x00FF00, 0x00FF00, "PAUSE", CaptureStateLook::Hint::Pause, true},
    };
    for (const auto& c : cases) {
        const CaptureStateLook look = LookForState(c.state, kIdleLens, 10);
        SCOPED_TRACE("state " + std::to_string(c.state));
        EXPECT_EQ(look.pauseVisible, c.pauseVisible);
        EXPECT_EQ(look.idleControls, c.idle);
        EXPECT_EQ(look.stopControls, c.stop);
        EXPECT_EQ(look.trayPause, c.trayPause);
        EXPECT_EQ(look.trayResume, c.trayResume);
        EXPECT_EQ(look.trayAnimate, c.animate);
        EXPECT_EQ(look.lensColor, c.lens);
        EXPECT_EQ(look.textColor, c.text);
        EXPECT_EQ(look.text, c.caption);
        EXPECT_EQ(look.lensHint, c.hint);
        EXPECT_EQ(look.pauseItemResumes, c.resumeCaption);
    }
}

TEST(CapTypeButton, ByOutputType)
{
    const struct {
        int32_t code;
        std::string button, hint;
    } cases[] = {{1, "ImageCapType_Avi", ""},  {2, "ImageCapType_Img", ""},  {3, "ImageCapType_Wmv", ""},
                 {4, "ImageCapType_Wave", ""}, {5, "ImageCapType_Wma", ""},  {6, "ImageCapType_Sqc", ""},
                 {7, "ImageCapType_Img", ""},  {8, "ImageCapType_TQMX", ""}, {9, "ImageCapType_Mp3", ""},
                 {10, "ImageCapType_Ogg", ""}, {11, "ImageCapType_Rm", "MpCapTypeRm"},
                 {12, "ImageCapType_Rm", "MpCapTypeRa"}, {13, "ImageCapType_Mov", "MpCapTypeMov"},
                 {14, "ImageCapType_Mov", "MpCapTypeMovA"}, {0, "ImageCapType_Img", ""}, {99, "ImageCapType_Img", ""}};
    for (const auto& c : cases) {
        const CapTypeButtonChoice choice = CapTypeButtonFor(c.code);
        EXPECT_EQ(choice.button, c.button) << c.code;
        EXPECT_EQ(choice.hintItem, c.hint) << c.code;
    }
}

TEST(ProcessPriority, SettingsAndClasses)
{
    EXPECT_EQ(PriorityClassForSetting(-3), 0x8000u); // never below above-normal
    EXPECT_EQ(PriorityClassForSetting(0), 0x8000u);
    EXPECT_EQ(PriorityClassForSetting(1), 0x8000u);
    EXPECT_EQ(PriorityClassForSetting(2), 0x80u);
    EXPECT_EQ(PriorityClassForSetting(7), 0x20u);

    const struct {
        uint32_t cls;
        int32_t setting;
        bool below;
    } back[] = {{0x100, 2, false}, {0x80, 2, false},  {0x8000, 1, false}, {0x20, 0, false},
                {0x40, 0, true},   {0x4000, 0, true}, {0x1234, 0, false}};
    for (const auto& b : back) {
        bool below = !b.below;
        EXPECT_EQ(PrioritySettingForClass(b.cls, below), b.setting) << std::hex << b.cls;
        EXPECT_EQ(below, b.below) << std::hex << b.cls;
    }
}

TEST(EffectiveRate, RoundedAndCapped)
{
    const struct {
        int32_t frames;
        double interval;
        int32_t capFps, fps, percent;
    } cases[] = {
        {14, 1000.0, 30, 14, 47}, {15, 1000.0, 30, 15, 50}, {45, 1000.0, 30, 30, 100}, {30, 1000.0, 30, 30, 100},
        {29, 1040.0, 30, 28, 93}, {0, 1000.0, 15, 0, 0},     {7, 2000.0, 4, 3, 75},
    };
    for (const auto& c : cases) {
        const EffectiveRate r = EffectiveRateOf(c.frames, c.interval, c.capFps);
        EXPECT_EQ(r.fps, c.fps) << c.frames << " frames in " << c.interval;
        EXPECT_EQ(r.percent, c.percent) << c.frames << " frames in " << c.interval;
    }
}

TEST(TimeLimits, StartOfACapture)
{
    const TimeLimitBudget a = InitialTimeLimits(600000, 1500000);
    EXPECT_EQ(a.segmentTimeLimit, 600000u);
    EXPECT_EQ(a.totalTimeLeft, 1500000u);
    // A length limit of 60 minutes with a total of 50: one file of 50.
    const TimeLimitBudget b = InitialTimeLimits(3600000, 3000000);
    EXPECT_EQ(b.segmentTimeLimit, 3000000u);
    EXPECT_EQ(b.totalTimeLeft, 0u);
}

TEST(TimeLimits, SplitsUseUpTheTotal)
{
    TimeLimitBudget b = InitialTimeLimits(600000, 1500000);
    std::vector<uint32_t> limits{b.segmentTimeLimit};
    while (b.totalTimeLeft > 0) {
        ASSERT_TRUE(ChargeTimeLimit(b, b.segmentTimeLimit, 600000));
        limits.push_back(b.segmentTimeLimit);
    }
    EXPECT_EQ(limits, (std::vector<uint32_t>{600000, 600000, 300000}));
}

TEST(TimeLimits, ChargeBeyondTheTotalSaturates)
{
    TimeLimitBudget b{300000, 0}; // the last file
    EXPECT_FALSE(ChargeTimeLimit(b, 200000, 200000));
    EXPECT_EQ(b.totalTimeLeft, 0u);
    EXPECT_EQ(b.segmentTimeLimit, 0u);

    TimeLimitBudget c{600000, 100000};
    EXPECT_FALSE(ChargeTimeLimit(c, 200000, 200000));
    EXPECT_EQ(c.totalTimeLeft, 0u);
}

} // namespace
