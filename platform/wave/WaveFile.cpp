#include "platform/wave/WaveFile.h"

#include "platform/acm/WaveFormat.h"
#include "platform/riff/RiffBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace plat {

bool ParseWaveFile(const uint8_t* p, size_t size, WaveFileData& out)
{
    using riff::FourCC;
    using riff::GetU32;
    if (!p || size < 12 || GetU32(p) != FourCC("RIFF") || GetU32(p + 8) != FourCC("WAVE"))
        return false;
    // The RIFF size may be wrong in files cut short; the file's end rules.
    size_t end = size;
    const uint64_t riffEnd = uint64_t(GetU32(p + 4)) + 8;
    if (riffEnd >= 12 && riffEnd < end)
        end = size_t(riffEnd);

    bool haveFormat = false;
    PcmLayout layout;
    const uint8_t* data = nullptr;
    size_t dataBytes = 0;
    size_t pos = 12;
    while (pos + 8 <= end) {
        const uint32_t id = GetU32(p + pos);
        const uint64_t chunk = GetU32(p + pos + 4);
        const size_t body = pos + 8;
        const size_t avail = end - body;
        if (id == FourCC("fmt ")) {
            if (chunk > avail || !ReadPcmFormat(p + body, size_t(chunk), layout))
                return false;
            haveFormat = true;
        } else if (id == FourCC("data") && !data) {
            data = p + body;
            dataBytes = chunk < avail ? size_t(chunk) : avail;
        }
        const uint64_t next = uint64_t(body) + chunk + (chunk & 1);
        if (next > end)
            break;
        pos = size_t(next);
    }
    if (!haveFormat || !data)
        return false;
    out.format = MakePcmFormat(layout.rate, layout.channels, layout.bits);
    dataBytes -= dataBytes % layout.BlockAlign();
    out.samples.assign(data, data + dataBytes);
    return true;
}

bool ReadWaveFile(const std::string& path, WaveFileData& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    std::vector<uint8_t> bytes;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= kMaxWaveFileBytes;
    if (ok) {
        bytes.resize(size_t(st.st_size));
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        bytes.resize(got);
    }
    ::close(fd);
    return ok && ParseWaveFile(bytes.data(), bytes.size(), out);
}

} // namespace plat
