/*
 * Runs the same install as the window, with text output in place of widgets. The caption is
 * printed first, then consent is obtained if it must be asked for, and only then are terminal
 * signals ignored and RunInstall called with a ConsoleUi. Without consent the result is Cancelled
 * and nothing is installed.
 */
#include "setup/lib/ConsoleLauncher.h"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <thread>

void ConsoleUi::ShowMessage(const std::string& text)
{
    std::fprintf(m_out, "%s: %s\n", launchertext::Caption, text.c_str()); // only fixed texts, which keep their line breaks
    std::fflush(m_out);
}

void ConsoleUi::ShowStatus(const std::string& text)
{
    std::fprintf(m_out, "%s\n", text.c_str());
    std::fflush(m_out);
}

void ConsoleUi::Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void ConsoleUi::Log(const std::string& text)
{
    std::fprintf(m_out, "VT9ExeSetup: %s\n", PrintableText(text).c_str());
    std::fflush(m_out);
}

namespace {

// True when the answer to the prompt is to go on.
bool AskToGoOn(std::FILE* in, std::FILE* out)
{
    std::fputs(launchertext::ConsolePrompt, out);
    std::fflush(out);
    char line[64];
    // End of input counts as a cancel.
    if (!std::fgets(line, sizeof line, in))
        return false;
    const char* p = line;
    while (*p == ' ' || *p == '\t')
        ++p;
    // Only the first character after blanks decides: "  Cancel" stops, while an empty line goes
    // on. The cast keeps bytes above 127 from reaching tolower as negative values.
    return std::tolower(static_cast<unsigned char>(*p)) != 'c';
}

// Keeps the earlier signal actions and puts them back when the scope ends.
class IgnoreTerminalSignals {
public:
    IgnoreTerminalSignals()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        for (int i = 0; i < kCount; ++i)
            sigaction(kSignals[i], &ignore, &m_old[i]);
    }
    ~IgnoreTerminalSignals()
    {
        for (int i = 0; i < kCount; ++i)
            sigaction(kSignals[i], &m_old[i], nullptr);
    }

private:
    static constexpr int kCount = 3;
    static constexpr int kSignals[kCount] = {SIGINT, SIGQUIT, SIGHUP};
    struct sigaction m_old[kCount];
};

} // namespace

LaunchOutcome RunConsoleLauncher(const std::string& caption, const InstallContext& context, Attended attended,
                                 std::FILE* in, std::FILE* out)
{
    ConsoleUi ui(out);
    std::fprintf(out, "%s\n", PrintableText(caption).c_str());
    if (attended == Attended::Ask) {
        // A pipe or a file is not taken as an answer, even if it holds text.
        if (!isatty(fileno(in))) {
            ui.ShowMessage(launchertext::NoDisplayNoAnswer);
            return LaunchOutcome::Cancelled;
        }
        if (!AskToGoOn(in, out))
            return LaunchOutcome::Cancelled;
    }
    // Set up after the prompt, so Ctrl+C can still end the program while it is asking.
    IgnoreTerminalSignals quiet;
    return RunInstall(context, ui);
}
