/*
 * Exercises TempFolder on real files: every test builds a TempFixture, whose options name a
 * TempDir as the one base and the current user as owner, and then judges by path(), the mode bits
 * and what is left on disk. usual() is the yardstick: the path expected when that name is free or
 * held by the user's own folder. Remove() is checked both for what it deletes and for what it must
 * leave alone.
 */
#include "setup/lib/TempFolder.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

constexpr uid_t kStranger = 65534; // nobody

struct TempFixture {
    TempDir dir;
    TempFolderOptions options;
    TempFixture()
    {
        options.bases = {dir.str()};
        options.uid = geteuid();
    }
    std::string usual() const { return dir.file("_vt9exe_tmp-" + std::to_string(geteuid())); }
};

// Uses lstat, so a link is judged by itself and not by its target. A missing path gives 0, which
// can't pass for 0700.
mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A link counts as existing even when its target is gone, which stat would report as missing.
bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

TEST(SetupTempFolder, CreatesAPrivateFolderPerUserAndRemovesIt)
{
    TempFixture fx;
    // With no mask in force a folder asked for with 0777 would really get 0777, so the 0700
    // expected below can't come from the user's umask.
    const mode_t oldMask = umask(0);
    TempFolder folder;
    ASSERT_TRUE(folder.Prepare(fx.options));
    umask(oldMask);
    EXPECT_EQ(folder.path(), fx.usual());
    EXPECT_EQ(ModeOf(folder.path()), 0700u);
    WriteFileBytes(folder.path() + "/a", "1");
    WriteFileBytes(folder.path() + "/b", "2");
    EXPECT_TRUE(folder.Remove());
    EXPECT_FALSE(Exists(fx.usual()));
}

TEST(SetupTempFolder, EmptiesALeftoverOfOurOwnAndTightensItsMode)
{
    TempFixture fx;
    mkdir(fx.usual().c_str(), 0777);
    // The umask cuts mkdir's mode (022 would leave 0755) but not chmod's, so the leftover starts
    // at 0777.
    chmod(fx.usual().c_str(), 0777);
    WriteFileBytes(fx.usual() + "/old.bin", "old");
    TempFolder folder;
    ASSERT_TRUE(folder.Prepare(fx.options));
    EXPECT_EQ(folder.path(), fx.usual());
    EXPECT_EQ(ModeOf(fx.usual()), 0700u);
    EXPECT_TRUE(folder.Remove());
    ASSERT_TRUE(folder.Prepare(fx.options));
    EXPECT_FALSE(Exists(fx.usual() + "/old.bin"));
}

TEST(SetupTempFolder, NameTakenByALinkOrAStrangerGivesAFreshFolder)
{
    struct Case {
        const char* what;
        void (*take)(const std::string& usual, const std::string& victim);
    };
    const Case cases[] = {
        {"link to another folder", [](const std::string& u, const std::string& v) { symlink(v.c_str(), u.c_str()); }},
        {"plain file", [](const std::string& u, const std::string&) { WriteFileBytes(u, "x"); }},
        {"another user's folder",
         [](const std::string& u, const std::string&) {
             mkdir(u.c_str(), 0777);
             chown(u.c_str(), kStranger, kStranger);
         }},
    };
    for (const Case& c : cases) {
        if (geteuid() != 0 && std::string(c.what) == "another user's folder")
            continue; // needs root to hand a folder to someone else
        TempFixture fx;
        const std::string victim = fx.dir.file("victim");
        mkdir(victim.c_str(), 0755);
        WriteFileBytes(victim + "/precious", "keep");
        c.take(fx.usual(), victim);

        TempFolder folder;
        ASSERT_TRUE(folder.Prepare(fx.options)) << c.what;
        EXPECT_NE(folder.path(), fx.usual()) << c.what;
        // rfind at position 0 tests only the start: for uid 1000 the name must begin with
        // "_vt9exe_tmp-1000.", and what follows the dot is left open.
        EXPECT_EQ(folder.path().rfind(fx.usual() + ".", 0), 0u) << folder.path();
        EXPECT_EQ(ModeOf(folder.path()), 0700u);
        EXPECT_TRUE(folder.Remove());
        EXPECT_EQ(ReadFileBytes(victim + "/precious"), "keep") << c.what;
        EXPECT_TRUE(Exists(fx.usual())) << c.what;
    }
}

TEST(SetupTempFolder, FallsBackToTheNextBase)
{
    TempFixture fx;
    WriteFileBytes(fx.dir.file("notafolder"), "x");
    TempFolderOptions options;
    options.uid = geteuid();
    // The first three must be passed over: an empty name, a plain file, and a folder whose parent
    // "made" is missing too. "fresh" further down lacks only itself and is made.
    options.bases = {"", fx.dir.file("notafolder"), fx.dir.file("made/below"), fx.dir.str()};
    TempFolder folder;
    ASSERT_TRUE(folder.Prepare(options));
    EXPECT_EQ(folder.path(), fx.usual());

    // A missing base is made, as the first choice.
    options.bases = {fx.dir.file("fresh")};
    ASSERT_TRUE(folder.Prepare(options));
    EXPECT_EQ(folder.path(), fx.dir.file("fresh") + "/_vt9exe_tmp-" + std::to_string(geteuid()));

    options.bases = {fx.dir.file("notafolder")};
    EXPECT_FALSE(folder.Prepare(options));
}

TEST(SetupTempFolder, RemovalNeverFollowsLinksAndKeepsSubfolders)
{
    TempFixture fx;
    const std::string victim = fx.dir.file("victim");
    mkdir(victim.c_str(), 0755);
    WriteFileBytes(victim + "/precious", "keep");
    TempFolder folder;
    ASSERT_TRUE(folder.Prepare(fx.options));
    symlink(victim.c_str(), (folder.path() + "/dirlink").c_str());
    symlink((victim + "/precious").c_str(), (folder.path() + "/filelink").c_str());
    mkdir((folder.path() + "/left").c_str(), 0700);
    WriteFileBytes(folder.path() + "/left/inner", "x");

    // The links go but their targets stay; "left" is a real folder, so it keeps its contents and
    // the removal as a whole reports failure.
    EXPECT_FALSE(folder.Remove());
    EXPECT_EQ(ReadFileBytes(victim + "/precious"), "keep");
    EXPECT_FALSE(Exists(folder.path() + "/dirlink"));
    EXPECT_FALSE(Exists(folder.path() + "/filelink"));
    EXPECT_TRUE(Exists(folder.path() + "/left/inner"));
}

TEST(SetupTempFolder, FolderSwappedForALinkIsNotRemovedThroughIt)
{
    TempFixture fx;
    TempFolder folder;
    ASSERT_TRUE(folder.Prepare(fx.options));
    const std::string victim = fx.dir.file("victim");
    mkdir(victim.c_str(), 0700);
    // The real folder moves away and a link to an empty one takes its path, so nothing inside the
    // victim would hinder a removal that went through the link.
    ASSERT_EQ(rename(fx.usual().c_str(), fx.dir.file("moved").c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), fx.usual().c_str()), 0);
    EXPECT_FALSE(folder.Remove());
    EXPECT_TRUE(Exists(victim));
}

} // namespace
