/*
 * Checks how TCompConfig keeps codec states, one block of bytes per four-character code, in memory
 * and in CompConfig.dat. Hand-built files go through the load from disk and the load from memory,
 * which must agree. The store tests go the other way: each change is written at once, so they read
 * the file straight after the call or open a second store on the same folder. The last group gives
 * the store two folders and checks when an old file is taken over. Each test has a temporary
 * folder of its own, so no file passes from one to another.
 */
#include "core/CompConfig.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

// Taking an array of five accepts only literals of four characters plus the terminator. The bytes
// are copied as they stand, so the code keeps its letters in reading order in memory and in the
// file, whatever the machine's byte order.
uint32_t CC(const char (&s)[5])
{
    uint32_t v;
    std::memcpy(&v, s, 4);
    return v;
}

// Builds file bytes piece by piece.
struct Bytes {
    std::vector<uint8_t> b;
    // Numbers are added in the machine's own byte order. The file has the low byte first, so the
    // cases assume a little-endian machine.
    Bytes& u16(uint16_t v) { return raw(&v, 2); }
    Bytes& u32(uint32_t v) { return raw(&v, 4); }
    Bytes& f32(float v) { return raw(&v, 4); }
    // Each builder returns the object itself, so a whole file can be written as one chain.
    Bytes& raw(const void* p, size_t n)
    {
        b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        return *this;
    }
    // Ten bytes: two of magic, four of version, four of count. 21863 is 0x5567, which lies in the
    // file as 67 55. The count is free, so a case can claim more or fewer entries than follow.
    Bytes& header(uint32_t count, float version = 1.0f) { return u16(21863).f32(version).u32(count); }
    // The size field and the number of data bytes agree here. Cases that need them to differ write
    // the head with u32 or shorten the result with cut.
    Bytes& entry(const char (&fcc)[5], uint32_t size, uint8_t fill = 0xAB)
    {
        u32(CC(fcc)).u32(size);
        b.insert(b.end(), size, fill);
        return *this;
    }
    // Removes bytes from the end, to imitate a file that was not written fully. It must not be
    // asked for more than there are.
    Bytes& cut(size_t n)
    {
        b.resize(b.size() - n);
        return *this;
    }
};

// An entry that must be loaded; its data is the fill byte repeated size times.
struct Want {
    const char* fcc;
    uint32_t size;
    uint8_t fill;
};

// One file and what loading it must give. The name becomes part of the test's name, where
// GoogleTest takes only letters, digits and underscores, and it must not occur twice.
struct LoadCase {
    const char* name;
    std::vector<uint8_t> file;
    bool ok;
    std::vector<Want> entries;
};

// GoogleTest finds this by the argument's namespace and prints the name in place of up to 12000
// raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

// Whether the load succeeds depends on the header alone: a wrong magic, a newer version or a file
// too short for them gives false. Everything after it is forgiving: a missing count means no
// entries, and a broken entry ends the reading but keeps those before it. An entry that is too
// large, empty or uncompressed is passed over by its size, so the next one is still found. The
// version may exceed 1.0 by 0.0000005 but not by 0.00001.
const std::vector<LoadCase>& LoadCases()
{
    // Two cases by number. In TruncatedEntryDataDropped the second entry claims 8 bytes and 5 are
    // left after the cut, so it is dropped. In OversizedEntryRunningPastTheEnd its data would
    // begin at offset 10 + 12 + 8 = 30; adding 0xFFFFFFF0 in 32 bits would wrap to 14, back inside
    // the file, so the skip has to be checked against the bytes that remain.
    static const std::vector<LoadCase> cases = {
        {"OversizedEntryPassedOver", Bytes().header(2).entry("xvid", 4, 1).entry("divx", 12000, 2).b, true,
         {{"xvid", 4, 1}}},
        {"EntryAfterOversizedOneIsRead", Bytes().header(3).entry("divx", 12000, 2).entry("xvid", 4, 1).entry("mp43", 2, 3).b,
         true, {{"xvid", 4, 1}, {"mp43", 2, 3}}},
        {"CountBeyondEntriesLoadsThoseThere",
         Bytes().header(5).entry("aaaa", 1, 1).entry("bbbb", 2, 2).entry("cccc", 3, 3).b, true,
         {{"aaaa", 1, 1}, {"bbbb", 2, 2}, {"cccc", 3, 3}}},
        {"CountBelowEntriesStopsAtCount", Bytes().header(1).entry("aaaa", 1, 1).entry("bbbb", 2, 2).b, true,
         {{"aaaa", 1, 1}}},
        {"VersionWithinToleranceAccepted", Bytes().header(1, 1.0000005f).entry("xvid", 4, 1).b, true, {{"xvid", 4, 1}}},
        {"OlderVersionAccepted", Bytes().header(1, 0.5f).entry("xvid", 4, 1).b, true, {{"xvid", 4, 1}}},
        {"NewerVersionIgnored", Bytes().header(1, 1.5f).entry("xvid", 4, 1).b, false, {}},
        {"SlightlyNewerVersionIgnored", Bytes().header(1, 1.00001f).entry("xvid", 4, 1).b, false, {}},
        {"ForeignMagicIgnored", Bytes().u16(21864).f32(1.0f).u32(1).entry("xvid", 4, 1).b, false, {}},
        {"EmptyFile", {}, false, {}},
        {"OneByteFile", {0x67}, false, {}},
        {"HeaderWithoutCount", Bytes().u16(21863).f32(1.0f).b, true, {}},
        {"TruncatedEntryDataDropped", Bytes().header(2).entry("xvid", 4, 1).entry("divx", 8, 2).cut(3).b, true,
         {{"xvid", 4, 1}}},
        {"TruncatedEntryHeaderDropped", Bytes().header(2).entry("xvid", 4, 1).u32(CC("divx")).u16(8).b, true,
         {{"xvid", 4, 1}}},
        {"OversizedEntryRunningPastTheEnd", Bytes().header(2).entry("xvid", 4, 1).u32(CC("divx")).u32(0xFFFFFFF0).b,
         true, {{"xvid", 4, 1}}},
        {"EmptyEntrySkipped", Bytes().header(2).entry("xvid", 0).entry("divx", 2, 5).b, true, {{"divx", 2, 5}}},
        {"LimitIsInclusive", Bytes().header(2).entry("aaaa", 10000, 1).entry("bbbb", 10001, 2).b, true,
         {{"aaaa", 10000, 1}}},
        {"UncompressedEntriesNeverTaken", Bytes().header(3).entry("DIB ", 4, 1).entry("dib ", 4, 2).entry("xvid", 1, 3).b,
         true, {{"xvid", 1, 3}}},
        {"DuplicateKeepsTheFirst", Bytes().header(2).entry("xvid", 4, 1).entry("xvid", 6, 2).b, true, {{"xvid", 4, 1}}},
    };
    return cases;
}

class CompConfigLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(CompConfigLoad, FromFile)
{
    const LoadCase& c = GetParam();
    testsupport::TempDir dir;
    // The file is written for each case, also the empty one: that is a file of no bytes, not an
    // absent file.
    testsupport::WriteFileBytes(dir.file("CompConfig.dat"), std::string(c.file.begin(), c.file.end()));
    TCompConfig store(dir.str());
    EXPECT_EQ(store.LoadFromFile(), c.ok);
    // Stops the case on a different count, since the loop indexes both lists.
    ASSERT_EQ(store.Entries().size(), c.entries.size());
    for (size_t i = 0; i < c.entries.size(); ++i) {
        const TCompConfig::Entry& e = store.Entries()[i];
        // The cast gives CC the array type it asks for. It holds only because the table's codes
        // are literals of four characters with their terminator.
        EXPECT_EQ(e.FourCC, CC(*reinterpret_cast<const char(*)[5]>(c.entries[i].fcc))) << i;
        EXPECT_EQ(e.Size, c.entries[i].size) << i;
        ASSERT_EQ(e.Data.size(), e.Size);
        EXPECT_EQ(e.Data, std::vector<uint8_t>(e.Size, c.entries[i].fill)) << i;
    }
    // The in-memory parse agrees with the file parse.
    TCompConfig mem(dir.str());
    // Loading from memory takes the same bytes without the file, so a difference here points to
    // the reading of the file and not to the parsing.
    EXPECT_EQ(mem.LoadFromBytes(c.file.data(), c.file.size()), c.ok);
    EXPECT_EQ(mem.Entries().size(), c.entries.size());
}

INSTANTIATE_TEST_SUITE_P(Files, CompConfigLoad, ::testing::ValuesIn(LoadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class CompConfigStore : public ::testing::Test {
protected:
    std::vector<uint8_t> FileBytes()
    {
        const std::string s = testsupport::ReadFileBytes(store.FilePath());
        return std::vector<uint8_t>(s.begin(), s.end());
    }
    bool FileExists() { return std::filesystem::exists(store.FilePath()); }
    // The codes in the order of the store's list, which is also the order in the file.
    std::vector<std::string> FourCCs()
    {
        std::vector<std::string> out;
        for (const auto& e : store.Entries())
            out.emplace_back(reinterpret_cast<const char*>(&e.FourCC), 4);
        return out;
    }

    // Declared before the store, which is built from its path; the folder is also removed only
    // after the store is gone.
    testsupport::TempDir dir;
    TCompConfig store{dir.str()};
};

TEST_F(CompConfigStore, FileLayoutIsExact)
{
    const uint8_t state[3] = {7, 8, 9};
    (void)store.StoreState(CC("xvid"), 3, state);
    // Low byte first throughout: magic 67 55, version 1.0 as 00 00 80 3F, count 1, the code's four
    // letters, size 3, then the data. There is no padding, so the file is 21 bytes long.
    const std::vector<uint8_t> want = {0x67, 0x55, 0x00, 0x00, 0x80, 0x3F, 1, 0, 0, 0, 'x', 'v', 'i', 'd', 3, 0, 0, 0, 7, 8, 9};
    EXPECT_EQ(FileBytes(), want);
    EXPECT_FLOAT_EQ(store.Version(), 1.0f);
}

TEST_F(CompConfigStore, UncompressedIsNeverStoredNorWritten)
{
    const uint8_t state[4] = {};
    (void)store.StoreState(CC("DIB "), 4, state);
    (void)store.StoreState(CC("dib "), 4, state);
    // Recalling an unknown code normally remembers the caller's state, so this path too must turn
    // the uncompressed code away.
    uint8_t buf[4] = {1, 1, 1, 1};
    (void)store.RecallState(CC("DIB "), 4, buf);
    EXPECT_TRUE(store.Entries().empty());
    // Not even an empty header is written.
    EXPECT_FALSE(FileExists());
}

TEST_F(CompConfigStore, SameSizeOverwritesInPlaceOtherSizeMovesToTheEnd)
{
    // Three different fill values, so the data shows which call it came from.
    std::vector<uint8_t> a(16, 1), b(16, 2), c(20, 3);
    (void)store.StoreState(CC("xvid"), 16, a.data());
    (void)store.StoreState(CC("divx"), 4, a.data());
    (void)store.StoreState(CC("xvid"), 16, b.data());
    EXPECT_EQ(FourCCs(), (std::vector<std::string>{"xvid", "divx"}));
    EXPECT_EQ(store.Entries()[0].Data, b);
    (void)store.StoreState(CC("xvid"), 20, c.data());
    // A state of another size is taken out and added at the end, so the positions change and
    // nobody may hold on to an index across a store.
    EXPECT_EQ(FourCCs(), (std::vector<std::string>{"divx", "xvid"}));
    EXPECT_EQ(store.Entries()[1].Data, c);

    // A second store sees only the file, which shows that the new order and data were written and
    // not just kept in memory.
    TCompConfig reread(dir.str());
    ASSERT_TRUE(reread.LoadFromFile());
    ASSERT_EQ(reread.Entries().size(), 2u);
    EXPECT_EQ(reread.Entries()[1].Data, c);
}

TEST_F(CompConfigStore, SizeZeroOrNoBufferForgets)
{
    // Either sign is enough to forget a state: size 0 with a buffer given, or no buffer with a
    // size given.
    const uint8_t s[2] = {1, 2};
    (void)store.StoreState(CC("xvid"), 2, s);
    (void)store.StoreState(CC("divx"), 2, s);
    (void)store.StoreState(CC("xvid"), 0, s);
    EXPECT_EQ(FourCCs(), std::vector<std::string>{"divx"});
    (void)store.StoreState(CC("divx"), 2, nullptr);
    EXPECT_TRUE(store.Entries().empty());
    // Removing the last entry writes the file again with a count of 0. If it were left alone, the
    // next start would bring the state back.
    EXPECT_EQ(FileBytes(), (std::vector<uint8_t>{0x67, 0x55, 0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0}));
}

TEST_F(CompConfigStore, RecallCopiesAMatchingStateWithoutWriting)
{
    const uint8_t s[3] = {4, 5, 6};
    (void)store.StoreState(CC("xvid"), 3, s);
    // With the file gone, any write during the recall would make it appear again.
    std::filesystem::remove(store.FilePath());
    uint8_t buf[3] = {};
    (void)store.RecallState(CC("xvid"), 3, buf);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 3), (std::vector<uint8_t>{4, 5, 6}));
    EXPECT_FALSE(FileExists());
}

TEST_F(CompConfigStore, RecallWithoutMatchRemembersTheCallersState)
{
    const uint8_t s[3] = {4, 5, 6};
    (void)store.StoreState(CC("xvid"), 3, s);
    // A stored state of three bytes does not fit the caller's two. The caller's buffer is left as
    // it is and its content becomes the new state, in place of the old one.
    uint8_t other[2] = {9, 9};
    (void)store.RecallState(CC("xvid"), 2, other); // size differs
    EXPECT_EQ(std::vector<uint8_t>(other, other + 2), (std::vector<uint8_t>{9, 9}));
    uint8_t fresh[1] = {7};
    (void)store.RecallState(CC("mp43"), 1, fresh);
    TCompConfig reread(dir.str());
    ASSERT_TRUE(reread.LoadFromFile());
    // Two entries and not three: the two-byte state replaced the earlier one of the same code.
    ASSERT_EQ(reread.Entries().size(), 2u);
    EXPECT_EQ(reread.Entries()[0].Data, (std::vector<uint8_t>{9, 9}));
    EXPECT_EQ(reread.Entries()[1].Data, (std::vector<uint8_t>{7}));
}

// The load takes 1 to 10000 bytes per entry: a state at the limit goes to
// the file and comes back; one above it is refused whole, so nothing is
// written that a restart would lose.
TEST_F(CompConfigStore, WhatIsStoredIsWhatTheLoadReadsBack)
{
    const std::vector<uint8_t> atLimit(TCompConfig::kMaxLoadedEntryBytes, 1);
    const std::vector<uint8_t> before(8, 3);
    ASSERT_EQ(store.StoreState(CC("xvid"), uint32_t(atLimit.size()), atLimit.data()), TCompConfig::StoreResult::Done);
    ASSERT_EQ(store.StoreState(CC("divx"), uint32_t(before.size()), before.data()), TCompConfig::StoreResult::Done);
    // Taken after both accepted stores, to compare with after the refused ones.
    const std::vector<uint8_t> fileBefore = FileBytes();

    const std::vector<uint8_t> over(TCompConfig::kMaxLoadedEntryBytes + 1, 2);
    EXPECT_EQ(store.StoreState(CC("divx"), uint32_t(over.size()), over.data()), TCompConfig::StoreResult::TooLarge);
    // A copy, because a recall may write into the buffer it is given.
    std::vector<uint8_t> overBuffer = over;
    // A recall without a match stores the caller's state, so it comes under the same limit.
    EXPECT_EQ(store.RecallState(CC("mp43"), uint32_t(overBuffer.size()), overBuffer.data()),
              TCompConfig::StoreResult::TooLarge);
    EXPECT_EQ(FileBytes(), fileBefore) << "a refused state changes nothing";
    ASSERT_EQ(FourCCs(), (std::vector<std::string>{"xvid", "divx"}));
    // The refused state has another size than the stored one, which would normally remove the old
    // entry first. The limit must be checked before that, or the refusal would lose the old state.
    EXPECT_EQ(store.Entries()[1].Data, before);

    TCompConfig reread(dir.str());
    ASSERT_TRUE(reread.LoadFromFile());
    ASSERT_EQ(reread.Entries().size(), store.Entries().size());
    for (size_t i = 0; i < store.Entries().size(); ++i)
        EXPECT_EQ(reread.Entries()[i].Data, store.Entries()[i].Data) << i;
}

TEST_F(CompConfigStore, ReplacesTheFileLeavingNoTemporaryBehind)
{
    const uint8_t s[2] = {1, 2};
    // Repeated, so that the file is also replaced when one is already there.
    for (int i = 0; i < 3; ++i)
        (void)store.StoreState(CC("xvid"), 2, s);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"CompConfig.dat"});
    // Masked to the permission bits: the owner may write, everybody may read.
    EXPECT_EQ(std::filesystem::status(store.FilePath()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0644));
}

TEST_F(CompConfigStore, AMissingFolderIsMadeAtTheFirstWrite)
{
    // Neither config nor velmora exists, so both levels have to be made. The folder is given
    // without a closing slash here and with one in the take-over test.
    TCompConfig fresh(dir.str() + "/config/velmora");
    const uint8_t s[2] = {1, 2};
    EXPECT_EQ(fresh.StoreState(CC("xvid"), 2, s), TCompConfig::StoreResult::Done);
    EXPECT_TRUE(std::filesystem::exists(dir.str() + "/config/velmora/CompConfig.dat"));
}

TEST_F(CompConfigStore, UnwritableFolderKeepsTheChangeInMemory)
{
    testsupport::WriteFileBytes(dir.file("file"), "x");
    // A plain file in the middle of the path stops the folder from being made even for root, which
    // missing write permission would not.
    TCompConfig lost(dir.str() + "/file/folder"); // a file where the folder would be made
    const uint8_t s[2] = {1, 2};
    EXPECT_EQ(lost.StoreState(CC("xvid"), 2, s), TCompConfig::StoreResult::NotWritten) << "said, and kept in memory";
    EXPECT_EQ(lost.Entries().size(), 1u);
    EXPECT_FALSE(lost.SaveToFile());
    // A failed load empties the list, so loading after NotWritten loses the state that was kept
    // only in memory.
    EXPECT_FALSE(lost.LoadFromFile());
    EXPECT_TRUE(lost.Entries().empty());
}

TEST_F(CompConfigStore, LoadReplacesWhatWasInMemory)
{
    const uint8_t s[2] = {1, 2};
    (void)store.StoreState(CC("xvid"), 2, s);
    // This store never loaded the file, so its write knows nothing of xvid and replaces the file
    // whole. The last writer wins; nothing is merged.
    TCompConfig other(dir.str());
    (void)other.StoreState(CC("divx"), 2, s); // rewrites the file with divx only
    ASSERT_TRUE(store.LoadFromFile());
    EXPECT_EQ(FourCCs(), std::vector<std::string>{"divx"});
}

// The file moved from the program folder (read-only once installed) to the
// user's own folder: an old file is taken over only while the user has none.
struct TakeOverCase {
    const char* name;
    // Empty stands for no file, so a file of no bytes cannot be described by this table.
    std::vector<uint8_t> own; // empty: no file in the own folder
    std::vector<uint8_t> old; // empty: no file in the old folder
    bool ownFolderExists;
    bool loaded;
    std::vector<std::string> fourCCs;
    bool ownBecomesOld; // the own file afterwards holds the old one's bytes
};

// Prints the name in place of the file bytes when a case fails.
void PrintTo(const TakeOverCase& c, std::ostream* os)
{
    *os << c.name;
}

class CompConfigTakeOver : public ::testing::TestWithParam<TakeOverCase> {};

TEST_P(CompConfigTakeOver, FromTheOldFolder)
{
    const TakeOverCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string own = dir.str() + "/config/velmora/";
    const std::string old = dir.str() + "/share/orvanta-zq/";
    std::filesystem::create_directories(old);
    if (c.ownFolderExists)
        std::filesystem::create_directories(own);
    if (!c.own.empty())
        testsupport::WriteFileBytes(own + "CompConfig.dat", std::string(c.own.begin(), c.own.end()));
    if (!c.old.empty())
        testsupport::WriteFileBytes(old + "CompConfig.dat", std::string(c.old.begin(), c.old.end()));
    // The old folder can be read and entered but not written, like an installed one. The take-over
    // must therefore copy and not move.
    std::filesystem::permissions(old, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);

    TCompConfig store(own, old);
    EXPECT_EQ(store.LoadFromFile(), c.loaded);
    std::vector<std::string> got;
    for (const auto& e : store.Entries())
        got.emplace_back(reinterpret_cast<const char*>(&e.FourCC), 4);
    EXPECT_EQ(got, c.fourCCs);
    EXPECT_EQ(store.FilePath(), own + "CompConfig.dat");

    // When neither file exists, the empty text read here matches the case's empty bytes.
    const std::string ownAfter = testsupport::ReadFileBytes(own + "CompConfig.dat");
    const std::vector<uint8_t>& wantOwn = c.ownBecomesOld ? c.old : c.own;
    EXPECT_EQ(ownAfter, std::string(wantOwn.begin(), wantOwn.end())) << "taken over whole, or left as it was";
    if (!c.old.empty()) {
        EXPECT_EQ(testsupport::ReadFileBytes(old + "CompConfig.dat"), std::string(c.old.begin(), c.old.end()));
    }

    // Once taken over, the own file is what a later start reads, even when
    // the old one changes (another copy of the program in that folder).
    if (c.ownBecomesOld) {
        // The owner gets write access back, because the old file is rewritten next.
        std::filesystem::permissions(old, std::filesystem::perms::owner_all);
        const std::vector<uint8_t> changed = Bytes().header(1).entry("divx", 2).b;
        testsupport::WriteFileBytes(old + "CompConfig.dat", std::string(changed.begin(), changed.end()));
        TCompConfig later(own, old);
        ASSERT_TRUE(later.LoadFromFile());
        ASSERT_EQ(later.Entries().size(), 1u);
        // Still the code that was taken over, not the divx just put into the old folder.
        EXPECT_EQ(later.Entries()[0].FourCC, CC("xvid"));
    }
    // Given back so that the temporary folder can be deleted with what is in it.
    std::filesystem::permissions(old, std::filesystem::perms::owner_all);
}

std::vector<TakeOverCase> TakeOverCases()
{
    // The two files hold different codes, so the loaded list tells which one was read.
    const std::vector<uint8_t> xvid = Bytes().header(1).entry("xvid", 4).b;
    const std::vector<uint8_t> divx = Bytes().header(1).entry("divx", 8).b;
    std::vector<uint8_t> foreign = divx;
    // Changing the first byte turns 67 into 98, so the magic no longer fits. Such an own file
    // still counts as present: the load fails, the list stays empty and the old file is not used.
    foreign[0] ^= 0xFF;
    return {
        {"OnlyTheOldFile", {}, xvid, true, true, {"xvid"}, true},
        {"OnlyTheOldFileAndNoConfigFolderYet", {}, xvid, false, true, {"xvid"}, true},
        {"TheOwnFileWins", divx, xvid, true, true, {"divx"}, false},
        {"ADamagedOwnFileIsNotReplacedByTheOldOne", foreign, xvid, true, false, {}, false},
        {"NeitherFile", {}, {}, true, false, {}, false},
    };
}

INSTANTIATE_TEST_SUITE_P(Files, CompConfigTakeOver, ::testing::ValuesIn(TakeOverCases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
