/*
 * Checks how programs from a package are started, waited for and judged, and how the inner setup
 * is picked among the extracted files. RunFixture makes a folder for shell scripts that record
 * their argument and working folder in a file outside it, so a test can compare the RunResult with
 * what the script saw. The folder is passed on as an open descriptor, both as the place to run in
 * and as the place to search.
 */
#include "setup/lib/ProgramRun.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

class RunFixture {
public:
    RunFixture()
    {
        mkdir(folder().c_str(), 0700);
        m_fd = open(folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~RunFixture() { close(m_fd); }
    std::string folder() const { return m_dir.file("run"); }
    std::string in(const std::string& name) const { return folder() + "/" + name; }
    std::string record() const { return m_dir.file("record"); }
    int fd() const { return m_fd; }

    // A script that records its arguments and working folder, then runs `tail`.
    std::string script(const std::string& name, const std::string& tail, mode_t mode = 0700) const
    {
        const std::string path = in(name);
        // The braces send the output of both commands to one file. It is written before `tail`
        // runs, so the record exists even when `tail` kills the shell.
        WriteFileBytes(path, "#!/bin/sh\n{ echo \"$#:$1\"; pwd; } > '" + record() + "'\n" + tail + "\n");
        chmod(path.c_str(), mode);
        return path;
    }

private:
    TempDir m_dir;
    int m_fd = -1;
};

TEST(SetupProgramRun, OnlyANormalExitWith186PassesTheCheck)
{
    struct Case {
        const char* tail;
        bool exited;
        int code;
        bool passed;
    };
    // 185 and 187 are the neighbours of the one passing status. The last script kills its own
    // shell, so there is no exit status: the code is -1 and the signal is reported instead.
    const Case cases[] = {
        {"exit 186", true, 186, true},
        {"exit 0", true, 0, false},
        {"exit 1", true, 1, false},
        {"exit 185", true, 185, false},
        {"exit 187", true, 187, false},
        {"kill -KILL $$", false, -1, false},
    };
    for (const Case& c : cases) {
        RunFixture fx;
        const std::string program = fx.script("check", c.tail);
        const RunResult r = RunAndWait(program, {"/path/of the launcher"}, fx.fd(), nullptr);
        EXPECT_TRUE(r.started) << c.tail;
        EXPECT_EQ(r.exited, c.exited) << c.tail;
        EXPECT_EQ(r.exitCode, c.code) << c.tail;
        EXPECT_EQ(CheckPassed(r), c.passed) << c.tail;
        if (!c.exited) {
            EXPECT_EQ(r.signal, SIGKILL);
        }
        // One argument, passed as it is (spaces and all), run in the folder.
        EXPECT_EQ(ReadFileBytes(fx.record()), "1:/path/of the launcher\n" + fx.folder() + "\n") << c.tail;
    }
}

TEST(SetupProgramRun, ProgramsThatCannotStart)
{
    RunFixture fx;
    EXPECT_FALSE(RunAndWait(fx.in("missing"), {}, fx.fd(), nullptr).started);
    // No execute bit: not even root may run it.
    EXPECT_FALSE(RunAndWait(fx.script("noexec", "exit 186", 0600), {}, fx.fd(), nullptr).started);
    // A result that was never filled in must not count as a pass.
    EXPECT_FALSE(CheckPassed(RunResult{}));
}

TEST(SetupProgramRun, KeepsPumpingWhileTheProgramRuns)
{
    RunFixture fx;
    int pumps = 0;
    // The half-second sleep leaves time for several calls of the pump, which a wait that blocked
    // until the end would not make.
    const RunResult r = RunAndWait(fx.script("slow", "sleep 0.5; exit 3"), {}, fx.fd(), [&] { ++pumps; });
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_GE(pumps, 3);
    EXPECT_EQ(ReadFileBytes(fx.record()), "0:\n" + fx.folder() + "\n");
}

TEST(SetupProgramRun, ChoosesTheInnerSetupAmongExtractedFiles)
{
    struct Case {
        const char* what;
        std::vector<std::string> onDisk;
        std::set<std::string> extracted;
        std::string chosen;
    };
    // An exact Setup.exe wins; failing that, the first name in order that contains velmora_setup_
    // in capitals or small letters. A file must be both on disk and in the extracted set.
    const Case cases[] = {
        {"Setup.exe first", {"a_velmora_setup_1", "Setup.exe"}, {"a_velmora_setup_1", "Setup.exe"}, "Setup.exe"},
        {"prefix in capitals", {"data.bin", "VELMORA_SETUP_2.bin"}, {"data.bin", "VELMORA_SETUP_2.bin"},
         "VELMORA_SETUP_2.bin"},
        {"first in name order", {"z_velmora_setup_", "b_velmora_setup_"}, {"z_velmora_setup_", "b_velmora_setup_"},
         "b_velmora_setup_"},
        {"setup.exe is not Setup.exe", {"setup.exe"}, {"setup.exe"}, ""},
        {"not extracted by us", {"Setup.exe", "velmora_setup_x"}, {}, ""},
        {"extracted but gone", {}, {"Setup.exe"}, ""},
        {"nothing", {"readme.txt"}, {"readme.txt"}, ""},
    };
    for (const Case& c : cases) {
        RunFixture fx;
        for (const std::string& name : c.onDisk)
            WriteFileBytes(fx.in(name), "x");
        EXPECT_EQ(FindInnerSetup(fx.fd(), c.extracted), c.chosen) << c.what;
    }

    // Folders and links are not programs to run.
    RunFixture fx;
    mkdir(fx.in("Setup.exe").c_str(), 0700);
    WriteFileBytes(fx.in("target"), "x");
    // The link sorts before b_velmora_setup_ and points to a regular file, so it would be chosen
    // if links were followed.
    symlink(fx.in("target").c_str(), fx.in("a_velmora_setup_").c_str());
    WriteFileBytes(fx.in("b_velmora_setup_"), "x");
    EXPECT_EQ(FindInnerSetup(fx.fd(), {"Setup.exe", "a_velmora_setup_", "b_velmora_setup_"}), "b_velmora_setup_");
}

TEST(SetupProgramRun, OwnPathIsTheRunningFile)
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    ASSERT_GT(n, 0);
    // readlink writes no terminating NUL, so the text has to be built from the returned length.
    EXPECT_EQ(GetOwnExePath(), std::string(buf, size_t(n)));
}

} // namespace
