// F5 at set moments after the main window shows, the game coming full
// screen before or after the press: every press records, waits where the
// user sees it (the window reads RECORD with no game yet), or says in a box
// why it cannot start. A press that leaves the window at STOP with no file
// and no box is the fault.
//
// ORVANTA_START_PRESSES=<n> adds <n> presses at random moments (0.5 to 10 s
// after the window, the game before or after) and prints how each ended.
#include "ProgramRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace {

using namespace apptest;
using namespace std::chrono_literals;

enum class Ending { Recording, Waiting, Told, Nothing };

const char* NameOf(Ending e)
{
    switch (e) {
    case Ending::Recording: return "recording";
    case Ending::Waiting: return "waiting for the game";
    case Ending::Told: return "a message box";
    case Ending::Nothing: return "nothing";
    }
    return "?";
}

size_t MessagesIn(const std::string& log)
{
    size_t n = 0;
    for (size_t at = log.find("message: "); at != std::string::npos; at = log.find("message: ", at + 1))
        ++n;
    return n;
}

struct Press {
    int afterWindowMs;  // from the moment the main window is up
    bool gameFirst;     // the game full screen before the press
    int gameAfterPressMs = 1000; // otherwise this long after it
};

std::string Describe(const Press& p)
{
    return "F5 " + std::to_string(p.afterWindowMs) + " ms after the window, " +
           (p.gameFirst ? std::string("the game before it")
                        : "the game " + std::to_string(p.gameAfterPressMs) + " ms after it");
}

struct PressResult {
    Ending ending = Ending::Nothing;
    bool recordedOnceTheGameCame = false; // a press that waited, once the game drew
    std::string log;
};

class StartPress : public ::testing::Test {
protected:
    // What the window's state panel reads now; empty when it is not shown.
    static std::string StateText(ProgramRig& rig)
    {
        return rig.ControlText(kMainTitle, "CaptureState", 200ms).value_or("");
    }

    // How the press ended: the first of a file, a box, or the window at
    // RECORD with no file; nothing after 20 s.
    static Ending Await(ProgramRig& rig, size_t messagesBefore)
    {
        std::optional<Ending> ending;
        testsupport::WaitFor(
            [&] {
                if (!rig.SavedFiles().empty())
                    ending = Ending::Recording;
                else if (MessagesIn(rig.Log("app.log")) > messagesBefore)
                    ending = Ending::Told;
                else if (StateText(rig).rfind("RECORD", 0) == 0)
                    ending = Ending::Waiting;
                return ending.has_value();
            },
            20s);
        return ending.value_or(Ending::Nothing);
    }

    // One press on a fresh program with a new user's settings. False with
    // `why` when the rig itself did not come up (servers, window, game):
    // then the press was not made or tells nothing.
    bool Run(const Press& p, PressResult& out, std::string& why)
    {
        ProgramRig rig;
        if (!rig.StartServers())
            return why = "no private display or sound server: " + rig.Why(), false;
        rig.WriteSettings({});
        std::unique_ptr<ProgramProcess> app = rig.Launch("app.log");
        if (!app->Started() || !rig.WaitForMainWindow(30s))
            return why = "no main window\n" + rig.Log("app.log"), false;
        const auto shown = std::chrono::steady_clock::now();
        if (p.gameFirst) {
            if (!rig.StartGame())
                return why = "the game did not come full screen", false;
            rig.FocusGame();
        }
        std::this_thread::sleep_until(shown + std::chrono::milliseconds(p.afterWindowMs));
        const size_t messagesBefore = MessagesIn(rig.Log("app.log"));
        rig.Key("F5");
        if (!p.gameFirst) {
            // The moment the game comes is part of the case, not a wait for a state.
            std::this_thread::sleep_for(std::chrono::milliseconds(p.gameAfterPressMs));
            if (!rig.StartGame())
                return why = "the game did not come full screen", false;
            rig.FocusGame();
        }
        out.ending = Await(rig, messagesBefore);
        if (out.ending == Ending::Waiting)
            out.recordedOnceTheGameCame = rig.WaitForFiles(1, 20s);
        out.log = rig.Log("app.log");
        if (out.ending == Ending::Nothing)
            out.log += "\nthe window reads '" + StateText(rig) + "', '" +
                       rig.ControlText(kMainTitle, "Sta_AreaSize", 200ms).value_or("") + "'";
        switch (out.ending) {
        case Ending::Recording:
        case Ending::Waiting:
            rig.Key("F6");
            EXPECT_TRUE(rig.WaitForWindowBack(15s)) << "F6 did not stop\n" << rig.Log("app.log");
            break;
        case Ending::Told: EXPECT_TRUE(rig.CloseMessageBox()); break;
        case Ending::Nothing: break;
        }
        EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");
        return true;
    }
};

class StartPressAt : public StartPress, public ::testing::WithParamInterface<Press> {};

void PrintTo(const Press& p, std::ostream* os)
{
    *os << Describe(p);
}

TEST_P(StartPressAt, RecordsWaitsVisiblyOrSaysWhyNot)
{
    if (const std::string missing = ProgramRig::MissingTools(true); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    PressResult r;
    std::string why;
    ASSERT_TRUE(Run(GetParam(), r, why)) << why;
    std::printf("%s: %s\n", Describe(GetParam()).c_str(), NameOf(r.ending));
    ASSERT_NE(r.ending, Ending::Nothing) << "F5 did nothing: no file, no box, the window at STOP\n" << r.log;
    // With the game on the screen a start that waits must find it.
    if (r.ending == Ending::Waiting) {
        EXPECT_TRUE(r.recordedOnceTheGameCame) << "the program waited but never recorded the game\n" << r.log;
    }
}

const Press kPresses[] = {
    {500, true},  {500, false},  {1000, true}, {1000, false}, {2000, true}, {2000, false},
    {4000, true}, {4000, false}, {6000, true}, {6000, false}, {9000, true}, {9000, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Moments, StartPressAt, ::testing::ValuesIn(kPresses), [](const auto& info) {
    const Press& p = info.param;
    return "At" + std::to_string(p.afterWindowMs) + "ms" +
           (p.gameFirst ? std::string("GameFirst") : "GameAfter" + std::to_string(p.gameAfterPressMs) + "ms");
});

int RandomPresses()
{
    const char* v = std::getenv("ORVANTA_START_PRESSES");
    return v ? std::atoi(v) : 0;
}

TEST_F(StartPress, AtRandomMomentsEveryPressEndsVisibly)
{
    const int presses = RandomPresses();
    if (presses <= 0) {
        GTEST_SKIP() << "set ORVANTA_START_PRESSES to the number of presses";
    }
    if (const std::string missing = ProgramRig::MissingTools(true); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    std::mt19937 random(std::random_device{}());
    int counts[4] = {};
    int waitedWithoutRecording = 0;
    int notMade = 0;
    for (int i = 0; i < presses && !HasFatalFailure(); ++i) {
        Press p;
        p.afterWindowMs = std::uniform_int_distribution<int>(500, 10000)(random);
        p.gameFirst = std::uniform_int_distribution<int>(0, 1)(random) == 1;
        p.gameAfterPressMs = std::uniform_int_distribution<int>(0, 3000)(random);
        SCOPED_TRACE("press " + std::to_string(i) + ": " + Describe(p));
        PressResult r;
        std::string why;
        if (!Run(p, r, why)) {
            // The rig, not the press: made again at another moment.
            std::printf("press %d: not made (%s)\n", i, why.substr(0, why.find('\n')).c_str());
            ++notMade;
            if (notMade > presses)
                FAIL() << "the rig keeps failing: " << why;
            --i;
            continue;
        }
        ++counts[int(r.ending)];
        EXPECT_NE(r.ending, Ending::Nothing) << "F5 did nothing\n" << r.log;
        if (r.ending == Ending::Waiting && !r.recordedOnceTheGameCame)
            ++waitedWithoutRecording;
        std::printf("press %d: %s: %s%s\n", i, Describe(p).c_str(), NameOf(r.ending),
                    r.ending == Ending::Waiting ? (r.recordedOnceTheGameCame ? ", then recorded" : ", never recorded")
                                                : "");
        std::fflush(stdout);
    }
    std::printf("of %d presses: %d recording, %d waiting for the game, %d a message box, %d nothing; "
                "%d waited without recording; %d runs made again for the rig\n",
                presses, counts[0], counts[1], counts[2], counts[3], waitedWithoutRecording, notMade);
    EXPECT_EQ(waitedWithoutRecording, 0);
}

} // namespace
