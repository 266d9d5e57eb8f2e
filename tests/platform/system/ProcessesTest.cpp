// Starting programs, the opener's target rule, priority, affinity and the FPU.
#include "platform/system/PosixSystem.h"
#include "platform/system/Processes.h"
#include "platform/system/TerminationSignals.h"

#include "ChildProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cfenv>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

namespace {

namespace fs = std::filesystem;
using plat::OpenTargetKind;
using plat::PriorityClass;

// Waits for a file the child renames into place when it is done.
std::string WaitForFile(const std::string& path, int timeoutMs = 5000)
{
    // The steady clock keeps a change of the system time from shortening or stretching the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // A rename within one folder makes the finished file appear in one step, so it can be read
        // as soon as it exists, with no risk of half the output.
        if (fs::exists(path))
            return testsupport::ReadFileBytes(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A text no child prints, so that a timeout fails the comparison even where the expected
    // output is empty.
    return "<timed out>";
}

// The test's child is a shell script; production code never starts one.
const std::string kPrintArgs = "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"";

TEST(SpawnProgram, ArgumentsReachTheChildExactly)
{
    testsupport::TempDir dir;
    const std::string out = dir.file("args");
    // Each entry would arrive changed if a shell or a quoting step got hold of it: $HOME would be
    // expanded, * could turn into file names and the empty string would disappear. The last one
    // ends in a byte that is not valid UTF-8.
    const std::vector<std::string> args = {"two words",   "\"quoted\"",  "'single'", "$HOME",     "a;b|c&d",
                                           "back\\slash", "",            "-n",       "line\nbreak", "*",
                                           "`id`",        "\xc3\xa4\xff"};
    // With sh -c, the first argument after the script becomes $0, here the output file, and the
    // rest become "$@".
    std::vector<std::string> argv = {"/bin/sh", "-c", kPrintArgs, out};
    argv.insert(argv.end(), args.begin(), args.end());
    const plat::StartResult started = plat::SpawnProgram(argv, {});
    ASSERT_TRUE(started.started) << started.error;
    EXPECT_GT(started.pid, 0);
    std::string expected;
    // The script ends each argument with a NUL, so an empty argument shows as a lone NUL and a
    // line break inside one cannot pass for a boundary.
    for (const std::string& a : args)
        expected += a + '\0';
    EXPECT_EQ(WaitForFile(out), expected);
}

TEST(SpawnProgram, RunsInTheGivenFolderAndSearchesThePath)
{
    testsupport::TempDir dir;
    fs::create_directory(dir.path() / "work dir");
    const std::string out = dir.file("pwd");
    const std::string script = "pwd > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"";
    // "sh" has no slash and so has to be found through PATH. The output path is absolute, so the
    // file lands where the parent looks although the child runs in another folder.
    ASSERT_TRUE(plat::SpawnProgram({"sh", "-c", script, out}, dir.file("work dir")).started);
    EXPECT_EQ(WaitForFile(out), dir.file("work dir") + "\n");
}

TEST(SpawnProgram, GivesTheChildNoDescriptorsOfOurs)
{
    testsupport::TempDir dir;
    const int leaky = open("/dev/null", O_RDONLY); // no O_CLOEXEC on purpose
    // Numbers 0 to 2 are the standard streams, which a child may well have open for its own use,
    // so only a number from 3 up tells an inherited descriptor apart.
    ASSERT_GE(leaky, 3);
    const std::string out = dir.file("fd");
    const std::string script = "if [ -e /proc/self/fd/" + std::to_string(leaky) +
                               " ]; then echo open; else echo closed; fi > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"";
    ASSERT_TRUE(plat::SpawnProgram({"/bin/sh", "-c", script, out}, {}).started);
    EXPECT_EQ(WaitForFile(out), "closed\n");
    close(leaky);
}

TEST(SpawnProgram, FailuresAreReportedNotStarted)
{
    testsupport::TempDir dir;
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        std::string workDir;
        int error;
    };
    // The expected values are errno codes. The last case names a program that exists, so its
    // ENOENT can come only from the working folder.
    const std::vector<Case> cases = {
        {"no argv", {}, {}, EINVAL},
        {"empty program", {""}, {}, EINVAL},
        {"missing program", {dir.file("missing"), "x"}, {}, ENOENT},
        {"missing program on the path", {"orvanta-no-such-program"}, {}, ENOENT},
        {"missing working folder", {"/bin/true"}, dir.file("gone"), ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const plat::StartResult r = plat::SpawnProgram(c.argv, c.workDir);
        EXPECT_FALSE(r.started);
        EXPECT_EQ(r.error, c.error);
    }
}

TEST(SpawnProgram, ChildrenAreReaped)
{
    const plat::StartResult r = plat::SpawnProgram({"/bin/true"}, {});
    ASSERT_TRUE(r.started);
    const std::string proc = "/proc/" + std::to_string(r.pid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // An ended child keeps its /proc entry until its parent collects the exit status, so the entry
    // going away shows that this was done.
    while (fs::exists(proc) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists(proc)) << "left as a zombie";
}

// The signals this program ignores (SIGPIPE, SIGXFSZ) are at their default
// actions in what it starts: a shell cannot reset a signal ignored at its
// start, so the kill ends it only when the default came back.
TEST(SpawnProgram, TheChildGetsTheDefaultSignalActions)
{
    // Needed for its effect on this process: it makes the signals ignored, and an ignored signal
    // stays ignored across exec, whereas a handled one goes back to the default.
    plat::TerminationSignals signals([](int) {});
    for (const int sig : {SIGPIPE, SIGXFSZ}) {
        // A promise takes a value only once, so each child gets its own.
        std::promise<int> ended;
        std::future<int> status = ended.get_future();
        // $$ is the shell's own process id, so for SIGPIPE, 13 on Linux, the shell runs "kill -13"
        // on itself.
        const plat::StartResult r = plat::SpawnProgram({"/bin/sh", "-c", "kill -" + std::to_string(sig) + " $$"},
                                                       {}, [&ended](int s) { ended.set_value(s); });
        ASSERT_TRUE(r.started) << r.error;
        ASSERT_EQ(status.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const int s = status.get();
        // Had the signal still been ignored, the shell would have outlived the kill and exited
        // normally, and WIFSIGNALED would be false.
        EXPECT_TRUE(WIFSIGNALED(s) && WTERMSIG(s) == sig) << sig << ": status " << s;
    }
}

TEST(OpenTarget, OnlyWebUrlsAndExistingPathsReachTheOpener)
{
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir.file("shot 1.jpg"), "x");
    // A file whose name looks like an option. Since it exists, "-h" counts as a path, while
    // "--help", which has no such file, is refused.
    testsupport::WriteFileBytes(dir.file("-h"), "x");
    const std::string cwd = dir.str();
    struct Case {
        std::string target;
        OpenTargetKind kind;
        std::string arg;
    };
    // A web URL comes back unchanged, its scheme in either case, but it needs "//", a host and no
    // blanks or line breaks. Anything else has to name something that exists, and a relative name
    // is returned joined to the folder: "shot 1.jpg" becomes the full path inside dir.
    const std::vector<Case> cases = {
        {"http://help.example.com/root_help/ovt.php?ctnt=ovt_top", OpenTargetKind::Url,
         "http://help.example.com/root_help/ovt.php?ctnt=ovt_top"},
        {"HTTPS://example.com", OpenTargetKind::Url, "HTTPS://example.com"},
        {dir.file("shot 1.jpg"), OpenTargetKind::Path, dir.file("shot 1.jpg")},
        {dir.str(), OpenTargetKind::Path, dir.str()},
        {"shot 1.jpg", OpenTargetKind::Path, dir.file("shot 1.jpg")},
        {"-h", OpenTargetKind::Path, dir.file("-h")}, // never an option of the opener
        {"https://", OpenTargetKind::Refused, ""},
        {"http:///etc/passwd", OpenTargetKind::Refused, ""},
        {"http:example.com", OpenTargetKind::Refused, ""},
        {"http://a b.com", OpenTargetKind::Refused, ""},
        {"http://example.com/\nx", OpenTargetKind::Refused, ""},
        {"file:///etc/passwd", OpenTargetKind::Refused, ""},
        {"javascript:alert(1)", OpenTargetKind::Refused, ""},
        {"mailto:a@example.com", OpenTargetKind::Refused, ""},
        {"smb://host/share", OpenTargetKind::Refused, ""},
        {"apt:foo", OpenTargetKind::Refused, ""},
        {"", OpenTargetKind::Refused, ""},
        {dir.file("missing.jpg"), OpenTargetKind::Refused, ""},
        {"--help", OpenTargetKind::Refused, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // Filled beforehand to show that a refusal clears the output instead of leaving the old
        // text in it.
        std::string arg = "stale";
        EXPECT_EQ(plat::ClassifyOpenTarget(c.target, cwd, arg), c.kind);
        EXPECT_EQ(arg, c.arg);
    }
    std::string arg;
    // The same name resolved above, so the refusal is due to the empty folder alone; the process's
    // own working folder is not used in its place.
    EXPECT_EQ(plat::ClassifyOpenTarget("shot 1.jpg", "", arg), OpenTargetKind::Refused) << "no folder to resolve in";
}

TEST(FindProgram, TheFirstExecutableFileOnThePath)
{
    testsupport::TempDir dir;
    for (const char* sub : {"a", "b", "c"})
        fs::create_directories(dir.file(sub));
    testsupport::WriteFileBytes(dir.file("a/tool"), "not executable");
    fs::create_directories(dir.file("b/tool")); // a folder of that name
    testsupport::WriteFileBytes(dir.file("c/tool"), "#!/bin/sh\n");
    fs::permissions(dir.file("c/tool"), fs::perms::owner_all);
    // The search has to pass over a file without execute permission in a, a folder in b and an
    // empty entry. The slash after c must not be doubled in the result.
    const std::string path = dir.file("a") + ":" + dir.file("b") + "::" + dir.file("c") + "/";
    EXPECT_EQ(plat::FindOnPath("tool", path.c_str()), dir.file("c/tool"));
    EXPECT_EQ(plat::FindOnPath("tool", dir.file("a").c_str()), "");
    // dir/c/tool exists and is executable, so only the slash in the name can be the cause of the
    // empty result.
    EXPECT_EQ(plat::FindOnPath("c/tool", dir.str().c_str()), ""); // names only, never a path
    EXPECT_EQ(plat::FindOnPath("", path.c_str()), "");
    EXPECT_EQ(plat::FindOnPath("tool", nullptr), "");
    // The real system searches the process's PATH.
    plat::PosixSystem system;
    // Compares only whether both searches found something, so the test holds whether or not sh is
    // on the PATH.
    EXPECT_EQ(system.FindProgram("sh").empty(), plat::FindOnPath("sh", std::getenv("PATH")).empty());
    EXPECT_EQ(system.FindProgram("orvanta-no-such-program"), "");
}

TEST(Priority, ClassesMapToNiceValuesAndBack)
{
    // The round trip works only if the nice value chosen for a class lies inside the range that
    // maps back to that class.
    for (PriorityClass p : {PriorityClass::Idle, PriorityClass::BelowNormal, PriorityClass::Normal,
                            PriorityClass::AboveNormal, PriorityClass::High, PriorityClass::Realtime})
        EXPECT_EQ(plat::PriorityForNice(plat::NiceForPriority(p)), p) << unsigned(p);
    struct Nice {
        int nice;
        PriorityClass expected;
    };
    // Nice values run against priority: the lower the number, the higher the class. The pairs sit
    // on the borders, such as 15 for Idle next to 14 for BelowNormal, and Normal is 0 alone, with
    // 1 and -1 already in other classes.
    for (const Nice& n : std::vector<Nice>{{19, PriorityClass::Idle},
                                           {15, PriorityClass::Idle},
                                           {14, PriorityClass::BelowNormal},
                                           {1, PriorityClass::BelowNormal},
                                           {0, PriorityClass::Normal},
                                           {-1, PriorityClass::AboveNormal},
                                           {-8, PriorityClass::High},
                                           {-16, PriorityClass::Realtime}})
        EXPECT_EQ(plat::PriorityForNice(n.nice), n.expected) << n.nice;
}

TEST(Priority, AProcessReadsBackTheClassItSet)
{
    // In a child, so that this process keeps its own priority.
    for (PriorityClass p : {PriorityClass::BelowNormal, PriorityClass::Idle}) {
        // Only classes below Normal are tried, since raising the priority generally takes extra
        // rights on Linux. The helper prints the class as a number after reading it back.
        const testsupport::ProcessResult r = testsupport::RunProgram({HelperPath(), "priority", std::to_string(unsigned(p))});
        EXPECT_EQ(r.out, std::to_string(unsigned(p)) + "\n");
    }
}

TEST(Processor, AffinityIsResetToEveryAllowedProcessor)
{
    // Made before the narrowing, as the program makes it at its start: what
    // the process was given then (all, or what taskset left) is what comes back.
    plat::PosixSystem system;
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    if (CPU_COUNT(&before) < 2)
        GTEST_SKIP() << "one processor: nothing to narrow";
    // Processor 0 need not be in the allowed set: with only 2 and 3 allowed, this stops at 2. The
    // count check above guarantees that the loop ends.
    int first = 0;
    while (!CPU_ISSET(first, &before))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);

    system.ResetAffinity();
    cpu_set_t after;
    ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&after, &before));
    // Puts the old mask back even if the reset did not, because a failed EXPECT lets the test go
    // on and later tests run in this process too. The processor count is compared after that.
    sched_setaffinity(0, sizeof before, &before);
    EXPECT_EQ(system.ProcessorCount(), CPU_COUNT(&before));
}

TEST(Processor, FloatingPointExceptionsEndMasked)
{
    // Enables traps for this thread, so that a division by zero would raise SIGFPE instead of
    // giving infinity.
    feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
    plat::PosixSystem system;
    system.MaskFpuExceptions();
    EXPECT_EQ(fegetexcept(), 0);
    // Volatile keeps the compiler from working out the division in advance, in which case nothing
    // could trap at run time. Masked, 1.0 / 0.0 gives infinity, which is above 1e300.
    volatile double zero = 0.0;
    volatile double r = 1.0 / zero; // would trap if still unmasked
    EXPECT_TRUE(r > 1e300);
}

TEST(OsAnswers, AreThoseOfAModernSystemWithoutElevation)
{
    plat::PosixSystem system;
    EXPECT_TRUE(system.IsVistaOrLater());
    EXPECT_TRUE(system.IsWinNT());
    // Expected whichever user runs the tests, so the answer must not depend on the user id.
    EXPECT_TRUE(system.IsAdminUser());
}

} // namespace
