// The shipped program against `ffmpeg -f x11grab` on the same private X
// display (1920x1080) with the same game (glxgears -fullscreen), for each
// codec and rate: the user presses F5 while the game has the focus, records
// for a while and presses F6; ffmpeg is launched to grab the same time with
// the same codec settings. Counted as a user pays it:
//   expected   the clock's slots, rate x the time from F5 to F6 (ffmpeg: from
//              its launch to the end of its grab, its first frame + -t)
//   written    video packets in the file (ffprobe), and how many are empty
//   first ms   F5 (ffmpeg: its launch) to the first whole frame chunk in the
//              file (looked for every 5 ms)
//   CPU ms/f   the process's CPU seconds over the recording (F5 to the
//              closed file; ffmpeg: its whole run) per written frame
//   RSS MB     the process's peak resident memory (VmHWM; ffmpeg: ru_maxrss)
// Neither side is charged the game's picture making (both read the X
// server). No sound on either side. Ratios are ours / ffmpeg's.
// For MJPG and MPEG-4 ffmpeg is given the settings our coder really used
// (the program notes them, see ORVANTA_CODER_SETTINGS): quantiser or bit
// rate, key frame distance, motion search, macroblock decision, trellis,
// slice threads and the colour conversion's scaler flags; both sides'
// settings are printed under each pair of rows.
//   e2e_capture [seconds] [codec...]   codecs: TQMX MJPG MPEG-4 H.264 uncompressed
#include "../tests/app/ProgramRig.h"

#include "core/Settings.h"
#include "core/SettingsContext.h"
#include "platform/vfw/VideoCodecs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr int W = 1920, H = 1080;
constexpr uint32_t kQuality = 8500;

struct Codec {
    const char* name;
    int32_t capType;      // 8: TQMX through the own writer, 1: AVI with a compressor
    const char* fourcc;   // the compressor for type 1
    std::vector<std::string> ffmpeg; // the codec options when ours are not taken or were not noted
    bool likeOurs = false;           // ffmpeg takes our coder's noted settings instead
    std::vector<std::string> tags;   // for the container, after the codec options
};

struct Side {
    double expected = 0;
    long written = 0, empty = 0;
    double firstMs = -1, cpuMsPerFrame = 0;
    long rssMb = 0;
    std::string codec;
    std::string input;                 // the pixel format the coder was fed
    std::vector<std::string> settings; // the coder's settings as ffmpeg options
};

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
    std::this_thread::sleep_for(2s);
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

long PeakRssMb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6) / 1024;
    return 0;
}

// True once the AVI file holds a whole video chunk with data: its header in
// the file's first megabyte (a writer may leave its headers, "movi"
// included, for the close; an index entry naming the chunk id has no size
// after it), the file long enough for all of its bytes, and a byte of them
// not zero (raw frames start with the game's bottom rows, often black, so
// any byte counts). A writer that has put only the chunk's first part in
// the file does not count.
bool HasFrame(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string head(size_t(1) << 20, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    head.resize(size_t(in.gcount()));
    std::error_code error;
    const uint64_t fileSize = std::filesystem::file_size(path, error);
    if (error)
        return false;
    for (const char* id : {"00dc", "00db"}) {
        for (size_t at = head.find(id); at != std::string::npos; at = head.find(id, at + 4)) {
            if (at + 8 > head.size())
                break;
            uint32_t size = 0;
            std::memcpy(&size, head.data() + at + 4, 4);
            if (size < 64 || size >= (64u << 20) || at + 8 + uint64_t(size) > fileSize)
                continue;
            std::string data(size, '\0');
            in.clear();
            in.seekg(std::streamoff(at + 8));
            in.read(data.data(), std::streamsize(size));
            if (in.gcount() == std::streamsize(size) &&
                std::any_of(data.begin(), data.end(), [](char c) { return c != 0; }))
                return true;
        }
    }
    return false;
}

// Waits for the first frame chunk of the newest file in `folder` (or `file`).
double WaitFirstFrame(const std::string& folderOrFile, Clock::time_point from, double limitSeconds)
{
    while (Seconds(Clock::now() - from) < limitSeconds) {
        std::vector<std::string> files;
        if (std::filesystem::is_directory(folderOrFile)) {
            for (const auto& e : std::filesystem::directory_iterator(folderOrFile))
                files.push_back(e.path().string());
        } else if (std::filesystem::exists(folderOrFile)) {
            files.push_back(folderOrFile);
        }
        for (const std::string& f : files)
            if (HasFrame(f))
                return Seconds(Clock::now() - from) * 1000;
        std::this_thread::sleep_for(5ms);
    }
    return -1;
}

void CountPackets(const std::string& file, Side& s)
{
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
    s.codec = testsupport::FfprobeEntry(file, "v:0", "stream=codec_tag_string");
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

Side Ours(const Codec& codec, int fps, double seconds)
{
    Side s;
    apptest::ProgramRig rig(std::to_string(W) + "x" + std::to_string(H) + "x24");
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
                                                             {kSettingsVersionValueName, kSettingsVersion}};
    if (codec.capType == 1)
        settings.emplace("AviCompressOptions", CompressOptions(codec.fourcc));
    rig.WriteSettings(settings);
    const std::string noted = rig.SaveFolder() + "../coder-settings.txt";
    std::filesystem::remove(noted);
    ::setenv("ORVANTA_CODER_SETTINGS", noted.c_str(), 1);
    auto app = rig.Launch("app.log");
    ::unsetenv("ORVANTA_CODER_SETTINGS");
    if (!rig.WaitForMainWindow(30s) || !rig.StartGame()) {
        std::fprintf(stderr, "%s: the program or the game did not come up\n%s\n", codec.name, rig.Log("app.log").c_str());
        return s;
    }
    rig.FocusGame();
    std::this_thread::sleep_for(1s);
    const double cpu0 = ProcessCpu(app->Pid());
    const auto f5 = Clock::now();
    rig.Key("F5");
    s.firstMs = WaitFirstFrame(rig.SaveFolder(), f5, 30);
    const pid_t perf = StartPerf(app->Pid(), PerfName("ours", codec.name, fps), seconds);
    std::this_thread::sleep_until(f5 + std::chrono::milliseconds(int64_t(seconds * 1000)));
    rig.Key("F6");
    const double recorded = Seconds(Clock::now() - f5);
    rig.WaitForWindowBack(30s);
    WaitPerf(perf);
    const double cpu = ProcessCpu(app->Pid()) - cpu0;
    s.rssMb = PeakRssMb(app->Pid());
    rig.RaiseMainWindow();
    rig.Click(apptest::kQuitButton);
    app->WaitExit(30s);
    s.expected = fps * recorded;
    const std::vector<std::string> files = rig.SavedFiles();
    if (files.size() != 1) {
        std::fprintf(stderr, "%s: %zu files\n%s\n", codec.name, files.size(), rig.Log("app.log").c_str());
        return s;
    }
    CountPackets(rig.SaveFolder() + files[0], s);
    ReadCoderSettings(noted, s);
    s.cpuMsPerFrame = s.written > 0 ? cpu * 1000 / double(s.written) : 0;
    return s;
}

Side Ffmpeg(const Codec& codec, int fps, double seconds, const Side& ours)
{
    Side s;
    apptest::ProgramRig rig(std::to_string(W) + "x" + std::to_string(H) + "x24");
    if (!rig.StartServers() || !rig.StartGame())
        return s;
    rig.FocusGame();
    std::this_thread::sleep_for(1s);
    const std::string out = rig.SaveFolder() + "ffmpeg.avi";
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-framerate", std::to_string(fps),
                                     "-video_size", std::to_string(W) + "x" + std::to_string(H), "-i",
                                     rig.DisplayName(), "-t", std::to_string(seconds)};
    s.input = "bgr0";
    s.settings = codec.likeOurs && !ours.settings.empty() ? ours.settings : codec.ffmpeg;
    s.settings.insert(s.settings.end(), codec.tags.begin(), codec.tags.end());
    argv.insert(argv.end(), s.settings.begin(), s.settings.end());
    argv.insert(argv.end(), {"-f", "avi", out});
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const auto launch = Clock::now();
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return s;
    s.firstMs = WaitFirstFrame(out, launch, 30);
    WaitPerf(StartPerf(pid, PerfName("ffmpeg", codec.name, fps), seconds));
    int status = 0;
    rusage u{};
    wait4(pid, &status, 0, &u);
    if (int fd = ::open(out.c_str(), O_RDONLY); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    // ffmpeg grabs `seconds` from its first frame and then finishes the
    // file: its slots run from the launch to the end of the grab, as ours
    // run from F5 to F6 (the finishing is in neither).
    s.expected = fps * (std::max(s.firstMs, 0.0) / 1000.0 + seconds);
    s.rssMb = u.ru_maxrss / 1024;
    CountPackets(out, s);
    const double cpu = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    s.cpuMsPerFrame = s.written > 0 ? cpu * 1000 / double(s.written) : 0;
    return s;
}

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    std::vector<std::string> only(argv + std::min(argc, 2), argv + argc);
    const std::string q = std::to_string(plat::QualityToQscale(kQuality));
    const std::string crf = std::to_string(18.0 + (10000.0 - kQuality) * 33.0 / 10000.0);
    const Codec codecs[] = {
        {"TQMX", 8, "", {"-c:v", "ffv1", "-level", "1", "-g", "1", "-context", "0", "-threads", "1", "-pix_fmt", "yuv420p"}, false, {}},
        {"MJPG", 1, "MJPG", {"-c:v", "mjpeg", "-q:v", q, "-pix_fmt", "yuvj420p"}, true, {}},
        {"MPEG-4", 1, "XVID", {"-c:v", "mpeg4", "-q:v", q, "-bf", "0"}, true, {"-vtag", "XVID"}},
        {"H.264", 1, "H264", {"-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-crf", crf}, false, {}},
        {"uncompressed", 1, "DIB ", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, false, {}},
    };
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("load average at start: %.2f %.2f %.2f; %g s each, %dx%d\n", load[0], load[1], load[2], seconds, W, H);
    std::printf("%-13s %3s %6s %-9s %14s %9s %9s %9s %9s %8s %7s %7s %7s %6s\n", "codec", "fps", "side", "fourcc",
                "written/exp", "empty %", "first ms", "CPU ms/f", "RSS MB", "frames", "CPU", "RSS", "first", "");
    for (const Codec& c : codecs) {
        if (!only.empty() && std::find(only.begin(), only.end(), c.name) == only.end())
            continue;
        for (const int fps : {30, 60}) {
            const Side o = Ours(c, fps, seconds);
            const Side f = Ffmpeg(c, fps, seconds, o);
            for (const Side* s : {&o, &f})
                std::printf("%-13s %3d %6s %-9s %6ld/%-7.0f %9.2f %9.0f %9.2f %9ld\n", c.name, fps,
                            s == &o ? "ours" : "ffmpeg", s->codec.c_str(), s->written, s->expected,
                            s->written ? 100.0 * double(s->empty) / double(s->written) : 0, s->firstMs,
                            s->cpuMsPerFrame, s->rssMb);
            std::printf("%-13s %3d %6s %-9s %14s %9s %9s %9s %9s %8.2f %7.2f %7.2f %7.2f\n", c.name, fps, "ratio", "", "",
                        "", "", "", "", Ratio(double(o.written) / o.expected, double(f.written) / f.expected),
                        Ratio(o.cpuMsPerFrame, f.cpuMsPerFrame), Ratio(double(o.rssMb), double(f.rssMb)),
                        Ratio(o.firstMs, f.firstMs));
            for (const Side* s : {&o, &f})
                std::printf("    %-6s settings: %s -> %s\n", s == &o ? "ours" : "ffmpeg",
                            s->input.empty() ? "?" : s->input.c_str(),
                            s->settings.empty() ? "(not noted)" : Joined(s->settings).c_str());
            std::fflush(stdout);
        }
    }
    getloadavg(load, 3);
    std::printf("load average at end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
