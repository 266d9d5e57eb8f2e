#include "CoreFixture.h"
#include "core/SystemInfo.h"

#include <filesystem>

TEST(IsVistaOrLaterFrom, VersionsAndSystemFiles)
{
    auto yes = [] { return true; };
    auto no = [] { return false; };
    EXPECT_FALSE(IsVistaOrLaterFrom(false, 2, 6, yes));
    EXPECT_FALSE(IsVistaOrLaterFrom(true, 1, 6, yes)); // 9x, whatever it holds
    EXPECT_TRUE(IsVistaOrLaterFrom(true, 2, 6, no));
    EXPECT_TRUE(IsVistaOrLaterFrom(true, 2, 10, no));
    EXPECT_TRUE(IsVistaOrLaterFrom(true, 2, 5, yes)); // compatibility mode
    EXPECT_FALSE(IsVistaOrLaterFrom(true, 2, 5, no));
}

TEST(IsSameFloat, WithinOneMillionth)
{
    EXPECT_TRUE(IsSameFloat(1.0f, 1.0000005f));
    EXPECT_FALSE(IsSameFloat(1.0f, 1.00001f));
    EXPECT_TRUE(IsSameFloat(-2.5f, -2.5f));
    EXPECT_FALSE(IsSameFloat(0.0f, -0.00001f));
}

TEST(DisplayVendorIdFrom, PrimaryAdapterOnly)
{
    testsupport::TempDir root;
    auto card = [&](const std::string& name, const char* bootVga, const char* vendor) {
        std::filesystem::create_directories(root.path() / name / "device");
        testsupport::WriteFileBytes(root.file(name + "/device/boot_vga"), bootVga);
        testsupport::WriteFileBytes(root.file(name + "/device/vendor"), vendor);
    };
    EXPECT_EQ(DisplayVendorIdFrom(root.str()), 0u);
    card("card0", "0\n", "0x8086\n");
    EXPECT_EQ(DisplayVendorIdFrom(root.str()), 0u); // not the primary one
    card("card1", "1\n", "0x10de\n");
    card("card1-HDMI-A-1", "1\n", "0x1002\n"); // a connector, not a card
    EXPECT_EQ(DisplayVendorIdFrom(root.str()), 0x45443031u); // "10DE", low byte first
    EXPECT_EQ(DisplayVendorIdFrom(root.str() + "/missing"), 0u);
}

class SystemInfoTest : public CoreFixture {};

TEST_F(SystemInfoTest, AnswersComeFromTheSystemLayer)
{
    EXPECT_TRUE(IsVistaOrLater());
    EXPECT_TRUE(IsWinNT());
    EXPECT_TRUE(IsAdminUser());
    system.SetProcessorCount(0);
    EXPECT_EQ(GetProcessorCount(), 1);
    system.SetProcessorCount(12);
    EXPECT_EQ(GetProcessorCount(), 12);
    ResetAffinityAndFpu();
    EXPECT_EQ(system.AffinityResets(), 1);
    EXPECT_EQ(system.FpuMasks(), 1);
    EXPECT_EQ(GetProductCaption(), "Orvanta ZQ");
    uint32_t id = 77;
    GetDisplayVendorId(&id);
    EXPECT_NE(id, 77u); // always written
}

TEST_F(SystemInfoTest, TimerPeriodIsAFlag)
{
    EndTimerPeriod(); // without a begin: nothing
    EXPECT_FALSE(TimerPeriodActive());
    BeginTimerPeriod();
    BeginTimerPeriod();
    EXPECT_TRUE(TimerPeriodActive());
    EndTimerPeriod();
    EXPECT_FALSE(TimerPeriodActive());
}

namespace {
long FakeQuery(int* on)
{
    *on = 1;
    return 0;
}
long FakeEnable(unsigned) { return 0; }
} // namespace

TEST_F(SystemInfoTest, CompositionFunctionsAreBoundFromTheDisplayLayer)
{
    BindOptionalApis();
    EXPECT_EQ(DwmIsCompositionEnabled, nullptr); // X11 has none
    EXPECT_EQ(DwmEnableComposition, nullptr);
    display.SetComposition({FakeQuery, FakeEnable});
    BindOptionalApis();
    ASSERT_NE(DwmIsCompositionEnabled, nullptr);
    int on = 0;
    EXPECT_EQ(DwmIsCompositionEnabled(&on), 0);
    EXPECT_EQ(on, 1);
    UnbindOptionalApis();
    EXPECT_EQ(DwmIsCompositionEnabled, nullptr);
    EXPECT_EQ(DwmEnableComposition, nullptr);
}
