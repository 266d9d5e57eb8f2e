/*
 * Runs a top-level window that joins a Qt widget to a window handle of the messages layer.
 * Messages to the handle pass the application's preview, then WndProc and Dispatch, and end in a
 * mapped handler or DefaultHandler; Qt events arrive in WidgetEvent and become the form's own
 * events. By default both WM_CLOSE and Qt's close event lead to Close(), which asks the handlers
 * before it hides, frees or ends anything. The style setters store their value and rebuild the
 * window flags from all stored ones. m_destroyed cuts the form off from messages once teardown
 * starts, and m_placed keeps it from being positioned again at each Show().
 */
#include "platform/vcl/Form.h"
#include "platform/vcl/TextFit.h"

#include "platform/vcl/PropertyTable.h"

#include "platform/vcl/Application.h"
#include "platform/vcl/Menu.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace plat {

namespace {

// A null owner, or one that is not a form, yields null and so a window without a Qt parent.
QWidget* OwnerWidget(TComponent* owner)
{
    auto* f = dynamic_cast<TForm*>(owner);
    return f ? f->Widget() : nullptr;
}

} // namespace

TForm::TForm(TComponent* owner, const std::string& windowClass) : TWinControl(owner, new QWidget(OwnerWidget(owner), Qt::Window))
{
    StoreVisible(false);
    // The form still uses Widget() after a close, so Qt must not delete it then.
    Widget()->setAttribute(Qt::WA_DeleteOnClose, false);
    ApplyWindowFlags();
    m_handle = CreateWindowHandle(windowClass, [this](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        // The callback holds a bare `this` and WndProc is virtual, so nothing is passed on once
        // teardown has begun.
        if (m_destroyed)
            return 0;
        if (Application().PreviewMessage(hwnd, msg, w, l))
            return 0;
        TMessage m{msg, w, l, 0};
        Guarded([&] { WndProc(m); });
        return m.Result;
    });
    Application().InstallMessagePump();
}

TForm::~TForm()
{
    // Set before the handle goes: the derived part is already gone, and a message arriving now
    // must not reach its handlers.
    m_destroyed = true;
    if (m_handle)
        DestroyWindowHandle(m_handle);
    // Other forms read this pointer in Close and PlaceForShow, so it must not be left dangling.
    if (Application().MainForm() == this)
        Application().SetMainForm(nullptr);
}

void TForm::LoadLayout(std::string_view text, const std::string& fileName, const HandlerTable& handlers)
{
    m_loading = true;
    try {
        LoadFormLayout(*this, text, fileName, handlers);
    } catch (...) {
        m_loading = false;
        throw;
    }
    m_loading = false;
}

void TForm::LoadFormResource(const std::string& name, const HandlerTable& handlers)
{
    m_loading = true;
    try {
        // The plain name would find this member function, not the loader's free function, hence
        // plat::.
        plat::LoadFormResource(*this, name, handlers);
    } catch (...) {
        m_loading = false;
        throw;
    }
    m_loading = false;
}

// ---- messages

void TForm::SetMessageHandler(UINT msg, MessageHandler handler)
{
    // An empty function removes the entry, so the message falls back to DefaultHandler; if stored,
    // it would throw when Dispatch called it.
    if (handler)
        m_messageHandlers[msg] = std::move(handler);
    else
        m_messageHandlers.erase(msg);
}

// An override has to pass on the messages it leaves alone, or mapped handlers and the WM_CLOSE
// default do not run.
void TForm::WndProc(TMessage& msg) { Dispatch(msg); }

void TForm::Dispatch(TMessage& msg)
{
    auto it = m_messageHandlers.find(msg.Msg);
    if (it != m_messageHandlers.end())
        it->second(msg);
    else
        DefaultHandler(msg);
}

void TForm::DefaultHandler(TMessage& msg)
{
    msg.Result = 0;
    if (msg.Msg == WM_CLOSE)
        Close();
}

// ---- window

void TForm::SetCaption(const std::string& text)
{
    TWinControl::SetCaption(text);
    Widget()->setWindowTitle(QString::fromStdString(text));
}

void TForm::SetVisible(bool v)
{
    if (v)
        Show();
    else
        Hide();
}

void TForm::SetBounds(int left, int top, int width, int height)
{
    QWidget* w = Widget();
    w->move(left, top);
    // A fixed-size style leaves minimum and maximum equal, which would pin the window after a
    // change to a sizeable one, so both limits are opened before the resize. With MinWidth() 200,
    // a requested width of 150 ends up as 200.
    if (m_borderStyle == bsSizeable || m_borderStyle == bsSizeToolWin) {
        w->setMinimumSize(MinWidth(), 0);
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        w->resize(width, height);
    } else {
        w->setFixedSize(width, height);
    }
    // A hidden window gets its resize event only when shown; place the
    // aligned children now.
    Realign();
}

void TForm::SetBorderStyle(TFormBorderStyle s)
{
    m_borderStyle = s;
    ApplyWindowFlags();
    // The size limits depend on the style, so the present bounds are applied again under the new
    // one.
    SetBounds(Left(), Top(), Width(), Height());
}

void TForm::SetBorderIcons(int icons)
{
    m_borderIcons = icons;
    ApplyWindowFlags();
}

void TForm::SetFormStyle(TFormStyle s)
{
    m_formStyle = s;
    ApplyWindowFlags();
}

// The default bsSizeable with its three icons gives close, minimise and maximise buttons. The same
// icons leave close and minimise under bsSingle, and just close under bsDialog.
void TForm::ApplyWindowFlags()
{
    QWidget* w = Widget();
    // setWindowFlags hides a visible widget, so visibility is noted first and the window shown
    // again at the end.
    const bool wasVisible = w->isVisible();
    Qt::WindowFlags f;
    switch (m_borderStyle) {
    case bsNone:
        f = Qt::Window | Qt::FramelessWindowHint;
        break;
    case bsToolWindow:
    case bsSizeToolWin:
        f = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        break;
    case bsDialog:
        f = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        break;
    default:
        f = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        break;
    }
    // Without biSystemMenu the other icons have no effect.
    if (m_borderStyle != bsNone && (m_borderIcons & biSystemMenu)) {
        f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if ((m_borderIcons & biMinimize) && m_borderStyle != bsDialog && m_borderStyle != bsToolWindow &&
            m_borderStyle != bsSizeToolWin)
            f |= Qt::WindowMinimizeButtonHint;
        if ((m_borderIcons & biMaximize) && m_borderStyle == bsSizeable)
            f |= Qt::WindowMaximizeButtonHint;
    }
    if (m_formStyle == fsStayOnTop)
        f |= Qt::WindowStaysOnTopHint;
    w->setWindowFlags(f);
    if (wasVisible)
        w->show();
}

TWindowState TForm::WindowState() const
{
    if (Widget()->isMinimized())
        return wsMinimized;
    if (Widget()->isMaximized())
        return wsMaximized;
    return wsNormal;
}

// wsNormal does nothing to a hidden window, since showNormal() would bring it up; the other two
// states do show it.
void TForm::SetWindowState(TWindowState s)
{
    if (s == wsMinimized)
        Widget()->showMinimized();
    else if (s == wsMaximized)
        Widget()->showMaximized();
    else if (Widget()->isVisible())
        Widget()->showNormal();
}

void TForm::SetWindowRegion(const QRegion& region)
{
    if (region.isEmpty())
        Widget()->clearMask();
    else
        Widget()->setMask(region);
}

void TForm::PlaceForModal(QWidget* over)
{
    // Makes PlaceForShow run in full; it sets the flag again, so a later Show() leaves the window
    // where it is.
    m_placed = false;
    PlaceForShow(over);
}

void TForm::PlaceForShow(QWidget* over)
{
    if (m_placed)
        return;
    m_placed = true;
    const QSize laidOut = BoundsRect().size();
    FitToTexts(*this);
    // A window grown for its texts stays on the screen.
    if (BoundsRect().size() != laidOut)
        if (QScreen* s = Widget()->screen() ? Widget()->screen() : QGuiApplication::primaryScreen()) {
            const QRect screen = s->availableGeometry();
            const QRect r = Widget()->geometry();
            // QRect::right() is the last pixel inside, hence the + 1. On a screen from 0 to 1919,
            // a 400 wide window at 1700 moves to 1520. For one 2000 wide the inner result is -80
            // and the outer max picks 0, so the top left corner stays in view.
            Widget()->move(std::max(std::min(r.left(), screen.right() + 1 - r.width()), screen.left()),
                           std::max(std::min(r.top(), screen.bottom() + 1 - r.height()), screen.top()));
        }
    QRect area;
    // Tries the main or owning form if it is visible, then the window the modal run comes over;
    // the primary screen below is the last resort.
    if (m_position == poOwnerFormCenter || m_position == poMainFormCenter) {
        TForm* other = m_position == poMainFormCenter ? Application().MainForm() : dynamic_cast<TForm*>(Owner());
        if (other && other != this && other->Widget()->isVisible())
            area = other->Widget()->frameGeometry();
        else if (over && over->window() != Widget() && over->window()->isVisible())
            area = over->window()->frameGeometry();
    }
    // poDesigned and poDefault leave the area empty, so the window is not centred.
    if (area.isEmpty() && m_position != poDesigned && m_position != poDefault)
        if (QScreen* s = QGuiApplication::primaryScreen())
            area = s->geometry();
    // A 300 wide form over a window at 100 that is 800 wide lands at 100 + 500 / 2 = 350.
    if (!area.isEmpty())
        Widget()->move(area.left() + (area.width() - Width()) / 2, area.top() + (area.height() - Height()) / 2);
}

void TForm::Show()
{
    // Placed first, so the window does not appear in one spot and jump to another.
    PlaceForShow();
    StoreVisible(true);
    Widget()->show();
}

void TForm::Hide()
{
    StoreVisible(false);
    Widget()->hide();
}

void TForm::BringToFront()
{
    Widget()->raise();
    Widget()->activateWindow();
}

bool TForm::CloseQuery()
{
    bool canClose = true;
    Fire(OnCloseQuery, this, canClose);
    return canClose;
}

bool TForm::Modal() const
{
    // A hidden form that still has its modality set does not count as modal.
    return Widget()->isVisible() && Widget()->windowModality() != Qt::NonModal;
}

void TForm::Close()
{
    if (!CloseQuery())
        return;
    TCloseAction action = caHide;
    Fire(OnClose, this, action);
    if (action == caNone)
        return;
    // A result already set, such as mrOk, is kept. The window is neither hidden nor freed here,
    // whatever the action.
    if (Modal()) {
        if (ModalResult() == mrNone)
            SetModalResult(mrCancel);
        return;
    }
    if (Application().MainForm() == this) {
        Application().Terminate();
        return;
    }
    switch (action) {
    case caMinimize:
        Widget()->showMinimized();
        break;
    case caFree:
        // Close may be running inside one of the form's own handlers, so the window goes now and
        // the object later.
        Hide();
        Release();
        break;
    default:
        Hide();
        break;
    }
}

int TForm::ShowModal() { return Dialogs().ShowModal(*this); }

void TForm::DoDestroy()
{
    if (m_destroyed)
        return;
    // Set before the event fires, so a nested call does not run OnDestroy twice, and messages to
    // the handle are already answered 0 meanwhile.
    m_destroyed = true;
    Fire(OnDestroy, this);
}

void TForm::Free()
{
    DoDestroy();
    delete this;
}

void TForm::Release()
{
    // One queued Free() is enough; further calls before it runs are ignored.
    if (m_releasePending)
        return;
    m_releasePending = true;
    // The widget is the context: when the form is freed first, the call is dropped.
    QMetaObject::invokeMethod(Widget(), [this] { Free(); }, Qt::QueuedConnection);
}

bool TForm::WidgetEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::Show:
        // Spontaneous events come from the window system, as when the user minimises or restores
        // the window, and do not change the stored visibility.
        if (!e->spontaneous()) {
            StoreVisible(true);
            Fire(OnShow, this);
        }
        break;
    case QEvent::Hide:
        if (!e->spontaneous()) {
            StoreVisible(false);
            Fire(OnHide, this);
        }
        break;
    case QEvent::Close:
        // The form decides itself whether and how it closes.
        e->ignore();
        // The form still exists after this call, even with caFree, because Release() only queues
        // the delete.
        Close();
        return true;
    case QEvent::WindowActivate:
        Fire(OnActivate, this);
        break;
    case QEvent::WindowDeactivate:
        Fire(OnDeactivate, this);
        break;
    case QEvent::KeyPress:
        if (m_keyPreview && OnKeyDown) {
            auto* ke = static_cast<QKeyEvent*>(e);
            std::uint16_t key = QtKeyToVirtualKey(ke->key());
            TShiftState shift = ShiftOf(ke->modifiers());
            // A key without a virtual key code gives 0 and skips the handler, since 0 is how a
            // handler says the key is used up. Any other change to it is dropped: the base class
            // gets the original event.
            if (key) {
                OnKeyDown(this, key, shift);
                if (key == 0)
                    return true;
            }
        }
        break;
    default:
        break;
    }
    return TWinControl::WidgetEvent(e);
}

void TForm::PlaceIn(TComponent*)
{
    // Build turns this into a FormLoadError with the line of the nested object.
    throw PropError("a TForm can only be the root of a layout");
}

// Names the table lacks go to TWinControl, and false from both makes the loader report an unknown
// property. Visible is merely noted for LayoutVisible(), because SetVisible would show the window
// while its controls are still being built.
bool TForm::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TForm>;
    static const P props{
        {"ClientWidth", P::Int(&TForm::SetClientWidth)},
        {"ClientHeight", P::Int(&TForm::SetClientHeight)},
        {"Visible", [](TForm& f, const PropValue& v, LoadContext&, const std::string&) { f.m_layoutVisible = v.AsBool(); }},
        {"BorderStyle", P::Enum(&TForm::SetBorderStyle, {{"bsNone", bsNone}, {"bsSingle", bsSingle}, {"bsSizeable", bsSizeable},
                                                        {"bsDialog", bsDialog}, {"bsToolWindow", bsToolWindow},
                                                        {"bsSizeToolWin", bsSizeToolWin}})},
        {"BorderIcons", P::Flags(&TForm::SetBorderIcons, {{"biSystemMenu", biSystemMenu}, {"biMinimize", biMinimize}, {"biMaximize", biMaximize}, {"biHelp", biHelp}})},
        {"FormStyle", P::Enum(&TForm::SetFormStyle, {{"fsNormal", fsNormal}, {"fsStayOnTop", fsStayOnTop}})},
        {"Position", P::Enum(&TForm::SetPosition, {{"poDesigned", poDesigned}, {"poDefault", poDefault}, {"poScreenCenter", poScreenCenter},
                                                  {"poDesktopCenter", poDesktopCenter}, {"poMainFormCenter", poMainFormCenter},
                                                  {"poOwnerFormCenter", poOwnerFormCenter}})},
        {"DoubleBuffered", P::Bool(&TForm::SetDoubleBuffered)},
        {"KeyPreview", P::Bool(&TForm::SetKeyPreview)},
        {"OnShow", P::Event(&TForm::OnShow)},
        {"OnHide", P::Event(&TForm::OnHide)},
        {"OnActivate", P::Event(&TForm::OnActivate)},
        {"OnDeactivate", P::Event(&TForm::OnDeactivate)},
        {"OnClose", P::Event(&TForm::OnClose)},
        {"OnCloseQuery", P::Event(&TForm::OnCloseQuery)},
        {"OnDestroy", P::Event(&TForm::OnDestroy)},
        {"OnKeyDown", P::Event(&TForm::OnKeyDown)},
    };
    return props.Apply(*this, name, v, ctx) || TWinControl::SetProperty(name, v, ctx);
}

} // namespace plat
