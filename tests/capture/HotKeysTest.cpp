// The global hot keys: atoms, registration for the window, the engine's
// table of accepted keys, and the message naming refused keys.
#include "capture/HotKeys.h"

#include "core/Settings.h"
#include "platform/Platform.h"
#include "platform/engine/SyntheticEngine.h"
#include "platform/hotkeys/FakeHotKeys.h"
#include "platform/hotkeys/HotKeys.h"
#include "platform/hotkeys/VirtualKeys.h"
#include "platform/messages/ManualClock.h"
#include "platform/vcl/DialogsFake.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Sets up fakes for the system's hot keys, dialogs and engine, plus a window that notes the id of
// each hot key message. The order of the members matters: platform holds pointers to the fakes and
// the window's callback writes to pressed, so these are declared first and destroyed last.
class HotKeysFixture : public ::testing::Test {
protected:
    plat::ManualClock clock{1000};
    plat::FakeHotKeys keys;
    plat::FakeDialogs dialogs;
    plat::SyntheticEngine engine;
    plat::ScopedPlatform platform{
        plat::Platform{.clock = &clock, .dialogs = &dialogs, .engine = &engine, .hotKeys = &keys}};
    std::vector<plat::WPARAM> pressed;
    plat::HWND window = plat::CreateWindowHandle("TORVANTAWIN", [this](plat::HWND, plat::UINT msg, plat::WPARAM w,
                                                                          plat::LPARAM) -> plat::LRESULT {
        if (msg == plat::WM_HOTKEY)
            pressed.push_back(w);
        return 0;
    });

    HotKeysFixture()
    {
        ResetSettingsToDefaults();
        // Stop is F6, Pause F7 and the marker F10. The two speed keys are Shift+F4 and Shift+F3,
        // with the modifier kept as a flag inside the shortcut value.
        StartHotKey = plat::VK_F1 + 4; // F5
        StopHotKey = plat::VK_F1 + 5;
        PauseHotKey = plat::VK_F1 + 6;
        FpsUpHotKey = plat::kShortCutShift | (plat::VK_F1 + 3);
        FpsDownHotKey = plat::kShortCutShift | (plat::VK_F1 + 2);
        AsfMarkerHotKey = plat::VK_F1 + 9;
    }
    // Settings, atoms and the wish for the marker key are global and would carry over into the
    // next test. The keys are given back while the engine, the window and the fakes still exist.
    ~HotKeysFixture() override
    {
        EXPECT_TRUE(SetMarkerHotKeyWanted(false)); // giving the key back cannot fail
        UnregisterHotKeys();
        engine.EngineShutdown();
        plat::DestroyWindowHandle(window);
        ResetSettingsToDefaults();
    }
    // Returns a copy, so it has to be fetched again after every change of the keys.
    std::vector<plat::EngineHotKey> EngineTable() { return engine.Settings().hotKeys; }
};

// Follows the marker key through its whole life: absent after registration, taken on request, kept
// over a new registration, then given back without disturbing the other five.
TEST_F(HotKeysFixture, DefaultsRegisterFiveKeysUnderTheirFirstAtomsAndTheMarkerWhenWanted)
{
    ASSERT_TRUE(RegisterHotKeysFor(window));
    EXPECT_TRUE(dialogs.MessageBoxes().empty());
    EXPECT_EQ(HotKeyAtoms[kHotKeySlotAsfMarker], 0u); // not until a marker type records
    EXPECT_FALSE(keys.PressShortCut(AsfMarkerHotKey));
    EXPECT_EQ(EngineTable().size(), 5u);
    ASSERT_TRUE(SetMarkerHotKeyWanted(true));
    // Asking twice must not take the key twice: the table and the grabbed keys are counted as six
    // below.
    ASSERT_TRUE(SetMarkerHotKeyWanted(true)); // once
    struct Case {
        int slot;
        const char* atomName;
        uint16_t shortcut;
    } cases[] = {{kHotKeySlotStart, "QxStart0", StartHotKey},     {kHotKeySlotStop, "QxStop0", StopHotKey},
                 {kHotKeySlotPause, "QxPause0", PauseHotKey},     {kHotKeySlotFpsUp, "QxFpsUp0", FpsUpHotKey},
                 {kHotKeySlotFpsDown, "QxFpsDown0", FpsDownHotKey}, {kHotKeySlotAsfMarker, "QxAsfMarker0", AsfMarkerHotKey}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.atomName);
        const uint32_t atom = HotKeyAtoms[size_t(c.slot)];
        EXPECT_NE(atom, 0u);
        EXPECT_EQ(keys.GlobalFindAtom(c.atomName), atom);
        EXPECT_EQ(HotKeySlotOfId(atom), c.slot);
        // Emptied so that each case sees only its own message, whose wParam must be the atom of
        // the pressed key. The queue is run before pressed is read.
        pressed.clear();
        ASSERT_TRUE(keys.PressShortCut(c.shortcut));
        plat::RunUntilIdle();
        EXPECT_EQ(pressed, std::vector<plat::WPARAM>{atom});
    }
    EXPECT_EQ(HotKeyAtoms[kHotKeySlotAreaView], 0u);
    EXPECT_EQ(HotKeyAtoms[kHotKeySlotDrawMode], 0u);
    auto table = EngineTable();
    ASSERT_EQ(table.size(), 6u);
    // The engine's table follows the order start, stop, pause, faster, slower, marker. Each entry
    // holds the key and its modifiers apart, with the atom as its id.
    EXPECT_EQ(table[3], (plat::EngineHotKey{plat::VK_F1 + 3, plat::MOD_SHIFT, HotKeyAtoms[kHotKeySlotFpsUp]}));
    EXPECT_EQ(table[5].atom, HotKeyAtoms[kHotKeySlotAsfMarker]);
    EXPECT_EQ(keys.Grabbed().size(), 6u);

    // A new registration keeps the wish; letting go removes the key from
    // the system and the engine and leaves the others.
    ASSERT_TRUE(RegisterHotKeysFor(window));
    EXPECT_NE(HotKeyAtoms[kHotKeySlotAsfMarker], 0u);
    // Kept to show that the entry still has the same atom after the marker key is gone.
    const uint32_t fpsUp = HotKeyAtoms[kHotKeySlotFpsUp];
    ASSERT_TRUE(SetMarkerHotKeyWanted(false));
    EXPECT_EQ(HotKeyAtoms[kHotKeySlotAsfMarker], 0u);
    EXPECT_EQ(keys.GlobalFindAtom("QxAsfMarker0"), 0u);
    EXPECT_FALSE(keys.PressShortCut(AsfMarkerHotKey));
    table = EngineTable();
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[3], (plat::EngineHotKey{plat::VK_F1 + 3, plat::MOD_SHIFT, fpsUp}));
    // The withdrawn wish is remembered too: registering again does not bring the marker key back.
    ASSERT_TRUE(RegisterHotKeysFor(window));
    EXPECT_EQ(HotKeyAtoms[kHotKeySlotAsfMarker], 0u);
}

// A refused marker key leaves its slot at 0 and the engine with its five keys. Withdrawing the
// wish then succeeds, although there is no key to give back.
TEST_F(HotKeysFixture, AMarkerKeyHeldElsewhereIsReportedAsNotTaken)
{
    ASSERT_TRUE(RegisterHotKeysFor(window));
    keys.SetHeldElsewhere(plat::VK_F1 + 9, 0);
    EXPECT_FALSE(SetMarkerHotKeyWanted(true));
    EXPECT_EQ(HotKeyAtoms[kHotKeySlotAsfMarker], 0u);
    EXPECT_EQ(EngineTable().size(), 5u);
    EXPECT_TRUE(SetMarkerHotKeyWanted(false));
}

TEST_F(HotKeysFixture, RefusedKeysAreNamedOnceAndLeftOutOfTheEngine)
{
    keys.SetHeldElsewhere(plat::VK_F1 + 4, 0);
    keys.SetHeldElsewhere(plat::VK_F1 + 5, 0);
    // The answer is queued beforehand because the message box opens inside RegisterHotKeysFor.
    dialogs.QueueButton(1);
    EXPECT_FALSE(RegisterHotKeysFor(window));
    const auto boxes = dialogs.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // Both refused keys are listed in a single box, and Pause, which was accepted, is not named.
    EXPECT_NE(boxes[0].text.find("\r\n\r\nKey : Start, Stop"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[0].text.find("Pause"), std::string::npos);
    EXPECT_EQ(HotKeyAtoms[kHotKeySlotStart], 0u);
    EXPECT_EQ(HotKeyAtoms[kHotKeySlotStop], 0u);
    EXPECT_EQ(keys.GlobalFindAtom("QxStart0"), 0u); // the atom went with the key
    // Five keys less the two refused: one refusal does not stop the rest from being registered.
    EXPECT_EQ(EngineTable().size(), 3u);
}

// A shortcut of 0 is passed over: the slot stays 0, the call still succeeds, and four of the five
// keys reach the engine.
TEST_F(HotKeysFixture, NoShortcutIsNoKeyAndNoError)
{
    PauseHotKey = 0;
    EXPECT_TRUE(RegisterHotKeysFor(window));
    EXPECT_EQ(HotKeyAtoms[kHotKeySlotPause], 0u);
    EXPECT_EQ(EngineTable().size(), 4u);
}

// A second registration replaces the first, so there are five grabbed keys and not ten. The atom
// name ends in 0 again, and a single UnregisterHotKeys afterwards is enough to remove both the
// keys and the atom.
TEST_F(HotKeysFixture, RegisteringAgainLeavesEachKeyOnce)
{
    ASSERT_TRUE(RegisterHotKeysFor(window));
    ASSERT_TRUE(RegisterHotKeysFor(window));
    EXPECT_EQ(keys.Grabbed().size(), 5u);
    EXPECT_EQ(EngineTable().size(), 5u);
    EXPECT_NE(keys.GlobalFindAtom("QxStart0"), 0u);
    EXPECT_EQ(keys.GlobalFindAtom("QxStart1"), 0u);

    UnregisterHotKeys();
    EXPECT_TRUE(keys.Grabbed().empty());
    EXPECT_EQ(keys.GlobalFindAtom("QxStart0"), 0u);
    EXPECT_FALSE(keys.PressShortCut(StartHotKey));
}

} // namespace
