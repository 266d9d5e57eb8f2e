#pragma once
// A RIFF file written front to back through a user-space buffer, with chunks
// whose sizes are patched when they end (WAV files, AVI 1.0 files). One thread
// at a time; the first failure sticks and every later call reports it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::riff {

class RiffFileWriter {
public:
    RiffFileWriter() = default;
    ~RiffFileWriter(); // closes without reporting; call Close() to learn the result
    RiffFileWriter(const RiffFileWriter&) = delete;
    RiffFileWriter& operator=(const RiffFileWriter&) = delete;

    // Creates or replaces the file (never through a symbolic link).
    [[nodiscard]] bool Create(const std::string& path);
    // Creates a file that must not exist yet (shared folders).
    [[nodiscard]] bool CreateNew(const std::string& path);
    bool IsOpen() const { return m_fd >= 0; }

    [[nodiscard]] bool Write(const void* data, size_t n); // null data writes zeros
    [[nodiscard]] bool WriteU32(uint32_t v);
    // Positioned write, e.g. to patch a header; the append position stays.
    [[nodiscard]] bool WriteAt(uint64_t pos, const void* data, size_t n);
    uint64_t Position() const { return m_position; }

    // Begin* return the chunk's header position, for EndChunk.
    uint64_t BeginChunk(uint32_t fcc);
    uint64_t BeginList(uint32_t listFcc, uint32_t type);
    // Patches the size (data bytes after the size field) and pads an odd size.
    // Fails when the chunk has grown past 4 GiB - 1.
    [[nodiscard]] bool EndChunk(uint64_t headerPos);
    [[nodiscard]] bool WriteChunk(uint32_t fcc, const void* data, uint32_t n);

    // Writes what is buffered now; false when that failed.
    [[nodiscard]] bool Flush() { return m_fd >= 0 && !m_error && FlushBuffer(); }
    // Writes what is buffered, closes; false when anything failed.
    [[nodiscard]] bool Close();
    bool Failed() const { return m_error != 0; }
    int Error() const { return m_error; } // errno of the first failure
    // Bytes the file took, also those of a write that failed part way.
    uint64_t Written() const { return m_flushed; }
    // After a failure: drops what is buffered, cuts the file to `length`
    // (at most Written()) and writes on from there. False when the cut failed.
    [[nodiscard]] bool Recover(uint64_t length);

private:
    [[nodiscard]] bool FlushBuffer();
    bool Fail(int error); // keeps the first error; always false
    [[nodiscard]] bool Open(const std::string& path, int flags);

    int m_fd = -1;
    int m_error = 0;
    uint64_t m_position = 0; // logical end, buffered bytes included
    uint64_t m_flushed = 0;  // bytes on the file
    std::vector<uint8_t> m_buffer;
};

} // namespace plat::riff
