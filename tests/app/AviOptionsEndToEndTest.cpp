// The AVI pages of the shipped program's options window, driven as a user
// drives them under a private X display: the codec button opens "Select
// Video Compression", Motion JPEG is picked at a lower quality, OK; the next
// recording is Motion JPEG with MP3 sound at 128 kbit/s, and the store holds
// the choice after Quit. A second run picks XviD, turns the automatic bit
// rate off and sets a key frame every 30 frames, which the next recording
// shows. ORVANTA_SHOT_DIR collects screenshots of both AVI pages and of the
// dialog.
#include "FileFaults.h"
#include "ProgramRig.h"

#include "core/Settings.h"
#include "core/SettingsCatalogue.h"
#include "platform/registry/FileRegistry.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <chrono>
#include <optional>
#include <set>
#include <iostream>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace apptest;
using namespace std::chrono_literals;

constexpr const char* kOptionsTitle = "Orvanta ZQ : Options";
constexpr const char* kCodecTitle = "Select Video Compression";

// Points of the options window (its layout under the test display's font).
constexpr WindowPoint kVideoTab{35, 19};
constexpr WindowPoint kAudioTab{93, 19};
constexpr WindowPoint kVideoAviTab{150, 49};
constexpr WindowPoint kAudioAviTab{98, 49};
constexpr WindowPoint kCodecSettings{115, 188};
constexpr WindowPoint kAutoBitrateChk{37, 231};
constexpr WindowPoint kOkButton{800, 434};
// Points of the codec dialog.
constexpr WindowPoint kMotionJpegItem{57, 23};
constexpr WindowPoint kXvidItem{57, 37};
constexpr int kQualityLeft = 429, kQualityWidth = 124, kQualityY = 58;
constexpr WindowPoint kKeyFrameEdit{459, 152};
constexpr WindowPoint kDialogOk{498, 374};

// The video packets as ffprobe reads them: the frame numbers (time stamps
// in frames) of the key frames and of every picture, and how many packets
// carry a picture. A repeated frame has no packet but still counts towards
// the next key frame.
struct VideoPackets {
    std::vector<int> keys;
    std::vector<int> pictureAt;
    int pictures = 0;
};
VideoPackets ReadVideoPackets(const std::string& file)
{
    const testsupport::ProcessResult r = testsupport::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                                                  "-show_entries", "packet=pts,size,flags", "-of",
                                                                  "csv=p=0", file});
    VideoPackets p;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string pts, size, flags;
        if (!std::getline(fields, pts, ',') || !std::getline(fields, size, ',') || !std::getline(fields, flags))
            continue;
        if (std::stol(size) <= 0)
            continue;
        ++p.pictures;
        p.pictureAt.push_back(std::stoi(pts));
        if (!flags.empty() && flags[0] == 'K')
            p.keys.push_back(std::stoi(pts));
    }
    return p;
}

// Key frames every `k` frames at any speed. Two counts bring them: the
// writer's, in frame slots (a skipped slot counts too): once k slots have
// passed since the key frame it forced (k - 1 after the first), the next
// picture is one; and the compressor's own, in the pictures it codes: never
// more than k of them from one key frame to the next. On a quiet machine
// that is frames 0, k - 1, 2k - 1 and so on; with slots skipped the writer's
// key frame moves to the first picture after its slot. Any other key frame
// or a missing one is a fault.
void ExpectKeyFramesEvery(const VideoPackets& p, int k)
{
    int writerKey = 0, due = k - 1, sinceKey = 0;
    std::set<int> keys(p.keys.begin(), p.keys.end());
    for (size_t i = 0; i < p.pictureAt.size(); ++i) {
        const int at = p.pictureAt[i];
        const bool writerDue = i == 0 || at >= writerKey + due;
        const bool coderDue = sinceKey >= k;
        EXPECT_EQ(keys.count(at) == 1, writerDue || coderDue)
            << "picture " << i << " at frame " << at << ": last forced key frame at " << writerKey << ", " << sinceKey
            << " pictures since a key frame";
        if (writerDue && i != 0) { // the first one leaves the writer's count going
            due = k;
            writerKey = at;
        }
        sinceKey = keys.count(at) ? 1 : sinceKey + 1;
    }
}

// True when `caption` is `name`, or `name` with a step " (...)" after it,
// with none or some of its leading words dropped.
bool NamesTheSame(const std::string& caption, const std::string& name)
{
    std::vector<std::string> wholes = {name};
    if (const size_t step = caption.rfind(" ("); step != std::string::npos && caption.back() == ')')
        wholes.push_back(name + caption.substr(step));
    for (const std::string& whole : wholes) {
        if (whole.size() < caption.size() || whole.compare(whole.size() - caption.size(), caption.size(), caption) != 0)
            continue;
        if (whole.size() == caption.size() || whole[whole.size() - caption.size() - 1] == ' ')
            return true;
    }
    return false;
}

class AviOptionsProgram : public ::testing::Test {
protected:
    ProgramRig rig;
    std::unique_ptr<ProgramProcess> app;

    void InDialog(WindowPoint p) { rig.ClickIn(kCodecTitle, p); }
    // A click on a tab, followed once its page shows.
    void Tab(WindowPoint p, const char* sheet)
    {
        rig.ClickIn(kOptionsTitle, p);
        ASSERT_TRUE(rig.WaitForPage(kOptionsTitle, sheet)) << sheet << " did not show";
    }

    // Servers, the settings and the program with its window up; skips the
    // test (look at IsSkipped after) when a tool or a server is missing.
    void Open(std::map<std::string, SettingValue> settings)
    {
        if (const std::string missing = ProgramRig::MissingTools(true); !missing.empty())
            GTEST_SKIP() << "not installed: " << missing;
        if (!rig.StartServers())
            GTEST_SKIP() << "no private display or sound server: " << rig.Why();
        rig.WriteSettings(std::move(settings));
        app = rig.Launch("app.log");
        ASSERT_TRUE(app->Started());
        ASSERT_TRUE(rig.WaitForMainWindow(kHang)) << rig.Log("app.log");
    }

    bool OpenOptions()
    {
        rig.RaiseMainWindow();
        return rig.WaitForWindowBack(kHang) && rig.OpenOptionsWindow();
    }
    // The keys that follow reach the dialog once it has the focus.
    bool OpenCodecDialog()
    {
        Tab(kVideoTab, "TabVideo");
        Tab(kVideoAviTab, "TabVideoAvi");
        if (::testing::Test::HasFatalFailure())
            return false;
        rig.ClickIn(kOptionsTitle, kCodecSettings);
        return testsupport::WaitFor([&] { return rig.Window(kCodecTitle).viewable; }, kHang) &&
               rig.FindControl(kCodecTitle, "OkBtn", kHang).has_value() && rig.WaitForFocus(kCodecTitle);
    }
    // Closes the codec dialog with its OK; the options window has the keys again.
    void DialogOk()
    {
        InDialog(kDialogOk);
        ASSERT_TRUE(testsupport::WaitFor([&] { return !rig.Window(kCodecTitle).viewable; }, kHang));
        ASSERT_TRUE(rig.WaitForFocus(kOptionsTitle));
    }
    // The quality bar to `percent`: focus it on its handle, then from the far left.
    void SetQuality(int from, int percent)
    {
        InDialog({kQualityLeft + from * kQualityWidth / 100, kQualityY});
        rig.Key("Home");
        for (int i = 0; i < percent; ++i)
            rig.Key("Right");
    }
    void PressOk()
    {
        rig.ClickIn(kOptionsTitle, kOkButton);
        ASSERT_TRUE(testsupport::WaitFor([&] { return !rig.Window(kOptionsTitle).viewable; }, kHang))
            << "OK kept the window";
        // The hot keys come back as the window goes; F5 before that is lost.
        ASSERT_TRUE(rig.WaitForWindowGone(kOptionsTitle)) << "the options window was not freed";
    }
    // F5 over the game; the time limit ends it. The new file's name. `log`:
    // the running copy's.
    std::string Record(size_t filesBefore, const std::string& log = "app.log")
    {
        const size_t recorded = RecordedAccounts(rig.Log(log)).size();
        rig.FocusGame();
        rig.Key("F5");
        EXPECT_TRUE(rig.WaitForFiles(filesBefore + 1, kHang)) << "F5 did not start\n" << rig.Log("app.log");
        EXPECT_TRUE(rig.WaitForWindowBack(kHang)) << "the limit did not end the capture\n" << rig.Log("app.log");
        EXPECT_TRUE(rig.WaitForRecorded(recorded + 1, log)) << "the recording gave no account\n" << rig.Log(log);
        const std::vector<std::string> files = rig.SavedFiles();
        return files.size() > filesBefore ? rig.SaveFolder() + files.back() : std::string();
    }
    void Quit()
    {
        EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");
    }
    // The settings of a new user who picked AVI output, with a 2 s limit.
    static std::map<std::string, SettingValue> NewUserSettings()
    {
        return {{"CapTypeCode", 1}, {"CapAutoHide", 1}, {"TimeLenLimit", 1}, {"TimeLengthLimit", 2000},
                {"TimeLimitType", 0}};
    }
    void ExpectOneCodec(const std::string& log)
    {
        const std::optional<std::string> mainText = rig.ControlText(kMainTitle, "Sta_Video2", 10s);
        ASSERT_TRUE(mainText) << "no codec display on the main window";

        ASSERT_TRUE(OpenOptions()) << "no options window\n" << rig.Log(log);
        ASSERT_TRUE(rig.ClickControl(kOptionsTitle, "tab:TabVideo"));
        ASSERT_TRUE(rig.ClickControl(kOptionsTitle, "tab:TabVideoAvi"));
        const std::optional<std::string> pageShort = rig.ControlText(kOptionsTitle, "CompressNameShort", 10s);
        const std::optional<std::string> pageLong = rig.ControlText(kOptionsTitle, "CompressNameLong", 10s);
        ASSERT_TRUE(pageShort && pageLong) << "no codec names on the AVI page";
        std::cerr << "main window: '" << *mainText << "', page: '" << *pageShort << "' / '" << *pageLong << "'\n";
        PressOk();

        ASSERT_TRUE(rig.StartGame());
        const std::string file = Record(0, log);
        ASSERT_FALSE(file.empty());
        Quit();
        const std::array<uint32_t, 4> stored = StoredCodec();
        const std::string codec = testsupport::FfprobeEntry(file, "v:0", "stream=codec_name");
        const std::string tag = testsupport::FfprobeEntry(file, "v:0", "stream=codec_tag_string");
        std::cerr << "file: " << codec << " " << tag << ", stored handler " << std::string(reinterpret_cast<const char*>(&stored[0]), 4) << "\n";

        // The main window shows the page's short name (with the speed step
        // after it for DivX and XviD), its leading words dropped where the
        // whole does not fit.
        const std::string name = pageShort->substr(pageShort->find_first_not_of(' '));
        EXPECT_TRUE(NamesTheSame(*mainText, name)) << "main window '" << *mainText << "', page '" << name << "'";
        // And the file is coded by that compressor: its FourCC in the stream.
        const std::string handler(reinterpret_cast<const char*>(&stored[0]), 4);
        if (handler == "DIB " || handler == "dib ") {
            EXPECT_EQ(name, "Full frames (Uncompressed)");
            EXPECT_EQ(codec, "rawvideo");
        } else {
            std::string upper = handler;
            for (char& c : upper)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(tag, upper) << "the file is " << codec;
            EXPECT_NE(codec, "rawvideo");
        }
    }
    // The stored compressor record: handler, key-frame interval, quality, flags.
    std::array<uint32_t, 4> StoredCodec()
    {
        testsupport::TempDir none;
        plat::FileRegistry store(plat::RegistryPaths{rig.SettingsFile(), none.file("hklm.reg"), none.file("hkcr.reg")});
        std::vector<uint8_t> bytes;
        const SettingRow* row = FindSetting("AviCompressOptions");
        if (!row || store.ReadBinary(plat::RegRoot::CurrentUser, kSettingsKey, row->valueName, bytes, 4096) !=
                        plat::RegResult::Ok ||
            bytes.size() < 24)
            return {};
        std::array<uint32_t, 4> v{};
        std::memcpy(&v[0], &bytes[4], 4);
        std::memcpy(&v[1], &bytes[8], 4);
        std::memcpy(&v[2], &bytes[12], 4);
        std::memcpy(&v[3], &bytes[20], 4);
        return v;
    }
};

// A new user's first start with AVI output: the store holds only the
// output type and a short time limit, so the compressor is the new user's
// default.
TEST_F(AviOptionsProgram, ANewUsersPageMainWindowAndFileNameOneCodec)
{
    Open(NewUserSettings());
    if (IsSkipped() || HasFatalFailure())
        return;
    ExpectOneCodec("app.log");
}

// The same new user's first run ends without its save (killed, as a crash
// or a lost display ends it): the next start still shows and records one
// compressor, the one the first start chose.
TEST_F(AviOptionsProgram, AfterAFirstRunEndedWithoutItsSaveTheNextNamesOneCodec)
{
    Open(NewUserSettings());
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::optional<std::string> firstText = rig.ControlText(kMainTitle, "Sta_Video2", 10s);
    ASSERT_TRUE(firstText) << "no codec display on the main window";
    ASSERT_TRUE(app->Signal(SIGKILL));
    app->WaitExit(10s);
    ASSERT_EQ(app->EndSignal(), SIGKILL) << "the killed program did not end";

    app = rig.Launch("app2.log");
    ASSERT_TRUE(app->Started());
    ASSERT_TRUE(rig.WaitForMainWindow(20s)) << rig.Log("app2.log");
    const std::optional<std::string> againText = rig.ControlText(kMainTitle, "Sta_Video2", 10s);
    ASSERT_TRUE(againText);
    EXPECT_EQ(*againText, *firstText) << "the second start shows another compressor";
    ExpectOneCodec("app2.log");
}

TEST_F(AviOptionsProgram, TheCodecChosenOnTheAviPageRecordsAndStays)
{
    // AVI with MP3 sound at 44100 Hz and 128 kbit/s; 4 s recordings at 30 frames/s.
    Open({{"CapTypeCode", 1},
          {"CapAutoHide", 1},
          {"CapFps", 30},
          {"UseMp3InAvi", 1},
          {"Mp3WaveFormat", PcmBlock(44100)},
          {"Mp3Bitrate", 128},
          {"TimeLenLimit", 1},
          {"TimeLengthLimit", 4000},
          {"TimeLimitType", 0}});
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(rig.StartTone());

    // Motion JPEG at 40 % quality.
    ASSERT_TRUE(OpenOptions()) << "no options window\n" << rig.Log("app.log");
    ASSERT_TRUE(OpenCodecDialog()) << "no codec dialog\n" << rig.Log("app.log");
    InDialog(kMotionJpegItem);
    SetQuality(85, 40);
    rig.Screenshot("select-video-compression");
    DialogOk();
    rig.Screenshot("avi-video-page");
    Tab(kAudioTab, "TabAudio");
    Tab(kAudioAviTab, "TabAudioAvi");
    rig.Screenshot("avi-audio-page");
    PressOk();

    ASSERT_TRUE(rig.StartGame());
    const std::string mjpeg = Record(0);
    ASSERT_FALSE(mjpeg.empty());
    EXPECT_EQ(testsupport::FfprobeEntry(mjpeg, "v:0", "stream=codec_name"), "mjpeg");
    EXPECT_EQ(testsupport::FfprobeEntry(mjpeg, "a:0", "stream=codec_name"), "mp3");
    EXPECT_EQ(testsupport::FfprobeEntry(mjpeg, "a:0", "stream=bit_rate"), "128000");
    EXPECT_EQ(testsupport::FfprobeEntry(mjpeg, "a:0", "stream=sample_rate"), "44100");
    const VideoPackets mjpegPackets = ReadVideoPackets(mjpeg);
    EXPECT_GT(mjpegPackets.pictures, 60);
    EXPECT_EQ(int(mjpegPackets.keys.size()), mjpegPackets.pictures) << "every Motion JPEG picture stands alone";

    // XviD, automatic bit rate off, a key frame every 30 frames.
    ASSERT_TRUE(OpenOptions());
    ASSERT_TRUE(OpenCodecDialog());
    InDialog(kXvidItem);
    SetQuality(100, 70);
    // XviD comes in with its own key-frame interval switched on (300).
    InDialog(kKeyFrameEdit);
    rig.Key("ctrl+a");
    rig.Key("3");
    rig.Key("0");
    rig.Screenshot("select-video-compression-xvid");
    DialogOk();
    rig.ClickIn(kOptionsTitle, kAutoBitrateChk);
    rig.Screenshot("avi-video-page-xvid");
    PressOk();

    const std::string xvid = Record(1);
    ASSERT_FALSE(xvid.empty());
    EXPECT_EQ(testsupport::FfprobeEntry(xvid, "v:0", "stream=codec_name"), "mpeg4");
    EXPECT_EQ(testsupport::FfprobeEntry(xvid, "a:0", "stream=bit_rate"), "128000");
    const VideoPackets xvidPackets = ReadVideoPackets(xvid);
    std::cerr << "xvid key frames:";
    for (int k : xvidPackets.keys)
        std::cerr << " " << k;
    std::cerr << " of " << xvidPackets.pictures << " pictures in " << StreamFrames(xvid, "v:0") << " frames\n";
    ASSERT_GE(xvidPackets.keys.size(), 3u) << StreamFrames(xvid, "v:0") << " frames";
    ExpectKeyFramesEvery(xvidPackets, 30);
    Quit();

    const std::array<uint32_t, 4> stored = StoredCodec();
    EXPECT_EQ(stored[0], MakeFourCC('x', 'v', 'i', 'd'));
    EXPECT_EQ(stored[1], 30u);
    EXPECT_EQ(stored[2], 7000u);
    EXPECT_EQ(stored[3] & 4, 4u) << "key frames on";
    EXPECT_EQ(rig.StoredDWord("AviVideoAutoOpt"), 0u);
    EXPECT_EQ(rig.StoredDWord("UseMp3InAvi"), 1u);
    EXPECT_EQ(rig.StoredDWord("Mp3Bitrate"), 128u);
}

// Key frames of a file's video stream.
int KeyFrames(const std::string& file) { return int(ReadVideoPackets(file).keys.size()); }

// The program installed into a prefix of its own (cmake --install), the
// prefix then read-only as a system install is; its program file is the
// probe, the shipped program reporting its layout as the rig wants.
class InstalledProgram {
public:
    InstalledProgram()
    {
        namespace fs = std::filesystem;
        const testsupport::ProcessResult r =
            testsupport::RunProgram({ORVANTA_CMAKE_COMMAND, "--install", ORVANTA_BUILD_DIR, "--prefix", prefix()});
        why = r.exitCode == 0 ? "" : "cmake --install failed: " + r.out + r.err;
        if (!why.empty())
            return;
        fs::copy_file(testsupport::BinDir() + "/OrvantaZqProbe", program(), fs::copy_options::overwrite_existing);
        SetWritable(false);
        // Modes do not hold the superuser back: for root the prefix is a
        // read-only bind mount of itself as well.
        if (::geteuid() == 0 && ::mount(prefix().c_str(), prefix().c_str(), nullptr, MS_BIND, nullptr) == 0) {
            mounted = true;
            if (::mount(nullptr, prefix().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                why = std::string("no read-only bind mount: ") + std::strerror(errno);
        }
        listing = Listing();
    }
    ~InstalledProgram()
    {
        if (mounted)
            ::umount2(prefix().c_str(), MNT_DETACH);
        SetWritable(true);
    }
    std::string prefix() const { return dir.file("prefix"); }
    std::string program() const { return prefix() + "/bin/OrvantaZq"; }
    // Every file of the prefix with its size.
    std::vector<std::string> Listing() const
    {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(prefix()))
            out.push_back(e.path().string() + (e.is_regular_file() ? " " + std::to_string(e.file_size()) : ""));
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string why;
    std::vector<std::string> listing; // as installed

private:
    void SetWritable(bool writable) const
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        if (!fs::exists(prefix()))
            return;
        const auto opts = writable ? fs::perm_options::add : fs::perm_options::remove;
        const fs::perms w = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        fs::permissions(prefix(), w, opts, ec);
        for (const auto& e : fs::recursive_directory_iterator(prefix(), ec))
            if (!e.is_symlink())
                fs::permissions(e.path(), w, opts, ec);
    }
    testsupport::TempDir dir;
    bool mounted = false;
};

// The AVI page's Configure of the new user's MPEG-4 compressor: its own
// scene-change threshold set far below zero makes every picture a key
// frame in the next recording, and in one after a restart.
TEST_F(AviOptionsProgram, AnOptionOfTheCompressorsSettingsWindowReachesTheFileAndAStart)
{
    if (const std::string missing = ProgramRig::MissingTools(true); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    if (!rig.StartServers())
        GTEST_SKIP() << "no private display or sound server: " << rig.Why();
    rig.WriteSettings({{"CapTypeCode", 1},
                       {"CapAutoHide", 1},
                       {"CapFps", 30},
                       {"TimeLenLimit", 1},
                       {"TimeLengthLimit", 3000},
                       {"TimeLimitType", 0}});
    const InstalledProgram installed;
    ASSERT_EQ(installed.why, "");
    const std::string program = installed.program();
    app = rig.LaunchFrom(program, "app.log");
    ASSERT_TRUE(app->Started());
    ASSERT_TRUE(rig.WaitForMainWindow(kHang)) << rig.Log("app.log");
    ASSERT_TRUE(rig.StartGame());
    const std::string before = Record(0);
    ASSERT_FALSE(before.empty());
    const VideoPackets plain = ReadVideoPackets(before);
    ASSERT_GT(plain.pictures, 30);
    EXPECT_LT(int(plain.keys.size()), plain.pictures / 2);

    ASSERT_TRUE(OpenOptions()) << "no options window\n" << rig.Log("app.log");
    ASSERT_TRUE(rig.ClickControl(kOptionsTitle, "tab:TabVideo"));
    ASSERT_TRUE(rig.ClickControl(kOptionsTitle, "tab:TabVideoAvi"));
    ASSERT_EQ(rig.ControlText(kOptionsTitle, "CompressNameLong", 10s).value_or(""), " XviD MPEG-4 Codec");
    ASSERT_TRUE(rig.ClickControl(kOptionsTitle, "CompConfigureSet"));
    const std::string settings = "Settings of XviD MPEG-4 Codec";
    ASSERT_TRUE(rig.WaitForWindow(settings, kHang)) << "no settings window\n" << rig.Log("app.log");
    ASSERT_TRUE(rig.WaitForFocus(settings)) << "the settings window did not get the focus";
    ASSERT_TRUE(rig.ClickControl(settings, "OptionList"));
    for (const char* k : {"s", "c", "underscore", "t"})
        rig.Key(k);
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return rig.ControlText(settings, "OptionName", 1s).value_or("") == "sc_threshold"; }, 5000))
        << "the option list did not go to sc_threshold";
    ASSERT_TRUE(rig.ClickControl(settings, "ValueEdit"));
    rig.Key("ctrl+a");
    for (const char* k : {"minus", "1", "0", "0", "0", "0", "0", "0", "0", "0", "0"})
        rig.Key(k);
    rig.Screenshot("compressor-settings");
    ASSERT_TRUE(rig.ClickControl(settings, "OkBtn"));
    ASSERT_TRUE(testsupport::WaitFor([&] { return !rig.Window(settings).viewable; }, kHang));
    PressOk();

    const std::string after = Record(1);
    ASSERT_FALSE(after.empty());
    const VideoPackets keyed = ReadVideoPackets(after);
    ASSERT_GT(keyed.pictures, 30);
    EXPECT_EQ(int(keyed.keys.size()), keyed.pictures) << "every picture a key frame";
    Quit();

    // A restart reads the state back from the settings store.
    app = rig.LaunchFrom(program, "app2.log");
    ASSERT_TRUE(app->Started());
    ASSERT_TRUE(rig.WaitForMainWindow(kHang)) << rig.Log("app2.log");
    const std::string restarted = Record(2, "app2.log");
    ASSERT_FALSE(restarted.empty());
    const VideoPackets again = ReadVideoPackets(restarted);
    EXPECT_EQ(int(again.keys.size()), again.pictures);
    EXPECT_EQ(KeyFrames(restarted), again.pictures);
    Quit();
    const std::string store = std::filesystem::path(rig.SettingsFile()).parent_path() / "CompConfig.dat";
    EXPECT_TRUE(std::filesystem::exists(store)) << "the state was remembered beside the settings";
    EXPECT_EQ(installed.Listing(), installed.listing) << "nothing written into the installed program's folders";
}

} // namespace
