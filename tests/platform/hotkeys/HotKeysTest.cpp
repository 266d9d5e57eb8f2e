/*
 * Exercises hot key registration without an X server. A fake key object stands in for the system,
 * and its presses post WM_HOTKEY to a real message window whose handler records them. Because the
 * message is queued, a test has to run the queue before it looks at what arrived. The later tests
 * need no fixture: they check the atom table, the splitting of short cuts, the mapping of virtual
 * keys to keysyms, and how the X11 object behaves when its display cannot be reached.
 */
#include "platform/hotkeys/FakeHotKeys.h"
#include "platform/hotkeys/VirtualKeys.h"

#include "platform/messages/ManualClock.h"
#include "platform/messages/Messages.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>

using namespace plat;

namespace {

struct Received {
    WPARAM id;
    LPARAM lParam;
};

class FakeHotKeysTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The handler captures this fixture, so the window has to be destroyed before the fixture
        // goes, which TearDown does. It records only WM_HOTKEY, so other messages cannot disturb
        // the counts.
        m_window = CreateWindowHandle("HotKeyTestWindow", [this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == WM_HOTKEY)
                m_got.push_back({w, l});
            return 0;
        });
        ASSERT_NE(m_window, 0u);
    }
    void TearDown() override { DestroyWindowHandle(m_window); }
    std::vector<Received> Take()
    {
        // Posted messages reach the handler only while the queue runs. The exchange then empties
        // the record, so the next Take returns only what was pressed after this one.
        RunUntilIdle();
        return std::exchange(m_got, {});
    }

    FakeHotKeys m_keys;
    HWND m_window = 0;
    std::vector<Received> m_got;
};

TEST_F(FakeHotKeysTest, ARegisteredKeyPostsItsIdToItsWindow)
{
    ASSERT_TRUE(m_keys.RegisterHotKey(m_window, 0xC001, 0, VK_F1 + 4));              // F5
    ASSERT_TRUE(m_keys.RegisterHotKey(m_window, 0xC002, MOD_SHIFT, VK_F1 + 3));      // Shift+F4
    ASSERT_TRUE(m_keys.RegisterHotKey(m_window, 7, MOD_CONTROL | MOD_ALT, 'K'));     // Ctrl+Alt+K
    EXPECT_TRUE(m_keys.Press(VK_F1 + 4));
    EXPECT_TRUE(m_got.empty()); // posted, not called
    auto got = Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 0xC001u);
    // The low word of lParam holds the modifiers and the high word the virtual key: plain F5 is
    // 0x74 with no modifier, giving 0x740000.
    EXPECT_EQ(got[0].lParam, LPARAM(0x74 << 16));
    EXPECT_FALSE(m_keys.Press(VK_F1 + 3)); // F4 without Shift is not ours
    // A short cut packs key and modifiers in one word: 0x2073 is the Shift bit 0x2000 plus key
    // 0x73, which is F4, so it meets the second registration.
    EXPECT_TRUE(m_keys.PressShortCut(0x2073));
    EXPECT_TRUE(m_keys.Press('K', MOD_ALT | MOD_CONTROL));
    got = Take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, 0xC002u);
    EXPECT_EQ(got[0].lParam, LPARAM(MOD_SHIFT | (0x73 << 16)));
    EXPECT_EQ(got[1].id, 7u);

    ASSERT_TRUE(m_keys.UnregisterHotKey(m_window, 0xC001));
    // Nothing is registered under the id any more, so a second removal reports failure.
    EXPECT_FALSE(m_keys.UnregisterHotKey(m_window, 0xC001));
    EXPECT_FALSE(m_keys.Press(VK_F1 + 4));
    EXPECT_TRUE(Take().empty());
}

TEST_F(FakeHotKeysTest, RefusesWhatIsTakenOrCannotBeGrabbed)
{
    m_keys.SetHeldElsewhere(VK_F1 + 5, 0); // F6 belongs to another program
    EXPECT_FALSE(m_keys.RegisterHotKey(m_window, 1, 0, VK_F1 + 5));
    // The hold above covers F6 without modifiers only; Shift+F6 is another combination and still
    // free.
    EXPECT_TRUE(m_keys.RegisterHotKey(m_window, 1, MOD_SHIFT, VK_F1 + 5));
    // One combination, one owner.
    EXPECT_FALSE(m_keys.RegisterHotKey(m_window, 2, MOD_SHIFT, VK_F1 + 5));
    EXPECT_FALSE(m_keys.RegisterHotKey(0, 3, 0, VK_F1));
    EXPECT_FALSE(m_keys.RegisterHotKey(m_window + 1000, 3, 0, VK_F1));
    EXPECT_FALSE(m_keys.RegisterHotKey(m_window, 3, 0, 0x07)); // no such key
    // 0x100 is not a modifier flag that registration accepts.
    EXPECT_FALSE(m_keys.RegisterHotKey(m_window, 3, 0x100, VK_F1));
    // The six refusals must leave no trace in either list: only Shift+F6 under id 1 remains.
    EXPECT_EQ(m_keys.Registered().size(), 1u);
    EXPECT_EQ(m_keys.Grabbed().size(), 1u);
}

TEST_F(FakeHotKeysTest, RegisteringAnIdAgainReplacesItsKey)
{
    ASSERT_TRUE(m_keys.RegisterHotKey(m_window, 1, 0, VK_F1));
    ASSERT_TRUE(m_keys.RegisterHotKey(m_window, 1, 0, VK_F1)); // the same: still once
    EXPECT_EQ(m_keys.Grabbed().size(), 1u);
    ASSERT_TRUE(m_keys.RegisterHotKey(m_window, 1, 0, VK_F1 + 1));
    // Moving id 1 to F2 has to release F1 as well, otherwise the old key would stay grabbed with
    // no id behind it.
    EXPECT_EQ(m_keys.Grabbed(), (std::vector<HotKeyCombo>{{VK_F1 + 1, 0}}));
    EXPECT_FALSE(m_keys.Press(VK_F1));
    EXPECT_TRUE(m_keys.Press(VK_F1 + 1));
    EXPECT_EQ(Take().size(), 1u);
    // A refused replacement keeps the old key.
    m_keys.SetHeldElsewhere(VK_F1 + 2, 0);
    EXPECT_FALSE(m_keys.RegisterHotKey(m_window, 1, 0, VK_F1 + 2));
    EXPECT_TRUE(m_keys.Press(VK_F1 + 1));
}

TEST_F(FakeHotKeysTest, NoRepeatDropsTheRepeats)
{
    ASSERT_TRUE(m_keys.RegisterHotKey(m_window, 1, MOD_NOREPEAT, VK_F1));
    ASSERT_TRUE(m_keys.RegisterHotKey(m_window, 2, 0, VK_F1 + 1));
    m_keys.Press(VK_F1);
    // The third argument marks the press as an auto-repeat of a key still held down. Id 1 posts
    // once and id 2 twice, which makes the three messages expected below.
    m_keys.Press(VK_F1, 0, true);
    m_keys.Press(VK_F1 + 1);
    m_keys.Press(VK_F1 + 1, 0, true);
    const auto got = Take();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].id, 1u);
    EXPECT_EQ(got[1].id, 2u);
    EXPECT_EQ(got[2].id, 2u);
}

TEST(HotKeyAtoms, AreCountedPerNameAndUnique)
{
    FakeHotKeys keys;
    const ATOM start = keys.GlobalAddAtom("QxStart0");
    const ATOM stop = keys.GlobalAddAtom("QxStop0");
    // Atoms for names lie in 0xC000 to 0xFFFF; smaller values are integer atoms.
    ASSERT_GE(start, 0xC000);
    ASSERT_GE(stop, 0xC000);
    EXPECT_NE(start, stop);
    EXPECT_EQ(keys.GlobalAddAtom("qxstart0"), start); // names ignore case
    EXPECT_EQ(keys.GlobalFindAtom("QXSTART0"), start);
    EXPECT_EQ(keys.GlobalDeleteAtom(start), 0);
    EXPECT_EQ(keys.GlobalFindAtom("QxStart0"), start); // counted twice
    // Two adds under different case raised one count to 2, so the second delete is the one that
    // frees the name.
    EXPECT_EQ(keys.GlobalDeleteAtom(start), 0);
    EXPECT_EQ(keys.GlobalFindAtom("QxStart0"), 0);
    // Deleting returns 0 on success and the atom itself on failure.
    EXPECT_EQ(keys.GlobalDeleteAtom(start), start); // gone
    // A name of # and decimal digits stands for that number itself. 0 and 49152 (0xC000) fall
    // outside the integer atoms 1 to 0xBFFF and are refused.
    EXPECT_EQ(keys.GlobalAddAtom("#123"), 123);
    EXPECT_EQ(keys.GlobalAddAtom("#0"), 0);
    EXPECT_EQ(keys.GlobalAddAtom("#49152"), 0);
    EXPECT_GE(keys.GlobalAddAtom("#x"), 0xC000); // not a number: an ordinary name
    EXPECT_EQ(keys.GlobalAddAtom(""), 0);
    // 255 characters is the longest name allowed, so 256 is one too many.
    EXPECT_EQ(keys.GlobalAddAtom(std::string(256, 'a')), 0);
    // A freed atom is not handed out again at once.
    EXPECT_NE(keys.GlobalAddAtom("QxPause0"), start);
}

TEST(HotKeyAtoms, AFullTableRefusesMore)
{
    FakeHotKeys keys;
    int made = 0;
    // The range 0xC000 to 0xFFFF has exactly 0x4000 values, so each of these names gets an atom
    // and the next new name finds none left.
    for (int i = 0; i < 0x4000; ++i) {
        std::string name = "A";
        name += std::to_string(i);
        made += keys.GlobalAddAtom(name) != 0;
    }
    EXPECT_EQ(made, 0x4000);
    EXPECT_EQ(keys.GlobalAddAtom("one more"), 0);
    EXPECT_NE(keys.GlobalAddAtom("A5"), 0); // existing names still count up
}

TEST(ShortCuts, SplitIntoKeyAndModifiers)
{
    // The low byte is the key; 0x2000 is Shift, 0x4000 Ctrl and 0x8000 Alt. 0xE000 sets all three,
    // and 116 is 0x74 with none.
    struct {
        uint16_t shortcut;
        HotKeyCombo combo;
    } cases[] = {{116, {0x74, 0}},
                 {0x2073, {0x73, MOD_SHIFT}},
                 {0x4000 | 'S', {'S', MOD_CONTROL}},
                 {0x8000 | 0x79, {0x79, MOD_ALT}},
                 {0xE000 | '1', {'1', MOD_SHIFT | MOD_CONTROL | MOD_ALT}},
                 {0, {0, 0}}};
    for (const auto& c : cases)
        EXPECT_EQ(SplitShortCut(c.shortcut), c.combo) << c.shortcut;
}

TEST(VirtualKeys, MapToTheirKeysyms)
{
    // Letters map to the lower-case keysym and the OEM keys to their unshifted sign, so
    // VK_OEM_PLUS gives the equals sign. The last three codes have no keysym and must give 0.
    struct {
        uint32_t vk;
        uint32_t keysym;
    } cases[] = {{VK_F1, XK_F1},          {VK_F1 + 4, XK_F5},       {VK_F24, XK_F24},        {'A', XK_a},
                 {'Z', XK_z},             {'0', XK_0},              {'9', XK_9},             {VK_NUMPAD0, XK_KP_0},
                 {VK_NUMPAD0 + 9, XK_KP_9}, {VK_LEFT, XK_Left},     {VK_UP, XK_Up},          {VK_RIGHT, XK_Right},
                 {VK_DOWN, XK_Down},      {VK_SPACE, XK_space},     {VK_RETURN, XK_Return},  {VK_ESCAPE, XK_Escape},
                 {VK_TAB, XK_Tab},        {VK_BACK, XK_BackSpace},  {VK_INSERT, XK_Insert},  {VK_DELETE, XK_Delete},
                 {VK_HOME, XK_Home},      {VK_END, XK_End},         {VK_PRIOR, XK_Prior},    {VK_NEXT, XK_Next},
                 {VK_PAUSE, XK_Pause},    {VK_SNAPSHOT, XK_Print},  {VK_SCROLL, XK_Scroll_Lock},
                 {VK_MULTIPLY, XK_KP_Multiply}, {VK_ADD, XK_KP_Add}, {VK_SUBTRACT, XK_KP_Subtract},
                 {VK_DECIMAL, XK_KP_Decimal}, {VK_DIVIDE, XK_KP_Divide}, {VK_OEM_PLUS, XK_equal},
                 {VK_OEM_MINUS, XK_minus}, {VK_OEM_COMMA, XK_comma}, {VK_OEM_PERIOD, XK_period},
                 {VK_OEM_1, XK_semicolon}, {VK_OEM_2, XK_slash},   {VK_OEM_3, XK_grave},    {VK_OEM_4, XK_bracketleft},
                 {VK_OEM_5, XK_backslash}, {VK_OEM_6, XK_bracketright}, {VK_OEM_7, XK_apostrophe},
                 {0x07, 0},               {0x88, 0},                {0x5E, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(VirtualKeyToKeysym(c.vk), c.keysym) << std::hex << c.vk;
}

TEST(X11HotKeysWithoutDisplay, RefusesEveryKeyAtOnce)
{
    const auto start = std::chrono::steady_clock::now();
    auto keys = CreateX11HotKeys(":197");
    // The window is a real one, so the refusals below come from the display and not from a bad
    // handle.
    const HWND w = CreateWindowHandle("NoDisplayWindow", [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    EXPECT_FALSE(keys->RegisterHotKey(w, 1, 0, VK_F1 + 4));
    EXPECT_FALSE(keys->RegisterHotKey(w, 2, 0, VK_F1 + 5));
    EXPECT_NE(keys->GlobalAddAtom("QxStart0"), 0); // atoms need no display
    keys.reset();
    DestroyWindowHandle(w);
    // The limit spans creation, both refusals and destruction, so a long wait for the display in
    // any of them fails the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

} // namespace
