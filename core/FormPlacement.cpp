/*
 * Computes dialog positions and list scrolling in functions that take plain numbers, with thin
 * wrappers that read the sizes from the controls and apply the result. The rest sets fonts, style
 * flags and elliptic shapes on controls.
 */
#include "core/FormPlacement.h"

#include "platform/vcl/Application.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/Graphics.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QRegion>

namespace {
// Limits flags to the four known style bits in both directions: 19 is stored as 3.
constexpr int kFontFlagMask = 1 | 2 | 4 | 8;
}

QPoint PlaceNearPosition(const FormPlaceInput& in, bool centreHorizontally, bool centreVertically)
{
    int x = in.ownerLeft + 30;
    int y = in.ownerTop + 50;
    if (centreHorizontally)
        x = in.ownerLeft + (in.ownerWidth - in.formWidth) / 2;
    if (centreVertically)
        y = in.ownerTop + (in.ownerHeight - in.formHeight) / 2;
    // With a screen width of 1920, a form 300 wide at 1800 moves to 1610.
    if (x + in.formWidth > in.screenWidth - 10)
        x = in.screenWidth - 10 - in.formWidth;
    if (y + in.formHeight > in.screenHeight - 40)
        y = in.screenHeight - 40 - in.formHeight;
    // The left and top limits come last and so win: a form too large for the screen starts at 20
    // and runs over the far edge.
    if (x < 20)
        x = 20;
    if (y < 20)
        y = 20;
    return QPoint(x, y);
}

void PlaceFormNear(plat::TForm* form, plat::TForm* owner, bool centreHorizontally, bool centreVertically)
{
    if (!form || !owner)
        return;
    FormPlaceInput in;
    in.ownerLeft = owner->Left();
    in.ownerTop = owner->Top();
    in.ownerWidth = owner->Width();
    in.ownerHeight = owner->Height();
    in.formWidth = form->Width();
    in.formHeight = form->Height();
    in.screenWidth = plat::Screen().Width();
    in.screenHeight = plat::Screen().Height();
    const QPoint at = PlaceNearPosition(in, centreHorizontally, centreVertically);
    // Set to the designed position so that the form uses the coordinates given next, not a
    // placement of its own.
    form->SetPosition(plat::poDesigned);
    form->SetTop(at.y());
    form->SetLeft(at.x());
}

void SetDefaultFormFont(plat::TFont& font)
{
    // Qt's font database needs a running GUI application. Without one the face is left alone and
    // only the size is set.
    if (QGuiApplication::instance())
        font.Name = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toStdString();
    font.Size = 9;
}

void SetDefaultFormFont(plat::TControl& control)
{
    if (QGuiApplication::instance())
        control.SetFontName(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toStdString());
    control.SetFontSize(9);
}

void SetEllipticRegion(plat::TControl* control)
{
    if (!control)
        return;
    const QRegion region(0, 0, control->Width() + 1, control->Height() + 1, QRegion::Ellipse);
    // A form takes the shape through its own window region; other controls get a mask on their
    // widget, if they have one.
    if (auto* form = dynamic_cast<plat::TForm*>(control))
        form->SetWindowRegion(region);
    else if (QWidget* w = control->Widget())
        w->setMask(region);
    control->Invalidate();
}

int ScrollToSelectedDelta(int itemTop, int viewHeight)
{
    // The 50 leaves room around the item. In a view of 200, an item at -20 gives -70 and ends at
    // 50; one at 190 gives 40 and ends at 150.
    if (itemTop < 0)
        return itemTop - 50;
    if (itemTop > viewHeight - 30)
        return itemTop - viewHeight + 50;
    return 0;
}

void ScrollToSelected(plat::TListView* listView)
{
    if (!listView)
        return;
    const int index = listView->ItemIndex();
    // A negative index means nothing is selected, so there is no item to measure.
    if (index < 0)
        return;
    const int delta = ScrollToSelectedDelta(listView->ItemTop(index), listView->Height());
    if (delta != 0)
        listView->ScrollBy(0, delta);
}

int FontStyleToFlags(const plat::TFont& font) { return int(font.Style) & kFontFlagMask; }

void FlagsToFontStyle(plat::TFont& font, int flags) { font.Style = unsigned(flags & kFontFlagMask); }

int FontStyleToFlags(const plat::TControl& control) { return control.FontStyle() & kFontFlagMask; }

void FlagsToFontStyle(plat::TControl& control, int flags) { control.SetFontStyle(flags & kFontFlagMask); }
