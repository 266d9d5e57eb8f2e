// A write that fails, for every output type of the shipped program: a file
// size limit (the program's own RLIMIT_FSIZE, no root needed) and a small
// file system that fills (a tmpfs, root only). Each row: the capture stops
// at once, the window names the file and the reason, what is left decodes,
// and the next recording, with room again, works.
#include "ProgramRig.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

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
using Clock = std::chrono::steady_clock;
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

uint64_t FileBytes(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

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

uint64_t BytesIn(const std::string& folder)
{
    uint64_t sum = 0;
    for (const std::string& f : FilesIn(folder))
        sum += FileBytes(f);
    return sum;
}

// ffmpeg decodes the file without a word of error.
void ExpectDecodes(const std::string& file, const OutputRow& row)
{
    std::vector<std::string> argv{"ffmpeg", "-v", "error"};
    if (*row.decoder)
        argv.insert(argv.end(), {"-c:v", row.decoder});
    argv.insert(argv.end(), {"-i", file, "-f", "null", "-"});
    const testsupport::ProcessResult r = testsupport::RunProgram(argv);
    EXPECT_EQ(r.exitCode, 0) << file << "\n" << r.err;
    EXPECT_EQ(r.err, "") << file;
}

// A small file system of its own as the save folder (root only).
class SmallDisk {
public:
    SmallDisk(const std::string& where, int megabytes) : m_where(where)
    {
        fs::create_directories(where);
        const std::string options = "size=" + std::to_string(megabytes) + "m,mode=0777";
        m_mounted = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_where.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }
    uint64_t FreeBytes() const
    {
        struct statvfs s {};
        return ::statvfs(m_where.c_str(), &s) == 0 ? uint64_t(s.f_bavail) * s.f_frsize : 0;
    }
    void Fill(uint64_t leave)
    {
        std::ofstream filler(m_where + "/filler", std::ios::binary);
        const std::string block(1 << 20, 'x');
        while (FreeBytes() > leave + block.size())
            filler.write(block.data(), std::streamsize(block.size()));
        filler.flush();
    }
    void Empty() { fs::remove(m_where + "/filler"); }

private:
    std::string m_where;
    bool m_mounted = false;
};

class WriteFaults : public ::testing::TestWithParam<OutputRow> {
protected:
    ProgramRig rig;
    std::unique_ptr<ProgramProcess> app;

    bool LogSays(const std::string& text) { return rig.Log("app.log").find(text) != std::string::npos; }

    // Servers and settings, then the program (under a file size limit of
    // its own when `limit` is given).
    void Open(std::map<std::string, SettingValue> extra, rlim_t limit)
    {
        if (const std::string missing = ProgramRig::MissingTools(true); !missing.empty())
            GTEST_SKIP() << "not installed: " << missing;
        if (!rig.StartServers())
            GTEST_SKIP() << "no private display or sound server: " << rig.Why();
        std::map<std::string, SettingValue> settings = GetParam().settings;
        settings["CapTypeCode"] = GetParam().capTypeCode;
        for (auto& [k, v] : extra)
            settings[k] = v;
        rig.WriteSettings(std::move(settings));
        if (limit) {
            // Only the program gets the limit; this process has it back at once.
            rlimit old{};
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
            rlimit lower = old;
            lower.rlim_cur = std::min<rlim_t>(limit, old.rlim_max);
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lower), 0);
            app = rig.Launch("app.log");
            setrlimit(RLIMIT_FSIZE, &old);
        } else {
            app = rig.Launch("app.log");
        }
        ASSERT_TRUE(app->Started());
        ASSERT_TRUE(rig.WaitForMainWindow(60s)) << "no main window\n" << rig.Log("app.log");
    }

    // Waits for the message of `reason`, following the folder's growth:
    // the seconds from its last growth to the message (-1 when none came).
    double SecondsFromLastWriteToMessage(const std::string& folder, const std::string& reason)
    {
        auto lastGrowth = Clock::now();
        uint64_t size = BytesIn(folder);
        const auto until = Clock::now() + 90s;
        while (Clock::now() < until) {
            if (LogSays(reason))
                return std::chrono::duration<double>(Clock::now() - lastGrowth).count();
            if (const uint64_t now = BytesIn(folder); now != size) {
                size = now;
                lastGrowth = Clock::now();
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    // A picture that could not be written leaves no file (it is written
    // beside its name and renamed into place), so a picture type may have
    // nothing in the folder when the first picture fails: the recording
    // has begun once a file is there or the message came.
    bool RecordingBegan(const std::string& folder, const std::string& reason)
    {
        return testsupport::WaitFor(
            [&] { return !FilesIn(folder).empty() || (!GetParam().video && LogSays(reason)); }, 30000);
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
            ExpectDecodes(f, GetParam());
            if (GetParam().video) {
                EXPECT_GT(StreamSeconds(f, "v:0"), 0.3) << f;
            }
        }
    }

    // From the window: a recording of about two seconds (a single image
    // stops by itself); the new files in the folder.
    std::vector<std::string> RecordAgain(const std::string& folder)
    {
        const std::vector<std::string> before = FilesIn(folder);
        rig.RaiseMainWindow();
        rig.Click(kStartButton);
        testsupport::WaitFor([&] { return FilesIn(folder).size() > before.size(); }, 30000);
        std::this_thread::sleep_for(2s);
        rig.RaiseMainWindow();
        rig.Click(kStopButton);
        rig.WaitForWindowBack(10s);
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
    const double after = SecondsFromLastWriteToMessage(folder, "largest size the file system allows");
    ASSERT_GE(after, 0) << "no word of the limit\n" << rig.Log("app.log");
    EXPECT_LT(after, 1.0) << "the capture ran on after the failed write";
    EXPECT_TRUE(LogSays("File too large")) << "without the system's words\n" << rig.Log("app.log");
    const std::vector<std::string> files = FilesIn(folder);
    ExpectFileNamed(folder, files, "largest size the file system allows");
    for (const std::string& f : files)
        EXPECT_LE(FileBytes(f), uint64_t(row.limitBytes)) << f;
    ExpectReadable(files);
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
    const double after = SecondsFromLastWriteToMessage(folder, "the disk is full");
    ASSERT_GE(after, 0) << "no word of the full disk\n" << rig.Log("app.log");
    EXPECT_LT(after, 1.0) << "the capture ran on after the disk was full";
    const std::vector<std::string> files = FilesIn(folder);
    if (GetParam().capTypeCode == 6) {
        EXPECT_FALSE(files.empty()) << "no picture kept before the disk was full";
    }
    ExpectFileNamed(folder, files, "the disk is full");
    ExpectReadable(files);
    ASSERT_TRUE(rig.CloseMessageBox());

    disk.Empty();
    const std::vector<std::string> next = RecordAgain(folder);
    ASSERT_FALSE(next.empty()) << rig.Log("app.log");
    ExpectReadable(next);
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");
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
std::vector<uint8_t> MjpgOptions()
{
    std::vector<uint8_t> record(44, 0);
    const auto put = [&](size_t at, const char* fcc) { std::memcpy(record.data() + at, fcc, 4); };
    put(0, "vids");
    put(4, "MJPG");
    const uint32_t quality = 7500;
    std::memcpy(record.data() + 12, &quality, 4);
    return record;
}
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
