// The value rules both registry backends share, run against each of them.
#include "platform/registry/FileRegistry.h"
#include "platform/registry/MemoryRegistry.h"

#include "Numbered.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace {

using plat::RegResult;
using plat::RegRoot;
using plat::RegType;

const std::string kKey = "Software\\Velmora\\Orvanta\\";

enum class Backend { File, Memory };

// Every TEST_P below runs once for each backend and talks to it through IRegistry, so a rule
// checked here has to hold for both.
class RegistryRules : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        // HKLM holds one value, placed the way each backend gets it.
        if (GetParam() == Backend::File) {
            // Written as a file because the registry itself refuses writes to this root.
            testsupport::WriteFileBytes(m_dir.file("hklm.reg"), "VELMORA-REGISTRY 1\n[Software\\Velmora\\Orvanta]\n"
                                                                "\"InstPath\"=\"/opt/orvanta/\"\nEND\n");
            m_reg = std::make_unique<plat::FileRegistry>(
                plat::RegistryPaths{m_dir.file("hkcu.reg"), m_dir.file("hklm.reg"), m_dir.file("hkcr.reg")});
        } else {
            // Preloaded while the pointer still has its concrete type, before it moves into the
            // interface pointer.
            auto memory = std::make_unique<plat::MemoryRegistry>();
            memory->PreloadString(RegRoot::LocalMachine, kKey, "InstPath", "/opt/orvanta/");
            m_reg = std::move(memory);
        }
    }

    plat::IRegistry& reg() { return *m_reg; }

    // Reopens the store from what it made durable (the memory hive just stays).
    void Reopen()
    {
        if (GetParam() != Backend::File)
            return;
        // Must come first: make_unique builds the new store before the assignment destroys the old
        // one. On failure this leaves only Reopen, not the test that called it.
        ASSERT_EQ(m_reg->Flush(), RegResult::Ok);
        m_reg = std::make_unique<plat::FileRegistry>(
            plat::RegistryPaths{m_dir.file("hkcu.reg"), m_dir.file("hklm.reg"), m_dir.file("hkcr.reg")});
    }

    // Declared before m_reg and therefore destroyed after it. A file store saves pending changes
    // in its destructor and needs its paths until then.
    testsupport::TempDir m_dir;
    std::unique_ptr<plat::IRegistry> m_reg;
};

TEST_P(RegistryRules, ReadsGiveTheResultTheSettingsLoaderDependsOn)
{
    ASSERT_EQ(reg().WriteDWord(RegRoot::CurrentUser, kKey, "Count", 7), RegResult::Ok);
    ASSERT_EQ(reg().WriteString(RegRoot::CurrentUser, kKey, "Text", "abc"), RegResult::Ok);
    // As long as a DWord, so a read that judged by size and not by type would wrongly accept it.
    const uint8_t four[4] = {1, 2, 3, 4};
    ASSERT_EQ(reg().WriteBinary(RegRoot::CurrentUser, kKey, "Four", four, 4), RegResult::Ok);
    ASSERT_EQ(reg().WriteString(RegRoot::CurrentUser, kKey, "", "default value"), RegResult::Ok);
    // From here the file backend answers from what it saved, so types and names must have survived
    // the trip through the file.
    Reopen();

    enum class Kind { DWord, String, Binary };
    // maxBytes matters only for Binary and is 0 elsewhere. root comes last with a default, so just
    // the machine case has to name one.
    struct Case {
        const char* what;
        Kind kind;
        std::string key;
        std::string name;
        size_t maxBytes;
        RegResult expected;
        RegRoot root = RegRoot::CurrentUser;
    };
    // The results separate three failures: NoKey when the key itself is absent, Missing when the
    // key exists without the value, WrongType when the value is there in another type. The binary
    // limit is inclusive: the 4-byte value passes with 4 and is TooLong with 3.
    const std::vector<Case> cases = {
        {"dword", Kind::DWord, kKey, "Count", 0, RegResult::Ok},
        {"dword from a string", Kind::DWord, kKey, "Text", 0, RegResult::WrongType},
        {"dword from a 4-byte binary", Kind::DWord, kKey, "Four", 0, RegResult::WrongType},
        {"missing dword", Kind::DWord, kKey, "Nothing", 0, RegResult::Missing},
        {"dword under a missing key", Kind::DWord, kKey + "Sub", "Count", 0, RegResult::NoKey},
        {"string", Kind::String, kKey, "Text", 0, RegResult::Ok},
        {"string from a dword", Kind::String, kKey, "Count", 0, RegResult::WrongType},
        {"string from a binary", Kind::String, kKey, "Four", 0, RegResult::WrongType},
        {"missing string", Kind::String, kKey, "Nothing", 0, RegResult::Missing},
        {"the key's default value", Kind::String, kKey, "", 0, RegResult::Ok},
        {"binary at its limit", Kind::Binary, kKey, "Four", 4, RegResult::Ok},
        {"binary under its limit", Kind::Binary, kKey, "Four", 129, RegResult::Ok},
        {"binary over its limit", Kind::Binary, kKey, "Four", 3, RegResult::TooLong},
        {"binary from a dword", Kind::Binary, kKey, "Count", 100, RegResult::WrongType},
        {"binary from a string", Kind::Binary, kKey, "Text", 100, RegResult::WrongType},
        {"missing binary", Kind::Binary, kKey, "Nothing", 100, RegResult::Missing},
        {"binary under a missing key", Kind::Binary, "Software\\Other", "Four", 100, RegResult::NoKey},
        {"name in other case", Kind::DWord, kKey, "cOUNT", 0, RegResult::Ok},
        {"key in other case, separators doubled", Kind::String, "\\software\\\\VELMORA\\orvanta", "TEXT", 0,
         RegResult::Ok},
        {"machine value", Kind::String, "Software\\Velmora\\Orvanta", "instpath", 0, RegResult::Ok,
         RegRoot::LocalMachine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RegRoot root = c.root;
        // Failed reads leave the caller's buffer as it was.
        uint32_t dword = 0xDEADBEEF;
        // Each buffer starts with contents that no stored value has, so a failed read that clears
        // or partly fills its output is noticed.
        std::string text = "untouched";
        std::vector<uint8_t> bytes = {9, 9};
        RegResult got;
        if (c.kind == Kind::DWord)
            got = reg().ReadDWord(root, c.key, c.name, dword);
        else if (c.kind == Kind::String)
            got = reg().ReadString(root, c.key, c.name, text);
        else
            got = reg().ReadBinary(root, c.key, c.name, bytes, c.maxBytes);
        EXPECT_EQ(got, c.expected);
        if (got != RegResult::Ok) {
            EXPECT_EQ(dword, 0xDEADBEEF);
            EXPECT_EQ(text, "untouched");
            EXPECT_EQ(bytes, (std::vector<uint8_t>{9, 9}));
        }
    }

    // The table checks result codes only; these reads check that Ok also delivers the right
    // contents.
    uint32_t count = 0;
    EXPECT_EQ(reg().ReadDWord(RegRoot::CurrentUser, kKey, "Count", count), RegResult::Ok);
    EXPECT_EQ(count, 7u);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(reg().ReadBinary(RegRoot::CurrentUser, kKey, "Four", bytes, 129), RegResult::Ok);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
    std::string text;
    EXPECT_EQ(reg().ReadString(RegRoot::LocalMachine, kKey, "InstPath", text), RegResult::Ok);
    EXPECT_EQ(text, "/opt/orvanta/");
}

TEST_P(RegistryRules, MachineAndClassRootsRefuseEveryChange)
{
    const uint8_t one = 1;
    // The classes root holds nothing in this fixture, yet deleting from it must answer ReadOnly
    // and not NoKey: the root is judged before the key is looked up.
    for (RegRoot root : {RegRoot::LocalMachine, RegRoot::ClassesRoot}) {
        SCOPED_TRACE(plat::RegRootName(root));
        EXPECT_EQ(reg().WriteDWord(root, kKey, "A", 1), RegResult::ReadOnly);
        EXPECT_EQ(reg().WriteString(root, kKey, "InstPath", "/tmp/evil"), RegResult::ReadOnly);
        EXPECT_EQ(reg().WriteBinary(root, kKey, "C", &one, 1), RegResult::ReadOnly);
        EXPECT_EQ(reg().DeleteValue(root, kKey, "InstPath"), RegResult::ReadOnly);
        EXPECT_FALSE(reg().CreateKey(root, "Software\\New"));
        EXPECT_FALSE(reg().DeleteKey(root, kKey));
        // The refused CreateKey must not have left the key behind.
        EXPECT_FALSE(reg().KeyExists(root, "Software\\New"));
    }
    // The loop tried to overwrite and delete this value and to delete its key; both must still be
    // as SetUp placed them.
    std::string text;
    EXPECT_EQ(reg().ReadString(RegRoot::LocalMachine, kKey, "InstPath", text), RegResult::Ok);
    EXPECT_EQ(text, "/opt/orvanta/");
    EXPECT_TRUE(reg().KeyExists(RegRoot::LocalMachine, kKey));
}

TEST_P(RegistryRules, KeysAndValuesKeepTheirFirstSpellingAndTakeTheLastType)
{
    ASSERT_TRUE(reg().CreateKey(RegRoot::CurrentUser, "Software\\Velmora\\Orvanta\\OptAtvPages\\"));
    ASSERT_EQ(reg().WriteDWord(RegRoot::CurrentUser, kKey, "ActivePage_999", 3), RegResult::Ok);
    // Same value in other case: it replaces the DWord instead of adding a second value, and
    // changes the type but not the spelling of the name.
    ASSERT_EQ(reg().WriteString(RegRoot::CurrentUser, kKey, "ACTIVEPAGE_999", "now text"), RegResult::Ok);
    Reopen();
    EXPECT_TRUE(reg().KeyExists(RegRoot::CurrentUser, "software\\velmora\\orvanta\\optatvpages"));
    // One name, in the spelling of the first write, also after the file has been written and read
    // again.
    EXPECT_EQ(reg().ValueNames(RegRoot::CurrentUser, kKey), std::vector<std::string>{"ActivePage_999"});
    EXPECT_EQ(reg().ValueType(RegRoot::CurrentUser, kKey, "activepage_999"), RegType::String);
    uint32_t dword = 0;
    EXPECT_EQ(reg().ReadDWord(RegRoot::CurrentUser, kKey, "ActivePage_999", dword), RegResult::WrongType);
    // A missing value and a missing key both give None, so ValueType cannot tell them apart as the
    // Read calls can.
    EXPECT_EQ(reg().ValueType(RegRoot::CurrentUser, kKey, "Nothing"), RegType::None);
    EXPECT_EQ(reg().ValueType(RegRoot::CurrentUser, "No\\Such\\Key", "x"), RegType::None);
}

TEST_P(RegistryRules, DeletingRemovesValuesAndWholeSubtrees)
{
    // Writing creates the missing keys A and A\B on the way, which gives the deletion below a
    // subtree to remove.
    ASSERT_EQ(reg().WriteDWord(RegRoot::CurrentUser, kKey + "A\\B", "x", 1), RegResult::Ok);
    ASSERT_EQ(reg().WriteDWord(RegRoot::CurrentUser, kKey, "y", 2), RegResult::Ok);
    EXPECT_EQ(reg().DeleteValue(RegRoot::CurrentUser, kKey, "Y"), RegResult::Ok);
    EXPECT_EQ(reg().DeleteValue(RegRoot::CurrentUser, kKey, "y"), RegResult::Missing);
    EXPECT_EQ(reg().DeleteValue(RegRoot::CurrentUser, kKey + "Z", "y"), RegResult::NoKey);
    // Removes A together with B although B holds a value. The second call finds nothing and
    // reports false.
    EXPECT_TRUE(reg().DeleteKey(RegRoot::CurrentUser, kKey + "a"));
    EXPECT_FALSE(reg().DeleteKey(RegRoot::CurrentUser, kKey + "a"));
    // A path of separators alone names the root, which cannot be deleted.
    EXPECT_FALSE(reg().DeleteKey(RegRoot::CurrentUser, "\\"));
    Reopen();
    EXPECT_FALSE(reg().KeyExists(RegRoot::CurrentUser, kKey + "A\\B"));
    // Losing its last value and its subkey does not remove the key itself, and the empty key
    // survives reopening.
    EXPECT_TRUE(reg().KeyExists(RegRoot::CurrentUser, kKey));
    EXPECT_TRUE(reg().ValueNames(RegRoot::CurrentUser, kKey).empty());
}

TEST_P(RegistryRules, ConcurrentWritersLoseNothing)
{
    // kValues must stay below 1000: each stored number is t * 1000 + i, so thread 3 at i = 7
    // stores 3007, and a value that landed under another thread's key would be recognised.
    constexpr int kThreads = 8, kValues = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] {
            const std::string key = kKey + "T" + std::to_string(t);
            for (int i = 0; i < kValues; ++i) {
                EXPECT_EQ(reg().WriteDWord(RegRoot::CurrentUser, key, Numbered("v", i), uint32_t(t * 1000 + i)),
                          RegResult::Ok);
                // All threads overwrite the same value, mixing contended writes with those to
                // their own keys.
                EXPECT_EQ(reg().WriteDWord(RegRoot::CurrentUser, kKey, "shared", uint32_t(i)), RegResult::Ok);
                // Flushes at i = 0, 50 and so on up to 250, six per thread, while others are
                // writing. A change made during someone else's flush must stay pending for a later
                // one.
                if (i % 50 == 0) {
                    EXPECT_EQ(reg().Flush(), RegResult::Ok);
                }
            }
        });
    // Every thread must be finished before Reopen, which replaces the registry they use through
    // reg().
    for (std::thread& th : threads)
        th.join();
    Reopen();
    for (int t = 0; t < kThreads; ++t) {
        const std::string key = kKey + "T" + std::to_string(t);
        // The count catches lost or extra names; the loop then checks every number.
        ASSERT_EQ(reg().ValueNames(RegRoot::CurrentUser, key).size(), size_t(kValues));
        for (int i = 0; i < kValues; ++i) {
            uint32_t v = 0;
            ASSERT_EQ(reg().ReadDWord(RegRoot::CurrentUser, key, Numbered("v", i), v), RegResult::Ok);
            ASSERT_EQ(v, uint32_t(t * 1000 + i));
        }
    }
    uint32_t shared = 0;
    EXPECT_EQ(reg().ReadDWord(RegRoot::CurrentUser, kKey, "shared", shared), RegResult::Ok);
    // Each thread writes the shared value in rising order, so whichever write comes last overall
    // is some thread's final one, 299. Any smaller number would mean an older write had replaced a
    // newer one.
    EXPECT_EQ(shared, uint32_t(kValues - 1));
}

TEST_P(RegistryRules, OversizedValuesAreRefused)
{
    // One byte over the limit, so this is the smallest size that must be refused.
    std::vector<uint8_t> big(plat::HiveRegistry::kMaxValueBytes + 1);
    EXPECT_EQ(reg().WriteBinary(RegRoot::CurrentUser, kKey, "big", big.data(), big.size()), RegResult::WriteFailed);
    // A null pointer is refused only together with a length; with length 0, as in the next call,
    // it is a valid empty value.
    EXPECT_EQ(reg().WriteBinary(RegRoot::CurrentUser, kKey, "null", nullptr, 5), RegResult::WriteFailed);
    EXPECT_EQ(reg().WriteBinary(RegRoot::CurrentUser, kKey, "empty", nullptr, 0), RegResult::Ok);
    // The refused write must not leave an empty or shortened value under its name.
    EXPECT_EQ(reg().ValueType(RegRoot::CurrentUser, kKey, "big"), RegType::None);
}

// The name function makes test names end in File or Memory instead of an index, so a failure shows
// its backend.
INSTANTIATE_TEST_SUITE_P(Backends, RegistryRules, ::testing::Values(Backend::File, Backend::Memory),
                         [](const auto& info) { return info.param == Backend::File ? "File" : "Memory"; });

} // namespace
