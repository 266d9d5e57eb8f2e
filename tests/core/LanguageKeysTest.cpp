// Every (section, key) the program asks the language file for must be in
// English.ini. The pairs are collected from the sources of every subsystem:
// LangStr("Section", "Key") calls with literal arguments, the text pieces
// Lang("Section", "Key") of the options window's text rows, and the entries
// {"Section", "Key"} of LangKey tables (see core/LanguageFile.h).
#include "support/TestSupport.h"
#include "platform/vcl/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <utility>

namespace fs = std::filesystem;

namespace {

using Pair = std::pair<std::string, std::string>;

// The text with comments blanked out; string and character literals stay.
std::string StripComments(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '"' || c == '\'') {
            const size_t start = i++;
            // A backslash skips two characters, so an escaped quote does not end the literal. A
            // line break does end it, which keeps a lone quote from running on through the file.
            while (i < s.size() && s[i] != c && s[i] != '\n')
                i += s[i] == '\\' ? 2 : 1;
            // The index can stand past the end here, after a final backslash or an unclosed
            // literal, so it is clamped before the copy.
            i = std::min(i + 1, s.size());
            out.append(s, start, i - start);
        } else if (s.compare(i, 2, "//") == 0) {
            // The line break itself is left for the next round, which copies it, so the lines stay
            // apart.
            while (i < s.size() && s[i] != '\n')
                ++i;
        } else if (s.compare(i, 2, "/*") == 0) {
            const size_t end = s.find("*/", i + 2);
            i = end == std::string::npos ? s.size() : end + 2;
            // One space takes the place of the block, so the words on either side of it do not
            // join. A block that is never closed runs to the end of the text.
            out += ' ';
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Adds the pairs found in one source text to the set shared by all files. For each pair, origin
// keeps the first file that asked for it, since emplace does not replace an existing entry.
void Collect(const std::string& text, const std::string& where, std::set<Pair>& pairs,
             std::map<Pair, std::string>& origin)
{
    // The word boundary keeps FlangStr out, and both arguments must be literals without a
    // backslash, so a call that passes a variable as its section is not collected.
    static const std::regex call(R"re(\bLang(?:Str)?\s*\(\s*"([^"\\]*)"\s*,\s*"([^"\\]*)"\s*\))re");
    // Tables are read in two steps, first the whole body and then its entries. Searching for
    // entries alone would also pick up pairs of strings in braces that have nothing to do with
    // language keys.
    static const std::regex table(R"re(LangKey\s+\w+\s*\[[^\]]*\]\s*=\s*\{([^;]*)\};)re");
    static const std::regex entry(R"re(\{\s*"([^"\\]*)"\s*,\s*"([^"\\]*)"\s*\})re");
    auto add = [&](const std::smatch& m) {
        Pair p{m[1].str(), m[2].str()};
        // This copies p, so it has to come before the move into pairs empties it.
        origin.emplace(p, where);
        pairs.insert(std::move(p));
    };
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it)
        add(*it);
    for (std::sregex_iterator it(text.begin(), text.end(), table), end; it != end; ++it) {
        // The body needs a variable of its own: the inner iterator and its matches point into this
        // string, and a temporary would be gone before the loop used them.
        const std::string body = (*it)[1].str();
        for (std::sregex_iterator e(body.begin(), body.end(), entry), stop; e != stop; ++e)
            add(*e);
    }
}

} // namespace

TEST(LanguageKeys, EnglishIniHasEveryKeyTheCodeAsksFor)
{
    const fs::path root = testsupport::SourceDir();
    std::set<Pair> pairs;
    std::map<Pair, std::string> origin;
    for (const char* folder : {"core", "media", "capture", "audio", "mainwin", "options"}) {
        if (!fs::is_directory(root / folder))
            continue;
        for (const auto& e : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            Collect(StripComments(testsupport::ReadFileBytes(e.path().string())),
                    fs::relative(e.path(), root).string(), pairs, origin);
        }
    }
    // The scan must see the core's own call; otherwise it has stopped working.
    ASSERT_TRUE(pairs.count({"QX_System", "NoRecordingToPlay"})) << "the source scan found nothing";

    const plat::TIniFile english((root / "data/Language/English.ini").string());
    ASSERT_TRUE(english.Loaded());
    EXPECT_EQ(english.ReadString("Information", "Language", ""), "English");
    EXPECT_FALSE(english.ReadString("Information", "Version", "").empty());
    // EXPECT and not ASSERT, so one run names every missing key along with the file that asks for
    // it.
    for (const Pair& p : pairs)
        EXPECT_TRUE(english.ValueExists(p.first, p.second))
            << "[" << p.first << "] " << p.second << " (asked for in " << origin[p] << ") is missing from English.ini";
}

TEST(LanguageKeys, TheScannerSeesBothFormsAndSkipsComments)
{
    std::set<Pair> pairs;
    std::map<Pair, std::string> origin;
    const std::string text = StripComments(R"(
        auto a = LangStr("QX_MainWin", "CaptureStart");
        auto b = LangStr(
            "Common" ,  "OkButton" );
        // LangStr("Gone", "InAComment")
        /* LangStr("Gone", "InABlock") */
        auto url = "http://example";  auto c = LangStr("AVIFile", "FileCreateFail");
        constexpr LangKey kTexts[] = {
            {"QX_OptionWin", "HotKeySetFailMsg"},
            {"QX_Update_27", "NeedCheckingConfig"},
        };
        auto d = LangStr(section, "NotLiteral");
        const TextRow row = {"HelpBut", P::Caption, {Lang("Common_Menu", "MenuHelp"), Fixed(" :")}};
        auto e = FlangStr("Not", "This");
    )");
    // Six pairs must come out. The two calls in comments, the call with a variable section and
    // FlangStr must not, while the call that follows the address on the same line must.
    Collect(text, "fixture", pairs, origin);
    const std::set<Pair> expected = {
        {"QX_MainWin", "CaptureStart"},        {"Common", "OkButton"},
        {"AVIFile", "FileCreateFail"},         {"QX_OptionWin", "HotKeySetFailMsg"},
        {"QX_Update_27", "NeedCheckingConfig"}, {"Common_Menu", "MenuHelp"},
    };
    EXPECT_EQ(pairs, expected);
}
