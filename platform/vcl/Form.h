#pragma once
// TForm: a top-level window built from its layout, with a window handle of
// the messages layer so that other threads can post and send to it.
//
// Writing a form class:
//
//   class TSplashWin : public plat::TForm {
//   public:
//       explicit TSplashWin(plat::TComponent* owner) : TForm(owner, "TQXSPLASHWIN")
//       {
//           LoadFormResource("SplashWin", {
//               plat::Handler("SplashTimerTimer", &TSplashWin::SplashTimerTimer),
//               plat::Handler("FormClose", &TSplashWin::FormClose),
//           });
//           Bind(SplashTimer, "SplashTimer");   // throws when missing or of another kind
//           MapMessage(WM_USER + 1, &TSplashWin::WMSomething);
//       }
//       plat::TTimer* SplashTimer = nullptr;
//       void SplashTimerTimer(plat::TObject* Sender);
//       void FormClose(plat::TObject* Sender, plat::TCloseAction& Action);
//       void WMSomething(plat::TMessage& Msg);
//   };
//
// Lifetime: free a form with Free() (or Release() from inside its own
// handlers): OnDestroy runs first, while the whole derived object and its
// controls still exist, then the object is deleted. Deleting it directly
// skips OnDestroy.
//
// Everything runs on the UI thread; only Handle() may be used elsewhere
// (PostMessage / SendMessage of the messages layer).
#include "platform/messages/Messages.h"
#include "platform/vcl/Control.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/FormLoader.h"

#include <QRegion>

#include <functional>
#include <map>
#include <string>

namespace plat {

struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIconFlag : int { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
enum TFormStyle { fsNormal, fsStayOnTop };
enum TPosition { poDesigned, poDefault, poScreenCenter, poDesktopCenter, poMainFormCenter, poOwnerFormCenter };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };

// Modal results.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrYes = 6;
constexpr int mrNo = 7;

class TForm : public TWinControl, public ModalWindow {
public:
    // `windowClass` names the window handle ("TORVANTAWIN"), so that other
    // processes' messages and FindWindowsByClass can find it.
    explicit TForm(TComponent* owner, const std::string& windowClass = "TForm");
    ~TForm() override;
    const char* ClassName() const override { return "TForm"; }

    HWND Handle() const { return m_handle; }

    // Layout: builds the controls and binds handlers (FormLoader.h).
    void LoadLayout(std::string_view text, const std::string& fileName, const HandlerTable& handlers);
    void LoadFormResource(const std::string& name, const HandlerTable& handlers);

    // A component of this form by name and kind; FormLoadError when it is
    // missing or of another kind.
    template <class T>
    T* Find(const std::string& name) const
    {
        TComponent* c = FindComponent(name);
        if (!c)
            throw FormLoadError(std::string(ClassName()) + ": no component '" + name + "'");
        T* t = dynamic_cast<T*>(c);
        if (!t)
            throw FormLoadError(std::string(ClassName()) + ": '" + name + "' is a " + c->ClassName());
        return t;
    }
    template <class T>
    void Bind(T*& field, const std::string& name) const
    {
        field = Find<T>(name);
    }

    // Message map: handlers by message number, run by Dispatch on the UI
    // thread. WndProc may be overridden to look at every message first.
    using MessageHandler = std::function<void(TMessage&)>;
    void SetMessageHandler(UINT msg, MessageHandler handler);
    template <class F>
    void MapMessage(UINT msg, void (F::*member)(TMessage&))
    {
        F* self = static_cast<F*>(this);
        SetMessageHandler(msg, [self, member](TMessage& m) { (self->*member)(m); });
    }
    virtual void WndProc(TMessage& msg);
    void Dispatch(TMessage& msg);
    // What a message without a handler gets: WM_CLOSE closes, others answer 0.
    virtual void DefaultHandler(TMessage& msg);

    // Window.
    void SetCaption(const std::string& text) override;
    void SetVisible(bool v) override;
    void SetBounds(int left, int top, int width, int height) override;
    void SetClientWidth(int w) { SetBounds(Left(), Top(), w, Height()); }
    void SetClientHeight(int h) { SetBounds(Left(), Top(), Width(), h); }
    TFormBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TFormBorderStyle s);
    int BorderIcons() const { return m_borderIcons; }
    void SetBorderIcons(int icons);
    TFormStyle FormStyle() const { return m_formStyle; }
    void SetFormStyle(TFormStyle s);
    TPosition Position() const { return m_position; }
    void SetPosition(TPosition p) { m_position = p; }
    TWindowState WindowState() const;
    void SetWindowState(TWindowState s);
    // Kept for the program's logic; Qt always paints through a back buffer.
    bool DoubleBuffered() const { return m_doubleBuffered; }
    void SetDoubleBuffered(bool v) { m_doubleBuffered = v; }
    bool KeyPreview() const { return m_keyPreview; }
    void SetKeyPreview(bool v) { m_keyPreview = v; }
    // The window's shape; an empty region removes it.
    void SetWindowRegion(const QRegion& region);
    // Whether the layout asked for the form to be shown once it is built.
    bool LayoutVisible() const { return m_layoutVisible; }

    void Show();
    void Hide();
    void BringToFront();
    // OnCloseQuery, then OnClose with its action; a modal form gets mrCancel;
    // the main form ends the application.
    void Close();
    [[nodiscard]] bool CloseQuery();
    // Modal run through the dialog service (tests script it).
    int ShowModal();
    bool Modal() const;
    void Free();
    // Free() later, from the event loop (safe inside the form's own handlers).
    void Release();

    QWidget* ModalWidget() override { return Widget(); }
    // Each modal run places the window anew by its Position.
    void PlaceForModal(QWidget* over) override;

    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;
    TNotifyEvent OnDestroy;
    TKeyEvent OnKeyDown;

    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;
    void PlaceIn(TComponent* parent) override;
    bool WidgetEvent(QEvent* e) override;

protected:
    // Runs OnDestroy once; Free calls it before deleting.
    void DoDestroy();

private:
    void ApplyWindowFlags();
    // `over`: the window a modal run comes over, for an owner-centred form
    // whose owner is not on the screen.
    void PlaceForShow(QWidget* over = nullptr);

    HWND m_handle = 0;
    std::map<UINT, MessageHandler> m_messageHandlers;
    TFormBorderStyle m_borderStyle = bsSizeable;
    int m_borderIcons = biSystemMenu | biMinimize | biMaximize;
    TFormStyle m_formStyle = fsNormal;
    TPosition m_position = poDesigned;
    bool m_doubleBuffered = false;
    bool m_keyPreview = false;
    bool m_layoutVisible = false;
    bool m_loading = false;
    bool m_placed = false;
    bool m_destroyed = false;
    bool m_releasePending = false;
};

} // namespace plat
