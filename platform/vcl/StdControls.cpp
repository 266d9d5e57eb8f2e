/*
 * Wraps plain Qt widgets as the layer's controls. A constructor creates the widget and hands it to
 * the base class, and setters write through to it. Qt signals come back through Guarded and end in
 * Click() or OnChange. Check states and edited text are read from the widget, with no second copy
 * here, while the radio group owns its items and index and remakes its buttons from them. Layout
 * values arrive by name in SetProperty, which calls the same setters as code does, so they have
 * the same side effects and depend on the same order of calls.
 */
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

// The search starts at the control itself, so a form passed in is its own answer. A null control
// skips the loop and gives null. The const_cast hands back a form the caller may change even
// though the control was const.
TForm* GetParentForm(const TControl* control)
{
    for (const TControl* c = control; c; c = c->Parent())
        if (auto* f = dynamic_cast<TForm*>(const_cast<TControl*>(c)))
            return f;
    return nullptr;
}

namespace {

// Q and S convert between the layer's UTF-8 strings and Qt's. The byte loops below may look for
// '&', '\r' and '\n' because no multi-byte UTF-8 character contains those bytes.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Line breaks end a line and do not start one: "a\r\nb\n" gives {"a", "b"}, and "a\n\n" gives
// {"a", ""}.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string cur;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The '\r' of a pair is dropped and the '\n' ends the line on the next turn. A '\r' on its
        // own stays in the text.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (text[i] == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += text[i];
        }
    }
    // Keeps a last line that has no line break, and makes empty text one empty line, so the result
    // has at least one entry.
    if (!cur.empty() || lines.empty())
        lines.push_back(cur);
    return lines;
}

// An edit box shows Color in its text area, not behind it.
void PaintTextArea(QWidget* widget, std::int32_t color)
{
    // clDefault leaves the palette as it is. The callers run TWinControl::ApplyColors first, so
    // the Base colour set here lands on top of what that did.
    if (color != clDefault) {
        QPalette pal = widget->palette();
        pal.setColor(QPalette::Base, ColorToQColor(color));
        widget->setPalette(pal);
    }
}

} // namespace

// ---- TLabel

TLabel::TLabel(TComponent* owner) : TControl(owner, new QLabel)
{
    // Without this QLabel guesses the format, and a caption that looks like markup would be
    // rendered as rich text.
    Label()->setTextFormat(Qt::PlainText);
    ApplyAlignment();
    // One line high until sized: a layout that turns AutoSize off before
    // the caption and gives only a width keeps that height.
    AdjustBounds();
}

QLabel* TLabel::Label() const { return static_cast<QLabel*>(Widget()); }

// The base class gets the caption with its marks, the QLabel the text without them: "Save &&
// &Exit" is shown as "Save & Exit". AdjustBounds must come last because it measures the QLabel's
// text.
void TLabel::SetCaption(const std::string& text)
{
    TControl::SetCaption(text);
    // '&' marks an accelerator in captions; '&&' is a literal one.
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && m_showAccelChar) {
            // The comma keeps both steps under the if: one '&' is added and the second of the pair
            // skipped. A single '&', also one at the very end, is dropped.
            if (i + 1 < text.size() && text[i + 1] == '&')
                shown += '&', ++i;
            continue;
        }
        shown += text[i];
    }
    Label()->setText(Q(shown));
    AdjustBounds();
}

void TLabel::SetShowAccelChar(bool v)
{
    m_showAccelChar = v;
    // The shown text is worked out in SetCaption only, so the caption is set again to apply the
    // new rule.
    SetCaption(Caption());
}

void TLabel::SetAutoSize(bool v)
{
    m_autoSize = v;
    // Turning AutoSize off changes no size: AdjustBounds returns at once and the last bounds stay.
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
    // SetColor tests the same two conditions, so colour and transparency may be set in either
    // order. The background is filled only for an opaque label with a colour of its own.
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

// Also runs from Resized(), so a wrapped label gets a new height when its width changes.
void TLabel::AdjustBounds()
{
    if (!m_autoSize || !Widget())
        return;
    const QFontMetrics fm(Widget()->font());
    const QString text = Label()->text();
    QSize need;
    if (m_wordWrap) {
        // Wrapping keeps the width and looks for the height; 100000 stands for no limit downwards.
        // The width is at least 1 so that a label not yet sized still gives a usable rectangle.
        const QRect r = fm.boundingRect(QRect(0, 0, std::max(Width(), 1), 100000), Qt::TextWordWrap, text);
        need = QSize(Width(), std::max(r.height(), fm.height()));
    } else {
        // An empty caption is measured as one space, which gives it the height of a line, while
        // its width is taken as 0.
        const QRect r = fm.boundingRect(QRect(0, 0, 100000, 100000), 0, text.isEmpty() ? QStringLiteral(" ") : text);
        need = QSize(text.isEmpty() ? 0 : r.width(), std::max(r.height(), fm.height()));
    }
    int width = need.width();
    // A MaxWidth of 0 or less sets no limit. The cap comes before the left edge is worked out: a
    // right-aligned label at Left 100 and Width 80 whose text needs 50 moves to Left 130, and its
    // right edge stays at 180.
    if (MaxWidth() > 0)
        width = std::min(width, MaxWidth());
    // A right-aligned label grows to the left, as the class library does.
    const int left = m_alignment == taRightJustify && !m_wordWrap ? Left() + Width() - width : Left();
    // MinWidth is applied last and so wins over a smaller MaxWidth.
    Widget()->setGeometry(left, Top(), std::max(width, MinWidth()), need.height());
}

bool TLabel::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TLabel>;
    // Built on the first call and shared by all labels, so a row has to work on the control passed
    // to it and must not capture this.
    static const P props{
        {"AutoSize", P::Bool(&TLabel::SetAutoSize)},
        {"ShowAccelChar", P::Bool(&TLabel::SetShowAccelChar)},
        {"Alignment", P::Enum(&TLabel::SetAlignment, {{"taLeftJustify", taLeftJustify}, {"taRightJustify", taRightJustify}, {"taCenter", taCenter}})},
        {"Layout", P::Enum(&TLabel::SetLayout, {{"tlTop", tlTop}, {"tlCenter", tlCenter}, {"tlBottom", tlBottom}})},
        {"WordWrap", P::Bool(&TLabel::SetWordWrap)},
        {"Transparent", P::Bool(&TLabel::SetTransparent)},
        {"FocusControl",
         [](TLabel& c, const PropValue& v, LoadContext& ctx, const std::string&) {
             // The callback holds the label by reference, so the label must still exist whenever
             // ctx runs it.
             ctx.Reference<TControl>(v, [&c](TControl* f) { c.SetFocusControl(f); });
         }},
    };
    // The own table comes first: a name listed there does not reach the base class, whose
    // SetProperty is asked only for the others.
    return props.Apply(*this, name, v, ctx) || TControl::SetProperty(name, v, ctx);
}

// ---- TButton

TButton::TButton(TComponent* owner) : TWinControl(owner, new QPushButton)
{
    // Clicks come from the clicked signal below, which covers the keyboard too. The base class's
    // mouse clicks are turned off so that one press does not count twice.
    SetMouseClicks(false);
    auto* b = static_cast<QPushButton*>(Widget());
    // In a dialog Qt would otherwise make the button react to Enter whenever it has the focus,
    // without SetDefault.
    b->setAutoDefault(false);
    QObject::connect(b, &QPushButton::clicked, SignalContext(),
                     [this] { Guarded([this] { Click(); }); });
}

// The '&' marks go to Qt unchanged, as QPushButton reads them itself; TLabel has to strip them.
void TButton::SetCaption(const std::string& text)
{
    TWinControl::SetCaption(text);
    static_cast<QPushButton*>(Widget())->setText(Q(text));
}

void TButton::Click()
{
    // The result is set before the base class's Click, so a handler run from there can still
    // replace it. A value of 0 leaves the form's result alone.
    if (m_modalResult != 0)
        if (TForm* f = GetParentForm(this))
            f->SetModalResult(m_modalResult);
    TWinControl::Click();
}

// The button must already sit on a form: the shortcuts are made here, and without a parent form
// only the flag and the look change. SetDefault(false) removes no shortcut; the flag tested on
// activation silences it.
void TButton::SetDefault(bool v)
{
    m_default = v;
    static_cast<QPushButton*>(Widget())->setDefault(v);
    if (v)
        if (TForm* f = GetParentForm(this)) {
            // Qt has separate keys for the main Enter key and the one on the keypad.
            for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
                // The shortcut belongs to the form's widget, so it works wherever the focus is in
                // that window, and it may outlive the button. Having the button's widget as
                // context ends the connection when that widget goes.
                auto* sc = new QShortcut(QKeySequence(key), f->Widget());
                QObject::connect(sc, &QShortcut::activated, Widget(), [this] {
                    if (m_default && Enabled() && Showing())
                        Guarded([this] { Click(); });
                });
            }
        }
}

// Needs the parent form beforehand, as SetDefault does, and is switched off through its flag in
// the same way.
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
             // A layout may give the result as a number, taken as it is, or as one of these names.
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
    // toggled is used because clicked stays silent when code changes the box. The handler calls
    // the base class's Click, which leaves the check mark alone.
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
    // A new choice toggles two buttons, the one going on and the one going off; the test lets only
    // the first click. A button cleared by SetChecked(false) therefore fires nothing.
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
        // Needed again at once, or checking this button later would not clear its siblings.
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
// The QLineEdit holds the only copy of the text, so Caption() follows what the user types.
// SetCaption fires OnChange through textChanged.
std::string TEdit::Caption() const { return S(Edit()->text()); }
void TEdit::SetCaption(const std::string& text) { Edit()->setText(Q(text)); }
bool TEdit::ReadOnly() const { return Edit()->isReadOnly(); }
void TEdit::SetReadOnly(bool v) { Edit()->setReadOnly(v); }
// 0 or less means no limit of the caller's own and restores QLineEdit's default of 32767. Text
// already longer than a new limit is cut by Qt.
void TEdit::SetMaxLength(int n) { Edit()->setMaxLength(n > 0 ? n : 32767); }
// The character serves only as a switch: any value but 0 hides the text, and Qt's style picks the
// mask that is drawn.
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
             // Only the first byte of the value counts, and an empty value shows the text
             // normally.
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

// A line break at the end is lost on the way through SplitLines: "a\r\nb\r\n" reads back as
// "a\nb".
void TMemo::SetCaption(const std::string& text) { SetLines(SplitLines(text)); }

int TMemo::LineCount() const
{
    // An empty Qt document still has one block, which would count as a line. A memo whose only
    // line is empty therefore counts 0 as well.
    return Memo()->toPlainText().isEmpty() ? 0 : Memo()->document()->blockCount();
}

std::string TMemo::Line(int index) const
{
    // Copies and splits the whole text on each call, so reading a long memo line by line gets
    // expensive.
    const QStringList lines = Memo()->toPlainText().split(QLatin1Char('\n'));
    return index >= 0 && index < lines.size() && LineCount() > 0 ? S(lines[index]) : std::string();
}

void TMemo::AddLine(const std::string& line)
{
    // An empty line added to an empty memo leaves LineCount() at 0, so the next AddLine takes its
    // place instead of following it.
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
    // Replaces the whole document, and with it the undo history and the cursor position.
    Memo()->setPlainText(Q(joined));
}

void TMemo::ClearLines() { Memo()->clear(); }
bool TMemo::ReadOnly() const { return Memo()->isReadOnly(); }
void TMemo::SetReadOnly(bool v) { Memo()->setReadOnly(v); }

void TMemo::SetScrollBars(TScrollStyle s)
{
    // A bar that is asked for appears only when the text overflows; the others stay hidden even
    // then.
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
    // The frame's widget owns the button group, which therefore needs no delete here.
    m_group = new QButtonGroup(Widget());
    m_group->setExclusive(true);
    // Items keep to the frame as the class library lays them out, so a
    // group laid out for its items is no smaller than their grid.
    auto* grid = new QGridLayout(Widget());
    grid->setContentsMargins(8, 0, 8, 0);
    grid->setVerticalSpacing(0);
    // idClicked reports the user's choice and not setChecked, so SetItemIndex has to fire its own
    // click. It also comes when the chosen item is clicked again, hence the comparison with
    // m_itemIndex. The index is stored before the click so that a handler reads the new one.
    QObject::connect(m_group, &QButtonGroup::idClicked, SignalContext(),
                     [this](int id) {
                         Guarded([this, id] {
                             UpdateTabStop();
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
    // An index that no longer fits is dropped without a click: with item 2 selected, a new list of
    // two items leaves nothing selected.
    if (m_itemIndex >= ItemCount())
        m_itemIndex = -1;
    Rebuild();
}

void TRadioGroup::SetItem(int index, const std::string& text)
{
    if (index < 0 || index >= ItemCount())
        return;
    m_items[static_cast<std::size_t>(index)] = text;
    // Changes the button in place, so its enabled state survives, which it would not in Rebuild.
    if (QAbstractButton* b = m_group->button(index))
        b->setText(Q(text));
}

void TRadioGroup::SetColumns(int columns)
{
    // At least one column, because Rebuild divides by this number.
    m_columns = std::max(columns, 1);
    Rebuild();
}

void TRadioGroup::SetItemEnabled(int index, bool enabled)
{
    // The state is kept in the button alone. SetItems and SetColumns make new, enabled buttons, so
    // items have to be disabled after those calls.
    if (QAbstractButton* b = m_group->button(index))
        b->setEnabled(enabled);
}

// Remakes the buttons from m_items and fires no click.
void TRadioGroup::Rebuild()
{
    auto* grid = static_cast<QGridLayout*>(Widget()->layout());
    // buttons() returns a copy of the list, so buttons can be removed during the loop. The old
    // ones must go first, since the new ones take the same ids.
    for (QAbstractButton* b : m_group->buttons()) {
        m_group->removeButton(b);
        delete b;
    }
    // The row count is rounded up: 5 items in 2 columns give (5 + 1) / 2 = 3 rows. Items 0 to 2
    // fill the first column, and item 4 lands in row 4 % 3 = 1, column 4 / 3 = 1.
    const int n = ItemCount();
    // Items fill the columns top to bottom, as the class library lays them out.
    const int rows = (n + m_columns - 1) / m_columns;
    // Items made after the later controls (the texts come last) still come
    // in the keyboard's order where the group stands, not after the window's
    // buttons.
    // (Qt orders only widgets that take the focus: the frame does for a moment.)
    const Qt::FocusPolicy framePolicy = Widget()->focusPolicy();
    Widget()->setFocusPolicy(Qt::TabFocus);
    QWidget* before = Widget();
    for (int i = 0; i < n; ++i) {
        auto* b = new QRadioButton(Q(m_items[static_cast<std::size_t>(i)]), Widget());
        // The id is the item's index; SetItem, SetItemEnabled, ShowSelection and the idClicked
        // handler rely on that.
        m_group->addButton(b, i);
        grid->addWidget(b, rows ? i % rows : 0, rows ? i / rows : 0);
        // Chains the items one after another, starting from the frame's own place in the order.
        QWidget::setTabOrder(before, b);
        before = b;
    }
    Widget()->setFocusPolicy(framePolicy);
    // New buttons start unchecked, so the kept index has to be shown again, which also picks the
    // tab stop.
    ShowSelection();
}

// Must run after each change of the checked button, or Tab would still lead to the old one.
void TRadioGroup::UpdateTabStop()
{
    // The group is one stop of the Tab key, at its checked item (the first
    // while none is); the arrow keys move within it.
    QAbstractButton* stop = m_group->checkedButton();
    if (!stop && !m_group->buttons().isEmpty())
        stop = m_group->buttons().first();
    // StrongFocus includes the Tab key; ClickFocus leaves an item reachable by mouse but passed
    // over by Tab.
    for (QAbstractButton* b : m_group->buttons())
        b->setFocusPolicy(b == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

// Brings the buttons in line with m_itemIndex and fires no click; that is left to the caller.
// SetItemIndex clicks afterwards, Rebuild does not.
void TRadioGroup::ShowSelection()
{
    const QSignalBlocker block(m_group);
    QAbstractButton* b = m_group->button(m_itemIndex);
    if (b) {
        b->setChecked(true);
        UpdateTabStop();
        return;
    }
    // An exclusive group does not let its checked button be cleared, so the rule is lifted while
    // all are unchecked, then restored for the next choice.
    m_group->setExclusive(false);
    for (QAbstractButton* other : m_group->buttons())
        other->setChecked(false);
    m_group->setExclusive(true);
    UpdateTabStop();
}

// With 3 items an index of 7 becomes 2; with no items every index becomes -1. The comparison comes
// after this, so asking for 7 while item 2 is selected fires nothing.
void TRadioGroup::SetItemIndex(int index)
{
    if (index < 0)
        index = -1;
    else if (index >= ItemCount())
        index = ItemCount() - 1;
    if (index == m_itemIndex)
        return;
    // Stored first, because ShowSelection reads it and a click handler may ask for ItemIndex().
    m_itemIndex = index;
    ShowSelection();
    TWinControl::Click();
}

bool TRadioGroup::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TRadioGroup>;
    // Items has to be applied before ItemIndex, since the index is limited to the items present at
    // that moment; on an empty group it would end as -1.
    static const P props{
        {"Items", P::Strings(&TRadioGroup::SetItems)},
        {"ItemIndex", P::Int(&TRadioGroup::SetItemIndex)},
        {"Columns", P::Int(&TRadioGroup::SetColumns)},
    };
    return props.Apply(*this, name, v, ctx) || TWinControl::SetProperty(name, v, ctx);
}


} // namespace plat
