// Menus: enable-and-click, submenu-open clicks, radio items, shortcuts and
// items added and removed at run time.
#include "VclTestForms.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

using namespace plat;
using vcltest::CountingForm;

namespace {

// One shortcut and its text, checked in both directions, so `text` must be spelled exactly as
// ShortCutToText writes it, with modifiers in the order Shift, Ctrl, Alt.
struct ShortCutCase {
    TShortCut value;
    const char* text;
    // googletest finds this by argument lookup and names a failing case by its text instead of
    // dumping the bytes of the struct.
    friend void PrintTo(const ShortCutCase& c, std::ostream* os) { *os << c.text; }
};

class ShortCutTextTest : public ::testing::TestWithParam<ShortCutCase> {};

TEST_P(ShortCutTextTest, WritesAndReadsBack)
{
    const ShortCutCase& c = GetParam();
    EXPECT_EQ(ShortCutToText(c.value), c.text);
    EXPECT_EQ(TextToShortCut(c.text), c.value);
}

// A value is a virtual key code with modifier flags or'ed in. F1 is 0x70, so 0x73 is F4 and 0x87,
// 23 further on, is F24. "Num +" and "Ctrl+-" are here because their key names are themselves
// signs, so a reader can't simply split the text at each plus.
INSTANTIATE_TEST_SUITE_P(Keys, ShortCutTextTest,
                         ::testing::Values(ShortCutCase{0x74, "F5"}, ShortCutCase{0x73 | scShift, "Shift+F4"},
                                           ShortCutCase{0x72 | scShift, "Shift+F3"}, ShortCutCase{0x79, "F10"},
                                           ShortCutCase{'A' | scShift | scCtrl | scAlt, "Shift+Ctrl+Alt+A"},
                                           ShortCutCase{'7' | scCtrl, "Ctrl+7"}, ShortCutCase{0x2E, "Del"}, ShortCutCase{0x21 | scAlt, "Alt+PgUp"},
                                           ShortCutCase{0x60, "Num 0"}, ShortCutCase{0x6B, "Num +"}, ShortCutCase{0x87, "F24"},
                                           ShortCutCase{0xBD | scCtrl, "Ctrl+-"}));

TEST(ShortCutText, EdgeCases)
{
    EXPECT_EQ(ShortCutToText(0), "");
    // The modifier isn't written alone either: the result is empty, not "Ctrl+".
    EXPECT_EQ(ShortCutToText(0x07 | scCtrl), "") << "a key without a name gives no text";
    EXPECT_EQ(TextToShortCut("ctrl+shift+f4"), 0x73 | scShift | scCtrl) << "modifier order and case are free";
    // Text without a known key reads as 0, the value of no shortcut, and the modifier before it is
    // dropped too.
    EXPECT_EQ(TextToShortCut("Shift+"), 0);
    EXPECT_EQ(TextToShortCut("Banana"), 0);
    EXPECT_EQ(TextToShortCut(""), 0);
    EXPECT_EQ(ShortCut(0x73, ssShift | ssCtrl), 0x73 | scShift | scCtrl);
    // Going to Qt's key and back must give the same code for a letter, a digit, a function key and
    // two control keys.
    for (std::uint16_t vk : {std::uint16_t('A'), std::uint16_t('9'), std::uint16_t(0x70), std::uint16_t(0x0D), std::uint16_t(0x2E)})
        EXPECT_EQ(QtKeyToVirtualKey(VirtualKeyToQtKey(vk)), vk) << vk;
}

// The popup has six items at its top level, and MpCapFps has three below it; the tests count on
// these numbers. MpFpsOther sits in a second radio group, so that it can be checked together with
// MpFps10. StopClick and AudioClick belong to items that start disabled.
const char* kMenus = R"(
object MenuWin: TForm
  ClientWidth = 200 ClientHeight = 100
  PopupMenu = MainPopup
  object MainPopup: TPopupMenu
    OnPopup = MainPopupPopup
    object MpStart: TMenuItem Caption = 'Start' OnClick = StartClick end
    object MpStop: TMenuItem Caption = 'Stop' Enabled = False OnClick = StopClick end
    object MpHelp: TMenuItem Caption = 'Help' ShortCut = 'F1' OnClick = HelpClick end
    object MpCapFps: TMenuItem
      Caption = 'Fps'
      OnClick = FpsClick
      object MpFps10: TMenuItem Caption = '10' RadioItem = True GroupIndex = 1 Checked = True OnClick = FpsItemClick end
      object MpFps15: TMenuItem Caption = '15' RadioItem = True GroupIndex = 1 OnClick = FpsItemClick end
      object MpFpsOther: TMenuItem Caption = '20' RadioItem = True GroupIndex = 2 Checked = True end
    end
    object MpAudioSource: TMenuItem
      Caption = 'Audio'
      Enabled = False
      OnClick = AudioClick
      object MpLineAudioSrcSubStart: TMenuItem Caption = '-' Tag = 6215178 end
    end
    object MpKeeper: TMenuItem Caption = 'Keeper' AutoCheck = True OnClick = KeeperClick end
  end
end
)";

// Each test gets a new form loaded from kMenus, so call counts start at zero and changes to the
// menu don't reach the next test. Tests drive the items through the component, its QAction or its
// QMenu, then read the counts the form kept.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<CountingForm>();
        // The list covers every handler name the layout uses; a handler added to kMenus belongs
        // here too.
        form->LoadLayout(kMenus, "menu.form",
                         form->Handlers({"MainPopupPopup", "StartClick", "StopClick", "HelpClick", "FpsClick", "FpsItemClick", "AudioClick",
                                         "KeeperClick"}));
    }
    // The form owns the item, so the pointer is good only until the item or the form is deleted.
    TMenuItem* M(const char* name) { return form->Find<TMenuItem>(name); }
    std::unique_ptr<CountingForm> form;
};

TEST_F(MenuTest, ClickRunsOnlyWhileEnabled)
{
    M("MpStop")->Click();
    EXPECT_EQ(form->Count("StopClick"), 0);
    // "enable and click", as stop requests do it
    M("MpStop")->SetEnabled(true);
    M("MpStop")->Click();
    EXPECT_EQ(form->Count("StopClick"), 1);
    EXPECT_EQ(form->lastSender, M("MpStop"));
}

TEST_F(MenuTest, UserChoiceGoesThroughTheSameRules)
{
    // Triggering the action takes the path of a user's choice in the menu, where Click above is
    // the program's own call.
    M("MpStart")->Action()->trigger();
    EXPECT_EQ(form->Count("StartClick"), 1);
    M("MpStop")->Action()->trigger(); // disabled
    EXPECT_EQ(form->Count("StopClick"), 0);
    // a chosen radio item stays as the handler leaves it
    M("MpFps15")->Action()->trigger();
    EXPECT_EQ(form->Count("FpsItemClick"), 1);
    // Qt toggles a checkable action by itself when it is triggered. The handler here only counts,
    // so both the item and its action must be back at unchecked.
    EXPECT_FALSE(M("MpFps15")->Checked());
    EXPECT_FALSE(M("MpFps15")->Action()->isChecked());
}

TEST_F(MenuTest, OpeningASubmenuClicksItsParent)
{
    QMenu* sub = M("MpCapFps")->SubMenu();
    // `popup` returns at once, unlike `exec`, so the count can be read while the submenu is still
    // open.
    sub->popup(QPoint(0, 0));
    EXPECT_EQ(form->Count("FpsClick"), 1);
    sub->hide();
    // a disabled parent's submenu cannot open its click either
    M("MpAudioSource")->SubMenu()->popup(QPoint(0, 0));
    EXPECT_EQ(form->Count("AudioClick"), 0);
    M("MpAudioSource")->SubMenu()->hide();
}

TEST_F(MenuTest, PopupRunsOnPopupFirstAndDoesNotBlock)
{
    auto* popup = form->Find<TPopupMenu>("MainPopup");
    // Starting at -1 tells a handler that never ran from one that ran and saw the menu hidden,
    // which gives 0.
    int seenVisible = -1;
    popup->OnPopup = [&](TObject*) { seenVisible = popup->Menu()->isVisible() ? 1 : 0; };
    popup->Popup(10, 10);
    EXPECT_EQ(seenVisible, 0) << "OnPopup runs before the menu shows";
    EXPECT_TRUE(popup->Menu()->isVisible());
    CloseActivePopups();
    EXPECT_FALSE(popup->Menu()->isVisible());
}

TEST_F(MenuTest, RadioItemsUncheckTheirGroupOnly)
{
    M("MpFps15")->SetChecked(true);
    EXPECT_FALSE(M("MpFps10")->Checked());
    EXPECT_TRUE(M("MpFpsOther")->Checked()) << "another group index";
    M("MpFps15")->SetChecked(false);
    EXPECT_FALSE(M("MpFps10")->Checked()) << "unchecking never checks a sibling";
}

TEST_F(MenuTest, AutoCheckTogglesBeforeTheHandler)
{
    bool seen = false;
    // This replaces the layout's KeeperClick. The item starts unchecked, so seeing it checked here
    // means that the toggle came first; the second click turns it off again.
    M("MpKeeper")->OnClick = [&](TObject*) { seen = M("MpKeeper")->Checked(); };
    M("MpKeeper")->Click();
    EXPECT_TRUE(seen);
    M("MpKeeper")->Click();
    EXPECT_FALSE(M("MpKeeper")->Checked());
}

TEST_F(MenuTest, ShortCutWorksOnTheShownForm)
{
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
    // Qt matches shortcuts against the active window, so the form must be shown and activated
    // before the key is sent.
    form->Widget()->activateWindow();
    QTest::keyClick(form->Widget(), Qt::Key_F1);
    EXPECT_EQ(form->Count("HelpClick"), 1);
    M("MpHelp")->SetEnabled(false);
    QTest::keyClick(form->Widget(), Qt::Key_F1);
    EXPECT_EQ(form->Count("HelpClick"), 1);
}

TEST_F(MenuTest, ItemsAddedBehindAMarkerAndRemovedFromTheEnd)
{
    // The audio-source menu adds items after the separator tagged 6215178
    // and deletes them from the last backwards.
    TMenuItem* audio = M("MpAudioSource");
    int marker = -1;
    for (int i = 0; i < audio->Count(); ++i)
        if (audio->Items(i)->Tag() == 6215178)
            marker = i;
    // The separator is the only item so far, so the added ones start at index 1.
    ASSERT_EQ(marker, 0);
    // The ids -1, 0 and 1 land at indexes 1, 2 and 3, which makes four items with the separator.
    // So Items(1) carries -1 and Items(3) carries "dev1".
    for (int id = -1; id < 2; ++id) {
        // The form is the owner, while `Add` makes the item part of the submenu; deleting it later
        // must undo both.
        auto* item = new TMenuItem(form.get());
        item->SetCaption("Device " + std::to_string(id));
        item->SetData(id);
        item->SetDataText("dev" + std::to_string(id));
        item->SetRadioItem(true);
        audio->Add(item);
    }
    ASSERT_EQ(audio->Count(), 4);
    EXPECT_EQ(audio->SubMenu()->actions().size(), 4);
    EXPECT_EQ(audio->Items(1)->Data(), -1);
    EXPECT_EQ(audio->Items(3)->DataText(), "dev1");
    EXPECT_EQ(audio->Items(2)->MenuIndex(), 2);
    auto* first = new TMenuItem(form.get());
    // Inserting in front moves the separator to index 1, but `marker` still holds 0. The loop
    // below therefore stops at `marker + 1`.
    audio->Insert(0, first);
    EXPECT_EQ(audio->Items(0), first);
    EXPECT_EQ(audio->SubMenu()->actions().first(), first->Action());
    // Counted after `first` was created, so that the difference shows the deletions alone.
    const int owned = form->ComponentCount();
    // Indexes 4, 3 and 2 go, which are the three devices; `first` and the separator stay. Going
    // backwards keeps the lower indexes valid while items disappear.
    for (int i = audio->Count() - 1; i > marker + 1; --i)
        audio->Delete(i);
    EXPECT_EQ(audio->Count(), 2);
    EXPECT_EQ(form->ComponentCount(), owned - 3) << "deleted items leave their owner";
    EXPECT_EQ(audio->SubMenu()->actions().size(), 2);
}

TEST_F(MenuTest, FreeingAParentFreesItsItems)
{
    TMenuItem* fps = M("MpCapFps");
    const int owned = form->ComponentCount();
    delete fps;
    // The parent and its three radio items make four. `fps` dangles from here on, so the checks go
    // through the form, whose popup is left with five of its six items.
    EXPECT_EQ(form->ComponentCount(), owned - 4);
    EXPECT_EQ(form->FindComponent("MpFps10"), nullptr);
    EXPECT_EQ(form->Find<TPopupMenu>("MainPopup")->Items()->Count(), 5);
}

} // namespace
