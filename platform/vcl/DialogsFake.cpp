/*
 * Answers dialogs from scripted queues without showing anything, for code that must run with no
 * user. Each call is recorded in m_calls first, then takes the front of the queue for its type, so
 * answers must be queued in the order the calls come. A missing or impossible answer goes to Fail,
 * which throws or calls a handler; if the handler returns, the call ends with a fallback, mostly
 * that of a cancelled dialog. Posted functions wait in a list of their own until RunPosted is
 * called.
 */
#include "platform/vcl/DialogsFake.h"

namespace plat {

namespace {

const char* KindName(FakeDialogs::CallKind k)
{
    switch (k) {
    case FakeDialogs::CallKind::MessageBox: return "message box";
    case FakeDialogs::CallKind::OpenFile: return "open-file picker";
    case FakeDialogs::CallKind::SaveFile: return "save-file picker";
    case FakeDialogs::CallKind::BrowseFolder: return "folder picker";
    case FakeDialogs::CallKind::ChooseColor: return "colour picker";
    case FakeDialogs::CallKind::ChooseFont: return "font picker";
    case FakeDialogs::CallKind::ShowModal: return "modal window";
    }
    return "dialog";
}

template <class T>
std::optional<T> Take(std::deque<T>& q)
{
    // An empty result means that nothing was scripted. That differs from a scripted cancel, which
    // is a value in the queue: "" for paths, an empty optional for colours and fonts.
    if (q.empty())
        return std::nullopt;
    T v = std::move(q.front());
    q.pop_front();
    return v;
}

} // namespace

void FakeDialogs::QueueButton(int button) { m_buttons.push_back(button); }
void FakeDialogs::QueueOpenFile(std::string path) { m_openFiles.push_back(std::move(path)); }
void FakeDialogs::QueueSaveFile(std::string path) { m_saveFiles.push_back(std::move(path)); }
void FakeDialogs::QueueFolder(std::string path) { m_folders.push_back(std::move(path)); }
void FakeDialogs::QueueColor(std::optional<TColor> color) { m_colors.push_back(color); }
void FakeDialogs::QueueFont(std::optional<TFont> font) { m_fonts.push_back(std::move(font)); }

void FakeDialogs::QueueModalResult(int result)
{
    // A result of 0 leaves the window without an answer, and ShowModal then makes it IDCANCEL.
    m_modals.push_back([result](ModalWindow& w) { w.SetModalResult(result); });
}

void FakeDialogs::QueueModal(std::function<void(ModalWindow&)> whileShown)
{
    m_modals.push_back(std::move(whileShown));
}

std::vector<FakeDialogs::Call> FakeDialogs::MessageBoxes() const
{
    std::vector<Call> out;
    for (const Call& c : m_calls)
        if (c.what == CallKind::MessageBox)
            out.push_back(c);
    return out;
}

bool FakeDialogs::AllAnswersUsed() const
{
    // Looks at the scripted answers only; posted functions that have not run are counted by
    // PostedCount.
    return m_buttons.empty() && m_openFiles.empty() && m_saveFiles.empty() && m_folders.empty() && m_colors.empty() &&
           m_fonts.empty() && m_modals.empty();
}

void FakeDialogs::Fail(const std::string& what)
{
    // With a handler installed this returns normally, so every caller needs a value to go on with.
    if (m_onFailure)
        m_onFailure(what);
    else
        throw UnscriptedDialog(what);
}

int FakeDialogs::MessageBox(const std::string& caption, const std::string& text, int kind)
{
    Call c;
    c.what = CallKind::MessageBox;
    c.caption = caption;
    c.text = text;
    c.kind = kind;
    m_calls.push_back(c);
    CountModalRun();
    // Runs after the call is recorded and before the answer is taken, so the hook can still queue
    // the button for this very box. It gets the local copy, which stays valid if the hook opens
    // further dialogs and m_calls grows.
    if (m_whileBox) {
        const auto whileShown = m_whileBox; // the hook may replace itself
        whileShown(c);
    }
    const std::string shown = "message box \"" + caption + "\": \"" + text + "\" (kind " + std::to_string(kind) + ")";
    const int fallback = MsgBoxEscapeResult(kind) ? MsgBoxEscapeResult(kind) : IDNO;
    const auto answer = Take(m_buttons);
    if (!answer) {
        Fail("unscripted " + shown);
        return fallback;
    }
    int button = *answer;
    // Escape is turned into the button it stands for: IDOK on an error box, IDCANCEL on OK/Cancel.
    // On Yes/No it gives 0, which is reported as a failure since a user could not leave the box
    // that way.
    if (button == Escape) {
        button = MsgBoxEscapeResult(kind);
        if (button == 0) {
            Fail("Escape does nothing on the Yes/No " + shown);
            return fallback;
        }
    }
    // The answer has already left the queue, so a wrong button is used up and the next box gets
    // the next entry.
    if (!MsgBoxHasButton(kind, button)) {
        Fail("scripted button " + std::to_string(button) + " is not on the " + shown);
        return fallback;
    }
    return button;
}

template <class T>
std::optional<T> FakeDialogs::Answer(Call call, std::deque<T>& queue)
{
    // Kind and title are copied out first because call is moved into m_calls, and the failure text
    // still needs them.
    const CallKind what = call.what;
    const std::string title = call.caption;
    m_calls.push_back(std::move(call));
    CountModalRun();
    auto answer = Take(queue);
    if (!answer) {
        std::string text = std::string("unscripted ") + KindName(what);
        if (what == CallKind::OpenFile || what == CallKind::SaveFile || what == CallKind::BrowseFolder)
            text += " \"" + title + "\"";
        Fail(text);
    }
    return answer;
}

std::string FakeDialogs::FileAnswer(CallKind what, const FileDialogParams& params, std::deque<std::string>& queue)
{
    Call c;
    c.what = what;
    c.caption = params.title;
    c.file = params;
    c.owner = params.owner;
    // An unscripted picker whose failure handler returned looks like a cancelled one: both give
    // "".
    return Answer(std::move(c), queue).value_or(std::string());
}

std::string FakeDialogs::OpenFile(const FileDialogParams& params)
{
    return FileAnswer(CallKind::OpenFile, params, m_openFiles);
}

std::string FakeDialogs::SaveFile(const FileDialogParams& params)
{
    return FileAnswer(CallKind::SaveFile, params, m_saveFiles);
}

std::string FakeDialogs::BrowseFolder(QWidget* owner, const std::string& title, const std::string& startFolder)
{
    Call c;
    c.what = CallKind::BrowseFolder;
    c.caption = title;
    c.startFolder = startFolder;
    c.owner = owner;
    auto answer = Answer(std::move(c), m_folders);
    if (!answer)
        return {};
    // Scripted folders may omit the slash: "/tmp" is returned as "/tmp/". An empty answer is a
    // cancel and must stay empty.
    if (!answer->empty() && answer->back() != '/')
        *answer += '/';
    return *answer;
}

bool FakeDialogs::ChooseColor(QWidget* owner, TColor& color)
{
    Call c;
    c.what = CallKind::ChooseColor;
    c.owner = owner;
    c.color = color;
    const auto answer = Answer(std::move(c), m_colors);
    // Two levels of optional: the outer one is empty when nothing was scripted, the inner one when
    // a cancel was.
    if (!answer || !*answer)
        return false;
    // Keeps the low 24 bits, so 0x12345678 comes back as 0x345678.
    color = **answer & 0xFFFFFF;
    return true;
}

bool FakeDialogs::ChooseFont(QWidget* owner, TFont& font)
{
    Call c;
    c.what = CallKind::ChooseFont;
    c.owner = owner;
    c.font = font;
    const auto answer = Answer(std::move(c), m_fonts);
    if (!answer || !*answer)
        return false;
    // The scripted font replaces the whole object, so the caller's colour is saved and put back.
    const TColor keep = font.Color;
    font = **answer;
    font.Color = keep;
    return true;
}

int FakeDialogs::ShowModal(ModalWindow& window)
{
    window.SetModalEndHook(nullptr);
    window.SetModalResult(0);
    Call c;
    c.what = CallKind::ShowModal;
    c.window = &window;
    auto action = Answer(std::move(c), m_modals);
    if (!action)
        return IDCANCEL;
    // The scripted action plays the user while the window counts as shown, and may set the result
    // itself. An empty action does nothing, which ends as IDCANCEL below.
    if (*action)
        (*action)(window);
    if (window.ModalResult() == 0)
        window.SetModalResult(IDCANCEL);
    return window.ModalResult();
}

void FakeDialogs::PostToUiThread(std::function<void()> fn)
{
    if (!fn)
        return;
    std::lock_guard lock(m_postedMutex);
    m_posted.push_back(std::move(fn));
}

int FakeDialogs::RunPosted()
{
    int ran = 0;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(m_postedMutex);
            if (m_posted.empty())
                return ran;
            fn = std::move(m_posted.front());
            m_posted.pop_front();
        }
        // Called with the mutex released, so fn may post again without a deadlock. Such functions
        // run in the same call: two posted, the first posting one more, gives 3.
        fn();
        ++ran;
    }
}

std::size_t FakeDialogs::PostedCount() const
{
    std::lock_guard lock(m_postedMutex);
    return m_posted.size();
}

} // namespace plat
