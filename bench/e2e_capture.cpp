// The shipped program against `ffmpeg -f x11grab` on the same private X
// display (1920x1080) with the same game (glxgears -fullscreen), for each
// output type: the user presses F5 while the game has the focus, records
// for a while and presses F6; ffmpeg is launched to grab the same time with
// the same codec and settings. Counted as a user pays it:
//   slots      the clock's slots: ours rate x the time from F5 to F6,
//              ffmpeg's rate x its own -t (it counts that from its first frame)
//   drawn      the distinct frames the game drew in that time, as far as the
//              rate can hold them: slots x min(1, game fps / rate); the game's
//              fps is what glxgears itself prints every 5 s during the run
//   in file    frames in the file with data: for AVI every video chunk of
//              every movi list walked through the RIFF tree (ffprobe never
//              lists zero-size chunks), empty ones counted apart; for the
//              other containers ffprobe's video packets; for an image
//              sequence the image files
//   distinct   decoded frames that differ from the one before (checksums for
//              coders of single frames, ffmpeg's mpdecimate after predicting
//              ones), so a repeated picture is not taken for a drawn frame
//   first ms   F5 (ffmpeg: its launch, start-up included) to the first whole
//              frame in the file, looked for every 5 ms: an AVI chunk with
//              data, a whole BMP, a movie's whole fragment, a Windows Media
//              frame whose payloads are all in whole packets, a RealMedia
//              packet that ends a frame ("look" is how long the last look took,
//              "key" how long xdotool took to press F5: the press is in it)
//   CPU ms/f   the process's CPU seconds from its first frame in the file to
//              the closed file, per frame with data; "all" is ours from F5
//              and ffmpeg's whole run (its start-up included)
//   CPU s/s    the same CPU seconds per second of recording: a side that
//              keeps fewer frames is not made cheaper by it
//   RSS MB     peak resident memory (VmHWM; ffmpeg: ru_maxrss); runs of two
//              minutes or more also sample the resident memory every minute
//   load       the 1-minute load average at the side's start and end
// Neither side is charged the game's picture making (both read the X
// server). No sound on either side. Ratios are ours / ffmpeg's. Each type
// runs twice, ours first and then ffmpeg first, and the mean of the two
// ratios is printed after them; ffmpeg's second run takes our settings
// from our first. ffmpeg's settings: for MJPG and MPEG-4 the ones our coder
// noted (see ORVANTA_CODER_SETTINGS, which the probe program reads); for WMV, MOV and RM the bit rate, key
// frame distance and B-frames our file has; its colour conversion is as
// close as ours (the precise scaler for the AVI compressors, which our own
// 4:2:0 converter matches within rounding, bilinear for the Windows Media,
// RealVideo and movie coders), and it codes on as
// many threads as ours; both sides' settings and what still differs are
// printed. Both run at the normal priority, as the game does: the program's
// own default, above normal, would give ours the CPU before the game and
// ffmpeg, and the tests' game, at the lowest, draws next to nothing beside
// any load.
//   e2e_capture [--fps=N] [--runs=N] [--busy=N] [--alone] [--ours-only] [--smoke] [seconds] [type...]
// --runs=N: N pairs of runs a type (the sides in turn), 1 unless told.
// --busy=N: N processes that only spin run beside every side, from before
// its servers start to after its file is closed: a busy machine. With it
// (or --alone) each pair also measures the game with no recorder beside it,
// so that the recorder's part of the game's rate can be told from the load's.
// --smoke: two seconds of TQMX (unless types are named), ending with 1 when
// a side wrote no frame: a check that the bench still runs.
// ORVANTA_BENCH_NO_DISTINCT=1 skips the decoding for the distinct frames.
//   types: uncompressed TQMX TQMX-threads MPEG-4 MJPG AVIFile-MJPG H.264 WMV MOV RM images
#include "../tests/app/ProgramRig.h"

#include "core/Settings.h"
#include "core/SettingsContext.h"
#include "platform/engine/EncodePool.h"
#include "platform/quicktime/QtInternal.h"
#include "platform/vfw/VideoCodecs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
constexpr int W = 1920, H = 1080;
constexpr uint32_t kQuality = 8500;

enum class Like {
    None,  // ffmpeg gets the table's options
    Noted, // the options our coder noted
    File,  // bit rate, key frame distance and B-frames of our file
};

enum class Kind { Avi, Other, Images };

struct Codec {
    const char* name;
    int32_t capType;    // 8: TQMX through the own writer, 1: AVI with a compressor, ...
    const char* fourcc; // the compressor for type 1, else ""
    std::map<std::string, apptest::SettingValue> stored; // more settings of ours
    std::vector<std::string> ffmpeg;                     // ffmpeg's codec options
    Like like = Like::None;
    std::vector<std::string> mux; // ffmpeg's container and its options, after the codec options
    const char* ffExt = "avi";
    Kind kind = Kind::Avi;
    bool intra = true; // every frame coded alone
    const char* differs = "nothing";
};

struct Side {
    double slots = 0, drawn = 0, gameFps = -1;
    long written = 0, empty = 0, distinct = -1;
    double firstMs = -1, lookMs = 0, keyMs = 0, cpuMsPerFrame = 0, cpuAllMsPerFrame = 0;
    double cpuPerSecond = 0; // CPU seconds per second of recording, from the first frame
    // Per distinct picture: a side that codes repeats pays less for each frame with data.
    double cpuMsPerDistinct = 0;
    long rssMb = 0;
    double loadStart = 0, loadEnd = 0;
    std::vector<long> rssPerMinute;
    std::string codec;
    std::string input;                 // the pixel format the coder was fed
    std::vector<std::string> settings; // the coder's settings as ffmpeg options
    std::string command;               // ffmpeg's command line
    std::string file;                  // kept only while the side runs
};

// Processes that spin beside a side until it ends. Forked from a process
// with threads, so a child does nothing but spin.
class BusyLoops {
public:
    explicit BusyLoops(int n)
    {
        for (int i = 0; i < n; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }
    ~BusyLoops() { Stop(); }
    // Before the file is read back: the load is over once the side is.
    void Stop()
    {
        for (pid_t pid : m_pids)
            kill(pid, SIGKILL);
        for (pid_t pid : m_pids)
            waitpid(pid, nullptr, 0);
        m_pids.clear();
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::vector<pid_t> m_pids;
};

int g_busy = 0; // --busy=N

double Load1()
{
    double load[3] = {0, 0, 0};
    return getloadavg(load, 3) > 0 ? load[0] : -1;
}

std::vector<std::string> Words(const std::string& text)
{
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// The first line ORVANTA_CODER_SETTINGS got: "<handler>\t<input>\t<options>".
void ReadCoderSettings(const std::string& file, Side& s)
{
    std::ifstream in(file);
    std::string handler, input, options;
    if (std::getline(in, handler, '\t') && std::getline(in, input, '\t') && std::getline(in, options)) {
        s.input = input;
        s.settings = Words(options);
    }
}

std::string Joined(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : " ") + w;
    return out;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// With ORVANTA_BENCH_PERF=<folder>, each side's steady state (from 2 s after
// its start, for half the run) is sampled by `perf record -g` into
// <folder>/<side>-<codec>-<fps>.data, so both sides' costs can be compared.
pid_t StartPerf(pid_t pid, const std::string& name, double seconds)
{
    const char* folder = std::getenv("ORVANTA_BENCH_PERF");
    if (!folder || !*folder)
        return 0;
    std::vector<std::string> argv = {"perf", "record", "-q", "-g", "-o", std::string(folder) + "/" + name + ".data",
                                     "-p", std::to_string(pid), "--", "sleep", std::to_string(seconds / 2)};
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t perf = 0;
    return posix_spawnp(&perf, args[0], nullptr, nullptr, args.data(), environ) == 0 ? perf : 0;
}

void WaitPerf(pid_t perf)
{
    if (perf > 0)
        waitpid(perf, nullptr, 0);
}

std::string PerfName(const char* side, const char* codec, int fps)
{
    return std::string(side) + "-" + codec + "-" + std::to_string(fps);
}

// CPU seconds (user + system) of a running process.
double ProcessCpu(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    double utime = 0, stime = 0;
    for (int i = 3; fields >> f; ++i) {
        if (i == 14)
            utime = std::atof(f.c_str());
        if (i == 15) {
            stime = std::atof(f.c_str());
            break;
        }
    }
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

long StatusMb(pid_t pid, const char* key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0)
            return std::atol(line.c_str() + n) / 1024;
    return 0;
}

uint32_t Le32(const char* p)
{
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

bool IsVideoChunk(const char* id) { return id[2] == 'd' && (id[3] == 'c' || id[3] == 'b'); }

// True once the AVI file holds a whole video chunk with data: its header in
// the file's first megabyte (a writer may leave its headers, "movi"
// included, for the close; an index entry naming the chunk id has no size
// after it), the file long enough for all of its bytes, and a byte of them
// not zero (raw frames start with the game's bottom rows, often black, so
// any byte counts). A writer that has put only the chunk's first part in
// the file does not count.
bool HasAviFrame(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string head(size_t(1) << 20, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    head.resize(size_t(in.gcount()));
    std::error_code error;
    const uint64_t fileSize = fs::file_size(path, error);
    if (error)
        return false;
    for (const char* id : {"00dc", "00db"}) {
        for (size_t at = head.find(id); at != std::string::npos; at = head.find(id, at + 4)) {
            if (at + 8 > head.size())
                break;
            const uint32_t size = Le32(head.data() + at + 4);
            if (size < 64 || size >= (64u << 20) || at + 8 + uint64_t(size) > fileSize)
                continue;
            // Read in blocks up to the first byte that is not zero: a raw
            // frame is megabytes, and a look must stay short.
            std::string block(256 << 10, '\0');
            in.clear();
            in.seekg(std::streamoff(at + 8));
            for (uint32_t done = 0; done < size;) {
                const uint32_t n = std::min<uint32_t>(uint32_t(block.size()), size - done);
                in.read(block.data(), std::streamsize(n));
                if (in.gcount() != std::streamsize(n))
                    break;
                if (std::any_of(block.begin(), block.begin() + n, [](char c) { return c != 0; }))
                    return true;
                done += n;
            }
        }
    }
    return false;
}

// A BMP whose every byte its header names is in the file.
bool HasWholeBmp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char head[6] = {};
    in.read(head, 6);
    if (in.gcount() != 6 || head[0] != 'B' || head[1] != 'M')
        return false;
    std::error_code error;
    const uint64_t size = fs::file_size(path, error);
    return !error && Le32(head + 2) > 54 && size >= Le32(head + 2);
}

uint32_t Be32(const char* p)
{
    return uint32_t(uint8_t(p[0])) << 24 | uint32_t(uint8_t(p[1])) << 16 | uint32_t(uint8_t(p[2])) << 8 | uint8_t(p[3]);
}

uint64_t Le64(const char* p)
{
    uint64_t v = 0;
    std::memcpy(&v, p, 8);
    return v;
}

// Up to `n` bytes of a file from `at`.
std::string ReadAt(const std::string& path, uint64_t at, size_t n)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(at));
    std::string bytes(n, '\0');
    in.read(bytes.data(), std::streamsize(n));
    bytes.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

// A fragmented movie: a whole "mdat" after a "moof" (a fragment's data and
// its index are written together).
bool HasMovFragment(const std::string& path, uint64_t fileSize)
{
    bool moof = false;
    for (uint64_t pos = 0; pos + 8 <= fileSize;) {
        const std::string head = ReadAt(path, pos, 16);
        if (head.size() < 8)
            return false;
        uint64_t size = Be32(head.data());
        if (size == 1 && head.size() == 16)
            size = uint64_t(Be32(head.data() + 8)) << 32 | Be32(head.data() + 12);
        if (size < 8)
            return false; // runs to the end: not closed yet
        const std::string type = head.substr(4, 4);
        if (type == "moof")
            moof = true;
        if (type == "mdat" && moof && size > 16)
            return pos + size <= fileSize;
        pos += size;
    }
    return false;
}

bool SameGuid(const char* p, const unsigned char (&guid)[16]) { return std::memcmp(p, guid, 16) == 0; }

// Windows Media: the first video frame (media object) whose every payload
// is in whole data packets of the file.
bool HasAsfFrame(const std::string& path, uint64_t fileSize)
{
    static const unsigned char kHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    static const unsigned char kFileProps[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    static const unsigned char kStreamProps[16] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                                   0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    static const unsigned char kVideo[16] = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11,
                                             0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
    const std::string head = ReadAt(path, 0, 30);
    if (head.size() < 30 || !SameGuid(head.data(), kHeader))
        return false;
    const uint64_t headerSize = Le64(head.data() + 16);
    if (headerSize > (16u << 20) || headerSize + 50 > fileSize)
        return false;
    const std::string header = ReadAt(path, 0, size_t(headerSize));
    uint32_t packetSize = 0;
    int video = -1;
    for (size_t pos = 30; pos + 24 <= header.size();) {
        const uint64_t size = Le64(header.data() + pos + 16);
        if (size < 24 || pos + size > header.size())
            break;
        if (SameGuid(header.data() + pos, kFileProps) && size >= 96)
            packetSize = Le32(header.data() + pos + 92);
        if (SameGuid(header.data() + pos, kStreamProps) && size >= 74 && SameGuid(header.data() + pos + 24, kVideo))
            video = uint8_t(header[pos + 72]) & 0x7F;
        pos += size_t(size);
    }
    if (packetSize < 16 || video < 0)
        return false;
    auto field = [](const std::string& p, size_t& at, int type) -> uint32_t {
        const size_t n = type == 3 ? 4 : size_t(type);
        uint32_t v = 0;
        if (at + n > p.size())
            return at = p.size(), 0;
        for (size_t i = 0; i < n; ++i)
            v |= uint32_t(uint8_t(p[at + i])) << (8 * i);
        at += n;
        return v;
    };
    int64_t object = -1;
    uint64_t got = 0, objectSize = 0;
    for (uint64_t at = headerSize + 50; at + packetSize <= fileSize && at < headerSize + 50 + (64ull << 20);
         at += packetSize) {
        const std::string p = ReadAt(path, at, packetSize);
        if (p.size() < packetSize)
            return false;
        size_t i = 0;
        if (uint8_t(p[0]) & 0x80)
            i += 1 + (uint8_t(p[0]) & 0x0F);
        if (i + 2 > p.size())
            return false;
        const uint8_t lengths = uint8_t(p[i]), props = uint8_t(p[i + 1]);
        i += 2;
        const uint32_t packetLength = field(p, i, (lengths >> 5) & 3);
        field(p, i, (lengths >> 1) & 3);
        const uint32_t padding = field(p, i, (lengths >> 3) & 3);
        i += 6; // send time, duration
        const bool multiple = lengths & 1;
        int payloads = 1, payloadLengthType = 0;
        if (multiple && i < p.size()) {
            payloads = uint8_t(p[i]) & 0x3F;
            payloadLengthType = uint8_t(p[i]) >> 6;
            ++i;
        }
        const size_t end = std::min<size_t>(p.size(), (packetLength ? packetLength : packetSize) - padding);
        for (int k = 0; k < payloads && i < end; ++k) {
            const int stream = uint8_t(p[i++]) & 0x7F;
            const uint32_t number = field(p, i, (props >> 4) & 3);
            field(p, i, (props >> 2) & 3);
            const uint32_t replicated = field(p, i, props & 3);
            const uint32_t size = replicated >= 8 && i + 4 <= p.size() ? Le32(p.data() + i) : 0;
            i += replicated;
            const uint32_t length = multiple ? field(p, i, payloadLengthType) : uint32_t(end > i ? end - i : 0);
            if (stream == video && replicated >= 8) {
                if (object < 0) {
                    object = number;
                    objectSize = size;
                }
                if (int64_t(number) == object)
                    got += length;
                if (objectSize > 0 && got >= objectSize)
                    return true;
            }
            i += length;
        }
    }
    return false;
}

// RealMedia: a video packet that holds a whole frame or a frame's last part.
bool HasRmFrame(const std::string& path, uint64_t fileSize)
{
    int video = -1;
    for (uint64_t pos = 0; pos + 10 <= fileSize;) {
        const std::string head = ReadAt(path, pos, 10);
        if (head.size() < 10)
            return false;
        const uint32_t size = Be32(head.data() + 4);
        const std::string id = head.substr(0, 4);
        if (id == "MDPR") {
            const std::string chunk = ReadAt(path, pos, std::min<uint32_t>(size, 4096));
            if (chunk.find("video/") != std::string::npos && chunk.size() > 12)
                video = int(uint8_t(chunk[10])) << 8 | uint8_t(chunk[11]);
        }
        if (id == "DATA") {
            for (uint64_t at = pos + 18; at + 12 <= fileSize;) {
                const std::string packet = ReadAt(path, at, 13);
                if (packet.size() < 13)
                    return false;
                const uint32_t length = uint32_t(uint8_t(packet[2])) << 8 | uint8_t(packet[3]);
                const int stream = int(uint8_t(packet[4])) << 8 | uint8_t(packet[5]);
                if (length < 13)
                    return false;
                if (at + length > fileSize)
                    return false;
                if (stream == video && (uint8_t(packet[12]) >> 6) != 0)
                    return true;
                at += length;
            }
            return false;
        }
        if (size < 10)
            return false;
        pos += size;
    }
    return false;
}

bool HasFrame(const std::string& path, Kind kind)
{
    const std::string ext = fs::path(path).extension().string();
    if (ext == ".avi")
        return HasAviFrame(path);
    if (ext == ".bmp")
        return HasWholeBmp(path);
    if (kind == Kind::Images)
        return false;
    std::error_code error;
    const uint64_t size = fs::file_size(path, error);
    if (error)
        return false;
    if (ext == ".mov")
        return HasMovFragment(path, size);
    if (ext == ".wmv" || ext == ".asf")
        return HasAsfFrame(path, size);
    if (ext == ".rm")
        return HasRmFrame(path, size);
    return false;
}

// Waits for the first frame of any file in `folderOrFile` (or of that file);
// `look` is how long the last look took.
double WaitFirstFrame(const std::string& folderOrFile, Kind kind, Clock::time_point from, double limitSeconds,
                      double& lookMs, const std::function<void()>& onFound = {})
{
    while (Seconds(Clock::now() - from) < limitSeconds) {
        const auto lookStart = Clock::now();
        std::vector<std::string> files;
        std::error_code error;
        if (fs::is_directory(folderOrFile, error)) {
            for (const auto& e : fs::directory_iterator(folderOrFile, error))
                files.push_back(e.path().string());
        } else if (fs::exists(folderOrFile, error)) {
            files.push_back(folderOrFile);
        }
        for (const std::string& f : files)
            if (HasFrame(f, kind)) {
                const auto now = Clock::now();
                if (onFound)
                    onFound();
                lookMs = Seconds(now - lookStart) * 1000;
                return Seconds(now - from) * 1000;
            }
        lookMs = Seconds(Clock::now() - lookStart) * 1000;
        std::this_thread::sleep_for(5ms);
    }
    return -1;
}

// Every video chunk of every movi list, through RIFF and AVIX and their
// LISTs; an unfinished file's sizes are bounded by the file's length.
void WalkAviChunks(std::ifstream& in, uint64_t pos, uint64_t end, bool inMovi, Side& s)
{
    while (pos + 8 <= end) {
        char head[12] = {};
        in.clear();
        in.seekg(std::streamoff(pos));
        in.read(head, 12);
        if (in.gcount() < 8)
            return;
        const uint32_t size = Le32(head + 4);
        const uint64_t next = pos + 8 + uint64_t(size) + (size & 1);
        const bool list = std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "LIST", 4) == 0;
        if (list && in.gcount() == 12) {
            const bool movi = std::memcmp(head + 8, "movi", 4) == 0 || std::memcmp(head + 8, "rec ", 4) == 0;
            const bool top = std::memcmp(head, "RIFF", 4) == 0;
            // A RIFF whose size the writer has not put in yet runs to the end.
            const uint64_t listEnd = top && size == 0 ? end : std::min(end, pos + 8 + uint64_t(size));
            if (top || movi)
                WalkAviChunks(in, pos + 12, listEnd, inMovi || movi, s);
        } else if (inMovi && IsVideoChunk(head)) {
            if (pos + 8 + uint64_t(size) > end)
                return; // cut off: not in the file
            ++s.written;
            s.empty += size == 0;
        }
        if (size == 0 && list)
            return;
        pos = next;
    }
}

void CountFrames(const std::string& file, Kind kind, Side& s)
{
    s.written = s.empty = 0;
    if (kind == Kind::Images) {
        for (const auto& e : fs::directory_iterator(file))
            s.written += e.path().extension() == ".bmp";
        return;
    }
    if (fs::path(file).extension() == ".avi") {
        std::ifstream in(file, std::ios::binary);
        WalkAviChunks(in, 0, fs::file_size(file), false, s);
    } else {
        const testsupport::ProcessResult r = testsupport::RunProgram(
            {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=size", "-of", "csv=p=0", file});
        std::istringstream lines(r.out);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.empty())
                continue;
            ++s.written;
            s.empty += std::atol(line.c_str()) == 0;
        }
    }
    s.codec = testsupport::FfprobeEntry(file, "v:0", "stream=codec_name") + "/" +
              testsupport::FfprobeEntry(file, "v:0", "stream=pix_fmt");
}

// ffmpeg's input for a file or an image folder.
std::vector<std::string> InputOf(const std::string& file, Kind kind, const std::string& decoder)
{
    if (kind == Kind::Images)
        return {"-pattern_type", "glob", "-framerate", "60", "-i", file + "/*.bmp"};
    if (!decoder.empty())
        return {"-c:v", decoder, "-i", file};
    return {"-i", file};
}

// Frames of the decoded file that differ from the one before. A coder
// that codes each frame alone (`intra`) gives equal pictures equal bytes, so
// the decoded frames' checksums tell; after a predicting coder's noise,
// ffmpeg's mpdecimate tells (it drops a picture close to the one it kept
// last). -1 when it failed.
long DistinctFrames(const std::string& file, Kind kind, bool intra, const std::string& decoder = {})
{
    if (const char* off = std::getenv("ORVANTA_BENCH_NO_DISTINCT"); off && *off)
        return -1;
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin"};
    const std::vector<std::string> input = InputOf(file, kind, decoder);
    argv.insert(argv.end(), input.begin(), input.end());
    argv.insert(argv.end(), {"-map", "0:v:0"});
    if (!intra)
        argv.insert(argv.end(), {"-vf", "mpdecimate"});
    argv.insert(argv.end(), {"-fps_mode", "passthrough", "-f", "framemd5", "-"});
    const testsupport::ProcessResult r = testsupport::RunProgram(argv);
    if (r.exitCode != 0)
        return -1;
    long frames = 0;
    std::string last;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::string sum = line.substr(line.rfind(',') + 1);
        frames += sum != last;
        last = sum;
    }
    return frames;
}

// glxgears prints "<n> frames in <s> seconds = <f> FPS" every 5 s; the
// lines that came out while the side recorded give the game's rate.
class GameRate {
public:
    explicit GameRate(apptest::ProgramRig& rig) : m_rig(rig) { m_seen = m_rig.Log("game.log").size(); }
    // Reads what the game printed since the last look.
    void Look(bool counts)
    {
        const std::string log = m_rig.Log("game.log");
        if (log.size() <= m_seen)
            return;
        const size_t lineEnd = log.rfind('\n');
        if (lineEnd == std::string::npos || lineEnd < m_seen)
            return;
        std::istringstream lines(log.substr(m_seen, lineEnd + 1 - m_seen));
        m_seen = lineEnd + 1;
        std::string line;
        while (std::getline(lines, line)) {
            long n = 0;
            double s = 0;
            if (counts && std::sscanf(line.c_str(), "%ld frames in %lf seconds", &n, &s) == 2 && s > 0) {
                m_frames += double(n);
                m_seconds += s;
            }
        }
    }
    double Fps() const { return m_seconds > 0 ? m_frames / m_seconds : -1; }

private:
    apptest::ProgramRig& m_rig;
    size_t m_seen = 0;
    double m_frames = 0, m_seconds = 0;
};

// Sleeps until `until`, looking at the game's rate (lines that end a 5 s
// period inside the recording) and sampling memory every minute.
void Watch(Clock::time_point from, Clock::time_point until, GameRate& game, pid_t pid, Side& s)
{
    auto nextSample = from + 60s;
    while (Clock::now() < until) {
        std::this_thread::sleep_for(std::min<Clock::duration>(100ms, until - Clock::now()));
        game.Look(Clock::now() - from > 5s);
        if (pid > 0 && Clock::now() >= nextSample) {
            s.rssPerMinute.push_back(StatusMb(pid, "VmRSS:"));
            nextSample += 60s;
        }
    }
}

std::vector<uint8_t> CompressOptions(const char* fourcc)
{
    AVICOMPRESSOPTIONS o{};
    o.fccType = MakeFourCC('v', 'i', 'd', 's');
    o.fccHandler = MakeFourCC(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
    o.dwKeyFrameEvery = 15;
    o.dwQuality = kQuality;
    o.dwFlags = 4;
    const auto bytes = EncodeCompressOptions(o);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void Finish(Side& s, double fps, double slotSeconds, double cpuFromFirst, double cpuAll, GameRate& game)
{
    s.cpuPerSecond = slotSeconds > 0 ? cpuFromFirst / slotSeconds : 0;
    s.slots = fps * slotSeconds;
    s.gameFps = game.Fps();
    s.drawn = s.gameFps > 0 ? s.slots * std::min(1.0, s.gameFps / fps) : s.slots;
    const long withData = s.written - s.empty;
    s.cpuMsPerFrame = withData > 0 ? cpuFromFirst * 1000 / double(withData) : 0;
    s.cpuAllMsPerFrame = withData > 0 ? cpuAll * 1000 / double(withData) : 0;
    const double shown = s.distinct >= 0 ? double(s.distinct) : double(withData);
    s.cpuMsPerDistinct = shown > 0 ? cpuFromFirst * 1000 / shown : 0;
}

// The bench's screen; its game runs as a game does, at the priority of the
// recorders beside it.
struct BenchRig : apptest::ProgramRig {
    BenchRig() : ProgramRig(std::to_string(W) + "x" + std::to_string(H) + "x24") { SetGameNice(0); }
};

// The game on the screen with the focus, settled.
bool GameOn(BenchRig& rig)
{
    if (!rig.StartGame())
        return false;
    rig.FocusGame();
    std::this_thread::sleep_for(1s);
    return true;
}

Side Ours(const Codec& codec, int fps, double seconds, bool measured = true)
{
    BusyLoops busy(g_busy);
    Side s;
    BenchRig rig;
    if (!rig.StartServers()) {
        std::fprintf(stderr, "no servers: %s\n", rig.Why().c_str());
        return s;
    }
    // Stored as by this version, so that no upgrade step runs: the one for
    // older settings replaces an uncompressed AVI choice with a compressor.
    std::map<std::string, apptest::SettingValue> settings = {{"CapFps", fps},
                                                             {"CapTypeCode", codec.capType},
                                                             {"AudioRec", 0},
                                                             {"CapAutoHide", 1},
                                                             {"ProcessPriority", 0},
                                                             {kSettingsVersionValueName, kSettingsVersion}};
    if (*codec.fourcc)
        settings.emplace("AviCompressOptions", CompressOptions(codec.fourcc));
    for (const auto& [name, value] : codec.stored)
        settings[name] = value;
    rig.WriteSettings(settings);
    const std::string noted = rig.SaveFolder() + "../coder-settings.txt";
    fs::remove(noted);
    ::setenv("ORVANTA_CODER_SETTINGS", noted.c_str(), 1);
    auto app = rig.Launch("app.log");
    ::unsetenv("ORVANTA_CODER_SETTINGS");
    if (!rig.WaitForMainWindow(30s) || !GameOn(rig)) {
        std::fprintf(stderr, "%s: the program or the game did not come up\n%s\n", codec.name, rig.Log("app.log").c_str());
        return s;
    }
    GameRate game(rig);
    s.loadStart = Load1();
    const pid_t pid = app->Pid();
    const double cpu0 = ProcessCpu(pid);
    double cpuFirst = cpu0;
    const auto f5 = Clock::now();
    rig.Key("F5");
    s.keyMs = Seconds(Clock::now() - f5) * 1000;
    s.firstMs = WaitFirstFrame(rig.SaveFolder(), codec.kind, f5, 30, s.lookMs, [&] { cpuFirst = ProcessCpu(pid); });
    const pid_t perf = measured ? StartPerf(pid, PerfName("ours", codec.name, fps), seconds) : 0;
    Watch(f5, f5 + std::chrono::milliseconds(int64_t(seconds * 1000)), game, pid, s);
    rig.Key("F6");
    const double recorded = Seconds(Clock::now() - f5);
    if (!rig.WaitForWindowBack(60s))
        std::fprintf(stderr, "%s: the main window did not come back\n", codec.name);
    WaitPerf(perf);
    const double cpuEnd = ProcessCpu(pid);
    s.rssMb = StatusMb(pid, "VmHWM:");
    s.loadEnd = Load1();
    rig.RaiseMainWindow();
    rig.Click(apptest::kQuitButton);
    app->WaitExit(30s);
    busy.Stop();
    std::vector<std::string> files = rig.SavedFiles();
    if (codec.kind == Kind::Images) {
        CountFrames(rig.SaveFolder(), Kind::Images, s);
        s.codec = "bmp";
        if (measured)
            s.distinct = DistinctFrames(rig.SaveFolder(), Kind::Images, true);
    } else if (files.size() != 1) {
        std::fprintf(stderr, "%s: %zu files\n%s\n", codec.name, files.size(), rig.Log("app.log").c_str());
        return s;
    } else {
        s.file = rig.SaveFolder() + files[0];
        CountFrames(s.file, codec.kind, s);
        ReadCoderSettings(noted, s);
        if (codec.like == Like::File) {
            // What our file holds, for ffmpeg to do the same.
            const auto packets = testsupport::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                                          "-show_entries", "packet=flags", "-of", "csv=p=0", s.file});
            const long keys = std::count(packets.out.begin(), packets.out.end(), 'K');
            std::string rate = testsupport::FfprobeEntry(s.file, "v:0", "stream=bit_rate");
            if (std::atol(rate.c_str()) <= 0)
                rate = testsupport::FfprobeEntry(s.file, "", "format=bit_rate");
            const std::string bFrames = testsupport::FfprobeEntry(s.file, "v:0", "stream=has_b_frames");
            // The key frame distance in time: frames our side dropped do not shorten it.
            const long gop = keys > 0 ? std::max(1L, std::lround(fps * recorded / double(keys))) : 250;
            s.settings = {"-b:v", rate, "-g", std::to_string(gop),
                          "-bf", std::atol(bFrames.c_str()) > 0 ? "2" : "0"};
        }
        if (measured)
            s.distinct = DistinctFrames(s.file, codec.kind, codec.intra, codec.capType == 8 ? "ffv1" : "");
    }
    Finish(s, fps, recorded, cpuEnd - cpuFirst, cpuEnd - cpu0, game);
    return s;
}

// The game with no recorder, for the same time as a side records.
Side Alone(int fps, double seconds)
{
    BusyLoops busy(g_busy);
    Side s;
    BenchRig rig;
    if (!rig.StartServers() || !GameOn(rig))
        return s;
    GameRate game(rig);
    s.loadStart = Load1();
    const auto from = Clock::now();
    Watch(from, from + std::chrono::milliseconds(int64_t(seconds * 1000)), game, 0, s);
    s.loadEnd = Load1();
    s.codec = "-";
    s.gameFps = game.Fps();
    s.slots = fps * seconds;
    return s;
}

Side Ffmpeg(const Codec& codec, int fps, double seconds, const Side& ours)
{
    BusyLoops busy(g_busy);
    Side s;
    BenchRig rig;
    if (!rig.StartServers() || !GameOn(rig))
        return s;
    GameRate game(rig);
    const std::string out = codec.kind == Kind::Images ? rig.SaveFolder() + "frames"
                                                       : rig.SaveFolder() + "ffmpeg." + codec.ffExt;
    if (codec.kind == Kind::Images)
        fs::create_directories(out);
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "x11grab", "-framerate",
                                     std::to_string(fps), "-video_size", std::to_string(W) + "x" + std::to_string(H),
                                     "-i", rig.DisplayName(), "-t", std::to_string(seconds)};
    s.input = "bgr0";
    s.settings = codec.ffmpeg;
    if (codec.like == Like::Noted && !ours.settings.empty())
        s.settings = ours.settings;
    if (codec.like == Like::File)
        s.settings.insert(s.settings.end(), ours.settings.begin(), ours.settings.end());
    argv.insert(argv.end(), s.settings.begin(), s.settings.end());
    argv.insert(argv.end(), codec.mux.begin(), codec.mux.end());
    argv.push_back(codec.kind == Kind::Images ? out + "/%06d.bmp" : out);
    s.command = Joined(argv);
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    s.loadStart = Load1();
    const auto launch = Clock::now();
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return s;
    double cpuFirst = 0;
    s.firstMs = WaitFirstFrame(out, codec.kind, launch, 30, s.lookMs, [&] { cpuFirst = ProcessCpu(pid); });
    const pid_t perf = StartPerf(pid, PerfName("ffmpeg", codec.name, fps), seconds);
    // Its -t runs from its first frame, which it took before the file had it.
    const auto first = launch + std::chrono::milliseconds(int64_t(std::max(s.firstMs, 0.0)));
    Watch(first, first + std::chrono::milliseconds(int64_t(seconds * 1000)), game, pid, s);
    WaitPerf(perf);
    int status = 0;
    rusage u{};
    wait4(pid, &status, 0, &u);
    s.loadEnd = Load1();
    busy.Stop();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "%s: ffmpeg failed: %s\n", codec.name, s.command.c_str());
    if (int fd = ::open(out.c_str(), O_RDONLY); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    s.rssMb = u.ru_maxrss / 1024;
    CountFrames(out, codec.kind, s);
    if (codec.kind == Kind::Images)
        s.codec = "bmp";
    // ffmpeg's AVI reader takes an RV20 tag for raw video.
    const bool rv = codec.capType == 11 && codec.ffExt == std::string("avi");
    if (rv)
        s.codec = "rv20 in AVI";
    s.distinct = DistinctFrames(out, codec.kind, codec.intra, rv ? "rv20" : "");
    const double cpu = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    Finish(s, fps, seconds, cpu - cpuFirst, cpu, game);
    return s;
}

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

void PrintSide(const char* name, int fps, const char* side, const Side& s)
{
    const double shown = s.distinct >= 0 ? double(s.distinct) : double(s.written - s.empty);
    std::printf("%-13s %3d %6s %-16s %7.0f %7.0f %5.1f %7ld %6ld %8ld %6.1f %8.0f %5.0f %5.0f %7.2f %7.2f %7.3f %7ld %5.1f-%-5.1f\n",
                name, fps, side, s.codec.c_str(), s.slots, s.drawn, s.gameFps, s.written, s.empty, s.distinct,
                s.drawn > 0 ? 100.0 * shown / s.drawn : 0, s.firstMs, s.lookMs, s.keyMs, s.cpuMsPerFrame,
                s.cpuAllMsPerFrame, s.cpuPerSecond, s.rssMb, s.loadStart, s.loadEnd);
}

} // namespace

int main(int argc, char** argv)
{
    int fps = 60;
    double seconds = 20.0;
    bool oursOnly = false; // a long run of ours alone, for its memory over time
    bool smoke = false;
    bool secondsGiven = false;
    bool alone = false;
    int runs = 1;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--fps=", 0) == 0)
            fps = std::atoi(a.c_str() + 6);
        else if (a.rfind("--runs=", 0) == 0)
            runs = std::max(1, std::atoi(a.c_str() + 7));
        else if (a.rfind("--busy=", 0) == 0)
            g_busy = std::max(0, std::atoi(a.c_str() + 7));
        else if (a == "--alone")
            alone = true;
        else if (a == "--ours-only")
            oursOnly = true;
        else if (a == "--smoke")
            smoke = true;
        else if (!a.empty() && (std::isdigit(static_cast<unsigned char>(a[0])) || a[0] == '.'))
            seconds = std::atof(a.c_str()), secondsGiven = true;
        else
            only.push_back(a);
    }
    if (smoke) {
        if (!secondsGiven)
            seconds = 2;
        if (only.empty())
            only.push_back("TQMX");
    }
    const std::string q = std::to_string(plat::QualityToQscale(kQuality));
    const std::string crf = std::to_string(18.0 + (10000.0 - kQuality) * 33.0 / 10000.0);
    const std::vector<std::string> avi = {"-f", "avi"};
    // ffmpeg's side of the AVI compressors converts with the precise
    // scaler, which our own converter matches within rounding; the coders
    // for WMV and RM with the bilinear one, on one thread.
    const std::string precise = "bicubic+accurate_rnd+full_chroma_int";
    const char* kOwn = "ours converts the colours with its own 4:2:0 code, ffmpeg with its precise scaler (as close to the source within rounding)";
    // Our encoding pool's threads, and our movie coder's.
    const int poolThreads = plat::engine::EncodePool::DefaultWorkers();
    const std::string movThreads = std::to_string(plat::qt::H264FrameThreads());
    const Codec codecs[] = {
        // Our 32-bit default stores BGRA; ffmpeg stores the same pixels.
        {"uncompressed", 1, "DIB ", {}, {"-c:v", "rawvideo", "-pix_fmt", "bgra"}, Like::None, avi},
        {"TQMX", 8, "", {},
         {"-c:v", "ffv1", "-level", "1", "-g", "1", "-context", "0", "-threads", "1", "-pix_fmt", "yuv420p",
          "-sws_flags", precise},
         Like::None, avi, "avi", Kind::Avi, true, kOwn},
        // FFV1 version 1 codes on one thread, and at 1080p60 ffmpeg's grabber
        // then leaves out up to half of the slots, so its CPU a second is that
        // of fewer frames. Here ffmpeg codes version 3 in slices on as many
        // threads as our pool has, so that both sides code every slot.
        {"TQMX-threads", 8, "", {},
         {"-c:v", "ffv1", "-level", "3", "-slices", "6", "-slicecrc", "0", "-threads", std::to_string(poolThreads),
          "-g", "1", "-context", "0", "-pix_fmt", "yuv420p", "-sws_flags", precise},
         Like::None, avi, "avi", Kind::Avi, true,
         "ffmpeg codes FFV1 version 3 in 6 slices on threads, ours version 1 frames side by side on its pool; "
         "ours converts the colours with its own 4:2:0 code, ffmpeg with its precise scaler"},
        {"MPEG-4", 1, "XVID", {}, {"-c:v", "mpeg4", "-q:v", q, "-bf", "0"}, Like::Noted, {"-vtag", "XVID", "-f", "avi"},
         "avi", Kind::Avi, false, kOwn},
        {"MJPG", 1, "MJPG", {}, {"-c:v", "mjpeg", "-q:v", q, "-pix_fmt", "yuvj420p"}, Like::Noted, avi, "avi", Kind::Avi,
         true, kOwn},
        // The AVIFile-style writer: the own writer is off.
        {"AVIFile-MJPG", 1, "MJPG", {{"AviOpenDml", 0}}, {"-c:v", "mjpeg", "-q:v", q, "-pix_fmt", "yuvj420p"},
         Like::Noted, avi, "avi", Kind::Avi, true, kOwn},
        {"H.264", 1, "H264", {},
         {"-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-crf", crf, "-sws_flags", precise},
         Like::None, avi, "avi", Kind::Avi, false, kOwn},
        {"WMV", 3, "",
         {{"AsfEncodingModeV", 1}, {"AsfVideoCodecId", 1}, {"AsfVideoBps", 8000000}, {"AsfVideoAutoOpt", 0},
          {"AsfEncodingModeA", 0}},
         {"-c:v", "wmv2", "-pix_fmt", "yuv420p", "-threads", "1", "-sws_flags", "bilinear"}, Like::File, {"-f", "asf"},
         "wmv", Kind::Other, false},
        {"MOV", 13, "",
         {{"MovVideoAutoOpt", 0}, {"MovAvgBps", 8000000}, {"MovKeyInterval", 2},
          {"MovVideoCodecType", int32_t(uint32_t('a') << 24 | uint32_t('v') << 16 | uint32_t('c') << 8 | uint32_t('1'))}},
         // Our movie coder runs libx264 on frames side by side, without look-ahead.
         {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-thread_type", "frame", "-threads", movThreads,
          "-x264-params", "rc-lookahead=0:sync-lookahead=0:mbtree=0", "-sws_flags", "bilinear"},
         // Our movie holds the frames it took, on the frame grid, and no copies: ffmpeg's
         // constant rate would fill every slot with a copy that costs no grab and no
         // conversion, and count it as a frame.
         // A fragment for every frame: with one per key frame ffmpeg's first frame reached
         // the file seconds after it was coded, so its CPU from the first frame in the file
         // left out the coding of the frames before.
         Like::File,
         {"-fps_mode", "vfr", "-movflags", "empty_moov+default_base_moof+frag_every_frame", "-f", "mov"}, "mov",
         Kind::Other, false, "ours converts the colours with its own 4:2:0 code, ffmpeg with its bilinear scaler"},
        // ffmpeg's RealMedia muxer refuses packets over 64 KiB, which a 1080p
        // key frame passes; the coding costs the same in AVI.
        {"RM", 11, "",
         {{"RmVideoAutoOpt", 0}, {"RmEncodingTypeV", 0}, {"RmAvgBps", 8000000}, {"RmMaxBps", 16000000},
          {"RmKeyInterval", 2}},
         {"-c:v", "rv20", "-pix_fmt", "yuv420p", "-threads", "1", "-sws_flags", "bilinear"}, Like::File, avi, "avi",
         Kind::Other, false, "ffmpeg writes AVI, ours RealMedia"},
        {"images", 6, "", {{"ImgSaveFmt", 0}}, {"-c:v", "bmp", "-pix_fmt", "bgr24"}, Like::None, {"-f", "image2"}, "bmp",
         Kind::Images},
    };
    std::printf("load average at start: %.2f, %u processors; %g s each, %dx%d at %d fps, %d busy loops\n", Load1(),
                unsigned(sysconf(_SC_NPROCESSORS_ONLN)), seconds, W, H, fps, g_busy);
    alone = alone || g_busy > 0;
    std::printf("%-13s %3s %6s %-16s %7s %7s %5s %7s %6s %8s %6s %8s %5s %5s %7s %7s %7s %7s %11s\n", "type", "fps",
                "side", "codec", "slots", "drawn", "game", "in file", "empty", "distinct", "% drwn", "first ms", "look",
                "key", "CPU ms/f", "all", "CPU s/s", "RSS MB", "load");
    bool failed = false;
    auto kept = [](const Side& s) {
        const double shown = s.distinct >= 0 ? double(s.distinct) : double(s.written - s.empty);
        return s.drawn > 0 ? shown / s.drawn : 0;
    };
    for (const Codec& c : codecs) {
        if (!only.empty() && std::find(only.begin(), only.end(), c.name) == only.end())
            continue;
        if (oursOnly) {
            const Side o = Ours(c, fps, seconds);
            PrintSide(c.name, fps, "ours", o);
            failed |= o.written - o.empty <= 0;
            std::printf("    ours   RSS MB per minute:");
            for (long mb : o.rssPerMinute)
                std::printf(" %ld", mb);
            std::printf("\n");
            std::fflush(stdout);
            continue;
        }
        // Two runs, the sides in turn: whoever goes first meets the
        // machine (its caches, its other load) as the other does not.
        double keptSum = 0, cpuSum = 0, cpuSecondSum = 0, gameSum = 0, aloneSum = 0;
        int rounds = 0, gameRounds = 0, aloneRounds = 0;
        Side firstOurs;
        for (int run = 0; run < 2 * runs; ++run) {
            const bool ffmpegFirst = run % 2 == 1;
            Side o, f, a;
            if (alone && ffmpegFirst)
                a = Alone(fps, seconds);
            if (ffmpegFirst) {
                f = Ffmpeg(c, fps, seconds, firstOurs);
                o = Ours(c, fps, seconds);
            } else {
                o = Ours(c, fps, seconds);
                f = Ffmpeg(c, fps, seconds, firstOurs.written > 0 ? firstOurs : o);
                if (run == 0)
                    firstOurs = o;
            }
            if (alone && !ffmpegFirst)
                a = Alone(fps, seconds);
            PrintSide(c.name, fps, "ours", o);
            PrintSide(c.name, fps, "ffmpeg", f);
            if (alone)
                PrintSide(c.name, fps, "alone", a);
            if (o.gameFps > 0 && f.gameFps > 0) {
                gameSum += o.gameFps / f.gameFps;
                ++gameRounds;
            }
            if (o.gameFps > 0 && a.gameFps > 0) {
                aloneSum += o.gameFps / a.gameFps;
                ++aloneRounds;
            }
            failed |= o.written - o.empty <= 0 || f.written - f.empty <= 0;
            char beside[40] = "";
            if (a.gameFps > 0)
                std::snprintf(beside, sizeof beside, " (alone %.2f)", Ratio(o.gameFps, a.gameFps));
            std::printf("%-13s %3d %6s  kept %.2f  game %.2f%s  CPU %.2f (all %.2f, per distinct %.2f, per second %.2f)  RSS %.2f  "
                        "first %.0f ms (ffmpeg %.0f)  order %s\n",
                        c.name, fps, "ratio", Ratio(kept(o), kept(f)), Ratio(o.gameFps, f.gameFps), beside,
                        Ratio(o.cpuMsPerFrame, f.cpuMsPerFrame),
                        Ratio(o.cpuAllMsPerFrame, f.cpuAllMsPerFrame), Ratio(o.cpuMsPerDistinct, f.cpuMsPerDistinct),
                        Ratio(o.cpuPerSecond, f.cpuPerSecond), Ratio(double(o.rssMb), double(f.rssMb)), o.firstMs,
                        f.firstMs, ffmpegFirst ? "ffmpeg first" : "ours first");
            if (o.written > 0 && f.written > 0) {
                keptSum += Ratio(kept(o), kept(f));
                cpuSum += Ratio(o.cpuMsPerFrame, f.cpuMsPerFrame);
                cpuSecondSum += Ratio(o.cpuPerSecond, f.cpuPerSecond);
                ++rounds;
            }
            for (const Side* s : {&o, &f}) {
                std::printf("    %-6s settings: %s -> %s\n", s == &o ? "ours" : "ffmpeg",
                            s->input.empty() ? "?" : s->input.c_str(),
                            s->settings.empty() ? "(not noted)" : Joined(s->settings).c_str());
                if (!s->rssPerMinute.empty()) {
                    std::printf("    %-6s RSS MB per minute:", s == &o ? "ours" : "ffmpeg");
                    for (long mb : s->rssPerMinute)
                        std::printf(" %ld", mb);
                    std::printf("\n");
                }
            }
            std::printf("    ffmpeg command: %s\n", f.command.c_str());
        }
        if (rounds > 0)
            std::printf("%-13s %3d %6s  kept %.2f  CPU per frame %.2f  CPU per second %.2f  game beside ours / beside "
                        "ffmpeg %.2f%s  (mean of %d runs)\n",
                        c.name, fps, "mean", keptSum / rounds, cpuSum / rounds, cpuSecondSum / rounds,
                        gameRounds ? gameSum / gameRounds : 0,
                        aloneRounds ? (" / alone " + std::to_string(aloneSum / aloneRounds).substr(0, 4)).c_str() : "",
                        rounds);
        std::printf("    still differs: %s\n", c.differs);
        std::fflush(stdout);
    }
    std::printf("load average at end: %.2f\n", Load1());
    return failed ? 1 : 0;
}
