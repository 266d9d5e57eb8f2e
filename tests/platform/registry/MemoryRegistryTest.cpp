// The test registry: its change log (compared with golden fixtures by the
// settings tests), preloading, and injected failures.
#include "platform/registry/MemoryRegistry.h"

#include <gtest/gtest.h>

namespace {

using plat::RegResult;
using plat::RegRoot;
using plat::RegType;

const std::string kKey = "Software\\Velmora\\Orvanta\\";

TEST(MemoryRegistry, LogsEachChangeInOrderWithTypeAndSize)
{
    plat::MemoryRegistry reg;
    // The contents don't matter here, only that the log reports the size, 44.
    const uint8_t record[44] = {};
    ASSERT_TRUE(reg.CreateKey(RegRoot::CurrentUser, kKey));
    ASSERT_TRUE(reg.CreateKey(RegRoot::CurrentUser, kKey)); // exists: no change, no entry
    ASSERT_EQ(reg.WriteDWord(RegRoot::CurrentUser, kKey, "b", 0x01020304), RegResult::Ok);
    ASSERT_EQ(reg.WriteString(RegRoot::CurrentUser, kKey, "a", "hello"), RegResult::Ok);
    ASSERT_EQ(reg.WriteBinary(RegRoot::CurrentUser, kKey, "c", record, sizeof record), RegResult::Ok);
    EXPECT_NE(reg.WriteDWord(RegRoot::LocalMachine, kKey, "refused", 1), RegResult::Ok); // read-only: not a change
    // Finds the value stored as "a", but the log line below shows the name as the caller spelled
    // it, "A".
    EXPECT_EQ(reg.DeleteValue(RegRoot::CurrentUser, kKey, "A"), RegResult::Ok);
    // The key still holds "b" and "c". Deleting it logs one entry for the key and none for the
    // values that go with it.
    EXPECT_TRUE(reg.DeleteKey(RegRoot::CurrentUser, kKey));

    // Keys also appear as passed in, with the trailing separator. Fixtures compared with this log
    // therefore depend on the caller's spelling.
    EXPECT_EQ(reg.WriteLogLines(), (std::vector<std::string>{
                                       "HKCU\\" + kKey + "|create",
                                       "HKCU\\" + kKey + "|b|DWord|4",
                                       "HKCU\\" + kKey + "|a|String|5",
                                       "HKCU\\" + kKey + "|c|Binary|44",
                                       "HKCU\\" + kKey + "|A|delete",
                                       "HKCU\\" + kKey + "|delete",
                                   }));
    const std::vector<plat::RegWriteRecord> log = reg.WriteLog();
    // Entry 0 is the key's creation, so entry 1 is the DWord. Its data is little-endian:
    // 0x01020304 gives 4, 3, 2, 1.
    EXPECT_EQ(log[1].data, (std::vector<uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(log[2].data, (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    reg.ClearWriteLog();
    EXPECT_TRUE(reg.WriteLog().empty());
}

TEST(MemoryRegistry, PreloadsAnyTypeIntoAnyRootWithoutLogging)
{
    // Preloading sets the starting state: it also fills roots that refuse normal writes, and it
    // must stay out of the log so that only changes under test appear there.
    plat::MemoryRegistry reg;
    reg.PreloadBinary(RegRoot::CurrentUser, kKey, "mistyped", {1, 2, 3, 4});
    reg.PreloadDWord(RegRoot::LocalMachine, kKey, "n", 9);
    reg.PreloadString(RegRoot::ClassesRoot, ".bmp", "", "Paint.Picture");
    reg.PreloadKey(RegRoot::ClassesRoot, "Paint.Picture\\shell\\open\\command");
    EXPECT_TRUE(reg.WriteLog().empty());

    uint32_t n = 0;
    // Four bytes are the size of a DWord, but the stored type decides, not the length.
    EXPECT_EQ(reg.ReadDWord(RegRoot::CurrentUser, kKey, "mistyped", n), RegResult::WrongType);
    EXPECT_EQ(reg.ReadDWord(RegRoot::LocalMachine, kKey, "n", n), RegResult::Ok);
    EXPECT_EQ(n, 9u);
    std::string cls;
    EXPECT_EQ(reg.ReadString(RegRoot::ClassesRoot, ".BMP", "", cls), RegResult::Ok);
    EXPECT_EQ(cls, "Paint.Picture");
    EXPECT_TRUE(reg.KeyExists(RegRoot::ClassesRoot, "paint.picture\\shell\\open\\command"));
    std::vector<uint8_t> raw;
    // Peek returns the type and, when given a buffer, the raw bytes whatever the type; names match
    // in any case here too.
    EXPECT_EQ(reg.Peek(RegRoot::CurrentUser, kKey, "MISTYPED", &raw), RegType::Binary);
    EXPECT_EQ(raw, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(MemoryRegistry, InjectedFailuresRefuseOnlyTheirValues)
{
    plat::MemoryRegistry reg;
    // Given in other case and without the trailing separator, yet it must match the write to kKey
    // and "State" below.
    reg.FailWritesTo(RegRoot::CurrentUser, "software\\velmora\\orvanta", "STATE");
    const uint8_t state[8] = {};
    EXPECT_EQ(reg.WriteBinary(RegRoot::CurrentUser, kKey, "State", state, 8), RegResult::WriteFailed);
    // Shares the beginning "State" with the failing name and still succeeds: the whole name has to
    // match.
    EXPECT_EQ(reg.WriteDWord(RegRoot::CurrentUser, kKey, "StateSize", 8), RegResult::Ok);
    // A refused write leaves no value and, as the log shows, no entry.
    EXPECT_EQ(reg.Peek(RegRoot::CurrentUser, kKey, "State"), RegType::None);
    EXPECT_EQ(reg.WriteLogLines(), std::vector<std::string>{"HKCU\\" + kKey + "|StateSize|DWord|4"});

    reg.FailAllWrites(true);
    EXPECT_EQ(reg.WriteDWord(RegRoot::CurrentUser, kKey, "Other", 1), RegResult::WriteFailed);
    // Creating a key counts as a write, so it fails as well.
    EXPECT_FALSE(reg.CreateKey(RegRoot::CurrentUser, "New"));
    reg.FailAllWrites(false);
    EXPECT_EQ(reg.WriteDWord(RegRoot::CurrentUser, kKey, "Other", 1), RegResult::Ok);

    reg.FailFlush(true);
    EXPECT_EQ(reg.Flush(), RegResult::WriteFailed);
    reg.FailFlush(false);
    EXPECT_EQ(reg.Flush(), RegResult::Ok);
    // Counts calls, not successes: one failed flush and one good one make 2.
    EXPECT_EQ(reg.FlushCount(), 2);
}

} // namespace
