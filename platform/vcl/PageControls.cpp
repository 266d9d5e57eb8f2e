// The page family: tab sheets, page controls and the tab control.
#include "platform/vcl/ComControls.h"

#include "platform/vcl/PropertyTable.h"

#include "platform/vcl/FormLoader.h"
#include "platform/vcl/PageTabBar.h"

#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace plat {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }
} // namespace

// ---- PageTabBar

PageTabBar::PageTabBar(QWidget* parent) : QTabBar(parent)
{
    // The rows move when another row's tab becomes the current one.
    QObject::connect(this, &QTabBar::currentChanged, this, [this](int) {
        // Layout depends on the current tab, so a change can move whole rows and the entire bar is
        // repainted, not just two tabs.
        if (m_multiRow)
            update();
    });
}

void PageTabBar::SetMultiRow(bool v)
{
    if (v == m_multiRow)
        return;
    m_multiRow = v;
    // Scroll buttons serve a single row that is too long; with several rows the tabs wrap instead.
    // The size hint changes with the mode, hence updateGeometry below.
    setUsesScrollButtons(!v);
    updateGeometry();
    update();
}

int PageTabBar::LayoutWidth() const
{
    // The page control gives the bar its own width (less its corner widgets, which it has none of).
    if (const QWidget* p = parentWidget())
        return std::max(p->width(), 1);
    return std::max(width(), 1);
}

// Places the visible tabs in rows and returns one rectangle per tab index; hidden tabs keep an
// empty one, so callers can index by tab without a lookup. With hints of 60, 60 and 60 in a width
// of 150, tabs 0 and 1 form one row and tab 2 the next. Painting, hit testing and the size hint
// all use this, so they agree.
PageTabBar::Placed PageTabBar::Layout(int width) const
{
    Placed out;
    out.rects.assign(static_cast<std::size_t>(std::max(count(), 0)), QRect());
    std::vector<std::vector<int>> rows;
    std::vector<int> rowWidth;
    for (int i = 0; i < count(); ++i) {
        if (!isTabVisible(i))
            continue;
        const QSize hint = tabSizeHint(i);
        out.rowHeight = std::max(out.rowHeight, hint.height());
        // A tab that doesn't fit starts a new row, and one wider than the bar gets a row to
        // itself.
        if (rows.empty() || (rowWidth.back() + hint.width() > width && !rows.back().empty())) {
            rows.emplace_back();
            rowWidth.push_back(0);
        }
        rows.back().push_back(i);
        rowWidth.back() += hint.width();
    }
    out.rows = static_cast<int>(rows.size());
    if (rows.empty())
        return out;
    // The current tab's row sits at the bottom; the rows after it wrap to the top.
    std::size_t currentRow = 0;
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (std::find(rows[r].begin(), rows[r].end(), currentIndex()) != rows[r].end())
            currentRow = r;
    const std::size_t n = rows.size();
    for (std::size_t r = 0; r < n; ++r) {
        const std::size_t line = (r + n - currentRow - 1) % n; // 0 is the top line
        const int y = static_cast<int>(line) * out.rowHeight;
        // Several rows are stretched to fill the width; a single row keeps its natural widths.
        const int spare = n > 1 ? std::max(width - rowWidth[r], 0) : 0;
        const int tabs = static_cast<int>(rows[r].size());
        int x = 0;
        for (int k = 0; k < tabs; ++k) {
            const int i = rows[r][static_cast<std::size_t>(k)];
            // The pixels left over from the division go to the first tabs. Two tabs of 60 in a
            // width of 151 have 31 to share and become 76 and 75 wide.
            const int w = tabSizeHint(i).width() + spare / tabs + (k < spare % tabs ? 1 : 0);
            out.rects[static_cast<std::size_t>(i)] = QRect(x, y, w, out.rowHeight);
            x += w;
        }
    }
    return out;
}

// Where a tab is really drawn, in either mode. A hidden tab or an index out of range gives an
// empty rectangle.
QRect PageTabBar::PlacedTabRect(int index) const
{
    if (!m_multiRow)
        return isTabVisible(index) ? tabRect(index) : QRect();
    const Placed placed = Layout(LayoutWidth());
    return index >= 0 && index < static_cast<int>(placed.rects.size()) ? placed.rects[static_cast<std::size_t>(index)] : QRect();
}

int PageTabBar::RowCount() const { return m_multiRow ? Layout(LayoutWidth()).rows : 1; }

QSize PageTabBar::sizeHint() const
{
    if (!m_multiRow)
        return QTabBar::sizeHint();
    const int width = LayoutWidth();
    const Placed placed = Layout(width);
    // Counts at least one row of one pixel, so a bar without visible tabs still has a valid size.
    return QSize(width, std::max(placed.rows, 1) * std::max(placed.rowHeight, 1));
}

// With several rows the minimum equals the full hint, so a layout that honours it can't cut rows
// off.
QSize PageTabBar::minimumSizeHint() const { return m_multiRow ? sizeHint() : QTabBar::minimumSizeHint(); }

void PageTabBar::paintEvent(QPaintEvent* e)
{
    if (!m_multiRow) {
        QTabBar::paintEvent(e);
        return;
    }
    const Placed placed = Layout(LayoutWidth());
    QStylePainter p(this);
    auto draw = [&](int i) {
        const QRect r = placed.rects[static_cast<std::size_t>(i)];
        if (r.isEmpty())
            return;
        QStyleOptionTab opt;
        // Fills in text, icon and state from Qt; the fields that rest on Qt's one-row layout are
        // replaced below.
        initStyleOption(&opt, i);
        opt.rect = r;
        opt.state &= ~QStyle::State_MouseOver; // Qt's hover follows its own one-row layout
        const bool first = r.left() == 0;
        // QRect::right() is the last pixel inside, so a row filling a width of 150 ends at 149.
        const bool last = r.right() >= LayoutWidth() - 1 || placed.rows == 1;
        opt.position = first && last ? QStyleOptionTab::OnlyOneTab
                       : first       ? QStyleOptionTab::Beginning
                       : last        ? QStyleOptionTab::End
                                     : QStyleOptionTab::Middle;
        // Qt works out adjacency from the tab order, but the next tab by index may be in another
        // row.
        opt.selectedPosition = QStyleOptionTab::NotAdjacent;
        p.drawControl(QStyle::CE_TabBarTab, opt);
    };
    for (int i = 0; i < count(); ++i)
        if (i != currentIndex())
            draw(i);
    if (currentIndex() >= 0)
        draw(currentIndex()); // over its neighbours, as the raised tab
}

// With several rows QTabBar's own handling is bypassed, because it looks for the tab in its
// one-row layout. Only the left button selects; disabled tabs are skipped, and hidden ones contain
// no point.
void PageTabBar::mousePressEvent(QMouseEvent* e)
{
    if (!m_multiRow) {
        QTabBar::mousePressEvent(e);
        return;
    }
    e->accept();
    if (e->button() != Qt::LeftButton)
        return;
    const Placed placed = Layout(LayoutWidth());
    for (int i = 0; i < count(); ++i)
        if (placed.rects[static_cast<std::size_t>(i)].contains(e->position().toPoint()) && isTabEnabled(i)) {
            setCurrentIndex(i);
            // Selecting a tab can move its row to the bottom, which makes the rectangles in placed
            // outdated, so the search stops.
            break;
        }
}

// Swallowed with several rows, as are release and double click below: Qt would look up the tab
// under the mouse in a layout that isn't the one drawn.
void PageTabBar::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_multiRow)
        QTabBar::mouseMoveEvent(e);
    else
        e->accept();
}

void PageTabBar::mouseReleaseEvent(QMouseEvent* e)
{
    if (!m_multiRow)
        QTabBar::mouseReleaseEvent(e);
    else
        e->accept();
}

void PageTabBar::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (!m_multiRow)
        QTabBar::mouseDoubleClickEvent(e);
    else
        e->accept();
}

// ---- TTabSheet

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner, new QWidget) {}

TPageControl* TTabSheet::PageControl() const { return dynamic_cast<TPageControl*>(Parent()); }

// -1 while the sheet is in no page control. Otherwise it is also the index of the sheet's tab,
// since TPageControl keeps both lists in the same order.
int TTabSheet::PageIndex() const
{
    TPageControl* pc = PageControl();
    return pc ? pc->IndexOfPage(this) : -1;
}

void TTabSheet::SetCaption(const std::string& text)
{
    TWinControl::SetCaption(text);
    // A sheet without a page control only stores the caption; InsertControl reads it when it makes
    // the tab.
    if (TPageControl* pc = PageControl())
        pc->Tabs()->setTabText(PageIndex(), Q(text));
}

void TTabSheet::SetTabVisible(bool v)
{
    m_tabVisible = v;
    if (TPageControl* pc = PageControl()) {
        // Hiding the current tab makes Qt select another, which must not reach the program as
        // OnChange. Only the QTabWidget is silenced; the signals of its bar still run.
        const QSignalBlocker block(pc->Tabs());
        pc->Tabs()->setTabVisible(PageIndex(), v);
    }
}

// The check comes first, so a wrong parent is refused before the base class places anything.
void TTabSheet::PlaceIn(TComponent* parent)
{
    if (!dynamic_cast<TPageControl*>(parent))
        throw PropError(std::string("a TTabSheet can only sit in a TPageControl, not in a ") + (parent ? parent->ClassName() : "nothing"));
    TWinControl::PlaceIn(parent);
}

bool TTabSheet::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TTabSheet>;
    static const P props{
        {"TabVisible", P::Bool(&TTabSheet::SetTabVisible)},
        {"ImageIndex", P::IgnoredInt()},
    };
    return props.Apply(*this, name, v, ctx) || TWinControl::SetProperty(name, v, ctx);
}

// ---- TPageControl

namespace {
// A tab widget whose bar is ours; Qt takes a bar only before the first tab.
class PageTabWidget : public QTabWidget {
public:
    // QTabWidget::setTabBar is protected, hence the subclass. TPageControl::TabBar relies on this
    // bar when it casts without a check.
    PageTabWidget() { setTabBar(new PageTabBar); }
};
} // namespace

TPageControl::TPageControl(TComponent* owner) : TWinControl(owner, new PageTabWidget)
{
    SetMouseClicks(false);
    QObject::connect(Tabs(), &QTabWidget::currentChanged, SignalContext(), [this](int) {
        // m_quiet is set around changes made by the program's calls, so OnChange reports those
        // that come from the user.
        if (!m_quiet)
            Guarded([this] { Fire(OnChange, this); });
    });
}

QTabWidget* TPageControl::Tabs() const { return static_cast<QTabWidget*>(Widget()); }

PageTabBar* TPageControl::TabBar() const { return static_cast<PageTabBar*>(Tabs()->tabBar()); }

void TPageControl::SetMultiLine(bool v)
{
    m_multiLine = v;
    TabBar()->SetMultiRow(v);
}

bool TPageControl::CanHold(const TControl* child) const { return dynamic_cast<const TTabSheet*>(child) != nullptr; }

// A sheet is appended to m_pages and to the tabs in the same step; index i must mean the same
// sheet in both. The first tab becomes current at once in Qt, so the flag covers the insertion as
// well as the visibility.
void TPageControl::InsertControl(TControl* c)
{
    TWinControl::InsertControl(c);
    if (auto* sheet = dynamic_cast<TTabSheet*>(c)) {
        m_pages.push_back(sheet);
        m_quiet = true;
        Tabs()->addTab(sheet->Widget(), Q(sheet->Caption()));
        Tabs()->setTabVisible(static_cast<int>(m_pages.size()) - 1, sheet->TabVisible());
        m_quiet = false;
    }
}

void TPageControl::RemoveControl(TControl* c)
{
    auto it = std::find(m_pages.begin(), m_pages.end(), c);
    if (it != m_pages.end()) {
        m_quiet = true;
        // removeTab takes the page out but doesn't delete its widget. If it was the current one,
        // Qt picks another, and the flag keeps that from firing OnChange.
        Tabs()->removeTab(static_cast<int>(it - m_pages.begin()));
        m_quiet = false;
        m_pages.erase(it);
    }
    TWinControl::RemoveControl(c);
}

// Null for an index out of range, which ActivePage relies on: with no tabs Qt reports -1.
TTabSheet* TPageControl::Pages(int index) const
{
    return index >= 0 && index < PageCount() ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

int TPageControl::IndexOfPage(const TTabSheet* page) const
{
    auto it = std::find(m_pages.begin(), m_pages.end(), page);
    return it == m_pages.end() ? -1 : static_cast<int>(it - m_pages.begin());
}

TTabSheet* TPageControl::ActivePage() const { return Pages(ActivePageIndex()); }

void TPageControl::SetActivePage(TTabSheet* page)
{
    // Null or a sheet of another page control isn't found, and the current page stays as it is.
    const int index = IndexOfPage(page);
    if (index >= 0)
        SetActivePageIndex(index);
}

int TPageControl::ActivePageIndex() const { return Tabs()->currentIndex(); }

void TPageControl::SetActivePageIndex(int index)
{
    if (index < 0 || index >= PageCount())
        return;
    // Qt emits currentChanged during the call itself, so the flag needs to cover just this one
    // line.
    m_quiet = true;
    Tabs()->setCurrentIndex(index);
    m_quiet = false;
}

bool TPageControl::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TPageControl>;
    static const P props{
        {"ActivePage",
         [](TPageControl& c, const PropValue& v, LoadContext& ctx, const std::string&) {
             // SetActivePage ignores a sheet that isn't among the pages when the callback runs.
             ctx.Reference<TTabSheet>(v, [&c](TTabSheet* s) { c.SetActivePage(s); });
         }},
        {"MultiLine", P::Bool(&TPageControl::SetMultiLine)},
        {"OnChange", P::Event(&TPageControl::OnChange)},
    };
    return props.Apply(*this, name, v, ctx) || TWinControl::SetProperty(name, v, ctx);
}

// ---- TTabControl

TTabControl::TTabControl(TComponent* owner) : TWinControl(owner, new QWidget)
{
    SetMouseClicks(false);
    m_bar = new QTabBar(Widget());
    m_bar->setDrawBase(true);
    QObject::connect(m_bar, &QTabBar::currentChanged, SignalContext(), [this](int) {
        if (!m_quiet)
            Guarded([this] { Fire(OnChange, this); });
    });
    // Gives the bar its first geometry, since it is a plain child widget with no layout to place
    // it.
    Resized();
}

int TTabControl::TabCount() const { return m_bar->count(); }
std::string TTabControl::Tab(int index) const { return S(m_bar->tabText(index)); }

// Replaces the whole list without OnChange. Qt makes the first new tab current, so TabIndex is 0
// afterwards, or -1 for an empty list.
void TTabControl::SetTabs(const std::vector<std::string>& tabs)
{
    m_quiet = true;
    while (m_bar->count() > 0)
        m_bar->removeTab(0);
    for (const std::string& t : tabs)
        m_bar->addTab(Q(t));
    m_quiet = false;
    // The bar's height hint may differ with the new tabs. Realign follows because the area for
    // child controls starts below the bar.
    Resized();
    Realign();
}

int TTabControl::TabIndex() const { return m_bar->currentIndex(); }

void TTabControl::SetTabIndex(int index)
{
    // An index beyond the present tabs is ignored, not remembered, so Tabs has to be set before
    // TabIndex.
    if (index < 0 || index >= TabCount())
        return;
    m_quiet = true;
    m_bar->setCurrentIndex(index);
    m_quiet = false;
}

void TTabControl::Resized()
{
    m_bar->setGeometry(0, 0, Width(), m_bar->sizeHint().height());
    // Keeps the bar above child controls that overlap its strip.
    m_bar->raise();
}

// The area below the bar with a margin of 2 on each side. For a 200 by 100 control with a bar 24
// high it is 196 by 72 at (2, 26). A control too small for this gets a size of 0, not a negative
// one.
QRect TTabControl::ClientRectForAlign() const
{
    const int top = m_bar->sizeHint().height();
    return QRect(2, top + 2, std::max(Width() - 4, 0), std::max(Height() - top - 4, 0));
}

bool TTabControl::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TTabControl>;
    static const P props{
        {"Tabs", P::Strings(&TTabControl::SetTabs)},
        {"TabIndex", P::Int(&TTabControl::SetTabIndex)},
        {"OnChange", P::Event(&TTabControl::OnChange)},
    };
    return props.Apply(*this, name, v, ctx) || TWinControl::SetProperty(name, v, ctx);
}

} // namespace plat
