#pragma once
// A scripted IDialogs for tests. Tests queue the answers in advance and read
// back what the code asked; nothing is ever shown and nothing blocks.
//
// A call with no queued answer, or a queued button the box does not have, is
// a fault of the code under test (or of the script): the failure handler runs
// (by default it throws UnscriptedDialog, which GoogleTest reports as a failed
// test) and, if it returns, the call answers as if cancelled.
//
// Single-threaded like the UI it stands in for, except PostToUiThread, which
// may be called from any thread; RunPosted runs what was posted.
#include "platform/vcl/Dialogs.h"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace plat {

class UnscriptedDialog : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class FakeDialogs final : public IDialogs {
public:
    enum class CallKind { MessageBox, OpenFile, SaveFile, BrowseFolder, ChooseColor, ChooseFont, ShowModal };

    // One request as the code made it.
    struct Call {
        CallKind what = CallKind::MessageBox;
        std::string caption; // message box caption, picker title
        std::string text;    // message box text
        int kind = 0;        // message box kind
        FileDialogParams file;
        std::string startFolder;
        QWidget* owner = nullptr;
        TColor color = 0;
        TFont font;
        ModalWindow* window = nullptr;
    };

    // Answers "pressing Escape": the kind's escape button; a Yes/No box has none
    // and fails the test.
    static constexpr int Escape = -1;

    void QueueButton(int button);                        // IDOK, IDCANCEL, IDYES, IDNO or Escape
    void QueueOpenFile(std::string path);                // "" answers as cancelled
    void QueueSaveFile(std::string path);                // ""; cancelled
    void QueueFolder(std::string path);                  // "" cancelled; a '/' is added when missing
    void QueueColor(std::optional<TColor> color);        // nullopt: cancelled
    void QueueFont(std::optional<TFont> font);           // nullopt: cancelled; the colour is kept
    void QueueModalResult(int result);
    // Runs `whileShown` as if the user worked the window; the run ends with the
    // result the window holds afterwards (IDCANCEL when still 0, as the close box).
    void QueueModal(std::function<void(ModalWindow&)> whileShown);

    const std::vector<Call>& Calls() const { return m_calls; }
    // The message boxes alone, in order.
    std::vector<Call> MessageBoxes() const;
    void ClearCalls() { m_calls.clear(); }
    // True when every queued answer was used.
    bool AllAnswersUsed() const;

    // Runs while each message box is up, before it is answered, as the
    // box's own loop would serve what arrives meanwhile (null: nothing).
    void SetWhileMessageBoxShown(std::function<void(const Call&)> whileShown) { m_whileBox = std::move(whileShown); }

    // Replaces the default (throw UnscriptedDialog).
    void SetFailureHandler(std::function<void(const std::string&)> handler) { m_onFailure = std::move(handler); }

    int MessageBox(const std::string& caption, const std::string& text, int kind) override;
    std::string OpenFile(const FileDialogParams& params) override;
    std::string SaveFile(const FileDialogParams& params) override;
    std::string BrowseFolder(QWidget* owner, const std::string& title, const std::string& startFolder) override;
    [[nodiscard]] bool ChooseColor(QWidget* owner, TColor& color) override;
    [[nodiscard]] bool ChooseFont(QWidget* owner, TFont& font) override;
    int ShowModal(ModalWindow& window) override;
    void PostToUiThread(std::function<void()> fn) override;

    // Runs the posted functions in order, including those they post; returns how many ran.
    int RunPosted();
    std::size_t PostedCount() const;

private:
    void Fail(const std::string& what);
    // Records the call and takes its queued answer; none left fails.
    template <class T>
    std::optional<T> Answer(Call call, std::deque<T>& queue);
    // The open and save pickers alike.
    std::string FileAnswer(CallKind what, const FileDialogParams& params, std::deque<std::string>& queue);

    std::vector<Call> m_calls;
    std::deque<int> m_buttons;
    std::deque<std::string> m_openFiles, m_saveFiles, m_folders;
    std::deque<std::optional<TColor>> m_colors;
    std::deque<std::optional<TFont>> m_fonts;
    std::deque<std::function<void(ModalWindow&)>> m_modals;
    std::function<void(const std::string&)> m_onFailure;
    std::function<void(const Call&)> m_whileBox;

    mutable std::mutex m_postedMutex;
    std::deque<std::function<void()>> m_posted;
};

} // namespace plat
