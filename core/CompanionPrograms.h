#pragma once
// Starting the companion programs and the desktop's viewers for the user.
// On Linux the companions are what a desktop has: the player is the
// desktop's default application for the last recording (opened through the
// system layer's opener), the CPU-usage tool is the installed system monitor,
// and the shutdown after a capture is the login manager's power-off.
// Programs are started with an argv list (never through a shell), so a
// folder with blanks stays one argument.
// The player, the viewer and the folder functions work on the current folder,
// which the main window sets to SaveFolder first. UI thread.

#include <string>

// The system monitors looked for on PATH, in this order.
inline constexpr const char* kSystemMonitors[] = {"gnome-system-monitor", "plasma-systemmonitor", "ksysguard",
                                                  "xfce4-taskmanager",    "mate-system-monitor",  "lxtask"};
// What the capture types write and a player plays.
inline constexpr const char* kRecordingExtensions[] = {".avi", ".wmv", ".wma", ".wav", ".mp3", ".ogg",
                                                       ".rm",  ".rmvb", ".ra", ".mov"};

// Opens the last recording of the current folder with the desktop's default
// application. When there is none, or the opener cannot be started, and
// showError is set, an error box says which. True when the opener started.
bool RunSiblingPlayer(bool showError);
// Starts the first system monitor of kSystemMonitors found on PATH; when
// none is installed (or it cannot start) an error box names what is missing.
bool RunCpuUsageTool();
// Asks the system to power off. When it refuses, an error box gives its
// reason and the result is false: the program stays open. `force` makes no
// difference here: the login manager ends the other programs either way.
bool RunShutdownTool(bool force);

// The most recently changed file of `folder` with a kRecordingExtensions
// ending (any letter case); among equal times the greatest name. "" when none.
std::string FindLastRecording(const std::string& folder);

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
