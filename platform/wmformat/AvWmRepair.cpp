// The output file under the muxer, and the repair of a file whose write
// failed: cut back to its last whole packet, with a header that says so.
#include "platform/wmformat/AvWmWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace plat::wm::av {

namespace {

// ASF objects the repair of a cut file rewrites.
constexpr uint8_t kFilePropertiesGuid[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                             0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr uint8_t kDataObjectGuid[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                         0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

uint64_t GetLe64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}
void PutLe64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i, v >>= 8)
        p[i] = uint8_t(v);
}

} // namespace

// A write failed: the file is cut back to its last whole data packet
// and its header made to say what is left (size, packets, duration), so
// it plays to its end. A file without one whole packet holds nothing
// and is removed. A video input's count becomes the frames in the file.
void AvWmWriter::Repair()
{
    for (Input& in : m_inputs)
        if (in.video)
            in.written = 0;
    m_keptMs = 0;
    const int fd = m_sink.fd;
    m_sink.fd = -1;
    if (fd < 0)
        return;
    const int64_t packets = m_dataStart > 0 && m_sink.wholeTo > m_dataStart
                                ? (m_sink.wholeTo - m_dataStart) / kPacketBytes
                                : 0;
    const int64_t end = m_dataStart + packets * kPacketBytes;
    std::vector<uint8_t> head(size_t(std::max<int64_t>(m_dataStart, 0)));
    int64_t props = -1, data = -1;
    if (packets > 0 && ::pread(fd, head.data(), head.size(), 0) == ssize_t(head.size()) && head.size() >= 30) {
        const uint64_t headerEnd = GetLe64(&head[16]);
        for (uint64_t at = 30; at + 24 <= headerEnd && at + 24 <= head.size();) {
            const uint64_t size = GetLe64(&head[at + 16]);
            if (std::memcmp(&head[at], kFilePropertiesGuid, 16) == 0 && at + 104 <= head.size())
                props = int64_t(at);
            if (size < 24)
                break;
            at += size;
        }
        if (headerEnd + 50 <= head.size() && std::memcmp(&head[headerEnd], kDataObjectGuid, 16) == 0)
            data = int64_t(headerEnd);
    }
    if (props < 0 || data < 0 || ::ftruncate(fd, end) != 0) {
        ::close(fd);
        ::unlink(m_path.c_str());
        return;
    }
    uint8_t* p = &head[size_t(props)];
    PutLe64(p + 40, uint64_t(end));
    PutLe64(p + 56, uint64_t(packets));
    PutLe64(&head[size_t(data) + 16], uint64_t(end - data));
    PutLe64(&head[size_t(data) + 40], uint64_t(packets));
    bool ok = ::pwrite(fd, head.data(), head.size(), 0) == ssize_t(head.size());
    // The time the packets left cover, read back from them: what the file
    // holds is counted even when its header could not be made to say so.
    std::vector<uint64_t> counts(m_inputs.size(), 0);
    int64_t endMs = 0;
    bool readBack = false;
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, m_path.c_str(), av_find_input_format("asf"), nullptr) >= 0) {
        readBack = true;
        AVPacket* pkt = av_packet_alloc();
        while (pkt && av_read_frame(ic, pkt) >= 0) {
            const AVStream* st = ic->streams[pkt->stream_index];
            const size_t i = size_t(pkt->stream_index);
            // The file keeps no frame durations: a frame lasts its period.
            int64_t lastsMs = pkt->duration > 0 ? av_rescale_q(pkt->duration, st->time_base, kMs) : 0;
            if (i < m_inputs.size() && m_inputs[i].video && lastsMs <= 0)
                lastsMs = 1000 / std::max(m_inputs[i].out.framesPerSecond, 1);
            if (pkt->pts != AV_NOPTS_VALUE)
                endMs = std::max(endMs, av_rescale_q(pkt->pts, st->time_base, kMs) + lastsMs);
            if (size_t(pkt->stream_index) < counts.size())
                ++counts[size_t(pkt->stream_index)];
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        avformat_close_input(&ic);
    }
    const uint64_t preroll = GetLe64(p + 80);
    PutLe64(p + 64, uint64_t(endMs) * 10000 + preroll * 10000);
    PutLe64(p + 72, uint64_t(endMs) * 10000);
    // The durations only: the packets play without them.
    if (ok && readBack && ::pwrite(fd, p + 64, 16, props + 64) != 16)
        ok = false;
    ::close(fd);
    if (!readBack)
        return;
    m_keptMs = endMs;
    for (size_t i = 0; i < m_inputs.size(); ++i)
        if (m_inputs[i].video)
            m_inputs[i].written = counts[i];
}

} // namespace plat::wm::av
