#include "platform/vcl/DialogsFake.h"

#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using plat::FakeDialogs;

struct BoxCase {
    int kind;
    int scripted; // a button or FakeDialogs::Escape
    int expected; // 0: the script itself is rejected
};

// googletest prints a failing case with this, so the message shows the kind and the answer.
std::ostream& operator<<(std::ostream& os, const BoxCase& c)
{
    return os << "kind " << c.kind << " answer " << c.scripted;
}

class FakeMessageBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(FakeMessageBox, AnswersOnlyWithTheButtonsOfItsKind)
{
    const BoxCase& c = GetParam();
    FakeDialogs fake;
    fake.QueueButton(c.scripted);
    // A button the kind doesn't have is accepted by the queue and rejected only when the box is
    // asked for.
    if (c.expected == 0) {
        EXPECT_THROW(fake.MessageBox("Orvanta ZQ : Question", "Sure?", c.kind), plat::UnscriptedDialog);
        return;
    }
    EXPECT_EQ(fake.MessageBox("Orvanta ZQ : Question", "Sure?", c.kind), c.expected);
    ASSERT_EQ(fake.MessageBoxes().size(), 1u);
    EXPECT_EQ(fake.MessageBoxes()[0].kind, c.kind);
    EXPECT_EQ(fake.MessageBoxes()[0].caption, "Orvanta ZQ : Question");
    EXPECT_EQ(fake.MessageBoxes()[0].text, "Sure?");
    // The box must have taken the queued answer, not just returned a matching value.
    EXPECT_TRUE(fake.AllAnswersUsed());
}

constexpr int kEsc = FakeDialogs::Escape;
using plat::IDCANCEL;
using plat::IDNO;
using plat::IDOK;
using plat::IDYES;

// Kinds 1 and 2 have only OK, so Escape gives OK. Kind 3 adds Cancel, which Escape then gives.
// Kind 4 is Yes or No and has no answer to Escape. Kind 5 has Yes, No and Cancel, and the numbers
// outside 1 to 5 (9, 0 and -3) are expected to behave like it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FakeMessageBox,
    ::testing::Values(
        BoxCase{1, IDOK, IDOK}, BoxCase{1, kEsc, IDOK}, BoxCase{1, IDCANCEL, 0}, BoxCase{1, IDYES, 0},
        BoxCase{2, IDOK, IDOK}, BoxCase{2, kEsc, IDOK}, BoxCase{2, IDNO, 0},
        BoxCase{3, IDOK, IDOK}, BoxCase{3, IDCANCEL, IDCANCEL}, BoxCase{3, kEsc, IDCANCEL}, BoxCase{3, IDYES, 0},
        BoxCase{4, IDYES, IDYES}, BoxCase{4, IDNO, IDNO}, BoxCase{4, kEsc, 0}, BoxCase{4, IDCANCEL, 0}, BoxCase{4, IDOK, 0},
        BoxCase{5, IDYES, IDYES}, BoxCase{5, IDNO, IDNO}, BoxCase{5, IDCANCEL, IDCANCEL}, BoxCase{5, kEsc, IDCANCEL},
        BoxCase{9, IDCANCEL, IDCANCEL}, BoxCase{9, IDOK, 0}, BoxCase{0, IDYES, IDYES}, BoxCase{-3, kEsc, IDCANCEL}));

TEST(FakeDialogs, UnscriptedCallsFailLoudlyInsteadOfBlocking)
{
    FakeDialogs fake;
    EXPECT_THROW(fake.MessageBox("c", "t", 2), plat::UnscriptedDialog);
    EXPECT_THROW(fake.OpenFile({}), plat::UnscriptedDialog);
    EXPECT_THROW(fake.SaveFile({}), plat::UnscriptedDialog);
    EXPECT_THROW(fake.BrowseFolder(nullptr, "t", "/"), plat::UnscriptedDialog);
    plat::TColor color = 0;
    EXPECT_THROW((void)fake.ChooseColor(nullptr, color), plat::UnscriptedDialog);
    plat::TFont font;
    EXPECT_THROW((void)fake.ChooseFont(nullptr, font), plat::UnscriptedDialog);
    // A window without a widget is enough here, because the call must fail for want of a script.
    struct W : plat::ModalWindow {
        QWidget* ModalWidget() override { return nullptr; }
    } w;
    EXPECT_THROW(fake.ShowModal(w), plat::UnscriptedDialog);

    // A handler that records instead of throwing gets the cancelled answers.
    std::vector<std::string> failures;
    fake.SetFailureHandler([&](const std::string& what) { failures.push_back(what); });
    EXPECT_EQ(fake.MessageBox("c", "t", 3), IDCANCEL);
    // Kind 4 has no Cancel button, so its cancelled answer is No.
    EXPECT_EQ(fake.MessageBox("c", "t", 4), IDNO);
    EXPECT_EQ(fake.OpenFile({}), "");
    ASSERT_EQ(failures.size(), 3u);
    // The report quotes the caption, which tells which box had no answer.
    EXPECT_NE(failures[0].find("\"c\""), std::string::npos);
}

TEST(FakeDialogs, PickersReturnTheScriptAndRecordTheRequest)
{
    FakeDialogs fake;
    fake.QueueOpenFile("/home/u/click.wav");
    fake.QueueSaveFile("");
    fake.QueueFolder("/home/u/Videos"); // the fake adds the '/' the real picker gives
    fake.QueueFolder("");
    fake.QueueColor(0x123456);
    // No value means that the user cancelled: ChooseColor returns false and leaves the caller's
    // colour as it was.
    fake.QueueColor(std::nullopt);

    plat::FileDialogParams open;
    open.title = "Open (Start)";
    open.filter = "Wave Files (*.wav)|*.wav";
    open.defaultExt = "wav";
    open.initialDir = "/opt/orvanta/";
    EXPECT_EQ(fake.OpenFile(open), "/home/u/click.wav");
    EXPECT_EQ(fake.SaveFile({}), "");
    EXPECT_EQ(fake.BrowseFolder(nullptr, "Save in", "/tmp"), "/home/u/Videos/");
    EXPECT_EQ(fake.BrowseFolder(nullptr, "Save in", "/tmp"), "");
    plat::TColor color = 0xFF;
    EXPECT_TRUE(fake.ChooseColor(nullptr, color));
    EXPECT_EQ(color, 0x123456);
    EXPECT_FALSE(fake.ChooseColor(nullptr, color));
    EXPECT_EQ(color, 0x123456);

    const auto& calls = fake.Calls();
    // Requests of all kinds share one list in call order: open, save, two folders, two colours.
    // Index 2 is thus the first folder and index 4 the first colour.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].what, FakeDialogs::CallKind::OpenFile);
    EXPECT_EQ(calls[0].file.filter, "Wave Files (*.wav)|*.wav");
    EXPECT_EQ(calls[0].file.initialDir, "/opt/orvanta/");
    EXPECT_EQ(calls[2].startFolder, "/tmp");
    // The record keeps the colour passed in, 0xFF, not the 0x123456 that was chosen.
    EXPECT_EQ(calls[4].color, 0xFF);
    EXPECT_TRUE(fake.AllAnswersUsed());
}

TEST(FakeDialogs, FontPickerKeepsTheColour)
{
    FakeDialogs fake;
    plat::TFont chosen;
    chosen.Name = "DejaVu Serif";
    chosen.Size = 14;
    chosen.Style = plat::TFont::Bold;
    // This differs from the caller's colour on purpose: name, size and style are taken over, but
    // the caller's 0x0000FF must survive.
    chosen.Color = 0x00FF00;
    fake.QueueFont(chosen);
    plat::TFont font;
    font.Color = 0x0000FF;
    ASSERT_TRUE(fake.ChooseFont(nullptr, font));
    EXPECT_EQ(font.Name, "DejaVu Serif");
    EXPECT_EQ(font.Size, 14);
    EXPECT_EQ(font.Style, plat::TFont::Bold);
    EXPECT_EQ(font.Color, 0x0000FF);
}

// A modal window without a widget, whose ClickOk does what a button handler would: it sets the
// result that ends the run. The count shows that the script reached this very object.
struct CountingWindow : plat::ModalWindow {
    QWidget* ModalWidget() override { return nullptr; }
    int okClicks = 0;
    void ClickOk()
    {
        ++okClicks;
        SetModalResult(IDOK);
    }
};

TEST(FakeDialogs, ModalRunsResetTheResultAndLetTheScriptWorkTheWindow)
{
    FakeDialogs fake;
    CountingWindow w;
    w.SetModalResult(7); // left over from an earlier run
    fake.QueueModal([](plat::ModalWindow& mw) {
        // The 7 from before must be gone when the script starts, or a run that sets no result
        // would return it.
        EXPECT_EQ(mw.ModalResult(), 0);
        static_cast<CountingWindow&>(mw).ClickOk();
    });
    // The script leaves the result at 0, which ShowModal turns into IDCANCEL.
    fake.QueueModal([](plat::ModalWindow&) {}); // closed with the close box
    fake.QueueModalResult(IDYES);
    EXPECT_EQ(fake.ShowModal(w), IDOK);
    EXPECT_EQ(w.okClicks, 1);
    EXPECT_EQ(fake.ShowModal(w), IDCANCEL);
    EXPECT_EQ(fake.ShowModal(w), IDYES);
    EXPECT_EQ(fake.Calls()[0].window, &w);
}

TEST(FakeDialogs, BoxesPostedFromWorkerThreadsShowOnlyWhenTheUiRunsThem)
{
    FakeDialogs fake;
    // Makes `plat::Dialogs()` return the fake for this scope. Declared after `fake`, it is
    // destroyed first, so the platform never points to a dead object.
    plat::ScopedPlatform scoped({.dialogs = &fake});
    std::thread worker([] { plat::Dialogs().PostMessageBox("Orvanta ZQ : Informations", "This file is not PCM format.", 2); });
    // Joining first makes sure that the post has happened, so an empty box list means held back,
    // not late.
    worker.join();
    EXPECT_TRUE(fake.MessageBoxes().empty());
    EXPECT_EQ(fake.PostedCount(), 1u);
    // Posting needed no answer; the box takes this one when RunPosted shows it, and the return
    // value 1 is the number of boxes run.
    fake.QueueButton(IDOK);
    EXPECT_EQ(fake.RunPosted(), 1);
    ASSERT_EQ(fake.MessageBoxes().size(), 1u);
    EXPECT_EQ(fake.MessageBoxes()[0].text, "This file is not PCM format.");
    EXPECT_EQ(fake.MessageBoxes()[0].kind, 2);
}

} // namespace
