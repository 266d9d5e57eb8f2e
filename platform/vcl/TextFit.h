#pragma once
// Room for a language's texts. A control whose caption or items need more
// than the layout gave it grows; what stood to its right in its row, or
// below it in its column, moves along by what it now lacks; containers
// (panels, group boxes, pages, page controls, notebooks) grow to what they
// hold, up to the form. A layout whose texts fit is left as it is. Forms
// run this when they are placed for a show. UI thread only.
#include <QRect>
#include <QSize>

class QAbstractButton;

namespace plat {

class TComboBox;
class TControl;
class TWinControl;

// The size the control's own text needs: at least its size now; a label
// that sizes itself already has it, one with a fixed width that wraps
// needs the height of its lines.
QSize TextNeed(const TControl& control);

// Where a push button, check box or radio button draws its text, in its
// own pixels.
QRect ButtonTextArea(const QAbstractButton& button);

// Where a combo box draws its current item, in its own pixels; how wide
// its widest item is as drawn (through its drawing handler, if it has one).
QRect ComboTextArea(const TComboBox& combo);
int ComboTextWidth(TComboBox& combo);

// Fits every control inside `root` to its text, root itself grown too.
void FitToTexts(TWinControl& root);

} // namespace plat
