#pragma once
// The language files: the choice and opening of the current file, the text
// reader LangStr, and the language menu.
//
// Files are INI texts "<program folder>/Language/<English language name>.ini"
// (UTF-8; see platform/vcl/IniFile.h for the reading rules). Section
// "Information" holds "Language" and "Version" for the menu; the other
// sections hold the texts by key; "//" in a value is a line break.
//
// Threads: the file is chosen, switched and closed on the UI thread only.
// LangStr may be called from any thread: the open file is swapped as a whole,
// so a reader sees either the old file or the new one.
//
// Keys: callers name the section and the key as string literals, either in
// the call itself, LangStr("Common", "NoExistQxPlayer"), or in a table of
// LangKey entries written as {"Section", "Key"}:
//     constexpr LangKey kStateTexts[] = {{"QX_MainWin", "StateIdle"}, ...};
// tests/core/LanguageKeysTest.cpp collects both forms from the sources of
// every subsystem and fails when data/Language/English.ini lacks a pair.
// A key built at run time escapes that check: keep keys literal.

#include "core/LanguageText.h"
#include "platform/vcl/Component.h"

#include <string>
#include <string_view>
#include <vector>

namespace plat {
class TMenuItem;
}

// One (section, key) pair of a key table.
struct LangKey {
    const char* section;
    const char* key;
};

// The text of `key` in `section`, "//" turned into CR LF; "---" when the key
// is missing, "xxx" when no language file is open.
std::string LangStr(std::string_view section, std::string_view key);
std::string LangStr(const LangKey& key);

// The program's language folder: GetAppDir() + "Language/".
std::string LanguageDir();

// The English name of a language from POSIX locale values, the first
// non-empty of LC_ALL, LC_MESSAGES, LANG ("ko_KR.UTF-8" -> "Korean");
// "English" for C, POSIX, unknown or missing values.
std::string EnglishLanguageName(const char* lcAll, const char* lcMessages, const char* lang);
// The same for this process's environment.
std::string UserLanguageName();

// True when `path` names a regular file directly inside `languageDir`, both
// taken canonically (so "..", doubled slashes and links cannot lead out).
bool IsInsideLanguageFolder(const std::string& path, const std::string& languageDir);

// LanguageFile := the user's language file when it exists, else English.ini
// (whether or not that exists).
void SelectDefaultLanguageFile();
// Keeps LanguageFile when it names an existing file inside the language
// folder, otherwise chooses the default; then opens it, closing the previous
// file. When no file exists, a file that was open stays open.
// A file that cannot be read or holds no texts (empty, damaged) is not
// taken when English.ini can be: UnusableLanguageFile names it (until a
// usable file is loaded), for the user to be told.
void LoadLanguageFile();
const std::string& UnusableLanguageFile();
void CloseLanguageFile();
bool LanguageFileIsOpen();

// One item of the language menu.
struct LanguageMenuEntry {
    std::string caption;  // "<Language>  <Version> -> <file name>", "???" for missing values
    std::string fileName; // without folder
    std::string path;     // dir + fileName
    bool checked = false; // path equals LanguageFile exactly
};
// The "*.ini" files of `dir` (any letter case; folders skipped) in the order
// the directory lists them.
std::vector<LanguageMenuEntry> ListLanguageFiles(const std::string& dir, const std::string& currentFile);

// Adds a radio item (group 1) per language file under `parent`, each with
// `onClick`. The file name is kept in the item's DataText.
void BuildLanguageMenu(plat::TMenuItem* parent, plat::TNotifyEvent onClick);
// The full path of the file a language item stands for ("" when the item
// holds none): LanguageDir() + the item's file name.
std::string LanguageFileOfItem(const plat::TMenuItem& item);
