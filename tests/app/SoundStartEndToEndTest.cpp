// The shipped program's sound begins with its picture and has no gap: a tone
// plays on the system playback from before the start key; each of ten
// recordings holds it from its first tenth of a second on, and as long as
// the program says it recorded; and a recording of every type with sound
// has no silent stretch that a recording of the same playback made beside
// it by the sound server's own tool lacks, and keeps the tone's pitch.
//
// ORVANTA_SOUND_SECONDS sets the length of the recordings of each type (3 s
// unless set); run beside a busy machine by hand for the long figures.
#include "FileFaults.h"
#include "ProgramRig.h"

#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace apptest;
using namespace std::chrono_literals;

// Stretches of at least `minMs` in which no sample reaches `level` (the tone
// peaks at about 13000), as [from, to) in seconds.
std::vector<std::pair<double, double>> SilentStretches(const std::vector<int16_t>& sound, int rate, double minMs,
                                                       int level = 1000)
{
    std::vector<std::pair<double, double>> out;
    size_t from = 0;
    for (size_t i = 0; i <= sound.size(); ++i) {
        if (i < sound.size() && std::abs(int(sound[i])) < level)
            continue;
        if (double(i - from) * 1000.0 / rate >= minMs)
            out.emplace_back(double(from) / rate, double(i) / rate);
        from = i + 1;
    }
    return out;
}

std::string Describe(const std::vector<std::pair<double, double>>& stretches)
{
    std::string text;
    for (const auto& [from, to] : stretches)
        text += " " + std::to_string(int(from * 1000)) + "-" + std::to_string(int(to * 1000)) + " ms";
    return text.empty() ? " none" : text;
}

bool TonePlays() { return !testsupport::RunProgram({"pactl", "list", "short", "sink-inputs"}).out.empty(); }

// The program's account of its sound path at the stop of `file` (with
// ORVANTA_SOUND_TRACE set), for the message of a failure.
std::string SoundTrace(const std::string& log, const std::string& file)
{
    const std::string stem = file.substr(0, file.rfind('.'));
    std::string lines;
    size_t at = 0;
    while ((at = log.find("sound " + stem, at)) != std::string::npos) {
        const size_t end = log.find('\n', at);
        lines += "\n" + log.substr(at, end - at);
        at = end;
    }
    return lines;
}

TEST(SoundStart, EveryRecordingHoldsThePlayingToneFromItsFirstFrame)
{
    ProgramRig rig;
    if (const std::string missing = ProgramRig::MissingTools(true); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    if (!rig.StartServers())
        GTEST_SKIP() << "no private display or sound server: " << rig.Why();
    rig.WriteSettings({}); // a new user's: AVI, sound from the system playback
    rig.AddToEnv({"ORVANTA_SOUND_TRACE=1"});
    auto app = rig.Launch("app.log");
    ASSERT_TRUE(app->Started());
    ASSERT_TRUE(rig.WaitForMainWindow(kHang)) << "no main window\n" << rig.Log("app.log");
    // Longer than ten recordings take on a very busy machine.
    ASSERT_TRUE(rig.StartTone(300));
    // The tone is on its way once the server mixes it.
    ASSERT_TRUE(testsupport::WaitFor(TonePlays, 10000));
    std::this_thread::sleep_for(300ms); // paplay's own start
    // Before the start key the program already records the system playback.
    EXPECT_TRUE(testsupport::WaitFor(
        [] { return !testsupport::RunProgram({"pactl", "list", "short", "source-outputs"}).out.empty(); }, 10000))
        << "no sound stream was prepared";
    ASSERT_TRUE(rig.StartGame());
    constexpr int kRecordings = 10;
    for (int i = 0; i < kRecordings; ++i) {
        rig.FocusGame();
        rig.Key("F5");
        ASSERT_TRUE(rig.WaitForFiles(size_t(i + 1), kHang)) << "recording " << i << " did not start\n"
                                                         << rig.Log("app.log");
        std::this_thread::sleep_for(1200ms);
        rig.Key("F6");
        ASSERT_TRUE(rig.WaitForWindowBack(kHang)) << "recording " << i << " did not stop";
        ASSERT_TRUE(rig.WaitForRecorded(size_t(i + 1))) << "the recording gave no account\n" << rig.Log("app.log");
    }
    // Otherwise silence in the files would be the playback's, not the program's.
    ASSERT_TRUE(TonePlays()) << "the tone ended before the recordings did";
    rig.RaiseMainWindow();
    rig.Click(kQuitButton);
    EXPECT_EQ(app->WaitExit(kHang), 0) << rig.Log("app.log");

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), size_t(kRecordings));
    const std::string log = rig.Log("app.log");
    int holding = 0;
    for (const std::string& name : files) {
        // Held to what the program says it recorded: a busy machine moves
        // the test's clock apart from the program's.
        const double recorded = RecordedAccountOf(log, rig.SaveFolder() + name).seconds;
        ASSERT_GT(recorded, 0.2) << name << ": the program gave no account of it\n" << log;
        int rate = 0;
        const std::vector<int16_t> sound = DecodedSound(rig.SaveFolder() + name, rate);
        ASSERT_GT(rate, 0) << name;
        EXPECT_NEAR(double(sound.size()) / rate, recorded, 0.25) << name;
        ASSERT_GT(sound.size(), size_t(rate / 10)) << name;
        const std::vector<int16_t> first(sound.begin(), sound.begin() + rate / 10);
        size_t start = 0;
        while (start < sound.size() && std::abs(sound[start]) < 4000)
            ++start;
        const auto gaps = SilentStretches(sound, rate, 40);
        const std::string trace = SoundTrace(log, rig.SaveFolder() + name);
        std::printf("%s: %.3f s of sound for %.3f s recorded, the tone from %.0f ms, first 0.1 s peak %d, silent "
                    "stretches:%s%s\n",
                    name.c_str(), double(sound.size()) / rate, recorded, double(start) * 1000.0 / rate,
                    testsupport::PeakLevel(first), Describe(gaps).c_str(), trace.c_str());
        EXPECT_GT(testsupport::PeakLevel(first), 4000) << name << ": the first 0.1 s is silent";
        EXPECT_TRUE(gaps.empty()) << name << ": silent stretches" << Describe(gaps);
        holding += testsupport::PeakLevel(first) > 4000;
    }
    std::printf("%d of %d recordings hold the tone in their first 0.1 s\n", holding, kRecordings);
}

// ---- every type with sound, beside a reference recording ----

struct SoundRow {
    const char* name;
    std::map<std::string, SettingValue> settings;
};

class SoundOfEveryType : public ::testing::TestWithParam<SoundRow> {};

TEST_P(SoundOfEveryType, HoldsTheToneWithoutAGapTheServerDidNotHave)
{
    const SoundRow& row = GetParam();
    const char* env = std::getenv("ORVANTA_SOUND_SECONDS");
    const int seconds = env && std::atoi(env) > 0 ? std::atoi(env) : 3;
    ProgramRig rig;
    std::unique_ptr<ProgramProcess> app;
    rig.OpenProgram(app, row.settings, {.env = {"ORVANTA_SOUND_TRACE=1"}});
    if (IsSkipped() || HasFatalFailure())
        return;
    if (!testsupport::HaveProgram("parecord"))
        GTEST_SKIP() << "parecord is not installed";
    ASSERT_TRUE(rig.StartTone(seconds + 60));
    ASSERT_TRUE(testsupport::WaitFor(TonePlays, 10000));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(rig.StartGame()) << "the game did not come up";

    // The server's own recording of the same playback, from before the
    // start to after the stop.
    const std::string reference = rig.SaveFolder() + "../reference.wav"; // beside, not among the recordings
    testsupport::ServerProcess parec;
    ASSERT_TRUE(parec.Start({"parecord", "-d", "@DEFAULT_MONITOR@", "--file-format=wav", "--rate=44100",
                             "--channels=1", reference},
                            {}, reference + ".log"));
    std::this_thread::sleep_for(300ms);
    rig.FocusGame();
    rig.Key("F5");
    ASSERT_TRUE(rig.WaitForFiles(1, kHang)) << "F5 did not start\n" << rig.Log("app.log");
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    rig.Key("F6");
    ASSERT_TRUE(rig.WaitForWindowBack(kHang)) << "F6 did not stop\n" << rig.Log("app.log");
    ASSERT_TRUE(rig.WaitForRecorded(1)) << "the recording gave no account\n" << rig.Log("app.log");
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(TonePlays()) << "the tone ended before the recording did";
    parec.Stop();
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string file = rig.SaveFolder() + files[0];
    const double recorded = RecordedAccountOf(rig.Log("app.log"), file).seconds;
    ASSERT_GT(recorded, 0.5) << "the program gave no account of the file\n" << rig.Log("app.log");
    int rate = 0, refRate = 0;
    const std::vector<int16_t> sound = DecodedSound(file, rate);
    const std::vector<int16_t> heard = DecodedSound(reference, refRate);
    ASSERT_GT(rate, 0) << file;
    ASSERT_GT(refRate, 0) << reference;
    ASSERT_GT(heard.size(), size_t(refRate) * size_t(seconds)) << "the reference recording is short";
    EXPECT_NEAR(double(sound.size()) / rate, recorded, 0.25) << file;
    // Coders start and end with a few ms of their own: the ends are left out.
    const size_t edge = size_t(rate) / 20;
    ASSERT_GT(sound.size(), 4 * edge);
    const std::vector<int16_t> inner(sound.begin() + ptrdiff_t(edge), sound.end() - ptrdiff_t(edge));
    const auto gaps = SilentStretches(inner, rate, 40);
    const auto refGaps = SilentStretches(heard, refRate, 40);
    const double hz = testsupport::ZeroCrossingHz(inner, rate);
    std::printf("%s, %d s: %.3f s of sound for %.3f s recorded, %.2f Hz; silent stretches:%s; reference:%s%s\n",
                row.name, seconds, double(sound.size()) / rate, recorded, hz, Describe(gaps).c_str(),
                Describe(refGaps).c_str(), SoundTrace(rig.Log("app.log"), file).c_str());
    EXPECT_TRUE(refGaps.empty() || gaps.size() <= refGaps.size())
        << "silent stretches the playback did not have:" << Describe(gaps);
    if (refGaps.empty()) {
        EXPECT_TRUE(gaps.empty()) << "silent stretches the playback did not have:" << Describe(gaps);
    }
    EXPECT_NEAR(hz, ProgramRig::kToneHz, ProgramRig::kToneHz * 0.003) << "the pitch moved";
}

std::string RowName(const ::testing::TestParamInfo<SoundRow>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Types, SoundOfEveryType,
    ::testing::Values(SoundRow{"OwnAviPcm", {{"CapTypeCode", 1}, {"AviOpenDml", 1}, {"AviCompressOptions", MjpgOptions()}}},
                      SoundRow{"OwnAviMp3",
                               {{"CapTypeCode", 1},
                                {"AviOpenDml", 1},
                                {"AviCompressOptions", MjpgOptions()},
                                {"UseMp3InAvi", 1},
                                {"Mp3WaveFormat", PcmBlock(44100)},
                                {"Mp3Bitrate", 128}}},
                      SoundRow{"AviFilePcm", {{"CapTypeCode", 1}, {"AviOpenDml", 0}, {"AviCompressOptions", MjpgOptions()}}},
                      SoundRow{"Wmv", {{"CapTypeCode", 3}}}, SoundRow{"Mov", {{"CapTypeCode", 13}}},
                      SoundRow{"RealMedia", {{"CapTypeCode", 11}}}),
    RowName);

} // namespace
