// Boxes and dialogs of the shipped program never hold what goes on behind
// them: a termination signal ends the program from under a box or the
// compressor dialog with the file finished, the notice of unreadable files
// at a start does not hold the recording, and a Start right after an error
// box shows its own box again.
#include "ProgramRig.h"

#include "FileFaults.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace apptest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kSomeFrames = 1u << 20;

size_t Count(const std::string& log, const std::string& text)
{
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

class BoxesAndSignals : public ::testing::Test {
protected:
    ProgramRig rig;
    std::unique_ptr<ProgramProcess> app;
    testsupport::TempDir chosen;

    // The program with `settings`, the game full screen and focused.
    bool OpenOverTheGame(std::map<std::string, SettingValue> settings)
    {
        rig.OpenProgram(app, std::move(settings));
        if (IsSkipped() || HasFatalFailure())
            return false;
        if (!rig.StartGame()) {
            ADD_FAILURE() << "the game did not come full screen";
            return false;
        }
        rig.FocusGame();
        return true;
    }

    std::map<std::string, SettingValue> UnreadableLogo()
    {
        const std::string logo = chosen.file("logo.png");
        std::ofstream(logo) << "not a picture";
        return {{"LogoAdd", 1}, {"LogoImagePath", logo}};
    }

    // The one recording, once it holds some frames; "" when none came.
    std::string RecordingWithSomeFrames()
    {
        if (!rig.WaitForFiles(1, kHang))
            return {};
        const std::string file = rig.SaveFolder() + rig.SavedFiles().front();
        return rig.WaitForFileBytes(file, kSomeFrames) ? file : std::string();
    }

    // SIGTERM: the program ends with the signal's status well before a
    // user would reach for a kill; how long it took is printed.
    void ExpectEndsOnSigterm()
    {
        const auto sent = Clock::now();
        ASSERT_TRUE(app->Signal(SIGTERM));
        EXPECT_EQ(app->WaitExit(kHang), 128 + SIGTERM) << rig.Log("app.log");
        const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
        std::printf("ended %.2f s after SIGTERM\n", seconds);
        EXPECT_LT(seconds, 30.0) << "a signal must end the program without a kill";
    }

    // The file decodes whole and lasts what the program says it recorded.
    void ExpectFinished(const std::string& file, const char* codec)
    {
        const RecordedAccount account = RecordedAccountOf(rig.Log("app.log"), file);
        ASSERT_GE(account.seconds, 0) << "no account of " << file << "\n" << rig.Log("app.log");
        EXPECT_NEAR(StreamSeconds(file, "v:0"), account.seconds, 0.2) << file;
        ExpectDecodes(file, codec);
    }
};

// The notice of an unreadable logo is up over the game while it records.
TEST_F(BoxesAndSignals, SigtermWithTheStartNoticeUpFinishesTheFile)
{
    if (!OpenOverTheGame(UnreadableLogo()))
        return;
    rig.Key("F5");
    ASSERT_TRUE(rig.WaitForMessageBox()) << "no notice\n" << rig.Log("app.log");
    EXPECT_NE(rig.Log("app.log").find("This file cannot be read"), std::string::npos) << rig.Log("app.log");
    const std::string file = RecordingWithSomeFrames();
    ASSERT_NE(file, "") << "the notice held the recording\n" << rig.Log("app.log");
    ExpectEndsOnSigterm();
    ExpectFinished(file, "ffv1");
}

// The compressor choice of the codec-choice type, up while its file waits.
TEST_F(BoxesAndSignals, SigtermWithTheCompressorDialogUpEndsTheProgram)
{
    if (!OpenOverTheGame({{"CapTypeCode", 2}}))
        return;
    rig.Key("F5");
    ASSERT_TRUE(rig.WaitForWindow("Select Video Compression", kHang)) << rig.Log("app.log");
    ASSERT_TRUE(rig.FindControl("Select Video Compression", "OkBtn", kHang).has_value()) << rig.Log("app.log");
    // Over the game that has the screen, it comes up in the middle, not in a corner.
    const testsupport::XWindowInfo dialog = rig.Window("Select Video Compression");
    EXPECT_NEAR(dialog.x + dialog.width / 2, 1024 / 2, 40) << dialog.x << "," << dialog.y;
    EXPECT_NEAR(dialog.y + dialog.height / 2, 768 / 2, 40) << dialog.x << "," << dialog.y;
    rig.Screenshot("codec-choice-dialog");
    ExpectEndsOnSigterm();
    for (const std::string& name : rig.SavedFiles())
        ExpectDecodes(rig.SaveFolder() + name);
}

// F5 with an unreadable logo, OK 6 s later, F6 5 s after that: the time the
// notice was up is in the file.
TEST_F(BoxesAndSignals, TheStartNoticeDoesNotHoldTheRecording)
{
    if (!OpenOverTheGame(UnreadableLogo()))
        return;
    rig.Key("F5");
    ASSERT_TRUE(rig.WaitForMessageBox()) << "no notice\n" << rig.Log("app.log");
    // The moments are the case: how long the user leaves the notice up.
    std::this_thread::sleep_for(6s);
    ASSERT_TRUE(rig.AnswerMessageBox()) << rig.Log("app.log");
    std::this_thread::sleep_for(5s);
    rig.FocusGame();
    rig.Key("F6");
    ASSERT_TRUE(rig.WaitForRecorded(1)) << "F6 did not stop\n" << rig.Log("app.log");
    ASSERT_EQ(rig.SavedFiles().size(), 1u);
    const std::string file = rig.SaveFolder() + rig.SavedFiles().front();
    const RecordedAccount account = RecordedAccountOf(rig.Log("app.log"), file);
    // About 11 s; with the recording held until OK it would be about 5.
    EXPECT_GT(account.seconds, 8.5) << rig.Log("app.log");
    ExpectFinished(file, "ffv1");
    ASSERT_TRUE(rig.WaitForWindowBack(kHang));
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");
}

// Start refused with an error box (variable-rate WMA), and Start clicked
// 100 ms after the box closed, again and again: each click says why again,
// and the options window still opens afterwards.
TEST_F(BoxesAndSignals, StartRightAfterAnErrorBoxShowsItsBoxEveryTime)
{
    rig.OpenProgram(app, {{"CapTypeCode", 3}, {"AudioRec", 1}, {"AsfEncodingModeA", 2}, {"AsfAudioCodecId", 0},
                          {"AsfAudioFormatIndex", 5003}});
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(rig.WaitForMainWindowAlone()) << "the splash stayed\n" << rig.Log("app.log");
    const std::string said = "variable bit rate is not available";
    rig.Click(kStartButton);
    ASSERT_TRUE(rig.WaitForMessageBox()) << "no box at Start\n" << rig.Log("app.log");
    for (int i = 1; i <= 20; ++i) {
        SCOPED_TRACE("click " + std::to_string(i) + " after a box");
        ASSERT_TRUE(rig.CloseMessageBox()) << rig.Log("app.log");
        std::this_thread::sleep_for(100ms);
        rig.Click(kStartButton);
        ASSERT_TRUE(rig.WaitForMessageBox()) << "the Start click showed no box\n" << rig.Log("app.log");
        EXPECT_EQ(Count(rig.Log("app.log"), said), size_t(i) + 1);
    }
    ASSERT_TRUE(rig.CloseMessageBox());
    EXPECT_TRUE(rig.OpenOptionsWindow()) << "no options window after the boxes\n" << rig.Log("app.log");
    rig.Key("Escape");
    ASSERT_TRUE(rig.WaitForWindowBack(kHang));
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");
    EXPECT_TRUE(rig.SavedFiles().empty());
}

} // namespace
