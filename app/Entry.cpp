// OrvantaZq's entry: the wiring of app/main.cpp, its check, and the program.
#include "app/ShippedProgram.h"
#include "capture/CaptureStart.h"
#include "core/MainWindowServices.h"
#include "core/ProgramMain.h"
#include "core/ProgramServices.h"
#include "platform/Platform.h"
#include "platform/messages/Messages.h"
#include "platform/system/TerminationSignals.h"
#include "platform/vcl/Dialogs.h"
#include "platform/xlib/XErrors.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// A termination signal, or a lost X connection, closes the main window as
// its Quit does: the capture stops, its file is finished, the settings are
// saved. Before the window exists there is nothing to finish, so the program
// ends at once; once it is gone the program is ending anyway.
void CloseMainWindow(int statusWithoutWindow)
{
    static std::atomic<bool> windowSeen{false};
    for (int attempt = 0; attempt < 50; ++attempt) {
        for (plat::HWND hwnd : plat::FindWindowsByClass(kMainWindowClass)) {
            windowSeen = true;
            if (plat::PostMessage(hwnd, plat::WM_CLOSE, 0, 0))
                return;
        }
        if (windowSeen)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::_Exit(statusWithoutWindow);
}

constexpr int kDisplayLostStatus = 1;

} // namespace

int main(int argc, char** argv)
{
    plat::TerminationSignals termination([](int signal) {
        // A box or dialog up holds its caller, and the close waits behind it.
        if (plat::IDialogs* dialogs = plat::CurrentPlatform().dialogs)
            dialogs->EndModalRuns();
        CloseMainWindow(128 + signal);
    });
    // Qt may end the program itself when its X connection breaks: the
    // capture's file is finished first, on the UI thread that calls exit.
    // Only the capture side runs then: exit has already taken the thread's
    // own storage, which Qt's widgets need.
    plat::xlib::SetLostHooks([] { CloseMainWindow(kDisplayLostStatus); }, [] { DeleteCurrentCapType(); });
    ShippedProgram program;
    // A required slot left empty is a build fault: say which, before any window.
    if (const std::string missing = CheckProgramWiring(plat::CurrentPlatform(), ProgramServicesBundle());
        !missing.empty()) {
        std::fprintf(stderr, "OrvantaZq is not wired completely; missing:\n%s", missing.c_str());
        return 70;
    }
    const int result = ProgramMain(uintptr_t(::getpid()), argc, argv);
    return plat::xlib::ConnectionLost() ? kDisplayLostStatus : termination.ExitStatus(result);
}
