#pragma once
// The package appended to the launcher: tagged little-endian records between
// the end of the ELF image and the 8-byte end marker.
#include <cstdint>
#include <functional>
#include <string>

constexpr uint32_t PackageRecordTag = 0x1D3F69A5; // bytes a5 69 3f 1d
// The end marker: the last 8 bytes of a launcher that carries a package.
constexpr uint32_t PackageTrailerFirst = 0x39545656;
constexpr uint32_t PackageTrailerSecond = 0xC0DE7E11;
constexpr uint32_t PackageTrailerSize = 8;
// Texts and names are refused above this; the format promises no more.
constexpr uint32_t MaxRecordTextBytes = 255;
constexpr uint32_t ExtractChunkBytes = 1024;

// True when the last 8 bytes of the file are the end marker.
bool HasValidTrailer(const std::string& path);

// A name that is safe to create inside the temp folder: 1 to 255 bytes, no
// '/' or '\\', not "." or "..", no control bytes.
bool IsPlainFileName(const std::string& name);

// trunc(done * 100 / total), within 0..100; 100 when total is 0.
int ProgressPercent(uint64_t done, uint64_t total);

// Sequential reader of the package records. Reads never go past the end
// marker, so a truncated record fails instead of eating the marker's bytes.
// Not copyable; closes its file when destroyed.
class PackageFile {
public:
    PackageFile() = default;
    ~PackageFile();
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;

    // Opens the launcher file at `path` and positions at the package; false
    // when the file cannot be read, its ELF headers do not check out or no
    // room is left for a package before the end marker.
    [[nodiscard]] bool open(const std::string& path);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    [[nodiscard]] bool readU32(uint32_t& value);
    [[nodiscard]] bool readBytes(void* out, size_t n);
    // Reads a u32 and tests it against PackageRecordTag.
    [[nodiscard]] bool expectTag();
    uint64_t remaining() const { return m_limit - m_pos; }

private:
    int m_fd = -1;
    uint64_t m_pos = 0;
    uint64_t m_limit = 0;
};

// Text record (tag, u32 n, n bytes); false on a wrong tag, a short read or
// n above MaxRecordTextBytes.
[[nodiscard]] bool ReadTextRecord(PackageFile& file, std::string& text);
// Flag record (tag, u32 flag).
[[nodiscard]] bool ReadFlagRecord(PackageFile& file, uint32_t& flag);
// Group header (tag, u32 file count, u32 total bytes).
[[nodiscard]] bool ReadGroupHeader(PackageFile& file, uint32_t& count, uint32_t& total);

// Reads one file record and writes its content as a new file in the folder
// open on `folderFd`. A leftover entry of that name is unlinked first (a link
// is removed, never followed); the file is created with O_EXCL|O_NOFOLLOW,
// mode 0700 (the inner setup may start any of its companions). `done` grows by the bytes copied; `progress`, when set,
// gets ProgressPercent(done, total) after each chunk. The record's name goes
// to `name` (also on some failures, for the message). A refused name or a
// short record: false; a partly written file stays for the clean-up.
[[nodiscard]] bool ExtractFileRecord(PackageFile& file, const std::function<void(int)>& progress, int folderFd,
                       uint64_t& done, uint64_t total, std::string& name,
                       std::string* error = nullptr);
