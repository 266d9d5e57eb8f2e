// The wiring of the shipped program, checked on exactly what app/main.cpp
// installs: every required slot of both bundles is filled, every empty
// optional one states its fall-back, and the program's end empties them.
#include "app/ShippedProgram.h"
#include "capture/CaptureStart.h"
#include "core/ProgramServices.h"
#include "platform/Platform.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class ProgramWiring : public ::testing::Test {
protected:
    // The backends connect to nothing they find in the test's environment.
    ProgramWiring()
    {
        ::unsetenv("DISPLAY");
        ::setenv("XDG_CONFIG_HOME", home.str().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", home.str().c_str(), 1);
        ::setenv("PULSE_SERVER", (home.str() + "/no-server").c_str(), 1);
    }
    testsupport::TempDir home;
};

TEST_F(ProgramWiring, TheShippedProgramFillsEveryRequiredSlot)
{
    ShippedProgram program;
    EXPECT_EQ(CheckProgramWiring(plat::CurrentPlatform(), ProgramServicesBundle()), "");
    for (const WiringSlot& slot : ::ProgramWiring(plat::CurrentPlatform(), ProgramServicesBundle())) {
        if (slot.need == SlotNeed::Optional && !slot.installed) {
            EXPECT_FALSE(slot.fallBack.empty()) << slot.name << " is empty and says nothing of its fall-back";
            std::printf("optional, not installed: %s (%s)\n", slot.name.c_str(), slot.fallBack.c_str());
        }
    }
    // The codec-choice recording shows the compressor dialog.
    EXPECT_TRUE(ProgramServicesBundle().aviSaveOptionsDialog.Installed());
    // The types that record with the shipped writers.
    for (CaptureClassKind kind : {CaptureClassKind::Avi, CaptureClassKind::Avi2, CaptureClassKind::Image})
        EXPECT_TRUE(CaptureTypeAvailable(kind)) << int(kind);
}

TEST_F(ProgramWiring, TheProgramsEndEmptiesBothBundles)
{
    {
        ShippedProgram program;
    }
    for (const WiringSlot& slot : ::ProgramWiring(plat::CurrentPlatform(), ProgramServicesBundle()))
        EXPECT_FALSE(slot.installed) << slot.name;
    EXPECT_FALSE(ProgramServicesBundle().settings.registry);
}

TEST_F(ProgramWiring, TheCheckNamesAnEmptyRequiredSlot)
{
    ShippedProgram program;
    ProgramServicesBundle().mouseButtons.Clear();
    plat::Platform platform = plat::CurrentPlatform();
    platform.engine = nullptr;
    const std::string missing = CheckProgramWiring(platform, ProgramServicesBundle());
    EXPECT_EQ(missing, "platform engine layer\nmouse buttons reader\n");
    // An optional slot never counts as missing.
    ProgramServicesBundle().wmvType.Clear();
    platform.mixer = nullptr;
    EXPECT_EQ(CheckProgramWiring(platform, ProgramServicesBundle()), missing);
}

using ProgramWiringDeathTest = ProgramWiring;

TEST_F(ProgramWiringDeathTest, AnEmptyRequiredSlotNamesItselfWhenUsed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ProgramServicesBundle().Clear();
    EXPECT_DEATH(ProgramServicesBundle().mouseButtons.Get(), "the mouse buttons reader was used before it was installed");
    EXPECT_DEATH(ProgramServicesBundle().mainWindow.Get(), "main window factory");
}

} // namespace
