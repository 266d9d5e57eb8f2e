#pragma once
// Program and temporary folders, folder tests and creation, and the folder
// picker. Paths use '/', and a folder returned here ends with '/'.
// Failures come back as results (false, empty text), never as exceptions.

#include <string>

namespace plat {
class TControl;
}

// The program's folder, with a trailing '/': that of the running executable
// (from the installed system layer), where its data lies beside it (the
// build tree), else the installed data folder when that holds the data.
std::string GetAppDir();
// GetAppDir's choice for an executable in `exeDir`: `exeDir` when it holds
// "Language/", else `exeDir` + `installedData` when that does, else `exeDir`.
std::string AppDirFromExeDir(const std::string& exeDir, const std::string& installedData);
// The folder part of an executable's path: up to its last '/', kept when it
// is the root; trimmed, with a trailing '/'. "/opt/tools/orvanta" -> "/opt/tools/".
std::string AppDirFromExePath(const std::string& exePath);

// The folder of the user's settings store, for the program's other files of
// the user (the compressor states): ConfigDir() + "velmora/", as the store's
// $XDG_CONFIG_HOME/velmora/hkcu.reg. Made by whoever writes there first.
std::string GetSettingsDir();

// The program's private temporary folder (mode 0700, owned by the user, not
// a link), under $TMPDIR or /tmp; made on first use. Fixed file names such
// as the audio test recording are safe there, unlike in a shared /tmp.
// Empty when no safe folder can be had.
std::string GetTempDir();

// Whether a file can be created in `folder`. The probe "Tp4062<n>.tmp" is
// created exclusively (never through a planted link, never over a file that
// is there) and only that file of ours is deleted again.
bool IsFolderWritable(const std::string& folder);

// Creates `path` and every missing parent. True when it exists as a folder
// afterwards; false at the first prefix that cannot be made (a file in the way,
// no permission). The root of an absolute path is taken as existing.
bool CreateDirTree(const std::string& path);

// The folder picker. `owner` may be null (the active window). Returns the
// chosen folder with a trailing '/', or "" when cancelled. UI thread only.
std::string BrowseFolder(plat::TControl* owner, const std::string& title, const std::string& initialFolder);

// `folder` with one trailing '/' added when it has none (empty stays empty).
std::string WithTrailingSlash(std::string folder);
