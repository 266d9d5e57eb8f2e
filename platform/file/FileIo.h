#pragma once
// The one place files are written and read whole. Every call returns the
// system's errno (0 on success) or an error-carrying result, never throws,
// and never follows a symbolic link at the name it creates.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::file {

// errno of a failed step, 0 when it worked.
using Error = int;

// Writes all `n` bytes at the descriptor's position (retries short writes
// and EINTR); EIO for a write that made no progress.
[[nodiscard]] Error WriteAll(int fd, const void* data, size_t n);
// Writes all `n` bytes at `pos`; `done`, when given, counts the bytes that
// reached the file, also when it fails part way.
[[nodiscard]] Error PWriteAll(int fd, const void* data, size_t n, uint64_t pos, uint64_t* done = nullptr);

// When the new contents must be on the disk: before the rename (a crash
// leaves the old file or the new one, whole), or at a later SyncPending()
// (a run of many files, made durable once at its end).
enum class Sync { Now, Later };

// Replaces `path` by `bytes`: a temporary file beside it, written, synced,
// given `mode`, renamed over the old one and the folder synced. The old file
// stays whole on any failure, and the temporary file goes.
[[nodiscard]] Error ReplaceFile(const std::string& path, const void* data, size_t n, mode_t mode = 0644,
                                Sync sync = Sync::Now);
[[nodiscard]] inline Error ReplaceFile(const std::string& path, const std::string& bytes, mode_t mode = 0644,
                         Sync sync = Sync::Now)
{
    return ReplaceFile(path, bytes.data(), bytes.size(), mode, sync);
}

// A file written step by step and put in place atomically by Commit: the
// temporary file's descriptor is Fd(); the destructor removes it when
// nobody committed.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    [[nodiscard]] Error Open(const std::string& path, mode_t mode = 0644);
    int Fd() const { return m_fd; }
    // Syncs (now or later), closes, renames over the target.
    [[nodiscard]] Error Commit(Sync sync = Sync::Now);
    void Abandon();

private:
    int m_fd = -1;
    std::string m_target, m_temp;
};

// Makes the files put in place with Sync::Later durable (their data and
// their folders); the first error, 0 when all are. Clears the list.
[[nodiscard]] Error SyncPending();

// Reads the regular file `path` whole, at most `maxBytes` of it: ENOENT when
// missing, EINVAL when it is not a regular file (a FIFO or device is never
// read), EFBIG when it holds more; with KeepPrefix `bytes` then holds its
// first maxBytes bytes, else nothing of it is read.
struct ReadResult {
    Error error = 0;
    std::string bytes;
    bool ok() const { return error == 0; }
};
enum class Oversize { Refuse, KeepPrefix };
[[nodiscard]] ReadResult ReadRegularFile(const std::string& path, size_t maxBytes,
                                         Oversize oversize = Oversize::Refuse);

// Gives back the blocks reserved past the end of the file (space reserved
// ahead with FALLOC_FL_KEEP_SIZE); its length and data stay.
[[nodiscard]] Error TrimReservation(int fd);
[[nodiscard]] Error TrimReservation(const std::string& path);

} // namespace plat::file
