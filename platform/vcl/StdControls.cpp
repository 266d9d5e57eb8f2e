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

TForm* GetParentForm(const TControl* control)
{
    for (const TControl* c = control; c; c = c->Parent())
        if (auto* f = dynamic_cast<TForm*>(const_cast<TControl*>(c)))
            return f;
    return nullptr;
}

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string cur;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (text[i] == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += text[i];
        }
    }
    if (!cur.empty() || lines.empty())
        lines.push_back(cur);
    return lines;
}

// An edit box shows Color in its text area, not behind it.
void PaintTextArea(QWidget* widget, std::int32_t color)
{
    if (color != clDefault) {
        QPalette pal = widget->palette();
        pal.setColor(QPalette::Base, ColorToQColor(color));
        widget->setPalette(pal);
    }
}

// Draws one owner-drawn item through a bitmap canvas; `slot` points the
// control's Canvas() at it while the handler runs.
void DrawThroughCanvas(TObject* control, QWidget* widget, const TDrawItemEvent& event, TCanvas*& slot, QPainter& painter,
                       const QRect& rect, int index, int state)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    TBitmap bmp(rect.width(), rect.height(), TPixelFormat::pf24bit);
    TCanvas& cv = bmp.Canvas();
    const QPalette& pal = widget->palette();
    const bool selected = state & odSelected;
    cv.Font.AssignFrom(widget->font());
    cv.Font.Color = QColorToColor(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
    cv.Brush.Color = QColorToColor(pal.color(selected ? QPalette::Highlight : QPalette::Base));
    const TRect r{0, 0, rect.width(), rect.height()};
    cv.FillRect(r);
    slot = &cv;
    try {
        event(control, index, r, state);
    } catch (...) {
        slot = nullptr;
        throw;
    }
    slot = nullptr;
    painter.drawImage(rect.topLeft(), bmp.Image());
}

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
        if (!owner || !owner->OwnerDraw() || !owner->OnDrawItem || isEditable()) {
            QComboBox::paintEvent(e);
            return;
        }
        QStylePainter p(this);
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        opt.currentText.clear();
        opt.currentIcon = QIcon();
        p.drawComplexControl(QStyle::CC_ComboBox, opt);
        const QRect face = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
        if (currentIndex() >= 0) {
            int state = odComboBoxEdit;
            if (hasFocus())
                state |= odFocused | odSelected;
            Guarded([&] { owner->DrawOwnerItem(p, face, currentIndex(), state); });
        }
    }

    void showPopup() override
    {
        if (owner)
            Guarded([this] { Fire(owner->OnDropDown, owner); });
        QComboBox::showPopup();
    }
};

} // namespace

// ---- TLabel

TLabel::TLabel(TComponent* owner) : TControl(owner, new QLabel)
{
    Label()->setTextFormat(Qt::PlainText);
    ApplyAlignment();
}

QLabel* TLabel::Label() const { return static_cast<QLabel*>(Widget()); }

void TLabel::SetCaption(const std::string& text)
{
    TControl::SetCaption(text);
    // '&' marks an accelerator in captions; '&&' is a literal one.
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&')
                shown += '&', ++i;
            continue;
        }
        shown += text[i];
    }
    Label()->setText(Q(shown));
    AdjustBounds();
}

void TLabel::SetAutoSize(bool v)
{
    m_autoSize = v;
    AdjustBounds();
}

void TLabel::SetAlignment(TAlignment a)
{
    m_alignment = a;
    ApplyAlignment();
}

void TLabel::SetLayout(TTextLayout l)
{
    m_layout = l;
    ApplyAlignment();
}

void TLabel::SetWordWrap(bool v)
{
    m_wordWrap = v;
    Label()->setWordWrap(v);
    AdjustBounds();
}

void TLabel::SetTransparent(bool v)
{
    m_transparent = v;
    Widget()->setAutoFillBackground(!v && Color() != clDefault);
}

void TLabel::SetColor(std::int32_t color)
{
    TControl::SetColor(color);
    Widget()->setAutoFillBackground(!m_transparent && color != clDefault);
}

void TLabel::ApplyAlignment()
{
    Qt::Alignment a = AlignmentToQt(m_alignment);
    a |= m_layout == tlCenter ? Qt::AlignVCenter : m_layout == tlBottom ? Qt::AlignBottom : Qt::AlignTop;
    Label()->setAlignment(a);
}

void TLabel::AdjustBounds()
{
    if (!m_autoSize || !Widget())
        return;
    const QFontMetrics fm(Widget()->font());
    const QString text = Label()->text();
    QSize need;
    if (m_wordWrap) {
        const QRect r = fm.boundingRect(QRect(0, 0, std::max(Width(), 1), 100000), Qt::TextWordWrap, text);
        need = QSize(Width(), std::max(r.height(), fm.height()));
    } else {
        const QRect r = fm.boundingRect(QRect(0, 0, 100000, 100000), 0, text.isEmpty() ? QStringLiteral(" ") : text);
        need = QSize(text.isEmpty() ? 0 : r.width(), std::max(r.height(), fm.height()));
    }
    int width = need.width();
    if (MaxWidth() > 0)
        width = std::min(width, MaxWidth());
    // A right-aligned label grows to the left, as the class library does.
    const int left = m_alignment == taRightJustify && !m_wordWrap ? Left() + Width() - width : Left();
    Widget()->setGeometry(left, Top(), std::max(width, MinWidth()), need.height());
}

bool TLabel::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TLabel>;
    static const P props{
        {"AutoSize", P::Bool(&TLabel::SetAutoSize)},
        {"Alignment", P::Enum(&TLabel::SetAlignment, {{"taLeftJustify", taLeftJustify}, {"taRightJustify", taRightJustify}, {"taCenter", taCenter}})},
        {"Layout", P::Enum(&TLabel::SetLayout, {{"tlTop", tlTop}, {"tlCenter", tlCenter}, {"tlBottom", tlBottom}})},
        {"WordWrap", P::Bool(&TLabel::SetWordWrap)},
        {"Transparent", P::Bool(&TLabel::SetTransparent)},
        {"FocusControl",
         [](TLabel& c, const PropValue& v, LoadContext& ctx, const std::string&) {
             ctx.Reference<TControl>(v, [&c](TControl* f) { c.SetFocusControl(f); });
         }},
    };
    return props.Apply(*this, name, v, ctx) || TControl::SetProperty(name, v, ctx);
}

// ---- TButton

TButton::TButton(TComponent* owner) : TWinControl(owner, new QPushButton)
{
    SetMouseClicks(false);
    auto* b = static_cast<QPushButton*>(Widget());
    b->setAutoDefault(false);
    QObject::connect(b, &QPushButton::clicked, SignalContext(),
                     [this] { Guarded([this] { Click(); }); });
}

void TButton::SetCaption(const std::string& text)
{
    TWinControl::SetCaption(text);
    static_cast<QPushButton*>(Widget())->setText(Q(text));
}

void TButton::Click()
{
    if (m_modalResult != 0)
        if (TForm* f = GetParentForm(this))
            f->SetModalResult(m_modalResult);
    TWinControl::Click();
}

void TButton::SetDefault(bool v)
{
    m_default = v;
    static_cast<QPushButton*>(Widget())->setDefault(v);
    if (v)
        if (TForm* f = GetParentForm(this)) {
            for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
                auto* sc = new QShortcut(QKeySequence(key), f->Widget());
                QObject::connect(sc, &QShortcut::activated, Widget(), [this] {
                    if (m_default && Enabled() && Showing())
                        Guarded([this] { Click(); });
                });
            }
        }
}

void TButton::SetCancel(bool v)
{
    m_cancel = v;
    if (v)
        if (TForm* f = GetParentForm(this)) {
            auto* sc = new QShortcut(QKeySequence(Qt::Key_Escape), f->Widget());
            QObject::connect(sc, &QShortcut::activated, Widget(), [this] {
                if (m_cancel && Enabled() && Showing())
                    Guarded([this] { Click(); });
            });
        }
}

bool TButton::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TButton>;
    static const P props{
        {"ModalResult",
         [](TButton& c, const PropValue& v, LoadContext&, const std::string&) {
             c.SetModalResult(v.type() == PropValue::Type::Int
                                  ? v.AsInt32()
                                  : v.AsEnum({{"mrNone", mrNone}, {"mrOk", mrOk}, {"mrCancel", mrCancel}, {"mrYes", mrYes}, {"mrNo", mrNo}}));
         }},
        {"Default", P::Bool(&TButton::SetDefault)},
        {"Cancel", P::Bool(&TButton::SetCancel)},
    };
    return props.Apply(*this, name, v, ctx) || TWinControl::SetProperty(name, v, ctx);
}

// ---- TCheckBox

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner, new QCheckBox)
{
    SetMouseClicks(false);
    QObject::connect(Box(), &QCheckBox::toggled, SignalContext(),
                     [this](bool) { Guarded([this] { TWinControl::Click(); }); });
}

QCheckBox* TCheckBox::Box() const { return static_cast<QCheckBox*>(Widget()); }

void TCheckBox::SetCaption(const std::string& text)
{
    TWinControl::SetCaption(text);
    Box()->setText(Q(text));
}

bool TCheckBox::Checked() const { return Box()->isChecked(); }

void TCheckBox::SetChecked(bool v)
{
    // toggled fires only on a change, and so does OnClick.
    Box()->setChecked(v);
}

bool TCheckBox::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TCheckBox>;
    static const P props{
        {"Checked", P::Bool(&TCheckBox::SetChecked)},
        {"State",
         [](TCheckBox& c, const PropValue& v, LoadContext&, const std::string&) {
             c.SetChecked(v.AsEnum({{"cbUnchecked", 0}, {"cbChecked", 1}}) == 1);
         }},
    };
    return props.Apply(*this, name, v, ctx) || TWinControl::SetProperty(name, v, ctx);
}

// ---- TRadioButton

TRadioButton::TRadioButton(TComponent* owner) : TWinControl(owner, new QRadioButton)
{
    SetMouseClicks(false);
    QObject::connect(Button(), &QRadioButton::toggled, SignalContext(),
                     [this](bool on) {
                         if (on)
                             Guarded([this] { TWinControl::Click(); });
                     });
}

QRadioButton* TRadioButton::Button() const { return static_cast<QRadioButton*>(Widget()); }

void TRadioButton::SetCaption(const std::string& text)
{
    TWinControl::SetCaption(text);
    Button()->setText(Q(text));
}

bool TRadioButton::Checked() const { return Button()->isChecked(); }

void TRadioButton::SetChecked(bool v)
{
    if (!v && Button()->isChecked()) {
        // An exclusive radio button cannot be unchecked on its own.
        Button()->setAutoExclusive(false);
        Button()->setChecked(false);
        Button()->setAutoExclusive(true);
        return;
    }
    Button()->setChecked(v);
}

bool TRadioButton::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TRadioButton>;
    static const P props{
        {"Checked", P::Bool(&TRadioButton::SetChecked)},
    };
    return props.Apply(*this, name, v, ctx) || TWinControl::SetProperty(name, v, ctx);
}

// ---- TEdit

TEdit::TEdit(TComponent* owner) : TWinControl(owner, new QLineEdit)
{
    QObject::connect(Edit(), &QLineEdit::textChanged, SignalContext(),
                     [this](const QString&) { Guarded([this] { Fire(OnChange, this); }); });
    WatchKeys(Widget());
}

QLineEdit* TEdit::Edit() const { return static_cast<QLineEdit*>(Widget()); }
std::string TEdit::Caption() const { return S(Edit()->text()); }
void TEdit::SetCaption(const std::string& text) { Edit()->setText(Q(text)); }
bool TEdit::ReadOnly() const { return Edit()->isReadOnly(); }
void TEdit::SetReadOnly(bool v) { Edit()->setReadOnly(v); }
void TEdit::SetMaxLength(int n) { Edit()->setMaxLength(n > 0 ? n : 32767); }
void TEdit::SetPasswordChar(char c) { Edit()->setEchoMode(c ? QLineEdit::Password : QLineEdit::Normal); }
void TEdit::SelectAll() { Edit()->selectAll(); }
void TEdit::SetFocus() { Edit()->setFocus(); }

void TEdit::ApplyColors()
{
    TWinControl::ApplyColors();
    PaintTextArea(Widget(), Color());
}

bool TEdit::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TEdit>;
    static const P props{
        {"ReadOnly", P::Bool(&TEdit::SetReadOnly)},
        {"MaxLength", P::Int(&TEdit::SetMaxLength)},
        {"PasswordChar",
         [](TEdit& c, const PropValue& v, LoadContext&, const std::string&) {
             c.SetPasswordChar(v.AsString().empty() ? 0 : v.AsString()[0]);
         }},
        {"OnChange", P::Event(&TEdit::OnChange)},
    };
    return props.Apply(*this, name, v, ctx) || TWinControl::SetProperty(name, v, ctx);
}

// ---- TMemo

TMemo::TMemo(TComponent* owner) : TWinControl(owner, new QPlainTextEdit)
{
    QObject::connect(Memo(), &QPlainTextEdit::textChanged, SignalContext(),
                     [this] { Guarded([this] { Fire(OnChange, this); }); });
    WatchKeys(Widget());
}

QPlainTextEdit* TMemo::Memo() const { return static_cast<QPlainTextEdit*>(Widget()); }
std::string TMemo::Caption() const { return S(Memo()->toPlainText()); }

void TMemo::SetCaption(const std::string& text) { SetLines(SplitLines(text)); }

int TMemo::LineCount() const
{
    return Memo()->toPlainText().isEmpty() ? 0 : Memo()->document()->blockCount();
}

std::string TMemo::Line(int index) const
{
    const QStringList lines = Memo()->toPlainText().split(QLatin1Char('\n'));
    return index >= 0 && index < lines.size() && LineCount() > 0 ? S(lines[index]) : std::string();
}

void TMemo::AddLine(const std::string& line)
{
    if (LineCount() == 0)
        Memo()->setPlainText(Q(line));
    else
        Memo()->appendPlainText(Q(line));
}

void TMemo::SetLines(const std::vector<std::string>& lines)
{
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i)
        joined += (i ? "\n" : "") + lines[i];
    Memo()->setPlainText(Q(joined));
}

void TMemo::ClearLines() { Memo()->clear(); }
bool TMemo::ReadOnly() const { return Memo()->isReadOnly(); }
void TMemo::SetReadOnly(bool v) { Memo()->setReadOnly(v); }

void TMemo::SetScrollBars(TScrollStyle s)
{
    Memo()->setVerticalScrollBarPolicy(s == ssVertical || s == ssBoth ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    Memo()->setHorizontalScrollBarPolicy(s == ssHorizontal || s == ssBoth ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TMemo::SetWordWrap(bool v) { Memo()->setLineWrapMode(v ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap); }

void TMemo::ApplyColors()
{
    TWinControl::ApplyColors();
    PaintTextArea(Widget(), Color());
}

bool TMemo::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TMemo>;
    static const P props{
        {"Lines", P::Strings(&TMemo::SetLines)},
        {"ReadOnly", P::Bool(&TMemo::SetReadOnly)},
        {"ScrollBars", P::Enum(&TMemo::SetScrollBars, {{"ssNone", ssNone}, {"ssHorizontal", ssHorizontal}, {"ssVertical", ssVertical}, {"ssBoth", ssBoth}})},
        {"WordWrap", P::Bool(&TMemo::SetWordWrap)},
        {"OnChange", P::Event(&TMemo::OnChange)},
    };
    return props.Apply(*this, name, v, ctx) || TWinControl::SetProperty(name, v, ctx);
}

// ---- TGroupBox

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner, new QGroupBox) {}

void TGroupBox::SetCaption(const std::string& text)
{
    TWinControl::SetCaption(text);
    static_cast<QGroupBox*>(Widget())->setTitle(Q(text));
}

// ---- TRadioGroup

TRadioGroup::TRadioGroup(TComponent* owner) : TWinControl(owner, new QGroupBox)
{
    SetMouseClicks(false); // only a new choice clicks, not the frame
    m_group = new QButtonGroup(Widget());
    m_group->setExclusive(true);
    new QGridLayout(Widget());
    QObject::connect(m_group, &QButtonGroup::idClicked, SignalContext(),
                     [this](int id) {
                         Guarded([this, id] {
                             if (id != m_itemIndex) {
                                 m_itemIndex = id;
                                 TWinControl::Click();
                             }
                         });
                     });
}

void TRadioGroup::SetCaption(const std::string& text)
{
    TWinControl::SetCaption(text);
    static_cast<QGroupBox*>(Widget())->setTitle(Q(text));
}

std::string TRadioGroup::Item(int index) const
{
    return index >= 0 && index < ItemCount() ? m_items[static_cast<std::size_t>(index)] : std::string();
}

void TRadioGroup::SetItems(const std::vector<std::string>& items)
{
    m_items = items;
    if (m_itemIndex >= ItemCount())
        m_itemIndex = -1;
    Rebuild();
}

void TRadioGroup::SetItem(int index, const std::string& text)
{
    if (index < 0 || index >= ItemCount())
        return;
    m_items[static_cast<std::size_t>(index)] = text;
    if (QAbstractButton* b = m_group->button(index))
        b->setText(Q(text));
}

void TRadioGroup::SetColumns(int columns)
{
    m_columns = std::max(columns, 1);
    Rebuild();
}

void TRadioGroup::SetItemEnabled(int index, bool enabled)
{
    if (QAbstractButton* b = m_group->button(index))
        b->setEnabled(enabled);
}

void TRadioGroup::Rebuild()
{
    auto* grid = static_cast<QGridLayout*>(Widget()->layout());
    for (QAbstractButton* b : m_group->buttons()) {
        m_group->removeButton(b);
        delete b;
    }
    const int n = ItemCount();
    // Items fill the columns top to bottom, as the class library lays them out.
    const int rows = (n + m_columns - 1) / m_columns;
    for (int i = 0; i < n; ++i) {
        auto* b = new QRadioButton(Q(m_items[static_cast<std::size_t>(i)]), Widget());
        m_group->addButton(b, i);
        grid->addWidget(b, rows ? i % rows : 0, rows ? i / rows : 0);
    }
    ShowSelection();
}

void TRadioGroup::ShowSelection()
{
    const QSignalBlocker block(m_group);
    QAbstractButton* b = m_group->button(m_itemIndex);
    if (b) {
        b->setChecked(true);
        return;
    }
    m_group->setExclusive(false);
    for (QAbstractButton* other : m_group->buttons())
        other->setChecked(false);
    m_group->setExclusive(true);
}

void TRadioGroup::SetItemIndex(int index)
{
    if (index < 0)
        index = -1;
    else if (index >= ItemCount())
        index = ItemCount() - 1;
    if (index == m_itemIndex)
        return;
    m_itemIndex = index;
    ShowSelection();
    TWinControl::Click();
}

bool TRadioGroup::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TRadioGroup>;
    static const P props{
        {"Items", P::Strings(&TRadioGroup::SetItems)},
        {"ItemIndex", P::Int(&TRadioGroup::SetItemIndex)},
        {"Columns", P::Int(&TRadioGroup::SetColumns)},
    };
    return props.Apply(*this, name, v, ctx) || TWinControl::SetProperty(name, v, ctx);
}

// ---- TComboBox

TComboBox::TComboBox(TComponent* owner) : TWinControl(owner, new ComboWidget)
{
    SetMouseClicks(false);
    auto* c = static_cast<ComboWidget*>(Widget());
    c->owner = this;
    c->setEditable(true);
    QObject* ctx = SignalContext();
    QObject::connect(c, &QComboBox::activated, ctx, [this](int) {
        if (m_quiet)
            return;
        Guarded([this] {
            Fire(OnSelect, this);
            Fire(OnChange, this);
        });
    });
    auto* delegate = new OwnerDrawDelegate;
    delegate->setParent(c);
    delegate->enabled = [this] { return OwnerDraw() && OnDrawItem; };
    delegate->draw = [this](QPainter& p, const QRect& r, int index, int state) { DrawOwnerItem(p, r, index, state); };
    delegate->measure = [this](int index) {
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
        const int index = Combo()->currentIndex();
        Combo()->setEditable(editable);
        Combo()->setCurrentIndex(index);
    }
    if (editable && Combo()->lineEdit() && !Combo()->lineEdit()->property("vclHooked").toBool()) {
        Combo()->lineEdit()->setProperty("vclHooked", true);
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
        Combo()->setCurrentIndex(Combo()->findText(Q(text)));
    }
}

int TComboBox::ItemCount() const { return Combo()->count(); }
std::string TComboBox::Item(int index) const { return S(Combo()->itemText(index)); }
std::int64_t TComboBox::ItemData(int index) const { return Combo()->itemData(index).toLongLong(); }

int TComboBox::AddItem(const std::string& text, std::int64_t data)
{
    const QSignalBlocker block(Combo());
    const int before = Combo()->currentIndex();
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
    const QString edit = Combo()->isEditable() ? Combo()->currentText() : QString();
    Combo()->clear();
    if (Combo()->isEditable())
        Combo()->setEditText(edit);
}

int TComboBox::IndexOf(const std::string& text) const { return Combo()->findText(Q(text), Qt::MatchFixedString); }
int TComboBox::ItemIndex() const { return Combo()->currentIndex(); }

void TComboBox::SetItemIndex(int index)
{
    const QSignalBlocker block(Combo());
    m_quiet = true;
    Combo()->setCurrentIndex(index >= 0 && index < ItemCount() ? index : -1);
    m_quiet = false;
}

void TComboBox::SetItemHeight(int h)
{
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
    m_quiet = true;
    auto* it = new QListWidgetItem(Q(text));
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
    List()->setUniformItemSizes(s == lbOwnerDrawFixed);
    List()->doItemsLayout();
}

void TListBox::SetItemHeight(int h)
{
    m_itemHeight = std::max(h, 1);
    List()->doItemsLayout();
}

int TListBox::TopIndex() const
{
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
    return List()->visualItemRect(it).translated(List()->viewport()->pos());
}

int TListBox::ItemAtPos(const QPoint& p) const
{
    const QModelIndex idx = List()->indexAt(p - List()->viewport()->pos());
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
    QObject::connect(List(), &QListWidget::itemChanged, SignalContext(),
                     [this](QListWidgetItem* it) {
                         if (m_quiet)
                             return;
                         // itemChanged also reports text edits; only a new check state counts.
                         const bool now = it->checkState() == Qt::Checked;
                         if (now == it->data(Qt::UserRole + 1).toBool())
                             return;
                         it->setData(Qt::UserRole + 1, now);
                         Guarded([this] { Fire(OnClickCheck, this); });
                     });
}

void TCheckListBox::PrepareItem(int index)
{
    if (QListWidgetItem* it = List()->item(index)) {
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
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
        it->setData(Qt::UserRole + 1, v);
    }
    m_quiet = false;
}

void TCheckListBox::SetItemEnabled(int index, bool v)
{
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
    return props.Apply(*this, name, v, ctx) || TListBox::SetProperty(name, v, ctx);
}

} // namespace plat
