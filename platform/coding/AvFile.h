#pragma once
// A file under a libavformat muxer or demuxer. libavformat's own opener
// follows a symbolic link at the name, so the file layer opens the file
// (O_NOFOLLOW) and the context reads, writes and seeks on that descriptor.
// Every read, write and seek is checked, and the first failure is kept for
// the caller; the close is checked like a write. One thread at a time.
#include "platform/ErrorOr.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

struct AVIOContext;

namespace plat::coding {

// The descriptor's side of the context: its callbacks, the position and the
// first failure.
struct FileSink {
    int fd = -1;
    int64_t pos = 0;
    int64_t wholeTo = 0; // every byte before this went in, in order
    int error = 0;       // errno of the first failed read, write or seek

    static int Read(void* opaque, uint8_t* buf, int size);
    static int Write(void* opaque, uint8_t* buf, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);
};

// A context over `sink` with a buffer of its own; null without memory.
AVIOContext* NewFileContext(FileSink& sink, bool writable);
// Frees the context and its buffer without a flush of what it holds.
void FreeFileContext(AVIOContext*& context);

class AvFile {
public:
    enum class Mode { Write, Read };

    AvFile() = default;
    ~AvFile();
    AvFile(const AvFile&) = delete;
    AvFile& operator=(const AvFile&) = delete;

    // Write: created or emptied, for reading and writing (a muxer goes back
    // to its header); Read: an existing regular file. ELOOP for a link in
    // the file's place.
    [[nodiscard]] ErrorOr<void> Open(const std::string& path, Mode mode, mode_t perms = 0666);
    AVIOContext* Context() const { return m_context; }
    int Fd() const { return m_sink.fd; }
    // The errno of the first failed read, write or seek; 0 when none.
    int ErrorNumber() const { return m_sink.error; }
    // Flushes what the context holds, frees it and closes the file: the
    // first failure of any write, of the flush or of the close.
    [[nodiscard]] ErrorOr<void> Close();

private:
    FileSink m_sink;
    AVIOContext* m_context = nullptr;
    bool m_writable = false;
};

} // namespace plat::coding
