/*
 * These tests check how a message box gets its caption, how ModalDialogOpen behaves while one is
 * up, and which thread shows it. A spy in place of the platform's dialogs looks at the flag from
 * inside the call, and the fixture's dialogs record boxes and hold posted work until RunPosted is
 * called.
 */
#include "CoreFixture.h"
#include "core/MessageBoxes.h"
#include "core/RunState.h"

#include <thread>

// The title is trimmed first, and a blank one leaves the kind word alone, without a colon. Kind 1
// is an error and 2 an information; the other kinds tried, even 9, give "Question".
TEST(MsgBoxCaption, TitleAndKindWord)
{
    struct Case {
        const char* title;
        int kind;
        const char* caption;
    } cases[] = {
        {"   ", 1, "Error"},
        {"", 2, "Informations"},
        {" Save ", 2, "Save : Informations"},
        {"Start", 3, "Start : Question"},
        {"Start", 4, "Start : Question"},
        {"Start", 9, "Start : Question"},
        {"Orvanta ZQ", 1, "Orvanta ZQ : Error"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MsgBoxCaption(c.title, c.kind), c.caption) << c.title << " " << c.kind;
}

namespace {
// Sees ModalDialogOpen while the box is up.
class SpyDialogs : public plat::IDialogs {
public:
    int MessageBox(const std::string& caption, const std::string& text, int kind) override
    {
        seenCaption = caption;
        seenText = text;
        seenKind = kind;
        // The flag has to be read here, during the call, because ShowMsgBox has already put it
        // back when it returns to the test.
        modalWhileUp = ModalDialogOpen;
        return answer;
    }
    std::string OpenFile(const plat::FileDialogParams&) override { return {}; }
    std::string SaveFile(const plat::FileDialogParams&) override { return {}; }
    std::string BrowseFolder(QWidget*, const std::string&, const std::string&) override { return {}; }
    bool ChooseColor(QWidget*, plat::TColor&) override { return false; }
    bool ChooseFont(QWidget*, plat::TFont&) override { return false; }
    int ShowModal(plat::ModalWindow&) override { return 0; }
    void PostToUiThread(std::function<void()>) override {}

    std::string seenCaption, seenText;
    int seenKind = 0;
    bool modalWhileUp = false;
    int answer = plat::IDYES;
};
} // namespace

TEST(ShowMsgBox, SetsModalDialogOpenWhileUpAndRestoresThePreviousValue)
{
    SpyDialogs spy;
    plat::ScopedPlatform scoped(plat::Platform{.dialogs = &spy});
    // Starting from true shows that the earlier value is restored and not simply cleared, as
    // happens when one box opens above another dialog.
    for (bool before : {false, true}) {
        ModalDialogOpen = before;
        EXPECT_EQ(ShowMsgBox("Quit", "Really?", 4), plat::IDYES);
        EXPECT_TRUE(spy.modalWhileUp);
        EXPECT_EQ(ModalDialogOpen, before);
    }
    EXPECT_EQ(spy.seenCaption, "Quit : Question");
    EXPECT_EQ(spy.seenText, "Really?");
    EXPECT_EQ(spy.seenKind, 4);
    // The last round leaves the global at true, which later tests would inherit.
    ModalDialogOpen = false;
}

class InfoBoxTest : public CoreFixture {};

TEST_F(InfoBoxTest, IsTitledWithTheProductAndWorkersPostIt)
{
    dialogs.QueueButton(plat::IDOK);
    ShowInfoBox("Disk full");
    ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
    EXPECT_EQ(dialogs.MessageBoxes()[0].caption, "Orvanta ZQ : Informations");
    EXPECT_EQ(dialogs.MessageBoxes()[0].kind, 2);

    // Forgets the first box, so that the emptiness check below speaks only of the worker.
    dialogs.ClearCalls();
    std::thread worker([] { ShowInfoBox("From a worker"); });
    // Joining first guarantees that the post is already queued when RunPosted runs it on this
    // thread.
    worker.join();
    EXPECT_TRUE(dialogs.MessageBoxes().empty()); // not shown on the worker
    dialogs.QueueButton(plat::IDOK);
    EXPECT_EQ(dialogs.RunPosted(), 1);
    ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
    EXPECT_EQ(dialogs.MessageBoxes()[0].text, "From a worker");
    EXPECT_EQ(dialogs.MessageBoxes()[0].caption, "Orvanta ZQ : Informations");
}
