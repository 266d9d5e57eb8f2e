/*
 * Checks how the launcher picks its language, its window or console mode and its unattended mode
 * from environment variables, which texts it shows, and how its single-instance lock and runtime
 * folder behave. The first two tests put a made-up environment into the shared g_env and hand
 * FakeEnv to the code, so g_env must be replaced before the calls of a case. The lock and folder
 * tests work with real files in a TempDir, and the folder test changes the real environment.
 */
#include "setup/lib/LauncherTexts.h"
#include "setup/lib/SingleInstance.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

using testsupport::TempDir;

namespace {

// The environment of one case; EnvLookup is a plain function pointer.
std::map<std::string, std::string> g_env;
// Like getenv, it gives null for an unset variable but an empty text for one set to nothing. The
// pointer is good only until g_env is next assigned.
const char* FakeEnv(const char* name)
{
    const auto it = g_env.find(name);
    return it == g_env.end() ? nullptr : it->second.c_str();
}

TEST(SetupTexts, KoreanOnlyForAKoreanLanguageCode)
{
    struct Case {
        std::map<std::string, std::string> env;
        bool korean;
    };
    // LC_ALL and LC_MESSAGES go before LANG, but an empty LC_ALL is passed over. kok_IN starts
    // with the letters ko and still is another language, so the code must end after them.
    const Case cases[] = {
        {{{"LANG", "ko_KR.UTF-8"}}, true},
        {{{"LANG", "ko"}}, true},
        {{{"LC_MESSAGES", "ko_KR.eucKR"}, {"LANG", "en_US.UTF-8"}}, true},
        {{{"LC_ALL", "ko_KR"}, {"LANG", "en_US"}}, true},
        {{{"LC_ALL", "C"}, {"LANG", "ko_KR.UTF-8"}}, false},
        {{{"LC_ALL", ""}, {"LANG", "ko_KR.UTF-8"}}, true},
        {{{"LANG", "kok_IN"}}, false},
        {{{"LANG", "en_US.UTF-8"}}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        g_env = c.env;
        EXPECT_EQ(IsKoreanUser(FakeEnv), c.korean) << (c.env.empty() ? "(none)" : c.env.begin()->second);
        EXPECT_EQ(AlreadyRunningMessage(FakeEnv),
                  c.korean ? launchertext::AlreadyRunningKorean : launchertext::AlreadyRunningEnglish);
    }
    EXPECT_EQ(std::string(launchertext::AlreadyRunningKorean).rfind("설치 프로그램이 이미 실행중입니다.", 0), 0u);
}

TEST(SetupTexts, ModeFromTheEnvironment)
{
    struct Case {
        std::map<std::string, std::string> env;
        LaunchMode mode;
        Attended attended;
    };
    // An empty DISPLAY counts as no display, and "yes" does not switch on unattended mode as "1"
    // does.
    const Case cases[] = {
        {{}, LaunchMode::Console, Attended::Ask},
        {{{"DISPLAY", ":0"}}, LaunchMode::Window, Attended::Ask},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, LaunchMode::Window, Attended::Ask},
        {{{"QT_QPA_PLATFORM", "offscreen"}, {"VT9EXESETUP_UNATTENDED", "1"}}, LaunchMode::Window,
         Attended::Unattended},
        {{{"DISPLAY", ""}, {"VT9EXESETUP_UNATTENDED", "yes"}}, LaunchMode::Console, Attended::Ask},
    };
    for (const Case& c : cases) {
        g_env = c.env;
        EXPECT_EQ(ChooseLaunchMode(FakeEnv), c.mode);
        EXPECT_EQ(ChooseAttended(FakeEnv), c.attended);
    }
}

TEST(SetupTexts, FixedTextsAndPrintableText)
{
    EXPECT_EQ(PrintableText("Orvanta ZQ\x1b]0;owned\x07\n"), "Orvanta ZQ?]0;owned??");
    // ED 95 9C is the UTF-8 form of one Korean syllable and has to pass whole, while the DEL byte
    // 7F becomes a question mark.
    EXPECT_EQ(PrintableText("\xED\x95\x9C x\x7f"), "\xED\x95\x9C x?");
    EXPECT_EQ(DamagedFileMessage().rfind("File does not seem to be perfect.\n\nGet again original file from Velmora.\n\n", 0),
              0u);
}

TEST(SetupSingleInstance, SecondLockIsRefusedUntilTheFirstGoes)
{
    TempDir dir;
    SingleInstanceLock first, second;
    EXPECT_EQ(first.acquire(dir.str(), "Velmora_VT9ExeSetup"), SingleInstanceLock::State::Acquired);
    EXPECT_EQ(second.acquire(dir.str(), "Velmora_VT9ExeSetup"), SingleInstanceLock::State::HeldElsewhere);
    first.release();
    EXPECT_EQ(second.acquire(dir.str(), "Velmora_VT9ExeSetup"), SingleInstanceLock::State::Acquired);
    EXPECT_EQ(first.acquire("", "x"), SingleInstanceLock::State::Unavailable);

    // A link in place of the lock file is not followed.
    const std::string target = dir.file("target");
    // The target does not exist, so an open that followed the link and created the file would
    // leave `target` behind.
    symlink(target.c_str(), dir.file("Other.lock").c_str());
    EXPECT_EQ(first.acquire(dir.str(), "Other"), SingleInstanceLock::State::Unavailable);
    EXPECT_NE(access(target.c_str(), F_OK), 0);
}

TEST(SetupSingleInstance, RuntimeFolderIsPrivate)
{
    TempDir dir;
    const std::string xdg = dir.file("xdg");
    mkdir(xdg.c_str(), 0700);
    const std::string tmp = dir.file("tmp");
    mkdir(tmp.c_str(), 0777);
    setenv("TMPDIR", tmp.c_str(), 1);

    setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
    EXPECT_EQ(RuntimeFolder(geteuid()), xdg);

    const std::string fallback = tmp + "/velmora-runtime-" + std::to_string(geteuid());
    // mkdir is subject to the umask but chmod is not, so this surely opens the folder to other
    // users and makes it unfit.
    chmod(xdg.c_str(), 0777);
    EXPECT_EQ(RuntimeFolder(geteuid()), fallback);
    setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
    EXPECT_EQ(RuntimeFolder(geteuid()), fallback);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(RuntimeFolder(geteuid()), fallback);
    struct stat st;
    ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // Another user's folder under the usual name is not ours to use.
    EXPECT_EQ(RuntimeFolder(geteuid() + 1), "");
    unsetenv("TMPDIR");
}

} // namespace
