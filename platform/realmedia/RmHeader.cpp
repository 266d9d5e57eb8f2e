/*
 * Corrects the counts, durations, rates and data size at the front of a finished RealMedia file.
 * PatchHeader reads up to 4096 bytes, checks the marks, changes the big-endian numbers in memory
 * through the small helpers, and writes the block back if no check failed. A header it does not
 * recognise is thus left as it was. No state is kept between calls.
 */
#include "platform/realmedia/RmHeader.h"

#include "platform/file/FileIo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

namespace plat::rm {

namespace {

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void PutBe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}
uint32_t FourCc(const char* s) { return Be32(reinterpret_cast<const uint8_t*>(s)); }

} // namespace

int PatchHeader(int fd, int64_t end, const StreamCount* video, const StreamCount* audio)
{
    struct stat st {};
    // If the size can't be read, the end becomes 0, nothing is read below and the result is
    // EINVAL.
    if (end < 0)
        end = ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0;
    std::vector<uint8_t> head(4096);
    const ssize_t got = ::pread(fd, head.data(), size_t(std::min<int64_t>(int64_t(head.size()), end)), 0);
    int error = 0;
    // The first 18 bytes are the file chunk and PROP follows up to byte 68, where the stream
    // headers begin.
    if (got < 68 || Be32(head.data()) != FourCc(".RMF") || Be32(&head[18]) != FourCc("PROP")) {
        error = got < 0 ? errno : EINVAL;
    } else {
        head.resize(size_t(got));
        const uint32_t dataPos = Be32(&head[60]);
        const double seconds = std::max(video ? video->seconds : 0, audio ? audio->seconds : 0);
        // 250000 bytes over 10 seconds give 200000 bits a second. A missing or empty stream gives
        // 0 and avoids a division by zero.
        const auto rate = [](const StreamCount* s) {
            return s && s->seconds > 0 ? uint32_t(double(s->bytes) * 8 / s->seconds) : 0u;
        };
        const int64_t packets = (video ? video->packets : 0) + (audio ? audio->packets : 0);
        PutBe32(&head[32], rate(video) + rate(audio));
        PutBe32(&head[44], uint32_t(packets));
        PutBe32(&head[48], uint32_t(std::lround(seconds * 1000)));
        // The stream headers, in stream order.
        size_t at = 68;
        while (at + 10 <= head.size() && at < dataPos) {
            const uint32_t id = Be32(&head[at]), size = Be32(&head[at + 4]);
            // A chunk is at least its 10 byte head; a size of 0 would keep the walk on the same
            // spot for ever.
            if (size < 10)
                break;
            if (id == FourCc("MDPR") && at + 40 <= head.size()) {
                const unsigned number = unsigned(head[at + 10]) << 8 | head[at + 11];
                // Without sound, stream 0 is the picture.
                const StreamCount* s = (audio && number == 0) ? audio : video;
                PutBe32(&head[at + 16], rate(s));
                PutBe32(&head[at + 36], uint32_t(std::lround((s ? s->seconds : 0) * 1000)));
            }
            at += size;
        }
        // The DATA chunk has to begin within the block read. With it at 500 and the end at 100500,
        // its size becomes 100000.
        if (dataPos + 18 <= head.size() && Be32(&head[dataPos]) == FourCc("DATA")) {
            PutBe32(&head[dataPos + 4], uint32_t(end - dataPos));
            PutBe32(&head[dataPos + 10], uint32_t(packets));
        } else {
            error = EINVAL;
        }
        if (error == 0)
            if (const ErrorOr<void> written = file::PWriteAll(fd, head.data(), head.size(), 0); written.IsError())
                error = written.GetError().ErrnoOr(EIO);
    }
    return error;
}

} // namespace plat::rm
