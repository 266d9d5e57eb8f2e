#pragma once
// The application object and the screen: the event loop, the main form,
// hints, cursors, and the bridge that lets the messages layer's UI-thread
// queue be served from Qt's loop.
//
// Everything here runs on the UI thread (the thread of the QApplication).
#include "platform/messages/Messages.h"
#include "platform/vcl/Component.h"

#include <QCursor>

#include <exception>
#include <functional>
#include <memory>
#include <string>

class QApplication;

namespace plat {

class TForm;

struct TMsg {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;
    const char* ClassName() const override { return "TApplication"; }

    // Makes the QApplication when there is none yet (argc and argv must
    // outlive it) and hooks the messages layer's queue of this thread into
    // Qt's loop. Safe to call more than once.
    void Initialize(int& argc, char** argv);
    // Hooks the queue only (for a QApplication made elsewhere, as in tests).
    void InstallMessagePump();

    const std::string& Title() const { return m_title; }
    void SetTitle(const std::string& title);
    // How long a hint stays up (ms); applies to every control.
    int HintHidePause() const { return m_hintHidePause; }
    void SetHintHidePause(int ms);
    int HintPause() const { return m_hintPause; }
    void SetHintPause(int ms) { m_hintPause = ms; }

    // The first form made with CreateForm, unless set.
    TForm* MainForm() const { return m_mainForm; }
    void SetMainForm(TForm* form) { m_mainForm = form; }
    template <class T>
    void CreateForm(T*& ref)
    {
        ref = new T(this);
        if (!m_mainForm)
            m_mainForm = ref;
        FormCreated(ref);
    }

    // Shows the main form and runs the loop until Terminate. An exception
    // that escapes a handler is shown (HandleException) and the loop goes on.
    void Run();
    void Terminate();
    bool Terminated() const { return m_terminated; }
    // The application is one per process: a host that runs more than one
    // program lifetime in it (a test process) starts the next one afresh.
    void ClearTerminated() { m_terminated = false; }
    // Serves pending Qt events and the messages layer's queue of this thread.
    void ProcessMessages();
    void Minimize();
    void Restore();
    // Frees every form the application owns (each with its OnDestroy), last
    // made first. Call it after Run, while the QApplication still exists.
    void DestroyForms();

    // The exception of a handler; OnException when assigned, otherwise a
    // message box with the exception's text (ShowException).
    void HandleException(std::exception_ptr e);
    void ShowException(const std::string& message);
    std::function<void(std::exception_ptr)> OnException;

    // Sees each message that reaches a form's window procedure first;
    // Handled = true keeps it from the form.
    std::function<void(TMsg& msg, bool& Handled)> OnMessage;
    bool PreviewMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

private:
    void FormCreated(TForm* form);

    TForm* m_mainForm = nullptr;
    std::unique_ptr<QApplication> m_ownedApp;
    std::string m_title;
    int m_hintHidePause = 2500;
    int m_hintPause = 500;
    bool m_terminated = false;
    bool m_pumpInstalled = false;
};

TApplication& Application();

// The mouse cursor for a cursor id (crHandPoint, or one of the program's
// own ids installed here).
QCursor CursorShape(int cursorId);
void SetCustomCursor(int cursorId, const QCursor& cursor);

// The screen: size of the primary screen and the cursor shown over every
// window (crDefault lets the controls choose again).
class TScreen {
public:
    int Width() const;
    int Height() const;
    int Cursor() const { return m_cursor; }
    void SetCursor(int cursorId);

private:
    int m_cursor = 0;
};
TScreen& Screen();

} // namespace plat
