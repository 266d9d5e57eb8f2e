#pragma once
// Starting the companion programs and the desktop's viewers for the user.
// The player, the CPU-usage monitor and the shutdown tool are executables in
// the program folder; on Linux their names carry no ".exe": "QXPlayZq",
// "QxCPUusage", "TAVOSysCt". Programs are started with an argv list (never
// through a shell), so a folder with blanks stays one argument.
// The player, the viewer and the folder functions work on the current folder,
// which the main window sets to SaveFolder first. UI thread.

#include <string>

inline constexpr const char* kSiblingPlayerName = "QXPlayZq";
inline constexpr const char* kCpuUsageToolName = "QxCPUusage";
inline constexpr const char* kShutdownToolName = "TAVOSysCt";

// The player with the current folder as its one argument. When it is missing
// and showError is set, the language file's (Common, NoExistQxPlayer) text
// is shown as an error. True when the executable exists.
bool RunSiblingPlayer(bool showError);
bool RunCpuUsageTool();
// "/autoshutdown", or "/autoshutdown/force" when force is set.
bool RunShutdownTool(bool force);

// Shows the first image of the current folder (else the folder itself) with
// the program registered for ".bmp" files, else with the desktop's opener.
void ViewLastImage();
// Opens the current folder with the desktop's file manager (useExplorer
// makes no difference on Linux: the desktop's opener shows a folder in a new
// file-manager window either way).
void OpenSaveFolder(bool useExplorer);

// A ".jpg", then ".jpeg", then ".bmp" file of `folder`; "" when none.
std::string FindCaptureImage(const std::string& folder);
// The first file of `folder` whose name ends with `ext` (any letter case),
// in the order the folder lists them; folders are skipped. "" when none.
std::string FindFirstFileByExt(const std::string& folder, const std::string& ext);

// The program registered in HKCR for files of `ext` under `verb`: the
// command's text up to and with its first ".exe" (lower-cased), without a
// leading quote; "" when a key is missing or no such file exists.
std::string GetRegisteredOpenCommand(const std::string& ext, const std::string& verb);
// The pure part: command text -> program path before the file test.
std::string ProgramOfOpenCommand(const std::string& command);
