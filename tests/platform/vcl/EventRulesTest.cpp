// Which changes fire events: the user's actions against the same change
// made from code, for every control whose rule the program relies on.
#include "VclTestForms.h"
#include "WindowMouse.h"

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/PageTabBar.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QMessageBox>

#include <functional>

using namespace plat;
using vcltest::CountingForm;

namespace {

const char* kControls = R"(
object RulesWin: TForm
  ClientWidth = 640 ClientHeight = 480
  object Chk: TCheckBox Left = 8 Top = 8 Width = 120 Height = 20 Caption = 'Check' OnClick = ChkClick end
  object Gp: TRadioGroup Left = 8 Top = 40 Width = 200 Height = 120 Items = ('a' 'b' 'c') ItemIndex = 0 OnClick = GpClick end
  object Combo: TComboBox Left = 8 Top = 170 Width = 120 Style = csDropDownList Items = ('x' 'y' 'z') OnChange = ComboChange end
  object EditCombo: TComboBox Left = 140 Top = 170 Width = 120 Items = ('x' 'y') OnChange = EditComboChange end
  object Pages: TPageControl Left = 220 Top = 8 Width = 300 Height = 150 OnChange = PagesChange
    object P0: TTabSheet Caption = 'Zero' end
    object P1: TTabSheet Caption = 'One' end
    object P2: TTabSheet Caption = 'Two' end
  end
  object Track: TTrackBar Left = 8 Top = 200 Width = 200 Height = 30 Min = 0 Max = 10 Position = 5 OnChange = TrackChange end
  object Spin: TCSpinEdit Left = 8 Top = 240 Width = 80 MinValue = 1 MaxValue = 60 Value = 15 OnChange = SpinChange OnKeyPress = EditKeyPress end
  object Edit: TEdit Left = 100 Top = 240 Width = 100 OnChange = EditChange OnKeyPress = EditKeyPress end
  object List: TListBox Left = 220 Top = 170 Width = 120 Height = 100 Items = ('l0' 'l1' 'l2') OnClick = ListClick end
  object Checks: TCheckListBox Left = 350 Top = 170 Width = 120 Height = 100 Items = ('c0' 'c1') OnClickCheck = ChecksClickCheck end
  object Tabs: TTabControl Left = 220 Top = 280 Width = 200 Height = 80 Tabs = ('i' 'j') OnChange = TabsChange end
  object Btn: TButton Left = 8 Top = 280 Width = 80 Height = 25 Caption = 'Btn' OnClick = BtnClick end
  object OkBtn: TButton Left = 450 Top = 340 Width = 80 Height = 25 Caption = 'OK' Default = True OnClick = OkBtnClick end
  object CancelBtn: TButton Left = 540 Top = 340 Width = 80 Height = 25 Caption = 'Cancel' Cancel = True OnClick = CancelBtnClick end
  object PlainEdit: TEdit Left = 100 Top = 400 Width = 100 end
  object Lbl: TLabel Left = 8 Top = 320 Caption = 'Label text' OnClick = LblClick end
  object Pan: TPanel Left = 8 Top = 350 Width = 60 Height = 40 OnClick = PanClick end
  object Key: THotKey Left = 100 Top = 320 Width = 100 OnChange = KeyChange end
  object Grid: TCColorGrid Left = 450 Top = 280 Width = 160 Height = 40 OnChange = GridChange OnMouseUp = GridMouseUp end
end
)";

class EventRulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<CountingForm>();
        form->LoadLayout(kControls, "rules.form",
                         form->Handlers({"ChkClick", "GpClick", "ComboChange", "EditComboChange", "PagesChange", "TrackChange", "SpinChange",
                                         "EditChange", "ListClick", "ChecksClickCheck", "TabsChange", "BtnClick", "LblClick", "PanClick",
                                         "KeyChange", "GridChange", "OkBtnClick", "CancelBtnClick"}));
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
        form->calls.clear();
    }
    template <class T>
    T* C(const char* name)
    {
        return form->Find<T>(name);
    }
    std::unique_ptr<CountingForm> form;
};

struct RuleCase {
    const char* name;
    const char* handler;
    int expected;
    std::function<void(EventRulesTest&)> act;    friend void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }
};

// Access for the table's lambdas.
class RuleTable : public EventRulesTest {
public:
    using EventRulesTest::C;
    using EventRulesTest::form;
};

void ClickCenter(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
// Check boxes and radio buttons take clicks on their box and text only.
void ClickBox(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2)); }

QWidget* RadioButton(TRadioGroup* g, int i) { return g->Widget()->findChildren<QRadioButton*>().at(i); }

void ClickTab(QTabBar* bar, int i)
{
    const auto* rows = dynamic_cast<PageTabBar*>(bar);
    QTest::mouseClick(bar, Qt::LeftButton, {}, (rows ? rows->PlacedTabRect(i) : bar->tabRect(i)).center());
}

class EventRulesTable : public RuleTable, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(EventRulesTable, Fires)
{
    const RuleCase& c = GetParam();
    c.act(*this);
    EXPECT_EQ(form->Count(c.handler), c.expected);
}

#define ACT [](EventRulesTest & t_) { auto& t = static_cast<RuleTable&>(t_);
#define END }

INSTANTIATE_TEST_SUITE_P(
    UserAndCode, EventRulesTable,
    ::testing::Values(
        // check box: a change either way, never a repeat
        RuleCase{"CheckSetFromCode", "ChkClick", 1, ACT t.C<TCheckBox>("Chk")->SetChecked(true); END},
        RuleCase{"CheckSetToSameValue", "ChkClick", 0, ACT t.C<TCheckBox>("Chk")->SetChecked(false); END},
        RuleCase{"CheckClickedByUser", "ChkClick", 1, ACT ClickBox(t.C<TCheckBox>("Chk")->Widget()); END},
        // radio group: a new index either way
        RuleCase{"GroupSetFromCode", "GpClick", 1, ACT t.C<TRadioGroup>("Gp")->SetItemIndex(2); END},
        RuleCase{"GroupSetToSameIndex", "GpClick", 0, ACT t.C<TRadioGroup>("Gp")->SetItemIndex(0); END},
        RuleCase{"GroupClickedByUser", "GpClick", 1, ACT ClickBox(RadioButton(t.C<TRadioGroup>("Gp"), 1)); END},
        RuleCase{"GroupUserClicksSelected", "GpClick", 0, ACT ClickBox(RadioButton(t.C<TRadioGroup>("Gp"), 0)); END},
        // combo box: only the user's choice
        RuleCase{"ComboIndexFromCode", "ComboChange", 0, ACT t.C<TComboBox>("Combo")->SetItemIndex(2); END},
        RuleCase{"ComboItemsFromCode", "ComboChange", 0, ACT t.C<TComboBox>("Combo")->SetItems({"p", "q"}); END},
        RuleCase{"ComboChosenByUser", "ComboChange", 1, ACT QTest::keyClick(t.C<TComboBox>("Combo")->Widget(), Qt::Key_Down); END},
        RuleCase{"EditComboTextFromCode", "EditComboChange", 0, ACT t.C<TComboBox>("EditCombo")->SetText("typed"); END},
        RuleCase{"EditComboTypedByUser", "EditComboChange", 1, ACT QTest::keyClick(t.C<TComboBox>("EditCombo")->Widget(), Qt::Key_A); END},
        // page control: only the user's tab
        RuleCase{"PageFromCode", "PagesChange", 0, ACT t.C<TPageControl>("Pages")->SetActivePageIndex(2); END},
        RuleCase{"PageSheetFromCode", "PagesChange", 0, ACT t.C<TPageControl>("Pages")->SetActivePage(t.C<TTabSheet>("P1")); END},
        RuleCase{"PageChosenByUser", "PagesChange", 1, ACT ClickTab(t.C<TPageControl>("Pages")->Tabs()->tabBar(), 1); END},
        RuleCase{"TabFromCode", "TabsChange", 0, ACT t.C<TTabControl>("Tabs")->SetTabIndex(1); END},
        RuleCase{"TabChosenByUser", "TabsChange", 1, ACT ClickTab(t.C<TTabControl>("Tabs")->Widget()->findChild<QTabBar*>(), 1); END},
        // track bar and spin edit: every new value, from code too
        RuleCase{"TrackFromCode", "TrackChange", 1, ACT t.C<TTrackBar>("Track")->SetPosition(7); END},
        RuleCase{"TrackSameFromCode", "TrackChange", 0, ACT t.C<TTrackBar>("Track")->SetPosition(5); END},
        RuleCase{"TrackClampedFromCode", "TrackChange", 1, ACT t.C<TTrackBar>("Track")->SetPosition(99); END},
        RuleCase{"TrackMovedByUser", "TrackChange", 1, ACT QTest::keyClick(t.C<TTrackBar>("Track")->Widget(), Qt::Key_Right); END},
        RuleCase{"SpinFromCode", "SpinChange", 1, ACT t.C<TSpinEdit>("Spin")->SetValue(30); END},
        RuleCase{"SpinStepByUser", "SpinChange", 1, ACT QTest::keyClick(t.C<TSpinEdit>("Spin")->Widget(), Qt::Key_Up); END},
        RuleCase{"EditFromCode", "EditChange", 1, ACT t.C<TEdit>("Edit")->SetText("abc"); END},
        RuleCase{"EditTypedByUser", "EditChange", 2, ACT QTest::keyClicks(t.C<TEdit>("Edit")->Widget(), "ab"); END},
        // list boxes: only the user's choice or toggle
        RuleCase{"ListIndexFromCode", "ListClick", 0, ACT t.C<TListBox>("List")->SetItemIndex(1); END},
        RuleCase{"ListChosenByUser", "ListClick", 1,
                 ACT auto* l = static_cast<QListWidget*>(t.C<TListBox>("List")->Widget());
                 QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(2)).center()); END},
        RuleCase{"CheckListFromCode", "ChecksClickCheck", 0, ACT t.C<TCheckListBox>("Checks")->SetChecked(1, true); END},
        RuleCase{"CheckListToggledByUser", "ChecksClickCheck", 1,
                 ACT auto* l = static_cast<QListWidget*>(t.C<TCheckListBox>("Checks")->Widget());
                 l->item(0)->setCheckState(Qt::Checked); END},
        RuleCase{"CheckListTextFromCode", "ChecksClickCheck", 0, ACT t.C<TCheckListBox>("Checks")->SetItem(0, "renamed"); END},
        // buttons and plain controls
        RuleCase{"ButtonClickFromCode", "BtnClick", 1, ACT t.C<TButton>("Btn")->Click(); END},
        RuleCase{"ButtonClickedByUser", "BtnClick", 1, ACT ClickCenter(t.C<TButton>("Btn")->Widget()); END},
        RuleCase{"DisabledButtonByUser", "BtnClick", 0, ACT t.C<TButton>("Btn")->SetEnabled(false); ClickCenter(t.C<TButton>("Btn")->Widget()); END},
        RuleCase{"LabelClickedByUser", "LblClick", 1, ACT ClickCenter(t.C<TLabel>("Lbl")->Widget()); END},
        RuleCase{"PanelPressInsideReleaseOutside", "PanClick", 0,
                 ACT QWidget* w = t.C<TPanel>("Pan")->Widget();
                 QTest::mousePress(w, Qt::LeftButton, {}, QPoint(5, 5));
                 QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(200, 5)); END},
        RuleCase{"PanelRightClick", "PanClick", 0, ACT QTest::mouseClick(t.C<TPanel>("Pan")->Widget(), Qt::RightButton); END},
        // hot key: the user's key only
        RuleCase{"HotKeyFromCode", "KeyChange", 0, ACT t.C<THotKey>("Key")->SetHotKey(0x75); END},
        RuleCase{"HotKeyPressedByUser", "KeyChange", 1, ACT QTest::keyClick(t.C<THotKey>("Key")->Widget(), Qt::Key_F4, Qt::ShiftModifier); END},
        RuleCase{"HotKeyModifierAlone", "KeyChange", 0, ACT QTest::keyClick(t.C<THotKey>("Key")->Widget(), Qt::Key_Shift); END},
        // colour grid: a new index either way
        RuleCase{"GridFromCode", "GridChange", 1, ACT t.C<TColorGrid>("Grid")->SetForegroundIndex(4); END},
        RuleCase{"GridSameFromCode", "GridChange", 0, ACT t.C<TColorGrid>("Grid")->SetForegroundIndex(0); END},
        RuleCase{"GridRightClickByUser", "GridChange", 1, ACT QTest::mouseClick(t.C<TColorGrid>("Grid")->Widget(), Qt::RightButton, {}, QPoint(30, 30)); END}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventRulesTest, RadioGroupIndexOutOfRangeClamps)
{
    auto* gp = C<TRadioGroup>("Gp");
    struct {
        int set, expected;
    } cases[] = {{-5, -1}, {1, 1}, {99, 2}, {3, 2}, {-1, -1}};
    for (auto c : cases) {
        gp->SetItemIndex(c.set);
        EXPECT_EQ(gp->ItemIndex(), c.expected) << "set " << c.set;
        int checked = -1;
        const auto buttons = gp->Widget()->findChildren<QRadioButton*>();
        for (int i = 0; i < buttons.size(); ++i)
            if (buttons[i]->isChecked())
                checked = i;
        EXPECT_EQ(checked, c.expected) << "the shown button follows, set " << c.set;
    }
}

TEST_F(EventRulesTest, ComboKeepsNoSelectionWhenItemsArrive)
{
    auto* combo = C<TComboBox>("Combo");
    combo->ClearItems();
    combo->AddItem("first", 41);
    combo->AddItem("second", 42);
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(combo->ItemData(1), 42);
    combo->SetItemIndex(7);
    EXPECT_EQ(combo->ItemIndex(), -1) << "out of range selects nothing";
}

TEST_F(EventRulesTest, SpinEditClampsAndDetachedTrackStaysQuiet)
{
    auto* spin = C<TSpinEdit>("Spin");
    spin->SetValue(100);
    EXPECT_EQ(spin->Value(), 60);
    spin->SetValue(-3);
    EXPECT_EQ(spin->Value(), 1);
    // The pairing of spin edits and track bars detaches the bar's handler
    // while it copies the value.
    auto* track = C<TTrackBar>("Track");
    form->calls.clear();
    TNotifyEvent saved = track->OnChange;
    track->OnChange = nullptr;
    track->SetPosition(9);
    track->OnChange = saved;
    EXPECT_EQ(form->Count("TrackChange"), 0);
    EXPECT_EQ(track->Position(), 9);
}

// The form has a default and a cancel button: a key that the edit's
// handler swallows presses neither; a key it passes, or an edit without a
// handler, reaches the buttons.
struct KeyCase {
    const char* name;
    const char* editor; // "Edit", "Spin" (its line edit) or "PlainEdit"
    Qt::Key key;
    int keyPressCalls, okClicks, cancelClicks;
    friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
};

class EnterKeyTable : public RuleTable, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(EnterKeyTable, ReachesTheButtonsOnlyWhenPassed)
{
    const KeyCase& c = GetParam();
    // A spin box takes the keys itself: it is its line edit's focus proxy.
    QWidget* target = std::string(c.editor) == "Spin" ? C<TSpinEdit>("Spin")->Widget() : C<TEdit>(c.editor)->Widget();
    ASSERT_NE(target, nullptr);
    // The buttons' shortcuts work in the active window only.
    form->Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    target->setFocus();
    QTest::keyClick(target, c.key);
    EXPECT_EQ(form->Count("EditKeyPress"), c.keyPressCalls);
    EXPECT_EQ(form->Count("OkBtnClick"), c.okClicks);
    EXPECT_EQ(form->Count("CancelBtnClick"), c.cancelClicks);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EnterKeyTable,
    ::testing::Values(KeyCase{"ReturnInEdit", "Edit", Qt::Key_Return, 1, 0, 0},
                      KeyCase{"KeypadEnterInEdit", "Edit", Qt::Key_Enter, 1, 0, 0},
                      KeyCase{"ReturnInSpinEdit", "Spin", Qt::Key_Return, 1, 0, 0},
                      KeyCase{"EscapeInEditPassesToCancel", "Edit", Qt::Key_Escape, 1, 0, 1},
                      KeyCase{"ReturnWithoutHandlerPressesDefault", "PlainEdit", Qt::Key_Return, 0, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventRulesTest, EnterIsSwallowedByTheKeyPressHandler)
{
    auto* edit = C<TEdit>("Edit");
    form->Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    edit->Widget()->setFocus();
    QTest::keyClicks(edit->Widget(), "7");
    QTest::keyClick(edit->Widget(), Qt::Key_Return);
    EXPECT_EQ(form->Count("EditKeyPress"), 2);
    EXPECT_EQ(edit->Text(), "7");
    EXPECT_EQ(form->Count("OkBtnClick"), 0);
    auto* spin = C<TSpinEdit>("Spin");
    spin->Widget()->setFocus();
    spin->Widget()->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(spin->Widget(), "25");
    QTest::keyClick(spin->Widget(), Qt::Key_Return);
    EXPECT_EQ(form->Count("EditKeyPress"), 5);
    EXPECT_EQ(spin->Value(), 25);
    EXPECT_EQ(form->Count("OkBtnClick"), 0);
}

// A multi-line page control wraps long tabs into rows across its width:
// every tab is on the screen, none overlaps another, a click on any of them
// chooses it (firing the change once), and the chosen tab's row is the one
// next to the page. The same tabs single-line scroll past the edge.
TEST(MultiLinePageControl, EveryTabIsOnTheScreenAndTakesItsClick)
{
    const char* kPages = R"(
object TabsWin: TForm
  ClientWidth = 420 ClientHeight = 300
  object Pages: TPageControl Left = 0 Top = 0 Width = 400 Height = 280 MultiLine = True OnChange = PagesChange
    object P0: TTabSheet Caption = 'A rather long first page' end
    object P1: TTabSheet Caption = 'Second page with words' end
    object P2: TTabSheet Caption = 'Hidden' TabVisible = False end
    object P3: TTabSheet Caption = 'Third page, longer still' end
    object P4: TTabSheet Caption = 'Other' end
    object P5: TTabSheet Caption = 'About this program' end
  end
end
)";
    CountingForm form;
    form.LoadLayout(kPages, "tabs.form", form.Handlers({"PagesChange"}));
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
    auto* pages = form.Find<TPageControl>("Pages");
    PageTabBar* bar = pages->TabBar();
    ASSERT_TRUE(bar->MultiRow());
    EXPECT_GT(bar->RowCount(), 1);
    EXPECT_TRUE(bar->PlacedTabRect(2).isEmpty());

    const int pageTop = pages->Tabs()->currentWidget()->mapTo(pages->Tabs(), QPoint(0, 0)).y();
    for (int i : {0, 1, 3, 4, 5}) {
        const QRect r = bar->PlacedTabRect(i);
        ASSERT_FALSE(r.isEmpty()) << i;
        EXPECT_GE(r.left(), 0) << i;
        EXPECT_LE(r.right(), pages->Width() - 1) << i;
        EXPECT_LE(bar->mapTo(pages->Tabs(), r.bottomLeft()).y(), pageTop) << i << ": over the page";
        for (int j : {0, 1, 3, 4, 5})
            if (j != i)
                EXPECT_FALSE(r.intersects(bar->PlacedTabRect(j))) << i << " and " << j;
    }

    int changes = 0;
    for (int i : {5, 0, 3, 1, 4}) {
        ClickTab(bar, i); // at the middle of its placed rectangle
        EXPECT_EQ(pages->ActivePageIndex(), i);
        EXPECT_EQ(form.Count("PagesChange"), ++changes);
        // The chosen row is the bottom one.
        int lowest = 0;
        for (int j : {0, 1, 3, 4, 5})
            lowest = std::max(lowest, bar->PlacedTabRect(j).top());
        EXPECT_EQ(bar->PlacedTabRect(i).top(), lowest) << i;
    }

    pages->SetMultiLine(false);
    EXPECT_EQ(bar->RowCount(), 1);
    EXPECT_GT(bar->tabRect(5).right(), pages->Width()) << "one row does not hold these tabs";
}

TEST_F(EventRulesTest, HotKeyTakesTheKeyWithItsModifiers)
{
    auto* key = C<THotKey>("Key");
    QTest::keyClick(key->Widget(), Qt::Key_F4, Qt::ShiftModifier);
    EXPECT_EQ(key->HotKey(), 0x73 | scShift);
    EXPECT_EQ(key->Widget()->property("text").toString().toStdString(), "Shift+F4");
    QTest::keyClick(key->Widget(), Qt::Key_Backspace);
    EXPECT_EQ(key->HotKey(), 0);
}

TEST_F(EventRulesTest, ColorGridChoosesByButtonBeforeMouseUp)
{
    auto* grid = C<TColorGrid>("Grid");
    // 8 x 2 cells of 20 x 20: (30, 30) is cell 9, (10, 10) cell 0.
    QTest::mouseClick(grid->Widget(), Qt::RightButton, {}, QPoint(30, 30));
    EXPECT_EQ(grid->BackgroundIndex(), 9);
    EXPECT_EQ(form->gridSeen, std::make_pair(0, 9)) << "OnMouseUp sees the new background";
    QTest::mouseClick(grid->Widget(), Qt::LeftButton, {}, QPoint(150, 10));
    EXPECT_EQ(grid->ForegroundIndex(), 7);
    EXPECT_EQ(grid->ForegroundColor(), 0x808080);
    EXPECT_EQ(TColorGrid::ColorOf(15), 0xFFFFFF);
    EXPECT_EQ(TColorGrid::ColorOf(9), 0x0000FF);
}

TEST_F(EventRulesTest, PageControlKeepsHiddenTabsAsPages)
{
    auto* pages = C<TPageControl>("Pages");
    C<TTabSheet>("P1")->SetTabVisible(false);
    EXPECT_EQ(C<TTabSheet>("P2")->PageIndex(), 2);
    pages->SetActivePageIndex(2);
    EXPECT_EQ(pages->ActivePage(), C<TTabSheet>("P2"));
    EXPECT_EQ(form->Count("PagesChange"), 0);
}

// ---- the image button's four looks

class ImageButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<CountingForm>();
        form->LoadLayout(R"(object F: TForm ClientWidth = 100 ClientHeight = 100
            object B: TJImageBtn Left = 10 Top = 10 AutoSize = True
              PicDef = 'def.png' PicOver = 'over.png' PicDown = 'down.png' PicDis = 'dis.png' OnClick = BClick end
            end)",
                         "btn.form", form->Handlers({"BClick"}));
        btn = form->Find<TJImageBtn>("B");
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
    }
    QRgb Shown() const
    {
        const QImage img = btn->Picture().Bitmap().Image();
        return img.isNull() ? 0 : img.pixel(0, 0) & 0xFFFFFF;
    }
    void Enter()
    {
        QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(btn->Widget(), &e);
    }
    void Leave()
    {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(btn->Widget(), &e);
    }
    vcltest::PictureFolder pictures;
    std::unique_ptr<CountingForm> form;
    TJImageBtn* btn = nullptr;
};

constexpr QRgb kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kGray = 0xA0A0A4;

TEST_F(ImageButtonTest, FollowsHoverPressAndEnabled)
{
    EXPECT_EQ(Shown(), kRed);
    EXPECT_EQ(btn->Width(), 8);
    Enter();
    EXPECT_EQ(Shown(), kGreen);
    QTest::mousePress(btn->Widget(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(Shown(), kBlue);
    Leave(); // dragged off while pressed
    EXPECT_EQ(Shown(), kRed);
    Enter(); // back: hover, not pressed
    EXPECT_EQ(Shown(), kGreen);
    QTest::mouseRelease(btn->Widget(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(Shown(), kGreen);
    btn->SetEnabled(false);
    EXPECT_EQ(Shown(), kGray);
    btn->SetEnabled(true);
    EXPECT_EQ(Shown(), kGreen) << "hover survives disabling";
}

TEST_F(ImageButtonTest, ClicksOnReleaseInsideAndNotWhileDisabled)
{
    QTest::mouseClick(btn->Widget(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(form->Count("BClick"), 1);
    btn->SetEnabled(false);
    QTest::mouseClick(btn->Widget(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(form->Count("BClick"), 1);
}

// Two clicks on the same spot as the window system gives them: Qt's own rule
// makes the second press of two within the double-click time a double
// click and withholds the press. A double click is one click, also where the
// first put another button in its place (Pause, then Resume); a click right
// after a box the first click brought up is one of its own (a start refused,
// Start again).
struct SecondClickRow {
    const char* name;
    enum Between { Nothing, Box, BoxAndBlockedClick, Disable, Swap } between;
    int clicks;
};
void PrintTo(const SecondClickRow& row, std::ostream* out) { *out << row.name; }

// Runs `up` with each message box once its loop runs (never after it is gone).
class BoxWatch : public QObject {
public:
    explicit BoxWatch(std::function<void(QWidget*)> up) : m_up(std::move(up)) { qApp->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show && qobject_cast<QMessageBox*>(o))
            QMetaObject::invokeMethod(o, [this, o] { m_up(static_cast<QWidget*>(o)); }, Qt::QueuedConnection);
        return false;
    }

private:
    std::function<void(QWidget*)> m_up;
};

class ImageButtonSecondClick : public ImageButtonTest, public ::testing::WithParamInterface<SecondClickRow> {
protected:
    void Click(int ms = 1) { vcltest::WindowClick(btn->Widget(), ms); }
    plat::QtDialogs dialogs;
};

TEST_P(ImageButtonSecondClick, EachClickClicks)
{
    const SecondClickRow row = GetParam();
    int clicks = 0;
    bool pressedAgain = false;
    btn->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { pressedAgain = clicks > 0; };
    // Once the box is up: a click on the button it blocks, then Return.
    BoxWatch whileBoxUp([&](QWidget* box) {
        if (row.between == SecondClickRow::BoxAndBlockedClick)
            Click();
        QTest::keyClick(box, Qt::Key_Return);
    });
    // In the place of the first, hidden until its click: Resume for Pause.
    auto& other = *new TJImageBtn(form.get()); // the form owns it
    other.SetParent(form.get());
    other.SetBounds(btn->Left(), btn->Top(), btn->Width(), btn->Height());
    other.SetVisible(false);
    other.OnMouseDown = btn->OnMouseDown;
    other.OnClick = [&](TObject*) { ++clicks; };
    btn->OnClick = [&](TObject*) {
        if (++clicks > 1)
            return;
        switch (row.between) {
        case SecondClickRow::Nothing: break;
        case SecondClickRow::Swap:
            btn->SetVisible(false);
            other.SetVisible(true);
            break;
        case SecondClickRow::Disable: btn->SetEnabled(false); break;
        case SecondClickRow::Box:
        case SecondClickRow::BoxAndBlockedClick:
            EXPECT_EQ(dialogs.MessageBox("Box", "said why", MsgKindInformation), IDOK);
            break;
        }
    };
    vcltest::ForgetEarlierClicks();
    Click();
    Click(100);
    EXPECT_EQ(clicks, row.clicks);
    EXPECT_EQ(pressedAgain, row.clicks > 1) << "the second press is a press (OnMouseDown, the pressed look)";
    EXPECT_FALSE(btn->Pressed());
    EXPECT_FALSE(other.Pressed());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ImageButtonSecondClick,
    ::testing::Values(SecondClickRow{"DoubleClickIsOne", SecondClickRow::Nothing, 1},
                      SecondClickRow{"DoubleClickOnWhatTookItsPlaceIsOne", SecondClickRow::Swap, 1},
                      SecondClickRow{"AfterABox", SecondClickRow::Box, 2},
                      SecondClickRow{"AfterABoxThatBlockedAClick", SecondClickRow::BoxAndBlockedClick, 2},
                      // Start disables itself once a capture began: a double click starts one.
                      SecondClickRow{"NotOnceTheFirstDisabledIt", SecondClickRow::Disable, 1}),
    [](const ::testing::TestParamInfo<SecondClickRow>& info) { return std::string(info.param.name); });

// The Tab key: a radio group is one stop, at its checked item, in the place
// of the layout, also once its items were made anew (the language's texts
// come after every control exists).
TEST(RadioGroupKeys, TabStopsAtTheCheckedItemWhereTheGroupStands)
{
    CountingForm form;
    form.LoadLayout(R"(object F: TForm ClientWidth = 300 ClientHeight = 200
        object Before: TButton Left = 10 Top = 10 Width = 80 Height = 24 end
        object G: TRadioGroup Left = 10 Top = 40 Width = 200 Height = 100 Items = ('a' 'b' 'c') end
        object After: TButton Left = 10 Top = 150 Width = 80 Height = 24 end
        end)",
                    "keys.form", HandlerTable{});
    auto* group = form.Find<TRadioGroup>("G");
    group->SetItems({"one", "two", "three"});
    group->SetItemIndex(2);
    form.Show();
    form.Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    const QList<QRadioButton*> items = group->Widget()->findChildren<QRadioButton*>();
    ASSERT_EQ(items.size(), 3);
    QWidget* before = form.Find<TButton>("Before")->Widget();
    QWidget* after = form.Find<TButton>("After")->Widget();
    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), items[2]) << "the checked item after the control before the group";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after) << "one stop for the group";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), items[2]);
    // The arrows move the check and the stop with it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(group->ItemIndex(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), items[1]);
    form.Hide();
}

TEST_F(ImageButtonTest, NewPicDefShowsAtOnceEvenWhileHovered)
{
    Enter();
    TPicture blue;
    blue.Bitmap().AssignImage([] {
        QImage i(4, 4, QImage::Format_RGB32);
        i.fill(Qt::blue);
        return i;
    }());
    btn->SetPicDef(blue);
    EXPECT_EQ(Shown(), kBlue);
    EXPECT_EQ(btn->Width(), 4) << "AutoSize follows the shown picture";
}

} // namespace

// ---- notebooks: one page shows, chosen by name in any letter case

TEST(NotebookPages, OnlyTheActivePageShows)
{
    plat::TForm form(nullptr);
    form.LoadLayout(R"(
object F: TForm
  object Note: TNotebook
    Left = 0 Top = 0 Width = 200 Height = 100
    object TPage Caption = 'Original' object L0: TLabel Caption = 'zero' end end
    object TPage Caption = 'Resize' object L1: TLabel Caption = 'one' end end
    object TPage Caption = 'Fixed' object L2: TLabel Caption = 'two' end end
  end
end
)",
                    "notebook", plat::HandlerTable{});
    form.Show();
    auto* note = form.Find<plat::TNotebook>("Note");
    auto shown = [&] {
        std::string s;
        for (int i = 0; i < note->PageCount(); ++i)
            s += note->Page(i)->Widget()->isVisible() ? '1' : '0';
        return s;
    };
    EXPECT_EQ(shown(), "100");
    note->SetActivePage("fIXED");
    EXPECT_EQ(note->ActivePage(), "Fixed");
    EXPECT_EQ(shown(), "001");
    note->SetActivePage("no such page");
    EXPECT_EQ(shown(), "001");
    form.Hide();
}
