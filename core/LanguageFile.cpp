/*
 * Picks one INI file of interface texts, opens it and answers lookups from it, and lists the
 * language folder for a menu. LoadLanguageFile checks LanguageFile, falls back through
 * SelectDefaultLanguageFile or to English.ini, and publishes the reader in g_langIniFile, from
 * which LangStr takes its own reference. LanguageFileOfItem turns a menu item back into a path but
 * opens nothing; a switch needs LanguageFile set and LoadLanguageFile run again.
 */
#include "core/LanguageFile.h"

#include "core/Folders.h"
#include "core/Settings.h"
#include "core/TextTrim.h"
#include "platform/vcl/IniFile.h"
#include "platform/vcl/Menu.h"

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>

namespace {

// The open file, swapped whole so that readers on other threads never see a
// half-replaced reader.
std::atomic<std::shared_ptr<const plat::TIniFile>> g_langIniFile;

bool IsRegularFile(const std::string& path)
{
    // stat follows links, so a link to a regular file passes as well.
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct LanguageName {
    const char* code;
    const char* name;
};
// Several codes may share a name: "nb", "nn" and "no" all lead to Norwegian.ini.
constexpr LanguageName kLanguages[] = {
    {"ar", "Arabic"},     {"bg", "Bulgarian"},  {"ca", "Catalan"},    {"cs", "Czech"},
    {"da", "Danish"},     {"de", "German"},     {"el", "Greek"},      {"en", "English"},
    {"es", "Spanish"},    {"et", "Estonian"},   {"fa", "Persian"},    {"fi", "Finnish"},
    {"fr", "French"},     {"he", "Hebrew"},     {"hi", "Hindi"},      {"hr", "Croatian"},
    {"hu", "Hungarian"},  {"id", "Indonesian"}, {"it", "Italian"},    {"ja", "Japanese"},
    {"ko", "Korean"},     {"lt", "Lithuanian"}, {"lv", "Latvian"},    {"ms", "Malay"},
    {"nb", "Norwegian"},  {"nl", "Dutch"},      {"nn", "Norwegian"},  {"no", "Norwegian"},
    {"pl", "Polish"},     {"pt", "Portuguese"}, {"ro", "Romanian"},   {"ru", "Russian"},
    {"sk", "Slovak"},     {"sl", "Slovenian"},  {"sr", "Serbian"},    {"sv", "Swedish"},
    {"th", "Thai"},       {"tr", "Turkish"},    {"uk", "Ukrainian"},  {"vi", "Vietnamese"},
    {"zh", "Chinese"},
};

} // namespace

std::string LangStr(std::string_view section, std::string_view key)
{
    // The local reference keeps the reader alive for this call even if another thread replaces or
    // closes the file meanwhile.
    const std::shared_ptr<const plat::TIniFile> ini = g_langIniFile.load();
    if (!ini)
        return "xxx";
    std::string text = ini->ReadString(section, key, "---");
    UnescapeLangText(text);
    return text;
}

std::string LangStr(const LangKey& key) { return LangStr(key.section, key.key); }

std::string LanguageDir() { return GetAppDir() + "Language/"; }

std::string EnglishLanguageName(const char* lcAll, const char* lcMessages, const char* lang)
{
    const char* value = nullptr;
    // The first non-empty value decides even when it names no known language: LC_ALL "C" with LANG
    // "de_DE" gives English, not German.
    for (const char* candidate : {lcAll, lcMessages, lang})
        if (!value && candidate && *candidate)
            value = candidate;
    if (!value)
        return "English";
    std::string code;
    // Territory, encoding and modifier are cut off: "pt_BR.UTF-8" leaves "pt", so Portuguese.
    for (const char* p = value; *p && *p != '_' && *p != '.' && *p != '@' && *p != '-'; ++p)
        code += char(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p);
    for (const LanguageName& l : kLanguages)
        if (code == l.code)
            return l.name;
    return "English";
}

std::string UserLanguageName()
{
    return EnglishLanguageName(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

bool IsInsideLanguageFolder(const std::string& path, const std::string& languageDir)
{
    if (path.empty() || languageDir.empty() || !IsRegularFile(path))
        return false;
    std::error_code ec;
    // Resolving links and ".." first means a link inside the folder that points elsewhere fails
    // the comparison below. The error code keeps a vanished file from throwing.
    const std::filesystem::path file = std::filesystem::canonical(path, ec);
    if (ec)
        return false;
    const std::filesystem::path dir = std::filesystem::canonical(languageDir, ec);
    if (ec)
        return false;
    // Only the direct parent counts, so a file in a subfolder is refused.
    return file.parent_path() == dir;
}

void SelectDefaultLanguageFile()
{
    const std::string dir = LanguageDir();
    LanguageFile = dir + UserLanguageName() + ".ini";
    if (!IsRegularFile(LanguageFile))
        LanguageFile = dir + "English.ini";
}

namespace {
std::string g_unusableLanguageFile; // UI thread

// Read, and holds texts beside its Information section.
bool HoldsTexts(const plat::TIniFile& ini)
{
    if (!ini.Loaded())
        return false;
    // A file with nothing but Information could fill a menu line yet translate nothing, and a
    // section without keys counts as absent.
    for (const std::string& section : ini.ReadSections())
        if (section != "Information" && !ini.ReadSection(section).empty())
            return true;
    return false;
}
} // namespace

void LoadLanguageFile()
{
    if (!IsInsideLanguageFolder(LanguageFile, LanguageDir()))
        SelectDefaultLanguageFile();
    // After the default was chosen this means English.ini is missing too; returning here leaves
    // the open reader and the unusable name untouched.
    if (!IsRegularFile(LanguageFile))
        return;
    auto ini = std::make_shared<const plat::TIniFile>(LanguageFile);
    g_unusableLanguageFile.clear();
    if (!HoldsTexts(*ini)) {
        // Noted before the fallback is tried, so the name survives when English replaces the file.
        // If English.ini cannot help either, the unusable reader is still published and LangStr
        // answers "---" for its missing keys.
        g_unusableLanguageFile = LanguageFile;
        const std::string english = LanguageDir() + "English.ini";
        if (LanguageFile != english && IsRegularFile(english)) {
            auto fallback = std::make_shared<const plat::TIniFile>(english);
            if (HoldsTexts(*fallback)) {
                // LanguageFile must follow the reader, since BuildLanguageMenu uses it to mark the
                // current entry.
                LanguageFile = english;
                ini = std::move(fallback);
            }
        }
    }
    CloseLanguageFile();
    g_langIniFile.store(std::move(ini));
}

const std::string& UnusableLanguageFile() { return g_unusableLanguageFile; }

void CloseLanguageFile()
{
    g_langIniFile.store(nullptr);
}

bool LanguageFileIsOpen() { return g_langIniFile.load() != nullptr; }

std::vector<LanguageMenuEntry> ListLanguageFiles(const std::string& dirIn, const std::string& currentFile)
{
    std::vector<LanguageMenuEntry> entries;
    const std::string dir = WithTrailingSlash(dirIn);
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return entries;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // The length test drops a file called just ".ini", which has no language name.
        if (name.size() <= 4 || !EndsWithNoCase(name, ".ini"))
            continue;
        const std::string path = dir + name;
        if (!IsRegularFile(path))
            continue;
        // Each file gets a short-lived reader of its own, so listing leaves the open language file
        // alone.
        const plat::TIniFile ini(path);
        LanguageMenuEntry item;
        item.fileName = name;
        item.path = path;
        item.caption = ini.ReadString("Information", "Language", "???") + "  " +
                       ini.ReadString("Information", "Version", "???") + " -> " + name;
        // Plain text comparison: the same file reached by another spelling of the path is not
        // marked.
        item.checked = currentFile == path;
        entries.push_back(std::move(item));
    }
    ::closedir(d);
    return entries;
}

void BuildLanguageMenu(plat::TMenuItem* parent, plat::TNotifyEvent onClick)
{
    if (!parent)
        return;
    for (const LanguageMenuEntry& entry : ListLanguageFiles(LanguageDir(), LanguageFile)) {
        auto* item = new plat::TMenuItem(parent);
        item->SetGroupIndex(1);
        item->SetRadioItem(true);
        item->SetCaption(entry.caption);
        // The caption is only for display; LanguageFileOfItem rebuilds the path from this name.
        item->SetDataText(entry.fileName);
        item->OnClick = onClick;
        parent->Add(item);
        if (entry.checked)
            item->SetChecked(true);
    }
}

std::string LanguageFileOfItem(const plat::TMenuItem& item)
{
    const std::string& name = item.DataText();
    // Only a plain file name: the data is ours, but a path must never come of it.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return {};
    return LanguageDir() + name;
}
