// Any bytes as a language file: the reader answers every section and key it
// lists, agrees with itself on lookups, and the line-break escape keeps the
// rest of the text as it was.
#include "core/LanguageText.h"
#include "platform/vcl/IniFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The escape without CR LF: what UnescapeLangText must give with "//" taken out.
std::string WithoutPairs(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            ++i;
            continue;
        }
        out += s[i];
    }
    return out;
}

std::string WithoutBreaks(const std::string& s, const std::string& original)
{
    // Remove exactly the CR LF pairs that replaced "//": those not in the original.
    std::string out;
    size_t j = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s.compare(i, 2, "\r\n") == 0 && original.compare(j, 2, "//") == 0) {
            ++i;
            j += 2;
            continue;
        }
        out += s[i];
        ++j;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const plat::TIniFile ini = plat::TIniFile::FromText(text);
    for (const std::string& section : ini.ReadSections()) {
        Check(ini.SectionExists(section), "a listed section exists");
        for (const std::string& key : ini.ReadSection(section)) {
            Check(ini.ValueExists(section, key), "a listed key exists");
            std::string value = ini.ReadString(section, key, "---missing---");
            Check(ini.ReadString(section, key, "") == value, "a present key ignores the default");
            const std::string original = value;
            UnescapeLangText(value);
            Check(value.find("//") == std::string::npos, "no slash pair is left");
            Check(value.size() == original.size(), "each pair becomes two characters");
            Check(WithoutBreaks(value, original) == WithoutPairs(original), "only the pairs change");
        }
    }
    Check(ini.ReadString("Information", "\x01none\x02", "d") == "d" || ini.ValueExists("Information", "\x01none\x02"),
          "a missing key gives the default");
    return 0;
}
