/*
 * Checks how the program finds its own, its data and its temporary folder, and how it creates,
 * probes and browses for folders. Most tests work on real directories below the fixture's
 * temporary folder, while the system layer and the dialogs are test doubles. The last test swaps
 * in the real POSIX system to look at the folder it actually hands out. Folder results are
 * expected to end in a slash, so that a file name can be appended directly.
 */
#include "CoreFixture.h"
#include "core/Folders.h"
#include "platform/system/PosixSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;

TEST(AppDirFromExePath, FolderOfTheExecutable)
{
    // The result is everything up to and including the last slash. A bare name has none and gives
    // an empty string, not the root.
    struct Case {
        const char* exe;
        const char* dir;
    } cases[] = {
        {"/opt/tools/orvanta", "/opt/tools/"},
        {"/orvanta", "/"},
        {"/opt/my tools/OrvantaZq", "/opt/my tools/"},
        {"orvanta", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppDirFromExePath(c.exe), c.dir) << c.exe;
}

class FoldersTest : public CoreFixture {};

TEST_F(FoldersTest, AppDirComesFromTheSystemLayerWithASlash)
{
    EXPECT_EQ(GetAppDir(), AppDir());
    EXPECT_EQ(GetTempDir(), AppDir() + "tmp/");
}

// The build tree keeps the data beside the program; an installed program
// finds it under share/, as the install puts it.
TEST_F(FoldersTest, AppDirIsWhereTheDataLies)
{
    // Three layouts: data beside the program, data only under share/, and no data at all. A
    // Language folder marks where data lies. The program's own folder wins if it has one, then the
    // installed path taken relative to it; with neither, or with no installed path, the program's
    // folder is returned. An empty program folder stays empty.
    const std::string root = AppDir() + "layouts/";
    fs::create_directories(root + "build/bin/Language");
    fs::create_directories(root + "build/share/orvanta-zq/Language"); // not taken: the data is beside
    fs::create_directories(root + "prefix/bin");
    fs::create_directories(root + "prefix/share/orvanta-zq/Language");
    fs::create_directories(root + "bare/bin");
    struct Case {
        std::string exeDir, installed, want;
    } cases[] = {
        {root + "build/bin", "../share/orvanta-zq", root + "build/bin/"},
        {root + "prefix/bin/", "../share/orvanta-zq", root + "prefix/share/orvanta-zq/"},
        {root + "prefix/bin", "", root + "prefix/bin/"},
        {root + "bare/bin", "../share/orvanta-zq", root + "bare/bin/"},
        {"", "../share/orvanta-zq", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppDirFromExeDir(c.exeDir, c.installed), c.want) << c.exeDir << " + " << c.installed;
}

TEST_F(FoldersTest, CreateDirTreeMakesEveryLevelAndStopsAtAFileInTheWay)
{
    const std::string deep = AppDir() + "a/b/c/";
    EXPECT_TRUE(CreateDirTree(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(CreateDirTree(deep)); // there already
    EXPECT_TRUE(CreateDirTree("  " + AppDir() + "x/y  ")); // trimmed
    EXPECT_TRUE(fs::is_directory(AppDir() + "x/y"));

    // A regular file cannot hold a subfolder, so the tree below it must fail.
    testsupport::WriteFileBytes(AppDir() + "file", "x");
    EXPECT_FALSE(CreateDirTree(AppDir() + "file/sub"));
    EXPECT_FALSE(CreateDirTree(""));
}

TEST_F(FoldersTest, IsFolderWritableNeverTouchesFilesItDidNotMake)
{
    const std::string dir = AppDir() + "save/";
    fs::create_directories(dir);
    // Taken probe names: a file of someone else and a planted link to a file outside.
    testsupport::WriteFileBytes(dir + "Tp40620.tmp", "keep");
    const std::string victim = AppDir() + "victim";
    testsupport::WriteFileBytes(victim, "precious");
    // Opening this name without insisting on a new file would follow the link and write into the
    // victim. The probe has to pass over both taken names and use the next one, Tp40622.tmp.
    ASSERT_EQ(::symlink(victim.c_str(), (dir + "Tp40621.tmp").c_str()), 0);

    EXPECT_TRUE(IsFolderWritable(dir));
    EXPECT_EQ(testsupport::ReadFileBytes(dir + "Tp40620.tmp"), "keep");
    EXPECT_TRUE(fs::is_symlink(dir + "Tp40621.tmp"));
    EXPECT_EQ(testsupport::ReadFileBytes(victim), "precious");
    EXPECT_FALSE(fs::exists(dir + "Tp40622.tmp")); // our probe is gone again
    EXPECT_TRUE(IsFolderWritable(AppDir() + "save")); // without the slash
}

TEST_F(FoldersTest, IsFolderWritableIsFalseForMissingAndReadOnlyFolders)
{
    EXPECT_FALSE(IsFolderWritable(AppDir() + "missing/"));
    // Root bypasses permission bits, so the read-only case below would report a writable folder.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    const std::string dir = AppDir() + "ro/";
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0500);
    EXPECT_FALSE(IsFolderWritable(dir));
    ::chmod(dir.c_str(), 0700);
}

TEST_F(FoldersTest, BrowseFolderAddsTheSlashAndGivesEmptyWhenCancelled)
{
    // The start folder reaches the dialog trimmed and without its closing slash, while the chosen
    // folder comes back with one added.
    dialogs.QueueFolder("/data/video");
    EXPECT_EQ(BrowseFolder(nullptr, "Save folder", " /data/ "), "/data/video/");
    ASSERT_EQ(dialogs.Calls().size(), 1u);
    EXPECT_EQ(dialogs.Calls()[0].caption, "Save folder");
    EXPECT_EQ(dialogs.Calls()[0].startFolder, "/data");

    dialogs.QueueFolder("");
    EXPECT_EQ(BrowseFolder(nullptr, "Save folder", ""), "");
}

TEST(GetTempDirReal, IsAPrivateFolderOfTheUser)
{
    plat::PosixSystem real;
    plat::ScopedPlatform platform(plat::Platform{.system = &real});
    const std::string dir = GetTempDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    struct stat st {};
    // The closing slash is cut off because lstat would otherwise follow a symbolic link and report
    // its target; without it, a link in place of the folder fails the directory check.
    ASSERT_EQ(::lstat(dir.substr(0, dir.size() - 1).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
}
