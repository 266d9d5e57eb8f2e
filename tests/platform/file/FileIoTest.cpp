#include "platform/file/FileIo.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace file = plat::file;
using testsupport::TempDir;

namespace {

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t EntriesIn(const std::string& folder)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

} // namespace

TEST(FileIo, ReplaceKeepsTheOldFileWholeWhenItFails)
{
    TempDir dir;
    const std::string path = dir.file("store");
    ASSERT_EQ(file::ReplaceFile(path, std::string("first"), 0600), 0);
    EXPECT_EQ(Contents(path), "first");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(file::ReplaceFile(path, std::string("second")), 0);
    EXPECT_EQ(Contents(path), "second");
    EXPECT_EQ(EntriesIn(dir.path().string()), 1u) << "no temporary file is left";

    // A target that cannot be renamed over (a folder): the error comes back,
    // and no temporary file stays.
    const std::string folder = dir.file("folder");
    std::filesystem::create_directory(folder);
    std::ofstream(folder + "/inside") << "x";
    EXPECT_NE(file::ReplaceFile(folder, std::string("x")), 0);
    EXPECT_EQ(EntriesIn(dir.path().string()), 2u);
    // No folder to write in.
    EXPECT_EQ(file::ReplaceFile(dir.file("none/store"), std::string("x")), ENOENT);
}

TEST(FileIo, ReplaceOnAFullDiskReportsIt)
{
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    EXPECT_EQ(file::WriteAll(fd, block.data(), block.size()), ENOSPC);
    uint64_t done = 7;
    EXPECT_EQ(file::PWriteAll(fd, block.data(), block.size(), 0, &done), ENOSPC);
    EXPECT_EQ(done, 7u) << "nothing reached the file";
    ::close(fd);
}

TEST(FileIo, SyncLaterPutsTheFileInPlaceAndSyncsAtTheEnd)
{
    TempDir dir;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(file::ReplaceFile(dir.file("p" + std::to_string(i)), std::string("picture"), 0644, file::Sync::Later),
                  0);
    EXPECT_EQ(Contents(dir.file("p2")), "picture") << "in place before the sync";
    EXPECT_EQ(file::SyncPending(), 0);
    EXPECT_EQ(file::SyncPending(), 0) << "nothing is left pending";
    // A file that went before its sync is reported, not skipped.
    ASSERT_EQ(file::ReplaceFile(dir.file("gone"), std::string("x"), 0644, file::Sync::Later), 0);
    std::filesystem::remove(dir.file("gone"));
    EXPECT_EQ(file::SyncPending(), ENOENT);
}

TEST(FileIo, BoundedReadOfARegularFile)
{
    TempDir dir;
    const std::string path = dir.file("f");
    std::ofstream(path) << "0123456789";
    struct Case {
        size_t limit;
        file::Oversize oversize;
        int error;
        std::string bytes;
    };
    for (const Case& c : {Case{10, file::Oversize::Refuse, 0, "0123456789"},
                          Case{100, file::Oversize::Refuse, 0, "0123456789"},
                          Case{4, file::Oversize::Refuse, EFBIG, ""},
                          Case{4, file::Oversize::KeepPrefix, EFBIG, "0123"}}) {
        const file::ReadResult r = file::ReadRegularFile(path, c.limit, c.oversize);
        EXPECT_EQ(r.error, c.error) << c.limit;
        EXPECT_EQ(r.bytes, c.bytes) << c.limit;
    }
    EXPECT_EQ(file::ReadRegularFile(dir.file("none"), 10).error, ENOENT);
    EXPECT_EQ(file::ReadRegularFile(dir.path().string(), 10).error, EINVAL) << "a folder is not read";
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(file::ReadRegularFile(fifo, 10).error, EINVAL) << "a FIFO is never waited on";
    std::ofstream(dir.file("empty"));
    const file::ReadResult empty = file::ReadRegularFile(dir.file("empty"), 10);
    EXPECT_TRUE(empty.ok());
    EXPECT_EQ(empty.bytes, "");
}

// Space reserved past the end (as a writer reserves ahead) goes back, and
// the length and data stay.
TEST(FileIo, TrimReservationGivesBackWhatLiesPastTheEnd)
{
    TempDir dir;
    const std::string path = dir.file("recording");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string data(1 << 20, 'd');
    ASSERT_EQ(file::WriteAll(fd, data.data(), data.size()), 0);
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 64 << 20) != 0) {
        ::close(fd);
        GTEST_SKIP() << "this file system cannot reserve ahead";
    }
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    ASSERT_GT(uint64_t(st.st_blocks) * 512, uint64_t(32) << 20);
    ::close(fd);
    EXPECT_EQ(file::TrimReservation(path), 0);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), data.size());
    EXPECT_LT(uint64_t(st.st_blocks) * 512, data.size() + (2u << 20));
    EXPECT_EQ(Contents(path), data);
    EXPECT_EQ(file::TrimReservation(dir.file("none")), ENOENT);
}
