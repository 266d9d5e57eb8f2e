#pragma once
// The launcher's fixed texts (English, one Korean message) and the choices it
// makes from the environment before anything is shown.
#include <string>

namespace launchertext {
extern const char* const WindowClass;   // "VT9ExeSetupWin"
extern const char* const MutexName;     // "Velmora_VT9ExeSetup"
extern const char* const Caption;       // every message box and the window at first
extern const char* const AlreadyRunningEnglish;
extern const char* const AlreadyRunningKorean; // UTF-8
extern const char* const DefaultTitle;  // "Application"
extern const char* const TitleSuffix;   // " Setup"
extern const char* const StatusAtStart; // "..."
extern const char* const SetupButton;
extern const char* const CancelButton;
extern const char* const FolderFailed;
extern const char* const ExtractFailed;
extern const char* const CheckExtractFailed;
extern const char* const InnerSetupRunning;
extern const char* const RemovingFiles;
extern const char* const NoDisplayNoAnswer;
extern const char* const ConsolePrompt;
} // namespace launchertext

// "File does not seem to be perfect." with the maker's web address.
std::string DamagedFileMessage();
// The notice line at the foot of the window.
std::string NoticeLine();

// `text` with control bytes replaced by '?', for a terminal or a log: a
// package's title or a refused name must not drive the terminal.
std::string PrintableText(const std::string& text);

// A function that reads an environment variable (nullptr when unset); the
// process environment by default, a table in tests.
using EnvLookup = const char* (*)(const char*);

// True when the user's language (LC_ALL, else LC_MESSAGES, else LANG, the
// first that is set and not empty) is Korean: its language code is "ko".
bool IsKoreanUser(EnvLookup env = nullptr);

std::string AlreadyRunningMessage(EnvLookup env = nullptr);

enum class LaunchMode {
    Window,  // a display (or an explicit Qt platform) is there
    Console, // no display: texts on standard error, no window
};
enum class Attended {
    Ask,        // wait for Setup or Cancel
    Unattended, // VT9EXESETUP_UNATTENDED=1: Setup at once, messages only logged
};

LaunchMode ChooseLaunchMode(EnvLookup env = nullptr);
Attended ChooseAttended(EnvLookup env = nullptr);
