// Room for long texts: a small form with a label before an edit, a check box
// and a button in a group, a button below them and a wrapped note, shown
// with the captions each case sets.
#include "VclTestForms.h"

#include "platform/vcl/FormLoader.h"
#include "support/LayoutFaults.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

namespace {

constexpr const char* kLayout = R"(
object Fit: TForm
  ClientWidth = 300 ClientHeight = 200 BorderStyle = bsSingle
  object NameCap: TLabel Left = 8 Top = 12 Caption = 'Name' end
  object NameEdit: TEdit Left = 80 Top = 8 Width = 120 Height = 24 end
  object Box: TGroupBox
    Left = 8 Top = 40 Width = 200 Height = 60 Caption = 'Box'
    object BoxChk: TCheckBox Left = 8 Top = 20 Width = 90 Height = 22 Caption = 'On' end
    object BoxBut: TButton Left = 104 Top = 18 Width = 80 Height = 26 Caption = 'Set' end
  end
  object Note: TLabel Left = 8 Top = 110 Width = 200 AutoSize = False WordWrap = True Caption = 'Note' end
  object Below: TButton Left = 8 Top = 140 Width = 80 Height = 26 Caption = 'Below' end
end
)";

struct FitForm : vcltest::CountingForm {
    FitForm() { plat::LoadFormLayout(*this, kLayout, "Fit.form", Handlers({})); }
    plat::TControl* C(const std::string& name) { return name == Name() ? this : Find<plat::TControl>(name); }
};

const std::string kLong = " and a good many more words than the layout has room for";

struct Case {
    const char* control;
    const char* grows;  // what must be wider or taller than laid out
    const char* moves;  // what must have moved right or down; none when null
};

class TextFit : public ::testing::TestWithParam<Case> {};

TEST_P(TextFit, ALongCaptionGetsItsRoomAndPushesWhatFollows)
{
    FitForm form;
    const Case c = GetParam();
    const QRect grown = form.C(c.grows)->BoundsRect();
    const QRect moved = c.moves ? form.C(c.moves)->BoundsRect() : QRect();
    form.C(c.control)->SetCaption(form.C(c.control)->Caption() + kLong);
    form.Show();
    QApplication::processEvents();
    const QRect nowGrown = form.C(c.grows)->BoundsRect();
    EXPECT_TRUE(nowGrown.width() > grown.width() || nowGrown.height() > grown.height()) << c.grows;
    if (c.moves) {
        const QRect nowMoved = form.C(c.moves)->BoundsRect();
        EXPECT_TRUE(nowMoved.left() > moved.left() || nowMoved.top() > moved.top()) << c.moves;
    }
    for (const std::string& fault : testsupport::LayoutFaults(form))
        ADD_FAILURE() << c.control << ": " << fault;
}

INSTANTIATE_TEST_SUITE_P(Captions, TextFit,
                         ::testing::Values(Case{"NameCap", "Fit", "NameEdit"}, // the row moves, the form widens
                                           Case{"BoxChk", "BoxChk", "BoxBut"},  // inside a group
                                           Case{"BoxBut", "Box", nullptr},      // the group grows with it
                                           Case{"Note", "Note", "Below"}));     // more lines push down

// Captions that fit leave every control where the layout put it.
TEST(TextFitLayout, CaptionsThatFitMoveNothing)
{
    FitForm form;
    for (const std::string& fault : testsupport::ShowAndCheck(form, true))
        ADD_FAILURE() << fault;
}

// A window grown for its texts beyond the screen's right edge comes back
// onto the screen.
TEST(TextFitLayout, AGrownWindowStaysOnTheScreen)
{
    FitForm form;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    form.SetBounds(screen.right() - 320, screen.top() + 10, form.Width(), form.Height());
    form.C("NameCap")->SetCaption("Name" + kLong);
    form.Show();
    QApplication::processEvents();
    EXPECT_GT(form.Width(), 300);
    if (form.Width() <= screen.width()) {
        EXPECT_LE(form.Left() + form.Width(), screen.right() + 1);
    }
    EXPECT_GE(form.Left(), screen.left());
}

} // namespace
