/*
 * Wraps Qt widgets as the class library's controls, while the colour grid paints itself. State
 * such as range and value stays in the Qt widget and the getters read it back from there. A layout
 * property goes through the control's SetProperty table to the same setter that code calls, or on
 * to the base class when the table doesn't take it. In the other direction, a Qt signal or key
 * event comes back and fires the control's event, and the list view holds its event back with
 * m_quiet while its own methods change rows or selection.
 */
#include "platform/vcl/ComControls.h"

#include "platform/vcl/PropertyTable.h"

#include "platform/vcl/FormLoader.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>
#include <climits>

namespace plat {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }
} // namespace

// ---- TTrackBar

TTrackBar::TTrackBar(TComponent* owner) : TWinControl(owner, new QSlider(Qt::Horizontal))
{
    SetMouseClicks(false);
    // Set before the signal is connected, so building the control fires nothing.
    Slider()->setRange(0, 10);
    // Qt emits valueChanged only when the value differs, so setting the same Position again is
    // silent, while a new Min or Max that pushes the value along does fire.
    QObject::connect(Slider(), &QSlider::valueChanged, SignalContext(), [this](int) { Guarded([this] { Fire(OnChange, this); }); });
    ApplyTicks();
}

// The cast holds because the constructor handed a QSlider to the base; change one and the other
// must follow.
QSlider* TTrackBar::Slider() const { return static_cast<QSlider*>(Widget()); }
int TTrackBar::Min() const { return Slider()->minimum(); }
int TTrackBar::Max() const { return Slider()->maximum(); }
int TTrackBar::Position() const { return Slider()->value(); }
void TTrackBar::SetMin(int v) { Slider()->setMinimum(v); }
void TTrackBar::SetMax(int v) { Slider()->setMaximum(v); }
void TTrackBar::SetPosition(int v) { Slider()->setValue(v); }

void TTrackBar::SetOrientation(TTrackBarOrientation o)
{
    Slider()->setOrientation(o == trVertical ? Qt::Vertical : Qt::Horizontal);
    // The class library puts Min at the top of a vertical bar.
    Slider()->setInvertedAppearance(o == trVertical);
    // With Min at the top, the up keys and the wheel must lower the value, or the thumb would move
    // against them.
    Slider()->setInvertedControls(o == trVertical);
    ApplyTicks();
}

// Zero lets Qt choose the tick spacing from the line and page sizes; negative input ends up there
// too.
void TTrackBar::SetFrequency(int f) { Slider()->setTickInterval(std::max(f, 0)); }
// At least 1, since a zero step would leave the arrow keys without effect.
void TTrackBar::SetLineSize(int n) { Slider()->setSingleStep(std::max(n, 1)); }
void TTrackBar::SetPageSize(int n) { Slider()->setPageStep(std::max(n, 1)); }
void TTrackBar::SetTickMarks(TTickMark t) { m_tickMarks = t; ApplyTicks(); }
void TTrackBar::SetTickStyle(TTickStyle t) { m_tickStyle = t; ApplyTicks(); }

// Works out the tick side from both fields, so style and marks can be set in either order. Hiding
// the ticks with tsNone keeps m_tickMarks for when they come back.
void TTrackBar::ApplyTicks()
{
    QSlider::TickPosition pos = QSlider::NoTicks;
    // tsAuto and tsManual give the same result here. Qt's above and below values also mean left
    // and right, so one mapping serves both orientations.
    if (m_tickStyle != tsNone)
        pos = m_tickMarks == tmBoth ? QSlider::TicksBothSides : m_tickMarks == tmTopLeft ? QSlider::TicksAbove : QSlider::TicksBelow;
    Slider()->setTickPosition(pos);
}

bool TTrackBar::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TTrackBar>;
    // Static, so the table is built on the first call and shared by all track bars; the entries
    // therefore name members, not an object.
    static const P props{
        {"Min", P::Int(&TTrackBar::SetMin)},
        {"Max", P::Int(&TTrackBar::SetMax)},
        {"Position", P::Int(&TTrackBar::SetPosition)},
        {"Orientation", P::Enum(&TTrackBar::SetOrientation, {{"trHorizontal", trHorizontal}, {"trVertical", trVertical}})},
        {"Frequency", P::Int(&TTrackBar::SetFrequency)},
        {"LineSize", P::Int(&TTrackBar::SetLineSize)},
        {"PageSize", P::Int(&TTrackBar::SetPageSize)},
        {"TickMarks", P::Enum(&TTrackBar::SetTickMarks, {{"tmBottomRight", tmBottomRight}, {"tmTopLeft", tmTopLeft}, {"tmBoth", tmBoth}})},
        {"TickStyle", P::Enum(&TTrackBar::SetTickStyle, {{"tsNone", tsNone}, {"tsAuto", tsAuto}, {"tsManual", tsManual}})},
        // the style draws its own thumb and no selection band
        {"ThumbLength", P::IgnoredInt()},
        {"SelStart", P::IgnoredInt()},
        {"SelEnd", P::IgnoredInt()},
        {"OnChange", P::Event(&TTrackBar::OnChange)},
    };
    return props.Apply(*this, name, v, ctx) || TWinControl::SetProperty(name, v, ctx);
}

// ---- TProgressBar

TProgressBar::TProgressBar(TComponent* owner) : TWinControl(owner, new QProgressBar)
{
    Bar()->setTextVisible(false);
    Bar()->setRange(0, 100);
    // A new Qt bar holds -1, below its range, until it gets a value; this makes Position start at
    // 0.
    Bar()->setValue(0);
}

QProgressBar* TProgressBar::Bar() const { return static_cast<QProgressBar*>(Widget()); }
int TProgressBar::Min() const { return Bar()->minimum(); }
int TProgressBar::Max() const { return Bar()->maximum(); }
int TProgressBar::Position() const { return Bar()->value(); }
void TProgressBar::SetMin(int v) { Bar()->setMinimum(v); }
void TProgressBar::SetMax(int v) { Bar()->setMaximum(v); }
// Qt ignores a value outside the range, so without the clamp a last step would be lost: at 95 of
// 100, a step of 10 asks for 105 and lands on 100.
void TProgressBar::SetPosition(int v) { Bar()->setValue(std::clamp(v, Min(), Max())); }
void TProgressBar::SetOrientation(TProgressBarOrientation o) { Bar()->setOrientation(o == pbVertical ? Qt::Vertical : Qt::Horizontal); }

bool TProgressBar::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TProgressBar>;
    static const P props{
        {"Min", P::Int(&TProgressBar::SetMin)},
        {"Max", P::Int(&TProgressBar::SetMax)},
        {"Position", P::Int(&TProgressBar::SetPosition)},
        {"Step", P::Int(&TProgressBar::SetStep)},
        {"Orientation", P::Enum(&TProgressBar::SetOrientation, {{"pbHorizontal", pbHorizontal}, {"pbVertical", pbVertical}})},
        {"Smooth", P::IgnoredBool()}, // Qt's bar is always smooth
    };
    return props.Apply(*this, name, v, ctx) || TWinControl::SetProperty(name, v, ctx);
}

// ---- TSpinEdit

TSpinEdit::TSpinEdit(TComponent* owner) : TWinControl(owner, new QSpinBox)
{
    SetMouseClicks(false);
    // Replaces Qt's default range of 0 to 99 with the one from m_min and m_max, before the signal
    // is connected.
    ApplyRange();
    QObject::connect(Spin(), &QSpinBox::valueChanged, SignalContext(), [this](int) { Guarded([this] { Fire(OnChange, this); }); });
    // The spin box is the focus widget (its line edit's focus proxy): the
    // keys and the shortcut look-up reach it, not the line edit.
    WatchKeys(Spin());
}

QSpinBox* TSpinEdit::Spin() const { return static_cast<QSpinBox*>(Widget()); }
// This is the text as it stands in the editor, so it can be empty or half typed while Value still
// gives the last number.
std::string TSpinEdit::Caption() const { return S(Spin()->text()); }

void TSpinEdit::SetCaption(const std::string& text)
{
    bool ok = false;
    // Spaces around the number are accepted, so " 42 " sets 42. Empty text, "4.5" or a number too
    // big for an int leaves the value as it was.
    const int v = Q(text).trimmed().toInt(&ok);
    if (ok)
        SetValue(v);
}

int TSpinEdit::Value() const { return Spin()->value(); }
void TSpinEdit::SetValue(int v) { Spin()->setValue(v); }
void TSpinEdit::SetMinValue(int v) { m_min = v; ApplyRange(); }
void TSpinEdit::SetMaxValue(int v) { m_max = v; ApplyRange(); }
void TSpinEdit::SetIncrement(int v) { Spin()->setSingleStep(std::max(v, 1)); }
void TSpinEdit::SetEditorEnabled(bool v) { Spin()->setReadOnly(!v); }

// Called after either limit changes, so it also sees the state between the two calls. Qt moves the
// current value into the new range, which can fire OnChange.
void TSpinEdit::ApplyRange()
{
    // Equal limits stand for no limits, so the spin box gets the whole int range rather than a
    // single allowed value.
    if (m_min == m_max)
        Spin()->setRange(INT_MIN, INT_MAX);
    else
        Spin()->setRange(std::min(m_min, m_max), std::max(m_min, m_max));
}

bool TSpinEdit::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TSpinEdit>;
    static const P props{
        {"MinValue", P::Int(&TSpinEdit::SetMinValue)},
        {"MaxValue", P::Int(&TSpinEdit::SetMaxValue)},
        {"Value", P::Int(&TSpinEdit::SetValue)},
        {"Increment", P::Int(&TSpinEdit::SetIncrement)},
        {"EditorEnabled", P::Bool(&TSpinEdit::SetEditorEnabled)},
        {"MaxLength", P::IgnoredInt()},
        {"OnChange", P::Event(&TSpinEdit::OnChange)},
    };
    return props.Apply(*this, name, v, ctx) || TWinControl::SetProperty(name, v, ctx);
}

// ---- TListView

TListView::TListView(TComponent* owner) : TWinControl(owner, new QTreeWidget)
{
    Tree()->setRootIsDecorated(false);
    // A new tree widget has one column already; starting from none makes the first AddColumn fill
    // column 0.
    Tree()->setColumnCount(0);
    Tree()->setSelectionMode(QAbstractItemView::SingleSelection);
    Tree()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Tree()->setAllColumnsShowFocus(true);
    // Follows the current row, not the selection, and fires for the row that is left as well as
    // entered in a single call.
    QObject::connect(Tree(), &QTreeWidget::currentItemChanged, SignalContext(), [this](QTreeWidgetItem*, QTreeWidgetItem*) {
        if (!m_quiet)
            Guarded([this] { Fire(OnSelectItem, this); });
    });
}

QTreeWidget* TListView::Tree() const { return static_cast<QTreeWidget*>(Widget()); }

void TListView::AddColumn(const std::string& caption, int width, TAlignment alignment)
{
    // The old count is the new column's index. It matches the position of the alignment pushed
    // below, which AddItem relies on.
    const int col = Tree()->columnCount();
    Tree()->setColumnCount(col + 1);
    QTreeWidgetItem* header = Tree()->headerItem();
    header->setText(col, Q(caption));
    header->setTextAlignment(col, AlignmentToQt(alignment) | Qt::AlignVCenter);
    Tree()->setColumnWidth(col, width);
    m_alignments.push_back(alignment);
}

int TListView::ColumnCount() const { return Tree()->columnCount(); }
int TListView::ItemCount() const { return Tree()->topLevelItemCount(); }

int TListView::AddItem(const std::string& caption, const std::vector<std::string>& subItems)
{
    // Keeps OnSelectItem silent should Qt change the current row while this one is added.
    m_quiet = true;
    // Giving the tree as parent appends the row and makes the tree its owner, which is why the
    // index returned is the count less one.
    auto* it = new QTreeWidgetItem(Tree());
    it->setText(0, Q(caption));
    for (std::size_t i = 0; i < subItems.size(); ++i)
        it->setText(static_cast<int>(i + 1), Q(subItems[i]));
    // Alignment is stored per cell, so it is copied from the columns known now; a column added
    // later doesn't align the rows already present.
    for (std::size_t c = 0; c < m_alignments.size(); ++c)
        it->setTextAlignment(static_cast<int>(c), AlignmentToQt(m_alignments[c]) | Qt::AlignVCenter);
    m_quiet = false;
    return ItemCount() - 1;
}

std::string TListView::ItemCaption(int index) const
{
    // Qt answers null for an index outside the list, which becomes an empty string here.
    QTreeWidgetItem* it = Tree()->topLevelItem(index);
    return it ? S(it->text(0)) : std::string();
}

std::string TListView::SubItem(int index, int sub) const
{
    QTreeWidgetItem* it = Tree()->topLevelItem(index);
    // Column 0 holds the caption, so sub item 0 is column 1.
    return it ? S(it->text(sub + 1)) : std::string();
}

void TListView::SetSubItem(int index, int sub, const std::string& text)
{
    if (QTreeWidgetItem* it = Tree()->topLevelItem(index))
        it->setText(sub + 1, Q(text));
}

void TListView::ClearItems()
{
    // Clearing drops the current row, which would otherwise be reported as a selection by the
    // user.
    m_quiet = true;
    Tree()->clear();
    m_quiet = false;
}

int TListView::ItemIndex() const
{
    QTreeWidgetItem* it = Tree()->currentItem();
    // A row can stay current after its selection is cleared, so being current isn't enough to
    // count as chosen.
    return it && it->isSelected() ? Tree()->indexOfTopLevelItem(it) : -1;
}

void TListView::SetItemIndex(int index)
{
    m_quiet = true;
    if (QTreeWidgetItem* it = Tree()->topLevelItem(index)) {
        Tree()->setCurrentItem(it);
        it->setSelected(true);
    } else {
        // An index with no row, such as -1, deselects. The current row stays in place, and
        // ItemIndex answers -1 because it also checks the selection.
        Tree()->clearSelection();
    }
    m_quiet = false;
}

int TListView::ItemTop(int index) const
{
    QTreeWidgetItem* it = Tree()->topLevelItem(index);
    if (!it)
        return 0;
    // Qt gives the row's place inside the viewport, which starts below the header. With the
    // viewport at y 25, the first row of an unscrolled list answers 25.
    return Tree()->visualItemRect(it).top() + Tree()->viewport()->y();
}

void TListView::ScrollBy(int dx, int dy)
{
    // The view scrolls by rows; a pixel amount becomes the rows it spans.
    QScrollBar* v = Tree()->verticalScrollBar();
    QTreeWidgetItem* first = Tree()->topLevelItem(0);
    // The first row's height stands for all rows. The floor of 1 keeps the division below valid,
    // also when the list is empty.
    const int rowHeight = first ? std::max(Tree()->visualItemRect(first).height(), 1) : 1;
    // In this mode the bar counts rows: 45 pixels over rows of 20 moves 2 rows, and less than a
    // full row moves none.
    if (Tree()->verticalScrollMode() == QAbstractItemView::ScrollPerItem)
        v->setValue(v->value() + dy / rowHeight);
    else
        v->setValue(v->value() + dy);
    Tree()->horizontalScrollBar()->setValue(Tree()->horizontalScrollBar()->value() + dx);
}

void TListView::MakeVisible(int index)
{
    if (QTreeWidgetItem* it = Tree()->topLevelItem(index))
        Tree()->scrollToItem(it);
}

void TListView::SetFocusOnItem(int index)
{
    // Selecting first gives the tree a current row before focus arrives; a view focused without
    // one can pick its own, and that change would fire OnSelectItem.
    SetItemIndex(index);
    Tree()->setFocus();
}

void TListView::SetRowSelect(bool v) { Tree()->setSelectionBehavior(v ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems); }
void TListView::SetGridLines(bool) {}

bool TListView::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TListView>;
    static const P props{
        {"Columns",
         [](TListView& c, const PropValue& v, LoadContext&, const std::string&) {
             // Each column is added only once its own properties are read, so their order is free.
             // A bad property throws before that column is added, but the columns before it
             // remain.
             for (const PropItem& item : v.AsCollection()) {
                 std::string caption;
                 int width = 50;
                 TAlignment align = taLeftJustify;
                 for (const PropItem::Prop& p : item.props) {
                     if (p.name == "Caption")
                         caption = p.value.AsString();
                     else if (p.name == "Width")
                         width = p.value.AsInt32();
                     else if (p.name == "Alignment")
                         align = static_cast<TAlignment>(p.value.AsEnum({{"taLeftJustify", taLeftJustify}, {"taRightJustify", taRightJustify}, {"taCenter", taCenter}}));
                     else
                         throw PropError("a column has no property '" + p.name + "'");
                 }
                 c.AddColumn(caption, width, align);
             }
         }},
        {"ViewStyle",
         [](TListView&, const PropValue& v, LoadContext&, const std::string&) {
             // The other styles are known names, yet they stop the load with an error instead of
             // showing up as a report.
             if (v.AsEnum({{"vsIcon", vsIcon}, {"vsSmallIcon", vsSmallIcon}, {"vsList", vsList}, {"vsReport", vsReport}}) != vsReport)
                 throw PropError("only the report view is built");
         }},
        {"ReadOnly", P::Bool(&TListView::SetReadOnly)},
        {"RowSelect", P::Bool(&TListView::SetRowSelect)},
        {"GridLines", P::Bool(&TListView::SetGridLines)},
        {"HideSelection", P::IgnoredBool()},
        {"OnSelectItem", P::Event(&TListView::OnSelectItem)},
    };
    return props.Apply(*this, name, v, ctx) || TWinControl::SetProperty(name, v, ctx);
}

// ---- THotKey

THotKey::THotKey(TComponent* owner) : TWinControl(owner, new QLineEdit)
{
    // Stops the line edit from typing into itself; the text comes from SetHotKey.
    Edit()->setReadOnly(true);
    Edit()->setText(QStringLiteral("None"));
}

QLineEdit* THotKey::Edit() const { return static_cast<QLineEdit*>(Widget()); }

void THotKey::SetHotKey(TShortCut sc)
{
    m_hotKey = sc;
    const std::string text = ShortCutToText(sc);
    // A shortcut without a text, such as the cleared one, shows as None.
    Edit()->setText(text.empty() ? QStringLiteral("None") : Q(text));
}

// Turns one key press into a shortcut. Answering true uses the key up, so it doesn't reach the
// line edit; events other than key presses go to the base.
bool THotKey::WidgetEvent(QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        const int key = ke->key();
        // A modifier alone isn't a shortcut yet. For Ctrl+K, the Ctrl press ends here and the K
        // press then carries Ctrl in its modifiers.
        if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta)
            return true;
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            return false; // leaves the control
        TShortCut sc = 0;
        // Backspace and Delete leave sc at 0, which clears the hot key, whatever modifiers are
        // held.
        if (key != Qt::Key_Backspace && key != Qt::Key_Delete) {
            const std::uint16_t vk = QtKeyToVirtualKey(key);
            // A key with no virtual-key code is used up and the old hot key stays.
            if (!vk)
                return true;
            sc = ShortCut(vk, ShiftOf(ke->modifiers()));
        }
        // A held key repeats its press, and this check keeps the repeats from firing again.
        // SetHotKey fires nothing itself, so the event is sent from here.
        if (sc != m_hotKey) {
            SetHotKey(sc);
            Fire(OnChange, this);
        }
        return true;
    }
    return TWinControl::WidgetEvent(e);
}

bool THotKey::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<THotKey>;
    static const P props{
        {"HotKey",
         [](THotKey& c, const PropValue& v, LoadContext&, const std::string&) {
             // A layout may give the hot key as a number, taken as the shortcut code, or as text
             // to be parsed.
             c.SetHotKey(v.type() == PropValue::Type::Int ? static_cast<TShortCut>(v.AsInt32()) : TextToShortCut(v.AsString()));
         }},
        {"OnChange", P::Event(&THotKey::OnChange)},
    };
    return props.Apply(*this, name, v, ctx) || TWinControl::SetProperty(name, v, ctx);
}

// ---- TColorGrid

TColorGrid::TColorGrid(TComponent* owner) : TGraphicControl(owner) {}

TColor TColorGrid::ColorOf(int index)
{
    // Red is the low byte and blue the high one, so 0x0000FF is red and 0xFF0000 blue.
    static const TColor colors[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x808080,
                                      0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    return index >= 0 && index < 16 ? colors[index] : clBlack;
}

// Each answer divides 16 evenly, so callers get the row count as 16 / Columns() with no cell left
// over.
int TColorGrid::Columns() const
{
    switch (m_ordering) {
    case go16x1:
        return 16;
    case go4x4:
        return 4;
    case go2x8:
        return 2;
    case go1x16:
        return 1;
    default:
        return 8;
    }
}

int TColorGrid::CellAt(const QPoint& p) const
{
    const int cols = Columns();
    const int rows = 16 / cols;
    // Tested before the divisions: an empty control would divide by zero, and a point just left of
    // it would round to column 0.
    if (Width() <= 0 || Height() <= 0 || p.x() < 0 || p.y() < 0 || p.x() >= Width() || p.y() >= Height())
        return -1;
    // Scales the point to a cell. On a 160 by 40 grid of 8 columns, point (45, 25) gives column
    // 360 / 160 = 2 and row 50 / 40 = 1, so cell 10.
    const int c = p.x() * cols / Width();
    const int r = p.y() * rows / Height();
    return r * cols + c;
}

// Either mark: only a change repaints and fires OnChange.
void TColorGrid::SetIndex(int& index, int i)
{
    // Out-of-range input moves to the nearest end, so 20 becomes 15, and the index always names a
    // real colour.
    i = std::clamp(i, 0, 15);
    if (i == index)
        return;
    // Stored before the event fires, so a handler reading the index or colour gets the new one.
    index = i;
    Invalidate();
    Fire(OnChange, this);
}

void TColorGrid::SetForegroundIndex(int i) { SetIndex(m_fg, i); }
void TColorGrid::SetBackgroundIndex(int i) { SetIndex(m_bg, i); }

void TColorGrid::SetForegroundEnabled(bool v) { m_fgEnabled = v; Invalidate(); }
void TColorGrid::SetBackgroundEnabled(bool v) { m_bgEnabled = v; Invalidate(); }
void TColorGrid::SetGridOrdering(TGridOrdering o) { m_ordering = o; Invalidate(); }

void TColorGrid::MousePressed(QMouseEvent* e)
{
    TGraphicControl::MousePressed(e);
    const int cell = CellAt(e->position().toPoint());
    if (cell < 0)
        return;
    // A left click with the foreground disabled does nothing; it doesn't fall back to the
    // background.
    if (e->button() == Qt::LeftButton) {
        if (m_fgEnabled)
            SetForegroundIndex(cell);
    } else if (m_bgEnabled) {
        SetBackgroundIndex(cell);
    }
}

void TColorGrid::Paint(QPainter& p)
{
    const int cols = Columns();
    const int rows = 16 / cols;
    for (int i = 0; i < 16; ++i) {
        const int c = i % cols, r = i / cols;
        // Sizes are differences between scaled edges, so neighbours meet without gaps and the last
        // cell reaches the border. A width of 100 in 8 columns has edges 0, 12, 25, 37, giving
        // widths 12, 13, 12.
        const QRect cell(c * Width() / cols, r * Height() / rows, (c + 1) * Width() / cols - c * Width() / cols,
                         (r + 1) * Height() / rows - r * Height() / rows);
        p.fillRect(cell, ColorToQColor(ColorOf(i)));
        if (!m_flat) {
            p.setPen(QColor(128, 128, 128));
            // Qt draws the outline one pixel past the rectangle's width and height, so it is
            // shrunk to stay inside the cell.
            p.drawRect(cell.adjusted(0, 0, -1, -1));
        }
        // Picks a readable mark from the sum of the three channels. Yellow sums to 510 and gets
        // black; red, at 255, and gray, at exactly 384, get white.
        const QColor mark = (ColorOf(i) & 0xFF) + ((ColorOf(i) >> 8) & 0xFF) + ((ColorOf(i) >> 16) & 0xFF) > 384 ? Qt::black : Qt::white;
        p.setPen(mark);
        // One cell can hold both marks and then reads FB; a disabled mark isn't drawn.
        if (m_fgEnabled && i == m_fg)
            p.drawText(cell, Qt::AlignCenter, m_bgEnabled && i == m_bg ? QStringLiteral("FB") : QStringLiteral("FG"));
        else if (m_bgEnabled && i == m_bg)
            p.drawText(cell, Qt::AlignCenter, QStringLiteral("BG"));
    }
}

bool TColorGrid::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TColorGrid>;
    static const P props{
        {"ForegroundIndex", P::Int(&TColorGrid::SetForegroundIndex)},
        {"BackgroundIndex", P::Int(&TColorGrid::SetBackgroundIndex)},
        {"ForegroundEnabled", P::Bool(&TColorGrid::SetForegroundEnabled)},
        {"BackgroundEnabled", P::Bool(&TColorGrid::SetBackgroundEnabled)},
        {"GridOrdering", P::Enum(&TColorGrid::SetGridOrdering, {{"go16x1", go16x1}, {"go8x2", go8x2}, {"go4x4", go4x4}, {"go2x8", go2x8}, {"go1x16", go1x16}})},
        {"Flat", P::Bool(&TColorGrid::SetFlat)},
        {"OnChange", P::Event(&TColorGrid::OnChange)},
    };
    return props.Apply(*this, name, v, ctx) || TGraphicControl::SetProperty(name, v, ctx);
}

} // namespace plat
