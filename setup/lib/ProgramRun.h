#pragma once
// Starting the check program and the inner setup from the temp folder and
// waiting for them.
#include <functional>
#include <set>
#include <string>
#include <vector>

// Exit status of a check program that lets the installation go on.
constexpr int CheckPassedExitCode = 186;

// The launcher's own file, from /proc/self/exe (never from the command line).
std::string GetOwnExePath();

struct [[nodiscard]] RunResult {
    bool started = false;
    bool exited = false; // ended normally (not by a signal)
    int exitCode = -1;   // when exited
    int signal = 0;      // when ended by a signal
};

// Starts `program` with the argv list {program, args...} (no shell, no file
// opener), in the folder open on `folderFd` as working folder, and returns
// when it has ended. `pump` is called at least every 100 ms while it runs.
RunResult RunAndWait(const std::string& program, const std::vector<std::string>& args, int folderFd,
                     const std::function<void()>& pump);

// True only for a normal exit with CheckPassedExitCode.
[[nodiscard]] bool CheckPassed(const RunResult& result);

// The inner setup among the files this launcher extracted and that are still
// plain files in the folder: "Setup.exe", else the first name (in byte order)
// whose lower-cased form contains "velmora_setup_". Empty when none.
std::string FindInnerSetup(int folderFd, const std::set<std::string>& extracted);
