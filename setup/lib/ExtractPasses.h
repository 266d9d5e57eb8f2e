#pragma once
// The two extraction passes over the package appended to the launcher.
#include <optional>
#include <set>
#include <string>

class LauncherUi;

// The package title; false when there is no readable package.
[[nodiscard]] bool ReadPackageTitle(const std::string& packagePath, std::string& title);

struct [[nodiscard]] CheckPassResult {
    bool ok = false;
    // The extracted check program to run, when the package has one.
    std::optional<std::string> checkProgram;
};

// Pass 1: group 1 and the check program (when the flag is 1) into the folder
// open on `folderFd`. The check program's name record must name the file
// record that follows it. Shows "Fail to extract install check file." when
// that program cannot be extracted. Names of the files made go to `extracted`.
CheckPassResult ExtractCheckPass(const std::string& packagePath, int folderFd, LauncherUi& ui,
                                 std::set<std::string>& extracted);

// Pass 2: everything again, then group 2.
[[nodiscard]] bool ExtractAllPass(const std::string& packagePath, int folderFd, LauncherUi& ui, std::set<std::string>& extracted);
