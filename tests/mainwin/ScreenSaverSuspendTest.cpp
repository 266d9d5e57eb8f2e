/*
 * Checks that starting a recording takes two inhibit holds from the platform, one on the screen
 * saver and one on idling, and that stopping gives both back exactly once. Each test drives a
 * ScreenSaverSuspension whose requests land in an InhibitFake, installed as the platform's inhibit
 * service, and then reads the fake's holds and its count of stray releases. The global
 * StopScreenSaver decides whether anything is requested at all, so the fixture switches it on for
 * each test and puts it back afterwards. A table at the end pins which output types suspend the
 * screen saver.
 */
#include "core/Settings.h"
#include "core/SystemInfo.h"
#include "mainwin/ScreenSaverSuspend.h"
#include "platform/Platform.h"
#include "platform/display/InhibitFake.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using plat::InhibitKind;

class ScreenSaverSuspendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The setting is a process-wide global, so its value is kept here and restored in
        // TearDown; otherwise a test that switches it off would change the tests that run later.
        m_savedSetting = StopScreenSaver;
        StopScreenSaver = true;
    }
    void TearDown() override { StopScreenSaver = m_savedSetting; }

    int Held(InhibitKind kind) const { return m_fake.HeldCount(kind); }
    bool NothingHeld() const { return m_fake.Holds().empty(); }

    // Declaration order matters. Members are destroyed in reverse, so the suspension, which gives
    // back its holds when destroyed, goes first while the platform and the fake it points to still
    // exist.
    plat::InhibitFake m_fake;
    plat::ScopedPlatform m_platform{plat::Platform{.inhibit = &m_fake}};
    ScreenSaverSuspension m_suspension;

private:
    bool m_savedSetting = false;
};

TEST_F(ScreenSaverSuspendTest, RecordingHoldsBothUntilStop)
{
    m_suspension.SuspendScreenSaver();
    EXPECT_TRUE(m_suspension.ScreenSaverSuspended());
    EXPECT_TRUE(m_suspension.PowerSchemeSwitched());
    EXPECT_EQ(Held(InhibitKind::ScreenSaver), 1);
    EXPECT_EQ(Held(InhibitKind::Idle), 1);
    for (const auto& [handle, hold] : m_fake.Holds()) {
        EXPECT_EQ(hold.application, GetProductCaption());
        EXPECT_FALSE(hold.reason.empty());
    }

    m_suspension.RestoreScreenSaver();
    EXPECT_TRUE(NothingHeld());
    EXPECT_FALSE(m_suspension.ScreenSaverSuspended());
    EXPECT_FALSE(m_suspension.PowerSchemeSwitched());
    EXPECT_EQ(m_fake.StrayReleases(), 0);
}

TEST_F(ScreenSaverSuspendTest, SettingOffTouchesNothing)
{
    StopScreenSaver = false;
    m_suspension.SuspendScreenSaver();
    EXPECT_FALSE(m_suspension.ScreenSaverSuspended());
    EXPECT_FALSE(m_suspension.PowerSchemeSwitched());
    m_suspension.RestoreScreenSaver();
    // Zero calls, not just zero holds: with the setting off the service must not even be asked.
    EXPECT_EQ(m_fake.InhibitCalls(), 0);
    EXPECT_EQ(m_fake.StrayReleases(), 0);
}

// A stop after a start that failed (nothing was suspended), a second stop,
// and the destroy after a quit all restore with nothing held.
TEST_F(ScreenSaverSuspendTest, RestoreWithNothingHeldGivesNothingBack)
{
    m_suspension.RestoreScreenSaver();
    EXPECT_EQ(m_fake.StrayReleases(), 0);

    m_suspension.SuspendScreenSaver();
    m_suspension.RestoreScreenSaver();
    m_suspension.RestoreScreenSaver();
    EXPECT_TRUE(NothingHeld());
    EXPECT_EQ(m_fake.StrayReleases(), 0);
}

TEST_F(ScreenSaverSuspendTest, ExitDuringRecordingGivesBack)
{
    {
        ScreenSaverSuspension suspension;
        suspension.SuspendScreenSaver();
        // Two holds are one for the screen saver and one for idling. They must be gone after the
        // closing brace, with no explicit restore call.
        EXPECT_EQ(m_fake.Holds().size(), 2u);
    }
    EXPECT_TRUE(NothingHeld());
    EXPECT_EQ(m_fake.StrayReleases(), 0);
}

// The next file of a split capture starts again without a stop between.
TEST_F(ScreenSaverSuspendTest, NextFileOfASplitKeepsTheOneHold)
{
    m_suspension.SuspendScreenSaver();
    m_suspension.SuspendScreenSaver();
    EXPECT_EQ(Held(InhibitKind::ScreenSaver), 1);
    EXPECT_EQ(Held(InhibitKind::Idle), 1);
    m_suspension.RestoreScreenSaver();
    EXPECT_TRUE(NothingHeld());

    // And a new recording after the stop holds again.
    m_suspension.SuspendScreenSaver();
    EXPECT_EQ(m_fake.Holds().size(), 2u);
}

TEST_F(ScreenSaverSuspendTest, OnlyWhatWasGrantedIsGivenBack)
{
    struct Case {
        const char* name;
        bool saverService;
        bool idleService;
    };
    const Case cases[] = {
        {"no screen saver service", false, true},
        {"no idle service", true, false},
        {"no service at all", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::InhibitFake fake;
        // Stands in for the fixture's platform during this case, so availability and counts start
        // fresh. It is declared before the suspension and therefore outlives it.
        plat::ScopedPlatform platform{plat::Platform{.inhibit = &fake}};
        fake.SetAvailable(InhibitKind::ScreenSaver, c.saverService);
        fake.SetAvailable(InhibitKind::Idle, c.idleService);
        ScreenSaverSuspension suspension;
        suspension.SuspendScreenSaver();
        EXPECT_EQ(suspension.ScreenSaverSuspended(), c.saverService);
        EXPECT_EQ(suspension.PowerSchemeSwitched(), c.idleService);
        EXPECT_EQ(fake.HeldCount(InhibitKind::ScreenSaver), c.saverService ? 1 : 0);
        EXPECT_EQ(fake.HeldCount(InhibitKind::Idle), c.idleService ? 1 : 0);
        suspension.RestoreScreenSaver();
        EXPECT_TRUE(fake.Holds().empty());
        // A refused request must leave nothing to release; giving back a hold that was never
        // granted would be counted here.
        EXPECT_EQ(fake.StrayReleases(), 0);
    }
}

TEST(ScreenSaverCapTypes, OnlyVideoTypesSuspend)
{
    struct Case {
        int32_t capType;
        bool suspends;
    };
    // Types 6 and 7, the picture outputs, do not suspend, nor does the unset type 0.
    const Case cases[] = {{1, true},   {2, false},  {3, true},   {4, false}, {5, false},
                          {6, false},  {7, false},  {8, true},   {9, false}, {10, false},
                          {11, true},  {12, false}, {13, true},  {14, false}, {0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(CapTypeSuspendsScreenSaver(c.capType), c.suspends) << "type " << c.capType;
}

} // namespace
