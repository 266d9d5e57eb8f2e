// The capture path at full size: the synthetic engine delivers 1920x1080 at
// 60 frames per second on the real clock, the capture writes them with sound
// (a fake wave-in) into AVI files:
//   (a) uncompressed through the own writer,
//   (b) TQMX (the engine codes the frames, the own writer stores them),
//   (c) MJPG through the AVIFile writer.
// For each: frames offered by the engine against frames written, and CPU
// seconds per frame of the capture (the engine's own picture making, measured
// in a run that writes nothing, taken off). Then ffmpeg does the same work
// from the same raw frames with the same codec and settings (quantiser, pixel
// format, colour conversion flags), and the ratio is printed. Every file ends
// with an fsync, also ffmpeg's.
//
// Both sides are compared per frame once started: each TQMX coder instance
// clears a worst-case packet buffer of width * height * 148 bytes once (about
// 300 MB at 1080p), which costs seconds on some machines. So the TQMX engine
// records a short file first (its start is printed on its own), and ffmpeg's
// figure is the difference of a run over all frames and one over the first
// few, which takes off its own start likewise ("ffmpeg all-in" keeps it).
//   capture_path [folder] [seconds] [uncompressed|TQMX|MJPG]
#include "BenchFiles.h"
#include "capture/CapTypeAviClass.h"
#include "capture/CaptureStart.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "platform/Platform.h"
#include "platform/acm/WaveFormat.h"
#include "platform/engine/FrameImage.h"
#include "platform/engine/SyntheticEngine.h"
#include "platform/messages/Clock.h"
#include "platform/messages/Messages.h"
#include "platform/vcl/DialogsFake.h"
#include "platform/vfw/VideoCodecs.h"
#include "platform/wave/FakeWave.h"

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
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int W = 1920, H = 1080, Fps = 60;
using Clock = std::chrono::steady_clock;

double CpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs a program (argv, no shell); its CPU seconds, or -1 when it failed.
double RunTimed(const std::vector<std::string>& argv)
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
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Mode {
    const char* name;
    uint32_t fcc;
    int32_t colorBits;
    std::vector<std::string> ffmpegCodec; // what ffmpeg is told for the same work
};

struct Outcome {
    int offered = 0, written = 0, frameSlots = 0;
    double cpu = 0, cpuAll = 0, seconds = 0;
};

// A window that answers the engine as the main window does.
class Host {
public:
    explicit Host(plat::SyntheticEngine& engine, bool capture) : m_engine(engine), m_capture(capture)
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
        TCapTypeRootClass* cap = CurrentCapType;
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
                m_tickSlow += ms > 1000.0 / Fps;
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
    plat::HWND m_window = 0;
    int m_first = 0, m_last = 0, m_new = 0;
    double m_tickMax = 0;
    int m_tickMaxAt = 0;
    int m_tickSlow = 0;

public:
    std::string m_file;
};

void Pump(double seconds)
{
    const auto until = Clock::now() + std::chrono::microseconds(int64_t(seconds * 1e6));
    while (Clock::now() < until) {
        if (plat::DispatchThreadMessages() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void Settings(const Mode& mode)
{
    ResetSettingsToDefaults();
    VistaOrLater = true;
    CapFps = Fps;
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
}

// The engine alone: its picture making, which the capture's figures leave out.
Outcome Baseline(plat::SyntheticEngine& engine, const Mode& mode, double seconds)
{
    plat::ScopedPlatform p{plat::Platform{.engine = &engine}};
    Settings(mode);
    Host host(engine, false);
    engine.EngineSetCodecMode(0, 0);
    engine.EngineSetCapture(1, Fps, mode.colorBits == 0 ? 32 : mode.colorBits, 1, 100, 320, 6, 1);
    engine.GameAppears("Bench", W, H);
    Pump(0.3);
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    const int first = host.NewFrames();
    Pump(seconds);
    Outcome o;
    o.offered = host.NewFrames() - first;
    o.cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
    engine.EngineSetCapture(0, 0, 0, 0, 0, 0, 0, 0);
    engine.GameLeaves();
    plat::DispatchThreadMessages();
    return o;
}

Outcome Capture(plat::SyntheticEngine& engine, const Mode& mode, const std::string& file, double seconds,
                bool quiet = false)
{
    plat::ScopedPlatform p{plat::Platform{.engine = &engine}};
    Settings(mode);
    Host host(engine, true);
    host.m_file = file;
    const double cpuStart = CpuSeconds(RUSAGE_SELF);
    BeginCapture(host.Window(), file, 1, true);
    engine.GameAppears("Bench", W, H);
    Pump(0.3);
    TCapTypeRootClass* cap = CurrentCapType;
    if (!cap || !cap->Recording) {
        std::fprintf(stderr, "%s: the capture did not start: %s\n", mode.name, cap ? cap->StartError.c_str() : "");
        return {};
    }
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    const auto t0 = Clock::now();
    host.Restart();
    Pump(seconds);
    Outcome o;
    o.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // Serials rise by one per frame the engine made (a skipped serial counts as offered).
    o.offered = host.FirstSerial() ? host.LastSerial() - host.FirstSerial() + 1 : 0;
    o.written = host.NewFrames();
    o.frameSlots = cap->FramesWritten;
    if (!quiet)
        std::fprintf(stderr, "%s: longest frame tick %.1f ms (at frame %d), %d ticks over a frame period\n",
                     mode.name, host.TickMaxMs(), host.TickMaxAt(), host.SlowTicks());
    engine.EngineSetCapture(0, 0, 0, 0, 0, 0, 0, 0);
    DeleteCurrentCapType(); // joins the audio thread, closes the file
    bench::FsyncPath(file);
    o.cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
    o.cpuAll = CpuSeconds(RUSAGE_SELF) - cpuStart;
    engine.GameLeaves();
    plat::DispatchThreadMessages();
    return o;
}

// CPU seconds of converting one working picture into a 32-bit frame, which
// the baseline does and the TQMX path does not.
double ConvertSeconds()
{
    plat::engine::WorkImage picture;
    picture.Resize(W, H);
    std::vector<uint8_t> out(size_t(W) * H * 4);
    const int n = 20;
    const double c0 = CpuSeconds(RUSAGE_THREAD);
    for (int i = 0; i < n; ++i)
        plat::engine::ConvertToDib(picture, 32, out.data());
    return (CpuSeconds(RUSAGE_THREAD) - c0) / n;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    const double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
    std::unique_ptr<plat::IVideoCodecs> codecs = plat::CreateAvVideoCodecs();
    plat::FakeWave wave;
    plat::FakeDialogs dialogs;
    dialogs.SetFailureHandler([](const std::string& what) { std::fprintf(stderr, "dialog: %s\n", what.c_str()); });
    plat::SteadyClock clock;
    plat::ScopedPlatform platform{
        plat::Platform{.clock = &clock, .dialogs = &dialogs, .wave = &wave, .videoCodecs = codecs.get()}};
    InstallAviCaptureTypes();

    // The quantiser our MJPG entry uses for the quality set below.
    const std::string mjpegQ = std::to_string(plat::QualityToQscale(8500));
    const std::vector<std::string> sws = {"-sws_flags", "bicubic+accurate_rnd+full_chroma_int"};
    const Mode modes[] = {
        {"uncompressed", MakeFourCC('D', 'I', 'B', ' '), 24, {"-c:v", "rawvideo"}},
        {"TQMX", MakeFourCC('T', 'Q', 'M', 'X'), 32,
         {"-c:v", "ffv1", "-level", "1", "-g", "1", "-context", "0", "-threads", "1", "-pix_fmt", "yuv420p"}},
        {"MJPG", MakeFourCC('M', 'J', 'P', 'G'), 24, {"-c:v", "mjpeg", "-q:v", mjpegQ, "-pix_fmt", "yuvj420p"}},
    };
    const std::string raw = folder + "/capture_path_frames.bgr24";
    const std::string rawAvi = folder + "/capture_path_uncompressed.avi";
    const double convert = ConvertSeconds();
    std::printf("%-13s %8s %8s %8s %12s %12s %7s %9s %12s %13s %12s\n", "mode", "offered", "written", "slots",
                "cpu ms/frame", "ffmpeg ms/f", "ratio", "wall fps", "start cpu s", "start written", "ffmpeg all-in");
    const std::string only = argc > 3 ? argv[3] : "";
    for (const Mode& mode : modes) {
        if (!only.empty() && only != mode.name)
            continue;
        const bool dib = mode.fcc == MakeFourCC('D', 'I', 'B', ' ');
        const bool tqmx = mode.fcc == MakeFourCC('T', 'Q', 'M', 'X');
        plat::SyntheticEngine engine(codecs.get());
        if (!dib && !std::filesystem::exists(raw)) {
            // ffmpeg's input: frames of the engine, as the uncompressed capture stores them.
            Capture(engine, modes[0], rawAvi, 2.0, true);
            RunTimed({"ffmpeg", "-v", "error", "-y", "-i", rawAvi, "-f", "rawvideo", "-pix_fmt", "bgr24", raw});
        }
        const std::string file = folder + "/capture_path_" + mode.name + ".avi";
        const Outcome base = Baseline(engine, mode, 2.0);
        // TQMX: the coders start (and stay open) in a first, short file.
        const Outcome start = tqmx ? Capture(engine, mode, file, 2.0, true) : Outcome{};
        const Outcome run = Capture(engine, mode, file, seconds);
        engine.EngineShutdown();
        if (run.written == 0) {
            std::printf("%-13s %8d %8d: no frame written\n", mode.name, run.offered, run.written);
            continue;
        }
        double engineCpu = base.offered > 0 ? base.cpu / base.offered : 0;
        if (tqmx)
            engineCpu = std::max(0.0, engineCpu - convert);
        const double perFrame = std::max(0.0, run.cpu / run.written - engineCpu);

        // ffmpeg: the same frames, raw, encoded as we did; over all frames and
        // over the first few, whose difference is its cost per frame once started.
        if (dib)
            RunTimed({"ffmpeg", "-v", "error", "-y", "-i", rawAvi, "-f", "rawvideo", "-pix_fmt", "bgr24", raw});
        const std::string out = folder + "/capture_path_ffmpeg.avi";
        const auto frames = std::filesystem::exists(raw) ? std::filesystem::file_size(raw) / (size_t(W) * H * 3) : 0;
        const size_t fewFrames = 10;
        auto ffmpeg = [&](size_t count) {
            std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y"};
            args.insert(args.end(), sws.begin(), sws.end());
            args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "bgr24", "-s", std::to_string(W) + "x" + std::to_string(H),
                                     "-r", std::to_string(Fps), "-i", raw, "-frames:v", std::to_string(count)});
            args.insert(args.end(), mode.ffmpegCodec.begin(), mode.ffmpegCodec.end());
            args.insert(args.end(), {"-f", "avi", out});
            const double cpu = RunTimed(args);
            bench::FsyncPath(out);
            return cpu;
        };
        const double ffAll = frames > fewFrames ? ffmpeg(frames) : -1;
        const double ffFew = frames > fewFrames ? ffmpeg(fewFrames) : -1;
        const double ffPerFrame = ffAll > 0 && ffFew > 0 ? (ffAll - ffFew) / double(frames - fewFrames) : 0;
        const double ffAllIn = ffAll > 0 ? ffAll / double(frames) : 0;
        const std::string startWritten =
            tqmx ? std::to_string(start.written) + "/" + std::to_string(start.frameSlots) : std::string("-");
        std::printf("%-13s %8d %8d %8d %12.2f %12.2f %7.2f %9.1f %12.2f %13s %12.2f\n", mode.name, run.offered,
                    run.written, run.frameSlots, perFrame * 1000, ffPerFrame * 1000,
                    ffPerFrame > 0 ? perFrame / ffPerFrame : 0, run.written / run.seconds, start.cpuAll,
                    startWritten.c_str(), ffAllIn * 1000);
        std::fflush(stdout);
        std::filesystem::remove(out);
        if (!dib)
            std::filesystem::remove(file);
    }
    std::filesystem::remove(raw);
    std::filesystem::remove(rawAvi);
    return 0;
}
