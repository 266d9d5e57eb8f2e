// A write that fails, for every output type of the shipped program: a file
// size limit (the program's own RLIMIT_FSIZE, no root needed), a small
// file system that fills (a tmpfs, root only), and writes that fail as the
// file is finished. Each row: the capture stops
// at once, the window names the file and the reason, what is left decodes,
// and the next recording, with room again, works.
#include "FileFaults.h"
#include "ProgramRig.h"

#include "support/FfprobePackets.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace apptest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One output type as the user picks it, and what its files are.
struct OutputRow {
    const char* name;
    int32_t capTypeCode;
    std::map<std::string, SettingValue> settings;
    bool video;          // one growing movie file (else pictures)
    const char* decoder; // forced video decoder ("" for ffmpeg's choice)
    rlim_t limitBytes;   // the file size limit of its fault run
};

std::ostream& operator<<(std::ostream& out, const OutputRow& row) { return out << row.name; }

// The recordings in a folder, by path, the filler left out.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& e : fs::directory_iterator(folder, error))
        if (e.path().filename() != "filler" && e.path().filename() != "lost+found")
            names.push_back(folder + e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class WriteFaults : public ::testing::TestWithParam<OutputRow> {
protected:
    ProgramRig rig;
    std::unique_ptr<ProgramProcess> app;

    bool LogSays(const std::string& text) { return rig.Log("app.log").find(text) != std::string::npos; }

    // Servers and settings, then the program (under a file size limit of
    // its own when `limit` is given).
    void Open(std::map<std::string, SettingValue> extra, rlim_t limit, std::vector<std::string> env = {})
    {
        std::map<std::string, SettingValue> settings = GetParam().settings;
        settings["CapTypeCode"] = GetParam().capTypeCode;
        for (auto& [k, v] : extra)
            settings[k] = v;
        rig.OpenProgram(app, std::move(settings), {.fileSizeLimit = limit, .env = std::move(env)});
    }

    // Waits for the message of `reason` while the recordings in `folder`
    // grow towards the fault: a busy machine records fewer frames and
    // fills the room later. False once they stood still for kHang.
    bool Told(const std::string& reason, const std::string& folder)
    {
        uint64_t last = 0;
        auto grew = std::chrono::steady_clock::now();
        while (!LogSays(reason)) {
            uint64_t bytes = 0;
            for (const std::string& f : FilesIn(folder))
                bytes += FileBytes(f);
            if (bytes != last) {
                last = bytes;
                grew = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - grew > kHang) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    // The files hold what the program says it recorded: a movie nothing
    // more, and up to a second of its clock less (frames on their way to
    // the file when the write failed are lost; a capture that ran on past
    // the failure would count more); a picture type each picture it counts.
    void ExpectStoppedAtTheFailure(const std::vector<std::string>& files)
    {
        const std::string log = rig.Log("app.log");
        if (GetParam().video) {
            ASSERT_FALSE(files.empty());
            const RecordedAccount account = RecordedAccountOf(log, files.back());
            ASSERT_GE(account.seconds, 0) << "the program gave no account of " << files.back() << "\n" << log;
            const double video = StreamSeconds(files.back(), "v:0");
            EXPECT_LE(video, account.seconds + 0.2) << files.back();
            EXPECT_LT(account.seconds - video, 1.0) << "the capture ran on after the failed write: " << files.back();
            if (GetParam().capTypeCode == 8 || GetParam().capTypeCode == 1) {
                // An AVI's frames, empty ones too: the frames counted are in the file.
                EXPECT_LE(account.frames, StreamFrames(files.back(), "v:0"))
                    << "frames lost after the failure were counted: " << files.back();
            }
            return;
        }
        const std::vector<RecordedAccount> accounts = RecordedAccounts(log);
        ASSERT_FALSE(accounts.empty()) << "the program gave no account\n" << log;
        const auto kept = std::count_if(files.begin(), files.end(), [](const std::string& f) { return FileBytes(f) > 0; });
        EXPECT_EQ(accounts.back().frames, int(kept)) << log;
    }

    // A picture that could not be written leaves no file (it is written
    // beside its name and renamed into place), so a picture type may have
    // nothing in the folder when the first picture fails: the recording
    // has begun once a file is there or the message came.
    bool RecordingBegan(const std::string& folder, const std::string& reason)
    {
        return testsupport::WaitFor(
            [&] { return !FilesIn(folder).empty() || (!GetParam().video && LogSays(reason)); }, kHang);
    }

    // The message names the file: a movie its file; a picture type the
    // picture that could not be written, which is not in the folder and,
    // in a sequence, is numbered right after the last one kept.
    void ExpectFileNamed(const std::string& folder, const std::vector<std::string>& files, const std::string& reason)
    {
        const std::string log = rig.Log("app.log");
        if (GetParam().video) {
            ASSERT_FALSE(files.empty());
            EXPECT_TRUE(LogSays(files.back().substr(0, files.back().rfind('.')))) << "the file is not named\n" << log;
            return;
        }
        // Picture names hold blanks: the name runs from the folder to its
        // extension, in the message that gave the reason.
        const size_t at = log.find(folder, log.find(reason));
        const size_t ext = at == std::string::npos ? std::string::npos : log.find(".bmp", at);
        ASSERT_NE(ext, std::string::npos) << "no picture is named\n" << log;
        const std::string named = log.substr(at, ext + 4 - at);
        EXPECT_FALSE(fs::exists(named)) << named;
        if (GetParam().capTypeCode == 6) {
            std::string expected = "_0001.bmp";
            if (!files.empty()) {
                const std::string last = files.back();
                const size_t digits = last.rfind('_') + 1;
                char next[16];
                std::snprintf(next, sizeof next, "%04d", std::stoi(last.substr(digits, 4)) + 1);
                expected = last.substr(0, digits) + next + ".bmp";
            }
            EXPECT_TRUE(named.size() >= expected.size() &&
                        named.compare(named.size() - expected.size(), expected.size(), expected) == 0)
                << named << " is not the picture after " << (files.empty() ? "none" : files.back());
        }
    }

    // What a stopped recording leaves: each file decodes; a movie has video.
    void ExpectReadable(const std::vector<std::string>& files)
    {
        for (const std::string& f : files) {
            if (FileBytes(f) == 0 && !GetParam().video)
                continue; // a picture that could not be begun is not a picture
            ExpectDecodes(f, GetParam().decoder);
            if (GetParam().video) {
                EXPECT_GT(StreamSeconds(f, "v:0"), 0.3) << f;
            }
        }
    }

    // From the window: a recording of about two seconds (a single image
    // stops by itself); the new files in the folder once it has ended.
    std::vector<std::string> RecordAgain(const std::string& folder)
    {
        const std::vector<std::string> before = FilesIn(folder);
        const size_t accountsBefore = RecordedAccounts(rig.Log("app.log")).size();
        rig.RaiseMainWindow();
        rig.Click(kStartButton);
        testsupport::WaitFor([&] { return FilesIn(folder).size() > before.size(); }, kHang);
        std::this_thread::sleep_for(2s);
        rig.RaiseMainWindow();
        rig.Click(kStopButton);
        // The window stays on the screen while it records, so its being on
        // top says nothing of the stop; a picture still being written lies
        // in the folder as a hidden file. The program's account of the
        // recording comes once its last file is in place.
        EXPECT_TRUE(rig.WaitForRecorded(accountsBefore + 1)) << "the recording gave no account at Stop\n"
                                                             << rig.Log("app.log");
        std::vector<std::string> added;
        for (const std::string& f : FilesIn(folder))
            if (std::find(before.begin(), before.end(), f) == before.end())
                added.push_back(f);
        return added;
    }
};

TEST_P(WriteFaults, FileSizeLimit)
{
    const OutputRow& row = GetParam();
    Open({}, row.limitBytes);
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::string folder = rig.SaveFolder();
    rig.Click(kStartButton);
    ASSERT_TRUE(rig.StartGame());
    ASSERT_TRUE(RecordingBegan(folder, "largest size the file system allows"))
        << "no recording began\n" << rig.Log("app.log");
    ASSERT_TRUE(Told("largest size the file system allows", folder)) << "no word of the limit\n" << rig.Log("app.log");
    EXPECT_TRUE(LogSays("File too large")) << "without the system's words\n" << rig.Log("app.log");
    const std::vector<std::string> files = FilesIn(folder);
    ExpectFileNamed(folder, files, "largest size the file system allows");
    for (const std::string& f : files)
        EXPECT_LE(FileBytes(f), uint64_t(row.limitBytes)) << f;
    ExpectReadable(files);
    ExpectStoppedAtTheFailure(files);
    EXPECT_EQ(app->EndSignal(), 0) << "ended by SIGXFSZ";
    ASSERT_TRUE(rig.CloseMessageBox());

    // The limit lifted: the next recording works.
    rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(::prlimit(app->Pid(), RLIMIT_FSIZE, &none, nullptr), 0);
    const std::vector<std::string> next = RecordAgain(folder);
    ASSERT_FALSE(next.empty()) << rig.Log("app.log");
    ExpectReadable(next);
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");
}

TEST_P(WriteFaults, FullFileSystem)
{
    testsupport::TempDir dir;
    const std::string folder = dir.file("small") + "/";
    SmallDisk disk(folder, 96);
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    Open({{"SaveFolder", folder}}, 0);
    if (IsSkipped() || HasFatalFailure())
        return;
    // A sequence gets the room of a few of its pictures (2.3 MB each at
    // the screen's size), so the full disk stops it after pictures it kept.
    disk.Fill(GetParam().video || GetParam().capTypeCode == 6 ? (12u << 20) : (1u << 20));
    rig.Click(kStartButton);
    ASSERT_TRUE(rig.StartGame());
    ASSERT_TRUE(RecordingBegan(folder, "the disk is full")) << "no recording began\n" << rig.Log("app.log");
    ASSERT_TRUE(Told("the disk is full", folder)) << "no word of the full disk\n" << rig.Log("app.log");
    const std::vector<std::string> files = FilesIn(folder);
    if (GetParam().capTypeCode == 6) {
        EXPECT_FALSE(files.empty()) << "no picture kept before the disk was full";
    }
    ExpectFileNamed(folder, files, "the disk is full");
    ExpectReadable(files);
    ExpectStoppedAtTheFailure(files);
    ASSERT_TRUE(rig.CloseMessageBox());

    disk.Empty();
    const std::vector<std::string> next = RecordAgain(folder);
    ASSERT_FALSE(next.empty()) << rig.Log("app.log");
    ExpectReadable(next);
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");
}

// Writes that fail from the Stop on, while the file is being finished: a
// library loaded into the program fails the writes, syncs and closes of the
// files in the save folder once the arm file is there. A single image
// stops by itself as its one picture is written, so it is armed from the
// start. The user is told, what is left decodes, and the next recording,
// disarmed, works.
TEST_P(WriteFaults, FinishingFails)
{
    const OutputRow& row = GetParam();
    testsupport::TempDir dir;
    const std::string arm = dir.file("arm");
    const auto setArmed = [&](bool on) {
        if (on)
            std::ofstream(arm).put('1');
        else
            fs::remove(arm);
    };
    const std::string folder = rig.SaveFolder();
    Open({}, 0,
         {"LD_PRELOAD=" + testsupport::BinDir() + "/liborvanta_file_faults.so", "ORVANTA_FAULT_FILES=" + folder,
          "ORVANTA_FAULT_ARM=" + arm, "ORVANTA_FAULT_WRITE_ERRNO=" + std::to_string(ENOSPC)});
    if (IsSkipped() || HasFatalFailure())
        return;
    const bool single = row.capTypeCode == 7;
    setArmed(single);
    rig.Click(kStartButton);
    ASSERT_TRUE(rig.StartGame());
    ASSERT_TRUE(RecordingBegan(folder, "the disk is full")) << "no recording began\n" << rig.Log("app.log");
    if (!single) {
        // Something recorded before the stop: a movie's data, a sequence's pictures.
        ASSERT_TRUE(testsupport::WaitFor(
            [&] {
                const std::vector<std::string> files = FilesIn(folder);
                return row.video ? !files.empty() && FileBytes(files.back()) > (256u << 10) : files.size() >= 2;
            },
            kHang))
            << "nothing was recorded\n" << rig.Log("app.log");
        setArmed(true);
        rig.RaiseMainWindow();
        rig.Click(kStopButton);
    }
    ASSERT_TRUE(Told("the disk is full", folder)) << "no word of the failed finish\n" << rig.Log("app.log");
    const std::string log = rig.Log("app.log");
    EXPECT_NE(log.find(folder, log.find("the disk is full")), std::string::npos) << "the file is not named\n" << log;
    ASSERT_TRUE(rig.WaitForRecorded(1)) << "the recording gave no account\n" << log;
    setArmed(false);
    // A header that could not be finished says nothing of the length: the
    // packets in the file tell what is there.
    const std::vector<std::string> files = FilesIn(folder);
    for (const std::string& f : files) {
        ExpectDecodes(f, row.decoder);
        if (row.video) {
            EXPECT_GT(testsupport::ReachOf(f, "v:0"), 0.3) << f;
        }
    }
    if (row.video) {
        // What the program says it recorded is in the file: frames that
        // were on their way when the finish failed are lost, and neither
        // they nor their time are counted.
        ASSERT_FALSE(files.empty());
        const std::string told = rig.Log("app.log");
        const RecordedAccount account = RecordedAccountOf(told, files.back());
        ASSERT_GE(account.seconds, 0) << "the program gave no account of " << files.back() << "\n" << told;
        EXPECT_LE(account.seconds, testsupport::ReachOf(files.back(), "v:0") + 0.2)
            << "a length the file does not hold: " << files.back();
        EXPECT_LE(account.frames, int(testsupport::PacketTimes(files.back(), "v:0").size()))
            << "frames the file does not hold: " << files.back();
    } else {
        ExpectStoppedAtTheFailure(files);
    }
    ASSERT_TRUE(rig.CloseMessageBox());

    const std::vector<std::string> next = RecordAgain(folder);
    ASSERT_FALSE(next.empty()) << rig.Log("app.log");
    ExpectReadable(next);
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");
}

// The marker pass of a WMV copies the file with its markers and puts the
// copy in its place. With reads of the recording failing past 2 MB the
// copy cannot be whole: the recording stays as it was, every frame the
// program counts in it, and the user is told the markers are not in it.
TEST(MarkerPass, ReadsThatFailLeaveTheRecordingWhole)
{
    ProgramRig rig;
    std::unique_ptr<ProgramProcess> app;
    constexpr uint64_t kReadable = 2u << 20;
    rig.OpenProgram(app, {{"CapTypeCode", 3}},
                    {.env = {"LD_PRELOAD=" + testsupport::BinDir() + "/liborvanta_file_faults.so",
                             "ORVANTA_FAULT_FILES=" + rig.SaveFolder(),
                             "ORVANTA_FAULT_READ_PAST=" + std::to_string(kReadable)}});
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(rig.StartGame());
    rig.FocusGame();
    rig.Key("F5");
    ASSERT_TRUE(rig.WaitForFiles(1, kHang)) << "F5 did not start\n" << rig.Log("app.log");
    const std::string file = rig.SaveFolder() + rig.SavedFiles()[0];
    rig.Key("F10");
    // Past the readable part, so that the copy meets the failing read.
    ASSERT_TRUE(rig.WaitForFileBytes(file, kReadable + (512u << 10))) << rig.Log("app.log");
    rig.Key("F10");
    rig.Key("F6");
    ASSERT_TRUE(rig.WaitForRecorded(1)) << "the recording gave no account\n" << rig.Log("app.log");
    ASSERT_TRUE(testsupport::WaitFor([&] { return rig.Log("app.log").find("markers could not be added") != std::string::npos; },
                                     kHang))
        << "no word of the markers\n" << rig.Log("app.log");
    const std::string log = rig.Log("app.log");
    EXPECT_NE(log.find(file.substr(0, file.rfind('.')), log.find("markers could not be added")), std::string::npos)
        << "the file is not named\n" << log;
    ASSERT_TRUE(rig.CloseMessageBox());
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");

    // Read without the fault: the recording as it was written.
    ASSERT_EQ(rig.SavedFiles().size(), 1u) << "a copy was left beside the recording";
    ExpectDecodes(file);
    const RecordedAccount account = RecordedAccountOf(log, file);
    ASSERT_GT(account.frames, 0) << log;
    EXPECT_EQ(StreamFrames(file, "v:0"), account.frames) << file;
    EXPECT_NEAR(StreamSeconds(file, "v:0"), account.seconds, 0.2) << file;
}

std::string RowName(const ::testing::TestParamInfo<OutputRow>& info) { return info.param.name; }

// The own AVI writer (TQMX).
INSTANTIATE_TEST_SUITE_P(Avi, WriteFaults, ::testing::Values(OutputRow{"OwnAvi", 8, {}, true, "ffv1", 3u << 20}),
                         RowName);
// QuickTime movies, written as fragments.
INSTANTIATE_TEST_SUITE_P(Mov, WriteFaults, ::testing::Values(OutputRow{"Mov", 13, {}, true, "", 3u << 20}),
                         RowName);
// The AVIFile-style writer: AVI with a compressor of the system's and no
// OpenDML (output type 2 would first ask for the compressor).
INSTANTIATE_TEST_SUITE_P(AviFile, WriteFaults,
                         ::testing::Values(OutputRow{"AviFile",
                                                     1,
                                                     {{"AviOpenDml", 0}, {"AviCompressOptions", MjpgOptions()}},
                                                     true,
                                                     "",
                                                     3u << 20}),
                         RowName);
INSTANTIATE_TEST_SUITE_P(Wmv, WriteFaults, ::testing::Values(OutputRow{"Wmv", 3, {}, true, "", 3u << 20}),
                         RowName);
INSTANTIATE_TEST_SUITE_P(Rm, WriteFaults, ::testing::Values(OutputRow{"Rm", 11, {}, true, "", 3u << 20}),
                         RowName);
INSTANTIATE_TEST_SUITE_P(Pictures, WriteFaults,
                         ::testing::Values(OutputRow{"Sequence", 6, {}, false, "", 256u << 10},
                                           OutputRow{"SingleImage", 7, {}, false, "", 64u << 10}),
                         RowName);

} // namespace
