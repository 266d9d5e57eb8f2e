#pragma once
// A language whose texts are long: every text of the shipped English file
// grown by half again or more (six characters at least) with long words,
// the language's own name and version kept.
#include "core/LanguageFile.h"
#include "core/Settings.h"
#include "platform/system/RecordingSystem.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace testsupport {

inline std::string LongerTexts(const std::string& language)
{
    std::istringstream in(language);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        const bool text = eq != std::string::npos && line[0] != ';' && line[0] != '[' && eq + 1 < line.size() &&
                          line.compare(0, eq, "Language") != 0 && line.compare(0, eq, "Version") != 0;
        if (text) {
            const size_t extra = std::max<size_t>(6, line.size() - eq - 1);
            for (size_t i = 0, start = line.size(); line.size() - start < extra; ++i)
                line += i % 2 ? " wording" : " longer";
        }
        out += line + "\n";
    }
    return out;
}

// The shipped English file beside the test's binary.
inline std::string ShippedEnglish()
{
    std::ifstream in(BinDir() + "/Language/English.ini");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `system`'s program folder is the build's, its English the open language.
inline void UseShippedEnglish(plat::RecordingSystem& system, plat::RecordingSystem::Folders folders = {})
{
    folders.exe = BinDir() + "/";
    system.SetFolders(folders);
    LanguageFile = LanguageDir() + "English.ini";
    LoadLanguageFile();
}

// A program folder of the test's own: the build's folders (pictures, sounds)
// linked in, and a language folder whose English.ini holds the long texts
// (so that the program's own choice of language takes them).
class LongTextsFolder {
public:
    LongTextsFolder()
    {
        namespace fs = std::filesystem;
        for (const fs::directory_entry& e : fs::directory_iterator(BinDir()))
            if (e.is_directory() && e.path().filename() != "Language")
                fs::create_directory_symlink(e.path(), fs::path(m_dir.str()) / e.path().filename());
        fs::create_directories(m_dir.str() + "/Language");
        std::ofstream(LanguagePath()) << LongerTexts(ShippedEnglish());
    }
    // With a slash at the end, as the system layer gives the program folder.
    std::string Exe() const { return m_dir.str() + "/"; }
    std::string LanguagePath() const { return m_dir.str() + "/Language/English.ini"; }

    // `system`'s program folder becomes this one (its other folders as
    // given) and the long texts are the open language.
    void Use(plat::RecordingSystem& system, plat::RecordingSystem::Folders folders = {}) const
    {
        folders.exe = Exe();
        system.SetFolders(folders);
        LanguageFile = LanguagePath();
        LoadLanguageFile();
    }

private:
    TempDir m_dir;
};

// Runs `check(longTexts)` with the shipped English, then with the long texts,
// each as `system`'s open language, closed again after the check.
template <class Check>
void InEachLanguage(plat::RecordingSystem& system, Check&& check)
{
    for (const bool longTexts : {false, true}) {
        LongTextsFolder texts;
        if (longTexts)
            texts.Use(system);
        else
            UseShippedEnglish(system);
        check(longTexts);
        CloseLanguageFile();
    }
}

} // namespace testsupport
