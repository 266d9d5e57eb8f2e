// Writing speed of the own AVI writer against the disk and against ffmpeg.
//   avi_write [folder] [frames] [rounds]      (two rounds unless told)
//   avi_write --smoke [folder]: a few frames, to check that every side still runs
// The same frames of 1920x1080, 32 bits, uncompressed, go (a) through
// TAVIOutFile, (b) into one plain sequential file of the same bytes, one
// request at a time (the faster of a buffered and an O_DIRECT writer), (c)
// through ffmpeg's AVI muxer (libavformat's, in this process, handed the
// same frames from memory as ours is, its output written with direct I/O as
// ours is: 4 MiB aligned requests through O_DIRECT, one at a time, the
// header fields it goes back to patch at the end written through the page
// cache before the fsync), and (d) fio writing the same amount with direct
// I/O in 4 MiB requests, the fastest of several set-ups (libaio or
// io_uring, the file reserved ahead or not, our queue depth or 32): the
// disk's limit. Every
// side ends with an fsync of its output and is timed until then (fio: its
// own write time plus that fsync, not its process's start); the default
// run is some 8 GB a side, well past the page cache's dirty budget, so no
// side is credited with bytes still in memory. Targets: a/d >= 0.9, a/c > 1.
#include "BenchFiles.h"
#include "core/Settings.h"
#include "media/AVIOutFile.h"
#include "platform/riff/RiffBytes.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int W = 1920, H = 1080;
constexpr uint32_t kFrameBytes = W * H * 4;
constexpr int kDistinctFrames = 8;
constexpr uint32_t kRateMilli = 30000; // frames a second x 1000

using Clock = std::chrono::steady_clock;

uint64_t MemInfoKb(const char* key)
{
    std::ifstream f("/proc/meminfo");
    std::string k;
    uint64_t v = 0;
    std::string unit;
    while (f >> k >> v >> unit)
        if (k == key)
            return v;
    return 0;
}

uint64_t DirtyBudgetBytes()
{
    uint64_t bytes = 0, ratio = 20;
    std::ifstream("/proc/sys/vm/dirty_bytes") >> bytes;
    if (bytes)
        return bytes;
    std::ifstream("/proc/sys/vm/dirty_ratio") >> ratio;
    return MemInfoKb("MemAvailable:") * 1024 / 100 * ratio;
}

uint64_t FileSize(const std::string& path)
{
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    return f ? uint64_t(f.tellg()) : 0;
}

struct Result {
    double seconds = 0;
    uint64_t bytes = 0;
    bool ok = false;
};

Result RunWriter(const std::string& path, const std::vector<uint8_t*>& frames, int n)
{
    Result r;
    const auto t0 = Clock::now();
    TAVIOutFile f;
    AVICOMPRESSOPTIONS o{};
    o.fccType = 0x73646976;    // vids
    o.fccHandler = 0x20424944; // "DIB "
    std::vector<uint8_t> fmt(40, 0);
    plat::riff::FieldWriter(fmt.data()).u32(40).i32(W).i32(H).u16(1).u16(32).u32(0).u32(kFrameBytes);
    TAVIOutStmBase* v = f.AddVideoStream(&o, fmt.data(), fmt.size(), kRateMilli, false);
    if (!v || f.Open(path) != 0)
        return r;
    for (int i = 0; i < n; ++i)
        if (v->Write(0x10, frames[i % kDistinctFrames], kFrameBytes, 1) != 0)
            return r;
    r.ok = f.Close().Ok() && bench::FsyncPath(path);
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.bytes = FileSize(path);
    return r;
}

enum class PlainIo { Buffered, Direct };

Result RunPlain(const std::string& path, const std::vector<uint8_t*>& frames, uint64_t total, PlainIo io)
{
    Result r;
    const auto t0 = Clock::now();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (io == PlainIo::Direct ? O_DIRECT : 0),
                        0644);
    if (fd < 0)
        return r;
    if (io == PlainIo::Direct)
        total &= ~uint64_t(4095); // whole pages; the frames are page-aligned
    uint64_t done = 0;
    for (int i = 0; done < total; ++i) {
        const uint8_t* p = frames[i % kDistinctFrames];
        size_t left = size_t(std::min<uint64_t>(kFrameBytes, total - done));
        while (left > 0) {
            const ssize_t w = write(fd, p, left);
            if (w <= 0) {
                close(fd);
                return r;
            }
            p += w;
            left -= size_t(w);
            done += uint64_t(w);
        }
    }
    r.ok = fsync(fd) == 0;
    close(fd);
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.bytes = done;
    return r;
}

// libavformat's output written as ours is: sequential bytes go out in 4 MiB
// page-aligned requests through an O_DIRECT descriptor; what the muxer
// rewrites behind them (header sizes, indexes) is kept and written through
// a plain descriptor at the end, with the unaligned tail.
class DirectSink {
public:
    static constexpr size_t kRequest = 4u << 20;

    bool Open(const std::string& path)
    {
        m_direct = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_DIRECT | O_CLOEXEC, 0644);
        m_plain = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        m_buffer = static_cast<uint8_t*>(std::aligned_alloc(4096, kRequest));
        return m_direct >= 0 && m_plain >= 0 && m_buffer;
    }
    ~DirectSink()
    {
        if (m_direct >= 0)
            close(m_direct);
        if (m_plain >= 0)
            close(m_plain);
        std::free(m_buffer);
    }
    static int Write(void* opaque, uint8_t* data, int size) { return static_cast<DirectSink*>(opaque)->Put(data, size); }
    static int64_t Seek(void* opaque, int64_t offset, int whence)
    {
        auto* s = static_cast<DirectSink*>(opaque);
        const int64_t end = int64_t(std::max(s->m_end, s->m_flushed + s->m_fill));
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return end;
        case SEEK_SET: s->m_pos = offset; break;
        case SEEK_CUR: s->m_pos += offset; break;
        case SEEK_END: s->m_pos = end + offset; break;
        default: return -1;
        }
        return s->m_pos;
    }
    // The rest of the bytes, the patches, then the fsync.
    bool Finish()
    {
        const uint64_t size = m_flushed + m_fill;
        if (m_fill > 0) {
            const size_t aligned = m_fill & ~size_t(4095);
            if (aligned > 0 && pwrite(m_direct, m_buffer, aligned, off_t(m_flushed)) != ssize_t(aligned))
                m_ok = false;
            if (m_fill > aligned &&
                pwrite(m_plain, m_buffer + aligned, m_fill - aligned, off_t(m_flushed + aligned)) != ssize_t(m_fill - aligned))
                m_ok = false;
        }
        for (const auto& [at, bytes] : m_patches)
            if (pwrite(m_plain, bytes.data(), bytes.size(), off_t(at)) != ssize_t(bytes.size()))
                m_ok = false;
        return m_ok && ftruncate(m_plain, off_t(std::max(m_end, size))) == 0 && fsync(m_plain) == 0;
    }

private:
    int Put(const uint8_t* data, int size)
    {
        size_t left = size_t(size);
        while (left > 0) {
            const uint64_t end = m_flushed + m_fill;
            if (uint64_t(m_pos) < end) { // a rewrite of bytes already given
                const size_t n = size_t(std::min<uint64_t>(left, end - uint64_t(m_pos)));
                if (uint64_t(m_pos) >= m_flushed)
                    std::memcpy(m_buffer + (uint64_t(m_pos) - m_flushed), data, n);
                else
                    m_patches.emplace_back(uint64_t(m_pos), std::vector<uint8_t>(data, data + n));
                data += n, left -= n, m_pos += int64_t(n);
                continue;
            }
            if (uint64_t(m_pos) > end) { // past the end: a hole of zeros
                const size_t n = size_t(std::min<uint64_t>(uint64_t(m_pos) - end, kRequest - m_fill));
                std::memset(m_buffer + m_fill, 0, n);
                m_fill += n;
            } else {
                const size_t n = std::min(left, kRequest - m_fill);
                std::memcpy(m_buffer + m_fill, data, n);
                m_fill += n, data += n, left -= n, m_pos += int64_t(n);
            }
            if (m_fill == kRequest) {
                if (pwrite(m_direct, m_buffer, kRequest, off_t(m_flushed)) != ssize_t(kRequest)) {
                    m_ok = false;
                    return AVERROR(EIO);
                }
                m_flushed += kRequest;
                m_fill = 0;
            }
        }
        m_end = std::max(m_end, uint64_t(m_pos));
        return size;
    }

    int m_direct = -1, m_plain = -1;
    uint8_t* m_buffer = nullptr;
    uint64_t m_flushed = 0, m_end = 0;
    size_t m_fill = 0;
    int64_t m_pos = 0;
    bool m_ok = true;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> m_patches;
};

// libavformat's AVI muxer over DirectSink, fed the frames as packets.
Result RunFfmpeg(const std::string& path, const std::vector<uint8_t*>& frames, int n)
{
    Result r;
    const auto t0 = Clock::now();
    DirectSink sink;
    if (!sink.Open(path))
        return r;
    AVFormatContext* mux = nullptr;
    if (avformat_alloc_output_context2(&mux, nullptr, "avi", nullptr) < 0 || !mux)
        return r;
    constexpr int kIoBytes = 1 << 16;
    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(kIoBytes));
    mux->pb = avio_alloc_context(ioBuffer, kIoBytes, 1, &sink, nullptr, &DirectSink::Write, &DirectSink::Seek);
    AVStream* st = avformat_new_stream(mux, nullptr);
    const AVRational frameTime{1000, int(kRateMilli)};
    bool ok = mux->pb && st;
    if (ok) {
        st->time_base = frameTime;
        st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        st->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
        st->codecpar->width = W;
        st->codecpar->height = H;
        st->codecpar->bits_per_coded_sample = 32;
        st->codecpar->format = AV_PIX_FMT_BGRA;
        ok = avformat_write_header(mux, nullptr) >= 0;
    }
    AVPacket* pkt = av_packet_alloc();
    for (int i = 0; ok && pkt && i < n; ++i) {
        pkt->data = frames[i % kDistinctFrames];
        pkt->size = int(kFrameBytes);
        pkt->stream_index = 0;
        // The muxer may have chosen its own time base in the header.
        pkt->pts = pkt->dts = av_rescale_q(i, frameTime, st->time_base);
        pkt->duration = av_rescale_q(1, frameTime, st->time_base);
        pkt->flags = AV_PKT_FLAG_KEY;
        ok = av_write_frame(mux, pkt) >= 0;
    }
    av_packet_free(&pkt);
    ok = ok && av_write_trailer(mux) >= 0;
    if (mux->pb) {
        avio_flush(mux->pb);
        av_freep(&mux->pb->buffer);
        avio_context_free(&mux->pb);
    }
    avformat_free_context(mux);
    r.ok = ok && sink.Finish();
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.bytes = FileSize(path);
    return r;
}

struct FioSetup {
    const char* engine;    // libaio, io_uring
    const char* fallocate; // native: the whole file reserved ahead (unwritten extents); none
    uint32_t depth;
};

// fio writing the same amount sequentially with direct I/O in requests of
// our largest write (4 MiB, the device's largest request). Timed as fio's
// own write time plus an fsync of the file right after it ends, so that its
// process start, job set-up and reaping (seconds on a busy machine) are not
// charged to the disk; `wall` gets the whole process's time besides.
Result RunFio(const std::string& path, uint64_t total, const FioSetup& setup, double* wall = nullptr)
{
    Result r;
    const std::string json = path + ".json";
    const std::vector<std::string> argv = {"fio", "--name=plain", "--filename=" + path, "--rw=write", "--bs=4M",
                                           "--direct=1", "--ioengine=" + std::string(setup.engine),
                                           "--iodepth=" + std::to_string(setup.depth),
                                           "--fallocate=" + std::string(setup.fallocate),
                                           "--size=" + std::to_string(total / (4u << 20) * (4u << 20)),
                                           "--output-format=json", "--output=" + json};
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto t0 = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "fio", nullptr, nullptr, args.data(), environ) != 0)
        return r;
    int status = 0;
    waitpid(pid, &status, 0);
    const auto t1 = Clock::now();
    const bool synced = bench::FsyncPath(path);
    const auto t2 = Clock::now();
    // "runtime" of the job's write part, in ms (the job's options also name
    // "write", as a value).
    std::ifstream in(json);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(json.c_str());
    size_t write = text.find("\"write\"");
    while (write != std::string::npos && text.find_first_not_of(" \t\r\n:", write + 7) != std::string::npos &&
           text[text.find_first_not_of(" \t\r\n:", write + 7)] != '{')
        write = text.find("\"write\"", write + 7);
    const size_t at = write == std::string::npos ? write : text.find("\"runtime\"", write);
    const double runtimeMs = at == std::string::npos ? 0 : std::atof(text.c_str() + text.find(':', at) + 1);
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && synced && runtimeMs > 0;
    r.seconds = runtimeMs / 1000 + std::chrono::duration<double>(t2 - t1).count();
    if (wall)
        *wall = std::chrono::duration<double>(t2 - t0).count();
    r.bytes = FileSize(path);
    return r;
}

double MBps(const Result& r) { return r.seconds > 0 ? r.bytes / 1e6 / r.seconds : 0; }

// "write back" when the disk holding `folder` acknowledges writes from a
// cache of its own (a virtual disk's host cache among them): an fsync then
// waits for that cache, and a short run times the cache, not the disk.
std::string DeviceWriteCache(const std::string& folder)
{
    struct stat st{};
    if (stat(folder.c_str(), &st) != 0)
        return "?";
    const std::string dev = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    for (const std::string& at : {dev + "/queue/write_cache", dev + "/../queue/write_cache"}) {
        std::ifstream in(at);
        std::string line;
        if (std::getline(in, line))
            return line;
    }
    return "?";
}

} // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    const bool smoke = argc > 1 && std::string(argv[1]) == "--smoke";
    if (smoke) {
        --argc;
        ++argv;
    }
    const std::string folder = argc > 1 ? argv[1] : ".";
    const uint64_t budget = DirtyBudgetBytes();
    // Well past the dirty budget (and at least 8 GB), so that no side is
    // credited with bytes the page cache still holds.
    const uint64_t sideBytes = std::max<uint64_t>(budget * 5 / 4, 8000000000ull);
    int n = argc > 2 ? std::atoi(argv[2]) : int(sideBytes / kFrameBytes) + 1;
    if (n < 60)
        n = 60;
    if (smoke)
        n = 8;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
    std::printf("frames: %d of 1920x1080x32 (%.2f GB a side, best of %d), dirty budget %.2f GB, folder %s\n", n,
                double(n) * kFrameBytes / 1e9, rounds, budget / 1e9, folder.c_str());

    // page-aligned, so that the O_DIRECT plain writer can take them as they are
    std::vector<uint8_t*> frames;
    std::vector<std::unique_ptr<uint8_t, decltype(&std::free)>> memory;
    uint32_t x = 12345;
    for (int k = 0; k < kDistinctFrames; ++k) {
        memory.emplace_back(static_cast<uint8_t*>(std::aligned_alloc(4096, kFrameBytes)), &std::free);
        frames.push_back(memory.back().get());
        for (size_t i = 0; i < kFrameBytes; i += 4) {
            x = x * 1103515245u + 12345u;
            std::memcpy(frames.back() + i, &x, 4);
        }
    }

    // One big file at a time (the disk is shared): each side's file goes as
    // soon as it is timed, and the freed blocks are handed back (the disk may
    // be mounted with discard) before the next side starts.
    const uint64_t total = uint64_t(n) * (kFrameBytes + 8) + 8856 + 12 + 16 * uint64_t(n) + 8;
    const std::string path = folder + "/bench-avi_write.tmp";
    // Our writer's queue depth: its ring at this stream's rate in writes of 4 MiB.
    const uint32_t depth =
        uint32_t(std::max<uint64_t>(1, AsyncRingBytes(TAVIOutFile::kBufferCount * TAVIOutFile::kBufferBytes,
                                                      uint64_t(kFrameBytes) * kRateMilli / 1000) /
                                           (4u << 20)));
    auto side = [&](auto run) {
        std::remove(path.c_str());
        sync();
        const Result r = run(path);
        std::remove(path.c_str());
        sync();
        if (!smoke)
            sleep(2);
        return r;
    };
    auto best = [](const Result& x, const Result& y) { return !y.ok || (x.ok && MBps(x) >= MBps(y)) ? x : y; };
    // fio as we used to run it (whole file reserved ahead, libaio, our depth)
    // and the set-ups that could be faster; the fastest is the disk's limit.
    const FioSetup fioSetups[] = {{"libaio", "native", depth},   {"libaio", "none", depth}, {"io_uring", "native", depth},
                                  {"io_uring", "none", depth},   {"libaio", "none", 32},    {"io_uring", "none", 32}};
    constexpr size_t kFioSetups = std::size(fioSetups);
    Result fio[kFioSetups];
    double fioWall[kFioSetups] = {};
    Result ra, rbd, rbb, rc, rd;
    std::vector<std::function<void()>> sides = {
        [&] { ra = best(ra, side([&](const std::string& p) { return RunWriter(p, frames, n); })); },
        [&] { rc = best(rc, side([&](const std::string& p) { return RunFfmpeg(p, frames, n); })); },
        [&] { rbd = best(rbd, side([&](const std::string& p) { return RunPlain(p, frames, total, PlainIo::Direct); })); },
        [&] { rbb = best(rbb, side([&](const std::string& p) { return RunPlain(p, frames, total, PlainIo::Buffered); })); },
    };
    for (size_t k = 0; k < kFioSetups; ++k)
        sides.insert(sides.begin() + 1 + std::ptrdiff_t(k), [&, k] {
            double wall = 0;
            const Result r = side([&](const std::string& p) { return RunFio(p, total, fioSetups[k], &wall); });
            if (!fio[k].ok || MBps(r) > MBps(fio[k]))
                fioWall[k] = wall;
            fio[k] = best(fio[k], r);
        });
    // Every other round in the reverse order: a disk behind a host's cache
    // serves whoever comes first after a pause faster.
    for (int round = 0; round < rounds; ++round)
        for (size_t i = 0; i < sides.size(); ++i)
            sides[round % 2 ? sides.size() - 1 - i : i]();
    const Result rb = MBps(rbd) > MBps(rbb) ? rbd : rbb;
    size_t fastest = 0;
    for (size_t k = 0; k < kFioSetups; ++k)
        if (fio[k].ok && MBps(fio[k]) > MBps(fio[fastest]))
            fastest = k;
    rd = fio[fastest];

    std::printf("(a) TAVIOutFile      %8.1f MB/s  %.2f s  %s\n", MBps(ra), ra.seconds, ra.ok ? "ok" : "FAILED");
    std::printf("    plain, O_DIRECT  %8.1f MB/s  %.2f s  %s\n", MBps(rbd), rbd.seconds, rbd.ok ? "ok" : "FAILED");
    std::printf("    plain, buffered  %8.1f MB/s  %.2f s  %s\n", MBps(rbb), rbb.seconds, rbb.ok ? "ok" : "FAILED");
    std::printf("(b) plain sequential %8.1f MB/s  (the faster of the two, one request at a time)\n", MBps(rb));
    std::printf("(c) libavformat avi  %8.1f MB/s  %.2f s  %s\n", MBps(rc), rc.seconds, rc.ok ? "ok" : "FAILED");
    std::printf("    I/O of (a) and (c): both direct (O_DIRECT); (a) keeps several requests in flight, (c) one\n");
    for (size_t k = 0; k < kFioSetups; ++k)
        std::printf("    fio %-8s fallocate=%-6s QD%-2u %8.1f MB/s  %.2f s (process with fsync %.2f s: %.1f MB/s)  %s\n",
                    fioSetups[k].engine, fioSetups[k].fallocate, fioSetups[k].depth, MBps(fio[k]), fio[k].seconds,
                    fioWall[k], fioWall[k] > 0 ? fio[k].bytes / 1e6 / fioWall[k] : 0, fio[k].ok ? "ok" : "FAILED");
    std::printf("(d) fio, fastest     %8.1f MB/s  %.2f s  %s fallocate=%s QD%u\n", MBps(rd), rd.seconds,
                fioSetups[fastest].engine, fioSetups[fastest].fallocate, fioSetups[fastest].depth);
    std::printf("device write cache: %s\n", DeviceWriteCache(folder).c_str());
    std::printf("a/d %.3f (target >= 0.9)   a/c %.3f (target > 1)   a/b %.3f\n",
                MBps(rd) > 0 ? MBps(ra) / MBps(rd) : 0, MBps(rc) > 0 ? MBps(ra) / MBps(rc) : 0,
                MBps(rb) > 0 ? MBps(ra) / MBps(rb) : 0);
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return ra.ok && rb.ok && rc.ok && rd.ok ? 0 : 1;
}
