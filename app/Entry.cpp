// OrvantaZq's entry: the wiring of app/main.cpp, its check, and the program.
#include "app/ShippedProgram.h"
#include "capture/CaptureStart.h"
#include "core/MainWindowServices.h"
#include "core/ProgramMain.h"
#include "core/ProgramServices.h"
#include "core/SplashWin.h"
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
#include <string_view>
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

// --help and --version answer on stdout and end the program before anything
// else runs: no display, no lock, no hand-off to a running copy. -1 when
// neither was asked for.
int AnswerCommandLine(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--version") {
            std::printf("%s\n", SplashVersionText().c_str());
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            std::printf("Usage: OrvantaZq [--help] [--version]\n"
                        "Records full-screen 3D programs into AVI, Windows Media, RealMedia, QuickTime MOV\n"
                        "or still images, with sound. Without options it opens its window, or brings the\n"
                        "copy that runs already to the front.\n"
                        "  --help     print this text and exit\n"
                        "  --version  print the version and exit\n"
                        "Settings:   $XDG_CONFIG_HOME/velmora/hkcu.reg (~/.config/velmora/hkcu.reg)\n"
                        "Recordings: \"Capture Data\" in the documents folder, unless another save\n"
                        "            folder is chosen in the window.\n");
            return 0;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (const int answered = AnswerCommandLine(argc, argv); answered >= 0)
        return answered;
    plat::TerminationSignals termination([](int signal) {
        // A box or dialog up holds its caller, and the close waits behind it.
        if (plat::IDialogs* dialogs = plat::CurrentPlatform().dialogs)
            dialogs->EndModalRuns();
        CloseMainWindow(128 + signal);
    });
    ShippedProgram program([] { CloseMainWindow(kDisplayLostStatus); });
    // A required slot left empty is a build fault: say which, before any window.
    if (const std::string missing = CheckProgramWiring(plat::CurrentPlatform(), ProgramServicesBundle());
        !missing.empty()) {
        std::fprintf(stderr, "OrvantaZq is not wired completely; missing:\n%s", missing.c_str());
        return 70;
    }
    const int result = ProgramMain(uintptr_t(::getpid()), argc, argv);
    return plat::xlib::ConnectionLost() ? kDisplayLostStatus : termination.ExitStatus(result);
}
