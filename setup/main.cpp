// VT9ExeSetup: the setup launcher. It unpacks the package appended to its own
// file, runs the check program and the inner setup, and cleans up.
#include "LauncherWindow.h"
#include "setup/lib/ConsoleLauncher.h"
#include "setup/lib/ExtractPasses.h"
#include "setup/lib/Installer.h"
#include "setup/lib/LauncherTexts.h"
#include "setup/lib/PackageFile.h"
#include "setup/lib/ProgramRun.h"
#include "setup/lib/SingleInstance.h"

#include <QApplication>

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

// The running image itself, even when its path has been renamed meanwhile.
const char kOwnImage[] = "/proc/self/exe";

} // namespace

// The order matters: the lock comes first, then the trailer check, and only then is the title read
// and a launcher started. Each way out maps a LaunchOutcome to the exit status.
int main(int argc, char** argv)
{
    const LaunchMode mode = ChooseLaunchMode();
    const Attended attended = ChooseAttended();
    // Stays null in console mode, and later code tests it to choose between window and terminal.
    // It is declared before the window so that it is destroyed after it, as Qt widgets need.
    std::unique_ptr<QApplication> app;
    if (mode == LaunchMode::Window)
        app = std::make_unique<QApplication>(argc, argv);

    const auto notify = [&](const std::string& text) {
        if (app)
            ShowLauncherMessage(text, attended);
        else
            std::fprintf(stderr, "%s: %s\n", launchertext::Caption, text.c_str());
    };

    // Lives until main returns, so the lock covers the whole console run or window session.
    SingleInstanceLock lock;
    switch (lock.acquire(RuntimeFolder(geteuid()), launchertext::MutexName)) {
    case SingleInstanceLock::State::Acquired:
        break;
    case SingleInstanceLock::State::HeldElsewhere:
        notify(AlreadyRunningMessage());
        return ExitStatusFor(LaunchOutcome::AlreadyRunning);
    // Not having a lock is no reason to stop: the note goes to stderr even in window mode, and the
    // launch goes on.
    case SingleInstanceLock::State::Unavailable:
        std::fprintf(stderr, "VT9ExeSetup: no private runtime folder; running without the single-instance lock\n");
        break;
    }

    if (!HasValidTrailer(kOwnImage)) {
        notify(DamagedFileMessage());
        return ExitStatusFor(LaunchOutcome::Damaged);
    }

    std::string title;
    if (!ReadPackageTitle(kOwnImage, title))
        title = launchertext::DefaultTitle;
    const std::string caption = title + launchertext::TitleSuffix;
    const InstallContext context{kOwnImage, GetOwnExePath(), DefaultTempFolderOptions()};

    if (!app)
        return ExitStatusFor(RunConsoleLauncher(caption, context, attended, stdin, stderr));

    LauncherWindow window(caption, context, attended);
    window.show();
    app->exec();
    // The status comes from the outcome the window recorded, not from the value exec returns.
    return ExitStatusFor(window.outcome());
}
