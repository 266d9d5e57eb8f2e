// The shipped program under the faults a recorder must survive: a
// termination signal, a kill, a disk that fills, a save folder that is
// removed. Each ends in a file ffmpeg reads, and the user is told what
// happened (the log carries each message box's text).
#include "FileFaults.h"
#include "ProgramRig.h"

#include "support/FfprobePackets.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace apptest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The recordings in a folder, by path.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& e : fs::directory_iterator(folder, error))
        if (e.path().extension() == ".avi")
            names.push_back(folder + e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// ffmpeg decodes the whole video stream without a word of error.
void ExpectDecodesWhole(const std::string& file) { ExpectDecodes(file, "ffv1"); }

// The file's video lasts what the program says it recorded into it (its
// capture clock: a starved game or program moves the wall clock apart).
void ExpectAsRecorded(const std::string& log, const std::string& file)
{
    const RecordedAccount account = RecordedAccountOf(log, file);
    ASSERT_GE(account.seconds, 0) << "the program gave no account of " << file << "\n" << log;
    EXPECT_NEAR(StreamSeconds(file, "v:0"), account.seconds, 0.2) << file;
}

// A file stopped by a failed write: it holds nothing the program did not
// record, and the capture stopped within a second of its clock after the
// last frame that reached the file (frames still on their way are lost).
void ExpectStoppedAtTheFailure(const std::string& log, const std::string& file)
{
    const RecordedAccount account = RecordedAccountOf(log, file);
    ASSERT_GE(account.seconds, 0) << "the program gave no account of " << file << "\n" << log;
    const double video = StreamSeconds(file, "v:0");
    EXPECT_LE(video, account.seconds + 0.2) << file;
    EXPECT_LT(account.seconds - video, 1.0) << "the capture ran on after the failed write: " << file;
    // The frames it counts are in the file (an AVI's frames, empty ones too).
    EXPECT_LE(account.frames, StreamFrames(file, "v:0")) << "frames lost after the failure were counted: " << file;
}

// Bytes a recording holds once it has gone on a while: some frames of the
// game at the screen's size.
constexpr uint64_t kSomeFrames = 1u << 20;

// The servers of a rig and a new user's settings; skips the test (check
// IsSkipped after) when a tool or a server is missing.
void ServersOrSkip(ProgramRig& rig, bool withGame)
{
    if (const std::string missing = ProgramRig::MissingTools(withGame); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    if (!rig.StartServers())
        GTEST_SKIP() << "no private display or sound server: " << rig.Why();
    rig.WriteSettings({});
}

// The sum of the video packets ffprobe finds, in bytes.
uint64_t VideoPacketBytes(const std::string& file)
{
    const testsupport::ProcessResult r = testsupport::RunProgram(
        {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=size", "-of", "csv=p=0", file});
    uint64_t sum = 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            sum += std::stoull(line);
    return sum;
}

class ProgramFaults : public ::testing::Test {
protected:
    ProgramRig rig;
    std::unique_ptr<ProgramProcess> app;

    void Open(std::map<std::string, SettingValue> settings) { rig.OpenProgram(app, std::move(settings)); }

    // Start over the game; true once the file is there.
    bool StartRecording(const std::string& folder)
    {
        rig.Click(kStartButton);
        if (!rig.StartGame())
            return false;
        return testsupport::WaitFor([&] { return !FilesIn(folder).empty(); }, kHang);
    }

    // Start over the game; the file once it holds some frames ("" when the
    // recording did not begin).
    std::string StartRecordingSomeFrames()
    {
        if (!StartRecording(rig.SaveFolder()))
            return {};
        const std::string file = FilesIn(rig.SaveFolder()).front();
        return rig.WaitForFileBytes(file, kSomeFrames) ? file : std::string();
    }

    bool LogSays(const std::string& text) { return rig.Log("app.log").find(text) != std::string::npos; }

    // Start from the window, record until the folder holds `count` files
    // and the new one holds `bytes`, stop, and quit with status 0.
    void RecordAnotherAndQuit(const std::string& folder, size_t count, uint64_t bytes = kSomeFrames)
    {
        rig.RaiseMainWindow();
        rig.Click(kStartButton);
        ASSERT_TRUE(testsupport::WaitFor([&] { return FilesIn(folder).size() >= count; }, kHang))
            << rig.Log("app.log");
        ASSERT_TRUE(rig.WaitForFileBytes(FilesIn(folder).back(), bytes)) << rig.Log("app.log");
        const size_t recorded = RecordedAccounts(rig.Log("app.log")).size();
        rig.RaiseMainWindow();
        rig.Click(kStopButton);
        ASSERT_TRUE(rig.WaitForWindowBack(kHang));
        ASSERT_TRUE(rig.WaitForRecorded(recorded + 1)) << "the recording gave no account\n" << rig.Log("app.log");
        EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");
    }

    // The same for a recording of at least `length`: the capture clock
    // runs from before the file is there to after the Stop click.
    void RecordFor(const std::string& folder, size_t count, std::chrono::seconds length)
    {
        rig.RaiseMainWindow();
        rig.Click(kStartButton);
        ASSERT_TRUE(testsupport::WaitFor([&] { return FilesIn(folder).size() >= count; }, kHang))
            << rig.Log("app.log");
        std::this_thread::sleep_for(length);
        const size_t recorded = RecordedAccounts(rig.Log("app.log")).size();
        rig.RaiseMainWindow();
        rig.Click(kStopButton);
        ASSERT_TRUE(rig.WaitForWindowBack(kHang));
        ASSERT_TRUE(rig.WaitForRecorded(recorded + 1)) << "the recording gave no account\n" << rig.Log("app.log");
        EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");
    }
};

// SIGTERM as a logout or `kill` sends it: the capture stops, the file is
// finished with its index, and the program ends with the signal's status.
TEST_F(ProgramFaults, TerminationSignalFinishesTheRecording)
{
    Open({});
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_NE(StartRecordingSomeFrames(), "") << rig.Log("app.log");
    ASSERT_TRUE(app->Signal(SIGTERM));
    EXPECT_EQ(app->WaitExit(kHang), 128 + SIGTERM) << rig.Log("app.log");
    EXPECT_EQ(app->EndSignal(), 0) << "ended by the signal itself";

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string file = rig.SaveFolder() + files[0];
    // The header's duration: only a finished file has it.
    const double video = testsupport::ParseNumber(testsupport::FfprobeEntry(file, "v:0", "stream=duration"));
    const RecordedAccount account = RecordedAccountOf(rig.Log("app.log"), file);
    ASSERT_GE(account.seconds, 0) << "the program gave no account of the file\n" << rig.Log("app.log");
    EXPECT_NEAR(video, account.seconds, 0.2) << file;
    EXPECT_GT(testsupport::ParseNumber(testsupport::FfprobeEntry(file, "", "format=duration")), 0) << file;
    ExpectDecodesWhole(file);
}

// A kill leaves no chance to finish: the file still ends at its data (the
// space reserved ahead is not part of its length) and its frames decode.
TEST_F(ProgramFaults, KilledRecordingEndsAtItsData)
{
    Open({});
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_NE(StartRecordingSomeFrames(), "") << rig.Log("app.log");
    ASSERT_TRUE(app->Signal(SIGKILL));
    app->WaitExit(kHang);
    EXPECT_EQ(app->EndSignal(), SIGKILL);

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string file = rig.SaveFolder() + files[0];
    const uint64_t length = FileBytes(file);
    const uint64_t data = VideoPacketBytes(file);
    EXPECT_GT(data, 0u) << file;
    // The async output holds up to its ring in memory; what reached the file
    // ends near the file's end, not 128 MiB of zeros before it.
    EXPECT_LT(length, data + (8u << 20)) << "length " << length << ", video data " << data;
    const testsupport::ProcessResult r =
        testsupport::RunProgram({"ffmpeg", "-v", "error", "-c:v", "ffv1", "-i", file, "-f", "null", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;

    // The next start gives back the space reserved ahead of the data, which
    // no listing shows: repeated kills do not eat the disk.
    app = rig.Launch("again.log");
    ASSERT_TRUE(app->Started());
    ASSERT_TRUE(rig.WaitForMainWindow(kHang)) << rig.Log("again.log");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), length) << "the file itself is left as it was";
    EXPECT_LT(uint64_t(st.st_blocks) * 512, length + (4u << 20))
        << "allocated " << uint64_t(st.st_blocks) * 512 << ", length " << length;
    const testsupport::ProcessResult again =
        testsupport::RunProgram({"ffmpeg", "-v", "error", "-c:v", "ffv1", "-i", file, "-f", "null", "-"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("again.log");
}

// Files the user chose that cannot be read (a logo that is no picture, a
// start sound that is no sound): Start names them once, and records on.
TEST_F(ProgramFaults, UnreadableChosenFilesAreToldAtStart)
{
    testsupport::TempDir chosen;
    const std::string logo = chosen.file("logo.png"), sound = chosen.file("start.wav");
    std::ofstream(logo) << "not a picture";
    std::ofstream(sound) << "RIFF....WAVEjunk";
    Open({{"LogoAdd", 1}, {"LogoImagePath", logo}, {"UseStartSound", 1}, {"StartSoundFile", sound}});
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::string folder = rig.SaveFolder();
    rig.Click(kStartButton);
    ASSERT_TRUE(testsupport::WaitFor([&] { return LogSays("This file cannot be read"); }, kHang))
        << "no word of the files\n" << rig.Log("app.log");
    EXPECT_TRUE(LogSays(logo)) << rig.Log("app.log");
    EXPECT_TRUE(LogSays(sound)) << rig.Log("app.log");
    ASSERT_TRUE(rig.CloseMessageBox());
    ASSERT_TRUE(rig.StartGame());
    ASSERT_TRUE(testsupport::WaitFor([&] { return !FilesIn(folder).empty(); }, kHang)) << rig.Log("app.log");
    const std::string file = FilesIn(folder).front();
    ASSERT_TRUE(rig.WaitForFileBytes(file, kSomeFrames)) << "it does not record on";
    rig.RaiseMainWindow();
    rig.Click(kStopButton);
    ASSERT_TRUE(rig.WaitForWindowBack(kHang));
    ASSERT_TRUE(rig.WaitForRecorded(1)) << "the recording gave no account\n" << rig.Log("app.log");
    ExpectDecodesWhole(file);
    // Said once: the next Start names them no more.
    RecordAnotherAndQuit(folder, 2);
    const std::string log = rig.Log("app.log");
    const size_t first = log.find("This file cannot be read");
    EXPECT_EQ(log.find("This file cannot be read", first + 1), std::string::npos) << log;
}

// A settings folder that cannot be written (a read-only bind mount, which
// holds for root too): Quit says so once, ends with a non-zero status, and
// the store saved before is left whole.
TEST_F(ProgramFaults, SettingsThatCannotBeSavedAreTold)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a read-only bind mount needs root";
    Open({});
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::string store = rig.SettingsFile();
    const std::string folder = store.substr(0, store.rfind('/'));
    std::string before;
    {
        std::ifstream in(store, std::ios::binary);
        before.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{folder};
    ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);

    rig.RaiseMainWindow();
    rig.Click(kQuitButton);
    ASSERT_TRUE(testsupport::WaitFor([&] { return LogSays("The settings could not be saved"); }, kHang))
        << "no word of the failed save\n" << rig.Log("app.log");
    EXPECT_TRUE(LogSays(store)) << "the store is not named\n" << rig.Log("app.log");
    // The box is answered; the program then ends (its window is gone already).
    int status = -1;
    for (const auto until = Clock::now() + kHang; app->Running() && Clock::now() < until;) {
        rig.Key("Return");
        status = app->WaitExit(500ms);
    }
    status = app->WaitExit(1s);
    ASSERT_FALSE(app->Running()) << rig.Log("app.log");
    EXPECT_GT(status, 0) << rig.Log("app.log");
    EXPECT_EQ(app->EndSignal(), 0);
    std::string after;
    {
        std::ifstream in(store, std::ios::binary);
        after.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(after, before) << "the previous store changed";
    const size_t said = rig.Log("app.log").find("The settings could not be saved");
    EXPECT_EQ(rig.Log("app.log").find("The settings could not be saved", said + 1), std::string::npos)
        << "told more than once";
}

TEST_F(ProgramFaults, FullDiskStopsTheCaptureAndSaysSo)
{
    testsupport::TempDir dir;
    const std::string folder = dir.file("small") + "/";
    SmallDisk disk(folder, 96);
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    Open({{"SaveFolder", folder}});
    if (IsSkipped() || HasFatalFailure())
        return;
    disk.Fill(12u << 20);
    ASSERT_TRUE(StartRecording(folder)) << rig.Log("app.log");
    std::vector<std::string> files = FilesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    const std::string first = files[0];

    // The user is told, the capture stopped at the failure, and the file
    // grows no more.
    ASSERT_TRUE(testsupport::WaitFor([&] { return LogSays("the disk is full"); }, kHang))
        << "no word of the full disk\n" << rig.Log("app.log");
    EXPECT_TRUE(LogSays(first)) << "the message does not name the file\n" << rig.Log("app.log");
    ExpectDecodesWhole(first);
    ExpectStoppedAtTheFailure(rig.Log("app.log"), first);
    EXPECT_GT(StreamSeconds(first, "v:0"), 0.0);
    const uint64_t told = FileBytes(first);

    // Room again: the next recording works.
    disk.Empty();
    ASSERT_TRUE(rig.CloseMessageBox());
    EXPECT_EQ(FileBytes(first), told) << "the stopped file changed";
    RecordAnotherAndQuit(folder, 2);
    if (HasFatalFailure())
        return;
    files = FilesIn(folder);
    ASSERT_EQ(files.size(), 2u);
    ExpectDecodesWhole(files[1]);
    ExpectAsRecorded(rig.Log("app.log"), files[1]);
}

// The program under a file size limit (ulimit -f) of its own: no mount and
// no root needed, so a write failure is proved wherever the tests run. The
// writer ends the file before the limit, the user is told with the
// system's words, and the file plays.
TEST_F(ProgramFaults, FileSizeLimitStopsTheCaptureAndSaysSo)
{
    constexpr rlim_t kLimit = 3u << 20;
    rig.OpenProgram(app, {}, {.fileSizeLimit = kLimit});
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(StartRecording(rig.SaveFolder())) << rig.Log("app.log");
    const std::string file = FilesIn(rig.SaveFolder())[0];
    ASSERT_TRUE(testsupport::WaitFor([&] { return LogSays("largest size the file system allows"); }, kHang))
        << "no word of the limit, file at " << FileBytes(file) << " bytes\n" << rig.Log("app.log");
    EXPECT_TRUE(LogSays("File too large")) << "without the system's words\n" << rig.Log("app.log");
    EXPECT_TRUE(LogSays(file));
    EXPECT_LE(FileBytes(file), uint64_t(kLimit));
    ExpectDecodesWhole(file);
    ExpectStoppedAtTheFailure(rig.Log("app.log"), file);
    EXPECT_GT(StreamSeconds(file, "v:0"), 0.0);
    EXPECT_EQ(app->EndSignal(), 0) << "ended by SIGXFSZ";
    ASSERT_TRUE(rig.CloseMessageBox());
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");
}

// The save folder goes while a file is recorded into it: the user hears of
// it at once, not when the file is looked for.
TEST_F(ProgramFaults, RemovedSaveFolderIsTold)
{
    Open({});
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::string file = StartRecordingSomeFrames();
    ASSERT_NE(file, "") << rig.Log("app.log");
    fs::remove_all(rig.SaveFolder());
    ASSERT_TRUE(testsupport::WaitFor([&] { return LogSays("the file was removed"); }, kHang))
        << "nothing said\n" << rig.Log("app.log");
    EXPECT_TRUE(LogSays(file));
    ASSERT_TRUE(rig.CloseMessageBox());
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");
}

// ---- the sound server restarts ----

// The middle second of a file's sound is the rig's tone.
void ExpectTone(const std::string& file)
{
    int rate = 0;
    const std::vector<int16_t> sound = DecodedSound(file, rate);
    ASSERT_GT(rate, 0) << file;
    ASSERT_GT(sound.size(), size_t(rate) * 3 / 2) << file;
    const auto from = sound.begin() + std::ptrdiff_t(sound.size() / 2 - size_t(rate) / 2);
    const std::vector<int16_t> middle(from, from + rate);
    EXPECT_NEAR(testsupport::ToneHz(middle, rate), ProgramRig::kToneHz, 10.0) << file;
}

// The server dies in the middle of a recording and comes back: the file is
// finished with picture and sound of the same length (silence where the
// sound was gone), the window says the sound was lost, and after one more
// restart while idle the next recording has the tone again.
class SoundServerRestart : public ProgramFaults {
protected:
    void Run(std::map<std::string, SettingValue> settings);
};

// The system's playback (the default) and a wave-in device (the null
// output's monitor) lose their server alike.
TEST_F(SoundServerRestart, RecordingTheSystemPlayback) { Run({}); }
TEST_F(SoundServerRestart, RecordingAWaveInDevice) { Run({{"WaveInDeviceId", 0}}); }

void SoundServerRestart::Run(std::map<std::string, SettingValue> settings)
{
    Open(std::move(settings));
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(rig.StartTone());
    ASSERT_TRUE(StartRecording(rig.SaveFolder())) << rig.Log("app.log");
    // About two seconds with the server, two without, one with it again.
    std::this_thread::sleep_for(2s);
    rig.KillSound();
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(rig.RestartSound()) << rig.Why();
    std::this_thread::sleep_for(1s);
    rig.RaiseMainWindow();
    rig.Click(kStopButton);
    ASSERT_TRUE(testsupport::WaitFor([&] { return LogSays("The sound was lost"); }, kHang))
        << "nothing said of the sound\n" << rig.Log("app.log");
    ASSERT_TRUE(rig.WaitForRecorded(1)) << "the recording gave no account\n" << rig.Log("app.log");

    std::vector<std::string> files = FilesIn(rig.SaveFolder());
    ASSERT_EQ(files.size(), 1u);
    const std::string first = files[0];
    EXPECT_TRUE(LogSays(first)) << "the message does not name the file\n" << rig.Log("app.log");
    const double video = StreamSeconds(first, "v:0");
    const double audio = StreamSeconds(first, "a:0");
    ExpectAsRecorded(rig.Log("app.log"), first);
    EXPECT_NEAR(audio, video, 0.25) << "picture and sound out of step: " << first;
    ExpectDecodesWhole(first);

    ASSERT_TRUE(rig.CloseMessageBox());
    // Once more while idle, then a recording of its own.
    rig.KillSound();
    ASSERT_TRUE(rig.RestartSound()) << rig.Why();
    ASSERT_TRUE(rig.StartTone());
    std::this_thread::sleep_for(500ms);
    RecordFor(rig.SaveFolder(), 2, 3s);
    if (HasFatalFailure())
        return;
    files = FilesIn(rig.SaveFolder());
    ASSERT_EQ(files.size(), 2u);
    ExpectAsRecorded(rig.Log("app.log"), files[1]);
    EXPECT_NEAR(StreamSeconds(files[1], "a:0"), StreamSeconds(files[1], "v:0"), 0.25)
        << "no sound in the next recording: " << files[1];
    ExpectTone(files[1]);
}

// The same for the other output types: WMV, the picture sequence,
// RealMedia and MOV.
class RemovedSaveFolder : public ProgramFaults, public ::testing::WithParamInterface<int> {};

TEST_P(RemovedSaveFolder, IsToldForEveryOutputType)
{
    Open({{"CapTypeCode", GetParam()}});
    if (IsSkipped() || HasFatalFailure())
        return;
    rig.Click(kStartButton);
    ASSERT_TRUE(rig.StartGame());
    ASSERT_TRUE(rig.WaitForFiles(1, kHang)) << "no recording began\n" << rig.Log("app.log");
    // Written into since it began: a second picture, or a movie grown.
    if (GetParam() == 6) {
        ASSERT_TRUE(rig.WaitForFiles(2, kHang)) << "no second picture\n" << rig.Log("app.log");
    } else {
        const std::string file = rig.SaveFolder() + rig.SavedFiles()[0];
        ASSERT_TRUE(rig.WaitForFileBytes(file, FileBytes(file))) << "the file does not grow\n" << rig.Log("app.log");
    }
    fs::remove_all(rig.SaveFolder());
    ASSERT_TRUE(testsupport::WaitFor([&] { return LogSays("the file was removed"); }, kHang))
        << "nothing said\n" << rig.Log("app.log");
    // The folder without its closing slash: the message names the recording in it.
    EXPECT_TRUE(LogSays(rig.SaveFolder().substr(0, rig.SaveFolder().size() - 1))) << rig.Log("app.log");
    // A writer whose finish fails without its folder says that too (MOV):
    // Return until every box is answered.
    ASSERT_TRUE(rig.CloseMessageBox()) << rig.Log("app.log");
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");
}

INSTANTIATE_TEST_SUITE_P(Types, RemovedSaveFolder, ::testing::Values(3, 6, 11, 13),
                         [](const ::testing::TestParamInfo<int>& info) {
                             switch (info.param) {
                             case 3: return std::string("Wmv");
                             case 6: return std::string("Pictures");
                             case 11: return std::string("Rm");
                             default: return std::string("Mov");
                             }
                         });

} // namespace

namespace {

// How often each display case runs: ten unless ORVANTA_FAULT_RUNS says.
int DisplayRuns()
{
    const char* v = std::getenv("ORVANTA_FAULT_RUNS");
    return v && std::atoi(v) > 0 ? std::atoi(v) : 10;
}

// The status the program ends with when its display goes.
constexpr int kDisplayLostStatus = 1;

enum class WhenLost { Idle, Recording };

// An output type as the user picks it, and what its files are.
struct LossRow {
    const char* name;
    std::map<std::string, SettingValue> settings; // CapTypeCode and what it needs
    bool movie;          // one growing file (else pictures)
    const char* decoder; // forced video decoder ("" for ffmpeg's choice)
};

std::ostream& operator<<(std::ostream& out, const LossRow& row) { return out << row.name; }

const LossRow kTqmx{"Tqmx", {{"CapTypeCode", 8}}, true, "ffv1"};
const LossRow kLossRows[] = {
    {"OwnAvi", {{"CapTypeCode", 1}, {"AviOpenDml", 1}, {"AviCompressOptions", MjpgOptions()}}, true, ""},
    {"AviFile", {{"CapTypeCode", 1}, {"AviOpenDml", 0}, {"AviCompressOptions", MjpgOptions()}}, true, ""},
    kTqmx,
    {"Wmv", {{"CapTypeCode", 3}}, true, ""},
    {"Mov", {{"CapTypeCode", 13}}, true, ""},
    {"Rm", {{"CapTypeCode", 11}}, true, ""},
    {"Sequence", {{"CapTypeCode", 6}}, false, ""},
    {"SingleImage", {{"CapTypeCode", 7}}, false, ""},
};

// How one loss ended, for the long run's figures.
struct LossResult {
    int status = -1;
    int signal = 0;
    size_t files = 0, decoded = 0;
};

// The X server ends under the program: it ends by itself with its lost
// display status and no crash signal, and a recording's files decode whole,
// a movie with the time the program says it recorded.
LossResult LoseTheDisplay(WhenLost when, const LossRow& row, int run)
{
    SCOPED_TRACE(std::string(row.name) + " run " + std::to_string(run));
    LossResult result;
    ProgramRig rig;
    ServersOrSkip(rig, when == WhenLost::Recording);
    if (::testing::Test::IsSkipped())
        return result;
    rig.WriteSettings(row.settings);
    std::unique_ptr<ProgramProcess> app = rig.Launch("app.log");
    EXPECT_TRUE(app->Started());
    EXPECT_TRUE(rig.WaitForMainWindow(kHang)) << rig.Log("app.log");
    if (::testing::Test::HasFailure())
        return result;
    if (when == WhenLost::Recording) {
        rig.Click(kStartButton);
        const bool began = rig.StartGame() && rig.WaitForFiles(1, kHang);
        EXPECT_TRUE(began) << "no recording began\n" << rig.Log("app.log");
        if (!began)
            return result;
        // Written into since it began: more than some frames of the
        // lossless movie, a second picture, or a movie grown.
        const std::string first = rig.SaveFolder() + rig.SavedFiles()[0];
        bool going = true;
        if (row.movie)
            going = rig.WaitForFileBytes(first, row.decoder == std::string("ffv1") ? kSomeFrames : FileBytes(first));
        else if (row.settings.at("CapTypeCode") == SettingValue(int32_t(6)))
            going = rig.WaitForFiles(2, kHang);
        EXPECT_TRUE(going) << "the recording does not go on\n" << rig.Log("app.log");
        if (!going)
            return result;
    }
    rig.StopDisplay();
    result.status = app->WaitExit(kHang);
    result.signal = app->EndSignal();
    EXPECT_EQ(result.signal, 0) << "ended by a signal\n" << rig.Log("app.log");
    EXPECT_EQ(result.status, kDisplayLostStatus) << rig.Log("app.log");
    const std::vector<std::string> files = rig.SavedFiles();
    if (when == WhenLost::Idle) {
        EXPECT_TRUE(files.empty());
        return result;
    }
    const std::string log = rig.Log("app.log");
    EXPECT_FALSE(files.empty());
    EXPECT_TRUE(row.movie || RecordedAccounts(log).size() == 1) << "the capture gave no account\n" << log;
    result.files = files.size();
    for (const std::string& name : files) {
        const std::string file = rig.SaveFolder() + name;
        const std::string errors = DecodeErrors(file, row.decoder);
        EXPECT_EQ(errors, "") << file;
        if (!row.movie) {
            result.decoded += errors.empty() && FileBytes(file) > 0;
            continue;
        }
        const RecordedAccount account = RecordedAccountOf(log, file);
        EXPECT_GE(account.seconds, 0) << "the program gave no account of " << file << "\n" << log;
        const double video = StreamSeconds(file, "v:0");
        EXPECT_NEAR(video, account.seconds, 0.2) << file;
        result.decoded += errors.empty() && account.seconds >= 0 && video > 0 && std::abs(video - account.seconds) <= 0.2;
    }
    return result;
}

TEST(ProgramDisplayLoss, WhileRecording)
{
    if (const std::string missing = ProgramRig::MissingTools(true); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    for (int run = 0; run < DisplayRuns() && !HasFailure() && !IsSkipped(); ++run)
        LoseTheDisplay(WhenLost::Recording, kTqmx, run);
}

TEST(ProgramDisplayLoss, WhileIdle)
{
    if (const std::string missing = ProgramRig::MissingTools(false); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    for (int run = 0; run < DisplayRuns() && !HasFailure() && !IsSkipped(); ++run)
        LoseTheDisplay(WhenLost::Idle, kTqmx, run);
}

// Once for every output type.
class ProgramDisplayLossOf : public ::testing::TestWithParam<LossRow> {};

TEST_P(ProgramDisplayLossOf, WhileRecordingFinishesTheFile)
{
    if (const std::string missing = ProgramRig::MissingTools(true); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    LoseTheDisplay(WhenLost::Recording, GetParam(), 0);
}

INSTANTIATE_TEST_SUITE_P(Types, ProgramDisplayLossOf, ::testing::ValuesIn(kLossRows),
                         [](const ::testing::TestParamInfo<LossRow>& info) { return std::string(info.param.name); });

// ORVANTA_DISPLAY_LOSSES=<n>: the display lost <n> times during a
// recording, spread over the output types, with the figures printed.
TEST(ProgramDisplayLoss, ManyTimesAcrossTheTypes)
{
    const char* v = std::getenv("ORVANTA_DISPLAY_LOSSES");
    const int losses = v ? std::atoi(v) : 0;
    if (losses <= 0)
        GTEST_SKIP() << "set ORVANTA_DISPLAY_LOSSES to the number of losses";
    if (const std::string missing = ProgramRig::MissingTools(true); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    constexpr size_t kTypes = std::size(kLossRows);
    int runs[kTypes] = {}, clean[kTypes] = {}, signalled[kTypes] = {}, finished[kTypes] = {};
    std::map<int, int> statuses;
    for (int i = 0; i < losses; ++i) {
        const size_t t = size_t(i) % kTypes;
        const LossResult r = LoseTheDisplay(WhenLost::Recording, kLossRows[t], i);
        ++runs[t];
        ++statuses[r.signal ? -r.signal : r.status];
        clean[t] += r.signal == 0 && r.status == kDisplayLostStatus;
        signalled[t] += r.signal != 0;
        finished[t] += r.files > 0 && r.decoded == r.files;
        double load[3] = {};
        std::ifstream("/proc/loadavg") >> load[0] >> load[1] >> load[2];
        std::printf("loss %d, %s: status %d, signal %d, %zu of %zu files whole; load %.1f\n", i, kLossRows[t].name,
                    r.status, r.signal, r.decoded, r.files, load[0]);
        std::fflush(stdout);
    }
    for (size_t t = 0; t < kTypes; ++t)
        std::printf("%s: %d runs, %d clean exits, %d ended by a signal, %d with every file whole\n",
                    kLossRows[t].name, runs[t], clean[t], signalled[t], finished[t]);
    for (const auto& [status, n] : statuses)
        std::printf(status < 0 ? "signal %d: %d runs\n" : "status %d: %d runs\n", status < 0 ? -status : status, n);
}

} // namespace

namespace {

// Presses Return until the program ends (its box may map a moment after its
// text is logged); its exit status, -1 when it did not end within kHang.
int AnswerUntilExit(ProgramRig& rig, ProgramProcess& app)
{
    for (const auto until = Clock::now() + kHang; app.Running() && Clock::now() < until;) {
        rig.Key("Return");
        (void)app.WaitExit(500ms); // the status is read once it has ended
    }
    return app.Running() ? -1 : app.WaitExit(0ms);
}

// The program and its language file in `dir`, without its pictures.
void CopyProgramWithoutSkin(const testsupport::TempDir& dir)
{
    fs::copy_file(testsupport::BinDir() + "/OrvantaZq", dir.file("OrvantaZq"));
    fs::permissions(dir.file("OrvantaZq"), fs::perms::owner_all);
    fs::copy(testsupport::BinDir() + "/Language", dir.file("Language"), fs::copy_options::recursive);
}

// A copy of the program whose skin pictures are missing: a clear word, and
// once it is read, a non-zero status without a crash.
TEST(ProgramStart, MissingSkinIsToldAndFails)
{
    ProgramRig rig;
    ServersOrSkip(rig, false);
    if (IsSkipped())
        return;
    testsupport::TempDir dir;
    CopyProgramWithoutSkin(dir);
    std::unique_ptr<ProgramProcess> app = rig.LaunchFrom(dir.file("OrvantaZq"), "app.log");
    ASSERT_TRUE(app->Started());
    const auto says = [&] { return rig.Log("app.log").find("the pictures of its window are missing") != std::string::npos; };
    ASSERT_TRUE(testsupport::WaitFor(says, kHang)) << rig.Log("app.log");
    EXPECT_NE(rig.Log("app.log").find(dir.file("Skin/")), std::string::npos) << "the message names no file";
    EXPECT_EQ(AnswerUntilExit(rig, *app), 1) << rig.Log("app.log");
    EXPECT_EQ(app->EndSignal(), 0) << rig.Log("app.log");
}

// A copy whose skin holds a picture that is not a picture: the same kind of
// word, naming the file, not the layout's line.
TEST(ProgramStart, DamagedSkinIsToldAndFails)
{
    ProgramRig rig;
    ServersOrSkip(rig, false);
    if (IsSkipped())
        return;
    testsupport::TempDir dir;
    CopyProgramWithoutSkin(dir);
    fs::copy(testsupport::BinDir() + "/Skin", dir.file("Skin"), fs::copy_options::recursive);
    const std::string damaged = dir.file("Skin/Buttons/PlayExe_Def.png");
    ASSERT_TRUE(fs::exists(damaged));
    std::ofstream(damaged, std::ios::trunc) << "not a picture";
    std::unique_ptr<ProgramProcess> app = rig.LaunchFrom(dir.file("OrvantaZq"), "app.log");
    ASSERT_TRUE(app->Started());
    const auto says = [&] { return rig.Log("app.log").find("a picture of its window cannot be read") != std::string::npos; };
    ASSERT_TRUE(testsupport::WaitFor(says, kHang)) << rig.Log("app.log");
    EXPECT_NE(rig.Log("app.log").find(damaged), std::string::npos) << "the message names no file";
    EXPECT_EQ(rig.Log("app.log").find(".form:"), std::string::npos) << "the layout's line is no message";
    EXPECT_EQ(AnswerUntilExit(rig, *app), 1) << rig.Log("app.log");
    EXPECT_EQ(app->EndSignal(), 0) << rig.Log("app.log");
}

} // namespace

namespace {

// A settings store with a damaged line: the program starts with what it
// could read and says once that the file was kept aside, and where.
TEST(ProgramStart, DamagedSettingsAreToldOnce)
{
    ProgramRig rig;
    ServersOrSkip(rig, false);
    if (IsSkipped())
        return;
    {
        std::ofstream damage(rig.SettingsFile(), std::ios::app);
        damage << "\n[this line is not a key\x01\n";
    }
    std::unique_ptr<ProgramProcess> app = rig.Launch("app.log");
    ASSERT_TRUE(app->Started());
    const std::string kept = rig.SettingsFile() + ".damaged";
    const auto says = [&] { return rig.Log("app.log").find("The settings store was damaged") != std::string::npos; };
    ASSERT_TRUE(testsupport::WaitFor(says, kHang)) << rig.Log("app.log");
    EXPECT_NE(rig.Log("app.log").find(kept), std::string::npos) << "the message names no copy";
    EXPECT_TRUE(fs::exists(kept));
    // The box comes before the main window: answered once it has the keys.
    ASSERT_TRUE(rig.CloseMessageBox()) << rig.Log("app.log");
    ASSERT_TRUE(rig.WaitForMainWindow(kHang)) << rig.Log("app.log");
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");

    // Once: the next start finds a sound store and says nothing.
    app = rig.Launch("second.log");
    ASSERT_TRUE(rig.WaitForMainWindow(kHang)) << rig.Log("second.log");
    EXPECT_EQ(rig.Quit(*app), 0);
    EXPECT_EQ(rig.Log("second.log").find("The settings store was damaged"), std::string::npos);
}

} // namespace

namespace {

using namespace apptest;
using namespace std::chrono_literals;

// DISPLAY unset: the window comes up on the display Qt was given, and a
// Start says why the capture cannot run, once per click, and records
// nothing.
TEST(ProgramStart, WithoutAnXDisplayStartSaysWhy)
{
    if (const std::string missing = ProgramRig::MissingTools(false); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    ProgramRig rig;
    if (!rig.StartServers())
        GTEST_SKIP() << "no private display or sound server: " << rig.Why();
    rig.WriteSettings({});
    auto app = rig.LaunchWithoutDisplay("app.log");
    ASSERT_TRUE(app->Started());
    ASSERT_TRUE(rig.WaitForMainWindow(kHang)) << "no main window\n" << rig.Log("app.log");
    const auto told = [&] {
        const std::string log = rig.Log("app.log");
        size_t n = 0;
        for (size_t at = log.find("no X display is set"); at != std::string::npos;
             at = log.find("no X display is set", at + 1))
            ++n;
        return n;
    };
    const size_t atStart = told(); // the engine says it once on stderr as it is made
    rig.Click(kStartButton);
    ASSERT_TRUE(testsupport::WaitFor([&] { return told() > atStart; }, kHang))
        << "no word at Start\n" << rig.Log("app.log");
    ASSERT_TRUE(rig.CloseMessageBox()) << rig.Log("app.log");
    // Each Start is told once.
    const size_t afterFirst = told();
    EXPECT_EQ(afterFirst, atStart + 1) << rig.Log("app.log");
    // The box closed, the next Start is heard: one click.
    rig.Click(kStartButton);
    ASSERT_TRUE(testsupport::WaitFor([&] { return told() > afterFirst; }, kHang))
        << "no word at the second Start\n" << rig.Log("app.log");
    ASSERT_TRUE(rig.CloseMessageBox()) << rig.Log("app.log");
    EXPECT_EQ(told(), afterFirst + 1);
    EXPECT_TRUE(rig.SavedFiles().empty());
    // The keys are not blamed on other programs.
    EXPECT_EQ(rig.Log("app.log").find("Another program may be using them"), std::string::npos) << rig.Log("app.log");
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");
}

} // namespace
