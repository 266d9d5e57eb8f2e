/*
 * Computes the offset at which a 64-bit little-endian ELF image stops inside its file, by taking
 * the largest end among the parts its headers describe. ElfImageEnd reads the ELF header first,
 * settles the real table counts, then walks the program headers and the section headers. Each read
 * goes through Reader and each range through EndInside, so a value from the header is checked
 * against the file size before it is used. The first part that does not fit ends the walk with 0,
 * which callers take as failure. GetOverlayOffset wraps this for a path.
 */
#include "setup/lib/ElfImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

constexpr uint32_t kNoBits = 8;          // SHT_NOBITS
constexpr uint16_t kExtendedPh = 0xFFFF; // PN_XNUM
constexpr uint64_t kEhdrSize = 64;
constexpr uint64_t kPhdrSize = 56;
constexpr uint64_t kShdrSize = 64;
// Bounds the work on a hostile header; real images have a few dozen.
constexpr uint64_t kMaxEntries = 1u << 20;

// Positional reads from a descriptor it does not own: the caller closes it. pread leaves the
// descriptor's own file offset alone.
class Reader {
public:
    Reader(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    uint64_t size() const { return m_size; }

    bool read(uint64_t offset, void* out, size_t n) const
    {
        // Compares by subtraction, because offset + n could wrap around for a huge offset and slip
        // past the check.
        if (offset > m_size || n > m_size - offset)
            return false;
        size_t done = 0;
        while (done < n) {
            const ssize_t got = pread(m_fd, static_cast<char*>(out) + done, n - done, off_t(offset + done));
            if (got <= 0)
                return false;
            done += size_t(got);
        }
        return true;
    }

private:
    int m_fd;
    uint64_t m_size;
};

// Values are put together byte by byte, so the result depends neither on the host's byte order nor
// on alignment.
uint16_t U16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const unsigned char* p) { return uint32_t(U16(p)) | (uint32_t(U16(p + 2)) << 16); }
uint64_t U64(const unsigned char* p) { return uint64_t(U32(p)) | (uint64_t(U32(p + 4)) << 32); }

// offset + length when that lies inside the file, else nothing.
std::optional<uint64_t> EndInside(uint64_t offset, uint64_t length, uint64_t fileSize)
{
    // With a file of 1000 bytes, offset 900 and length 100 give 1000, while length 101 gives
    // nothing. The second test may subtract because the first has ruled out offset > fileSize.
    if (offset > fileSize || length > fileSize - offset)
        return std::nullopt;
    return offset + length;
}

std::optional<uint64_t> TableEnd(uint64_t offset, uint64_t count, uint64_t entrySize, uint64_t fileSize)
{
    // An absent table adds nothing to the maximum, and its offset is not checked.
    if (count == 0)
        return 0;
    // This limit also keeps the product below from overflowing: 2^20 entries of at most 65535
    // bytes stay under 2^36.
    if (count > kMaxEntries)
        return std::nullopt;
    return EndInside(offset, count * entrySize, fileSize);
}

} // namespace

uint64_t ElfImageEnd(int fd)
{
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    const Reader in(fd, uint64_t(st.st_size));

    unsigned char eh[kEhdrSize];
    if (!in.read(0, eh, sizeof eh))
        return 0;
    // The literal is split because "\x7fE" would be read as one longer hex escape, E being a hex
    // digit.
    if (std::memcmp(eh, "\x7f" "ELF", 4) != 0 || eh[4] != 2 /* 64-bit */ || eh[5] != 1 /* little-endian */
        || eh[6] != 1 /* version */)
        return 0;
    const uint64_t phoff = U64(eh + 32);
    const uint64_t shoff = U64(eh + 40);
    const uint16_t ehsize = U16(eh + 52);
    const uint16_t phentsize = U16(eh + 54);
    uint64_t phnum = U16(eh + 56);
    const uint16_t shentsize = U16(eh + 58);
    uint64_t shnum = U16(eh + 60);
    if (ehsize < kEhdrSize)
        return 0;

    // Extended numbering keeps the real counts in section header 0.
    const bool needSection0 = (shnum == 0 && shoff != 0) || phnum == kExtendedPh;
    if (needSection0) {
        if (shentsize < kShdrSize)
            return 0;
        unsigned char sh0[kShdrSize];
        if (!in.read(shoff, sh0, sizeof sh0))
            return 0;
        // Each count is replaced only when its own field asked for it, since either one alone can
        // lead here.
        if (shnum == 0)
            shnum = U64(sh0 + 32);
        if (phnum == kExtendedPh)
            phnum = U32(sh0 + 44);
    }
    // Must follow the extended numbering, as it tests the final counts. Larger entries are
    // accepted: the loops step by the stated size and read the known leading part.
    if ((phnum > 0 && phentsize < kPhdrSize) || (shnum > 0 && shentsize < kShdrSize))
        return 0;

    uint64_t end = ehsize;
    const std::optional<uint64_t> phEnd = TableEnd(phoff, phnum, phentsize, in.size());
    const std::optional<uint64_t> shEnd = TableEnd(shoff, shnum, shentsize, in.size());
    if (!phEnd || !shEnd)
        return 0;
    end = std::max({end, *phEnd, *shEnd});

    for (uint64_t i = 0; i < phnum; ++i) {
        unsigned char ph[kPhdrSize];
        if (!in.read(phoff + i * phentsize, ph, sizeof ph))
            return 0;
        const std::optional<uint64_t> segEnd = EndInside(U64(ph + 8), U64(ph + 32), in.size());
        if (!segEnd)
            return 0;
        end = std::max(end, *segEnd);
    }
    for (uint64_t i = 0; i < shnum; ++i) {
        unsigned char sh[kShdrSize];
        if (!in.read(shoff + i * shentsize, sh, sizeof sh))
            return 0;
        // Such sections have no bytes in the file, so their offset and size must not count or
        // cause a refusal.
        if (U32(sh + 4) == kNoBits || U32(sh + 4) == 0 /* SHT_NULL */)
            continue;
        const std::optional<uint64_t> secEnd = EndInside(U64(sh + 24), U64(sh + 32), in.size());
        if (!secEnd)
            return 0;
        end = std::max(end, *secEnd);
    }
    return end;
}

uint64_t GetOverlayOffset(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const uint64_t end = ElfImageEnd(fd);
    close(fd);
    return end;
}
