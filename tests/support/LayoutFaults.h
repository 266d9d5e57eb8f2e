#pragma once
// For windows shown with long texts: every text fits its control, every
// control lies inside what holds it (hidden ones too, which a choice shows),
// no two shown controls side by side overlap.
// Reads the widgets as Qt laid them out, so show the window and let its
// events run first. Each page of a page control or notebook is walked as
// the current one for the while (which fires nothing).
#include "platform/vcl/ComControls.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/StdControls.h"
#include "platform/vcl/TextFit.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

#include <map>
#include <string>
#include <vector>

namespace testsupport {

namespace layoutfaults {

inline std::string Str(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

inline std::string Name(const plat::TControl& c) { return c.Name().empty() ? std::string(c.ClassName()) : c.Name(); }

// A button's text wider than where it is drawn.
inline std::string ButtonFault(const QAbstractButton& button)
{
    const int need = QFontMetrics(button.font()).horizontalAdvance(button.text());
    const int room = plat::ButtonTextArea(button).width();
    if (need <= room)
        return {};
    return "\"" + button.text().toStdString() + "\" needs " + std::to_string(need) + " px, has " + std::to_string(room);
}

// What of the control's own text does not show, or empty.
inline std::string TextFault(plat::TControl& c)
{
    QWidget* w = c.Widget();
    const QSize size = w->size();
    if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
        // A status label cut at its limit shows the whole text as its hint.
        if (c.MaxWidth() > 0 && c.ShowHint())
            return {};
        const QFontMetrics fm(label->font());
        const QRect need = label->wordWrap()
                               ? fm.boundingRect(QRect(0, 0, size.width(), 100000), Qt::TextWordWrap, label->text())
                               : fm.boundingRect(QRect(0, 0, 100000, 100000), 0, label->text());
        if (need.width() > size.width() || need.height() > size.height())
            return "\"" + label->text().toStdString() + "\" needs " + Str(need) + " in " + Str(QRect(QPoint(), size));
    } else if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty()) {
        return ButtonFault(*button);
    } else if (auto* frame = qobject_cast<QGroupBox*>(w)) {
        const QSize need = frame->minimumSizeHint();
        if (need.width() > size.width() || need.height() > size.height())
            return "\"" + frame->title().toStdString() + "\" and its items need " + std::to_string(need.width()) + "x" +
                   std::to_string(need.height()) + " in " + Str(QRect(QPoint(), size));
        for (QRadioButton* item : frame->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
            if (!QRect(QPoint(), size).contains(item->geometry()))
                return "item \"" + item->text().toStdString() + "\" at " + Str(item->geometry()) + " is cut";
            if (std::string fault = ButtonFault(*item); !fault.empty())
                return "item " + fault;
        }
    } else if (auto* combo = dynamic_cast<plat::TComboBox*>(&c); combo && combo->ItemCount() > 0) {
        const int need = plat::ComboTextWidth(*combo);
        const int room = plat::ComboTextArea(*combo).width();
        if (need > room)
            return "its widest item needs " + std::to_string(need) + " px, has " + std::to_string(room);
    }
    return {};
}

inline void Walk(plat::TWinControl& box, const std::string& path, std::vector<std::string>& faults)
{
    // A stacked page is laid out while it is the current one.
    if (auto* pages = dynamic_cast<plat::TPageControl*>(&box)) {
        const int was = pages->ActivePageIndex();
        for (int i = 0; i < pages->PageCount(); ++i)
            if (plat::TTabSheet* sheet = pages->Pages(i); sheet->TabVisible()) {
                pages->SetActivePageIndex(i);
                QApplication::processEvents();
                Walk(*sheet, path + "/" + Name(*sheet), faults);
            }
        pages->SetActivePageIndex(was);
        return;
    }
    if (auto* book = dynamic_cast<plat::TNotebook*>(&box)) {
        const int was = book->PageIndex();
        for (int i = 0; i < book->PageCount(); ++i) {
            book->SetPageIndex(i);
            QApplication::processEvents();
            Walk(*book->Page(i), path + "/" + std::to_string(i), faults);
        }
        book->SetPageIndex(was);
        return;
    }
    const QRect area = box.ClientWidget()->rect();
    std::vector<plat::TControl*> shown;
    for (int i = 0; i < box.ControlCount(); ++i) {
        // A hidden control shows after a choice: its text must fit too.
        plat::TControl* c = box.Controls(i);
        if (!c->Widget())
            continue;
        const std::string at = path + "/" + Name(*c);
        const QRect r = c->Widget()->geometry();
        if (!area.contains(r))
            faults.push_back(at + " at " + Str(r) + " is cut by " + Str(area));
        if (std::string text = TextFault(*c); !text.empty())
            faults.push_back(at + ": " + text);
        // A picture lies under or over what it decorates.
        if (c->Visible() && !dynamic_cast<plat::TImage*>(c)) {
            for (plat::TControl* other : shown)
                if (other->Widget()->geometry().intersects(r))
                    faults.push_back(at + " at " + Str(r) + " overlaps " + Name(*other) + " at " +
                                     Str(other->Widget()->geometry()));
            shown.push_back(c);
        }
        if (auto* inner = dynamic_cast<plat::TWinControl*>(c); inner && !dynamic_cast<plat::TRadioGroup*>(c))
            Walk(*inner, at, faults);
    }
}

} // namespace layoutfaults

inline std::vector<std::string> LayoutFaults(plat::TWinControl& root)
{
    std::vector<std::string> faults;
    layoutfaults::Walk(root, root.Name(), faults);
    return faults;
}

// Where every control inside `box` stands, by its path of names.
inline std::map<std::string, QRect> Places(plat::TWinControl& box, const std::string& path = {},
                                    std::map<std::string, QRect> places = {})
{
    for (int i = 0; i < box.ControlCount(); ++i) {
        plat::TControl* c = box.Controls(i);
        const std::string at = path + "/" + (c->Name().empty() ? std::to_string(i) : c->Name());
        // (pages take the place their page control gives them)
        if (!dynamic_cast<plat::TTabSheet*>(c) && !dynamic_cast<plat::TPage*>(c))
            places[at] = c->BoundsRect();
        if (auto* inner = dynamic_cast<plat::TWinControl*>(c))
            places = Places(*inner, at, std::move(places));
    }
    return places;
}

// Shows `form` and tells what is wrong: every fault of LayoutFaults, and
// with `keepLayout` (texts that fit as laid out) every control the show
// moved or grew.
inline std::vector<std::string> ShowAndCheck(plat::TForm& form, bool keepLayout)
{
    const std::map<std::string, QRect> laidOut = Places(form);
    const QSize size = form.BoundsRect().size();
    form.Show();
    QApplication::processEvents();
    std::vector<std::string> faults = LayoutFaults(form);
    if (!keepLayout)
        return faults;
    if (form.BoundsRect().size() != size)
        faults.push_back(form.Name() + " grew from " + layoutfaults::Str(QRect(QPoint(), size)) + " to " +
                         layoutfaults::Str(QRect(QPoint(), form.BoundsRect().size())));
    for (const auto& [name, place] : Places(form))
        if (auto it = laidOut.find(name); it != laidOut.end() && it->second != place)
            faults.push_back(name + " moved from " + layoutfaults::Str(it->second) + " to " + layoutfaults::Str(place));
    return faults;
}

// Shows `form` and fails the test once for each fault ShowAndCheck finds,
// named by the language (`what` follows it): the shipped English must keep
// its layout as well.
inline void ExpectTextsFit(plat::TForm& form, bool longTexts, const std::string& what = {})
{
    for (const std::string& fault : ShowAndCheck(form, !longTexts))
        ADD_FAILURE() << (longTexts ? "long texts" : "English") << what << ": " << fault;
}

} // namespace testsupport
