// The capture-speed test: its pure rules as tables, the window driven
// offscreen on a fake screen whose copies cost known times on a manual
// clock, and the real XShm copier on a private Xvfb.
#include "mainwin/CheckProcWin.h"
#include "core/ProgramServices.h"

#include "capture/BandCopy.h"
#include "core/LanguageFile.h"
#include "core/RunState.h"
#include "platform/Platform.h"
#include "platform/display/ScreenCopy.h"
#include "platform/messages/ManualClock.h"
#include "platform/vcl/DialogsFake.h"
#include "platform/vcl/StdControls.h"
#include "platform/vcl/Timer.h"
#include "support/FakeScreenCopy.h"
#include "support/XvfbServer.h"

#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// In each row the whole screen comes last, after three fixed sizes. Widths 1280 and 1024 give 320,
// 640 and 800 before it, while 1023 and 800 give 320, 400 and 640, so the rows for 1024 and 1023
// pin the border between the two lists.
TEST(SpeedTestRules, SizesFollowTheScreenWidth)
{
    using V = std::vector<SpeedTestSize>;
    EXPECT_EQ(SpeedTestSizes(1280, 1024), (V{{320, 240}, {640, 480}, {800, 600}, {1280, 1024}}));
    EXPECT_EQ(SpeedTestSizes(1024, 768), (V{{320, 240}, {640, 480}, {800, 600}, {1024, 768}}));
    EXPECT_EQ(SpeedTestSizes(800, 600), (V{{320, 240}, {400, 300}, {640, 480}, {800, 600}}));
    EXPECT_EQ(SpeedTestSizes(1023, 700), (V{{320, 240}, {400, 300}, {640, 480}, {1023, 700}}));
}

TEST(SpeedTestRules, PassCountAdaptsToTheSlowerMethod)
{
    // The expected count is 3000 divided by the slower of the two times, rounded down and held
    // between 10 and 50. A time of 61 gives 49 and 250 gives 12; 400 would give 7 and is raised to
    // 10, while 10 would give 300 and is cut to 50. Two zeros must not end in a division by zero
    // and take the full 50.
    struct Case {
        int32_t a1, a2;
        int passes;
    } cases[] = {{100, 20, 30}, {20, 100, 30}, {400, 0, 10}, {1000, 1000, 10}, {60, 60, 50},
                 {10, 0, 50},   {0, 0, 50},    {61, 3, 49},   {299, 1, 10},     {250, 1, 12}};
    for (const Case& c : cases)
        EXPECT_EQ(SpeedTestPassCount(c.a1, c.a2), c.passes) << c.a1 << " " << c.a2;
}

TEST(SpeedTestRules, AverageIsTheMeanOfTheFastestHalf)
{
    // The times run from slowest to fastest, so taking the first half without ordering them would
    // average 50 .. 26 and give 38. The right half sums to 325, and 325 / 25 is 13.
    std::vector<int32_t> fifty(50);
    for (int i = 0; i < 50; ++i)
        fifty[size_t(i)] = 50 - i; // 50 .. 1: the fastest 25 are 1 .. 25
    EXPECT_EQ(FastestHalfAverage(fifty, 50), 13);
    // The count is smaller than the vector: the two zeros at the end lie past it and must not be
    // read as times. Half of an odd count is rounded down, here 11 to 5.
    std::vector<int32_t> eleven = {9, 1, 8, 2, 7, 3, 6, 4, 5, 100, 100, 0, 0};
    EXPECT_EQ(FastestHalfAverage(eleven, 11), 3); // 1..5 of the first eleven
    std::vector<int32_t> zeros(20, 0);
    EXPECT_EQ(FastestHalfAverage(zeros, 20), 1); // below 1 ms counts as 1
}

TEST(SpeedTestRules, RecommendationPrefersMethodOneOnATie)
{
    // The arguments are the numbers of sizes won by method 1 and by method 2. The answer counts
    // from zero, so 0 means method 1 and 1 means method 2, as in the window's result.
    EXPECT_EQ(RecommendedMethod(2, 2), 0);
    EXPECT_EQ(RecommendedMethod(0, 0), 0);
    EXPECT_EQ(RecommendedMethod(1, 3), 1);
    EXPECT_EQ(RecommendedMethod(3, 1), 0);
}

// A screen whose copy at once costs `wholeMs` and each band `bandMs`.
class TimedScreen final : public plat::IScreenCopy {
public:
    // The clock is held by reference and has to outlive the screen. It must be the clock the
    // window measures with, or the copies would seem to take no time.
    TimedScreen(plat::ManualClock& clock, int32_t w, int32_t h, uint32_t wholeMs, uint32_t bandMs)
        : m_clock(clock), m_fake(w, h), m_wholeMs(wholeMs), m_bandMs(bandMs)
    {
    }
    int32_t Width() const override { return m_fake.Width(); }
    int32_t Height() const override { return m_fake.Height(); }
    // The fake does the copying, and its own counter tells how many bands the call was split into;
    // the clock then moves by the price of those bands, or by the flat price when bandLines is 0.
    // A call made to fail still costs its time and is still counted.
    bool CopyArea(int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t bandLines) override
    {
        const int before = m_fake.copies;
        bool ok = m_fake.CopyArea(sx, sy, w, h, bandLines);
        const int bands = m_fake.copies - before;
        m_clock.Advance(bandLines > 0 ? m_bandMs * uint32_t(bands) : m_wholeMs);
        // There is no null check here, so `calls` has to be set before the first copy.
        ++*calls;
        if (failFromCall > 0 && *calls >= failFromCall)
            ok = false;
        // The hook runs last, so it sees the clock and the count with this copy already in them.
        if (onCopy && *onCopy)
            (*onCopy)();
        return ok;
    }
    const uint32_t* Row(int32_t y) const override { return m_fake.Row(y); }
    // Points at a counter outside the screen, so the count goes on when a later run opens a new
    // screen.
    int* calls = nullptr;
    int failFromCall = 0; // this call and every later one fail (0: none)
    std::function<void()>* onCopy = nullptr;

private:
    plat::ManualClock& m_clock;
    testsupport::FakeScreenCopy m_fake;
    uint32_t m_wholeMs, m_bandMs;
};

class SpeedTestWindow : public ::testing::Test {
protected:
    void SetUp() override { m_savedModal = ModalDialogOpen; }
    void TearDown() override
    {
        // The factory set by UseScreen captures this fixture, so it must be gone before the
        // fixture is.
        ProgramServicesBundle().screenCopy.Clear();
        ModalDialogOpen = m_savedModal;
    }
    void UseScreen(int32_t w, int32_t h, uint32_t wholeMs, uint32_t bandMs)
    {
        // The sizes and prices are captured by value, but the members are read through `this` when
        // the window opens the screen. A test may therefore set m_failFromCall after UseScreen,
        // and m_onCopy, handed over by address, even later.
        ProgramServicesBundle().screenCopy = [=, this](std::string&) {
            auto s = std::make_unique<TimedScreen>(m_clock, w, h, wholeMs, bandMs);
            s->calls = &m_calls;
            s->failFromCall = m_failFromCall;
            s->onCopy = &m_onCopy;
            return s;
        };
    }
    std::vector<std::string> Lines(const TCheckProcWin& w)
    {
        std::vector<std::string> out;
        for (int i = 0; i < w.CheckMsgs->LineCount(); ++i)
            out.push_back(w.CheckMsgs->Line(i));
        return out;
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& text)
    {
        for (const auto& l : lines)
            if (l == text)
                return true;
        return false;
    }

    plat::ManualClock m_clock;
    plat::FakeDialogs m_dialogs;
    plat::ScopedPlatform m_platform{{.clock = &m_clock, .dialogs = &m_dialogs}};
    int m_calls = 0;
    int m_failFromCall = 0;
    std::function<void()> m_onCopy;
    bool m_savedModal = false;
};

TEST_F(SpeedTestWindow, BandsThatAreCheaperWinAndAreRecommended)
{
    // 1280 x 1024: one copy costs 30 ms, a band 1 ms. The three smaller
    // sizes take 4, 16 and 20 bands and go to method 2; the whole screen
    // takes 74 bands of 14 lines and goes to method 1.
    UseScreen(1280, 1024, 30, 1);
    // A value that no method has, so that the 1 expected at the end can only have been written by
    // the call.
    int32_t result = -7;
    bool modalWhileShown = false;
    // The queued function stands in for the user while the dialog is shown. An ASSERT that fails
    // in it leaves only this function; the checks after RunCaptureSpeedTest still run.
    m_dialogs.QueueModal([&](plat::ModalWindow&) {
        modalWhileShown = ModalDialogOpen;
        ASSERT_NE(CheckProcWin, nullptr);
        // Showing the form only arms the timer. The test itself runs inside the tick, which also
        // turns the timer off so that it runs once.
        CheckProcWin->FormShow(CheckProcWin);
        ASSERT_TRUE(CheckProcWin->FirstTimer->Enabled());
        CheckProcWin->FirstTimer->Tick();
        EXPECT_FALSE(CheckProcWin->FirstTimer->Enabled());
        const auto lines = Lines(*CheckProcWin);
        EXPECT_EQ(lines.front(), "TEST : Video Capture Speed .....");
        EXPECT_TRUE(Has(lines, "     320 x 240 Testing ..."));
        EXPECT_TRUE(Has(lines, "     800 x 600 Testing ..."));
        EXPECT_TRUE(Has(lines, "     1280 x 1024 Testing ..."));
        // 320 x 240 goes in 70-line bands: 4 bands, 4 ms against 30.
        EXPECT_TRUE(Has(lines, "         Method 1 = 30,   Method 2 = 4"));
        EXPECT_TRUE(Has(lines, "         Method 1 = 30,   Method 2 = 74"));
        EXPECT_TRUE(Has(lines, "     " + LangStr("QX_Update_24", "Recommend") + " : Video Capture Method 2"));
        EXPECT_EQ(lines[lines.size() - 2], "Done.");
        EXPECT_EQ(lines.back(), std::string(40, '-'));
        CheckProcWin->Ok->Click();
    });
    RunCaptureSpeedTest(nullptr, 0, 1, &result);
    EXPECT_TRUE(modalWhileShown);
    EXPECT_FALSE(ModalDialogOpen);
    EXPECT_EQ(CheckProcWin, nullptr);
    EXPECT_EQ(result, 1);
    // 50 passes for the three sizes whose slower side takes 30 ms, and
    // 3000 / 74 = 40 for the whole screen; two copies a pass.
    EXPECT_EQ(m_calls, 2 * (3 * 50 + 40));
}

TEST_F(SpeedTestWindow, WithoutAScreenTheCallersValueStays)
{
    ProgramServicesBundle().screenCopy = [](std::string& why) -> std::unique_ptr<plat::IScreenCopy> {
        why = "no display here";
        return nullptr;
    };
    int32_t result = 1;
    m_dialogs.QueueModal([&](plat::ModalWindow&) {
        // With this flag the first line of the report begins with "* " instead of the usual title.
        CheckProcWin->flags = 1;
        CheckProcWin->RunSpeedTests();
        const auto lines = Lines(*CheckProcWin);
        EXPECT_EQ(lines[0].substr(0, 2), "* ");
        EXPECT_TRUE(Has(lines, "     The screen cannot be copied: no display here."));
        EXPECT_TRUE(Has(lines, "Done."));
        EXPECT_EQ(CheckProcWin->result, -1);
    });
    // The window's -1 means that there is no result, and it is not passed on: the caller's 1 stays
    // as it was.
    RunCaptureSpeedTest(nullptr, 0, 1, &result);
    EXPECT_EQ(result, 1);
}

TEST_F(SpeedTestWindow, AFailedCopyEndsTheTestWithoutARecommendation)
{
    // The fifth copy (the third pass at 320 x 240) fails: the times so far
    // would recommend a method on a copy that did not happen.
    UseScreen(1280, 1024, 30, 1);
    // With two copies a pass, calls 1 to 4 are the first two passes and call 5 opens the third.
    // The count of exactly 5 at the end shows that nothing is copied after the failure.
    m_failFromCall = 5;
    int32_t result = 1;
    m_dialogs.QueueModal([&](plat::ModalWindow&) {
        CheckProcWin->RunSpeedTests();
        const auto lines = Lines(*CheckProcWin);
        EXPECT_TRUE(Has(lines, "     The screen cannot be copied: a copy of 320 x 240 failed."));
        EXPECT_FALSE(Has(lines, "     800 x 600 Testing ..."));
        for (const auto& line : lines)
            EXPECT_EQ(line.find(" : Video Capture Method "), std::string::npos) << line;
        EXPECT_TRUE(Has(lines, "Done."));
        EXPECT_EQ(CheckProcWin->result, -1);
    });
    RunCaptureSpeedTest(nullptr, 0, 1, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(m_calls, 5);
}

TEST_F(SpeedTestWindow, ACloseDuringTheRunStopsItAndKeepsTheEarlierResult)
{
    // Whole copies are cheaper: method 1 wins.
    UseScreen(800, 600, 1, 10);
    int32_t result = -1;
    bool refused = false, closedAfterRun = false;
    m_dialogs.QueueModal([&](plat::ModalWindow&) {
        TCheckProcWin& w = *CheckProcWin;
        w.RunSpeedTests();
        ASSERT_EQ(w.result, 0);
        EXPECT_TRUE(Has(Lines(w), "     " + LangStr("QX_Update_24", "Recommend") + " : Video Capture Method 1"));
        // The second run: the user asks to close after five copies.
        const int before = m_calls;
        // The close request arrives in the middle of a copy, while the window is busy.
        // FormCloseQuery must refuse it there and remember it, and the run then closes the window
        // itself once it has ended.
        m_onCopy = [&] {
            if (m_calls - before == 5) {
                bool canClose = true;
                w.FormCloseQuery(&w, canClose);
                refused = !canClose;
            }
        };
        w.OnClose = [&](plat::TObject*, plat::TCloseAction&) { closedAfterRun = !w.Busy(); };
        w.RetestBtn->Click();
        EXPECT_EQ(m_calls - before, 5); // stopped after the copy that saw the request
        const auto lines = Lines(w);
        EXPECT_EQ(lines[lines.size() - 2], "Done.");
        // The first run wrote this very line, so its absence also shows that a retest starts with
        // an empty list.
        EXPECT_FALSE(Has(lines, "     " + LangStr("QX_Update_24", "Recommend") + " : Video Capture Method 1"));
        EXPECT_FALSE(w.Busy());
        EXPECT_EQ(w.result, 0);
    });
    RunCaptureSpeedTest(nullptr, 0, 1, &result);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(closedAfterRun);
    EXPECT_EQ(result, 0);
}

TEST(ScreenCopy, XShmCopiesTheScreenWholeAndInBands)
{
    testsupport::XvfbServer xvfb;
    if (!xvfb.Start("640x480x24"))
        GTEST_SKIP() << "no Xvfb: " << xvfb.Why();
    std::string why;
    auto screen = plat::OpenX11ScreenCopy(xvfb.Name(), why);
    ASSERT_NE(screen, nullptr) << why;
    EXPECT_EQ(screen->Width(), 640);
    EXPECT_EQ(screen->Height(), 480);
    CalcBltBandLines(32, 32, 640, 480, 640);
    // The band height must lie strictly between 0 and the screen height, or the second copy would
    // not be split and the comparison would prove nothing.
    ASSERT_GT(BandLines, 0);
    ASSERT_LT(BandLines, 480);
    ASSERT_TRUE(screen->CopyArea(0, 0, 640, 480, 0));
    // The rows are saved because the next CopyArea on the same object replaces what Row gives.
    std::vector<uint32_t> whole(size_t(640) * 480);
    for (int y = 0; y < 480; ++y)
        std::copy_n(screen->Row(y), 640, whole.begin() + size_t(y) * 640);
    ASSERT_TRUE(screen->CopyArea(0, 0, 640, 480, BandLines));
    for (int y = 0; y < 480; ++y)
        ASSERT_TRUE(std::equal(screen->Row(y), screen->Row(y) + 640, whole.begin() + size_t(y) * 640)) << y;
    // An area past the screen is clipped, not refused by the server.
    EXPECT_TRUE(screen->CopyArea(600, 400, 320, 240, BandLines));
    // From 600, 400 a part of 40 x 80 is still on the screen and is copied. An area that starts at
    // 700 has no column on a screen 640 wide, so nothing is left after clipping and the copy
    // reports failure.
    EXPECT_FALSE(screen->CopyArea(700, 0, 10, 10, 0));
}

} // namespace
