/*
 * Checks reading the current screen mode, listing the colour depths offered at a size, and
 * switching depth, all against a recording display. The fixture's constructor loads a fixed mode
 * list and a current mode, and the tests then script the display's answers and read back the
 * changes it recorded. The last test installs an empty, unreadable display of its own instead of
 * using the fixture.
 */
#include "CoreFixture.h"
#include "core/DisplayModes.h"

using plat::DisplayChange;
using plat::DisplayMode;

class DisplayModesTest : public CoreFixture {
protected:
    DisplayModesTest()
    {
        display.SetModes({
            {16, 1024, 768, 60},
            {32, 1024, 768, 60},
            {32, 1024, 768, 85},
            {32, 1280, 1024, 75},
            {8, 1280, 1024, 60},
            {24, 800, 600, 60},
        });
        display.SetCurrent({32, 1024, 768, 85});
    }
};

TEST_F(DisplayModesTest, CurrentModeOrNothingChanged)
{
    int bits = 0, w = 0, h = 0, hz = 0;
    ASSERT_TRUE(GetCurrentDisplayMode(bits, w, h, hz));
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    EXPECT_EQ(hz, 85);
    display.SetCurrentReadable(false);
    // The -1 values show that a failed read leaves the caller's variables as they were.
    bits = w = h = hz = -1;
    EXPECT_FALSE(GetCurrentDisplayMode(bits, w, h, hz));
    EXPECT_EQ(bits, -1);
    EXPECT_EQ(hz, -1);
}

TEST_F(DisplayModesTest, AvailableDepthsAtExactlyThatSize)
{
    struct Case {
        int w, h;
        bool h16, h24, h32;
    } cases[] = {
        {1024, 768, true, false, true},
        {1280, 1024, false, false, true}, // 8 bits is ignored
        {800, 600, false, true, false},
        {640, 480, false, false, false},
    };
    for (const Case& c : cases) {
        // Starting from true proves that the call also writes false for a depth that is not
        // offered, as at 640 by 480, where all three must be cleared.
        bool a = true, b = true, d = true;
        GetAvailableColorDepths(a, b, d, c.w, c.h);
        EXPECT_EQ(a, c.h16) << c.w;
        EXPECT_EQ(b, c.h24) << c.w;
        EXPECT_EQ(d, c.h32) << c.w;
    }
}

TEST_F(DisplayModesTest, ChangeTakesTheExactRateElseTheFirstOfThatSize)
{
    bool restart = false;
    EXPECT_TRUE(ChangeColorDepth(restart, 32, 1024, 768, 85));
    ASSERT_EQ(display.Changes().size(), 1u);
    EXPECT_EQ(display.Changes()[0], (DisplayMode{32, 1024, 768, 85}));

    EXPECT_TRUE(ChangeColorDepth(restart, 16, 1024, 768, 75)); // 75 Hz is not offered at 16 bits
    EXPECT_EQ(display.Changes()[1], (DisplayMode{16, 1024, 768, 60}));
    EXPECT_FALSE(restart);

    EXPECT_FALSE(ChangeColorDepth(restart, 24, 1024, 768, 60)); // not offered: nothing changes
    // The count is still 2 from the two earlier switches, so the refused depth never reached the
    // display as a change.
    EXPECT_EQ(display.Changes().size(), 2u);
}

TEST_F(DisplayModesTest, AnswersOfTheSystem)
{
    bool restart = false;
    // A change that needs a restart counts as success and sets the flag; the failed one after it
    // returns false.
    display.SetChangeAnswer(DisplayChange::Restart);
    EXPECT_TRUE(ChangeColorDepth(restart, 32, 1024, 768, 60));
    EXPECT_TRUE(restart);
    display.SetChangeAnswer(DisplayChange::Failed);
    EXPECT_FALSE(ChangeColorDepth(restart, 32, 1024, 768, 60));
    EXPECT_TRUE(restart); // never cleared here
}

TEST(DisplayModesOfAnUnreadableDisplay, ReportFailure)
{
    plat::RecordingDisplay display; // lists no modes
    display.SetCurrentReadable(false);
    plat::ScopedPlatform platform(plat::Platform{.display = &display});
    // One variable serves for all four outputs because only the return value matters here.
    int v = 0;
    bool a = true, b = true, c = true, restart = false;
    EXPECT_FALSE(GetCurrentDisplayMode(v, v, v, v));
    GetAvailableColorDepths(a, b, c, 1024, 768);
    EXPECT_FALSE(a || b || c);
    EXPECT_FALSE(ChangeColorDepth(restart, 32, 1024, 768, 60));
}
