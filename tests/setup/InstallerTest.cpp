/*
 * Runs the whole install sequence against packages built on the spot and checks the outcome, the
 * user interface calls and what is left on disk. InstallFixture keeps all paths inside its own
 * temporary folder, writes a launcher with the package appended and calls RunInstall. RecordingUi
 * stands in for the real interface and keeps an ordered list of events. The inner setup is a shell
 * script that writes a listing to the seen() file, so that file tells both whether it ran and
 * which files it found.
 */
#include "setup/lib/Installer.h"
#include "setup/lib/LauncherTexts.h"
#include "setup/lib/LauncherUi.h"

#include "PackageWriter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using namespace packagewriter;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace {

// Records what the sequence shows; waits return at once.
class RecordingUi : public LauncherUi {
public:
    void ShowMessage(const std::string& text) override { events.push_back("message " + text); }
    void SetProgress(int percent) override
    {
        // Repeats in a row are merged, so the expected lists don't depend on how often a
        // percentage is reported. The same value is recorded again once another event has come
        // between, as with the two "progress 100" entries around a wait.
        if (events.empty() || events.back() != "progress " + std::to_string(percent))
            events.push_back("progress " + std::to_string(percent));
    }
    void ShowStatus(const std::string& text) override { events.push_back("status " + text); }
    // Only counted, not put in `events`, so the exact number of calls doesn't affect the
    // comparisons.
    void Pump() override { ++pumps; }
    void Wait(int ms) override { events.push_back("wait " + std::to_string(ms)); }
    // Kept apart from `events` and printed when an expectation fails.
    void Log(const std::string& text) override { log += text + "\n"; }

    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        // A prefix test: rfind from position 0 can match only at the start. The 8 below is the
        // length of "message ".
        for (const std::string& e : events)
            if (e.rfind("message ", 0) == 0)
                out.push_back(e.substr(8));
        return out;
    }

    std::vector<std::string> events;
    std::string log;
    int pumps = 0;
};

class InstallFixture {
public:
    InstallFixture()
    {
        mkdir(base().c_str(), 0700);
        m_context.packagePath = m_dir.file("launcher");
        m_context.ownPath = "/opt/own path/VT9ExeSetup";
        m_context.temp.bases = {base()};
        m_context.temp.uid = geteuid();
    }
    std::string base() const { return m_dir.file("tmp"); }
    // Must match the name the installer builds under the base. With a wrong name, the checks that
    // the folder is gone would pass without testing anything.
    std::string folder() const { return base() + "/_vt9exe_tmp-" + std::to_string(geteuid()); }
    // Lies outside folder(), so it outlives the cleanup and can be read after the run.
    std::string seen() const { return m_dir.file("seen"); }

    // The inner setup lists the folder it runs in.
    std::string innerSetup() const { return "#!/bin/sh\nLC_ALL=C ls > '" + seen() + "'\n"; }
    // In these tests exit status 186 lets the installation go on, while 1 leads to CheckRefused.
    static std::string Check(int status) { return "#!/bin/sh\nexit " + std::to_string(status) + "\n"; }

    // The launcher has to be written before RunInstall, which gets its path through the context.
    // Changes made through context() must come before this call as well.
    LaunchOutcome run(const std::string& package, RecordingUi& ui)
    {
        WriteLauncher(MinimalElf(), package, WithTrailer::Yes, m_context.packagePath);
        return RunInstall(m_context, ui);
    }
    InstallContext& context() { return m_context; }

private:
    TempDir m_dir;
    InstallContext m_context;
};

// Needs the fixture because the inner setup script contains that fixture's seen() path.
Package GoodPackage(const InstallFixture& fx, int checkStatus)
{
    Package p;
    // These sizes give the percentages in the full sequence test: 1024 of 1502 bytes is 68, 1500
    // is 99 and 1502 is 100, each rounded down.
    p.group1 = {{"one.dat", std::string(1500, '1')}, {"two.dat", "22"}};
    p.check = Entry{"check.sh", InstallFixture::Check(checkStatus)};
    p.group2 = {{"Setup.exe", fx.innerSetup()}};
    return p;
}

TEST(SetupInstaller, FullSequenceWithACheckProgram)
{
    InstallFixture fx;
    RecordingUi ui;
    EXPECT_EQ(fx.run(Build(GoodPackage(fx, 186)), ui), LaunchOutcome::Installed);
    const std::vector<std::string> expected = {
        "wait 500",
        // pass 1: group 1 (1502 bytes), then the check program without progress
        "wait 100", "progress 68", "progress 99", "wait 100", "progress 100",
        // pass 2: everything again, then group 2
        "wait 500", "wait 100", "progress 68", "progress 99", "wait 100", "progress 100", "wait 100",
        "progress 100", "wait 1000", "status InstallShield Wizard ...", "status Removing temporary files ...",
        "wait 3000"};
    EXPECT_EQ(ui.events, expected) << ui.log;
    // The C locale sorts upper case first, hence Setup.exe at the top. The listing also shows that
    // the check program and group 1 are present when the inner setup runs.
    EXPECT_EQ(ReadFileBytes(fx.seen()), "Setup.exe\ncheck.sh\none.dat\ntwo.dat\n");
    EXPECT_GT(ui.pumps, 0);
    EXPECT_NE(access(fx.folder().c_str(), F_OK), 0);
}

TEST(SetupInstaller, OutcomesAndMessages)
{
    struct Case {
        const char* what;
        // A function rather than a finished string, because the package depends on the fixture
        // created later in the loop.
        std::function<std::string(const InstallFixture&)> package;
        LaunchOutcome outcome;
        std::vector<std::string> messages;
        bool innerRan;
    };
    const auto withCheck = [](int status) {
        // The status is captured by value, since the returned lambda outlives this call.
        return [status](const InstallFixture& fx) { return Build(GoodPackage(fx, status)); };
    };
    const Case cases[] = {
        {"check program says no", withCheck(1), LaunchOutcome::CheckRefused, {}, false},
        {"no check program",
         [](const InstallFixture& fx) {
             Package p = GoodPackage(fx, 0);
             p.check.reset();
             return Build(p);
         },
         LaunchOutcome::Installed, {}, true},
        {"flag 2 means none",
         [](const InstallFixture& fx) {
             Package p = GoodPackage(fx, 0);
             p.check.reset();
             // Differs from the case above only in this flag, and the result must be the same.
             p.flagWithoutCheck = 2;
             return Build(p);
         },
         LaunchOutcome::Installed, {}, true},
        {"check name record names another file",
         [](const InstallFixture& fx) {
             Package p = GoodPackage(fx, 186);
             // one.dat does exist in group 1, so a matching file in the package is not enough: the
             // record has to agree with the check entry.
             p.checkNameRecord = "one.dat";
             return Build(p);
         },
         LaunchOutcome::ExtractFailed, {launchertext::CheckExtractFailed}, false},
        {"check program with a hostile name",
         [](const InstallFixture& fx) {
             Package p = GoodPackage(fx, 186);
             // Joined to the folder, this name would point to its parent. The expected result is
             // the same as for a check program that can't be extracted.
             p.check->name = "../check.sh";
             return Build(p);
         },
         LaunchOutcome::ExtractFailed, {launchertext::CheckExtractFailed}, false},
        {"group 1 cut short",
         [](const InstallFixture& fx) { return Build(GoodPackage(fx, 186)).substr(0, 200); },
         LaunchOutcome::ExtractFailed, {}, false},
        {"group 2 does not read back",
         [](const InstallFixture& fx) {
             std::string b = Build(GoodPackage(fx, 186));
             // Dropping just the last 5 bytes leaves the start of the package whole. Unlike the
             // cut in group 1 above, this failure must show a message.
             return b.substr(0, b.size() - 5);
         },
         LaunchOutcome::ExtractFailed, {launchertext::ExtractFailed}, false},
        {"no inner setup",
         [](const InstallFixture& fx) {
             Package p = GoodPackage(fx, 186);
             // Extraction succeeds here, but there is no setup program to start.
             p.group2 = {{"readme.txt", "x"}};
             return Build(p);
         },
         LaunchOutcome::NoInnerSetup, {}, false},
        {"inner setup that cannot start still cleans up",
         [](const InstallFixture& fx) {
             Package p = GoodPackage(fx, 186);
             p.group2 = {{"velmora_setup_a", "not a program"}};
             return Build(p);
         },
         LaunchOutcome::NoInnerSetup, {}, false},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, since a seen() file left by an earlier case would count as
        // the inner setup having run.
        InstallFixture fx;
        RecordingUi ui;
        EXPECT_EQ(fx.run(c.package(fx), ui), c.outcome) << c.what << "\n" << ui.log;
        EXPECT_EQ(ui.messages(), c.messages) << c.what;
        EXPECT_EQ(access(fx.seen().c_str(), F_OK) == 0, c.innerRan) << c.what;
        // Failures in this table end with the same closing wait as a successful run.
        EXPECT_EQ(ui.events.back(), "wait 3000") << c.what;
        EXPECT_NE(access(fx.folder().c_str(), F_OK), 0) << c.what;
    }
}

TEST(SetupInstaller, LeftoversOfAnEarlierRunAreGoneBeforeExtraction)
{
    InstallFixture fx;
    mkdir(fx.folder().c_str(), 0700);
    testsupport::WriteFileBytes(fx.folder() + "/stale.bin", "old");
    RecordingUi ui;
    EXPECT_EQ(fx.run(Build(GoodPackage(fx, 186)), ui), LaunchOutcome::Installed);
    // The listing is checked rather than the folder, which is removed at the end of the run and so
    // couldn't show whether the old file was there during it.
    EXPECT_EQ(ReadFileBytes(fx.seen()).find("stale"), std::string::npos);
}

TEST(SetupInstaller, NoFolderNoInstall)
{
    InstallFixture fx;
    testsupport::WriteFileBytes(fx.base() + "-file", "x");
    // The base is a regular file, so no folder can be created below it, even when the tests run as
    // root.
    fx.context().temp.bases = {fx.base() + "-file"};
    RecordingUi ui;
    EXPECT_EQ(fx.run(Build(GoodPackage(fx, 186)), ui), LaunchOutcome::FolderFailed);
    // Comparing the whole list also proves that the sequence stopped before its first wait.
    EXPECT_EQ(ui.events, std::vector<std::string>{"message Fail to Create Directory."});
}

TEST(SetupInstaller, ExitStatuses)
{
    EXPECT_EQ(ExitStatusFor(LaunchOutcome::Installed), 0);
    // Only non-zero is required, so the exact status of each failure may change without breaking
    // this test.
    for (const LaunchOutcome o : {LaunchOutcome::Damaged, LaunchOutcome::AlreadyRunning, LaunchOutcome::Cancelled,
                                  LaunchOutcome::FolderFailed, LaunchOutcome::ExtractFailed,
                                  LaunchOutcome::CheckRefused, LaunchOutcome::NoInnerSetup})
        EXPECT_NE(ExitStatusFor(o), 0);
}

} // namespace
