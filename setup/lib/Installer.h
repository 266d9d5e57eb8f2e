#pragma once
// The install sequence behind the Setup button, and the launcher's outcomes.
#include "setup/lib/TempFolder.h"

#include <string>

class LauncherUi;

// How a launcher run ended; each has its own exit status, so that a script
// can tell a finished install from one that stopped.
enum class LaunchOutcome {
    Installed = 0,      // the inner setup ran (its own status is not looked at)
    Damaged = 1,        // no end marker
    AlreadyRunning = 2, // another launcher of this user runs
    Cancelled = 3,      // Cancel, or nobody to ask
    FolderFailed = 4,   // no private temp folder
    ExtractFailed = 5,  // a record did not read back or a file could not be made
    CheckRefused = 6,   // the check program did not end normally with 186
    NoInnerSetup = 7,   // nothing to run after pass 2, or it did not start
};

int ExitStatusFor(LaunchOutcome outcome);

struct InstallContext {
    std::string packagePath; // the file to read the package from
    std::string ownPath;     // handed to the check program
    TempFolderOptions temp;
};

// Prepares the temp folder (emptying leftovers), runs pass 1, the check
// program, pass 2 and the inner setup, then removes the folder. Everything
// shown goes through `ui`.
LaunchOutcome RunInstall(const InstallContext& context, LauncherUi& ui);
