/*
 * Runs the whole install: it clears and prepares a temp folder, extracts the first part, lets the
 * check program decide, extracts everything and starts the inner setup. RunInstall owns the folder
 * and surrounds InstallInFolder, whose early returns therefore all pass through the same removal
 * step. The outcome is fixed before that removal, and a folder that cannot be removed is logged
 * without changing it.
 */
#include "setup/lib/Installer.h"

#include "setup/lib/ExtractPasses.h"
#include "setup/lib/LauncherTexts.h"
#include "setup/lib/LauncherUi.h"
#include "setup/lib/ProgramRun.h"

#include <set>
#include <string>

namespace {

// The exit code is used only when the program started and exited; otherwise a started program is
// described by its signal.
std::string Describe(const RunResult& r)
{
    if (!r.started)
        return "could not be started";
    if (r.exited)
        return "exited with status " + std::to_string(r.exitCode);
    return "ended by signal " + std::to_string(r.signal);
}

std::string PathIn(const TempFolder& folder, const std::string& name) { return folder.path() + "/" + name; }

LaunchOutcome InstallInFolder(const InstallContext& context, TempFolder& folder, LauncherUi& ui)
{
    const auto pump = [&ui] { ui.Pump(); };
    std::set<std::string> extracted;
    const CheckPassResult pass1 = ExtractCheckPass(context.packagePath, folder.fd(), ui, extracted);
    if (!pass1.ok)
        return LaunchOutcome::ExtractFailed;
    if (pass1.checkProgram) {
        // The launcher's own path is the argument given to the check program. A package without
        // such a program skips this step and goes on.
        const RunResult check = RunAndWait(PathIn(folder, *pass1.checkProgram), {context.ownPath}, folder.fd(), pump);
        if (!CheckPassed(check)) {
            ui.Log("check program " + Describe(check) + "; not installing");
            return LaunchOutcome::CheckRefused;
        }
    }

    ui.Wait(500);
    // The inner setup is looked up in this set, so it must hold just the names written by the
    // second pass.
    extracted.clear();
    const bool pass2 = ExtractAllPass(context.packagePath, folder.fd(), ui, extracted);
    ui.Wait(1000);
    // Tested after the pause, so both results wait the same time before the status or the message
    // appears.
    if (!pass2) {
        ui.ShowMessage(launchertext::ExtractFailed);
        return LaunchOutcome::ExtractFailed;
    }
    ui.ShowStatus(launchertext::InnerSetupRunning);
    const std::string inner = FindInnerSetup(folder.fd(), extracted);
    if (inner.empty()) {
        ui.Log("no inner setup in the package");
        return LaunchOutcome::NoInnerSetup;
    }
    const RunResult run = RunAndWait(PathIn(folder, inner), {}, folder.fd(), pump);
    ui.Log("inner setup " + Describe(run));
    // A failing exit status of the inner setup still counts as Installed; the line above logs it.
    return run.started ? LaunchOutcome::Installed : LaunchOutcome::NoInnerSetup;
}

} // namespace

// The enumerator values are the process exit statuses, so renumbering them changes what scripts
// see.
int ExitStatusFor(LaunchOutcome outcome) { return static_cast<int>(outcome); }

LaunchOutcome RunInstall(const InstallContext& context, LauncherUi& ui)
{
    TempFolder folder;
    // Prepared twice: this first call gives Remove a folder to empty, and the second sets it up
    // again for the extraction.
    if (!folder.Prepare(context.temp)) {
        ui.ShowMessage(launchertext::FolderFailed);
        return LaunchOutcome::FolderFailed;
    }
    // Leftovers of an interrupted run go before anything is extracted.
    if (!folder.Remove())
        ui.Log("temp folder " + folder.path() + ": leftovers kept, it still holds folders");
    ui.Wait(500);
    if (!folder.Prepare(context.temp)) {
        ui.ShowMessage(launchertext::FolderFailed);
        return LaunchOutcome::FolderFailed;
    }

    const LaunchOutcome outcome = InstallInFolder(context, folder, ui);

    ui.ShowStatus(launchertext::RemovingFiles);
    ui.Wait(3000);
    if (!folder.Remove())
        ui.Log("temp folder " + folder.path() + " kept: it still holds folders");
    return outcome;
}
