#include "platform/vcl/Form.h"

#include "platform/vcl/Application.h"
#include "platform/vcl/Menu.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QScreen>
#include <QWidget>

namespace plat {

namespace {

QWidget* OwnerWidget(TComponent* owner)
{
    auto* f = dynamic_cast<TForm*>(owner);
    return f ? f->Widget() : nullptr;
}

} // namespace

TForm::TForm(TComponent* owner, const std::string& windowClass) : TWinControl(owner, new QWidget(OwnerWidget(owner), Qt::Window))
{
    StoreVisible(false);
    Widget()->setAttribute(Qt::WA_DeleteOnClose, false);
    ApplyWindowFlags();
    m_handle = CreateWindowHandle(windowClass, [this](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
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
    m_destroyed = true;
    if (m_handle)
        DestroyWindowHandle(m_handle);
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
    if (handler)
        m_messageHandlers[msg] = std::move(handler);
    else
        m_messageHandlers.erase(msg);
}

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

void TForm::ApplyWindowFlags()
{
    QWidget* w = Widget();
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

void TForm::PlaceForShow()
{
    if (m_placed)
        return;
    m_placed = true;
    QRect area;
    if (m_position == poScreenCenter || m_position == poDesktopCenter) {
        if (QScreen* s = QGuiApplication::primaryScreen())
            area = s->geometry();
    } else if (m_position == poOwnerFormCenter || m_position == poMainFormCenter) {
        TForm* other = m_position == poMainFormCenter ? Application().MainForm() : dynamic_cast<TForm*>(Owner());
        if (other && other != this)
            area = other->Widget()->geometry();
        else if (QScreen* s = QGuiApplication::primaryScreen())
            area = s->geometry();
    }
    if (!area.isEmpty())
        Widget()->move(area.left() + (area.width() - Width()) / 2, area.top() + (area.height() - Height()) / 2);
}

void TForm::Show()
{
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
            TShiftState shift = 0;
            if (ke->modifiers() & Qt::ShiftModifier)
                shift |= ssShift;
            if (ke->modifiers() & Qt::ControlModifier)
                shift |= ssCtrl;
            if (ke->modifiers() & Qt::AltModifier)
                shift |= ssAlt;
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
    throw PropError("a TForm can only be the root of a layout");
}

bool TForm::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    if (name == "ClientWidth")
        SetClientWidth(v.AsInt32());
    else if (name == "ClientHeight")
        SetClientHeight(v.AsInt32());
    else if (name == "Visible")
        m_layoutVisible = v.AsBool();
    else if (name == "BorderStyle")
        SetBorderStyle(static_cast<TFormBorderStyle>(v.AsEnum({{"bsNone", bsNone}, {"bsSingle", bsSingle}, {"bsSizeable", bsSizeable},
                                                               {"bsDialog", bsDialog}, {"bsToolWindow", bsToolWindow},
                                                               {"bsSizeToolWin", bsSizeToolWin}})));
    else if (name == "BorderIcons")
        SetBorderIcons(v.AsFlags({{"biSystemMenu", biSystemMenu}, {"biMinimize", biMinimize}, {"biMaximize", biMaximize}, {"biHelp", biHelp}}));
    else if (name == "FormStyle")
        SetFormStyle(static_cast<TFormStyle>(v.AsEnum({{"fsNormal", fsNormal}, {"fsStayOnTop", fsStayOnTop}})));
    else if (name == "Position")
        SetPosition(static_cast<TPosition>(v.AsEnum({{"poDesigned", poDesigned}, {"poDefault", poDefault}, {"poScreenCenter", poScreenCenter},
                                                     {"poDesktopCenter", poDesktopCenter}, {"poMainFormCenter", poMainFormCenter},
                                                     {"poOwnerFormCenter", poOwnerFormCenter}})));
    else if (name == "DoubleBuffered")
        SetDoubleBuffered(v.AsBool());
    else if (name == "KeyPreview")
        SetKeyPreview(v.AsBool());
    else if (name == "OnShow")
        OnShow = ctx.Handler<TNotifyEvent>(v, name);
    else if (name == "OnHide")
        OnHide = ctx.Handler<TNotifyEvent>(v, name);
    else if (name == "OnActivate")
        OnActivate = ctx.Handler<TNotifyEvent>(v, name);
    else if (name == "OnDeactivate")
        OnDeactivate = ctx.Handler<TNotifyEvent>(v, name);
    else if (name == "OnClose")
        OnClose = ctx.Handler<TCloseEvent>(v, name);
    else if (name == "OnCloseQuery")
        OnCloseQuery = ctx.Handler<TCloseQueryEvent>(v, name);
    else if (name == "OnDestroy")
        OnDestroy = ctx.Handler<TNotifyEvent>(v, name);
    else if (name == "OnKeyDown")
        OnKeyDown = ctx.Handler<TKeyEvent>(v, name);
    else
        return TWinControl::SetProperty(name, v, ctx);
    return true;
}

} // namespace plat
