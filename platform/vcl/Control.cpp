/*
 * Puts a class-library control on top of one Qt widget: setters keep the control's own value and
 * push it to the widget, and widget events come back as the control's handlers. An event filter
 * installed by the constructor passes each event to WidgetEvent, which fires the handlers and
 * returns whether the event is eaten. Position and size go through SetBounds, which applies the
 * limits, renews the anchor reference and lets the parent lay out again. A form being loaded
 * reaches the same setters by name through SetProperty. The widget sits in a QPointer, so methods
 * test it and fall back to a neutral result once Qt has deleted it.
 */
#include "platform/vcl/Control.h"

#include "platform/vcl/PropertyTable.h"

#include "platform/vcl/Application.h"
#include "platform/vcl/FormLoader.h"
#include "platform/vcl/Menu.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <algorithm>

namespace plat {

namespace {

struct SystemColor {
    std::int32_t value;
    QPalette::ColorRole role;
};

// Searched from the top by ColorToQColor; a value not listed is read as plain colour bytes. The
// casts are needed because these constants do not fit a signed 32-bit integer and braces refuse a
// narrowing conversion.
const SystemColor kSystemColors[] = {
    {static_cast<std::int32_t>(0xFF00000Fu), QPalette::Button},     // clBtnFace
    {static_cast<std::int32_t>(0xFF000005u), QPalette::Base},       // clWindow
    {static_cast<std::int32_t>(0xFF000008u), QPalette::Text},       // clWindowText
    {static_cast<std::int32_t>(0xFF000012u), QPalette::ButtonText}, // clBtnText
    {static_cast<std::int32_t>(0xFF00000Du), QPalette::Highlight},  // clHighlight
    {static_cast<std::int32_t>(0xFF00000Eu), QPalette::HighlightedText},
    {static_cast<std::int32_t>(0xFF000011u), QPalette::PlaceholderText}, // clGrayText
    {static_cast<std::int32_t>(0xFF000018u), QPalette::ToolTipBase},     // clInfoBk
    {static_cast<std::int32_t>(0xFF000004u), QPalette::Window},          // clMenu
};

// Anything that is neither right nor middle counts as left, extra side buttons included.
TMouseButton ButtonOf(Qt::MouseButton b)
{
    if (b == Qt::RightButton)
        return mbRight;
    if (b == Qt::MiddleButton)
        return mbMiddle;
    return mbLeft;
}

// Climbs from the control itself through its parents and stops at the first one with the flag set,
// so a panel in between counts as well. A null start gives false.
bool EffectiveShowHint(const TControl* c)
{
    // A control shows hints when it or its form says so.
    for (; c; c = c->Parent())
        if (c->ShowHint())
            return true;
    return false;
}

} // namespace

// Builds a bit set, so several states combine: Ctrl held during a left drag gives ssCtrl | ssLeft.
TShiftState ShiftOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons)
{
    TShiftState s = 0;
    if (mods & Qt::ShiftModifier)
        s |= ssShift;
    if (mods & Qt::ControlModifier)
        s |= ssCtrl;
    if (mods & Qt::AltModifier)
        s |= ssAlt;
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    if (buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

Qt::Alignment AlignmentToQt(TAlignment a)
{
    return a == taRightJustify ? Qt::AlignRight : a == taCenter ? Qt::AlignHCenter : Qt::AlignLeft;
}

QColor ColorToQColor(std::int32_t color)
{
    // System colours are looked up in the application palette at each call, so the result follows
    // the palette in force at that moment.
    for (const SystemColor& s : kSystemColors)
        if (s.value == color)
            return QApplication::palette().color(s.role);
    const auto v = static_cast<std::uint32_t>(color);
    // Red is the lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255. The top byte is
    // ignored.
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

// The reverse of the byte split in ColorToQColor: red 0, green 128, blue 255 gives 0x00FF8000.
// Alpha is dropped, and a system colour that was resolved to a QColor comes back as plain bytes.
std::int32_t QColorToColor(const QColor& c)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(c.red()) | (static_cast<std::uint32_t>(c.green()) << 8) |
                                     (static_cast<std::uint32_t>(c.blue()) << 16));
}

// Lets a control, which is no QObject itself, receive its widget's events. It is a child of the
// widget, so it goes with the widget if Qt deletes that first, and it also serves as the context
// object for signal connections.
class TControl::Filter : public QObject {
public:
    Filter(TControl* control, QWidget* widget) : QObject(widget), m_control(control) {}
    void Detach() { m_control = nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // After Detach there is no control to ask, and the event goes on to the widget untouched.
        if (!m_control || watched != m_control->Widget())
            return false;
        bool eat = false;
        TControl* c = m_control;
        Guarded([&] { eat = c->WidgetEvent(e); });
        return eat;
    }

private:
    TControl* m_control;
};

QObject* TControl::SignalContext() const { return m_filter; }

// The widget must not be null: it is used at once, without a test.
TControl::TControl(TComponent* owner, QWidget* widget) : TComponent(owner), m_widget(widget)
{
    // Hidden before the filter goes in, so the event this causes cannot reach the virtual
    // WidgetEvent while the object is still being built.
    m_widget->hide();
    m_filter = new Filter(this, m_widget);
    m_widget->installEventFilter(m_filter);
    m_widget->setToolTipDuration(Application().HintHidePause());
}

TControl::~TControl()
{
    // Children first, while the widgets they sit in still exist.
    DestroyComponents();
    // Leaves the parent's list; otherwise its next Realign would use a dead pointer.
    if (m_parent)
        m_parent->RemoveControl(this);
    // If Qt has already deleted the widget, the filter went with it as its child, so m_filter may
    // only be used inside this test.
    if (m_widget) {
        m_filter->Detach();
        // Signals connected with the filter as context die with it, so the
        // widget's own teardown cannot call back into this half-gone object.
        delete m_filter;
        delete m_widget.data();
    }
}

// Moves the control from one parent's list to the other's, then takes its anchor reference in the
// new parent. Passing null takes it out of its parent, and the control keeps owning its widget.
void TControl::SetParent(TWinControl* parent)
{
    if (parent == m_parent)
        return;
    if (m_parent)
        m_parent->RemoveControl(this);
    m_parent = parent;
    if (m_parent) {
        // Comes before the measuring below, since it puts the widget into the new parent with its
        // geometry kept.
        m_parent->InsertControl(this);
        // Bounds and parent size are taken together: Realign works out anchored positions from the
        // difference between this parent size and the current one.
        m_anchorRect = BoundsRect();
        m_anchorParent = m_parent->ClientRectForAlign().size();
        if (m_align != alNone)
            m_parent->Realign();
    } else if (m_widget) {
        // A widget without a parent is a window of its own to Qt, so it stays hidden until it is
        // placed again.
        m_widget->setParent(nullptr);
        m_widget->hide();
    }
    // The parent chain helps decide whether the hint shows, so the tooltip is worked out again.
    SetShowHint(m_showHint);
}

// Geometry is read from the widget each time and not cached, so changes made by a parent's Realign
// show here at once.
int TControl::Left() const { return m_widget ? m_widget->x() : 0; }
int TControl::Top() const { return m_widget ? m_widget->y() : 0; }
int TControl::Width() const { return m_widget ? m_widget->width() : 0; }
int TControl::Height() const { return m_widget ? m_widget->height() : 0; }
// Each of these replaces one value and sends the other three back unchanged through SetBounds, so
// the size limits hold for single changes too.
void TControl::SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
void TControl::SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
void TControl::SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
void TControl::SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }

void TControl::SetBounds(int left, int top, int width, int height)
{
    if (!m_widget)
        return;
    // Minimum first, maximum second, so the maximum wins when they conflict: asked for 50 with
    // minimum 100 and maximum 80, the width goes to 100 and then to 80. A maximum of 0 sets no
    // limit.
    width = std::max(width, m_minWidth);
    height = std::max(height, m_minHeight);
    if (m_maxWidth > 0)
        width = std::min(width, m_maxWidth);
    if (m_maxHeight > 0)
        height = std::min(height, m_maxHeight);
    m_widget->setGeometry(left, top, std::max(width, 0), std::max(height, 0));
    if (auto* self = dynamic_cast<TWinControl*>(this))
        self->Realign(); // hidden widgets get their resize event late
    // A move made by code becomes the new anchor reference; with the old one kept, the next
    // Realign would put an anchored control back where it was.
    if (m_parent) {
        m_anchorRect = BoundsRect();
        m_anchorParent = m_parent->ClientRectForAlign().size();
        // For an aligned control the parent has the last word on position, using the width or
        // height just set.
        if (m_align != alNone)
            m_parent->Realign();
    }
}

QPoint TControl::ClientToScreen(const QPoint& p) const { return m_widget ? m_widget->mapToGlobal(p) : p; }
QPoint TControl::ScreenToClient(const QPoint& p) const { return m_widget ? m_widget->mapFromGlobal(p) : p; }

void TControl::SetVisible(bool v)
{
    m_visible = v;
    // Without a parent only the flag is stored; InsertControl applies it when the control is
    // placed.
    if (m_widget && m_parent)
        m_widget->setVisible(v);
    // Realign skips invisible children, so the siblings take over the space or give it back.
    if (m_parent && m_align != alNone)
        m_parent->Realign();
}

bool TControl::Showing() const
{
    return m_widget && m_widget->isVisible();
}

void TControl::SetEnabled(bool v)
{
    if (m_enabled == v)
        return;
    // Only this control's own flag changes. Qt disables the widgets inside a disabled one by
    // itself, while Enabled() of those children keeps its value.
    m_enabled = v;
    if (m_widget)
        m_widget->setEnabled(v);
}

void TControl::SetCaption(const std::string& text)
{
    m_caption = text;
    // Painted captions (panels) are read back by the layout dump.
    if (m_widget)
        m_widget->setProperty("vclCaption", QString::fromStdString(text));
}

void TControl::SetHint(const std::string& hint)
{
    m_hint = hint;
    // Passes the flag back unchanged, just to rebuild the tooltip from the new text.
    SetShowHint(m_showHint);
}

void TControl::SetShowHint(bool v)
{
    m_showHint = v;
    // The stored flag is the control's own, but the tooltip follows the whole parent chain. An
    // empty tooltip makes Qt show none.
    if (m_widget)
        m_widget->setToolTip(EffectiveShowHint(this) ? QString::fromStdString(m_hint) : QString());
}

void TControl::SetAlign(TAlign a)
{
    m_align = a;
    // Runs for alNone too, so the siblings can fill the space this control no longer takes.
    if (m_parent)
        m_parent->Realign();
}

void TControl::SetAnchors(int anchors)
{
    m_anchors = anchors;
    if (m_parent) {
        // New anchors count from the present bounds and parent size, so setting them moves nothing
        // by itself.
        m_anchorRect = BoundsRect();
        m_anchorParent = m_parent->ClientRectForAlign().size();
    }
}

void TControl::SetColor(std::int32_t color)
{
    m_color = color;
    ApplyColors();
}

// Starts from the widget's current palette and replaces only the roles with a colour of their own;
// clDefault leaves a role as it is.
void TControl::ApplyColors()
{
    if (!m_widget)
        return;
    QPalette pal = m_widget->palette();
    if (m_color != clDefault) {
        pal.setColor(QPalette::Window, ColorToQColor(m_color));
        // Qt does not fill a child widget with its Window colour unless this is on, so the
        // background colour would not show.
        m_widget->setAutoFillBackground(true);
    }
    if (m_fontColor != clDefault) {
        const QColor fc = ColorToQColor(m_fontColor);
        // Kinds of widget draw their text with different roles, so all three get the font colour.
        pal.setColor(QPalette::WindowText, fc);
        pal.setColor(QPalette::Text, fc);
        pal.setColor(QPalette::ButtonText, fc);
    }
    m_widget->setPalette(pal);
}

void TControl::ApplyFontColor() { ApplyColors(); }

std::string TControl::FontName() const { return m_widget ? m_widget->font().family().toStdString() : std::string(); }
// Qt returns -1 here when the font size was set in pixels.
int TControl::FontSize() const { return m_widget ? m_widget->font().pointSize() : 0; }

int TControl::FontStyle() const
{
    if (!m_widget)
        return 0;
    const QFont f = m_widget->font();
    // One bit for each style: bold and underlined gives 1 | 4 = 5.
    return (f.bold() ? fsBold : 0) | (f.italic() ? fsItalic : 0) | (f.underline() ? fsUnderline : 0) |
           (f.strikeOut() ? fsStrikeOut : 0);
}

void TControl::SetFontName(const std::string& name)
{
    if (!m_widget)
        return;
    // Works on a copy of the font and sets it back, so size and style stay as they were.
    QFont f = m_widget->font();
    f.setFamily(QString::fromStdString(name));
    m_widget->setFont(f);
    // The bounds are unchanged, but this hook lets a derived class whose layout depends on the
    // font adapt.
    Resized();
}

void TControl::SetFontSize(int points)
{
    // Qt accepts only point sizes above zero; other values leave the font alone.
    if (!m_widget || points <= 0)
        return;
    QFont f = m_widget->font();
    f.setPointSize(points);
    m_widget->setFont(f);
    Resized();
}

void TControl::SetFontStyle(int styleFlags)
{
    if (!m_widget)
        return;
    QFont f = m_widget->font();
    f.setBold(styleFlags & fsBold);
    f.setItalic(styleFlags & fsItalic);
    f.setUnderline(styleFlags & fsUnderline);
    f.setStrikeOut(styleFlags & fsStrikeOut);
    m_widget->setFont(f);
    Resized();
}

void TControl::SetFontColor(std::int32_t color)
{
    m_fontColor = color;
    ApplyColors();
}

void TControl::SetCursor(int cursorId)
{
    m_cursor = cursorId;
    if (!m_widget)
        return;
    // Unsetting makes the widget use its parent's cursor again, where setting an arrow would
    // override it.
    if (cursorId == crDefault)
        m_widget->unsetCursor();
    else
        m_widget->setCursor(CursorShape(cursorId));
}

void TControl::SetConstraints(int minWidth, int minHeight, int maxWidth, int maxHeight)
{
    // Negative limits become 0, which for a maximum means no limit.
    m_minWidth = std::max(minWidth, 0);
    m_minHeight = std::max(minHeight, 0);
    m_maxWidth = std::max(maxWidth, 0);
    m_maxHeight = std::max(maxHeight, 0);
    // Sends the current bounds through SetBounds again, so the new limits take effect at once.
    SetBounds(Left(), Top(), Width(), Height());
}

// Changes only the stacking of the widgets; the order in the parent's list, which Realign follows,
// stays the same. This holds for SendToBack too.
void TControl::BringToFront()
{
    if (m_widget)
        m_widget->raise();
}

void TControl::SendToBack()
{
    if (m_widget)
        m_widget->lower();
}

// Asks for a paint from the event loop, where several requests merge into one; Repaint paints
// before it returns.
void TControl::Invalidate()
{
    if (m_widget)
        m_widget->update();
}

void TControl::Repaint()
{
    if (m_widget)
        m_widget->repaint();
}

void TControl::Click() { Fire(OnClick, this); }

void TControl::MousePressed(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        m_pressed = true;
}

void TControl::MouseReleased(QMouseEvent* e)
{
    // Read before the flag is cleared, and cleared before Click runs, so a handler that starts its
    // own event loop finds no press pending.
    const bool wasPressed = m_pressed;
    if (e->button() == Qt::LeftButton)
        m_pressed = false;
    // Qt sends the release to the widget that got the press, even when the pointer has left it, so
    // the position has to be tested. For a widget 80 wide, x = 79 still clicks and x = 80 does
    // not.
    if (m_mouseClicks && wasPressed && e->button() == Qt::LeftButton && m_widget && m_widget->rect().contains(e->position().toPoint()))
        Click();
}

// Handlers that fire here do not use up the event: false lets the widget process it as well. In
// this class only an opened popup menu returns true.
bool TControl::WidgetEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        // Filters see these before Qt drops them for a disabled widget; a
        // disabled control gets no mouse events, and its parent does.
        if (m_widget && !m_widget->isEnabled())
            return false;
        break;
    default:
        break;
    }
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        MousePressed(me);
        const QPoint p = me->position().toPoint();
        Fire(OnMouseDown, this, ButtonOf(me->button()), ShiftOf(me->modifiers(), me->buttons()), p.x(), p.y());
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(e);
        const QPoint p = me->position().toPoint();
        // A click is fired from here, so OnClick runs before OnMouseUp.
        MouseReleased(me);
        // Qt leaves the released button out of buttons(), so letting go of the left button alone
        // reports no ssLeft.
        Fire(OnMouseUp, this, ButtonOf(me->button()), ShiftOf(me->modifiers(), me->buttons()), p.x(), p.y());
        break;
    }
    // Qt sends this in place of the second press. MousePressed does not run for it, so the release
    // that follows fires OnMouseUp but no second OnClick.
    case QEvent::MouseButtonDblClick:
        Fire(OnDblClick, this);
        break;
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        const QPoint p = me->position().toPoint();
        Fire(OnMouseMove, this, ShiftOf(me->modifiers(), me->buttons()), p.x(), p.y());
        break;
    }
    case QEvent::Enter:
        MouseEntered();
        break;
    case QEvent::Leave:
        MouseLeft();
        break;
    case QEvent::EnabledChange:
        EnabledChanged();
        break;
    case QEvent::ContextMenu:
        if (m_popupMenu && m_popupMenu->AutoPopup()) {
            // Set before the menu opens, so its handlers can find out which control it was opened
            // for.
            m_popupMenu->SetPopupComponent(this);
            m_popupMenu->Popup(static_cast<QContextMenuEvent*>(e)->globalPos());
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

void TControl::Loaded() { m_laidOut = QSize(Width(), Height()); }

// Both tests come before SetParent, so a refused placement leaves the control where it was. A null
// parent fails the cast and is named "nothing" in the message.
void TControl::PlaceIn(TComponent* parent)
{
    auto* win = dynamic_cast<TWinControl*>(parent);
    if (!win)
        throw PropError(std::string("a ") + ClassName() + " cannot sit inside a " + (parent ? parent->ClassName() : "nothing"));
    if (!win->CanHold(this))
        throw PropError(std::string("a ") + win->ClassName() + " cannot hold a " + ClassName());
    SetParent(win);
}

bool TControl::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TControl>;
    // Built on the first call and shared by all controls. Pointers to virtual setters still reach
    // the overrides of derived classes, so "Caption" runs the version of the actual kind.
    static const P props{
        {"Left", P::Int(&TControl::SetLeft)},
        {"Top", P::Int(&TControl::SetTop)},
        {"Width", P::Int(&TControl::SetWidth)},
        {"Height", P::Int(&TControl::SetHeight)},
        {"Caption", P::Text(&TControl::SetCaption)},
        {"Text", P::Text(&TControl::SetCaption)},
        {"Hint", P::Text(&TControl::SetHint)},
        {"ShowHint", P::Bool(&TControl::SetShowHint)},
        {"Visible", P::Bool(&TControl::SetVisible)},
        {"Enabled", P::Bool(&TControl::SetEnabled)},
        {"Align", P::Enum(&TControl::SetAlign, {{"alNone", alNone}, {"alTop", alTop}, {"alBottom", alBottom},
                                                {"alLeft", alLeft}, {"alRight", alRight}, {"alClient", alClient}})},
        {"Anchors", P::Flags(&TControl::SetAnchors, {{"akLeft", akLeft}, {"akTop", akTop}, {"akRight", akRight}, {"akBottom", akBottom}})},
        {"Color", P::Color(&TControl::SetColor)},
        {"Font.Name", P::Text(&TControl::SetFontName)},
        {"Font.Size", P::Int(&TControl::SetFontSize)},
        {"Font.Style", P::Flags(&TControl::SetFontStyle, {{"fsBold", fsBold}, {"fsItalic", fsItalic}, {"fsUnderline", fsUnderline}, {"fsStrikeOut", fsStrikeOut}})},
        {"Font.Color", P::Color(&TControl::SetFontColor)},
        {"Cursor",
         [](TControl& c, const PropValue& v, LoadContext&, const std::string&) {
             // A number is taken as the cursor id itself, which lets a layout name the program's
             // own cursors; otherwise the value must be one of these names.
             c.SetCursor(v.type() == PropValue::Type::Int
                             ? v.AsInt32()
                             : v.AsEnum({{"crDefault", crDefault}, {"crArrow", crArrow}, {"crCross", crCross}, {"crIBeam", crIBeam},
                                         {"crSizeAll", crSizeAll}, {"crHourGlass", crHourGlass}, {"crNo", crNo}, {"crHandPoint", crHandPoint}}));
         }},
        {"PopupMenu",
         [](TControl& c, const PropValue& v, LoadContext& ctx, const std::string&) {
             // The lambda holds the control by reference, so the control must still exist when it
             // runs.
             ctx.Reference<TPopupMenu>(v, [&c](TPopupMenu* m) { c.SetPopupMenu(m); });
         }},
        {"Constraints.MinWidth",
         [](TControl& c, const PropValue& v, LoadContext&, const std::string&) {
             // Changes one limit and passes on the other three. Each entry takes effect as it is
             // read: a control 50 wide becomes 80 wide as soon as a MinWidth of 80 arrives.
             c.SetConstraints(v.AsInt32(), c.m_minHeight, c.m_maxWidth, c.m_maxHeight);
         }},
        {"Constraints.MinHeight",
         [](TControl& c, const PropValue& v, LoadContext&, const std::string&) {
             c.SetConstraints(c.m_minWidth, v.AsInt32(), c.m_maxWidth, c.m_maxHeight);
         }},
        {"Constraints.MaxWidth",
         [](TControl& c, const PropValue& v, LoadContext&, const std::string&) {
             c.SetConstraints(c.m_minWidth, c.m_minHeight, v.AsInt32(), c.m_maxHeight);
         }},
        {"Constraints.MaxHeight",
         [](TControl& c, const PropValue& v, LoadContext&, const std::string&) {
             c.SetConstraints(c.m_minWidth, c.m_minHeight, c.m_maxWidth, v.AsInt32());
         }},
        {"OnClick", P::Event(&TControl::OnClick)},
        {"OnDblClick", P::Event(&TControl::OnDblClick)},
        {"OnMouseDown", P::Event(&TControl::OnMouseDown)},
        {"OnMouseUp", P::Event(&TControl::OnMouseUp)},
        {"OnMouseMove", P::Event(&TControl::OnMouseMove)},
        {"OnMouseEnter", P::Event(&TControl::OnMouseEnter)},
        {"OnMouseLeave", P::Event(&TControl::OnMouseLeave)},
        {"OnResize", P::Event(&TControl::OnResize)},
    };
    // TComponent is asked only for names this table does not take.
    return props.Apply(*this, name, v, ctx) || TComponent::SetProperty(name, v, ctx);
}

} // namespace plat
