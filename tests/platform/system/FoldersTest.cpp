// Folder lookups and the private-folder checks behind the runtime and
// temporary folders.
#include "platform/system/Folders.h"
#include "platform/system/PosixSystem.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

namespace {

namespace fs = std::filesystem;

// Looks at the path itself, not at what a link points to. A missing path gives 0, so "still
// missing" compares equal before and after a call.
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// One thing that may already be at the path, and whether EnsurePrivateDir accepts it. needsRoot
// marks a case that changes ownership, which an ordinary user cannot do.
struct Planted {
    const char* what;
    std::function<void(const std::string& path, const std::string& elsewhere)> make; // null: nothing there
    bool accepted;
    bool needsRoot = false;
};

const std::vector<Planted>& Plantings()
{
    static const std::vector<Planted> plantings = {
        {"nothing: created", nullptr, true},
        {"our folder, private", [](const std::string& p, const std::string&) { mkdir(p.c_str(), 0700); }, true},
        {"our folder, open to all: narrowed",
         [](const std::string& p, const std::string&) {
             mkdir(p.c_str(), 0777);
             // mkdir's mode is reduced by the umask, chmod's is not, so this makes sure that the
             // folder really is open to all.
             chmod(p.c_str(), 0777);
         },
         true},
        {"link to a private folder",
         [](const std::string& p, const std::string& e) {
             // The target would pass by itself, so a refusal can only come from the link.
             mkdir(e.c_str(), 0700);
             symlink(e.c_str(), p.c_str());
         },
         false},
        {"dangling link",
         [](const std::string& p, const std::string& e) { symlink(e.c_str(), p.c_str()); }, false},
        {"plain file", [](const std::string& p, const std::string&) { testsupport::WriteFileBytes(p, "x"); }, false},
        {"someone else's folder",
         [](const std::string& p, const std::string&) {
             // Mode 0700 is right here; only the owner is wrong.
             mkdir(p.c_str(), 0700);
             (void)!chown(p.c_str(), 4242, 4242);
         },
         false, true},
    };
    return plantings;
}

TEST(PrivateDir, AcceptsOnlyARealFolderOfOurs)
{
    for (const Planted& p : Plantings()) {
        SCOPED_TRACE(p.what);
        if (p.needsRoot && geteuid() != 0)
            continue;
        testsupport::TempDir dir;
        const std::string path = dir.file("private");
        const std::string elsewhere = dir.file("elsewhere");
        if (p.make)
            p.make(path, elsewhere);
        // Taken after planting and before the call. With the dangling link it is 0, so a folder
        // created through the link would show up as a changed mode below.
        const mode_t elsewhereMode = ModeOf(elsewhere);
        EXPECT_EQ(plat::EnsurePrivateDir(path, geteuid()), p.accepted);
        if (p.accepted) {
            EXPECT_EQ(ModeOf(path), 0700u);
            EXPECT_TRUE(plat::IsPrivateDir(path, geteuid()));
        }
        EXPECT_EQ(ModeOf(elsewhere), elsewhereMode) << "a link's target is never touched";
    }
}

TEST(PrivateDir, RuntimeFolderFallsBackWhenTheGivenOneIsUnsafe)
{
    const uid_t me = geteuid();
    for (const Planted& p : Plantings()) {
        SCOPED_TRACE(p.what);
        if (p.needsRoot && me != 0)
            continue;
        testsupport::TempDir dir;
        const std::string given = dir.file("xdg");
        if (p.make)
            p.make(given, dir.file("elsewhere"));
        const std::string fallback = dir.str() + "/velmora-runtime-" + std::to_string(me) + "/";
        const std::string got = plat::ResolveRuntimeDir(given.c_str(), dir.str(), me);
        // The given folder is only checked, never created or narrowed.
        const bool usable = p.make && p.accepted && std::string(p.what) == "our folder, private";
        // Stricter than EnsurePrivateDir: a given folder that is missing or open to all is
        // accepted there but leads to the fallback here.
        EXPECT_EQ(got, usable ? given + "/" : fallback);
    }
    testsupport::TempDir dir;
    const std::string fallback = dir.str() + "/velmora-runtime-" + std::to_string(me);
    EXPECT_EQ(plat::ResolveRuntimeDir(nullptr, dir.str(), me), fallback + "/");
    EXPECT_EQ(plat::ResolveRuntimeDir("relative/dir", dir.str(), me), fallback + "/");
    // The calls above created the fallback, so it has to go before a link can take its name. The
    // link leads to a real folder of ours and must be refused all the same.
    fs::remove(fallback);
    symlink(dir.str().c_str(), fallback.c_str());
    EXPECT_EQ(plat::ResolveRuntimeDir(nullptr, dir.str(), me), "") << "a planted fallback is refused";
}

TEST(PrivateDir, TempFolderIsPrivateAndNeverAPlantedOne)
{
    const uid_t me = geteuid();
    testsupport::TempDir dir;
    const std::string fixed = dir.str() + "/orvanta-" + std::to_string(me);
    EXPECT_EQ(plat::ResolveTempDir(dir.str(), me), fixed + "/");
    EXPECT_EQ(ModeOf(fixed), 0700u);

    testsupport::TempDir other;
    // Frees the fixed name and plants a link there. Unlike the runtime folder, the temporary one
    // then gets another name under the same base instead of an empty answer.
    fs::remove(fixed);
    symlink(other.str().c_str(), fixed.c_str());
    const std::string got = plat::ResolveTempDir(dir.str(), me);
    ASSERT_FALSE(got.empty());
    EXPECT_NE(got, fixed + "/");
    // The result ends in a slash, so the first parent_path() only drops that slash and the second
    // goes up to the base.
    EXPECT_EQ(fs::path(got).parent_path().parent_path(), dir.path());
    EXPECT_TRUE(plat::IsPrivateDir(got, me));
    // Nothing may have been created through the planted link.
    EXPECT_TRUE(fs::is_empty(other.path()));

    // A missing base is not created; the answer is empty.
    EXPECT_EQ(plat::ResolveTempDir(dir.file("missing/base"), me), "");
}

TEST(SafeFileName, KeepsPlainNamesAndEscapesTheRest)
{
    struct Case {
        std::string name, expected;
    };
    // Only a leading dot is escaped, which is enough to defuse "." and "..". A percent sign
    // becomes %25, so an escaped name cannot be confused with one that held the escape literally,
    // and the bare "%" stays free for the empty name.
    for (const Case& c : std::vector<Case>{{"Velmora_Trevalux", "Velmora_Trevalux"},
                                           {"a.b-c", "a.b-c"},
                                           {"../x", "%2E.%2Fx"},
                                           {"..", "%2E."},
                                           {".", "%2E"},
                                           {"a/b", "a%2Fb"},
                                           {"50%", "50%25"},
                                           {"", "%"},
                                           {"sp ace", "sp%20ace"}})
        EXPECT_EQ(plat::SafeFileName(c.name), c.expected) << c.name;
    // The names differ only in their 300th character, far beyond the limit of 120, so cutting
    // alone would make them equal.
    const std::string longA(300, 'a'), longB = std::string(299, 'a') + "b";
    EXPECT_LE(plat::SafeFileName(longA).size(), 120u);
    EXPECT_NE(plat::SafeFileName(longA), plat::SafeFileName(longB));
}

TEST(Folders, DocumentsComeFromTheUserDirsFile)
{
    struct Case {
        const char* what;
        std::string file; // empty: no file
        std::string expected;
    };
    // An entry counts only when its value is quoted and is either absolute or starts with $HOME.
    // $HOME alone means that the folder is disabled, and the default under home is used, as it is
    // for invalid lines.
    const std::vector<Case> cases = {
        {"no file", "", "/home/u/Documents/"},
        {"under home", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/u/Dokumente/"},
        {"absolute", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"/data/docs\"\n", "/data/docs/"},
        {"escaped quote", "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", "/home/u/My \"Docs\"/"},
        {"disabled", "XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/u/Documents/"},
        {"relative: invalid", "XDG_DOCUMENTS_DIR=\"docs\"\n", "/home/u/Documents/"},
        {"unquoted: invalid", "XDG_DOCUMENTS_DIR=$HOME/docs\n", "/home/u/Documents/"},
        {"commented out", "#XDG_DOCUMENTS_DIR=\"/data/docs\"\n", "/home/u/Documents/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir config;
        if (!c.file.empty())
            testsupport::WriteFileBytes(config.file("user-dirs.dirs"), c.file);
        EXPECT_EQ(plat::DocumentsDirFrom(config.str(), "/home/u"), c.expected);
    }
}

TEST(Folders, RealLookupsEndWithASlash)
{
    plat::PosixSystem system;
    // The tests run from the folder that holds the executables.
    EXPECT_EQ(fs::canonical(system.ExeDir()), fs::canonical(testsupport::BinDir()));
    for (const std::string& folder :
         {system.ExeDir(), system.DocumentsDir(), system.ConfigDir(), system.RuntimeDir(), system.TempDir()}) {
        SCOPED_TRACE(folder);
        // Must stop here on an empty string, since back() and front() need at least one character.
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(folder.back(), '/');
        EXPECT_EQ(folder.front(), '/');
    }
    EXPECT_TRUE(plat::IsPrivateDir(system.TempDir(), geteuid()));
    EXPECT_TRUE(plat::IsPrivateDir(system.RuntimeDir(), geteuid()));
    // Asking again must give the same folder, although resolving may have to pick another name
    // when the fixed one is taken.
    EXPECT_EQ(system.TempDir(), system.TempDir());
}

} // namespace
