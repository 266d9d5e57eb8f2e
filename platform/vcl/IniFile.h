#pragma once
// A read-only INI reader for the language files.
//
// The whole file is read once, in the constructor, and parsed into memory;
// later reads never touch the disk. Rules:
//   - "[name]" opens a section; text before the first section is ignored;
//   - "key=value": key and value are trimmed of blanks and tabs, and one pair
//     of double quotes around the whole value is removed;
//   - a line whose first non-blank character is ';' is a comment; a ';' later
//     in a line is part of the value;
//   - section and key names compare case-insensitively (ASCII), and the first
//     match wins: a repeated section or key is never seen;
//   - a UTF-8 byte-order mark is skipped; a UTF-16 file with its mark is
//     converted to UTF-8 first; other bytes are passed through unchanged;
//   - lines end at CR, LF or CR LF; a NUL byte ends its line as well;
//   - a missing, unreadable or oversized file (above MaxFileBytes) reads as
//     empty, so every ReadString answers its default.
//
// Not thread-safe for construction; once built, the const readers may be
// called from any thread.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class TIniFile {
public:
    static constexpr std::size_t MaxFileBytes = 16u * 1024u * 1024u;

    explicit TIniFile(const std::string& fileName);

    // Parses text held in memory (the same rules as a file).
    static TIniFile FromText(std::string_view text);

    const std::string& FileName() const { return m_fileName; }
    // False when the file could not be read (missing, unreadable, too big).
    bool Loaded() const { return m_loaded; }

    std::string ReadString(std::string_view section, std::string_view key, const std::string& defaultValue) const;
    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;

    // Section names in file order, each name once (the first spelling).
    std::vector<std::string> ReadSections() const;
    // Key names of a section in file order, each once; empty for a missing section.
    std::vector<std::string> ReadSection(std::string_view section) const;

    // Nothing is ever written; kept so that callers can flush as they would a
    // writable INI file.
    void UpdateFile() {}

private:
    struct Entry {
        std::string key;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };

    TIniFile() = default;
    void Parse(std::string_view text);
    const Section* FindSection(std::string_view section) const;
    const Entry* FindEntry(std::string_view section, std::string_view key) const;

    std::string m_fileName;
    bool m_loaded = false;
    std::vector<Section> m_sections;
};

} // namespace plat
