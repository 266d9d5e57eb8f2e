/*
 * Turns a WAV file, from disk or memory, into a plain PCM format and its samples. The reader loads
 * the file under a size limit and passes the bytes to the parser, which walks the chunks in any
 * order. The output is written only after both needed chunks are found, so a failure leaves it
 * unchanged.
 */
#include "platform/wave/WaveFile.h"

#include "platform/acm/WaveFormat.h"
#include "platform/file/FileIo.h"
#include "platform/riff/RiffBytes.h"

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
    // Room for a chunk header is checked first, so `end - body` below cannot go under zero.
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
        // Chunks are padded to even length: a body at 44 with 5 bytes puts the next chunk at 50.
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
    const ErrorOr<std::string> r = file::ReadRegularFile(path, kMaxWaveFileBytes);
    return r.Ok() && ParseWaveFile(reinterpret_cast<const uint8_t*>(r.Value().data()), r.Value().size(), out);
}

} // namespace plat
