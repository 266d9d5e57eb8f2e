// Named mutexes between real processes, and the lock files behind them.
#include "platform/system/NamedMutex.h"

#include "ChildProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;
using plat::MutexStatus;
using plat::NamedMutex;

// Checks that a named mutex excludes other processes as well as a second try in the same one, that
// it comes free when its holder leaves, is killed or drops the object, and that names turn into
// separate files inside one folder. Helper processes take a lock and report the outcome as a line
// of text, which a test reads before it tries the same name itself. Each test works in a temporary
// folder of its own, so sharing this name between tests causes no clashes.
const std::string kName = "Velmora_Trevalux";

TEST(NamedMutex, AnotherProcessHoldingItMakesCreationFailUntilItLetsGo)
{
    testsupport::TempDir dir;
    ChildProcess holder({HelperPath(), "mutex", dir.str(), kName});
    // Waiting for this line makes sure the helper has the lock before this process tries for it;
    // without the wait either could win.
    ASSERT_EQ(holder.ReadLine(), "owned");

    EXPECT_EQ(NamedMutex::TryCreate(dir.str(), kName).status, MutexStatus::HeldElsewhere);
    EXPECT_TRUE(NamedMutex::Exists(dir.str(), kName));
    ChildProcess second({HelperPath(), "mutex", dir.str(), kName});
    EXPECT_EQ(second.ReadLine(), "held");
    // Only the name is shared: another name is free.
    EXPECT_EQ(NamedMutex::TryCreate(dir.str(), "Velmora_Se8f2a1w9gt8s").status, MutexStatus::Owned);

    // The helper returns 0 only once its stdin has ended, so this also shows that it left normally
    // and not by a signal.
    EXPECT_EQ(holder.Finish(), 0);
    EXPECT_FALSE(NamedMutex::Exists(dir.str(), kName));
    plat::MutexAttempt mine = NamedMutex::TryCreate(dir.str(), kName);
    ASSERT_EQ(mine.status, MutexStatus::Owned);
    ASSERT_TRUE(mine.mutex);
    EXPECT_EQ(mine.mutex->Name(), kName);

    // The lock taken by this process is still held through "mine", and a separate process has to
    // see it.
    ChildProcess third({HelperPath(), "exists", dir.str(), kName});
    EXPECT_EQ(third.ReadLine(), "yes");
}

TEST(NamedMutex, TheLockDiesWithAKilledHolder)
{
    testsupport::TempDir dir;
    ChildProcess holder({HelperPath(), "mutex", dir.str(), kName});
    ASSERT_EQ(holder.ReadLine(), "owned");
    // The helper gets no chance to release anything here, so the lock has to vanish with the
    // process itself.
    holder.Kill();
    EXPECT_FALSE(NamedMutex::Exists(dir.str(), kName));
    EXPECT_EQ(NamedMutex::TryCreate(dir.str(), kName).status, MutexStatus::Owned);
}

TEST(NamedMutex, WithinOneProcessASecondCreateFailsAndReleaseFreesIt)
{
    testsupport::TempDir dir;
    EXPECT_FALSE(NamedMutex::Exists(dir.str(), kName)) << "never made";
    {
        plat::MutexAttempt first = NamedMutex::TryCreate(dir.str(), kName);
        ASSERT_EQ(first.status, MutexStatus::Owned);
        // A lock owned by the process rather than by the object, as fcntl record locks are, would
        // let this second try through.
        EXPECT_EQ(NamedMutex::TryCreate(dir.str(), kName).status, MutexStatus::HeldElsewhere);
        EXPECT_TRUE(NamedMutex::Exists(dir.str(), kName));
    }
    EXPECT_FALSE(NamedMutex::Exists(dir.str(), kName));
    EXPECT_EQ(NamedMutex::TryCreate(dir.str(), kName).status, MutexStatus::Owned);
}

TEST(NamedMutex, AnyNameBecomesOneFileInsideTheFolder)
{
    testsupport::TempDir dir;
    // The two long names differ only in their 601st character, so merely cutting them to the
    // length limit would give both the same file. The empty name and the dot names are no usable
    // file names as they stand.
    const std::vector<std::string> names = {
        kName, "../../etc/passwd", "a/b", "", ".", "..", ".hidden", "with space", "tab\there", std::string(600, 'x'),
        std::string(600, 'x') + "y", "\xc3\x84nderung", "Velmora_trevalux" /* case counts */};
    std::set<std::string> paths;
    // Keeps every mutex held until the end of the test, so two names that shared a file would show
    // up as HeldElsewhere on the second one.
    std::vector<plat::MutexAttempt> held;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const fs::path path = NamedMutex::LockPath(dir.str(), name);
        EXPECT_EQ(path.parent_path(), dir.path());
        EXPECT_LE(path.filename().string().size(), 130u);
        EXPECT_NE(path.filename().string()[0], '.');
        paths.insert(path.string());
        held.push_back(NamedMutex::TryCreate(dir.str(), name));
        EXPECT_EQ(held.back().status, MutexStatus::Owned);
    }
    EXPECT_EQ(paths.size(), names.size()) << "distinct names, distinct files";
    // Joined to the folder unchanged, "../../etc/passwd" would climb two levels, which from a
    // folder such as /tmp/x leads to /etc/passwd.
    EXPECT_FALSE(fs::exists("/etc/passwd.lock"));
}

TEST(NamedMutex, PlantedFilesAreRefusedUntouched)
{
    testsupport::TempDir dir;
    const std::string target = dir.file("elsewhere");
    struct Plant {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    // The order matters: the first link has to dangle, and the second case then creates the file
    // that both links point to.
    const std::vector<Plant> plants = {
        {"link to a missing file", [&](const std::string& p) { symlink(target.c_str(), p.c_str()); }},
        {"link to an existing file",
         [&](const std::string& p) {
             testsupport::WriteFileBytes(target, "keep");
             symlink(target.c_str(), p.c_str());
         }},
        {"fifo", [](const std::string& p) { mkfifo(p.c_str(), 0600); }},
        {"folder", [](const std::string& p) { mkdir(p.c_str(), 0700); }},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        const std::string name = std::string("planted ") + plant.what;
        plant.make(NamedMutex::LockPath(dir.str(), name));
        EXPECT_EQ(NamedMutex::TryCreate(dir.str(), name).status, MutexStatus::Unavailable);
        EXPECT_FALSE(NamedMutex::Exists(dir.str(), name));
    }
    // Opening the lock file through the link and truncating or writing it would have changed this
    // content.
    EXPECT_EQ(testsupport::ReadFileBytes(target), "keep");
    EXPECT_EQ(NamedMutex::TryCreate("", kName).status, MutexStatus::Unavailable);
    EXPECT_EQ(NamedMutex::TryCreate(dir.file("no-such-folder"), kName).status, MutexStatus::Unavailable);
}

} // namespace
