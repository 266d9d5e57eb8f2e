#pragma once
// Placing dialogs near their owner, the program's default form font, window
// shapes, list scrolling and font-style flags. UI thread only.

#include <QPoint>

namespace plat {
class TForm;
class TControl;
class TListView;
struct TFont;
}

struct FormPlaceInput {
    int ownerLeft = 0, ownerTop = 0, ownerWidth = 0, ownerHeight = 0;
    int formWidth = 0, formHeight = 0;
    int screenWidth = 0, screenHeight = 0;
};


// 30 right of and 50 below the owner's corner, or centred on the owner on
// the chosen axes; then kept inside the screen (10 from the right, 40 from
// the bottom) and at least 20 from its left and top.
QPoint PlaceNearPosition(const FormPlaceInput& in, bool centreHorizontally, bool centreVertically);

// Nothing when form or owner is null. Uses the primary screen's size.
void PlaceFormNear(plat::TForm* form, plat::TForm* owner, bool centreHorizontally, bool centreVertically);

// The desktop's interface font face at 9 points.
void SetDefaultFormFont(plat::TFont& font);
void SetDefaultFormFont(plat::TControl& control);

// An elliptic shape from (0, 0) to (width + 1, height + 1).
void SetEllipticRegion(plat::TControl* control);

// The vertical scroll that brings an item at itemTop (client y) into a view
// of viewHeight: itemTop - 50 above it, itemTop - viewHeight + 50 below
// viewHeight - 30, else 0.
int ScrollToSelectedDelta(int itemTop, int viewHeight);
void ScrollToSelected(plat::TListView* listView);

// Bold 1, italic 2, underline 4, strikeout 8.
int FontStyleToFlags(const plat::TFont& font);
void FlagsToFontStyle(plat::TFont& font, int flags);
int FontStyleToFlags(const plat::TControl& control);
void FlagsToFontStyle(plat::TControl& control, int flags);
