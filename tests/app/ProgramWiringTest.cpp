// The wiring of the shipped program, checked on exactly what app/main.cpp
// installs: every required slot of both bundles is filled, every empty
// optional one states its fall-back, and the program's end empties them.
#include "app/ShippedProgram.h"
#include "capture/CaptureStart.h"
#include "core/ProgramServices.h"
#include "platform/Platform.h"
#include "platform/xlib/XErrors.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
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

// The slots of the services bundle and of its settings hooks, by name.
ServiceSlotBase* FindServiceSlot(ProgramServices& services, const std::string& name)
{
    for (const ServiceSlotList* list : {&services.Slots(), &services.settings.Slots()})
        for (ServiceSlotBase* slot : *list)
            if (slot->Name() == name)
                return slot;
    return nullptr;
}

std::set<std::string> EmptySlots()
{
    std::set<std::string> empty;
    for (const WiringSlot& slot : ::ProgramWiring(plat::CurrentPlatform(), ProgramServicesBundle()))
        if (!slot.installed)
            empty.insert(slot.name);
    return empty;
}

// What the shipped program leaves empty before its main form exists: the
// form's services (the entry installs what the factory made), the current
// folder, which is the process's own, and the diagnostics, which only the
// tests' probe program fills. Anything else empty is a slot app/main.cpp
// forgot.
const std::set<std::string> kEmptyBeforeTheMainForm = {
    "platform diagnostics layer",
    "main window services",
    "settings current folder",
    "settings current folder change",
};

// Slots gathered into the bundles from hooks and pointers that app/main.cpp
// used to leave to fall-backs of their readers.
const char* const kGatheredSlots[] = {
    "option window services",
    "speed-test screen copy",
    "AVI frame encoder factory",
    "settings registry",
    "settings program folder",
    "settings documents folder",
    "settings folder maker",
    "settings screen width",
    "settings screen height",
    "settings display vendor",
    "settings default AVI compressor choice",
    "settings codec state allocation",
    "settings PCM format",
    "settings default PCM format",
    "settings default Windows Media video codec",
    "settings default Windows Media audio codec",
    "settings default QuickTime codecs",
    "settings main form top",
    "settings main form left",
    "settings main form width",
    "settings main form menu bar",
    "settings main form top change",
    "settings main form left change",
    "settings main form menu bar removal",
    "AVI capture type",
    "own-writer AVI capture type",
    "Windows Media capture type",
    "RealMedia capture type",
    "QuickTime capture type",
    "capture owner",
};

TEST_F(ProgramWiring, TheShippedProgramFillsEveryRequiredSlot)
{
    ShippedProgram program{[] {}};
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
        ShippedProgram program{[] {}};
    }
    for (const WiringSlot& slot : ::ProgramWiring(plat::CurrentPlatform(), ProgramServicesBundle()))
        EXPECT_FALSE(slot.installed) << slot.name;
}

TEST_F(ProgramWiring, TheShippedProgramLeavesOnlyTheFormsSlotsEmpty)
{
    ShippedProgram program{[] {}};
    EXPECT_EQ(EmptySlots(), kEmptyBeforeTheMainForm);
}

// Each gathered slot left out of app/main.cpp is seen: a required one is
// named by the start-up check, an optional one shows as empty with its
// fall-back, beyond what the program leaves empty anyway.
TEST_F(ProgramWiring, AGatheredSlotLeftEmptyIsSeen)
{
    for (const char* name : kGatheredSlots) {
        SCOPED_TRACE(name);
        ShippedProgram program{[] {}};
        ServiceSlotBase* slot = FindServiceSlot(ProgramServicesBundle(), name);
        ASSERT_NE(slot, nullptr);
        EXPECT_TRUE(slot->Installed());
        slot->Clear();
        std::set<std::string> expected = kEmptyBeforeTheMainForm;
        expected.insert(name);
        EXPECT_EQ(EmptySlots(), expected);
        if (slot->Need() == SlotNeed::Required) {
            EXPECT_EQ(CheckProgramWiring(plat::CurrentPlatform(), ProgramServicesBundle()), std::string(name) + "\n");
        } else {
            EXPECT_EQ(CheckProgramWiring(plat::CurrentPlatform(), ProgramServicesBundle()), "");
            EXPECT_STRNE(slot->FallBack(), "");
        }
    }
}

TEST_F(ProgramWiring, TheCheckNamesAnEmptyRequiredSlot)
{
    ShippedProgram program{[] {}};
    ProgramServicesBundle().mouseButtons.Clear();
    plat::Platform platform = plat::CurrentPlatform();
    platform.engine = nullptr;
    const std::string missing = CheckProgramWiring(platform, ProgramServicesBundle());
    EXPECT_EQ(missing, "platform engine layer\nmouse buttons reader\n");
    // An optional slot never counts as missing.
    ProgramServicesBundle().wmvType.Clear();
    platform.clock = nullptr;
    EXPECT_EQ(CheckProgramWiring(platform, ProgramServicesBundle()), missing);
}

// A lost X connection closes the main window with what the entry hands in,
// and finishes the capture at exit; the program's end takes both back.
TEST_F(ProgramWiring, ALostDisplayClosesTheMainWindowTheEntryNamed)
{
    int closes = 0;
    {
        ShippedProgram program{[&] { ++closes; }};
        plat::xlib::IConnectionLoss* loss = plat::CurrentPlatform().connectionLoss;
        ASSERT_NE(loss, nullptr);
        loss->OnLost();
        EXPECT_EQ(closes, 1);
        loss->AtExit(); // no capture: nothing to finish
    }
    EXPECT_EQ(plat::CurrentPlatform().connectionLoss, nullptr);
}

using ProgramWiringDeathTest = ProgramWiring;

TEST_F(ProgramWiringDeathTest, AnEmptyRequiredSlotNamesItselfWhenUsed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ProgramServicesBundle().Clear();
    EXPECT_DEATH(ProgramServicesBundle().mouseButtons.Get(), "the mouse buttons reader was used before it was installed");
    EXPECT_DEATH(ProgramServicesBundle().mainWindow.Get(), "main window factory");
    EXPECT_DEATH(ProgramServicesBundle().optionWindow.Get(), "option window services");
    EXPECT_DEATH(ProgramServicesBundle().screenCopy.Get(), "speed-test screen copy");
}

} // namespace
