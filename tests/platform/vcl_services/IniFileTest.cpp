/*
 * Checks how TIniFile parses text and answers lookups. A table of small inputs goes through
 * FromText and ReadString, one rule per row: trimming, quotes, comments, duplicates, line endings,
 * byte order marks and UTF-16. Separate tests then cover listing, loading from disk, the size
 * limit, very long lines and random or truncated input. Lookups pass a default that differs from
 * the expected answer wherever a missing key must be told from a found one.
 */
#include "platform/vcl/IniFile.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using plat::TIniFile;

// A literal with embedded NUL bytes, taken whole.
#define BYTES(lit) std::string(lit, sizeof(lit) - 1)

// Rows are filled by position, so the field order matters. The text is a std::string because some
// inputs hold NUL bytes, which a plain char pointer would cut short.
struct ReadCase {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    const char* expected; // the default is "<dflt>"
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name on failure;
// without it the parameter would be shown as raw bytes.
std::ostream& operator<<(std::ostream& os, const ReadCase& c)
{
    return os << c.name;
}

class IniRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, AnswersAsTheLanguageFilesNeed)
{
    const ReadCase& c = GetParam();
    const TIniFile ini = TIniFile::FromText(c.text);
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<dflt>"), c.expected);
}

// CRLF endings on purpose: a parser that split on LF alone and kept the CR would answer "OK\r" in
// the plain case.
const std::string kBasic = "[Common]\r\nOk=OK\r\nCancel = Cancel \r\n";

// Some rows need working out. In one_pair_only, ""x"" loses just its outer quotes and leaves "x".
// In first_section_wins the second [s] is not merged into [S], so b is missing. In
// utf16le_with_mark the bytes 41 D5 are the unit D541, which is ED 95 81 in UTF-8. In
// utf16_odd_tail the single byte left after v becomes U+FFFD, or EF BF BD.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniRead,
    ::testing::Values(
        ReadCase{"plain", kBasic, "Common", "Ok", "OK"},
        ReadCase{"section_case", kBasic, "COMMON", "Ok", "OK"},
        ReadCase{"key_case", kBasic, "common", "oK", "OK"},
        ReadCase{"blanks_trimmed", "[ S ]\n\t key \t=\t  a value  \t\n", "S", "key", "a value"},
        ReadCase{"inner_blanks_kept", "[S]\nk=a  b\n", "S", "k", "a  b"},
        ReadCase{"quotes_stripped", "[S]\nk=\"  padded  \"\n", "S", "k", "  padded  "},
        ReadCase{"one_pair_only", "[S]\nk=\"\"x\"\"\n", "S", "k", "\"x\""},
        ReadCase{"lone_quote_kept", "[S]\nk=\"open\n", "S", "k", "\"open"},
        ReadCase{"single_char_quote", "[S]\nk=\"\n", "S", "k", "\""},
        ReadCase{"inner_quotes_kept", "[S]\nk=say \"hi\"\n", "S", "k", "say \"hi\""},
        ReadCase{"empty_value_is_not_missing", "[S]\nk=\n", "S", "k", ""},
        ReadCase{"empty_quotes", "[S]\nk=\"\"\n", "S", "k", ""},
        ReadCase{"equals_in_value", "[S]\nk=a=b\n", "S", "k", "a=b"},
        ReadCase{"slashes_untouched", "[S]\nk=one//two\n", "S", "k", "one//two"},
        ReadCase{"utf8_bom", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "v"},
        ReadCase{"bom_only_at_start", "[S]\nk=\xEF\xBB\xBFv\n", "S", "k", "\xEF\xBB\xBFv"},
        ReadCase{"utf8_value", "[S]\nk=\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4\n", "S", "k", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},
        ReadCase{"comment_line", "[S]\n;k=hidden\nk=shown\n", "S", "k", "shown"},
        ReadCase{"indented_comment", "[S]\n   ; k=hidden\n", "S", "k", "<dflt>"},
        ReadCase{"semicolon_in_value", "[S]\nk=a ; b\n", "S", "k", "a ; b"},
        ReadCase{"commented_section", ";[S]\nk=v\n", "S", "k", "<dflt>"},
        ReadCase{"first_key_wins", "[S]\nk=first\nK=second\n", "S", "k", "first"},
        ReadCase{"first_section_wins", "[S]\na=1\n[s]\nb=2\n", "S", "b", "<dflt>"},
        ReadCase{"other_section_not_read", "[A]\nk=a\n[B]\nk=b\n", "B", "k", "b"},
        ReadCase{"missing_key", kBasic, "Common", "Nope", "<dflt>"},
        ReadCase{"missing_section", kBasic, "Other", "Ok", "<dflt>"},
        ReadCase{"key_before_any_section", "k=v\n[S]\n", "S", "k", "<dflt>"},
        ReadCase{"line_without_equals", "[S]\njunk line\nk=v\n", "S", "junk line", "<dflt>"},
        ReadCase{"lf_endings", "[S]\nk=v\nj=w", "S", "j", "w"},
        ReadCase{"cr_endings", "[S]\rk=v\rj=w\r", "S", "j", "w"},
        ReadCase{"no_trailing_newline", "[S]\nk=v", "S", "k", "v"},
        ReadCase{"nul_ends_line", BYTES("[S]\nk=ab\0cd\nj=w\n"), "S", "k", "ab"},
        ReadCase{"nul_then_next_line", BYTES("[S]\nk=ab\0cd\nj=w\n"), "S", "j", "w"},
        ReadCase{"unclosed_section_bracket", "[S\nk=v\n", "S", "k", "v"},
        ReadCase{"utf16le_with_mark", BYTES("\xFF\xFE[\0S\0]\0\n\0k\0=\0\x41\xD5\n\0"), "S", "k", "\xED\x95\x81"},
        ReadCase{"utf16be_with_mark", BYTES("\xFE\xFF\0[\0S\0]\0\n\0k\0=\0v"), "S", "k", "v"},
        ReadCase{"utf16_odd_tail", BYTES("\xFF\xFE[\0S\0]\0\n\0k\0=\0v\0x"), "S", "k", "v\xEF\xBF\xBD"}));

TEST(IniFile, ListsSectionsAndKeysOnceInFileOrder)
{
    const TIniFile ini = TIniFile::FromText("[Information]\nLanguage=English\nVersion=1.0\n"
                                            "[Common]\nOk=OK\n;Hidden=x\nCancel=Cancel\nOK=dup\n"
                                            "[information]\nExtra=1\n");
    // The later [information] differs only in case, so it adds no second entry, and its Extra key
    // is absent from the list below. Likewise OK=dup repeats Ok, and the first spelling is the one
    // listed.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Information", "Common"}));
    EXPECT_EQ(ini.ReadSection("COMMON"), (std::vector<std::string>{"Ok", "Cancel"}));
    EXPECT_EQ(ini.ReadSection("Information"), (std::vector<std::string>{"Language", "Version"}));
    EXPECT_TRUE(ini.ReadSection("Nope").empty());
    EXPECT_TRUE(ini.SectionExists("common"));
    EXPECT_FALSE(ini.SectionExists("Nope"));
    EXPECT_TRUE(ini.ValueExists("Common", "cancel"));
    EXPECT_FALSE(ini.ValueExists("Common", "Hidden"));
}

TEST(IniFile, ReadsFromDiskOnceAndIgnoresLaterChanges)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("English.ini");
    testsupport::WriteFileBytes(path, "\xEF\xBB\xBF[Information]\r\nLanguage=English\r\n");
    const TIniFile ini(path);
    EXPECT_TRUE(ini.Loaded());
    EXPECT_EQ(ini.FileName(), path);
    // Same path, new content: the object must keep answering from what it read at construction.
    testsupport::WriteFileBytes(path, "[Information]\r\nLanguage=Changed\r\n");
    EXPECT_EQ(ini.ReadString("Information", "Language", "???"), "English");
}

TEST(IniFile, MissingUnreadableOrOversizedFilesAnswerDefaults)
{
    testsupport::TempDir dir;
    const TIniFile missing(dir.file("none.ini"));
    EXPECT_FALSE(missing.Loaded());
    EXPECT_EQ(missing.ReadString("Information", "Language", "???"), "???");
    EXPECT_TRUE(missing.ReadSections().empty());

    const TIniFile folder(dir.str()); // a directory is not a file
    EXPECT_FALSE(folder.Loaded());

    const std::string big = dir.file("big.ini");
    // Eight bytes of valid text plus MaxFileBytes of filler puts the file eight bytes over the
    // limit. The key stands at the very start, so a reader that merely truncated would still find
    // v; getting the default shows the file is refused whole.
    testsupport::WriteFileBytes(big, "[S]\nk=v\n" + std::string(TIniFile::MaxFileBytes, ';'));
    const TIniFile oversized(big);
    EXPECT_FALSE(oversized.Loaded());
    EXPECT_EQ(oversized.ReadString("S", "k", "dflt"), "dflt");
}

TEST(IniFile, HugeLineIsReadWhole)
{
    const std::string value(2 * 1024 * 1024, 'x');
    const TIniFile ini = TIniFile::FromText("[S]\nk=" + value + "\nj=after\n");
    EXPECT_EQ(ini.ReadString("S", "k", ""), value);
    // The key after the 2 MiB value shows that parsing resumes at the right place.
    EXPECT_EQ(ini.ReadString("S", "j", ""), "after");
}

// Random bytes, and valid text cut at every length: never a crash, never a
// read past the end (the sanitizer build checks the latter).
TEST(IniFile, GarbageNeverCrashes)
{
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(std::size_t(rng() % 600), '\0');
        for (char& c : bytes) {
            const unsigned r = rng() % 16;
            // Five of the sixteen outcomes are structural characters, so sections and keys do turn
            // up in the noise; the rest take the low byte of a fresh draw.
            c = r == 0 ? '[' : r == 1 ? ']' : r == 2 ? '=' : r == 3 ? '\n' : r == 4 ? '"' : char(rng());
        }
        const TIniFile ini = TIniFile::FromText(bytes);
        // Listing and lookup must agree: whatever name the parser lists, however odd, has to be
        // found again.
        for (const std::string& s : ini.ReadSections())
            for (const std::string& k : ini.ReadSection(s))
                EXPECT_TRUE(ini.ValueExists(s, k));
    }
    // BYTES is needed here, since a plain literal would end at the first NUL, right after the
    // bracket. Odd cut lengths below split a 16-bit unit, and a length of 1 splits the mark
    // itself.
    const std::string text = BYTES("\xFF\xFE[\0S\0]\0\n\0k\0=\0v\0");
    const std::string valid = "\xEF\xBB\xBF[Sec]\r\nkey = \"value\"\r\n;c\r\n";
    // Runs from the empty prefix to the whole text inclusive; the answers are dropped because only
    // surviving the call matters.
    for (std::size_t n = 0; n <= valid.size(); ++n)
        TIniFile::FromText(std::string_view(valid).substr(0, n)).ReadString("Sec", "key", "");
    for (std::size_t n = 0; n <= text.size(); ++n)
        TIniFile::FromText(std::string_view(text).substr(0, n)).ReadString("S", "k", "");
}

TEST(IniFile, ShippedEnglishFileHasItsInformation)
{
    const TIniFile ini(testsupport::SourceDir() + "/data/Language/English.ini");
    // Stops here if loading fails, as the reads below would then only return their defaults. The
    // version is checked just for being present, so changing it in the file does not break the
    // test.
    ASSERT_TRUE(ini.Loaded());
    EXPECT_EQ(ini.ReadString("Information", "Language", "???"), "English");
    EXPECT_NE(ini.ReadString("Information", "Version", "???"), "???");
}

} // namespace
