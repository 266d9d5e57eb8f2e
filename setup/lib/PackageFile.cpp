/*
 * Reads the tagged records that lie between the ELF image and the end marker, and writes file
 * records out as real files. PackageFile keeps a position and a limit; the record functions draw
 * from it in sequence, so they must be called in the order the package stores its records. A
 * failed record leaves the position wherever its last complete read ended, with no way to step
 * back, so a caller gives up or opens the file again. Extraction checks name and size before it
 * touches the folder.
 */
#include "setup/lib/PackageFile.h"

#include "setup/lib/ElfImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Each byte is widened before shifting, as shifting a promoted int by 24 could reach its sign bit.
// The bytes a5 69 3f 1d give 0x1D3F69A5.
uint32_t LeU32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// write may take only part of the data, so the loop goes on with the rest and repeats a call that
// a signal interrupted.
bool WriteAll(int fd, const char* data, size_t n)
{
    while (n > 0) {
        const ssize_t put = write(fd, data, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        n -= size_t(put);
    }
    return true;
}

void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

} // namespace

bool HasValidTrailer(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    unsigned char tail[PackageTrailerSize];
    // The size test comes before pread, which would otherwise get a negative offset for a file
    // shorter than the marker.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= off_t(PackageTrailerSize)
        && pread(fd, tail, sizeof tail, st.st_size - off_t(PackageTrailerSize)) == ssize_t(sizeof tail);
    ::close(fd);
    return ok && LeU32(tail) == PackageTrailerFirst && LeU32(tail + 4) == PackageTrailerSecond;
}

bool IsPlainFileName(const std::string& name)
{
    if (name.empty() || name.size() > MaxRecordTextBytes || name == "." || name == "..")
        return false;
    for (const char c : name) {
        // Taken as unsigned so that bytes from 0x80 up, as in UTF-8 names, are not mistaken for
        // control bytes.
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == '/' || c == '\\')
            return false;
    }
    return true;
}

int ProgressPercent(uint64_t done, uint64_t total)
{
    if (total == 0 || done >= total)
        return 100;
    // Truncation keeps 100 for the end: 999 of 1000 gives 99, and 1 of 3 gives 33.
    return int(double(done) * 100.0 / double(total));
}

PackageFile::~PackageFile() { close(); }

bool PackageFile::open(const std::string& path)
{
    // Lets an object be opened again without leaking the earlier descriptor; after a failed open
    // it is simply closed.
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    const uint64_t start = ElfImageEnd(fd);
    // The size is tested before the subtraction, which is unsigned and would wrap for a tiny file.
    // A start equal to the limit is accepted: the package is then empty and the first record read
    // fails.
    if (start == 0 || fstat(fd, &st) != 0 || uint64_t(st.st_size) < PackageTrailerSize
        || start > uint64_t(st.st_size) - PackageTrailerSize) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_pos = start;
    // For an image ending at 3000 in a file of 5000 bytes, the position is 3000, the limit 4992
    // and 1992 bytes remain.
    m_limit = uint64_t(st.st_size) - PackageTrailerSize;
    return true;
}

void PackageFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // With both at 0, remaining() gives 0 on a closed object.
    m_pos = m_limit = 0;
}

bool PackageFile::readBytes(void* out, size_t n)
{
    if (m_fd < 0 || n > remaining())
        return false;
    size_t done = 0;
    while (done < n) {
        const ssize_t got = pread(m_fd, static_cast<char*>(out) + done, n - done, off_t(m_pos + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    // Moves only after all n bytes arrived, so a failed read leaves the position unchanged even if
    // `out` was partly filled.
    m_pos += n;
    return true;
}

bool PackageFile::readU32(uint32_t& value)
{
    unsigned char b[4];
    if (!readBytes(b, sizeof b))
        return false;
    value = LeU32(b);
    return true;
}

// The four bytes are consumed even when they are not the tag.
bool PackageFile::expectTag()
{
    uint32_t tag = 0;
    return readU32(tag) && tag == PackageRecordTag;
}

bool ReadTextRecord(PackageFile& file, std::string& text)
{
    uint32_t n = 0;
    if (!file.expectTag() || !file.readU32(n) || n > MaxRecordTextBytes)
        return false;
    // The length was limited just above, so a damaged count cannot ask for a huge buffer. A length
    // of 0 gives an empty text.
    std::string bytes(n, '\0');
    if (!file.readBytes(bytes.data(), n))
        return false;
    // Assigned last, so the caller's text keeps its old value on failure.
    text = std::move(bytes);
    return true;
}

bool ReadFlagRecord(PackageFile& file, uint32_t& flag)
{
    return file.expectTag() && file.readU32(flag);
}

bool ReadGroupHeader(PackageFile& file, uint32_t& count, uint32_t& total)
{
    return file.expectTag() && file.readU32(count) && file.readU32(total);
}

bool ExtractFileRecord(PackageFile& file, const std::function<void(int)>& progress, int folderFd,
                       uint64_t& done, uint64_t total, std::string& name, std::string* error)
{
    // Cleared first, so that an empty name tells the caller the record failed before its name was
    // known.
    name.clear();
    uint32_t nameBytes = 0;
    if (!file.expectTag() || !file.readU32(nameBytes)) {
        SetError(error, "bad file record");
        return false;
    }
    if (nameBytes > MaxRecordTextBytes) {
        SetError(error, "file name too long");
        return false;
    }
    std::string recordName(nameBytes, '\0');
    uint32_t size = 0;
    if (!file.readBytes(recordName.data(), nameBytes) || !file.readU32(size)) {
        SetError(error, "short file record");
        return false;
    }
    name = recordName;
    // Besides path separators this refuses zero bytes, so c_str() below stands for the whole name.
    if (!IsPlainFileName(recordName)) {
        SetError(error, "refused file name");
        return false;
    }
    // Checked before the unlink, so a record that is cut short does not cost an existing file.
    if (size > file.remaining()) {
        SetError(error, "file data cut short");
        return false;
    }

    // Whatever sits under the name (an earlier run's file, a read-only file, a
    // link) is unlinked, so the create below never opens someone else's file.
    if (unlinkat(folderFd, recordName.c_str(), 0) != 0 && errno != ENOENT) {
        SetError(error, std::string("cannot replace: ") + std::strerror(errno));
        return false;
    }
    const int out = openat(folderFd, recordName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (out < 0) {
        SetError(error, std::string("cannot create: ") + std::strerror(errno));
        return false;
    }
    // The umask must not take the owner's execute bit away.
    fchmod(out, 0700);

    char chunk[ExtractChunkBytes];
    uint32_t left = size;
    while (left > 0) {
        // A file of 2500 bytes goes out as 1024, 1024 and 452; an empty one skips the loop and is
        // still created.
        const uint32_t n = left < ExtractChunkBytes ? left : ExtractChunkBytes;
        if (!file.readBytes(chunk, n)) {
            SetError(error, "short file data");
            ::close(out);
            return false;
        }
        if (!WriteAll(out, chunk, n)) {
            SetError(error, std::string("write failed: ") + std::strerror(errno));
            ::close(out);
            return false;
        }
        // Added to the caller's running count, which can span several files, and updated before
        // progress is reported.
        done += n;
        left -= n;
        if (progress)
            progress(ProgressPercent(done, total));
    }
    // close can report a write error that was delayed until now, so the file counts as extracted
    // only when it succeeds.
    if (::close(out) != 0) {
        SetError(error, std::string("close failed: ") + std::strerror(errno));
        return false;
    }
    return true;
}
