/*
 * Checks the reading side of the package format against files put together with PackageWriter: the
 * end marker, the records, the names allowed, and extraction into a folder. PackageFixture writes
 * a launcher image with a given package and opens an output folder; a PackageFile then reads the
 * records one after another, moving its position on as it goes. The tests therefore read in the
 * order the records were written. The broken records still have a valid end marker behind them, so
 * the record reading itself has to find the damage.
 */
#include "setup/lib/PackageFile.h"

#include "PackageWriter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace packagewriter;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace {

// A launcher image (the minimal ELF) with `package` and the end marker, and
// an output folder to extract into.
class PackageFixture {
public:
    explicit PackageFixture(const std::string& package, WithTrailer trailer = WithTrailer::Yes)
    {
        WriteLauncher(MinimalElf(), package, trailer, launcher());
        mkdir(out().c_str(), 0700);
        // Extraction works relative to this descriptor and not to a path, so the folder must exist
        // before the open.
        m_outFd = open(out().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~PackageFixture() { close(m_outFd); }
    std::string launcher() const { return m_dir.file("launcher"); }
    std::string out() const { return m_dir.file("out"); }
    std::string outFile(const std::string& name) const { return out() + "/" + name; }
    int outFd() const { return m_outFd; }
    const TempDir& dir() const { return m_dir; }

private:
    TempDir m_dir;
    int m_outFd = -1;
};

std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    // i * 7 alone would repeat after 256 bytes and look the same in each 1024-byte chunk. The slow
    // i / 251 term shifts it: byte 0 is 0, byte 1024 is (7168 + 4) & 0xFF = 4.
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 7 + i / 251) & 0xFF);
    return s;
}

TEST(SetupPackageFile, TrailerIsTheLastEightBytes)
{
    TempDir dir;
    const std::string path = dir.file("f");
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
    };
    // Only the last eight bytes count, so a marker without an image in front is valid here, while
    // one with an extra byte after it or with just seven of its bytes is not.
    const Case cases[] = {
        {"package and marker", MinimalElf() + TextRecord("x") + Trailer(), true},
        {"marker alone", Trailer(), true},
        {"no marker", MinimalElf() + TextRecord("x"), false},
        {"marker values swapped", MinimalElf() + U32(PackageTrailerSecond) + U32(PackageTrailerFirst), false},
        {"marker followed by a byte", MinimalElf() + Trailer() + "!", false},
        {"shorter than a marker", Trailer().substr(1), false},
        {"empty file", "", false},
    };
    for (const Case& c : cases) {
        testsupport::WriteFileBytes(path, c.bytes);
        EXPECT_EQ(HasValidTrailer(path), c.valid) << c.what;
    }
    EXPECT_FALSE(HasValidTrailer(dir.file("missing")));
}

TEST(SetupPackageFile, PlainNames)
{
    // 255 bytes is the longest name allowed. The backslash is refused although Linux permits it in
    // names, and the name with a NUL is given its length of 8, since a plain literal would end at
    // the NUL.
    const std::pair<std::string, bool> cases[] = {
        {"Setup.exe", true},
        {"velmora_setup_1.bin", true},
        {std::string(255, 'n'), true},
        {"a b", true},
        {"..x", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../evil", false},
        {"a/b", false},
        {"/etc/passwd", false},
        {"a\\b", false},
        {"tab\there", false},
        {"new\nline", false},
        {std::string("nul\0byte", 8), false},
        {"del\x7f", false},
        {std::string(256, 'n'), false},
    };
    for (const auto& [name, plain] : cases)
        EXPECT_EQ(IsPlainFileName(name), plain) << '"' << name << '"';
}

TEST(SetupPackageFile, ProgressIsTruncatedAndClamped)
{
    // The result is cut, not rounded: 2 of 3 is 66. A count past the total stays at 100, and a
    // total of 0 gives 100 without dividing. The last pair needs 64-bit arithmetic, as its total
    // is 2^32.
    EXPECT_EQ(ProgressPercent(0, 3), 0);
    EXPECT_EQ(ProgressPercent(1, 3), 33);
    EXPECT_EQ(ProgressPercent(2, 3), 66);
    EXPECT_EQ(ProgressPercent(3, 3), 100);
    EXPECT_EQ(ProgressPercent(9, 3), 100);
    EXPECT_EQ(ProgressPercent(0, 0), 100);
    EXPECT_EQ(ProgressPercent(4294967295u, 4294967296u), 99);
}

TEST(SetupPackageFile, RecordsReadInOrder)
{
    PackageFixture fx(TextRecord("Orvanta ZQ") + GroupHeader(2, 30) + FlagRecord(1) + TextRecord(""));
    PackageFile file;
    ASSERT_TRUE(file.open(fx.launcher()));
    std::string title;
    uint32_t count = 0, total = 0, flag = 0;
    ASSERT_TRUE(ReadTextRecord(file, title));
    EXPECT_EQ(title, "Orvanta ZQ");
    ASSERT_TRUE(ReadGroupHeader(file, count, total));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(total, 30u);
    ASSERT_TRUE(ReadFlagRecord(file, flag));
    EXPECT_EQ(flag, 1u);
    ASSERT_TRUE(ReadTextRecord(file, title));
    EXPECT_EQ(title, "");
    // The eight bytes of the end marker are still in the file but do not count as remaining.
    EXPECT_EQ(file.remaining(), 0u);
    // Nothing is read out of the end marker.
    EXPECT_FALSE(ReadFlagRecord(file, flag));
}

TEST(SetupPackageFile, TextRecordsThatDoNotReadBack)
{
    const std::string tagBytes = U32(PackageRecordTag);
    const std::string reversedTag = std::string(tagBytes.rbegin(), tagBytes.rend());
    struct Case {
        const char* what;
        std::string package;
        bool ok;
    };
    // The limit for a text is 255 bytes. In "text cut short" ten bytes are promised and three are
    // there; together with the eight marker bytes there would be eleven, so a reader that ran on
    // into the marker would wrongly succeed.
    const Case cases[] = {
        {"255 bytes", TextRecord(std::string(255, 't')), true},
        {"tag bytes a5 69 3f 1d", std::string("\xa5\x69\x3f\x1d", 4) + U32(1) + "t", true},
        {"256 bytes", TextRecord(std::string(256, 't')), false},
        {"length beyond the file", tagBytes + U32(0xFFFFFFF0u) + "t", false},
        {"tag in reversed byte order", reversedTag + U32(1) + "t", false},
        {"text cut short", tagBytes + U32(10) + "abc", false},
        {"length cut short", tagBytes + "\x01\x00", false},
        {"nothing", "", false},
    };
    for (const Case& c : cases) {
        PackageFixture fx(c.package);
        PackageFile file;
        ASSERT_TRUE(file.open(fx.launcher())) << c.what;
        std::string text;
        EXPECT_EQ(ReadTextRecord(file, text), c.ok) << c.what;
    }
}

TEST(SetupPackageFile, OpenNeedsAnImageAndRoomForTheMarker)
{
    TempDir dir;
    const std::string path = dir.file("f");
    PackageFile file;
    testsupport::WriteFileBytes(path, "not an image at all" + Trailer());
    EXPECT_FALSE(file.open(path));
    // An image whose own bytes reach into the last 8 bytes carries no package.
    testsupport::WriteFileBytes(path, MinimalElf().substr(0, 64));
    // The header is 64 bytes long and so is the file, but the marker needs the last eight, which
    // leaves 56.
    EXPECT_FALSE(file.open(path));
    EXPECT_FALSE(file.open(dir.file("missing")));
    testsupport::WriteFileBytes(path, MinimalElf() + Trailer());
    ASSERT_TRUE(file.open(path));
    EXPECT_EQ(file.remaining(), 0u);
}

TEST(SetupPackageFile, ExtractsFilesChunkByChunkWithProgress)
{
    struct Case {
        size_t size;
        std::vector<int> progress; // of a group whose total is 2049
    };
    // Progress is reported after each chunk of up to 1024 bytes, with the percentage cut to a
    // whole number: 1024 of 2049 is 49.97 and gives 49, 2048 gives 99. An empty file has no chunk
    // and so no report.
    const Case cases[] = {
        {0, {}},
        {1, {0}},
        {1024, {49}},
        {1025, {49, 50}},
        {2049, {49, 99, 100}},
    };
    for (const Case& c : cases) {
        const std::string data = Pattern(c.size);
        PackageFixture fx(FileRecord("f.bin", data));
        PackageFile file;
        ASSERT_TRUE(file.open(fx.launcher()));
        std::vector<int> seen;
        uint64_t done = 0;
        std::string name;
        ASSERT_TRUE(ExtractFileRecord(
            file, [&](int p) { seen.push_back(p); }, fx.outFd(), done, 2049, name))
            << c.size;
        EXPECT_EQ(name, "f.bin");
        EXPECT_EQ(done, c.size);
        EXPECT_EQ(seen, c.progress) << c.size;
        EXPECT_EQ(ReadFileBytes(fx.outFile("f.bin")), data) << c.size;
        struct stat st;
        ASSERT_EQ(stat(fx.outFile("f.bin").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(file.remaining(), 0u);
    }
}

TEST(SetupPackageFile, RefusesHostileNamesAndWritesNothingOutside)
{
    const std::string names[] = {"../escaped", "sub/escaped", "/tmp/escaped-abs", "..", ".", "", "a\\b",
                                 "line\nbreak", std::string(256, 'L')};
    for (const std::string& name : names) {
        PackageFixture fx(FileRecord(name, "payload"));
        // With the folder present, sub/escaped could really be created, so its absence shows that
        // the name was refused.
        mkdir((fx.out() + "/sub").c_str(), 0700);
        PackageFile file;
        ASSERT_TRUE(file.open(fx.launcher()));
        uint64_t done = 0;
        std::string seenName, error;
        EXPECT_FALSE(ExtractFileRecord(file, nullptr, fx.outFd(), done, 7, seenName, &error)) << name;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(done, 0u);
        EXPECT_NE(access(fx.dir().file("escaped").c_str(), F_OK), 0) << name;
        EXPECT_NE(access((fx.out() + "/sub/escaped").c_str(), F_OK), 0) << name;
    }
    EXPECT_NE(access("/tmp/escaped-abs", F_OK), 0);
}

TEST(SetupPackageFile, ReplacesLeftoversWithoutFollowingLinks)
{
    PackageFixture fx(FileRecord("ro.txt", "new") + FileRecord("link.txt", "new") + FileRecord("dir", "x"));
    testsupport::WriteFileBytes(fx.outFile("ro.txt"), "old");
    // An ordinary user cannot open a 0400 file for writing, so the leftover has to be removed and
    // made anew.
    chmod(fx.outFile("ro.txt").c_str(), 0400);
    const std::string victim = fx.dir().file("victim");
    testsupport::WriteFileBytes(victim, "precious");
    ASSERT_EQ(symlink(victim.c_str(), fx.outFile("link.txt").c_str()), 0);
    mkdir(fx.outFile("dir").c_str(), 0700);

    PackageFile file;
    ASSERT_TRUE(file.open(fx.launcher()));
    uint64_t done = 0;
    std::string name;
    EXPECT_TRUE(ExtractFileRecord(file, nullptr, fx.outFd(), done, 0, name));
    EXPECT_EQ(ReadFileBytes(fx.outFile("ro.txt")), "new");
    EXPECT_TRUE(ExtractFileRecord(file, nullptr, fx.outFd(), done, 0, name));
    struct stat st;
    // lstat looks at the entry itself; stat would follow a link that was still there and report a
    // regular file.
    ASSERT_EQ(lstat(fx.outFile("link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFileBytes(fx.outFile("link.txt")), "new");
    EXPECT_EQ(ReadFileBytes(victim), "precious");
    // A folder of the same name is not a file to replace.
    EXPECT_FALSE(ExtractFileRecord(file, nullptr, fx.outFd(), done, 0, name));
}

TEST(SetupPackageFile, ShortFileRecordsFail)
{
    const std::string tag = U32(PackageRecordTag);
    struct Case {
        const char* what;
        std::string package;
    };
    // In the first case 1024 of 1025 bytes are present, and the marker's first byte must not fill
    // the gap. The group header has the right tag, but read as a file record it gives a name
    // length of 1, the byte 01 as the name and just three bytes for the size.
    const Case cases[] = {
        {"data cut short", tag + U32(1) + "f" + U32(1025) + Pattern(1024)},
        {"size missing", tag + U32(1) + "f"},
        {"name cut short", tag + U32(5) + "f"},
        {"wrong tag", U32(0x1D3F69A6) + U32(1) + "f" + U32(0)},
        {"group header where a file should be", GroupHeader(1, 1)},
    };
    for (const Case& c : cases) {
        PackageFixture fx(c.package);
        PackageFile file;
        ASSERT_TRUE(file.open(fx.launcher()));
        uint64_t done = 0;
        std::string name;
        EXPECT_FALSE(ExtractFileRecord(file, nullptr, fx.outFd(), done, 0, name)) << c.what;
    }
}

} // namespace
