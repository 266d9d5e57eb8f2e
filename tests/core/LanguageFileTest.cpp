/*
 * These tests drive the language texts end to end: a case writes ini files into the language
 * folder, sets LC_ALL, calls LoadLanguageFile and compares what LangStr then returns. The global
 * LanguageFile is both input and output of a load: it holds the stored choice beforehand and the
 * path used or tried afterwards. A case must therefore set or clear it before each load that
 * should be decided afresh. The remaining cases check the slash conversion, the mapping from
 * locale to language name, and the language menu, whose items lead back to a file.
 */
#include "CoreFixture.h"
#include "core/LanguageFile.h"
#include "platform/vcl/Menu.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

// Pairs are taken from the left and a leftover slash stays: in "one///two" the first two slashes
// become a line break and the third is kept, while four slashes give two breaks. The rule knows no
// exceptions, so the "//" of a web address is converted as well.
TEST(UnescapeLangText, SlashPairsBecomeLineBreaks)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"one//two", "one\r\ntwo"},
        {"one///two", "one\r\n/two"},
        {"one////two", "one\r\n\r\ntwo"},
        {"//", "\r\n"},
        {"a/b", "a/b"},
        {"http://x", "http:\r\nx"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        UnescapeLangText(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(EnglishLanguageName, FromTheLocaleVariables)
{
    EXPECT_EQ(EnglishLanguageName("ko_KR.UTF-8", nullptr, nullptr), "Korean");
    // The first argument that is neither null nor empty decides: "" is passed over, and
    // "de_DE@euro" wins over the "fr_FR" behind it.
    EXPECT_EQ(EnglishLanguageName("", "de_DE@euro", "fr_FR"), "German");
    EXPECT_EQ(EnglishLanguageName(nullptr, nullptr, "pt_BR.UTF-8"), "Portuguese");
    EXPECT_EQ(EnglishLanguageName(nullptr, nullptr, "C.UTF-8"), "English");
    EXPECT_EQ(EnglishLanguageName("POSIX", nullptr, nullptr), "English");
    EXPECT_EQ(EnglishLanguageName(nullptr, nullptr, nullptr), "English");
    // A value that matches no known language gives English; it is not passed through, so the text
    // of the variable never appears in the result, whatever it holds.
    EXPECT_EQ(EnglishLanguageName("xx_YY", nullptr, nullptr), "English");
    EXPECT_EQ(EnglishLanguageName("../../etc/passwd", nullptr, nullptr), "English");
}

class LanguageFileTest : public CoreFixture {
protected:
    // The last argument of setenv makes it replace a value that is already there, so a test can
    // switch locale halfway. The variable belongs to the whole process, which is why the
    // destructor removes it before the next test runs.
    void SetLang(const char* value)
    {
        ::setenv("LC_ALL", value, 1);
    }
    ~LanguageFileTest() override { ::unsetenv("LC_ALL"); }
};

// Three results must stay distinguishable: "xxx" means no file is open, "---" means the file is
// open but lacks the key, and an empty string means the key is there with an empty value.
TEST_F(LanguageFileTest, LangStrWithoutFileMissingKeyEmptyValueAndBreaks)
{
    EXPECT_EQ(LangStr("Common", "OkButton"), "xxx");
    WriteLanguage("English.ini", "[Information]\nLanguage=English\n[Common]\nOkButton=OK\nEmpty=\n"
                                 "Two=First line//Second line\n");
    SetLang("C");
    LoadLanguageFile();
    ASSERT_TRUE(LanguageFileIsOpen());
    EXPECT_EQ(LanguageFile, LangDir() + "English.ini");
    EXPECT_EQ(LangStr("Common", "OkButton"), "OK");
    // Section and key are both matched without regard to letter case.
    EXPECT_EQ(LangStr("common", "okbutton"), "OK");
    EXPECT_EQ(LangStr("Common", "Nope"), "---");
    EXPECT_EQ(LangStr("Common", "Empty"), "");
    EXPECT_EQ(LangStr("Common", "Two"), "First line\r\nSecond line");
    EXPECT_EQ(LangStr(LangKey{"Common", "OkButton"}), "OK");
    CloseLanguageFile();
    // Closing drops the texts too: the same key that gave "OK" a moment ago gives the no-file
    // marker again.
    EXPECT_EQ(LangStr("Common", "OkButton"), "xxx");
}

TEST_F(LanguageFileTest, TheUserLanguageFileIsPreferredThenEnglish)
{
    WriteLanguage("English.ini", "[Common]\nHello=Hello\n");
    WriteLanguage("Korean.ini", "[Common]\nHello=Annyeong\n");
    SetLang("ko_KR.UTF-8");
    LoadLanguageFile();
    EXPECT_EQ(LanguageFile, LangDir() + "Korean.ini");
    EXPECT_EQ(LangStr("Common", "Hello"), "Annyeong");

    // Without this the load would find the path of Korean.ini from the first half, which still
    // exists in the folder, and keep it, so the new locale would not be consulted.
    LanguageFile.clear();
    SetLang("de_DE.UTF-8"); // no German.ini
    LoadLanguageFile();
    EXPECT_EQ(LanguageFile, LangDir() + "English.ini");
    EXPECT_EQ(LangStr("Common", "Hello"), "Hello");
}

TEST_F(LanguageFileTest, AStoredFileOutsideTheFolderOrMissingIsReplaced)
{
    WriteLanguage("English.ini", "[Common]\nWho=English\n");
    WriteLanguage("German.ini", "[Common]\nWho=German\n");
    // This file exists and holds a readable text, so when its path is refused below, the cause is
    // where it lies and not that it could not be opened.
    testsupport::WriteFileBytes(AppDir() + "Evil.ini", "[Common]\nWho=Evil\n");
    SetLang("C");
    // An accepted path is kept exactly as stored, so the row with "/./" expects the same spelling
    // back. A refused path is overwritten with that of English.ini, because the locale is "C". The
    // folder itself and an empty string count as refused.
    struct Case {
        std::string stored;
        std::string expectFile;
        const char* who;
    } cases[] = {
        {LangDir() + "German.ini", LangDir() + "German.ini", "German"},
        {LangDir() + "/./German.ini", LangDir() + "/./German.ini", "German"},
        {LangDir() + "../Evil.ini", LangDir() + "English.ini", "English"},
        {AppDir() + "Evil.ini", LangDir() + "English.ini", "English"},
        {LangDir() + "Gone.ini", LangDir() + "English.ini", "English"},
        {LangDir(), LangDir() + "English.ini", "English"},
        {"", LangDir() + "English.ini", "English"},
    };
    for (const Case& c : cases) {
        LanguageFile = c.stored;
        LoadLanguageFile();
        EXPECT_EQ(LanguageFile, c.expectFile) << c.stored;
        EXPECT_EQ(LangStr("Common", "Who"), c.who) << c.stored;
    }
    // A link inside the folder that leads out of it does not pass either.
    fs::create_symlink(AppDir() + "Evil.ini", LangDir() + "Linked.ini");
    // The path as text lies inside the folder, so comparing prefixes would accept it; only
    // following the link shows where the file really is.
    LanguageFile = LangDir() + "Linked.ini";
    LoadLanguageFile();
    EXPECT_EQ(LangStr("Common", "Who"), "English");
}

TEST_F(LanguageFileTest, WithNoFileAtAllTheOpenFileStays)
{
    SetLang("C");
    LoadLanguageFile();
    EXPECT_FALSE(LanguageFileIsOpen());
    EXPECT_EQ(LanguageFile, LangDir() + "English.ini"); // the path that was tried

    WriteLanguage("English.ini", "[Common]\nWho=English\n");
    LoadLanguageFile();
    // The file is deleted after a successful load. The next load finds nothing to open and must
    // leave the earlier texts in place, so "Who" is still answered.
    fs::remove(LangDir() + "English.ini");
    LanguageFile.clear();
    LoadLanguageFile();
    EXPECT_EQ(LangStr("Common", "Who"), "English");
}

TEST_F(LanguageFileTest, DamagedFilesGiveDefaultsNotCrashes)
{
    SetLang("C");
    // A byte order mark, a section header that is not closed, a line without an equals sign and a
    // line without a key come before one sound section. Reading has to get past all of them to
    // find Key, whose surrounding quotes are dropped.
    std::string junk = "\xEF\xBB\xBF[Broken\nNoEquals\n=novalue\n[Common]\nKey=\"quoted\"\n";
    // The length 4 is needed because the literal begins with a zero byte; without it the string
    // would end up empty. The 5000 brackets form one very long broken line, and the last line has
    // no line break at its end.
    junk += std::string("\0\xff\xfe[", 4) + std::string(5000, '[') + "\nTail=1";
    WriteLanguage("English.ini", junk);
    LoadLanguageFile();
    ASSERT_TRUE(LanguageFileIsOpen());
    EXPECT_EQ(LangStr("Common", "Key"), "quoted");
    EXPECT_EQ(LangStr("Common", "Missing"), "---");
}

// A chosen file that holds no texts (empty, or damaged past reading) gives
// English.ini's texts and is named for the user; a usable one clears it.
TEST_F(LanguageFileTest, AnEmptyOrDamagedFileIsNamedAndEnglishTaken)
{
    SetLang("C");
    WriteLanguage("English.ini", "[Information]\nLanguage=English\n[Common]\nWho=English\n");
    // The middle case is a well-formed ini file, yet [Information] only describes the file, so
    // having nothing else counts as holding no texts.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {{"empty", ""}, {"information only", "[Information]\nLanguage=German\n"},
                 {"binary", std::string("\0\xff\xfe\x01", 4) + std::string(300, '\x7f')}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteLanguage("German.ini", c.bytes);
        // The load of the previous round changed LanguageFile to English.ini, so the choice has to
        // be made again each time.
        LanguageFile = LangDir() + "German.ini";
        LoadLanguageFile();
        EXPECT_EQ(UnusableLanguageFile(), LangDir() + "German.ini");
        EXPECT_EQ(LanguageFile, LangDir() + "English.ini");
        EXPECT_EQ(LangStr("Common", "Who"), "English");
    }
    WriteLanguage("German.ini", "[Common]\nWho=Deutsch\n");
    LanguageFile = LangDir() + "German.ini";
    LoadLanguageFile();
    EXPECT_EQ(UnusableLanguageFile(), "");
    EXPECT_EQ(LangStr("Common", "Who"), "Deutsch");
}

TEST_F(LanguageFileTest, ListsIniFilesWithCaptionsAndTheExactCheck)
{
    WriteLanguage("English.ini", "[Information]\nLanguage=English\nVersion=1.0\n");
    WriteLanguage("Odd.INI", "[Information]\nLanguage=Odd -> Name\n"); // no Version
    WriteLanguage("Broken.ini", "not an ini file at all");
    WriteLanguage("notes.txt", "x");
    // A folder whose name ends in .ini must not be listed. Together with notes.txt that leaves
    // three of the five entries, and "Odd.INI" shows that the extension is matched in either
    // letter case.
    fs::create_directories(LangDir() + "Folder.ini");
    const std::vector<LanguageMenuEntry> entries = ListLanguageFiles(LangDir(), LangDir() + "English.ini");
    ASSERT_EQ(entries.size(), 3u);
    int checked = 0;
    for (const LanguageMenuEntry& e : entries) {
        EXPECT_EQ(e.path, LangDir() + e.fileName);
        if (e.fileName == "English.ini")
            EXPECT_EQ(e.caption, "English  1.0 -> English.ini");
        else if (e.fileName == "Odd.INI")
            EXPECT_EQ(e.caption, "Odd -> Name  ??? -> Odd.INI");
        else
            EXPECT_EQ(e.caption, "???  ??? -> Broken.ini");
        checked += e.checked;
        EXPECT_EQ(e.checked, e.fileName == "English.ini");
    }
    EXPECT_EQ(checked, 1);
    // Another letter case is another path: no check mark.
    for (const LanguageMenuEntry& e : ListLanguageFiles(LangDir(), LangDir() + "english.ini"))
        EXPECT_FALSE(e.checked);
}

TEST_F(LanguageFileTest, MenuItemsAreRadiosThatKeepTheirFileName)
{
    WriteLanguage("English.ini", "[Information]\nLanguage=English\nVersion=1.0\n");
    // The language name itself contains an arrow followed by a path, so cutting the caption at "
    // -> " would give something other than the file name.
    WriteLanguage("Arrow.ini", "[Information]\nLanguage=A -> ../../etc/passwd\nVersion=2\n");
    LanguageFile = LangDir() + "Arrow.ini";
    plat::TMenuItem parent(nullptr);
    int clicks = 0;
    std::string clickedFile;
    BuildLanguageMenu(&parent, [&](plat::TObject* sender) {
        ++clicks;
        clickedFile = LanguageFileOfItem(*static_cast<plat::TMenuItem*>(sender));
    });
    ASSERT_EQ(parent.Count(), 2);
    plat::TMenuItem* arrow = nullptr;
    for (int i = 0; i < parent.Count(); ++i) {
        plat::TMenuItem* item = parent.Items(i);
        // Radio items that share a group index exclude one another, so checking one language
        // unchecks the rest.
        EXPECT_TRUE(item->RadioItem());
        EXPECT_EQ(item->GroupIndex(), 1);
        if (item->DataText() == "Arrow.ini")
            arrow = item;
    }
    ASSERT_NE(arrow, nullptr);
    EXPECT_TRUE(arrow->Checked());
    EXPECT_EQ(arrow->Caption(), "A -> ../../etc/passwd  2 -> Arrow.ini");
    arrow->Click();
    EXPECT_EQ(clicks, 1);
    // The file comes from the item's data, not from the caption after " -> ".
    EXPECT_EQ(clickedFile, LangDir() + "Arrow.ini");

    plat::TMenuItem stray(nullptr);
    // Item data that is more than a plain file name gives an empty result instead of a path that
    // leaves the language folder.
    stray.SetDataText("../x.ini");
    EXPECT_EQ(LanguageFileOfItem(stray), "");
}
