// The capture path at full size: the synthetic engine delivers 1920x1080 at
// 60 frames per second on the real clock, the capture writes them with sound
// (a fake wave-in) into AVI files:
//   (a) uncompressed through the own writer,
//   (b) TQMX (the engine codes the frames, the own writer stores them),
//   (c) MJPG through the AVIFile writer,
// and at 30 frames per second the encoder types:
//   (d) WMV (Windows Media Video 8 with WMA),
//   (e) MOV (H.264 with MP3),
//   (f) RM (RealVideo with its sound).
// What a user pays is counted: each mode's capture is the first recording of
// its kind in the process, from the start (BeginCapture) to the closed,
// fsynced file. Expected frames are the clock's slots (rate x time from the
// game's appearance to the stop), not the frames the engine happened to
// make; the start to the first frame written is printed; CPU per written
// frame is all in (start-up included), with the cost once started beside it;
// ours also pays the engine's painting, ffmpeg reads its raw frames from a
// file; peak resident memory of each side is printed (ours sampled during
// the capture). ffmpeg does the same work from the same source: the
// engine's frames for as long and at the rate ours ran (its pictures follow
// the frame serial), and the fake wave-in's sound of that run, coded as our
// file codes it (coder, bit rate, rate, channels), with the same video codec
// and settings (quantiser, pixel format, colour conversion flags). Every
// file ends with an fsync, also ffmpeg's.
// For the encoder types ffmpeg is given the video bit rate our file reached
// and its key frame distance, so both sides spend the same bits; each side
// codes on as many threads as ours does and converts the colours with the
// same scaler settings. What still differs is printed beside each row.
//   capture_path [folder] [seconds] [uncompressed|TQMX|MJPG|WMV|MOV|RM] [first]
//   capture_path --smoke [folder]: three seconds of every mode, ending with 1
//   when any of them failed (a check that the bench still runs).
// With "first" only the start to the first frame written is measured (no
// ffmpeg run): one process per run, so each is the first recording of its
// process.
#include "BenchFiles.h"
#include "capture/CapTypeAviClass.h"
#include "capture/CapTypeMovClass.h"
#include "capture/CapTypeRmClass.h"
#include "capture/CapTypeWmvClass.h"
#include "capture/CaptureStart.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "platform/Platform.h"
#include "platform/acm/WaveFormat.h"
#include "platform/engine/FrameImage.h"
#include "platform/engine/SyntheticEngine.h"
#include "platform/messages/Clock.h"
#include "platform/messages/Messages.h"
#include "platform/registry/MemoryRegistry.h"
#include "platform/system/PosixSystem.h"
#include "platform/vcl/DialogsFake.h"
#include "platform/vfw/VideoCodecs.h"
#include "platform/wave/FakeWave.h"
#include "platform/wmformat/WmFormat.h"
#include "media/QtEncoderClass.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int W = 1920, H = 1080;
using Clock = std::chrono::steady_clock;

std::string Joined(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : " ") + w;
    return out;
}

double CpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs a program (argv, no shell); its CPU seconds, or -1 when it failed.
// `peakMb`: its peak resident memory.
double RunTimed(const std::vector<std::string>& argv, long* peakMb = nullptr)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage u{};
    if (wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    if (peakMb)
        *peakMb = u.ru_maxrss / 1024;
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Mode {
    const char* name;
    uint32_t fcc;
    int32_t colorBits;
    std::vector<std::string> ffmpegCodec; // what ffmpeg is told for the same work
    const char* ffmpegScaler = "";        // its colour conversion, as ours converts
    const char* differs = "";             // what ffmpeg still does otherwise
    int32_t typeCode = 1;                 // the capture type (1: AVI)
    int fps = 60;
    const char* extension = "avi";        // also ffmpeg's container
    void (*settings)() = nullptr;         // the encoder type's own settings
};

// ffprobe's whole answer for one entry of a stream ("v:0", "a:0") or of
// the container (""), one line per packet or stream, or "".
std::string ProbeAll(const std::string& file, const std::string& stream, const char* entry, const std::string& folder)
{
    const std::string answer = folder + "/capture_path_probe.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, answer.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    if (!stream.empty())
        argv.insert(argv.end(), {"-select_streams", stream});
    argv.insert(argv.end(), {"-show_entries", entry, "-of", "csv=p=0", file});
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    std::string value;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (FILE* f = std::fopen(answer.c_str(), "r")) {
            for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f))
                value.push_back(char(c));
            std::fclose(f);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    std::filesystem::remove(answer);
    return value;
}

// The first line of ffprobe's answer, or "".
std::string Probe(const std::string& file, const std::string& stream, const char* entry, const std::string& folder)
{
    std::string value = ProbeAll(file, stream, entry, folder);
    value = value.substr(0, value.find('\n'));
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ','))
        value.pop_back();
    return value;
}

long ProbeVideo(const std::string& file, const char* entry, const std::string& folder)
{
    return std::atol(Probe(file, "v:0", entry, folder).c_str());
}

// The video bit rate of a file: its stream's, else the container's.
long VideoBitrate(const std::string& file, const std::string& folder)
{
    if (const long rate = ProbeVideo(file, "stream=bit_rate", folder); rate > 0)
        return rate;
    return ProbeVideo(file, "format=bit_rate", folder);
}

// The key frame distance of our file in frames, for ffmpeg's -g: our coders
// force key frames by time, so the count in the file tells the distance.
long KeyFrameDistance(const std::string& file, int fps, double seconds, const std::string& folder)
{
    const std::string flags = ProbeAll(file, "v:0", "packet=flags", folder);
    const long keys = long(std::count(flags.begin(), flags.end(), 'K'));
    return keys > 0 ? std::max(1L, std::lround(fps * seconds / double(keys))) : 0;
}

// ffmpeg's options for the sound as our file holds it: its coder, bit
// rate, rate and channels; empty when the file has no sound.
std::vector<std::string> SoundLikeOurs(const std::string& file, const std::string& folder)
{
    std::string codec = Probe(file, "a:0", "stream=codec_name", folder);
    if (codec.empty())
        return {};
    if (codec == "mp3")
        codec = "libmp3lame";
    std::vector<std::string> args = {"-c:a", codec};
    if (const std::string rate = Probe(file, "a:0", "stream=bit_rate", folder);
        codec.rfind("pcm_", 0) != 0 && std::atol(rate.c_str()) > 0)
        args.insert(args.end(), {"-b:a", rate});
    if (const std::string hz = Probe(file, "a:0", "stream=sample_rate", folder); std::atol(hz.c_str()) > 0)
        args.insert(args.end(), {"-ar", hz});
    if (const std::string channels = Probe(file, "a:0", "stream=channels", folder); std::atol(channels.c_str()) > 0)
        args.insert(args.end(), {"-ac", channels});
    return args;
}

void WmvSettings()
{
    CapTypeCode = 3;
    std::memset(AsfWaveFormat, 0, kWaveFormatBlockBytes);
    plat::riff::WriteWaveFormat(AsfWaveFormat, plat::MakePcmFormat(44100, 2, 16), 18);
    AsfEncodingModeV = 1;
    AsfVideoCodecId = 1; // Windows Media Video 8
    AsfVideoBps = 8000000;
    AsfVideoAutoOpt = false;
    AsfEncodingModeA = 0;
}

void MovSettings()
{
    CapTypeCode = 13;
    MovVideoAutoOpt = false;
    MovAvgBps = 8000000;
    MovKeyInterval = 2;
    MovVideoCodecType = int32_t(plat::qt::Fcc("avc1"));
    MovAudioCodecType = int32_t(kQtMp3Codec);
    std::memset(MovWaveFormat, 0, kWaveFormatBlockBytes);
    plat::riff::WriteWaveFormat(MovWaveFormat, plat::MakePcmFormat(44100, 2, 16), 18);
    std::memset(Mp3WaveFormat, 0, kWaveFormatBlockBytes);
    plat::riff::WriteWaveFormat(Mp3WaveFormat, plat::MakePcmFormat(44100, 2, 16), 18);
    Mp3Bitrate = 128;
}

void RmSettings()
{
    CapTypeCode = 11;
    RmVideoAutoOpt = false;
    RmEncodingTypeV = 0;
    RmAvgBps = 8000000;
    RmMaxBps = 16000000;
    RmKeyInterval = 2;
    std::memset(RmWaveFormat, 0, kWaveFormatBlockBytes);
    plat::riff::WriteWaveFormat(RmWaveFormat, plat::MakePcmFormat(44100, 2, 16), 18);
}

struct Outcome {
    int offered = 0, written = 0, frameSlots = 0;
    double cpu = 0, cpuAll = 0, seconds = 0;
    double expected = 0;      // the clock's slots: rate x seconds
    double firstFrameMs = -1; // the start to the first frame written
    long peakRssMb = 0;
};

long RssMb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE) / (1 << 20);
}

// A window that answers the engine as the main window does.
class Host {
public:
    Host(plat::SyntheticEngine& engine, bool capture, int fps) : m_engine(engine), m_capture(capture), m_fps(fps)
    {
        m_window = plat::CreateWindowHandle("TORVANTAWIN", [this](plat::HWND, plat::UINT msg, plat::WPARAM w,
                                                                    plat::LPARAM) -> plat::LRESULT {
            if (msg == plat::WM_ENGINE_NOTIFY)
                Notify(w);
            return 1;
        });
        engine.EngineAttachWindow(m_window);
    }
    ~Host() { plat::DestroyWindowHandle(m_window); }
    plat::HWND Window() const { return m_window; }
    // Counting starts again at the next frame seen.
    void Restart()
    {
        m_first = m_last = m_new = m_tickSlow = m_tickMaxAt = 0;
        m_tickMax = 0;
    }
    int FirstSerial() const { return m_first; }
    int LastSerial() const { return m_last; }
    int NewFrames() const { return m_new; }
    double TickMaxMs() const { return m_tickMax; }
    // The frame count (since Restart) when the longest tick ran.
    int TickMaxAt() const { return m_tickMaxAt; }
    int SlowTicks() const { return m_tickSlow; }

private:
    void Notify(plat::WPARAM code)
    {
        TCapTypeRootClass* cap = CurrentCapType();
        if (code == plat::ENGINE_NOTIFY_GAME_FOUND && m_capture && cap) {
            const int32_t format = cap->FormatCode;
            DeleteCurrentCapType();
            BeginCapture(m_window, m_file, format, false);
        } else if (code == plat::ENGINE_NOTIFY_FRAME) {
            if (m_capture && cap && cap->Recording) {
                const int32_t before = cap->FrameSerial;
                const auto t0 = Clock::now();
                cap->OnFrameTick(plat::timeGetTime());
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                if (ms > m_tickMax) {
                    m_tickMax = ms;
                    m_tickMaxAt = m_new;
                }
                m_tickSlow += ms > 1000.0 / m_fps;
                Count(cap->FrameSerial, cap->FrameSerial != before);
            } else {
                int32_t buffer = 0, serial = 0, size = 0;
                m_engine.EngineQueryFrame(buffer, serial, size);
                m_engine.EngineReleaseFrame(buffer);
                Count(serial, true);
            }
        }
        m_engine.EngineAckNotify();
    }
    void Count(int serial, bool fresh)
    {
        if (serial <= 0)
            return;
        if (m_first == 0)
            m_first = serial;
        m_last = serial;
        m_new += fresh;
    }

    plat::SyntheticEngine& m_engine;
    bool m_capture;
    int m_fps;
    plat::HWND m_window = 0;
    int m_first = 0, m_last = 0, m_new = 0;
    double m_tickMax = 0;
    int m_tickMaxAt = 0;
    int m_tickSlow = 0;

public:
    std::string m_file;
};

// Serves the messages for `seconds`; `watch` runs every few milliseconds.
void Pump(double seconds, const std::function<void()>& watch = {})
{
    const auto until = Clock::now() + std::chrono::microseconds(int64_t(seconds * 1e6));
    auto nextWatch = Clock::now();
    while (Clock::now() < until) {
        if (watch && Clock::now() >= nextWatch) {
            watch();
            nextWatch = Clock::now() + std::chrono::milliseconds(5);
        }
        if (plat::DispatchThreadMessages() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void Settings(const Mode& mode)
{
    ResetSettingsToDefaults();
    VistaOrLater = true;
    CapFps = mode.fps;
    CapColorBits = mode.colorBits;
    AudioRec = true;
    WaveInDeviceId = 0;
    UseMp3InAvi = false;
    AviOpenDml = false;
    AviCodecColorMask = 0x100;
    AviCompressOptions.fccHandler = mode.fcc;
    AviCompressOptions.dwQuality = 8500;
    TqmxEncType = 0;
    std::memset(AviWaveFormat, 0, kWaveFormatBlockBytes);
    plat::riff::WriteWaveFormat(AviWaveFormat, plat::MakePcmFormat(44100, 2, 16), 18);
    if (mode.settings)
        mode.settings();
}

Outcome Capture(plat::SyntheticEngine& engine, const Mode& mode, const std::string& file, double seconds,
                bool quiet = false)
{
    plat::ScopedPlatform p{plat::Platform{.engine = &engine}};
    Settings(mode);
    Host host(engine, true, mode.fps);
    host.m_file = file;
    Outcome o;
    o.peakRssMb = RssMb();
    const double cpuStart = CpuSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    BeginCapture(host.Window(), file, mode.typeCode, true);
    engine.GameAppears("Bench", W, H);
    double cpu0 = -1;
    auto watch = [&] {
        o.peakRssMb = std::max(o.peakRssMb, RssMb());
        TCapTypeRootClass* cap = CurrentCapType();
        if (o.firstFrameMs < 0 && cap && cap->Recording && cap->FramesWritten > 0) {
            o.firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            cpu0 = CpuSeconds(RUSAGE_SELF);
            host.Restart();
        }
    };
    Pump(seconds, watch);
    TCapTypeRootClass* cap = CurrentCapType();
    if (!cap || !cap->Recording) {
        std::fprintf(stderr, "%s: the capture did not start: %s\n", mode.name, cap ? cap->StartError.c_str() : "");
        return {};
    }
    o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    o.expected = mode.fps * o.seconds;
    // Serials rise by one per frame the engine made (a skipped serial counts as offered).
    o.offered = host.FirstSerial() ? host.LastSerial() - host.FirstSerial() + 1 : 0;
    o.written = host.NewFrames() + (o.firstFrameMs >= 0 ? 1 : 0);
    o.frameSlots = cap->FramesWritten;
    if (!quiet)
        std::fprintf(stderr, "%s: longest frame tick %.1f ms (at frame %d), %d ticks over a frame period\n",
                     mode.name, host.TickMaxMs(), host.TickMaxAt(), host.SlowTicks());
    engine.EngineSetCapture(0, 0, 0, 0, 0, 0, 0, 0);
    DeleteCurrentCapType(); // joins the audio thread, closes the file
    bench::FsyncPath(file);
    o.peakRssMb = std::max(o.peakRssMb, RssMb());
    const double cpuEnd = CpuSeconds(RUSAGE_SELF);
    o.cpu = cpu0 >= 0 ? cpuEnd - cpu0 : 0;
    o.cpuAll = cpuEnd - cpuStart;
    engine.GameLeaves();
    plat::DispatchThreadMessages();
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::string(argv[1]) == "--smoke";
    if (smoke) {
        --argc;
        ++argv;
    }
    const std::string folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    const double seconds = smoke ? 3.0 : argc > 2 ? std::atof(argv[2]) : 5.0;
    std::unique_ptr<plat::IVideoCodecs> codecs = plat::CreateAvVideoCodecs();
    std::unique_ptr<plat::wm::IWmFormat> wmFormat = plat::wm::CreateAvWmFormat();
    plat::FakeWave wave;
    plat::FakeDialogs dialogs;
    dialogs.SetFailureHandler([](const std::string& what) { std::fprintf(stderr, "dialog: %s\n", what.c_str()); });
    plat::SteadyClock clock;
    // A start notes the recording being written in the settings store and
    // asks the system layer about folders and processors.
    plat::MemoryRegistry registry;
    plat::PosixSystem system;
    plat::ScopedPlatform platform{
        plat::Platform{.clock = &clock, .registry = &registry, .system = &system, .dialogs = &dialogs, .wave = &wave,
                       .videoCodecs = codecs.get(), .wmFormat = wmFormat.get()}};
    ProgramServices& services = ProgramServicesBundle();
    services.aviType = MakeAviCaptureType;
    services.avi2Type = MakeAvi2CaptureType;
    services.wmvType = MakeWmvCaptureType;
    services.movType = MakeMovCaptureType;
    services.rmType = MakeRmCaptureType;
    // The recordings' owner, as the program's root has one.
    TCaptureOwner captures;
    services.captures = &captures;

    // The quantiser our MJPG entry uses for the quality set below.
    const std::string mjpegQ = std::to_string(plat::QualityToQscale(8500));
    // The scalers as our coders set them: the AVI compressors (TQMX and MJPG
    // among them) the precise one, the Windows Media and RealVideo coders
    // bilinear; the movie coder converts with its own code, nearest to
    // ffmpeg's bilinear scaler.
    const char* precise = "bicubic+accurate_rnd+full_chroma_int";
    const Mode modes[] = {
        {"uncompressed", MakeFourCC('D', 'I', 'B', ' '), 24, {"-c:v", "rawvideo"}, precise, "nothing (no coding)"},
        {"TQMX", MakeFourCC('T', 'Q', 'M', 'X'), 32,
         {"-c:v", "ffv1", "-level", "1", "-g", "1", "-context", "0", "-threads", "1", "-pix_fmt", "yuv420p"}, precise,
         "reads 24-bit frames where ours codes 32-bit ones"},
        {"MJPG", MakeFourCC('M', 'J', 'P', 'G'), 24,
         {"-c:v", "mjpeg", "-q:v", mjpegQ, "-threads", "1", "-pix_fmt", "yuvj420p"}, precise, "nothing"},
        // Our Windows Media and RealVideo coders run on one thread, without B-frames.
        {"WMV", 0, 24, {"-c:v", "wmv2", "-bf", "0", "-threads", "1", "-pix_fmt", "yuv420p"}, "bilinear",
         "nothing", 3, 30, "wmv", WmvSettings},
        // Ours: libx264 on slices of each frame, as many threads as the
        // machine has, no look-ahead and no B-frames.
        {"MOV", 0, 24,
         {"-c:v", "libx264", "-preset", "veryfast", "-thread_type", "slice", "-threads", "0", "-bf", "0",
          "-x264-params", "rc-lookahead=0:sync-lookahead=0:mbtree=0", "-pix_fmt", "yuv420p"},
         "bilinear", "converts with swscale's bilinear, ours with its own 4:2:0 code", 13, 30, "mov", MovSettings},
        {"RM", 0, 24, {"-c:v", "rv20", "-bf", "0", "-threads", "1", "-pix_fmt", "yuv420p"}, "bilinear",
         "writes AVI (its RealMedia muxer refuses 1080p key frames)", 11, 30, "rm", RmSettings},
    };
    const std::string rawAvi = folder + "/capture_path_uncompressed.avi";
    const bool firstOnly = argc > 4 && std::string(argv[4]) == "first";
    bool failed = false;
    if (!firstOnly)
        std::printf("%-13s %9s %8s %8s %9s %11s %11s %7s %11s %11s %7s %9s %9s %7s\n", "mode", "expected", "written",
                "slots", "first ms", "ms/frame", "ffmpeg ms/f", "ratio", "steady ms/f", "ffmpeg st.", "ratio",
                "RSS MB", "ffmpeg MB", "ratio");
    const std::string only = argc > 3 ? argv[3] : "";
    for (const Mode& mode : modes) {
        if (!only.empty() && only != mode.name)
            continue;
        const bool dib = mode.fcc == MakeFourCC('D', 'I', 'B', ' ');
        plat::SyntheticEngine engine(codecs.get());
        const std::string file = folder + "/capture_path_" + mode.name + "." + mode.extension;
        // The first recording of this kind in the process is the one measured.
        const Outcome run = Capture(engine, mode, file, seconds);
        if (firstOnly) {
            engine.EngineShutdown();
            std::printf("%-13s first frame %.0f ms\n", mode.name, run.firstFrameMs);
            std::filesystem::remove(file);
            continue;
        }
        // ffmpeg's source: the engine's frames (its picture is a function of
        // the frame's serial) for as long and at the rate ours ran, as an
        // uncompressed capture stores them, and that capture's sound, which
        // is the fake wave-in's; the uncompressed mode is its own source.
        const std::string raw = folder + "/capture_path_frames_" + std::to_string(mode.fps) + ".bgr24";
        const std::string sound = folder + "/capture_path_sound_" + std::to_string(mode.fps) + ".wav";
        auto makeSource = [&](const std::string& avi) {
            RunTimed({"ffmpeg", "-v", "error", "-y", "-i", avi, "-map", "0:v:0", "-f", "rawvideo", "-pix_fmt", "bgr24", raw});
            RunTimed({"ffmpeg", "-v", "error", "-y", "-i", avi, "-map", "0:a:0", "-c:a", "pcm_s16le", sound});
        };
        if (!dib && !std::filesystem::exists(raw)) {
            Mode source = modes[0];
            source.fps = mode.fps;
            Capture(engine, source, rawAvi, seconds, true);
            makeSource(rawAvi);
            std::filesystem::remove(rawAvi);
        }
        engine.EngineShutdown();
        if (run.written == 0) {
            std::printf("%-13s %9.0f %8d: no frame written\n", mode.name, run.expected, run.written);
            failed = true;
            continue;
        }
        if (dib)
            makeSource(file);

        // ffmpeg: the same frames and sound, coded as we did; over all frames
        // and over the first few, whose difference is its cost per frame
        // once started.
        const std::string out = folder + "/capture_path_ffmpeg." + mode.extension;
        std::vector<std::string> codecArgs = mode.ffmpegCodec;
        if (mode.settings) {
            if (const long rate = VideoBitrate(file, folder); rate > 0)
                codecArgs.insert(codecArgs.end(), {"-b:v", std::to_string(rate)});
            if (const long gop = KeyFrameDistance(file, mode.fps, run.seconds, folder); gop > 0)
                codecArgs.insert(codecArgs.end(), {"-g", std::to_string(gop)});
        }
        const std::vector<std::string> soundArgs =
            std::filesystem::exists(sound) ? SoundLikeOurs(file, folder) : std::vector<std::string>{};
        const auto frames = std::filesystem::exists(raw) ? std::filesystem::file_size(raw) / (size_t(W) * H * 3) : 0;
        const size_t fewFrames = 10;
        long ffPeak = 0;
        auto ffmpeg = [&](size_t count) {
            std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y"};
            args.insert(args.end(), {"-sws_flags", mode.ffmpegScaler});
            args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "bgr24", "-s", std::to_string(W) + "x" + std::to_string(H),
                                     "-r", std::to_string(mode.fps), "-i", raw});
            if (!soundArgs.empty())
                args.insert(args.end(), {"-i", sound, "-map", "0:v:0", "-map", "1:a:0"});
            // As long as `count` frames, the sound included.
            args.insert(args.end(), {"-t", std::to_string(double(count) / mode.fps)});
            args.insert(args.end(), codecArgs.begin(), codecArgs.end());
            args.insert(args.end(), soundArgs.begin(), soundArgs.end());
            // ffmpeg's RealMedia muxer refuses packets over 64 KiB, which a
            // 1080p key frame passes; the coding costs the same in any container.
            const std::string container = mode.extension;
            args.insert(args.end(), {"-f", container == "wmv" ? "asf" : container == "rm" ? "avi" : container, out});
            long peak = 0;
            const double cpu = RunTimed(args, &peak);
            if (cpu < 0) {
                failed = true;
                std::fprintf(stderr, "%s: ffmpeg failed:", mode.name);
                for (const std::string& a : args)
                    std::fprintf(stderr, " %s", a.c_str());
                std::fprintf(stderr, "\n");
            }
            ffPeak = std::max(ffPeak, peak);
            bench::FsyncPath(out);
            return cpu;
        };
        const double ffAll = frames > fewFrames ? ffmpeg(frames) : -1;
        const double ffFew = frames > fewFrames ? ffmpeg(fewFrames) : -1;
        const double ffPerFrame = ffAll > 0 && ffFew > 0 ? (ffAll - ffFew) / double(frames - fewFrames) : 0;
        const double ffAllIn = ffAll > 0 ? ffAll / double(frames) : 0;
        const double allIn = run.cpuAll / run.written;
        const double steady = run.written > 1 ? run.cpu / (run.written - 1) : 0;
        std::printf("%-13s %9.0f %8d %8d %9.0f %11.2f %11.2f %7.2f %11.2f %11.2f %7.2f %9ld %9ld %7.2f\n", mode.name,
                    run.expected, run.written, run.frameSlots, run.firstFrameMs, allIn * 1000, ffAllIn * 1000,
                    ffAllIn > 0 ? allIn / ffAllIn : 0, steady * 1000, ffPerFrame * 1000,
                    ffPerFrame > 0 ? steady / ffPerFrame : 0, run.peakRssMb, ffPeak,
                    ffPeak > 0 ? double(run.peakRssMb) / double(ffPeak) : 0);
        std::printf("    ffmpeg's source: %zu frames and %s; its sound: %s\n", size_t(frames),
                    soundArgs.empty() ? "no sound" : "our sound", soundArgs.empty() ? "-" : Joined(soundArgs).c_str());
        std::printf("    ffmpeg's video: %s -sws_flags %s; differs from ours: %s\n", Joined(codecArgs).c_str(),
                    mode.ffmpegScaler, mode.differs);
        std::fflush(stdout);
        std::filesystem::remove(out);
        if (!dib)
            std::filesystem::remove(file);
    }
    for (const int fps : {30, 60}) {
        std::filesystem::remove(folder + "/capture_path_frames_" + std::to_string(fps) + ".bgr24");
        std::filesystem::remove(folder + "/capture_path_sound_" + std::to_string(fps) + ".wav");
    }
    std::filesystem::remove(rawAvi);
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return failed ? 1 : 0;
}
