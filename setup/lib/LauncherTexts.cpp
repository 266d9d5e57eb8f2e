/*
 * Holds the launcher's fixed texts and turns environment variables into its choices of language,
 * window or console, and asking or not. All those choices read through Env, which treats an empty
 * variable like an unset one, so they agree on what counts as set. A caller may pass its own
 * lookup function instead of the process environment.
 */
#include "setup/lib/LauncherTexts.h"

#include <cstdlib>
#include <cstring>

#ifndef VT9_MAKER_WEB_ADDRESS
// Both texts here are defaults that a build can replace by defining the macro.
#define VT9_MAKER_WEB_ADDRESS "https://www.velmora.com"
#endif
#ifndef VT9_NOTICE_LINE
#define VT9_NOTICE_LINE "Copyright (C) Velmora. All rights reserved."
#endif

namespace launchertext {
const char* const WindowClass = "VT9ExeSetupWin";
const char* const MutexName = "Velmora_VT9ExeSetup";
const char* const Caption = "Velmora Setup";
const char* const AlreadyRunningEnglish = "Install program is running already.\n\nWait for a moment, please. And try again.";
const char* const AlreadyRunningKorean = "설치 프로그램이 이미 실행중입니다.\n\n잠시 기다리신 후에 다시 시도하여 주십시오.";
const char* const DefaultTitle = "Application";
const char* const TitleSuffix = " Setup";
const char* const StatusAtStart = "...";
const char* const SetupButton = "Setup";
const char* const CancelButton = "Cancel";
const char* const FolderFailed = "Fail to Create Directory.";
const char* const ExtractFailed = "Fail to extract files.";
const char* const CheckExtractFailed = "Fail to extract install check file.";
const char* const InnerSetupRunning = "InstallShield Wizard ...";
const char* const RemovingFiles = "Removing temporary files ...";
const char* const NoDisplayNoAnswer =
    "No display and no terminal to ask on. Set VT9EXESETUP_UNATTENDED=1 to install without asking.";
const char* const ConsolePrompt = "Press Enter to set up, or type c and Enter to cancel: ";
} // namespace launchertext

namespace {

// The pointer comes straight from the lookup and is not copied, so it is meant for immediate use.
const char* Env(EnvLookup env, const char* name)
{
    const char* v = env ? env(name) : std::getenv(name);
    return (v && *v) ? v : nullptr;
}

} // namespace

std::string DamagedFileMessage()
{
    return std::string("File does not seem to be perfect.\n\nGet again original file from Velmora.\n\n")
        + VT9_MAKER_WEB_ADDRESS;
}

std::string NoticeLine() { return VT9_NOTICE_LINE; }

std::string PrintableText(const std::string& text)
{
    std::string out = text;
    // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be negative,
    // pass the < 0x20 test and become '?'. Each replacement is one byte for one, so the length
    // stays the same.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return out;
}

// The first variable that is set decides alone: LC_ALL=en_US.UTF-8 with LANG=ko_KR.UTF-8 is not
// Korean. The third character is looked at only after "ko" matched, so a shorter value is not read
// past its terminator.
bool IsKoreanUser(EnvLookup env)
{
    const char* locale = Env(env, "LC_ALL");
    if (!locale)
        locale = Env(env, "LC_MESSAGES");
    if (!locale)
        locale = Env(env, "LANG");
    if (!locale)
        return false;
    // "ko", "ko_KR", "ko_KR.UTF-8", "ko@..."; not "kok" (Konkani). strchr
    // also finds the terminator, so a bare "ko" counts.
    return std::strncmp(locale, "ko", 2) == 0 && std::strchr("_.@", locale[2]) != nullptr;
}

std::string AlreadyRunningMessage(EnvLookup env)
{
    return IsKoreanUser(env) ? launchertext::AlreadyRunningKorean : launchertext::AlreadyRunningEnglish;
}

LaunchMode ChooseLaunchMode(EnvLookup env)
{
    // The value does not matter, only that one is set; an explicit Qt platform selects the window
    // even without a display.
    if (Env(env, "DISPLAY") || Env(env, "WAYLAND_DISPLAY") || Env(env, "QT_QPA_PLATFORM"))
        return LaunchMode::Window;
    return LaunchMode::Console;
}

Attended ChooseAttended(EnvLookup env)
{
    const char* v = Env(env, "VT9EXESETUP_UNATTENDED");
    // Nothing but exactly "1" switches the questions off; "yes" or "01" still asks.
    return (v && std::strcmp(v, "1") == 0) ? Attended::Unattended : Attended::Ask;
}
