// The list family: combo boxes, list boxes and check-list boxes, with the
// owner drawing they share.
#include "platform/vcl/StdControls.h"

#include "platform/vcl/PropertyTable.h"

#include "platform/vcl/Form.h"
#include "platform/vcl/FormLoader.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <algorithm>

namespace plat {

namespace {

// These two convert between the UTF-8 std::string of the public interface and Qt's QString.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Draws one owner-drawn item through a bitmap canvas; `slot` points the
// control's Canvas() at it while the handler runs.
void DrawThroughCanvas(TObject* control, QWidget* widget, const TDrawItemEvent& event, TCanvas*& slot, QPainter& painter,
                       const QRect& rect, int index, int state)
{
    // An empty rectangle has nothing to show, so neither a bitmap is made nor the handler called.
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    TBitmap bmp(rect.width(), rect.height(), TPixelFormat::pf24bit);
    TCanvas& cv = bmp.Canvas();
    const QPalette& pal = widget->palette();
    const bool selected = state & odSelected;
    // The canvas starts with the widget's font and with the highlight or normal colours, and the
    // background is already filled, so a handler that only writes text still gives a complete
    // item.
    cv.Font.AssignFrom(widget->font());
    cv.Font.Color = QColorToColor(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
    cv.Brush.Color = QColorToColor(pal.color(selected ? QPalette::Highlight : QPalette::Base));
    // The handler works in bitmap coordinates that start at 0,0. An item at 0,40 of size 120 x 16
    // is passed as 0,0,120,16, and drawImage puts the result at 0,40.
    const TRect r{0, 0, rect.width(), rect.height()};
    cv.FillRect(r);
    slot = &cv;
    try {
        // The bitmap dies with this function, so slot must be cleared when the handler throws as
        // well, or Canvas() would be left pointing at a destroyed canvas. The exception then goes
        // on to the caller.
        event(control, index, r, state);
    } catch (...) {
        slot = nullptr;
        throw;
    }
    slot = nullptr;
    painter.drawImage(rect.topLeft(), bmp.Image());
}

// Connects Qt's item views to the owner-draw events of the combo and list boxes through three
// callbacks. The enabled callback is asked at every paint and size request, so a style or handler
// set later takes effect without a new delegate; while it says no, Qt's standard drawing and sizes
// apply.
class OwnerDrawDelegate : public QStyledItemDelegate {
public:
    std::function<bool()> enabled;
    std::function<void(QPainter&, const QRect&, int, int)> draw;
    std::function<int(int)> measure;

    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& idx) const override
    {
        if (!enabled || !enabled() || !draw) {
            QStyledItemDelegate::paint(p, opt, idx);
            return;
        }
        // Translates Qt's state flags into the od bits the handler expects. They are independent
        // and may be combined.
        int state = 0;
        if (opt.state & QStyle::State_Selected)
            state |= odSelected;
        if (opt.state & QStyle::State_HasFocus)
            state |= odFocused;
        if (!(opt.state & QStyle::State_Enabled))
            state |= odDisabled;
        Guarded([&] { draw(*p, opt.rect, idx.row(), state); });
    }

    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& idx) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(opt, idx);
        // Only the height is replaced; the width remains the one Qt worked out.
        if (enabled && enabled() && measure)
            s.setHeight(measure(idx.row()));
        return s;
    }
};

// A combo box whose closed face an owner-draw style paints too.
class ComboWidget : public QComboBox {
public:
    TComboBox* owner = nullptr;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        // The owner is null until the TComboBox constructor sets it. An editable combo also takes
        // the normal path, as its line edit covers the face.
        if (!owner || !owner->OwnerDraw() || !owner->OnDrawItem || isEditable()) {
            QComboBox::paintEvent(e);
            return;
        }
        QStylePainter p(this);
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        // The style is to draw just the frame and the arrow, so text and icon are emptied; the
        // handler paints the item into the edit field's rectangle.
        opt.currentText.clear();
        opt.currentIcon = QIcon();
        p.drawComplexControl(QStyle::CC_ComboBox, opt);
        const QRect face = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
        // With nothing selected there is no item to pass, so the face stays as the style drew it.
        if (currentIndex() >= 0) {
            int state = odComboBoxEdit;
            if (hasFocus())
                state |= odFocused | odSelected;
            Guarded([&] { owner->DrawOwnerItem(p, face, currentIndex(), state); });
        }
    }

    void showPopup() override
    {
        // The event comes before the list opens, so a handler can still fill or change the items
        // that are about to be shown.
        if (owner)
            Guarded([this] { Fire(owner->OnDropDown, owner); });
        QComboBox::showPopup();
    }
};

} // namespace

// ---- TComboBox

TComboBox::TComboBox(TComponent* owner) : TWinControl(owner, new ComboWidget)
{
    SetMouseClicks(false);
    auto* c = static_cast<ComboWidget*>(Widget());
    c->owner = this;
    // Editable from the start, to match the csDropDown style set at the end. That SetStyle call
    // then has no mode to switch, but still hooks the line edit.
    c->setEditable(true);
    QObject* ctx = SignalContext();
    // Qt emits activated only when the user picks an item, even the one already current. OnSelect
    // fires before OnChange.
    QObject::connect(c, &QComboBox::activated, ctx, [this](int) {
        if (m_quiet)
            return;
        Guarded([this] {
            Fire(OnSelect, this);
            Fire(OnChange, this);
        });
    });
    auto* delegate = new OwnerDrawDelegate;
    // setItemDelegate does not take ownership, so the combo is made the parent and deletes the
    // delegate.
    delegate->setParent(c);
    delegate->enabled = [this] { return OwnerDraw() && OnDrawItem; };
    delegate->draw = [this](QPainter& p, const QRect& r, int index, int state) { DrawOwnerItem(p, r, index, state); };
    delegate->measure = [this](int index) {
        // Starts from the fixed height, which stands unless the style is csOwnerDrawVariable and a
        // handler is set.
        int h = m_itemHeight;
        if (m_style == csOwnerDrawVariable && OnMeasureItem)
            OnMeasureItem(this, index, h);
        return h;
    };
    c->setItemDelegate(delegate);
    SetStyle(csDropDown);
}

QComboBox* TComboBox::Combo() const { return static_cast<QComboBox*>(Widget()); }

void TComboBox::SetStyle(TComboBoxStyle s)
{
    m_style = s;
    const QSignalBlocker block(Combo());
    const bool editable = s == csDropDown || s == csSimple;
    if (editable != Combo()->isEditable()) {
        // Switching the mode creates or removes the line edit, so the index is saved and put back.
        // The blocker above keeps the combo's own signals silent meanwhile.
        const int index = Combo()->currentIndex();
        Combo()->setEditable(editable);
        Combo()->setCurrentIndex(index);
    }
    // The mark sits on the line edit itself. One that was already hooked is skipped, so OnChange
    // does not fire twice per keystroke, while a new one made by a later switch to an editable
    // style is hooked again.
    if (editable && Combo()->lineEdit() && !Combo()->lineEdit()->property("vclHooked").toBool()) {
        Combo()->lineEdit()->setProperty("vclHooked", true);
        // textEdited reports typing but not text set by code, so SetCaption does not fire
        // OnChange.
        QObject::connect(Combo()->lineEdit(), &QLineEdit::textEdited, SignalContext(),
                         [this](const QString&) {
                             if (!m_quiet)
                                 Guarded([this] { Fire(OnChange, this); });
                         });
        WatchKeys(Combo()->lineEdit());
    }
}

std::string TComboBox::Caption() const { return S(Combo()->currentText()); }

void TComboBox::SetCaption(const std::string& text)
{
    const QSignalBlocker block(Combo());
    if (Combo()->isEditable()) {
        Combo()->setEditText(Q(text));
    } else {
        // A combo without an edit field can only show one of its items. The match is exact and
        // case-sensitive, and a text not in the list gives -1, which clears the selection.
        Combo()->setCurrentIndex(Combo()->findText(Q(text)));
    }
}

int TComboBox::ItemCount() const { return Combo()->count(); }
std::string TComboBox::Item(int index) const { return S(Combo()->itemText(index)); }
// An item without data, or an index outside the list, gives an invalid QVariant, which converts to
// 0.
std::int64_t TComboBox::ItemData(int index) const { return Combo()->itemData(index).toLongLong(); }

int TComboBox::AddItem(const std::string& text, std::int64_t data)
{
    const QSignalBlocker block(Combo());
    const int before = Combo()->currentIndex();
    // Typed text that belongs to no item would be lost when the index is set back to -1 below, so
    // it is kept here and restored.
    const QString edit = Combo()->isEditable() ? Combo()->currentText() : QString();
    Combo()->addItem(Q(text), QVariant::fromValue<qlonglong>(data));
    // Qt selects the first item of an empty list; the class library does not.
    if (before < 0) {
        Combo()->setCurrentIndex(-1);
        if (Combo()->isEditable())
            Combo()->setEditText(edit);
    }
    return Combo()->count() - 1;
}

void TComboBox::SetItems(const std::vector<std::string>& items)
{
    ClearItems();
    for (const std::string& s : items)
        AddItem(s);
}

void TComboBox::DeleteItem(int index)
{
    const QSignalBlocker block(Combo());
    Combo()->removeItem(index);
}

void TComboBox::ClearItems()
{
    const QSignalBlocker block(Combo());
    // Qt's clear() empties the edit field too. The text is put back, so SetItems can replace the
    // list under what the user has typed.
    const QString edit = Combo()->isEditable() ? Combo()->currentText() : QString();
    Combo()->clear();
    if (Combo()->isEditable())
        Combo()->setEditText(edit);
}

// MatchFixedString ignores case, unlike the search in SetCaption.
int TComboBox::IndexOf(const std::string& text) const { return Combo()->findText(Q(text), Qt::MatchFixedString); }
int TComboBox::ItemIndex() const { return Combo()->currentIndex(); }

void TComboBox::SetItemIndex(int index)
{
    const QSignalBlocker block(Combo());
    m_quiet = true;
    // An index outside the list means no selection. This includes an index set before the items
    // are added, so the items have to come first.
    Combo()->setCurrentIndex(index >= 0 && index < ItemCount() ? index : -1);
    m_quiet = false;
}

void TComboBox::SetItemHeight(int h)
{
    // Only stored; the delegate reads it the next time the view asks for an item's size. The
    // minimum of 1 keeps items from having no height.
    m_itemHeight = std::max(h, 1);
}

void TComboBox::SetDropDownCount(int n) { Combo()->setMaxVisibleItems(std::max(n, 1)); }
bool TComboBox::DroppedDown() const { return Combo()->view() && Combo()->view()->isVisible(); }

void TComboBox::DrawOwnerItem(QPainter& painter, const QRect& rect, int index, int state)
{
    if (OnDrawItem)
        DrawThroughCanvas(this, Widget(), OnDrawItem, m_canvas, painter, rect, index, state);
}

bool TComboBox::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TComboBox>;
    // Built once, on the first call, and shared by all combo boxes. A name that Apply does not
    // handle goes on to TWinControl.
    static const P props{
        {"Style", P::Enum(&TComboBox::SetStyle, {{"csDropDown", csDropDown}, {"csSimple", csSimple}, {"csDropDownList", csDropDownList},
                                                 {"csOwnerDrawFixed", csOwnerDrawFixed}, {"csOwnerDrawVariable", csOwnerDrawVariable}})},
        {"Items", P::Strings(&TComboBox::SetItems)},
        {"ItemIndex", P::Int(&TComboBox::SetItemIndex)},
        {"ItemHeight", P::Int(&TComboBox::SetItemHeight)},
        {"DropDownCount", P::Int(&TComboBox::SetDropDownCount)},
        {"OnChange", P::Event(&TComboBox::OnChange)},
        {"OnSelect", P::Event(&TComboBox::OnSelect)},
        {"OnDropDown", P::Event(&TComboBox::OnDropDown)},
        {"OnDrawItem", P::Event(&TComboBox::OnDrawItem)},
        {"OnMeasureItem", P::Event(&TComboBox::OnMeasureItem)},
    };
    return props.Apply(*this, name, v, ctx) || TWinControl::SetProperty(name, v, ctx);
}

// ---- TListBox

TListBox::TListBox(TComponent* owner) : TWinControl(owner, new QListWidget)
{
    QObject* ctx = SignalContext();
    // Fires for a row change by mouse or keyboard alike. Methods that change the list from code
    // raise m_quiet first, so those changes do not count as clicks.
    QObject::connect(List(), &QListWidget::currentRowChanged, ctx, [this](int) {
        if (!m_quiet)
            Guarded([this] { TWinControl::Click(); });
    });
    QObject::connect(List(), &QListWidget::itemDoubleClicked, ctx, [this](QListWidgetItem*) {
        Guarded([this] { Fire(OnDblClick, this); });
    });
    auto* delegate = new OwnerDrawDelegate;
    delegate->setParent(List());
    delegate->enabled = [this] { return OwnerDraw() && OnDrawItem; };
    delegate->draw = [this](QPainter& p, const QRect& r, int index, int state) { DrawOwnerItem(p, r, index, state); };
    delegate->measure = [this](int index) {
        int h = m_itemHeight;
        if (m_style == lbOwnerDrawVariable && OnMeasureItem)
            OnMeasureItem(this, index, h);
        return h;
    };
    List()->setItemDelegate(delegate);
    SetMouseClicks(false);
}

QListWidget* TListBox::List() const { return static_cast<QListWidget*>(Widget()); }
int TListBox::ItemCount() const { return List()->count(); }

std::string TListBox::Item(int index) const
{
    QListWidgetItem* it = List()->item(index);
    return it ? S(it->text()) : std::string();
}

std::int64_t TListBox::ItemData(int index) const
{
    QListWidgetItem* it = List()->item(index);
    return it ? it->data(Qt::UserRole).toLongLong() : 0;
}

int TListBox::AddItem(const std::string& text, std::int64_t data)
{
    // m_quiet is a plain flag, not a counter: a method holding it must not call another that sets
    // it, as the inner one would clear it on return. PrepareItem runs while it is still raised, so
    // its changes to the item stay silent.
    m_quiet = true;
    auto* it = new QListWidgetItem(Q(text));
    // The caller's number lives in UserRole, which ItemData reads back; TCheckListBox uses the
    // next role for itself.
    it->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(data));
    List()->addItem(it);
    const int index = List()->count() - 1;
    PrepareItem(index);
    m_quiet = false;
    return index;
}

void TListBox::SetItems(const std::vector<std::string>& items)
{
    ClearItems();
    for (const std::string& s : items)
        AddItem(s);
}

void TListBox::SetItem(int index, const std::string& text)
{
    m_quiet = true;
    if (QListWidgetItem* it = List()->item(index))
        it->setText(Q(text));
    m_quiet = false;
}

void TListBox::DeleteItem(int index)
{
    m_quiet = true;
    // takeItem hands the item over to the caller, hence the delete. It returns null for a row that
    // does not exist, and deleting null does nothing.
    delete List()->takeItem(index);
    m_quiet = false;
}

void TListBox::ClearItems()
{
    m_quiet = true;
    List()->clear();
    m_quiet = false;
}

int TListBox::ItemIndex() const { return List()->currentRow(); }

void TListBox::SetItemIndex(int index)
{
    m_quiet = true;
    if (index >= 0 && index < ItemCount())
        List()->setCurrentRow(index);
    else {
        // Qt keeps the current row and the selection apart, so both are cleared.
        List()->setCurrentRow(-1);
        List()->clearSelection();
    }
    m_quiet = false;
}

bool TListBox::Selected(int index) const
{
    QListWidgetItem* it = List()->item(index);
    return it && it->isSelected();
}

void TListBox::SetMultiSelect(bool v)
{
    List()->setSelectionMode(v ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void TListBox::SetStyle(TListBoxStyle s)
{
    m_style = s;
    // With uniform sizes the view may measure one item and use the result for all, which holds for
    // the fixed style but not where a handler gives each item its own height.
    List()->setUniformItemSizes(s == lbOwnerDrawFixed);
    List()->doItemsLayout();
}

void TListBox::SetItemHeight(int h)
{
    m_itemHeight = std::max(h, 1);
    // The view keeps the sizes it was given, so a new layout is needed to make it ask the delegate
    // again.
    List()->doItemsLayout();
}

int TListBox::TopIndex() const
{
    // Finds the row under a point just inside the viewport's top left corner. An empty list has
    // none and answers 0.
    const QModelIndex idx = List()->indexAt(QPoint(1, 1));
    return idx.isValid() ? idx.row() : 0;
}

void TListBox::SetTopIndex(int index)
{
    if (QListWidgetItem* it = List()->item(index))
        List()->scrollToItem(it, QAbstractItemView::PositionAtTop);
}

QRect TListBox::ItemRect(int index) const
{
    QListWidgetItem* it = List()->item(index);
    if (!it)
        return {};
    // Qt gives the rectangle relative to the viewport, so its position is added to get control
    // coordinates. With the viewport at 1,1 an item at 0,16 is reported at 1,17. ItemAtPos
    // subtracts the same offset.
    return List()->visualItemRect(it).translated(List()->viewport()->pos());
}

int TListBox::ItemAtPos(const QPoint& p) const
{
    const QModelIndex idx = List()->indexAt(p - List()->viewport()->pos());
    // Answers -1 when the point is below the last item, where TopIndex would answer 0.
    return idx.isValid() ? idx.row() : -1;
}

void TListBox::DrawOwnerItem(QPainter& painter, const QRect& rect, int index, int state)
{
    if (OnDrawItem)
        DrawThroughCanvas(this, Widget(), OnDrawItem, m_canvas, painter, rect, index, state);
}

bool TListBox::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TListBox>;
    static const P props{
        {"Items", P::Strings(&TListBox::SetItems)},
        {"ItemIndex", P::Int(&TListBox::SetItemIndex)},
        {"Style", P::Enum(&TListBox::SetStyle, {{"lbStandard", lbStandard}, {"lbOwnerDrawFixed", lbOwnerDrawFixed}, {"lbOwnerDrawVariable", lbOwnerDrawVariable}})},
        {"ItemHeight", P::Int(&TListBox::SetItemHeight)},
        {"MultiSelect", P::Bool(&TListBox::SetMultiSelect)},
        {"OnDrawItem", P::Event(&TListBox::OnDrawItem)},
        {"OnMeasureItem", P::Event(&TListBox::OnMeasureItem)},
    };
    return props.Apply(*this, name, v, ctx) || TWinControl::SetProperty(name, v, ctx);
}

// ---- TCheckListBox

TCheckListBox::TCheckListBox(TComponent* owner) : TListBox(owner)
{
    // The state last reported is kept in UserRole + 1 and compared with the current one to tell a
    // check change from other changes.
    QObject::connect(List(), &QListWidget::itemChanged, SignalContext(),
                     [this](QListWidgetItem* it) {
                         if (m_quiet)
                             return;
                         // itemChanged also reports text edits; only a new check state counts.
                         const bool now = it->checkState() == Qt::Checked;
                         if (now == it->data(Qt::UserRole + 1).toBool())
                             return;
                         // Stored before the event fires. This setData raises itemChanged again,
                         // but the nested call finds both states equal and returns.
                         it->setData(Qt::UserRole + 1, now);
                         Guarded([this] { Fire(OnClickCheck, this); });
                     });
}

// Does not raise m_quiet itself, so the caller has to; AddItem does.
void TCheckListBox::PrepareItem(int index)
{
    if (QListWidgetItem* it = List()->item(index)) {
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        // Qt shows a check box only for an item that has a check state, so the flag alone is not
        // enough.
        it->setCheckState(Qt::Unchecked);
        it->setData(Qt::UserRole + 1, false);
    }
}

bool TCheckListBox::Checked(int index) const
{
    QListWidgetItem* it = List()->item(index);
    return it && it->checkState() == Qt::Checked;
}

void TCheckListBox::SetChecked(int index, bool v)
{
    m_quiet = true;
    if (QListWidgetItem* it = List()->item(index)) {
        it->setCheckState(v ? Qt::Checked : Qt::Unchecked);
        // The stored copy must follow the visible state, or the next change of the item's text
        // would be taken for a click on the box.
        it->setData(Qt::UserRole + 1, v);
    }
    m_quiet = false;
}

void TCheckListBox::SetItemEnabled(int index, bool v)
{
    // Changing flags also raises itemChanged, hence the quiet flag. A disabled item reaches an
    // owner-draw handler with odDisabled set.
    m_quiet = true;
    if (QListWidgetItem* it = List()->item(index))
        it->setFlags(v ? (it->flags() | Qt::ItemIsEnabled) : (it->flags() & ~Qt::ItemIsEnabled));
    m_quiet = false;
}

bool TCheckListBox::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TCheckListBox>;
    static const P props{
        {"OnClickCheck", P::Event(&TCheckListBox::OnClickCheck)},
    };
    // Names are tried here first, then in TListBox, which passes the rest to TWinControl.
    return props.Apply(*this, name, v, ctx) || TListBox::SetProperty(name, v, ctx);
}
} // namespace plat
