/*
 * Implements the painted and picture controls and a paged container on top of Qt widgets. Setters
 * store a value and then either repaint, realign the children or rebuild a cached image, depending
 * on what the value affects; painting reads the stored state later. The image button adds no
 * painting of its own: its mouse and enabled state picks one of four pictures and hands it to the
 * image class. Layout properties go through a static table per class first and then to the base
 * class. The notebook keeps its pages in a list of its own beside the Qt stack, and the two must
 * change together.
 */
#include "platform/vcl/ExtControls.h"

#include "platform/vcl/PropertyTable.h"

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/FormLoader.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QStackedWidget>
#include <QWidget>

#include <algorithm>
#include <cstdint>

namespace plat {

namespace {

// Draws `width` nested one-pixel rings and shrinks r by one pixel per side for each, so the caller
// gets back the area inside the bevel. With width 2, a rectangle starting at (0,0) comes back
// starting at (2,2). bvSpace draws nothing but still takes up its rings, while bvNone leaves r
// untouched.
void DrawBevel(QPainter& p, QRect& r, TBevelCut cut, int width)
{
    if (cut == bvNone)
        return;
    const QColor light = QColor(255, 255, 255);
    const QColor dark = QColor(128, 128, 128);
    for (int i = 0; i < width; ++i) {
        if (cut != bvSpace) {
            const QColor tl = cut == bvRaised ? light : dark;
            const QColor br = cut == bvRaised ? dark : light;
            p.setPen(tl);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            // The second colour is drawn last, so it owns the bottom-left and top-right corner
            // pixels that both pairs of lines touch.
            p.setPen(br);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
        }
        r.adjust(1, 1, -1, -1);
    }
}

const std::vector<std::pair<const char*, int>> kBevelCuts = {{"bvNone", bvNone}, {"bvLowered", bvLowered}, {"bvRaised", bvRaised}, {"bvSpace", bvSpace}};

} // namespace

// ---- TPanel

TPanel::TPanel(TComponent* owner) : TWinControl(owner, new QWidget)
{
    // PaintPanel erases nothing, so Qt has to fill the background before each paint event or an
    // old caption would show through the new one.
    Widget()->setAutoFillBackground(true);
}

void TPanel::SetCaption(const std::string& text)
{
    TWinControl::SetCaption(text);
    Invalidate();
}

// Bevel and border values feed ClientRectForAlign, so their setters realign the children as well
// as repaint. SetAlignment moves just the caption text and needs no realign.
void TPanel::SetBevelInner(TBevelCut b) { m_bevelInner = b; Realign(); Invalidate(); }
void TPanel::SetBevelOuter(TBevelCut b) { m_bevelOuter = b; Realign(); Invalidate(); }
// The width never drops below 1, so a bevel is turned off through its cut (bvNone), not through a
// width of 0.
void TPanel::SetBevelWidth(int w) { m_bevelWidth = std::max(w, 1); Realign(); Invalidate(); }
void TPanel::SetBorderWidth(int w) { m_borderWidth = std::max(w, 0); Realign(); Invalidate(); }
void TPanel::SetAlignment(TAlignment a) { m_alignment = a; Invalidate(); }
void TPanel::SetBorderStyle(int style) { m_borderStyle = style; Realign(); Invalidate(); }

// Area left for aligned children, which has to match the space PaintPanel uses for its frame. With
// BorderWidth 3, bsSingle, a raised outer bevel of width 2 and no inner bevel, the inset is 3 + 1
// + 2 = 6 on each side. bvSpace counts like a drawn bevel.
QRect TPanel::ClientRectForAlign() const
{
    int inset = m_borderWidth + (m_borderStyle == bsSingle ? 1 : 0);
    if (m_bevelOuter != bvNone)
        inset += m_bevelWidth;
    if (m_bevelInner != bvNone)
        inset += m_bevelWidth;
    return Widget()->rect().adjusted(inset, inset, -inset, -inset);
}

void TPanel::PaintPanel(QPainter& p)
{
    // drawRect with a one-pixel pen covers one pixel more than the rectangle's size, so the
    // bsSingle frame needs this shrink to stay inside the widget: a width of 100 becomes 99, drawn
    // over pixels 0 to 99.
    QRect r = Widget()->rect().adjusted(0, 0, -1, -1);
    if (m_borderStyle == bsSingle) {
        p.setPen(Qt::black);
        p.drawRect(r);
        r.adjust(1, 1, -1, -1);
    }
    // The order runs from the outside in: each step shrinks r for the next, and the caption is
    // laid out in what remains after the inner bevel.
    DrawBevel(p, r, m_bevelOuter, m_bevelWidth);
    r.adjust(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth);
    DrawBevel(p, r, m_bevelInner, m_bevelWidth);
    if (!Caption().empty()) {
        p.setPen(Widget()->palette().color(QPalette::WindowText));
        const Qt::Alignment a = AlignmentToQt(m_alignment) | Qt::AlignVCenter;
        p.drawText(r, static_cast<int>(a), QString::fromStdString(Caption()));
    }
}

bool TPanel::WidgetEvent(QEvent* e)
{
    if (e->type() == QEvent::Paint) {
        // Background first (autoFill), then the frame and caption on top.
        QPainter p(Widget());
        PaintPanel(p);
        return true;
    }
    return TWinControl::WidgetEvent(e);
}

bool TPanel::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TPanel>;
    // Built on the first call and shared by all panels. A name the table does not apply falls
    // through to TWinControl.
    static const P props{
        {"BevelInner", P::Enum(&TPanel::SetBevelInner, kBevelCuts)},
        {"BevelOuter", P::Enum(&TPanel::SetBevelOuter, kBevelCuts)},
        {"BevelWidth", P::Int(&TPanel::SetBevelWidth)},
        {"BorderWidth", P::Int(&TPanel::SetBorderWidth)},
        {"BorderStyle", P::Enum(&TPanel::SetBorderStyle, {{"bsNone", bsNone}, {"bsSingle", bsSingle}})},
        {"Alignment", P::Enum(&TPanel::SetAlignment, {{"taLeftJustify", taLeftJustify}, {"taRightJustify", taRightJustify}, {"taCenter", taCenter}})},
    };
    return props.Apply(*this, name, v, ctx) || TWinControl::SetProperty(name, v, ctx);
}

// ---- TImage

TImage::TImage(TComponent* owner) : TGraphicControl(owner) {}

void TImage::SetPicture(const TPicture& picture)
{
    m_picture = picture;
    PictureChanged();
}

bool TImage::LoadPicture(const std::string& path)
{
    const bool ok = m_picture.LoadFromFile(path);
    // Runs after a failed load too, so that m_shown matches whatever the picture holds by then.
    PictureChanged();
    return ok;
}

// Rebuilds m_shown from m_picture and must run after each change to the picture made in place,
// since Paint draws just the cached copy. An empty picture leaves m_shown null, which Paint skips,
// and keeps the control's size.
void TImage::PictureChanged()
{
    m_shown = QImage();
    if (!m_picture.Empty()) {
        const TBitmap& bmp = m_picture.Bitmap();
        // A 32-bit format with alpha is needed for the loop below, which reads each scan line as
        // QRgb values and clears matches to transparent.
        m_shown = bmp.Image().convertToFormat(QImage::Format_ARGB32);
        if (m_transparent) {
            const TColor key = bmp.TransparentColor();
            // The mask drops the alpha byte on both sides of the comparison, so a pixel 0xFFFF00FF
            // matches the key 0xFF00FF.
            const QRgb keyRgb = ColorToQColor(key).rgb() & 0xFFFFFF;
            for (int y = 0; y < m_shown.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(m_shown.scanLine(y));
                for (int x = 0; x < m_shown.width(); ++x)
                    if ((row[x] & 0xFFFFFF) == keyRgb)
                        row[x] = 0;
            }
        }
    }
    if (m_autoSize && !m_picture.Empty() && Widget())
        Widget()->resize(m_picture.Width(), m_picture.Height());
    Invalidate();
}

// Goes through PictureChanged because the resize happens there. Turning it off keeps the current
// size.
void TImage::SetAutoSize(bool v) { m_autoSize = v; PictureChanged(); }
void TImage::SetStretch(bool v) { m_stretch = v; Invalidate(); }
void TImage::SetCenter(bool v) { m_center = v; Invalidate(); }
void TImage::SetProportional(bool v) { m_proportional = v; Invalidate(); }
// Transparency is baked into m_shown, so a repaint alone would not show the change; the image has
// to be rebuilt.
void TImage::SetTransparent(bool v) { m_transparent = v; PictureChanged(); }

// Proportional has an effect only together with Stretch; without Stretch the picture keeps its own
// size. A 200x100 picture stretched proportionally into a 100x100 control becomes 100x50, at the
// top, or starting at y = 25 when Center is set.
void TImage::Paint(QPainter& p)
{
    if (m_shown.isNull())
        return;
    const QRect area = Widget()->rect();
    QRect target(QPoint(0, 0), m_shown.size());
    if (m_stretch) {
        target = area;
        if (m_proportional) {
            const QSize s = m_shown.size().scaled(area.size(), Qt::KeepAspectRatio);
            target = QRect(QPoint(0, 0), s);
        }
    }
    if (m_center)
        target.moveCenter(area.center());
    p.drawImage(target, m_shown);
}

void TImage::LoadPictureProperty(TPicture& target, const PropValue& v, LoadContext& ctx)
{
    const std::string path = ctx.PicturePath(v);
    if (!target.LoadFromFile(path))
        throw PropError("cannot read the picture '" + path + "'");
}

bool TImage::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TImage>;
    static const P props{
        {"Picture",
         [](TImage& c, const PropValue& v, LoadContext& ctx, const std::string&) {
             // This loads straight into m_picture, so PictureChanged has to follow or the old
             // image would stay on screen.
             c.LoadPictureProperty(c.m_picture, v, ctx);
             c.PictureChanged();
         }},
        {"AutoSize", P::Bool(&TImage::SetAutoSize)},
        {"Stretch", P::Bool(&TImage::SetStretch)},
        {"Center", P::Bool(&TImage::SetCenter)},
        {"Proportional", P::Bool(&TImage::SetProportional)},
        {"Transparent", P::Bool(&TImage::SetTransparent)},
    };
    return props.Apply(*this, name, v, ctx) || TGraphicControl::SetProperty(name, v, ctx);
}

// ---- TJImageBtn

TJImageBtn::TJImageBtn(TComponent* owner) : TImage(owner) {}

// Shows the normal picture whatever the state, even while hovered or disabled; the next
// ResetCurrentPic puts the picture for the state back.
void TJImageBtn::SetPicDef(const TPicture& p)
{
    m_picDef = p;
    SetPicture(p);
}

// Disabled wins over everything, and the pressed look needs the mouse over the button as well.
// SetPicture copies the chosen picture into the base image, so a state whose picture is empty
// draws nothing.
void TJImageBtn::ResetCurrentPic()
{
    if (!Enabled())
        SetPicture(m_picDis);
    else if (!m_hover)
        SetPicture(m_picDef);
    else if (m_pressed)
        SetPicture(m_picDown);
    else
        SetPicture(m_picOver);
}

void TJImageBtn::MouseEntered()
{
    m_hover = true;
    ResetCurrentPic();
    TImage::MouseEntered();
}

void TJImageBtn::MouseLeft()
{
    m_hover = false;
    // Leaving also drops the press, so coming back shows the hover picture until the next press.
    m_pressed = false;
    ResetCurrentPic();
    TImage::MouseLeft();
}

void TJImageBtn::MousePressed(QMouseEvent* e)
{
    m_pressed = true;
    ResetCurrentPic();
    TImage::MousePressed(e);
}

void TJImageBtn::MouseReleased(QMouseEvent* e)
{
    // The hover flag stays set, so an enabled button released under the mouse goes back to
    // PicOver, not PicDef.
    m_pressed = false;
    ResetCurrentPic();
    TImage::MouseReleased(e);
}

namespace {

// Counts the windows the program shows (menus, and boxes of any kind; not
// tips), so that an image button can tell whether one came between two of
// its presses.
class WindowsShown : public QObject {
public:
    using QObject::QObject;
    // Installs the filter on the first call made while an application exists. The application owns
    // the watcher, and the QPointer turns null when it is destroyed, so a later application gets a
    // new one. Windows shown before the filter is installed are not counted, which is harmless
    // because callers compare two counts and never use the value itself.
    static uint64_t Count()
    {
        static QPointer<WindowsShown> watch;
        if (!watch && QCoreApplication::instance()) {
            watch = new WindowsShown(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(watch);
        }
        return s_count + ModalRunCount();
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // A filter on the application sees the events of all its objects, so child widgets and
        // tooltips have to be sorted out here.
        if (e->type() == QEvent::Show && o->isWidgetType()) {
            const auto* w = static_cast<QWidget*>(o);
            if (w->isWindow() && w->windowType() != Qt::ToolTip)
                ++s_count;
        }
        // False lets the event go on to its receiver; the filter just counts.
        return false;
    }

private:
    // Static, so the count carries on if the watcher is replaced.
    static inline uint64_t s_count = 0;
};

// Shared by every image button: Resume takes the place of Pause, so the
// second half of a double click lands on another button than the first.
uint64_t g_windowsAtLastPress = ~uint64_t(0);

} // namespace

bool TJImageBtn::WidgetEvent(QEvent* e)
{
    // Qt makes the second of two quick presses on one spot a double click
    // and withholds its press. A double click is one press; but when a box
    // or a menu came up between the two (Start refused, its box closed,
    // Start again at once) the second is a press of its own.
    if (e->type() == QEvent::MouseButtonPress)
        g_windowsAtLastPress = WindowsShown::Count();
    // For example, the first press stores 5, a box opens and the count becomes 6, so the double
    // click is treated as a press of its own. With no window in between the counts are equal and
    // no press is added. A disabled button gets none either.
    if (e->type() == QEvent::MouseButtonDblClick && Widget() && Widget()->isEnabled() &&
        WindowsShown::Count() != g_windowsAtLastPress) {
        const auto* me = static_cast<QMouseEvent*>(e);
        QMouseEvent press(QEvent::MouseButtonPress, me->position(), me->scenePosition(), me->globalPosition(), me->button(),
                          me->buttons(), me->modifiers(), me->pointingDevice());
        press.setTimestamp(me->timestamp());
        // The recursion goes one level deep, since the new event is a plain press: it stores the
        // current count and reaches TImage as an ordinary press. The double click itself still
        // follows below.
        TJImageBtn::WidgetEvent(&press);
    }
    return TImage::WidgetEvent(e);
}

bool TJImageBtn::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TJImageBtn>;
    static const P props{
        {"PicDef",
         [](TJImageBtn& c, const PropValue& v, LoadContext& ctx, const std::string&) {
             // Loading into a local first means that a failed load throws before m_picDef or the
             // shown picture changes.
             TPicture p;
             c.LoadPictureProperty(p, v, ctx);
             c.SetPicDef(p);
         }},
        {"PicOver", [](TJImageBtn& c, const PropValue& v, LoadContext& ctx, const std::string&) { c.LoadPictureProperty(c.m_picOver, v, ctx); }},
        {"PicDown", [](TJImageBtn& c, const PropValue& v, LoadContext& ctx, const std::string&) { c.LoadPictureProperty(c.m_picDown, v, ctx); }},
        {"PicDis", [](TJImageBtn& c, const PropValue& v, LoadContext& ctx, const std::string&) { c.LoadPictureProperty(c.m_picDis, v, ctx); }},
    };
    return props.Apply(*this, name, v, ctx) || TImage::SetProperty(name, v, ctx);
}

// ---- TShape

TShape::TShape(TComponent* owner) : TGraphicControl(owner) {}

void TShape::SetShape(TShapeType s) { m_shape = s; Invalidate(); }
void TShape::SetBrushColor(TColor c) { m_brush.Color = c; Invalidate(); }
void TShape::SetBrushStyle(TBrushStyle s) { m_brush.Style = s; Invalidate(); }
void TShape::SetPenColor(TColor c) { m_penColor = c; Invalidate(); }
// Width 0 is allowed and means no outline.
void TShape::SetPenWidth(int w) { m_penWidth = std::max(w, 0); Invalidate(); }

// A pen is centred on the outline it draws, so the rectangle shrinks by half the pen width to keep
// the stroke inside the control. In a 100x100 control with pen width 3 the outline runs from 1 to
// 98 and the stroke covers pixels 0 to 99.
void TShape::Paint(QPainter& p)
{
    QRect r = Widget()->rect();
    const int half = m_penWidth / 2;
    r.adjust(half, half, -half - (m_penWidth > 0 ? 1 : 0), -half - (m_penWidth > 0 ? 1 : 0));
    // The square kinds use the shorter side and centre it: from 99x59 the side is 59 and the left
    // edge moves in by (99 - 59) / 2 = 20.
    if (m_shape == stSquare || m_shape == stRoundSquare || m_shape == stCircle) {
        const int side = std::min(r.width(), r.height());
        r = QRect(r.left() + (r.width() - side) / 2, r.top() + (r.height() - side) / 2, side, side);
    }
    // NoPen is needed for width 0, because Qt draws a pen of width 0 as a one-pixel line.
    p.setPen(m_penWidth > 0 ? QPen(ColorToQColor(m_penColor), m_penWidth) : QPen(Qt::NoPen));
    p.setBrush(m_brush.Style == TBrushStyle::bsClear ? QBrush(Qt::NoBrush) : QBrush(ColorToQColor(m_brush.Color)));
    switch (m_shape) {
    case stEllipse:
    case stCircle:
        p.drawEllipse(r);
        break;
    case stRoundRect:
    case stRoundSquare:
        // The corner radius is a quarter of the shorter side, so the rounding grows with the
        // shape.
        p.drawRoundedRect(r, std::min(r.width(), r.height()) / 4.0, std::min(r.width(), r.height()) / 4.0);
        break;
    // Rectangles and squares both end here, the square having been cut to size above.
    default:
        p.drawRect(r);
        break;
    }
}

bool TShape::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TShape>;
    static const P props{
        {"Shape", P::Enum(&TShape::SetShape, {{"stRectangle", stRectangle}, {"stSquare", stSquare}, {"stRoundRect", stRoundRect},
                                              {"stRoundSquare", stRoundSquare}, {"stEllipse", stEllipse}, {"stCircle", stCircle}})},
        {"Brush.Color", [](TShape& c, const PropValue& v, LoadContext&, const std::string&) { c.SetBrushColor(v.AsColor()); }},
        {"Brush.Style",
         [](TShape& c, const PropValue& v, LoadContext&, const std::string&) {
             c.SetBrushStyle(v.AsEnum({{"bsSolid", 0}, {"bsClear", 1}}) ? TBrushStyle::bsClear : TBrushStyle::bsSolid);
         }},
        {"Pen.Color", [](TShape& c, const PropValue& v, LoadContext&, const std::string&) { c.SetPenColor(v.AsColor()); }},
        {"Pen.Width", P::Int(&TShape::SetPenWidth)},
    };
    return props.Apply(*this, name, v, ctx) || TGraphicControl::SetProperty(name, v, ctx);
}

// ---- TBevel

TBevel::TBevel(TComponent* owner) : TGraphicControl(owner) {}

void TBevel::SetShape(TBevelShape s) { m_shape = s; Invalidate(); }
void TBevel::SetStyle(TBevelStyle s) { m_style = s; Invalidate(); }

// Line shapes are two parallel one-pixel lines, dark then light for bsLowered and the reverse for
// bsRaised, which reads as a groove or a ridge.
void TBevel::Paint(QPainter& p)
{
    const QRect r = Widget()->rect().adjusted(0, 0, -1, -1);
    const QColor a = m_style == bsLowered ? QColor(128, 128, 128) : QColor(255, 255, 255);
    const QColor b = m_style == bsLowered ? QColor(255, 255, 255) : QColor(128, 128, 128);
    auto line = [&](QPoint p1, QPoint p2, QPoint offset) {
        p.setPen(a);
        p.drawLine(p1, p2);
        p.setPen(b);
        p.drawLine(p1 + offset, p2 + offset);
    };
    switch (m_shape) {
    case bsBox:
    case bsFrame: {
        // DrawBevel shrinks the rectangle it is given, so it works on a copy. bsBox and bsFrame
        // look the same here.
        QRect rr = r;
        DrawBevel(p, rr, m_style == bsLowered ? bvLowered : bvRaised, 1);
        break;
    }
    case bsTopLine:
        line(r.topLeft(), r.topRight(), QPoint(0, 1));
        break;
    case bsBottomLine:
        // The pair starts one pixel further in, so that the offset second line lands on r's bottom
        // edge; bsRightLine does the same sideways.
        line(r.bottomLeft() - QPoint(0, 1), r.bottomRight() - QPoint(0, 1), QPoint(0, 1));
        break;
    case bsLeftLine:
        line(r.topLeft(), r.bottomLeft(), QPoint(1, 0));
        break;
    case bsRightLine:
        line(r.topRight() - QPoint(1, 0), r.bottomRight() - QPoint(1, 0), QPoint(1, 0));
        break;
    case bsSpacer:
        break;
    }
}

bool TBevel::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TBevel>;
    static const P props{
        {"Shape", P::Enum(&TBevel::SetShape, {{"bsBox", bsBox}, {"bsFrame", bsFrame}, {"bsTopLine", bsTopLine}, {"bsBottomLine", bsBottomLine},
                                              {"bsLeftLine", bsLeftLine}, {"bsRightLine", bsRightLine}, {"bsSpacer", bsSpacer}})},
        {"Style", P::Enum(&TBevel::SetStyle, {{"bsLowered", bsLowered}, {"bsRaised", bsRaised}})},
    };
    return props.Apply(*this, name, v, ctx) || TGraphicControl::SetProperty(name, v, ctx);
}

// ---- TNotebook and TPage

TPage::TPage(TComponent* owner) : TWinControl(owner, new QWidget) {}

void TPage::PlaceIn(TComponent* parent)
{
    // Checked before the base class places anything, so a refused page is left where it was. The
    // cast also fails for a null parent, which the message reports as "nothing".
    if (!dynamic_cast<TNotebook*>(parent))
        throw PropError(std::string("a TPage can only sit in a TNotebook, not in a ") + (parent ? parent->ClassName() : "nothing"));
    TWinControl::PlaceIn(parent);
}

TNotebook::TNotebook(TComponent* owner) : TWinControl(owner, new QStackedWidget) {}

// The cast holds because the constructor always creates a QStackedWidget.
QStackedWidget* TNotebook::Stack() const { return static_cast<QStackedWidget*>(Widget()); }

bool TNotebook::CanHold(const TControl* child) const { return dynamic_cast<const TPage*>(child) != nullptr; }

// A page's index is its place in m_pages, in the order of insertion. QStackedWidget makes the
// first widget added current, so a notebook starts on its first page and later ones come in
// hidden.
void TNotebook::InsertControl(TControl* c)
{
    TWinControl::InsertControl(c);
    if (auto* page = dynamic_cast<TPage*>(c)) {
        m_pages.push_back(page);
        Stack()->addWidget(page->Widget());
        ShowOnlyActivePage();
    }
}

// Takes the page out of both the list and the stack, or PageIndex would search for a page the
// notebook no longer has. removeWidget does not delete the page's widget.
void TNotebook::RemoveControl(TControl* c)
{
    auto it = std::find(m_pages.begin(), m_pages.end(), c);
    if (it != m_pages.end()) {
        m_pages.erase(it);
        if (c->Widget())
            Stack()->removeWidget(c->Widget());
    }
    TWinControl::RemoveControl(c);
}

int TNotebook::PageCount() const { return static_cast<int>(m_pages.size()); }
TPage* TNotebook::Page(int index) const
{
    return index >= 0 && index < PageCount() ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

// Worked out from the stack's current widget instead of being stored, so it stays right when the
// stack picks another page after a removal. Without pages it is -1.
int TNotebook::PageIndex() const
{
    QWidget* w = Stack()->currentWidget();
    for (int i = 0; i < PageCount(); ++i)
        if (m_pages[static_cast<std::size_t>(i)]->Widget() == w)
            return i;
    return -1;
}

// An index out of range keeps the current page, but visibility is still put right.
void TNotebook::SetPageIndex(int index)
{
    if (TPage* p = Page(index))
        Stack()->setCurrentWidget(p->Widget());
    ShowOnlyActivePage();
}

void TNotebook::ShowOnlyActivePage()
{
    // A page shown by hand would stay over the others: the stack hides only
    // the page it leaves.
    for (TPage* p : m_pages)
        p->Widget()->setVisible(p->Widget() == Stack()->currentWidget());
}

std::string TNotebook::ActivePage() const
{
    TPage* p = Page(PageIndex());
    return p ? p->Caption() : std::string();
}

// When several pages share a name, the first one wins.
void TNotebook::SetActivePage(const std::string& name)
{
    for (int i = 0; i < PageCount(); ++i)
        if (SameText(m_pages[static_cast<std::size_t>(i)]->Caption(), name)) {
            SetPageIndex(i);
            return;
        }
}

bool TNotebook::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TNotebook>;
    static const P props{
        // Pages come later in the layout than these properties.
        {"PageIndex",
         [](TNotebook& c, const PropValue& v, LoadContext& ctx, const std::string&) {
             // The value is read now and applied later. The deferred call holds the notebook by
             // reference, so the notebook must still exist when it runs.
             const int index = v.AsInt32();
             ctx.Defer([&c, index] { c.SetPageIndex(index); });
         }},
        {"ActivePage",
         [](TNotebook& c, const PropValue& v, LoadContext& ctx, const std::string&) {
             const std::string page = v.AsString();
             ctx.Defer([&c, page] { c.SetActivePage(page); });
         }},
    };
    return props.Apply(*this, name, v, ctx) || TWinControl::SetProperty(name, v, ctx);
}

} // namespace plat
