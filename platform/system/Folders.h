#pragma once
// Folder lookups and the checks that make a folder safe to keep private
// files in. The functions take their inputs as arguments so that the checks
// can be tried on planted folders; PosixSystem feeds them the environment.
// Every folder returned ends with '/'.

#include <sys/types.h>

#include <string>

namespace plat {

// One path component made from any text: letters, digits, '_', '-' and '.'
// (not leading) stay, every other byte becomes %HH; very long names are cut
// and given a hash of the whole, so distinct names stay distinct.
std::string SafeFileName(const std::string& name);
// 16 hex digits (FNV-1a, 64 bits) of `text`: short, stable names.
std::string NameHash(const std::string& text);
// ASCII letters upper-cased: a window class names the same running copy
// in any case.
std::string UpperAscii(std::string text);

// Creates `path` (0700) when it is missing, then accepts it only when it is a
// real folder (not a link) owned by `owner`; a mode wider than 0700 is
// narrowed. False, with nothing changed, for anything else.
[[nodiscard]] bool EnsurePrivateDir(const std::string& path, uid_t owner);
// The same test without creating or changing anything; the mode must
// already be private.
bool IsPrivateDir(const std::string& path, uid_t owner);

std::string WithSlash(std::string folder);

std::string ExecutableDir(); // from /proc/self/exe
std::string HomeDir();       // $HOME when absolute, else the password entry
std::string ConfigHomeDir(); // $XDG_CONFIG_HOME when absolute, else ~/.config/
std::string TempBaseDir();   // $TMPDIR when absolute, else /tmp/

// XDG_DOCUMENTS_DIR from <configHome>user-dirs.dirs ("$HOME/..." or an
// absolute path), else <home>Documents/.
std::string DocumentsDirFrom(const std::string& configHome, const std::string& home);

// $XDG_RUNTIME_DIR when it is a private folder of `uid`, else
// <tmpBase>velmora-runtime-<uid>/ made private; empty when neither is safe.
// The fallback is a fixed name so that every process of the user meets there.
std::string ResolveRuntimeDir(const char* xdgRuntimeDir, const std::string& tmpBase, uid_t uid);

// <tmpBase>orvanta-<uid>/ made private; when that name is taken by something
// unsafe, a fresh private folder <tmpBase>orvanta-<uid>-XXXXXX/. Empty when
// nothing can be made.
std::string ResolveTempDir(const std::string& tmpBase, uid_t uid);

} // namespace plat
