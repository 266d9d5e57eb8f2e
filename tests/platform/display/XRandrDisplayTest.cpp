/*
 * Checks the modes, mode changes and compositor detection of XRandrDisplay against Xvfb servers. A
 * test that needs a server starts its own and reaches it by name, or skips when a program is not
 * installed. The compositor tests then start and stop xcompmgr on that display and wait for the
 * change to show. The last two tests name a display without a server to pin down the failure
 * answers.
 */
#include "support/TestSupport.h"
#include "support/XvfbServer.h"
#include "support/ServerProcess.h"
#include "platform/display/XRandrDisplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

TEST(RefreshHz, FromTheModeLine)
{
    // The rate is the pixel clock over the total pixels of a frame: 148500000 / (2200 * 1125) =
    // 60.
    EXPECT_EQ(plat::RefreshHz(148500000, 2200, 1125, false, false), 60);
    // Half the clock gives 30 frames, which the first flag doubles to 60, as with the two fields
    // of an interlaced frame.
    EXPECT_EQ(plat::RefreshHz(74250000, 2200, 1125, true, false), 60);
    // A missing clock or zero totals give 0; the totals would otherwise be a zero divisor.
    EXPECT_EQ(plat::RefreshHz(0, 2200, 1125, false, false), 0);
    EXPECT_EQ(plat::RefreshHz(1000, 0, 0, false, false), 0);
}

TEST(XRandrDisplay, ReadsTheScreenAndRefusesAnotherDepth)
{
    if (!testsupport::HaveProgram("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.Start("1024x768x24")) << server.Why();
    plat::XRandrDisplay display(server.Name());

    plat::DisplayMode current;
    ASSERT_TRUE(display.CurrentMode(current));
    EXPECT_EQ(current.width, 1024);
    EXPECT_EQ(current.height, 768);
    EXPECT_EQ(current.bitsPerPixel, 32); // depth 24 is stored in 32 bits per pixel

    plat::DisplayMode first;
    ASSERT_TRUE(display.ModeAt(0, first));
    bool listed = false;
    plat::DisplayMode m;
    // The loop ends at the first index that ModeAt refuses, so the list needs no separate count.
    for (int i = 0; display.ModeAt(i, m); ++i) {
        EXPECT_EQ(m.bitsPerPixel, 32); // only the server's depth
        listed = listed || (m.width == 1024 && m.height == 768);
    }
    EXPECT_TRUE(listed);
    EXPECT_FALSE(display.ModeAt(-1, m));

    plat::DisplayMode other = current;
    // Only the depth differs from the current mode, so the refusal is due to it and not to the
    // size.
    other.bitsPerPixel = 16;
    EXPECT_EQ(display.ChangeMode(other), plat::DisplayChange::Failed);
    EXPECT_EQ(display.ChangeMode(current), plat::DisplayChange::Successful); // already so
}

// The composition query follows the compositing manager of the display;
// there is no switch to bind.
TEST(XRandrDisplay, CompositionIsOnWhileACompositingManagerRuns)
{
    if (!testsupport::HaveProgram("Xvfb") || !testsupport::HaveProgram("xcompmgr"))
        GTEST_SKIP() << "Xvfb or xcompmgr is not installed";
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.Start("640x480x24")) << server.Why();
    plat::XRandrDisplay display(server.Name());
    const plat::CompositionApi api = display.BindComposition();
    ASSERT_NE(api.isCompositionEnabled, nullptr);
    EXPECT_EQ(api.enableComposition, nullptr);
    // -1 is neither answer, so reading 0 afterwards proves that the query wrote it.
    int enabled = -1;
    EXPECT_EQ(api.isCompositionEnabled(&enabled), 0);
    EXPECT_EQ(enabled, 0);

    testsupport::TempDir dir;
    testsupport::ServerProcess manager;
    ASSERT_TRUE(manager.Start({"xcompmgr"}, {"DISPLAY=" + server.Name()}, dir.file("xcompmgr.log")));
    // The manager needs time to take over the display after its process starts, so the state is
    // polled instead of checked once.
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return api.isCompositionEnabled(&enabled) == 0 && enabled == 1; }, 10000))
        << manager.Log();
    manager.Stop();
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return api.isCompositionEnabled(&enabled) == 0 && enabled == 0; }, 10000));
}

// The watch tells each coming and going of a compositing manager, on its
// own thread, until it is gone.
TEST(XRandrDisplay, CompositionWatchTellsAManagerComingAndGoing)
{
    if (!testsupport::HaveProgram("Xvfb") || !testsupport::HaveProgram("xcompmgr"))
        GTEST_SKIP() << "Xvfb or xcompmgr is not installed";
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.Start("640x480x24")) << server.Why();
    plat::XRandrDisplay display(server.Name());
    // Atomic, because the watch's thread raises it while the test reads it.
    std::atomic<int> told{0};
    std::unique_ptr<plat::CompositionWatch> watch = display.WatchComposition([&] { ++told; });
    ASSERT_NE(watch, nullptr);
    bool running = true;
    ASSERT_TRUE(display.CompositionQuery(running));
    EXPECT_FALSE(running);
    // Setting up the watch is not itself told as a change.
    EXPECT_EQ(told, 0);

    testsupport::TempDir dir;
    testsupport::ServerProcess manager;
    ASSERT_TRUE(manager.Start({"xcompmgr"}, {"DISPLAY=" + server.Name()}, dir.file("xcompmgr.log")));
    ASSERT_TRUE(testsupport::WaitFor([&] { return told > 0; }, 10000)) << "the manager's coming was not told";
    ASSERT_TRUE(display.CompositionQuery(running));
    EXPECT_TRUE(running);
    // The going is measured against this count, not a fixed number, so more than one notice for
    // the coming does no harm.
    const int afterComing = told;
    manager.Stop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return told > afterComing; }, 10000)) << "the manager's going was not told";
    ASSERT_TRUE(display.CompositionQuery(running));
    EXPECT_FALSE(running);
    watch.reset(); // its thread ends; no handler runs after
    const int atEnd = told;
    // A fresh manager would have raised the count under a live watch. Waiting until a query sees
    // it makes the unchanged count below meaningful.
    ASSERT_TRUE(manager.Start({"xcompmgr"}, {"DISPLAY=" + server.Name()}, dir.file("xcompmgr2.log")));
    ASSERT_TRUE(testsupport::WaitFor([&] { return display.CompositionQuery(running) && running; }, 10000));
    EXPECT_EQ(told, atEnd);
}

TEST(XRandrDisplay, CompositionQueryFailsWithoutItsDisplay)
{
    // Kept outside the block so that its function can be called after the display object is
    // destroyed.
    plat::CompositionApi api;
    {
        plat::XRandrDisplay display(":4999");
        api = display.BindComposition();
        // Starts at 1, so the 0 below shows that a failed query clears it.
        int enabled = 1;
        EXPECT_LT(api.isCompositionEnabled(&enabled), 0);
        EXPECT_EQ(enabled, 0);
    }
    int enabled = 1;
    EXPECT_LT(api.isCompositionEnabled(&enabled), 0); // the display object is gone
    EXPECT_EQ(enabled, 0);
}

TEST(XRandrDisplay, NoServerMeansNoMode)
{
    plat::XRandrDisplay display(":4999");
    plat::DisplayMode m;
    EXPECT_FALSE(display.CurrentMode(m));
    EXPECT_FALSE(display.ModeAt(0, m));
    EXPECT_EQ(display.ChangeMode(m), plat::DisplayChange::Failed);
}
