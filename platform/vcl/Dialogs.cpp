/*
 * Shows message boxes, file, folder, colour and font pickers and modal windows with Qt Widgets,
 * and holds the rules for kinds, buttons, filters and folders that do not depend on Qt. Boxes and
 * pickers live on the stack and run through Exec, while ShowModal turns its own event loop around
 * a window the caller owns. Both list themselves in m_runs while they wait, so EndModalRuns can
 * raise m_ending and then cancel what is up from the UI thread. A FocusReturn made before the
 * window hands the focus back afterwards.
 */
#include "platform/vcl/Dialogs.h"

#include "platform/Platform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace plat {

// ---- rules shared by every backend ------------------------------------------

int MsgBoxEscapeResult(int kind)
{
    switch (kind) {
    case MsgKindError:
    case MsgKindInformation: return IDOK;
    // 0 is not a button: it says that Escape has no answer here. Callers that must return
    // something anyway turn it into IDNO.
    case MsgKindYesNo: return 0;
    default: return IDCANCEL;
    }
}

bool MsgBoxHasButton(int kind, int button)
{
    switch (kind) {
    case MsgKindError:
    case MsgKindInformation: return button == IDOK;
    case MsgKindOkCancel: return button == IDOK || button == IDCANCEL;
    case MsgKindYesNo: return button == IDYES || button == IDNO;
    default: return button == IDYES || button == IDNO || button == IDCANCEL;
    }
}

void ModalWindow::SetModalResult(int result)
{
    m_modalResult = result;
    if (result != 0 && m_endHook) {
        // The hook is moved out before it is called, so it fires once per run and may itself set a
        // result or install a new hook. The member is nulled by hand because a moved-from
        // std::function is not guaranteed to be empty. A result of 0 leaves the hook in place.
        auto hook = std::move(m_endHook);
        m_endHook = nullptr;
        hook();
    }
}

void IDialogs::PostMessageBox(std::string caption, std::string text, int kind)
{
    // The strings are moved into the closure because the caller's copies are gone by the time the
    // box shows. The closure also keeps this, so the backend must outlive whatever it has posted.
    PostToUiThread([this, caption = std::move(caption), text = std::move(text), kind] { MessageBox(caption, text, kind); });
}

IDialogs& Dialogs()
{
    return InstalledBackend(&Platform::dialogs, "dialogs");
}

namespace {
// A plain integer without a lock, so CountModalRun must stay on the UI thread.
uint64_t g_modalRuns = 0;
} // namespace

uint64_t ModalRunCount() { return g_modalRuns; }
void CountModalRun() { ++g_modalRuns; }

namespace {

std::string TrimBlanks(const std::string& s)
{
    // Only spaces and tabs count as blanks; line breaks stay. A string of nothing but blanks gives
    // "".
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto pos = s.find(sep, start);
        // Empty parts are kept: "a||b" gives "a", "", "b", and an empty string gives one empty
        // part. ConvertFileFilter needs this, as it pairs the parts by position.
        parts.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos)
            return parts;
        start = pos + 1;
    }
}

} // namespace

std::vector<std::string> ConvertFileFilter(const std::string& filter)
{
    std::vector<std::string> out;
    const std::vector<std::string> parts = Split(filter, '|');
    // Takes the parts two by two; a last description without patterns is dropped. An empty filter
    // is a single part and so gives no entries. "Wave Files (*.wav)|*.wav|All (*.*)|*.*" becomes
    // "Wave Files (*.wav *.WAV)" and "All (*)".
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string description = TrimBlanks(parts[i]);
        // "Wave Files (*.wav)" already names its patterns; ours replace them.
        if (!description.empty() && description.back() == ')') {
            const auto open = description.rfind('(');
            if (open != std::string::npos)
                description = TrimBlanks(description.substr(0, open));
        }
        std::string patterns;
        auto add = [&](const std::string& p) {
            if (!patterns.empty())
                patterns += ' ';
            patterns += p;
        };
        for (std::string p : Split(parts[i + 1], ';')) {
            p = TrimBlanks(p);
            if (p.empty())
                continue;
            // In Qt "*.*" would demand a dot in the name and hide files such as "Makefile".
            if (p == "*.*")
                p = "*";
            std::string lower = p, upper = p;
            // Letters are changed by ASCII arithmetic, so the locale plays no part and the bytes
            // of UTF-8 sequences pass through untouched.
            for (char& c : lower)
                c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            for (char& c : upper)
                c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            add(lower);
            // A pattern without ASCII letters, such as "*", is the same in both cases and is
            // listed once.
            if (upper != lower)
                add(upper);
        }
        if (patterns.empty())
            patterns.assign(1, '*'); // assigning the literal trips a false -Wrestrict in GCC 12
        out.push_back((description.empty() ? patterns : description) + " (" + patterns + ")");
    }
    return out;
}

std::string NormalizeStartFolder(const std::string& folder)
{
    std::string s = TrimBlanks(folder);
    // The size test keeps the root: "/" stays "/", while "/home/" becomes "/home".
    if (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// ---- the Qt backend ---------------------------------------------------------

namespace {

// One modal run on the UI thread, listed with the call that ends it as
// cancelled while it runs.
class ModalRun {
public:
    ModalRun(std::vector<std::function<void()>*>& runs, std::function<void()> end) : m_runs(runs), m_end(std::move(end))
    {
        // The list holds the address of m_end, which is why the object can be neither copied nor
        // assigned and why the destructor must take the entry out before m_end dies.
        m_runs.push_back(&m_end);
    }
    ~ModalRun() { std::erase(m_runs, &m_end); }
    ModalRun(const ModalRun&) = delete;
    ModalRun& operator=(const ModalRun&) = delete;

private:
    std::vector<std::function<void()>*>& m_runs;
    std::function<void()> m_end;
};

bool OnUiThread()
{
    // Also false when no application object exists, so MessageBox then takes its off-thread path
    // and never builds a widget.
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

QString FromPath(const std::string& s)
{
    // Paths go through Qt's file name encoding and not through UTF-8 conversion as the texts do,
    // so they match the names the file system uses.
    return QFile::decodeName(QByteArray::fromStdString(s));
}

std::string ToPath(const QString& s)
{
    return QFile::encodeName(s).toStdString();
}

QWidget* OwnerOr(QWidget* owner)
{
    if (owner)
        return owner;
    // A running modal window is preferred to the active one, so that a nested dialog is owned by
    // the window the user is working in.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

// The box is application-modal: bring the program back first, as a minimised
// program would otherwise hide the question it is waiting on.
void RestoreApplication()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isMinimized())
            w->showNormal();
}

// Yes/No boxes have no way out but their buttons: Escape and the close box
// are swallowed (Qt would otherwise pick No for them).
class NoEscapeFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
            return true;
        if (e->type() == QEvent::Close) {
            // Ignoring the event tells Qt that the close was refused; returning true keeps the
            // box's own close handling from seeing it.
            e->ignore();
            return true;
        }
        return QObject::eventFilter(watched, e);
    }
};

// Ends a modal run when its window is hidden by anyone: an accepted close
// hides it, a refused one (OnCloseQuery) does not, so the close event itself
// is not watched.
class ModalCloseFilter : public QObject {
public:
    ModalCloseFilter(ModalWindow& window, QEventLoop& loop) : m_window(window), m_loop(loop) {}
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // A spontaneous hide is the window being minimised, not closed.
        if (e->type() == QEvent::Hide && !e->spontaneous()) {
            // A result set earlier wins over the hide. Setting IDCANCEL already fires the end
            // hook, and the second quit below does no harm.
            if (m_window.ModalResult() == 0)
                m_window.SetModalResult(IDCANCEL);
            m_loop.quit();
        }
        return QObject::eventFilter(watched, e);
    }

private:
    ModalWindow& m_window;
    QEventLoop& m_loop;
};

// Gives the keyboard focus back to the window that was active before a
// modal window, when that one ends: without a window manager (or with one
// that does not track transients) X leaves the focus on the root window.
class FocusReturn {
public:
    // Must be constructed before the dialog or modal window is shown, while the old window is
    // still active. Being declared before the dialog, it is also destroyed after it, when the
    // focus can really go back.
    FocusReturn() : m_window(QApplication::activeWindow())
    {
        if (m_window)
            m_focus = m_window->focusWidget();
    }
    FocusReturn(const FocusReturn&) = delete;
    FocusReturn& operator=(const FocusReturn&) = delete;
    ~FocusReturn()
    {
        if (!m_window || !m_window->isVisible())
            return;
        m_window->activateWindow();
        // The old focus widget may have been deleted, moved to another window, hidden or disabled
        // during the run; then only the window is activated.
        if (m_focus && m_focus->window() == m_window && m_focus->isVisible() && m_focus->isEnabled())
            m_focus->setFocus(Qt::ActiveWindowFocusReason);
    }

private:
    // Guarded pointers turn null if the widget is deleted while the modal window is up.
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focus;
};

} // namespace

int QtDialogs::Exec(QDialog& dialog)
{
    // EndModalRuns raises the flag before it posts its work. A dialog that passed this test is
    // therefore in m_runs when that work reaches the UI thread, and a later one stops here.
    if (m_ending)
        return QDialog::Rejected;
    CountModalRun();
    ModalRun run(m_runs, [&dialog] { dialog.reject(); });
    return dialog.exec();
}

std::string QtDialogs::RunFileDialog(const FileDialogParams& params, bool save)
{
    // The accept mode decides what may be picked: opening asks for a file that exists, saving
    // takes a new name too.
    const QFileDialog::AcceptMode mode = save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen;
    FocusReturn focusBack;
    QFileDialog dialog(OwnerOr(params.owner), QString::fromStdString(params.title));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    QStringList filters;
    for (const std::string& f : ConvertFileFilter(params.filter))
        filters << QString::fromStdString(f);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    std::string ext = TrimBlanks(params.defaultExt);
    // Both ".wav" and "wav" are accepted and end up as "wav".
    if (!ext.empty() && ext.front() == '.')
        ext.erase(0, 1);
    if (!ext.empty())
        dialog.setDefaultSuffix(QString::fromStdString(ext));
    const std::string dir = TrimBlanks(params.initialDir);
    // The folder is set before the name is selected, since the preset name carries no folder of
    // its own.
    dialog.setDirectory(dir.empty() ? QDir::currentPath() : FromPath(dir));
    if (!params.fileName.empty())
        dialog.selectFile(FromPath(params.fileName));
    if (Exec(dialog) != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? std::string() : ToPath(chosen.first());
}

int QtDialogs::MessageBox(const std::string& caption, const std::string& text, int kind)
{
    if (!OnUiThread()) {
        std::fprintf(stderr, "QtDialogs::MessageBox called off the UI thread; posted instead: %s\n", caption.c_str());
        if (QCoreApplication::instance())
            PostMessageBox(caption, text, kind);
        // The caller cannot wait for the posted box, so it gets the Escape answer at once: IDOK
        // for an error, IDCANCEL for OK/Cancel, and IDNO for Yes/No, whose Escape result is 0.
        return MsgBoxEscapeResult(kind) ? MsgBoxEscapeResult(kind) : IDNO;
    }
    // What the user is told, in the log too: the one trace a run from a
    // terminal or a test has of a message box.
    std::fprintf(stderr, "message: %s\n", text.c_str());
    // Exec would refuse the box as well, but leaving here also keeps the program's windows from
    // being restored and raised for nothing. The text has been logged by then.
    if (m_ending)
        return MsgBoxEscapeResult(kind) ? MsgBoxEscapeResult(kind) : IDNO;
    RestoreApplication();
    QWidget* owner = OwnerOr(nullptr);
    FocusReturn focusBack;

    QMessageBox box(owner);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowTitle(QString::fromStdString(caption));
    box.setTextFormat(Qt::PlainText);
    QString body = QString::fromStdString(text);
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    box.setText(body);

    QAbstractButton* first = nullptr;
    auto add = [&](QMessageBox::StandardButton b) {
        QAbstractButton* button = box.addButton(b);
        if (!first)
            first = button;
        return button;
    };
    // Stays null for Yes/No, where the event filter takes the place of an escape button.
    QAbstractButton* escape = nullptr;
    NoEscapeFilter noEscape;
    switch (kind) {
    case MsgKindError:
        box.setIcon(QMessageBox::Critical);
        escape = add(QMessageBox::Ok);
        break;
    case MsgKindInformation:
        box.setIcon(QMessageBox::Information);
        escape = add(QMessageBox::Ok);
        break;
    case MsgKindOkCancel:
        box.setIcon(QMessageBox::Question);
        add(QMessageBox::Ok);
        escape = add(QMessageBox::Cancel);
        break;
    case MsgKindYesNo:
        box.setIcon(QMessageBox::Question);
        add(QMessageBox::Yes);
        add(QMessageBox::No);
        box.installEventFilter(&noEscape);
        break;
    default:
        box.setIcon(QMessageBox::Question);
        add(QMessageBox::Yes);
        add(QMessageBox::No);
        escape = add(QMessageBox::Cancel);
        break;
    }
    if (escape)
        box.setEscapeButton(escape);
    // The button added first is the default, so Enter answers OK or Yes.
    box.setDefaultButton(qobject_cast<QPushButton*>(first));
    if (owner) {
        owner->raise();
        owner->activateWindow();
    }
    Exec(box);

    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    // Reached when no button was clicked, as when EndModalRuns rejects the box. The result is then
    // the same as in the early returns above.
    default: return MsgBoxEscapeResult(kind) ? MsgBoxEscapeResult(kind) : IDNO;
    }
}

std::string QtDialogs::OpenFile(const FileDialogParams& params)
{
    return RunFileDialog(params, false);
}

std::string QtDialogs::SaveFile(const FileDialogParams& params)
{
    return RunFileDialog(params, true);
}

std::string QtDialogs::BrowseFolder(QWidget* owner, const std::string& title, const std::string& startFolder)
{
    FocusReturn focusBack;
    QFileDialog dialog(OwnerOr(owner), QString::fromStdString(title));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    const std::string start = NormalizeStartFolder(startFolder);
    dialog.setDirectory(start.empty() ? QDir::currentPath() : FromPath(start));
    if (Exec(dialog) != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    // The empty test also protects path.back() below, which needs at least one character.
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return {};
    std::string path = ToPath(chosen.first());
    if (path.back() != '/')
        path += '/';
    return path;
}

bool QtDialogs::ChooseColor(QWidget* owner, TColor& color)
{
    FocusReturn focusBack;
    QColorDialog dialog(QColor(int(ColorR(color)), int(ColorG(color)), int(ColorB(color))), OwnerOr(owner));
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (Exec(dialog) != QDialog::Accepted)
        return false;
    const QColor c = dialog.selectedColor();
    // The caller's colour is written only after OK. For pure red, Qt's 255, 0, 0 is packed as
    // 0x0000FF, with red in the lowest byte.
    color = RGBColor(unsigned(c.red()), unsigned(c.green()), unsigned(c.blue()));
    return true;
}

bool QtDialogs::ChooseFont(QWidget* owner, TFont& font)
{
    QFont start = font.ToQFont();
    start.setPointSize(font.Size); // the dialog works in points
    FocusReturn focusBack;
    QFontDialog dialog(start, OwnerOr(owner));
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    if (Exec(dialog) != QDialog::Accepted)
        return false;
    font.AssignFrom(dialog.selectedFont());
    return true;
}

int QtDialogs::ShowModal(ModalWindow& window)
{
    QWidget* widget = window.ModalWidget();
    // Drops a hook left from an earlier run, which could refer to an event loop that no longer
    // exists.
    window.SetModalEndHook(nullptr);
    window.SetModalResult(0);
    if (!widget)
        return 0;
    if (m_ending)
        return IDCANCEL;
    FocusReturn focusBack;
    QEventLoop loop;
    // The hook refers to the local loop, so it has to be cleared before this function returns with
    // the window still alive.
    window.SetModalEndHook([&loop] { loop.quit(); });
    const Qt::WindowModality before = widget->windowModality();
    const bool wasVisible = widget->isVisible();
    if (wasVisible) // modality only takes effect on a window that is shown anew
        widget->hide();
    widget->setWindowModality(Qt::ApplicationModal);
    if (!wasVisible)
        window.PlaceForModal(OwnerOr(nullptr));
    ModalCloseFilter closeFilter(window, loop);
    QPointer<QWidget> alive(widget);
    // Deleting the widget must also end the loop, or the run would wait for a window that is gone.
    QObject::connect(widget, &QObject::destroyed, &loop, &QEventLoop::quit);
    widget->show();
    widget->raise();
    widget->activateWindow();
    // Installed only after the hide and show above, so that hiding a visible window to change its
    // modality is not taken for a close.
    widget->installEventFilter(&closeFilter);
    CountModalRun();
    // Code run by showing the window may already have set a result. Its quit came before the loop
    // started and would be lost, so the loop must not be entered at all.
    if (window.ModalResult() == 0) {
        ModalRun run(m_runs, [&window, &alive] {
            if (alive && window.ModalResult() == 0)
                window.SetModalResult(IDCANCEL);
        });
        loop.exec(QEventLoop::DialogExec);
    }
    if (!alive) // deleted while it ran, and its form with it: touch neither
        return IDCANCEL;
    window.SetModalEndHook(nullptr);
    // The filter goes before the hide below, so the runner's own hide is not handled as a close.
    widget->removeEventFilter(&closeFilter);
    widget->hide();
    widget->setWindowModality(before);
    return window.ModalResult();
}

void QtDialogs::EndModalRuns()
{
    // Raised at once on the calling thread, which is why it is atomic. The list itself is read
    // only in the posted function, on the UI thread, so it needs no lock.
    m_ending = true;
    PostToUiThread([this] {
        // Innermost first; each end only asks its loop to return.
        const std::vector<std::function<void()>*> runs = m_runs;
        for (auto it = runs.rbegin(); it != runs.rend(); ++it)
            (**it)();
    });
}

void QtDialogs::PostToUiThread(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !fn)
        return;
    // The queued connection makes fn wait for the event loop even when the caller is on the UI
    // thread, so it never runs inside this call. Without an application or with an empty fn the
    // request is dropped.
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

} // namespace plat
