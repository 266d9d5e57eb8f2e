/*
 * Turns INI text into an in-memory list of sections, each holding its entries, and answers lookups
 * from that list. The constructor and FromText both end in Parse, which picks the encoding from
 * the leading bytes, cuts the text into lines and appends sections and entries in file order,
 * repeats included. Repeats are settled at lookup instead: FindSection and FindEntry scan from the
 * front and stop at the first match, and the public readers are built on them. The finders return
 * pointers into m_sections, which no method here changes once parsing is done.
 */
#include "platform/vcl/IniFile.h"

#include "platform/file/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace plat {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Folds A to Z only and ignores the locale, so the bytes of a multi-byte UTF-8 character pass
// through unchanged and must match exactly.
char FoldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

// Regular files only (a FIFO or device would block), at most `limit` bytes.
bool ReadWholeFile(const std::string& path, std::size_t limit, std::string& out)
{
    ErrorOr<std::string> r = file::ReadRegularFile(path, limit);
    if (r.IsError())
        return false;
    out = r.ReleaseValue();
    return true;
}

// Writes one code point as one to four UTF-8 bytes, the lead byte carrying the top bits and each
// later byte six more. For example 0xE9 takes the second branch: 0xC0 | 3 and 0x80 | 0x29 give C3
// A9.
void AppendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Text editors on other systems save UTF-16 with a mark; unpaired surrogates
// and an odd trailing byte become U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian)
{
    std::string out;
    // Only a first guess at the size: ASCII text needs half of it, while units from 0x800 up need
    // three bytes for two and make the string grow.
    out.reserve(bytes.size());
    auto unit = [&](std::size_t i) -> std::uint32_t {
        const auto b0 = std::uint8_t(bytes[i]), b1 = std::uint8_t(bytes[i + 1]);
        return bigEndian ? (std::uint32_t(b0) << 8 | b1) : (std::uint32_t(b1) << 8 | b0);
    };
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        std::uint32_t u = unit(i);
        // The i + 3 test makes sure the second unit is complete before it is read.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            const std::uint32_t lo = unit(i + 2);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // Each half of the pair carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600. The extra step of 2 below, added to the loop's own, passes over
                // both units.
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                i += 2;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF)
            u = 0xFFFD;
        AppendUtf8(out, u);
    }
    if (i < bytes.size())
        AppendUtf8(out, 0xFFFD);
    return out;
}

} // namespace

TIniFile::TIniFile(const std::string& fileName) : m_fileName(fileName)
{
    std::string text;
    // On failure m_loaded stays false and m_sections stays empty, so lookups find nothing.
    if (!ReadWholeFile(fileName, MaxFileBytes, text))
        return;
    m_loaded = true;
    Parse(text);
}

TIniFile TIniFile::FromText(std::string_view text)
{
    TIniFile ini;
    ini.m_loaded = true;
    ini.Parse(text);
    return ini;
}

void TIniFile::Parse(std::string_view text)
{
    // Declared outside the branch because text becomes a view into it and must stay valid for the
    // whole loop.
    std::string converted;
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    } else if (text.size() >= 2 && (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF")) {
        converted = Utf16ToUtf8(text.substr(2), text[0] == '\xFE');
        text = converted;
    }

    // Points into m_sections, where a push_back may move the elements. It stays valid because it
    // is set again right after each push.
    Section* current = nullptr;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r' && text[end] != '\0')
            ++end;
        const std::string_view line = Trim(text.substr(pos, end - pos));
        // At the end of the text this is one past its size, which the loop condition and the check
        // below both allow for.
        pos = end + 1;
        if (end < text.size() && text[end] == '\r' && pos < text.size() && text[pos] == '\n')
            ++pos;

        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // A damaged "[name" without its bracket still opens a section.
            const std::string_view name = Trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            m_sections.push_back(Section{std::string(name), {}});
            current = &m_sections.back();
            continue;
        }
        // The first '=' splits the line, so "a=b=c" has the key "a" and the value "b=c".
        const std::size_t eq = line.find('=');
        if (!current || eq == std::string_view::npos)
            continue;
        const std::string_view key = Trim(line.substr(0, eq));
        if (key.empty())
            continue;
        std::string_view value = Trim(line.substr(eq + 1));
        // The quotes go after trimming, so blanks inside them survive. The size test keeps a lone
        // quote character from counting as both ends.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        current->entries.push_back(Entry{std::string(key), std::string(value)});
    }
}

const TIniFile::Section* TIniFile::FindSection(std::string_view section) const
{
    const std::string_view wanted = Trim(section);
    for (const Section& s : m_sections)
        if (SameName(s.name, wanted))
            return &s;
    return nullptr;
}

const TIniFile::Entry* TIniFile::FindEntry(std::string_view section, std::string_view key) const
{
    const Section* s = FindSection(section);
    if (!s)
        return nullptr;
    const std::string_view wanted = Trim(key);
    for (const Entry& e : s->entries)
        if (SameName(e.key, wanted))
            return &e;
    return nullptr;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, const std::string& defaultValue) const
{
    const Entry* e = FindEntry(section, key);
    return e ? e->value : defaultValue;
}

bool TIniFile::SectionExists(std::string_view section) const
{
    return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const
{
    return FindEntry(section, key) != nullptr;
}

std::vector<std::string> TIniFile::ReadSections() const
{
    std::vector<std::string> names;
    // A section is listed only if looking up its name leads back to that same element, which drops
    // later repeats whatever their case.
    for (const Section& s : m_sections)
        if (FindSection(s.name) == &s)
            names.push_back(s.name);
    return names;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const
{
    std::vector<std::string> keys;
    const Section* s = FindSection(section);
    if (!s)
        return keys;
    for (std::size_t i = 0; i < s->entries.size(); ++i) {
        bool seen = false;
        // Compares with the earlier keys of the section, so the first spelling is the one
        // returned.
        for (std::size_t j = 0; j < i && !seen; ++j)
            seen = SameName(s->entries[j].key, s->entries[i].key);
        if (!seen)
            keys.push_back(s->entries[i].key);
    }
    return keys;
}

} // namespace plat
