// The test system services: what callers' tests rely on.
#include "platform/system/RecordingSystem.h"

#include "platform/Platform.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using plat::MutexStatus;
using plat::PriorityClass;

// Tests the recording double that other tests put in place of the real system services. Program
// starts and desktop opens end up in lists, while mutexes, running copies and priorities are
// simulated inside the object. Calls such as FailStartsOf, HoldElsewhere and RefusePriority
// arrange an outcome for the requests that follow, so their place in a test matters.
TEST(RecordingSystem, RecordsProgramsAndAppliesTheOpenerRule)
{
    plat::RecordingSystem fake;
    // Makes plat::System() return the fake until the end of the test. Declared after the fake, it
    // is undone before the fake is destroyed.
    plat::ScopedPlatform scope({.system = &fake});
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir.file("a.jpg"), "x");

    const plat::StartResult first = plat::System().StartProgram({"/opt/orvanta/QXPlayZq", "/home/u/Capture Data"}, {});
    EXPECT_TRUE(first.started);
    fake.FailStartsOf("/opt/orvanta/TAVOSysCt");
    const plat::StartResult missing = plat::System().StartProgram({"/opt/orvanta/TAVOSysCt", "/autoshutdown"}, "/tmp");
    EXPECT_FALSE(missing.started);
    // Two starts were asked for, but the one that failed is not listed.
    ASSERT_EQ(fake.Started().size(), 1u);
    EXPECT_EQ(fake.Started()[0].argv, (std::vector<std::string>{"/opt/orvanta/QXPlayZq", "/home/u/Capture Data"}));

    EXPECT_EQ(fake.OpenWithDesktop(dir.file("a.jpg")), plat::OpenResult::Started);
    EXPECT_EQ(fake.OpenWithDesktop("https://example.com/help"), plat::OpenResult::Started);
    EXPECT_EQ(fake.OpenWithDesktop("file:///etc/passwd"), plat::OpenResult::Refused);
    EXPECT_EQ(fake.Opened(), (std::vector<std::string>{dir.file("a.jpg"), "https://example.com/help"}));
}

TEST(RecordingSystem, SimulatesTheOtherProcessForMutexesAndHandOff)
{
    plat::RecordingSystem fake;
    {
        plat::MutexAttempt mine = fake.TryCreateNamedMutex("Velmora_Trevalux");
        ASSERT_EQ(mine.status, MutexStatus::Owned);
        EXPECT_TRUE(fake.NamedMutexExists("Velmora_Trevalux"));
        EXPECT_EQ(fake.TryCreateNamedMutex("Velmora_Trevalux").status, MutexStatus::HeldElsewhere);
    }
    EXPECT_FALSE(fake.NamedMutexExists("Velmora_Trevalux"));
    fake.HoldElsewhere("Velmora_Se8f2a1w9gt8s");
    EXPECT_EQ(fake.TryCreateNamedMutex("Velmora_Se8f2a1w9gt8s").status, MutexStatus::HeldElsewhere);
    fake.SetMutexesUnavailable(true);
    // Nobody holds "x", so this answer comes from the switch alone.
    EXPECT_EQ(fake.TryCreateNamedMutex("x").status, MutexStatus::Unavailable);

    int activations = 0;
    auto listener = fake.ListenForActivation("TOrvantaWin", [&] { ++activations; });
    ASSERT_TRUE(listener);
    // Registered as "TOrvantaWin" and found as "TORVANTAWIN": the case of a class name does not
    // count.
    EXPECT_TRUE(fake.SignalRunningInstance("TORVANTAWIN"));
    EXPECT_FALSE(fake.SignalRunningInstance("TTREVSUTWIN"));
    // Stands for a copy in another process, so signalling it succeeds without running the callback
    // above.
    fake.SimulateRunningInstance("TTrevsutWin");
    EXPECT_TRUE(fake.SignalRunningInstance("TTREVSUTWIN"));
    listener.reset();
    EXPECT_FALSE(fake.SignalRunningInstance("TORVANTAWIN"));
    // Only the first signal reached the listener, yet all four attempts are recorded, including
    // the two that returned false.
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(fake.Signalled().size(), 4u);
}

TEST(RecordingSystem, RefusedPrioritiesKeepTheCurrentClass)
{
    plat::RecordingSystem fake;
    fake.RefusePriority(PriorityClass::AboveNormal);
    EXPECT_FALSE(fake.SetPriorityClass(PriorityClass::AboveNormal));
    // Normal is the class the fake starts with, and a refusal leaves it in place.
    EXPECT_EQ(fake.GetPriorityClass(), PriorityClass::Normal);
    EXPECT_TRUE(fake.SetPriorityClass(PriorityClass::High));
    EXPECT_EQ(fake.GetPriorityClass(), PriorityClass::High);
}

} // namespace
