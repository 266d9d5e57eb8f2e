#pragma once
// The one place files are written and read whole. Every call returns an
// error-or-value that must be looked at (platform/ErrorOr.h: the system's
// errno and the step), never throws, and never follows a symbolic link at
// the name it creates.
#include "platform/ErrorOr.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace plat::file {

// Writes all `n` bytes at the descriptor's position (retries short writes
// and EINTR); EIO for a write that made no progress.
[[nodiscard]] ErrorOr<void> WriteAll(int fd, const void* data, size_t n);
// Writes all `n` bytes at `pos`; `done`, when given, counts the bytes that
// reached the file, also when it fails part way.
[[nodiscard]] ErrorOr<void> PWriteAll(int fd, const void* data, size_t n, uint64_t pos, uint64_t* done = nullptr);

// Files put in place to be made durable together later (a run of many
// files, synced once at its end). Owned by whoever writes the run; any
// thread.
class PendingSyncs {
public:
    void Add(const std::string& path);
    // Makes each file's data and then their folders durable; the first
    // failure, once all were tried. Empties the list.
    [[nodiscard]] ErrorOr<void> SyncAll();

private:
    std::mutex m_lock;
    std::vector<std::string> m_paths;
};

// When the new contents must be on the disk: before the rename (a crash
// leaves the old file or the new one, whole), or at the SyncAll of a
// PendingSyncs.
class Sync {
public:
    static Sync Now() { return Sync(nullptr); }
    static Sync Later(PendingSyncs& pending) { return Sync(&pending); }
    PendingSyncs* Pending() const { return m_pending; }

private:
    explicit Sync(PendingSyncs* pending) : m_pending(pending) {}
    PendingSyncs* m_pending;
};

// Replaces `path` by `bytes`: a temporary file beside it, written, synced,
// given `mode`, renamed over the old one and the folder synced. The old file
// stays whole on any failure, and the temporary file goes.
[[nodiscard]] ErrorOr<void> ReplaceFile(const std::string& path, const void* data, size_t n, mode_t mode = 0644,
                                        Sync sync = Sync::Now());
[[nodiscard]] inline ErrorOr<void> ReplaceFile(const std::string& path, const std::string& bytes, mode_t mode = 0644,
                                               Sync sync = Sync::Now())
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

    [[nodiscard]] ErrorOr<void> Open(const std::string& path, mode_t mode = 0644);
    int Fd() const { return m_fd; }
    // Syncs (now or later), closes, renames over the target.
    [[nodiscard]] ErrorOr<void> Commit(Sync sync = Sync::Now());
    void Abandon();

private:
    int m_fd = -1;
    std::string m_target, m_temp;
};

// Reads the regular file `path` whole, at most `maxBytes` of it: ENOENT when
// missing, EINVAL when it is not a regular file (a FIFO or device is never
// read), EFBIG when it holds more.
[[nodiscard]] ErrorOr<std::string> ReadRegularFile(const std::string& path, size_t maxBytes);
// The same, but a file that holds more gives its first maxBytes bytes.
struct FilePrefix {
    std::string bytes;
    bool cut = false; // the file holds more than bytes
};
[[nodiscard]] ErrorOr<FilePrefix> ReadRegularFilePrefix(const std::string& path, size_t maxBytes);

// Gives back the blocks reserved past the end of the file (space reserved
// ahead with FALLOC_FL_KEEP_SIZE); its length and data stay.
[[nodiscard]] ErrorOr<void> TrimReservation(int fd);
[[nodiscard]] ErrorOr<void> TrimReservation(const std::string& path);

} // namespace plat::file
