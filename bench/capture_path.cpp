// The capture path at full size: the synthetic engine delivers 1920x1080 at
// 60 frames per second on the real clock, the capture writes them with sound
// (a fake wave-in) into AVI files:
//   (a) uncompressed through the own writer,
//   (b) TQMX (the engine codes the frames, the own writer stores them),
//   (c) MJPG through the AVIFile writer.
// For each: frames offered by the engine against frames written, and CPU
// seconds per frame of the capture (the engine's own picture making, measured
// in a run that writes nothing, taken off). Then ffmpeg does the same work
// from the same raw frames with the same codec, and the ratio is printed.
// Every file ends with an fsync, also ffmpeg's.
//   capture_path [folder] [seconds] [uncompressed|TQMX|MJPG]
#include "capture/CapTypeAviClass.h"
#include "capture/CaptureStart.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "platform/Platform.h"
#include "platform/acm/WaveFormat.h"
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

bool FsyncPath(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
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
    double cpu = 0, seconds = 0;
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
    int FirstSerial() const { return m_first; }
    int LastSerial() const { return m_last; }
    int NewFrames() const { return m_new; }
    double TickMaxMs() const { return m_tickMax; }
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
                m_tickMax = std::max(m_tickMax, ms);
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
Outcome Baseline(plat::IVideoCodecs* codecs, const Mode& mode, double seconds)
{
    plat::SyntheticEngine engine(codecs);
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
    engine.EngineShutdown();
    plat::DispatchThreadMessages();
    return o;
}

Outcome Capture(plat::IVideoCodecs* codecs, const Mode& mode, const std::string& file, double seconds)
{
    plat::SyntheticEngine engine(codecs);
    plat::ScopedPlatform p{plat::Platform{.engine = &engine}};
    Settings(mode);
    Host host(engine, true);
    host.m_file = file;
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
    const int firstSerial = host.LastSerial(), firstNew = host.NewFrames();
    Pump(seconds);
    Outcome o;
    o.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    o.offered = host.LastSerial() - firstSerial;
    o.written = host.NewFrames() - firstNew;
    o.frameSlots = cap->FramesWritten;
    std::fprintf(stderr, "%s: longest frame tick %.1f ms, %d ticks over a frame period\n", mode.name,
                 host.TickMaxMs(), host.SlowTicks());
    engine.EngineSetCapture(0, 0, 0, 0, 0, 0, 0, 0);
    DeleteCurrentCapType(); // joins the audio thread, closes the file
    FsyncPath(file);
    o.cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
    engine.EngineShutdown();
    plat::DispatchThreadMessages();
    return o;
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

    const Mode modes[] = {
        {"uncompressed", MakeFourCC('D', 'I', 'B', ' '), 24, {"-c:v", "rawvideo"}},
        {"TQMX", MakeFourCC('T', 'Q', 'M', 'X'), 32, {"-c:v", "ffv1", "-level", "1", "-g", "1", "-pix_fmt", "yuv420p"}},
        {"MJPG", MakeFourCC('M', 'J', 'P', 'G'), 24, {"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p"}},
    };
    const std::string raw = folder + "/capture_path_frames.bgr24";
    const std::string rawAvi = folder + "/capture_path_uncompressed.avi";
    std::printf("%-13s %8s %8s %8s %12s %12s %7s %9s\n", "mode", "offered", "written", "slots", "cpu ms/frame",
                "ffmpeg ms/f", "ratio", "wall fps");
    const std::string only = argc > 3 ? argv[3] : "";
    for (const Mode& mode : modes) {
        if (!only.empty() && only != mode.name)
            continue;
        const std::string file = folder + "/capture_path_" + mode.name + ".avi";
        const Outcome base = Baseline(codecs.get(), mode, 2.0);
        const Outcome run = Capture(codecs.get(), mode, file, seconds);
        if (run.written == 0) {
            std::printf("%-13s %8d %8d: no frame written\n", mode.name, run.offered, run.written);
            continue;
        }
        const double engineCpu = base.offered > 0 ? base.cpu / base.offered : 0;
        const double perFrame = std::max(0.0, run.cpu / run.written - engineCpu);

        // ffmpeg: the same frames, raw, encoded as we did.
        if (mode.fcc == MakeFourCC('D', 'I', 'B', ' '))
            RunTimed({"ffmpeg", "-v", "error", "-y", "-i", rawAvi, "-f", "rawvideo", "-pix_fmt", "bgr24", raw});
        const std::string out = folder + "/capture_path_ffmpeg.avi";
        std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr24",
                                         "-s", std::to_string(W) + "x" + std::to_string(H), "-r",
                                         std::to_string(Fps), "-i", raw};
        args.insert(args.end(), mode.ffmpegCodec.begin(), mode.ffmpegCodec.end());
        args.insert(args.end(), {"-f", "avi", out});
        const double ffCpu = RunTimed(args);
        FsyncPath(out);
        const auto frames = std::filesystem::exists(raw) ? std::filesystem::file_size(raw) / (size_t(W) * H * 3) : 0;
        const double ffPerFrame = ffCpu > 0 && frames ? ffCpu / double(frames) : 0;
        std::printf("%-13s %8d %8d %8d %12.2f %12.2f %7.2f %9.1f\n", mode.name, run.offered, run.written, run.frameSlots,
                    perFrame * 1000, ffPerFrame * 1000, ffPerFrame > 0 ? perFrame / ffPerFrame : 0,
                    run.written / run.seconds);
        std::filesystem::remove(out);
        if (mode.fcc != MakeFourCC('D', 'I', 'B', ' '))
            std::filesystem::remove(file);
    }
    std::filesystem::remove(raw);
    std::filesystem::remove(rawAvi);
    return 0;
}
