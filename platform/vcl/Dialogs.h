#pragma once
// Message boxes, file, folder, colour and font pickers, and modal runs.
//
// Threads: every IDialogs call except PostToUiThread and PostMessageBox is
// made on the UI thread (the thread that runs QApplication). A worker thread
// that must show something posts it with PostToUiThread / PostMessageBox,
// which never wait. The real backend called from another thread does not
// show anything: it reports the misuse on stderr, posts the box to the UI
// thread instead and answers as if the user had pressed Escape.
//
// Paths are the file system's bytes (UTF-8 on any sane system); texts are UTF-8.
#include "platform/vcl/Graphics.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace plat {

// Buttons a message box answers with.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Message-box kinds; any value other than 1 to 4 is a Yes/No/Cancel question.
constexpr int MsgKindError = 1;       // OK, error icon
constexpr int MsgKindInformation = 2; // OK, information icon
constexpr int MsgKindOkCancel = 3;    // OK and Cancel, question icon
constexpr int MsgKindYesNo = 4;       // Yes and No, question icon
constexpr int MsgKindYesNoCancel = 5; // Yes, No and Cancel, question icon

// What Escape answers for a kind: IDOK for kinds 1 and 2, IDCANCEL where a
// Cancel button exists, 0 for Yes/No (Escape and the close box do nothing there).
int MsgBoxEscapeResult(int kind);
// True when `button` is one of the buttons a box of `kind` shows.
bool MsgBoxHasButton(int kind, int button);

struct FileDialogParams {
    QWidget* owner = nullptr; // null: the active window
    std::string title;
    // Pairs "description|patterns|description|patterns", patterns separated by
    // ';' as in "Wave Files (*.wav)|*.wav|All (*.*)|*.*". Patterns match in any
    // letter case.
    std::string filter;
    std::string defaultExt; // "wav": added when the typed name has no extension
    std::string initialDir; // empty: the current folder
    std::string fileName;   // preset name, without folder
};

// A window that can be run modally. Forms derive from it and return their
// top-level widget; their ModalResult property is this one:
//     class TForm : public TWinControl, public ModalWindow {
//         QWidget* ModalWidget() override { return Widget(); }
//         int ShowModal() { return Dialogs().ShowModal(*this); }
//     };
// Setting a non-zero result ends a running modal loop; the window being
// hidden while the loop runs (an accepted close does that, a refused one does
// not) ends it with IDCANCEL when no result was set. The runner hides the
// window at the end; it does not delete it. A window deleted while it runs
// ends the run with IDCANCEL.
class ModalWindow {
public:
    virtual ~ModalWindow() = default;
    virtual QWidget* ModalWidget() = 0;

    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int result);

    // For modal runners only: called once when a non-zero result is set.
    void SetModalEndHook(std::function<void()> hook) { m_endHook = std::move(hook); }
    // For modal runners only: places the window before it shows; `over` is
    // the window it comes over (null: none).
    virtual void PlaceForModal(QWidget* over) { (void)over; }

private:
    int m_modalResult = 0;
    std::function<void()> m_endHook;
};

class IDialogs {
public:
    virtual ~IDialogs() = default;

    // An application-modal box owned by the active window; restores and raises
    // the program's windows first. Returns IDOK, IDCANCEL, IDYES or IDNO. The
    // caption is shown as given; the text is plain text (no markup).
    virtual int MessageBox(const std::string& caption, const std::string& text, int kind) = 0;

    // The chosen file with its folder, or "" when cancelled.
    virtual std::string OpenFile(const FileDialogParams& params) = 0;
    virtual std::string SaveFile(const FileDialogParams& params) = 0;

    // A folder picker starting at startFolder (trimmed; one trailing '/' is
    // dropped; empty: the current folder). Returns the folder with a trailing
    // '/', or "" when cancelled.
    virtual std::string BrowseFolder(QWidget* owner, const std::string& title, const std::string& startFolder) = 0;

    // Colour picker starting at `color` (0x00BBGGRR); true and the new colour on OK.
    [[nodiscard]] virtual bool ChooseColor(QWidget* owner, TColor& color) = 0;
    // Font picker starting at `font`; true and the chosen face, size and style
    // on OK (the colour is kept).
    [[nodiscard]] virtual bool ChooseFont(QWidget* owner, TFont& font) = 0;

    // Shows the window modally, resets its result to 0 first, and returns the
    // result that ended the run.
    virtual int ShowModal(ModalWindow& window) = 0;

    // Runs `fn` later on the UI thread; callable from any thread, never waits.
    virtual void PostToUiThread(std::function<void()> fn) = 0;

    // From any thread: the box is shown later on the UI thread and its
    // answer is dropped (information and error boxes of worker code).
    void PostMessageBox(std::string caption, std::string text, int kind);

    // From any thread, never waits: the program is ending (a termination
    // signal). Every box, picker and modal window that runs ends as if
    // cancelled, and later ones answer so at once without showing.
    virtual void EndModalRuns() {}
};

// The installed implementation (plat::Platform::dialogs); aborts when none is.
IDialogs& Dialogs();

// The boxes, pickers and modal windows run so far by any backend (UI
// thread): a click that comes after one is a click of its own, never the
// second half of a double click.
uint64_t ModalRunCount();
void CountModalRun();

// The Qt Widgets backend. Uses Qt's own dialogs (not the desktop's), so they
// look and behave the same everywhere and can be driven under the offscreen
// platform.
class QtDialogs final : public IDialogs {
public:
    int MessageBox(const std::string& caption, const std::string& text, int kind) override;
    std::string OpenFile(const FileDialogParams& params) override;
    std::string SaveFile(const FileDialogParams& params) override;
    std::string BrowseFolder(QWidget* owner, const std::string& title, const std::string& startFolder) override;
    [[nodiscard]] bool ChooseColor(QWidget* owner, TColor& color) override;
    [[nodiscard]] bool ChooseFont(QWidget* owner, TFont& font) override;
    int ShowModal(ModalWindow& window) override;
    void PostToUiThread(std::function<void()> fn) override;
    void EndModalRuns() override;

private:
    int Exec(QDialog& dialog); // Rejected at once once ending
    std::string RunFileDialog(const FileDialogParams& params, bool save);

    std::atomic<bool> m_ending{false};
    std::vector<std::function<void()>*> m_runs; // the runs up now, innermost last
};

// Converts a filter of FileDialogParams to Qt's name filters, one per pair;
// every pattern also appears in upper case so that "LOGO.BMP" matches "*.bmp".
std::vector<std::string> ConvertFileFilter(const std::string& filter);

// The folder a folder picker opens at (see BrowseFolder); "" means the current one.
std::string NormalizeStartFolder(const std::string& folder);

} // namespace plat
