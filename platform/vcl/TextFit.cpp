#include "platform/vcl/TextFit.h"

#include "platform/vcl/ComControls.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/PageTabBar.h"
#include "platform/vcl/StdControls.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>

#include <algorithm>
#include <vector>

namespace plat {

namespace {

// Room kept between a grown control and the one it pushes, and between the
// last control and its container's edge, never more than the layout had.
constexpr int kGap = 6;
constexpr int kMargin = 6;
// A page control's frame around its pages.
constexpr int kPageFrame = 4;

QSize Max(QSize a, QSize b) { return a.expandedTo(b); }

// How far a container's children reach: as laid out, and once fitted.
struct Reach {
    QSize before;
    QSize after;
};

// The size an area of `now` needs for children that reached `r.before`
// and now reach `r.after`: what the layout kept beyond its children stays,
// up to kMargin.
QSize AreaFor(QSize now, const Reach& r)
{
    auto one = [](int size, int before, int after) {
        return std::max(size, after + std::clamp(size - before, 0, kMargin));
    };
    return {one(now.width(), r.before.width(), r.after.width()), one(now.height(), r.before.height(), r.after.height())};
}

QSize NeedOf(TControl& c);

struct Item {
    TControl* control;
    QRect base; // as laid out; a label that sizes itself as wide as its layout text
    QSize need;
    int left;
    int top;
};

bool Overlap(int a0, int a1, int b0, int b1) { return a0 < b1 && b0 < a1; }

// The children of `box` that are not aligned, fitted and placed.
Reach FitPlaced(TWinControl& box)
{
    std::vector<Item> items;
    for (int i = 0; i < box.ControlCount(); ++i) {
        // Hidden ones too: they show with a choice made later.
        TControl* c = box.Controls(i);
        if (c->Align() != alNone)
            continue;
        QRect base = c->BoundsRect();
        if (auto* label = dynamic_cast<TLabel*>(c); label && label->AutoSize() && !label->WordWrap()) {
            const QSize laidOut = c->LaidOutSize();
            // (one aligned to the right grew to its left, into what it ends at)
            if (laidOut.isValid() && laidOut.width() < base.width() && label->Alignment() != taRightJustify)
                base.setWidth(laidOut.width());
        }
        items.push_back({c, base, Max(NeedOf(*c), QSize(0, 0)), base.left(), base.top()});
    }
    // Rows: a control moves right as far as what stood on its left in its
    // row now reaches; then columns: down below what stood above it.
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return items[a].base.left() < items[b].base.left(); });
    for (std::size_t oj = 0; oj < order.size(); ++oj) {
        Item& j = items[order[oj]];
        for (std::size_t oi = 0; oi < oj; ++oi) {
            const Item& i = items[order[oi]];
            const int gap = j.base.left() - (i.base.left() + i.base.width());
            if (gap < 0 || !Overlap(i.base.top(), i.base.bottom() + 1, j.base.top(), j.base.bottom() + 1))
                continue;
            j.left = std::max(j.left, i.left + i.need.width() + std::min(gap, kGap));
        }
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return items[a].base.top() < items[b].base.top(); });
    for (std::size_t oj = 0; oj < order.size(); ++oj) {
        Item& j = items[order[oj]];
        for (std::size_t oi = 0; oi < oj; ++oi) {
            const Item& i = items[order[oi]];
            const int gap = j.base.top() - (i.base.top() + i.base.height());
            const bool column = Overlap(i.base.left(), i.base.right() + 1, j.base.left(), j.base.right() + 1) ||
                                Overlap(i.left, i.left + i.need.width(), j.left, j.left + j.need.width());
            if (gap < 0 || !column)
                continue;
            j.top = std::max(j.top, i.top + i.need.height() + std::min(gap, kGap));
        }
    }
    Reach reach;
    for (const Item& it : items) {
        if (it.left != it.base.left() || it.top != it.control->Top() || it.need != it.control->BoundsRect().size())
            it.control->SetBounds(it.left, it.top, it.need.width(), it.need.height());
        reach.before = Max(reach.before, QSize(it.base.left() + it.base.width(), it.base.top() + it.base.height()));
        reach.after = Max(reach.after, QSize(it.left + it.need.width(), it.top + it.need.height()));
    }
    return reach;
}

// The size `box` needs for its children, placed and aligned.
QSize NeedOfChildren(TWinControl& box)
{
    const QSize now = box.BoundsRect().size();
    QSize need = AreaFor(now, FitPlaced(box));
    // Aligned children share the client area: the bars above and below add
    // their heights, those at the sides their widths, around the rest.
    int rows = 0, columns = 0, wide = 0, tall = 0;
    bool any = false;
    for (int i = 0; i < box.ControlCount(); ++i) {
        TControl* c = box.Controls(i);
        if (!c->Visible() || c->Align() == alNone)
            continue;
        any = true;
        const QSize n = NeedOf(*c);
        switch (c->Align()) {
        case alTop:
        case alBottom:
            if (n.height() > c->Height())
                c->SetHeight(n.height());
            rows += c->Height();
            wide = std::max(wide, n.width());
            break;
        case alLeft:
        case alRight:
            if (n.width() > c->Width())
                c->SetWidth(n.width());
            columns += c->Width();
            tall = std::max(tall, n.height());
            break;
        default:
            wide = std::max(wide, n.width());
            tall = std::max(tall, n.height());
            break;
        }
    }
    if (any) {
        const QSize inset = now - box.ClientRectForAlign().size();
        need = Max(need, QSize(std::max(wide, columns) + inset.width(), rows + tall + inset.height()));
        if (columns > 0)
            need.setWidth(std::max(need.width(), columns + wide + inset.width()));
    }
    return need;
}

// A page control's pages share one area under its tabs.
QSize NeedOfPages(TPageControl& pages)
{
    const QSize now = pages.BoundsRect().size();
    auto tabsHeight = [&] { return pages.TabBar()->sizeHint().height() + kPageFrame; };
    const QSize area(now.width() - kPageFrame, now.height() - tabsHeight());
    QSize need = area;
    for (int i = 0; i < pages.PageCount(); ++i)
        if (TTabSheet* sheet = pages.Pages(i); sheet->TabVisible())
            need = Max(need, AreaFor(area, FitPlaced(*sheet)));
    int width = need.width() + kPageFrame;
    // Tabs in one row scroll rather than wrap: the row must fit whole.
    if (!pages.TabBar()->MultiRow())
        width = std::max(width, pages.TabBar()->sizeHint().width() + kPageFrame);
    if (width > now.width())
        pages.SetWidth(width); // fewer rows of tabs at the new width
    return Max(now, QSize(width, need.height() + tabsHeight()));
}

QSize NeedOfNotebook(TNotebook& book)
{
    const QSize now = book.BoundsRect().size();
    QSize need = now;
    for (int i = 0; i < book.PageCount(); ++i)
        need = Max(need, AreaFor(now, FitPlaced(*book.Page(i))));
    return need;
}

QSize NeedOf(TControl& c)
{
    if (auto* pages = dynamic_cast<TPageControl*>(&c))
        return NeedOfPages(*pages);
    if (auto* book = dynamic_cast<TNotebook*>(&c))
        return NeedOfNotebook(*book);
    QSize need = TextNeed(c);
    if (auto* combo = dynamic_cast<TComboBox*>(&c); combo && combo->ItemCount() > 0)
        need.setWidth(std::max(need.width(), ComboTextWidth(*combo) + c.Width() - ComboTextArea(*combo).width()));
    if (auto* box = dynamic_cast<TWinControl*>(&c); box && box->ControlCount() > 0)
        need = Max(need, NeedOfChildren(*box));
    return need;
}

int TextWidth(const QWidget& w, const QString& text) { return QFontMetrics(w.font()).horizontalAdvance(text); }

} // namespace

QRect ButtonTextArea(const QAbstractButton& button)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    const bool check = qobject_cast<const QCheckBox*>(&button) != nullptr;
    const bool radio = qobject_cast<const QRadioButton*>(&button) != nullptr;
    const QStyle::SubElement area = check   ? QStyle::SE_CheckBoxContents
                                    : radio ? QStyle::SE_RadioButtonContents
                                            : QStyle::SE_PushButtonContents;
    return button.style()->subElementRect(area, &option, &button);
}

QRect ComboTextArea(const TComboBox& combo)
{
    auto* box = static_cast<QComboBox*>(combo.Widget());
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    return box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
}

int ComboTextWidth(TComboBox& combo)
{
    QWidget* w = combo.Widget();
    int widest = 0;
    if (!combo.OwnerDraw() || !combo.OnDrawItem) {
        for (int i = 0; i < combo.ItemCount(); ++i)
            widest = std::max(widest, TextWidth(*w, QString::fromStdString(combo.Item(i))));
        return widest;
    }
    // What the handler draws, item by item, on a strip wider than any item:
    // the last column that is not the background's.
    constexpr int kStrip = 2000;
    QImage strip(kStrip, std::max(combo.ItemHeight(), 1), QImage::Format_RGB32);
    for (int i = 0; i < combo.ItemCount(); ++i) {
        strip.fill(Qt::transparent);
        {
            QPainter painter(&strip);
            combo.DrawOwnerItem(painter, strip.rect(), i, 0);
        }
        const QRgb background = strip.pixel(kStrip - 1, 0);
        for (int x = kStrip - 1; x > widest; --x) {
            bool ink = false;
            for (int y = 0; y < strip.height() && !ink; ++y)
                ink = strip.pixel(x, y) != background;
            if (ink) {
                widest = x + 1;
                break;
            }
        }
    }
    return widest;
}

QSize TextNeed(const TControl& c)
{
    QWidget* w = c.Widget();
    const QSize now = c.BoundsRect().size();
    if (!w)
        return now;
    QSize need = now;
    if (auto* label = dynamic_cast<const TLabel*>(&c)) {
        // A label that sizes itself is as large as its text already.
        if (!label->AutoSize()) {
            const QString text = static_cast<QLabel*>(w)->text();
            const QFontMetrics fm(w->font());
            if (label->WordWrap())
                need.setHeight(fm.boundingRect(QRect(0, 0, std::max(now.width(), 1), 100000), Qt::TextWordWrap, text).height());
            else
                need.setWidth(fm.boundingRect(QRect(0, 0, 100000, 100000), 0, text).width());
            if (c.MaxWidth() > 0)
                need.setWidth(std::min(need.width(), c.MaxWidth()));
        }
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        // The text's own width, not the style's least width of a button.
        need.setWidth(TextWidth(*w, button->text()) + now.width() - ButtonTextArea(*button).width());
    } else if (dynamic_cast<const TRadioGroup*>(&c) || dynamic_cast<const TGroupBox*>(&c)) {
        // The frame's title, and a radio group's items in their columns.
        need = w->minimumSizeHint();
    } else if (auto* panel = dynamic_cast<const TPanel*>(&c); panel && !c.Caption().empty()) {
        const QSize inset = now - panel->ClientRectForAlign().size();
        need.setWidth(TextWidth(*w, QString::fromStdString(c.Caption())) + inset.width() + 4);
    }
    return Max(now, need);
}

void FitToTexts(TWinControl& root)
{
    const QSize need = NeedOf(root);
    if (need != root.BoundsRect().size())
        root.SetBounds(root.Left(), root.Top(), need.width(), need.height());
}

} // namespace plat
