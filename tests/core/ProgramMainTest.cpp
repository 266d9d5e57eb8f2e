/*
 * These tests run ProgramMain against a simulated system and check the start-up gate: two named
 * mutexes are tried in order, and only a copy that gets both goes on to make its forms. The
 * fixture supplies the main window factory, which counts its calls and can throw, so each case can
 * tell how far the start came. Afterwards the cases check the exit code, the windows signalled,
 * the boxes shown and that no mutex is still held.
 */
#include "CoreFixture.h"
#include "core/MainWindowServices.h"
#include "core/ProgramServices.h"
#include "core/ProgramMain.h"
#include "core/RunState.h"
#include "core/SplashWin.h"
#include "platform/messages/Messages.h"
#include "platform/vcl/Application.h"

#include <QCoreApplication>

#include <stdexcept>

class ProgramMainTest : public CoreFixture {
protected:
    ProgramMainTest()
    {
        // The factory captures this fixture, so the destructor must clear it; otherwise the global
        // bundle would keep a function that refers to a destroyed object.
        ProgramServicesBundle().mainWindow = [this](plat::TApplication&) -> IMainWindowServices* {
            ++formsMade;
            if (throwFromForm)
                throw std::runtime_error("form could not be made");
            return nullptr;
        };
    }
    ~ProgramMainTest() override { ProgramServicesBundle().mainWindow.Clear(); }

    int Run()
    {
        int argc = 1;
        // An array and not a literal, because argv needs writable characters. The list itself ends
        // with a null pointer, as it does for a real main function.
        char name[] = "OrvantaZq";
        char* argv[] = {name, nullptr};
        return ProgramMain(4242, argc, argv);
    }

    int formsMade = 0;
    bool throwFromForm = false;
};

TEST_F(ProgramMainTest, ASecondCopyActivatesTheFirstAndEnds)
{
    // With the first mutex held by another copy, the start ends with code 0 before any form or
    // splash exists. Windows of both classes are signalled, the sibling class first.
    system.HoldElsewhere(kInstanceMutexName);
    system.SimulateRunningInstance(kMainWindowClass);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(formsMade, 0);
    EXPECT_EQ(QXSplashWin, nullptr);
    const auto signalled = system.Signalled();
    ASSERT_EQ(signalled.size(), 2u);
    EXPECT_EQ(signalled[0], kSiblingWindowClass);
    EXPECT_EQ(signalled[1], kMainWindowClass);
    EXPECT_EQ(AppInstanceHandle, 4242u);
    EXPECT_FALSE(system.NamedMutexExists(kSecondMutexName)); // nothing taken
}

TEST_F(ProgramMainTest, TheSecondMutexHeldElsewhereEndsSilently)
{
    system.HoldElsewhere(kSecondMutexName);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(formsMade, 0);
    EXPECT_TRUE(system.Signalled().empty());
    EXPECT_TRUE(dialogs.Calls().empty());
    // Lets go of the simulated holder. The instance mutex was taken before the second one was
    // refused, so it must have been given back on this way out as well.
    system.HoldElsewhere(kSecondMutexName, false);
    EXPECT_FALSE(system.NamedMutexExists(kInstanceMutexName)); // released again
}

// The exception is caught inside ProgramMain: its text appears in one error box, and the clean-up
// for the mutexes, the splash and the main window services still runs.
TEST_F(ProgramMainTest, AnExceptionIsShownAndTheLocksAreStillReleased)
{
    throwFromForm = true;
    RestartAsAdminOnExit = true; // the restart is a no-op: nothing is started
    dialogs.QueueButton(plat::IDOK);
    EXPECT_EQ(Run(), 1); // a start that failed ends non-zero
    RestartAsAdminOnExit = false;
    EXPECT_EQ(formsMade, 1);
    ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
    EXPECT_NE(dialogs.MessageBoxes()[0].text.find("form could not be made"), std::string::npos);
    EXPECT_EQ(dialogs.MessageBoxes()[0].kind, 1);
    EXPECT_FALSE(system.NamedMutexExists(kInstanceMutexName));
    EXPECT_FALSE(system.NamedMutexExists(kSecondMutexName));
    EXPECT_TRUE(system.Started().empty());
    EXPECT_EQ(QXSplashWin, nullptr); // the splash went with the forms
    EXPECT_EQ(MainWindowServices(), nullptr);
}

TEST_F(ProgramMainTest, CheckNamedMutex)
{
    EXPECT_FALSE(CheckNamedMutex(nullptr));
    NamedMutexHandle h;
    EXPECT_TRUE(CheckNamedMutex(&h));
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(CheckNamedMutex(&h)); // the held one is let go first, then taken again
    EXPECT_NE(h, nullptr);
    // Releases our own hold, so that the refusal below can only come from the other holder.
    h.reset();
    system.HoldElsewhere(kSecondMutexName);
    EXPECT_FALSE(CheckNamedMutex(&h));
    EXPECT_EQ(h, nullptr);
    system.HoldElsewhere(kSecondMutexName, false);
    // A held mutex and one that cannot be made differ: the first gives false, the second true with
    // an empty handle. The return value, not the handle, says whether to go on.
    system.SetMutexesUnavailable(true);
    EXPECT_TRUE(CheckNamedMutex(&h)); // no lock can be made: the program runs
    EXPECT_EQ(h, nullptr);
}

TEST(ActivationPosts, EveryWindowOfEitherClassGetsOneMessage)
{
    std::map<std::string, int> got;
    auto make = [&](const std::string& cls) {
        // The class name is captured by value because the window procedure outlives this call.
        // Messages are counted only when both parameters are zero.
        return plat::CreateWindowHandle(cls, [&got, cls](plat::HWND, plat::UINT msg, plat::WPARAM w, plat::LPARAM l) {
            if (msg == WM_ACTIVATE_INSTANCE && w == 0 && l == 0)
                ++got[cls];
            return plat::LRESULT(1);
        });
    };
    const plat::HWND a = make("TOrvantaWin"); // the class name in mixed case
    const plat::HWND b = make("TORVANTAWIN");
    const plat::HWND c = make("TTrevsutWin");
    const plat::HWND d = make("TOtherWin");
    PostActivateToInstanceWindows();
    // The messages are posted, not sent, so the counters stay at zero until the queue is
    // dispatched here. The first two windows show that the class name is matched without regard to
    // letter case.
    plat::DispatchThreadMessages();
    EXPECT_EQ(got["TOrvantaWin"], 1);
    EXPECT_EQ(got["TORVANTAWIN"], 1);
    EXPECT_EQ(got["TTrevsutWin"], 1);
    EXPECT_EQ(got["TOtherWin"], 0);
    // The window procedures refer to the local map, so the windows have to go before it does.
    for (plat::HWND h : {a, b, c, d})
        plat::DestroyWindowHandle(h);
}
