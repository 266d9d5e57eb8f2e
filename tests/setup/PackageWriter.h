#pragma once
// Builds setup packages the way the packaging step appends them to the
// launcher, and the pieces to build broken ones from.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace packagewriter {

std::string U32(uint32_t value);
std::string TextRecord(const std::string& text);
std::string GroupHeader(uint32_t count, uint32_t total);
std::string FileRecord(const std::string& name, const std::string& data);
std::string FlagRecord(uint32_t flag);
std::string Trailer();

struct Entry {
    std::string name;
    std::string data;
};

struct Package {
    std::string title = "Orvanta ZQ";
    std::vector<Entry> group1;
    // With a check program the flag is 1; its name record repeats its name
    // unless checkNameRecord says otherwise.
    std::optional<Entry> check;
    std::optional<std::string> checkNameRecord;
    uint32_t flagWithoutCheck = 0;
    std::vector<Entry> group2;
};

// The records, without the end marker.
std::string Build(const Package& package);
// A group header with the right count and total, then the file records.
std::string Group(const std::vector<Entry>& files);

// The smallest ELF64 image the launcher accepts: a bare 64-byte header.
std::string MinimalElf();

enum class WithTrailer { No, Yes };

// Writes image + package (+ end marker) to `outPath`, mode 0755.
void WriteLauncher(const std::string& imageBytes, const std::string& packageBytes, WithTrailer trailer,
                   const std::string& outPath);
// The same with a copy of the launcher file at `launcherPath`.
void AppendPackage(const std::string& launcherPath, const std::string& packageBytes, WithTrailer trailer,
                   const std::string& outPath);

} // namespace packagewriter
