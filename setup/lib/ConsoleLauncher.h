#pragma once
// The launcher without a display: texts go to standard error, and Setup is
// either asked for on the terminal or given by VT9EXESETUP_UNATTENDED=1.
#include "setup/lib/Installer.h"
#include "setup/lib/LauncherTexts.h"
#include "setup/lib/LauncherUi.h"

#include <cstdio>
#include <string>

class ConsoleUi : public LauncherUi {
public:
    explicit ConsoleUi(std::FILE* out) : m_out(out) {}
    void ShowMessage(const std::string& text) override;
    void SetProgress(int) override {}
    void ShowStatus(const std::string& text) override;
    void Pump() override {}
    void Wait(int ms) override;
    void Log(const std::string& text) override;

private:
    std::FILE* m_out;
};

// Asks (when `in` is a terminal) or goes on unattended, then runs the install.
// Interrupts from the terminal are ignored while it runs, as the window
// ignores close requests; the programs it starts get them as usual.
LaunchOutcome RunConsoleLauncher(const std::string& caption, const InstallContext& context, Attended attended,
                                 std::FILE* in, std::FILE* out);
