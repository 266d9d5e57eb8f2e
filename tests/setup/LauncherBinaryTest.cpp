// The real launcher with packages appended, run on the offscreen platform
// (and without a display) as a user would run it.
#include "setup/lib/SingleInstance.h"

#include "PackageWriter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

using namespace packagewriter;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace {

// Gives one test its own folder tree and points the process environment into it, so that a
// launcher started from here keeps its temporary folder and its lock inside the tree.
class LauncherRun {
public:
    LauncherRun()
    {
        for (const std::string& d : {tmp(), run(), out(), out() + "/copy", m_dir.file("app")})
            mkdir(d.c_str(), 0700);
        setenv("TMPDIR", tmp().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", run().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("VT9EXESETUP_UNATTENDED", "1", 1);
        // The expected messages below are the English ones, and a Korean locale in the environment
        // would change the already-running text. This also clears the LANG that
        // SecondLauncherIsTurnedAway sets.
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        unsetenv("LANG");
    }
    ~LauncherRun() { unsetenv("TMPDIR"); }

    std::string tmp() const { return m_dir.file("tmp"); }
    std::string run() const { return m_dir.file("run"); }
    std::string out() const { return m_dir.file("out"); }
    std::string launcher() const { return m_dir.file("app") + "/VT9ExeSetup"; }
    std::string folder() const { return tmp() + "/_vt9exe_tmp-" + std::to_string(geteuid()); }

    // Records its argument and working folder, then ends with `tail`.
    std::string checkProgram(const std::string& tail) const
    {
        // The output starts with the argument count, so one argument /x gives "1:/x" and then the
        // folder on a second line. `tail` comes last because its exit status or signal becomes
        // that of the script.
        return "#!/bin/sh\nprintf '%s\\n' \"$#:$1\" \"$(pwd)\" > '" + out() + "/check.txt'\n" + tail + "\n";
    }
    // Lists what it sees (name, size, mode) and copies it out.
    std::string innerSetup() const
    {
        // LC_ALL=C makes the shell expand * in byte order, capitals first, which is the order the
        // expected listing is built in. Status 9 differs from the launcher's own result of 0, so
        // the test can tell the two apart.
        return "#!/bin/sh\nexport LC_ALL=C\nprintf '%s\\n' \"$#\" \"$(pwd)\" > '" + out() + "/inner.txt'\n"
               "stat -c '%n %s %a' -- * > '" + out() + "/listing.txt'\ncp -- * '" + out() + "/copy/'\nexit 9\n";
    }

    testsupport::ProcessResult start(const std::string& package, WithTrailer trailer = WithTrailer::Yes) const
    {
        AppendPackage(testsupport::BinDir() + "/VT9ExeSetup", package, trailer, launcher());
        return testsupport::RunProgram({launcher()});
    }

    std::vector<std::string> leftInTmp() const
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(tmp().c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }

private:
    TempDir m_dir;
};

std::string Bytes(size_t n, char seed)
{
    std::string s(n, '\0');
    // The pattern repeats after 97 bytes, which does not divide 1024, so a block of 1024 bytes
    // written out of place changes the content: byte 0 is seed, byte 1024 is seed + 54.
    for (size_t i = 0; i < n; ++i)
        s[i] = char(seed + char(i % 97));
    return s;
}

std::vector<Entry> GroupOne()
{
    // Sizes of 0, 1, 1024 and 1025 bytes lie around the 1024-byte steps in which files are
    // extracted, so the last file needs a second step for one byte.
    return {{"empty.dat", ""}, {"one.bin", "1"}, {"k1024.bin", Bytes(1024, 'a')}, {"k1025.bin", Bytes(1025, 'b')}};
}

Package Good(const LauncherRun& r, const std::string& checkTail)
{
    Package p;
    p.title = "Orvanta ZQ";
    p.group1 = GroupOne();
    if (!checkTail.empty())
        p.check = Entry{"check.sh", r.checkProgram(checkTail)};
    p.group2 = {{"Setup.exe", r.innerSetup()}};
    return p;
}

struct PackageCase {
    const char* name;
    // A function and not a finished string, because the scripts inside the package contain paths
    // of a LauncherRun that exists only once the test runs.
    std::function<std::string(const LauncherRun&)> package;
    WithTrailer trailer;
    int exitStatus;
    bool checkRuns;
    bool innerRuns;
    const char* stderrHas;
};

// The rows expect 0 once the inner setup has run, even though that exits with 9; 6 when the check
// program does not pass; 5 when the package cannot be read or extracted; and 1 when the end marker
// is absent.
const PackageCase kCases[] = {
    {"GoodWithCheck186", [](const LauncherRun& r) { return Build(Good(r, "exit 186")); }, WithTrailer::Yes, 0, true,
     true, "inner setup exited with status 9"},
    {"GoodWithoutCheck", [](const LauncherRun& r) { return Build(Good(r, "")); }, WithTrailer::Yes, 0, false, true,
     ""},
    {"CheckExits0", [](const LauncherRun& r) { return Build(Good(r, "exit 0")); }, WithTrailer::Yes, 6, true, false,
     "check program exited with status 0"},
    {"CheckExits1", [](const LauncherRun& r) { return Build(Good(r, "exit 1")); }, WithTrailer::Yes, 6, true, false,
     "check program exited with status 1"},
    {"CheckKilledBySignal", [](const LauncherRun& r) { return Build(Good(r, "kill -TERM $$")); }, WithTrailer::Yes, 6,
     true, false, "check program ended by signal 15"},
    {"BadTag",
     [](const LauncherRun& r) {
         std::string b = Build(Good(r, "exit 186"));
         // The first byte of the title record's tag goes from A5 to 1D, so the package fails at
         // its very first record.
         b[0] = char(0x1D);
         return b;
     },
     WithTrailer::Yes, 5, false, false, "no readable package"},
    {"TruncatedRecord",
     [](const LauncherRun& r) {
         const std::string b = Build(Good(r, "exit 186"));
         // The ten bytes come off the end of Setup.exe, the last data in the package. Group 1 and
         // the check program are still whole, so the check runs before the failure shows.
         return b.substr(0, b.size() - 10);
     },
     WithTrailer::Yes, 5, true, false, "Fail to extract files."},
    {"MissingEndMarker", [](const LauncherRun& r) { return Build(Good(r, "exit 186")); }, WithTrailer::No, 1, false,
     false, "File does not seem to be perfect."},
    {"HostileName",
     [](const LauncherRun& r) {
         Package p = Good(r, "exit 186");
         // Group 1 precedes the check program in the package, so refusing this name ends the run
         // before the check can start.
         p.group1.push_back({"../escaped", "gotcha"});
         return Build(p);
     },
     WithTrailer::Yes, 5, false, false, "refused file name"},
    {"EmptyPackage", [](const LauncherRun&) { return std::string(); }, WithTrailer::Yes, 5, false, false,
     "no readable package"},
};

void PrintTo(const PackageCase& c, std::ostream* os) { *os << c.name; }

class SetupLauncherBinary : public ::testing::TestWithParam<PackageCase> {};

TEST_P(SetupLauncherBinary, RunsThePackage)
{
    const PackageCase& c = GetParam();
    LauncherRun r;
    const testsupport::ProcessResult result = r.start(c.package(r), c.trailer);
    EXPECT_EQ(result.exitCode, c.exitStatus) << result.err;
    EXPECT_NE(result.err.find(c.stderrHas), std::string::npos) << result.err;

    if (c.checkRuns)
        EXPECT_EQ(ReadFileBytes(r.out() + "/check.txt"), "1:" + r.launcher() + "\n" + r.folder() + "\n");
    else
        EXPECT_NE(access((r.out() + "/check.txt").c_str(), F_OK), 0);

    if (c.innerRuns) {
        EXPECT_EQ(ReadFileBytes(r.out() + "/inner.txt"), "0\n" + r.folder() + "\n");
        std::string expected = "Setup.exe " + std::to_string(r.innerSetup().size()) + " 700\n";
        // check.sh is still in the folder when the inner setup lists it. The size can be taken
        // from the "exit 186" script because the one row that runs both programs uses that tail.
        if (c.checkRuns)
            expected += "check.sh " + std::to_string(r.checkProgram("exit 186").size()) + " 700\n";
        expected += "empty.dat 0 700\nk1024.bin 1024 700\nk1025.bin 1025 700\none.bin 1 700\n";
        EXPECT_EQ(ReadFileBytes(r.out() + "/listing.txt"), expected);
        for (const Entry& e : GroupOne())
            EXPECT_EQ(ReadFileBytes(r.out() + "/copy/" + e.name), e.data) << e.name;
    } else {
        EXPECT_NE(access((r.out() + "/inner.txt").c_str(), F_OK), 0);
    }

    EXPECT_EQ(r.leftInTmp(), std::vector<std::string>{});
    // From folder(), the name ../escaped would land directly in tmp().
    EXPECT_NE(access((r.tmp() + "/escaped").c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(Packages, SetupLauncherBinary, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PackageCase>& info) { return info.param.name; });

TEST(SetupLauncherBinaryOnce, SecondLauncherIsTurnedAway)
{
    LauncherRun r;
    SingleInstanceLock held;
    // The lock has to use the folder in XDG_RUNTIME_DIR and the name the launcher uses, or the
    // launcher would not see it as taken.
    ASSERT_EQ(held.acquire(r.run(), "Velmora_VT9ExeSetup"), SingleInstanceLock::State::Acquired);
    const std::string package = Build(Good(r, "exit 186"));

    testsupport::ProcessResult result = r.start(package);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("Install program is running already."), std::string::npos) << result.err;

    setenv("LANG", "ko_KR.UTF-8", 1);
    result = r.start(package);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("설치 프로그램이 이미 실행중입니다."), std::string::npos) << result.err;
    EXPECT_NE(access((r.out() + "/check.txt").c_str(), F_OK), 0);
    EXPECT_EQ(r.leftInTmp(), std::vector<std::string>{});
}

TEST(SetupLauncherBinaryOnce, WithoutADisplay)
{
    LauncherRun r;
    // This has to follow the constructor, which selects the offscreen platform; with all three
    // variables gone, the launcher takes its console mode.
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const std::string package = Build(Good(r, "exit 186"));

    // Unattended it installs as with a window.
    testsupport::ProcessResult result = r.start(package);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("Orvanta ZQ Setup"), std::string::npos) << result.err;
    EXPECT_EQ(access((r.out() + "/listing.txt").c_str(), F_OK), 0);
    EXPECT_EQ(r.leftInTmp(), std::vector<std::string>{});

    // With nobody to ask, nothing happens.
    unlink((r.out() + "/listing.txt").c_str());
    unsetenv("VT9EXESETUP_UNATTENDED");
    result = r.start(package);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.err.find("VT9EXESETUP_UNATTENDED=1"), std::string::npos) << result.err;
    EXPECT_NE(access((r.out() + "/listing.txt").c_str(), F_OK), 0);
    EXPECT_EQ(r.leftInTmp(), std::vector<std::string>{});
}

} // namespace
