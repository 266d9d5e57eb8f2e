#include "platform/vcl/Application.h"
#include "platform/Diagnostics.h"

#include "platform/Platform.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Form.h"
#include "platform/xlib/XErrors.h"

#include <QApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QMetaObject>
#include <QScreen>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace plat {

namespace {

std::atomic<bool> g_drainScheduled{false};

// Called from any thread that queues for the UI thread: schedules one drain
// on Qt's loop; later wakes fold into it until it has run.
void ScheduleDrain()
{
    if (g_drainScheduled.exchange(true))
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        g_drainScheduled = false;
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [] {
            g_drainScheduled = false;
            Guarded([] { DispatchThreadMessages(); });
        },
        Qt::QueuedConnection);
}

std::map<int, QCursor>& CustomCursors()
{
    // Kept to the end: cursors must not be freed after the QApplication.
    static auto* cursors = new std::map<int, QCursor>;
    return *cursors;
}

std::string DescribeException(std::exception_ptr e)
{
    try {
        if (e)
            std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "Unknown error";
    }
    return {};
}

} // namespace

void Guarded(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (...) {
        Application().HandleException(std::current_exception());
    }
}

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication()
{
    DestroyForms();
    DestroyComponents();
    if (m_pumpInstalled)
        SetThreadWakeHook(nullptr);
}

TApplication& Application()
{
    // Never destroyed: it would outlive the QApplication and the messages
    // layer at exit. Forms go with DestroyForms while both still exist.
    static TApplication* app = new TApplication;
    return *app;
}

void TApplication::Initialize(int& argc, char** argv)
{
    if (!QApplication::instance())
        m_ownedApp = std::make_unique<QApplication>(argc, argv);
    // Qt's X connection put its own Xlib handlers in; the one owner takes
    // them back and watches Qt's connection (platform/xlib/XErrors.h).
    if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>())
        xlib::AdoptQtConnection(x11->display(), x11->connection());
    InstallMessagePump();
    if (IDiagnostics* diagnostics = CurrentPlatform().diagnostics)
        diagnostics->ApplicationReady();
}

void TApplication::InstallMessagePump()
{
    if (m_pumpInstalled)
        return;
    m_pumpInstalled = true;
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(false); // only Terminate ends the program
    SetThreadWakeHook(&ScheduleDrain);
    // Whatever was queued before the hook existed.
    ScheduleDrain();
}

void TApplication::SetTitle(const std::string& title) { m_title = title; }

void TApplication::SetHintHidePause(int ms)
{
    m_hintHidePause = ms;
    if (QApplication::instance())
        for (QWidget* w : QApplication::allWidgets())
            w->setToolTipDuration(ms);
}

void TApplication::FormCreated(TForm* form)
{
    if (form && form->LayoutVisible())
        form->Show();
}

void TApplication::Run()
{
    InstallMessagePump();
    if (m_mainForm)
        Guarded([this] { m_mainForm->Show(); });
    while (!m_terminated) {
        try {
            QApplication::exec();
            break;
        } catch (...) {
            HandleException(std::current_exception());
        }
    }
    m_terminated = true;
}

void TApplication::Terminate()
{
    m_terminated = true;
    // Not quit(): that first asks every window to close, and a form that
    // handles its own close (or any visible one) would cancel the end.
    QCoreApplication::exit(0);
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents();
    DispatchThreadMessages();
}

void TApplication::Minimize()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow() && !(w->windowFlags() & Qt::Popup))
            w->showMinimized();
}

void TApplication::Restore()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isMinimized())
            w->showNormal();
}

void TApplication::DestroyForms()
{
    for (int i = ComponentCount() - 1; i >= 0; --i) {
        if (i >= ComponentCount())
            continue;
        if (auto* f = dynamic_cast<TForm*>(Components(i))) {
            if (f == m_mainForm)
                m_mainForm = nullptr;
            f->Free();
        }
    }
}

void TApplication::HandleException(std::exception_ptr e)
{
    if (OnException) {
        OnException(e);
        return;
    }
    ShowException(DescribeException(e));
}

void TApplication::ShowException(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    Dialogs().MessageBox(m_title, message, MsgKindError);
}

bool TApplication::PreviewMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!OnMessage)
        return false;
    TMsg m{hwnd, msg, wParam, lParam};
    bool handled = false;
    OnMessage(m, handled);
    return handled;
}

// ---- cursors and screen

QCursor CursorShape(int id)
{
    auto it = CustomCursors().find(id);
    if (it != CustomCursors().end())
        return it->second;
    switch (id) {
    case crCross:
        return QCursor(Qt::CrossCursor);
    case crIBeam:
        return QCursor(Qt::IBeamCursor);
    case crSizeAll:
        return QCursor(Qt::SizeAllCursor);
    case crHourGlass:
        return QCursor(Qt::WaitCursor);
    case crNo:
        return QCursor(Qt::ForbiddenCursor);
    case crHandPoint:
        return QCursor(Qt::PointingHandCursor);
    default:
        return QCursor(Qt::ArrowCursor);
    }
}

void SetCustomCursor(int id, const QCursor& cursor) { CustomCursors()[id] = cursor; }

int TScreen::Width() const
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : 0;
}

int TScreen::Height() const
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 0;
}

void TScreen::SetCursor(int id)
{
    m_cursor = id;
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    if (id != crDefault)
        QGuiApplication::setOverrideCursor(CursorShape(id));
}

TScreen& Screen()
{
    static TScreen screen;
    return screen;
}

} // namespace plat
