// Two real copies of the program: the second finds the first, asks it to
// come forward and ends; once the first is gone a new copy runs.
#include "support/ChildProcess.h"
#include "support/TestSupport.h"
#include "platform/system/ActivationListener.h"
#include "platform/system/NamedMutex.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using ProgramCopy = testsupport::ChildProcess;

// A home of the program's own: private runtime, config and temporary
// folders, and the environment that points the program at them.
struct ProgramHome {
    testsupport::TempDir home;
    std::string runtime = home.str() + "/run/";
    std::vector<std::string> env;

    ProgramHome()
    {
        std::filesystem::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        std::filesystem::create_directories(home.path() / "config");
        std::filesystem::create_directories(home.path() / "tmp");
        env = {
            "QT_QPA_PLATFORM=offscreen",
            "HOME=" + home.str(),
            "XDG_RUNTIME_DIR=" + runtime,
            "XDG_CONFIG_HOME=" + home.str() + "/config",
            "TMPDIR=" + home.str() + "/tmp",
            "PATH=/usr/bin:/bin",
            "LANG=C",
        };
    }
};

} // namespace

TEST(SingleInstance, ASecondCopyHandsOverToTheFirstAndEnds)
{
    const std::string exe = testsupport::BinDir() + "/OrvantaZq";
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
    ProgramHome program;
    const std::string& runtime = program.runtime;
    const std::vector<std::string>& env = program.env;

    ProgramCopy first({exe}, env);
    ASSERT_TRUE(testsupport::WaitFor([&] { return plat::NamedMutex::Exists(runtime, "Velmora_Trevalux"); },
                        std::chrono::seconds(20)))
        << "the first copy did not take its lock";
    // The first copy listens for hand-offs (the test plays a later copy here).
    ASSERT_TRUE(testsupport::WaitFor([&] { return plat::SignalActivation(runtime, "TORVANTAWIN", 500); },
                        std::chrono::seconds(20)));
    EXPECT_TRUE(plat::NamedMutex::Exists(runtime, "Velmora_Se8f2a1w9gt8s"));

    {
        ProgramCopy second({exe}, env);
        EXPECT_EQ(second.WaitExit(std::chrono::seconds(20)), 0) << "the second copy did not end by itself";
    }
    EXPECT_TRUE(first.Running()) << "the first copy must keep running";

    first.Terminate(std::chrono::seconds(10));
    EXPECT_FALSE(plat::NamedMutex::Exists(runtime, "Velmora_Trevalux")); // the lock went with the process

    // Nobody runs now: a new copy takes the lock and stays.
    ProgramCopy third({exe}, env);
    EXPECT_TRUE(testsupport::WaitFor([&] { return plat::NamedMutex::Exists(runtime, "Velmora_Trevalux"); },
                        std::chrono::seconds(20)));
    EXPECT_TRUE(third.Running());
    third.Terminate(std::chrono::seconds(10));
}

// --help and --version answer while a copy runs, and never hand over to it.
// The test plays the running copy (its lock and its listener); a start
// without options, handed over as it must be, shows that the listener hears.
TEST(SingleInstance, HelpAndVersionAnswerWithoutTouchingTheRunningCopy)
{
    const std::string exe = testsupport::BinDir() + "/OrvantaZq";
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
    ProgramHome program;
    const std::string& runtime = program.runtime;
    const std::string home = program.home.str();
    plat::MutexAttempt lock = plat::NamedMutex::TryCreate(runtime, "Velmora_Trevalux");
    ASSERT_TRUE(lock.mutex);
    std::atomic<int> activations{0};
    auto listener = plat::ActivationListener::Start(runtime, "TORVANTAWIN", [&] { ++activations; });
    ASSERT_TRUE(listener);

    struct Case {
        const char* option;
        const char* says;
    } cases[] = {{"--help", "Usage: OrvantaZq"}, {"--version", "Orvanta ZQ "}};
    for (const Case& c : cases) {
        const std::string log = home + "/" + (c.option + 2) + ".log";
        ProgramCopy copy({exe, c.option}, program.env, log);
        EXPECT_EQ(copy.WaitExit(std::chrono::seconds(20)), 0) << c.option;
        std::ifstream in(log);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(said.find(c.says), std::string::npos) << c.option << " said: " << said;
        EXPECT_EQ(activations.load(), 0) << c.option << " handed over to the running copy";
    }
    EXPECT_FALSE(std::filesystem::exists(home + "/config/velmora")) << "settings were written";

    ProgramCopy plain({exe}, program.env);
    EXPECT_EQ(plain.WaitExit(std::chrono::seconds(20)), 0);
    EXPECT_TRUE(testsupport::WaitFor([&] { return activations.load() == 1; }, std::chrono::seconds(5)));
}
