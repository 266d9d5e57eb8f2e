// The file store: durable round trips, atomic replacement, damaged files.
#include "platform/registry/FileRegistry.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <iostream>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using plat::RegResult;
using plat::RegRoot;
using plat::RegType;

// Ends in a separator so that a subkey name can be appended directly. The files spell the same key
// without it.
const std::string kKey = "Software\\Velmora\\Orvanta\\";

// Each Open() builds a new store on the same three paths, so opening a second one after the first
// has saved shows what really reached the disk.
class FileStore : public ::testing::Test {
protected:
    std::string UserFile() const { return m_dir.file("config/velmora/hkcu.reg"); }
    plat::RegistryPaths Paths() const { return {UserFile(), m_dir.file("hklm.reg"), m_dir.file("hkcr.reg")}; }
    std::unique_ptr<plat::FileRegistry> Open() const { return std::make_unique<plat::FileRegistry>(Paths()); }

    // Sorted because directory iteration has no defined order. Listing the whole folder also
    // reveals temporary files and copies left behind.
    std::vector<std::string> FilesInStoreFolder() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(fs::path(UserFile()).parent_path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::TempDir m_dir;
};

TEST_F(FileStore, AnyBytesSurviveAFlushAndANewStore)
{
    // All 256 byte values, including NUL, quotes, line breaks and the backslash, so the file
    // format has to escape whatever would break its own syntax.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    {
        auto reg = Open();
        // The subkey name takes bytes 1 to 91 and stops just before 92, the backslash, which would
        // split it into two keys. The value name and the text have no such limit and use all 256.
        ASSERT_EQ(reg->WriteString(RegRoot::CurrentUser, kKey + all.substr(1, 91), all, all), RegResult::Ok);
        ASSERT_EQ(reg->WriteBinary(RegRoot::CurrentUser, kKey, "bin", all.data(), all.size()), RegResult::Ok);
        ASSERT_EQ(reg->WriteDWord(RegRoot::CurrentUser, kKey, "dw", 0xFFFFFFFF), RegResult::Ok);
        // A key without values has to be written too, or it would be gone after reopening.
        ASSERT_TRUE(reg->CreateKey(RegRoot::CurrentUser, kKey + "Empty"));
        ASSERT_EQ(reg->Flush(), RegResult::Ok);
    }
    struct stat st {};
    ASSERT_EQ(stat(UserFile().c_str(), &st), 0);
    // Only the owner may read or write the settings file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto reg = Open();
    std::string text;
    EXPECT_EQ(reg->ReadString(RegRoot::CurrentUser, kKey + all.substr(1, 91), all, text), RegResult::Ok);
    EXPECT_EQ(text, all);
    std::vector<uint8_t> bytes;
    // The limit equals the size of the value, which is still allowed.
    EXPECT_EQ(reg->ReadBinary(RegRoot::CurrentUser, kKey, "bin", bytes, 256), RegResult::Ok);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), all);
    uint32_t dw = 0;
    EXPECT_EQ(reg->ReadDWord(RegRoot::CurrentUser, kKey, "dw", dw), RegResult::Ok);
    EXPECT_EQ(dw, 0xFFFFFFFFu);
    EXPECT_TRUE(reg->KeyExists(RegRoot::CurrentUser, kKey + "Empty"));
    EXPECT_FALSE(reg->WasDamaged(RegRoot::CurrentUser));
}

TEST_F(FileStore, LoadsOnFirstUseAndSavesUnsavedChangesWhenDestroyed)
{
    // Construction must not read any file: a store that loaded here would miss the one written
    // next.
    auto reg = Open();
    // Written after construction, before the first call: still seen.
    testsupport::WriteFileBytes(m_dir.file("hklm.reg"),
                                "VELMORA-REGISTRY 1\n[Software\\Velmora\\Orvanta]\n\"InstPath\"=\"/opt/o/\"\nEND\n");
    std::string path;
    EXPECT_EQ(reg->ReadString(RegRoot::LocalMachine, kKey, "InstPath", path), RegResult::Ok);
    EXPECT_EQ(path, "/opt/o/");

    // The read loaded the machine file but changed nothing, so this flush must succeed without
    // creating a user file.
    EXPECT_EQ(reg->Flush(), RegResult::Ok);
    EXPECT_FALSE(fs::exists(UserFile())) << "nothing to save, nothing written";
    ASSERT_EQ(reg->WriteString(RegRoot::CurrentUser, kKey, "InstPath", path), RegResult::Ok);
    // Destroyed without a Flush, so the value found below can only have been saved by the
    // destructor.
    reg.reset();

    reg = Open();
    EXPECT_EQ(reg->ReadString(RegRoot::CurrentUser, kKey, "InstPath", path), RegResult::Ok);
    EXPECT_EQ(path, "/opt/o/");
}

// A failed replacement leaves the old file as it was and the changes pending.
TEST_F(FileStore, AFailedWriteLeavesTheOldFileIntact)
{
    // arm creates the condition that makes saving fail and disarm removes it. Both act on state
    // outside the store, the folder's mode or the process limits, so they must be called in pairs.
    struct Failure {
        const char* what;
        bool needsNonRoot;
        std::function<void()> arm;
        std::function<void()> disarm;
    };
    const std::string folder = fs::path(UserFile()).parent_path().string();
    // The limit applies to the whole process, so the original is kept for disarm to put back.
    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    const std::vector<Failure> failures = {
        {"read-only folder", true, [&] { chmod(folder.c_str(), 0500); }, [&] { chmod(folder.c_str(), 0700); }},
        {"file size limit reached while writing", false,
         [&] {
             // The default action of SIGXFSZ ends the process. With the signal ignored, a write
             // past the limit returns an error that the store can report.
             signal(SIGXFSZ, SIG_IGN);
             rlimit small = saved;
             // Only the soft limit is lowered, so it can be raised again without privileges. 4096
             // bytes is well below the 20000-byte value written later.
             small.rlim_cur = 4096;
             setrlimit(RLIMIT_FSIZE, &small);
         },
         [&] {
             setrlimit(RLIMIT_FSIZE, &saved);
             signal(SIGXFSZ, SIG_DFL);
         }},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        // Root is not held back by the folder's mode, so the flush would succeed and the case
        // would prove nothing.
        if (f.needsNonRoot && geteuid() == 0) {
            std::cout << "[ note     ] \"" << f.what << "\" cannot fail for root; case skipped\n";
            continue;
        }
        // Starts each case from nothing; the first Flush has to create the folder again.
        fs::remove_all(folder);
        auto reg = Open();
        ASSERT_EQ(reg->WriteDWord(RegRoot::CurrentUser, kKey, "old", 1), RegResult::Ok);
        ASSERT_EQ(reg->Flush(), RegResult::Ok);
        const std::string before = testsupport::ReadFileBytes(UserFile());

        const std::string big(20000, 'x');
        ASSERT_EQ(reg->WriteString(RegRoot::CurrentUser, kKey, "new", big), RegResult::Ok);
        f.arm();
        // The result is kept and checked only after disarm, so nothing the checks do, such as
        // reading files or leaving the test early, happens under the failure condition.
        const RegResult result = reg->Flush();
        f.disarm();
        EXPECT_EQ(result, RegResult::WriteFailed);
        EXPECT_EQ(testsupport::ReadFileBytes(UserFile()), before);
        // Covers the case where writing fails halfway: the partly written temporary file must be
        // removed as well.
        EXPECT_EQ(FilesInStoreFolder(), std::vector<std::string>{"hkcu.reg"}) << "no temporary file left";

        // No new write comes before this flush, so it can only save what the failed one kept. The
        // reopened store below proves that it did, since Ok alone would also be the answer with
        // nothing to save.
        EXPECT_EQ(reg->Flush(), RegResult::Ok) << "the change stayed pending";
        reg = Open();
        std::string text;
        EXPECT_EQ(reg->ReadString(RegRoot::CurrentUser, kKey, "new", text), RegResult::Ok);
        EXPECT_EQ(text, big);
    }
}

// One way to spoil the user file. make receives the path after its folder has been created and
// leaves the damage there.
struct DamagedFile {
    const char* what;
    std::function<void(const std::string& path)> make;
    bool oneReadsBack; // the value "one" written before the damage
};

// googletest finds this by argument-dependent lookup and prints the description instead of the raw
// bytes of the struct.
void PrintTo(const DamagedFile& d, std::ostream* os)
{
    *os << d.what;
}

// FileStore is a plain test fixture, so the parameter comes in through WithParamInterface instead
// of TestWithParam.
class DamagedStore : public FileStore, public ::testing::WithParamInterface<DamagedFile> {};

const std::string kIntact = "VELMORA-REGISTRY 1\n[Software\\Velmora\\Orvanta]\n\"one\"=dword:00000001\n"
                            "\"two\"=\"second\"\nEND\n";

TEST_P(DamagedStore, KeepsTheDamagedFileAsideAndWritesAFreshOne)
{
    fs::create_directories(fs::path(UserFile()).parent_path());
    GetParam().make(UserFile());
    // A folder has no bytes to compare; for that case the string stays empty and the comparison
    // further down is skipped.
    const std::string damagedBytes =
        fs::is_regular_file(UserFile()) ? testsupport::ReadFileBytes(UserFile()) : std::string();

    auto reg = Open();
    uint32_t one = 0;
    const RegResult read = reg->ReadDWord(RegRoot::CurrentUser, kKey, "one", one);
    // Compared as booleans because the kind of failure is left open: a damaged file without the
    // value may give any result other than Ok.
    EXPECT_EQ(read == RegResult::Ok, GetParam().oneReadsBack);
    EXPECT_TRUE(reg->WasDamaged(RegRoot::CurrentUser));

    ASSERT_EQ(reg->WriteDWord(RegRoot::CurrentUser, kKey, "fresh", 5), RegResult::Ok);
    ASSERT_EQ(reg->Flush(), RegResult::Ok);
    // The mark describes the file in use, so it goes away once a good file has replaced the
    // damaged one.
    EXPECT_FALSE(reg->WasDamaged(RegRoot::CurrentUser));
    ASSERT_TRUE(fs::exists(UserFile() + ".damaged"));
    if (fs::is_regular_file(UserFile() + ".damaged")) {
        EXPECT_EQ(testsupport::ReadFileBytes(UserFile() + ".damaged"), damagedBytes);
    }

    reg = Open();
    EXPECT_FALSE(reg->WasDamaged(RegRoot::CurrentUser));
    uint32_t fresh = 0;
    EXPECT_EQ(reg->ReadDWord(RegRoot::CurrentUser, kKey, "fresh", fresh), RegResult::Ok);
    // What was salvaged from the damaged file must be saved along with the new value, not just be
    // readable until the store closes.
    EXPECT_EQ(reg->ReadDWord(RegRoot::CurrentUser, kKey, "one", one) == RegResult::Ok, GetParam().oneReadsBack);
}

// Cutting the intact text at 75 bytes keeps the header, the key and the whole line of "one", which
// end at byte 67, and leaves eight characters of the line for "two". So "one" can be recovered
// although the END line is gone.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedStore,
    ::testing::Values(
        DamagedFile{"truncated", [](const std::string& p) { testsupport::WriteFileBytes(p, kIntact.substr(0, 75)); },
                    true},
        DamagedFile{"emptied", [](const std::string& p) { testsupport::WriteFileBytes(p, ""); }, false},
        DamagedFile{"garbage", [](const std::string& p) { testsupport::WriteFileBytes(p, std::string(300, '\xff')); },
                    false},
        DamagedFile{"a folder in its place", [](const std::string& p) { fs::create_directory(p); }, false}),
    [](const auto& info) {
        // googletest accepts only letters, digits and underscores in these names: "a folder in its
        // place" becomes "a_folder_in_its_place".
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST_F(FileStore, AnOlderDamagedCopyIsNotOverwritten)
{
    fs::create_directories(fs::path(UserFile()).parent_path());
    testsupport::WriteFileBytes(UserFile() + ".damaged", "first");
    // Text without the header line counts as damaged, so the flush has to move it aside. With
    // ".damaged" already taken, it goes to ".damaged.1".
    testsupport::WriteFileBytes(UserFile(), "second");
    auto reg = Open();
    ASSERT_EQ(reg->WriteDWord(RegRoot::CurrentUser, kKey, "x", 1), RegResult::Ok);
    ASSERT_EQ(reg->Flush(), RegResult::Ok);
    EXPECT_EQ(testsupport::ReadFileBytes(UserFile() + ".damaged"), "first");
    EXPECT_EQ(testsupport::ReadFileBytes(UserFile() + ".damaged.1"), "second");
}

TEST_F(FileStore, AnIntactFileIsReplacedWithoutACopy)
{
    fs::create_directories(fs::path(UserFile()).parent_path());
    testsupport::WriteFileBytes(UserFile(), kIntact);
    auto reg = Open();
    std::string two;
    EXPECT_EQ(reg->ReadString(RegRoot::CurrentUser, kKey, "two", two), RegResult::Ok);
    EXPECT_EQ(two, "second");
    ASSERT_EQ(reg->WriteDWord(RegRoot::CurrentUser, kKey, "x", 1), RegResult::Ok);
    ASSERT_EQ(reg->Flush(), RegResult::Ok);
    // Setting files aside is for damaged ones only; an ordinary save leaves neither a copy nor a
    // temporary file.
    EXPECT_EQ(FilesInStoreFolder(), std::vector<std::string>{"hkcu.reg"});
}

TEST(RegistryPaths, UserFileFollowsTheConfigHome)
{
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied before the first setenv, which may invalidate the pointer from getenv. After that,
    // saved only tells whether the variable was set, so the end of the test can restore or remove
    // it.
    const std::string keep = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", "/somewhere/cfg", 1);
    EXPECT_EQ(plat::DefaultRegistryPaths().currentUser, "/somewhere/cfg/velmora/hkcu.reg");
    setenv("XDG_CONFIG_HOME", "relative/cfg", 1); // not absolute: ignored
    // Without HOME there is no expected path to build, so that check is left out.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    if (!home.empty()) {
        EXPECT_EQ(plat::DefaultRegistryPaths().currentUser, home + "/.config/velmora/hkcu.reg");
    }
    // The machine file has a fixed place that the user's environment cannot move.
    EXPECT_EQ(plat::DefaultRegistryPaths().localMachine, "/etc/velmora/hklm.reg");
    if (saved)
        setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

} // namespace
