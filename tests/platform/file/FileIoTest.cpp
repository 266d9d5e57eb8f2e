/*
 * Checks the plat::file helpers against real files in a temporary folder: replacing a file,
 * writing to a full device, syncing later, reading within a limit and trimming reserved space.
 * Most checks go through Errno, which turns a result into a plain number, so success and a
 * particular failure are compared the same way. Contents and EntriesIn look at the disk
 * independently of the helpers under test.
 */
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

// Counts direct entries only, not what lies in subfolders; a leftover temporary file would raise
// the count.
size_t EntriesIn(const std::string& folder)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

// The errno of a failed call, 0 for one that worked.
template <class T> int Errno(const plat::ErrorOr<T>& r)
{
    // An error that carries no errno becomes -1, so it cannot be mistaken for success.
    return r.IsError() ? r.GetError().ErrnoOr(-1) : 0;
}

} // namespace

TEST(FileIo, ReplaceKeepsTheOldFileWholeWhenItFails)
{
    TempDir dir;
    const std::string path = dir.file("store");
    ASSERT_EQ(Errno(file::ReplaceFile(path, std::string("first"), 0600)), 0);
    EXPECT_EQ(Contents(path), "first");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds, leaving the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(Errno(file::ReplaceFile(path, std::string("second"))), 0);
    EXPECT_EQ(Contents(path), "second");
    EXPECT_EQ(EntriesIn(dir.path().string()), 1u) << "no temporary file is left";

    // A target that cannot be renamed over (a folder): the error comes back
    // with its step, and no temporary file stays.
    const std::string folder = dir.file("folder");
    std::filesystem::create_directory(folder);
    std::ofstream(folder + "/inside") << "x";
    const plat::ErrorOr<void> over = file::ReplaceFile(folder, std::string("x"));
    ASSERT_TRUE(over.IsError());
    EXPECT_STREQ(over.GetError().Step(), "rename");
    // The two are "store" and "folder"; the file inside the folder is not counted.
    EXPECT_EQ(EntriesIn(dir.path().string()), 2u);
    // No folder to write in.
    EXPECT_EQ(Errno(file::ReplaceFile(dir.file("none/store"), std::string("x"))), ENOENT);
}

TEST(FileIo, ReplaceOnAFullDiskReportsIt)
{
    // Writes to /dev/full fail with ENOSPC, which gives a full disk without filling one.
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    const plat::ErrorOr<void> written = file::WriteAll(fd, block.data(), block.size());
    ASSERT_TRUE(written.IsError());
    EXPECT_TRUE(written.GetError().IsDiskFull());
    // Starts at a value other than 0, so a call that reset the count on failure would be noticed.
    uint64_t done = 7;
    EXPECT_EQ(Errno(file::PWriteAll(fd, block.data(), block.size(), 0, &done)), ENOSPC);
    EXPECT_EQ(done, 7u) << "nothing reached the file";
    ::close(fd);
}

// Each run keeps its own list: one run's sync neither takes nor reports
// another's files.
TEST(FileIo, SyncLaterPutsTheFileInPlaceAndSyncsAtTheEnd)
{
    TempDir dir;
    file::PendingSyncs run, other;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Errno(file::ReplaceFile(dir.file("p" + std::to_string(i)), std::string("picture"), 0644,
                                          file::Sync::Later(run))),
                  0);
    EXPECT_EQ(Contents(dir.file("p2")), "picture") << "in place before the sync";
    // This file belongs to the other list and is deleted before that list is synced, so only
    // other.SyncAll() may report it.
    ASSERT_EQ(Errno(file::ReplaceFile(dir.file("gone"), std::string("x"), 0644, file::Sync::Later(other))), 0);
    std::filesystem::remove(dir.file("gone"));
    EXPECT_EQ(Errno(run.SyncAll()), 0) << "the other run's missing file is not this run's";
    EXPECT_EQ(Errno(run.SyncAll()), 0) << "nothing is left pending";
    // A file that went before its sync is reported, not skipped.
    EXPECT_EQ(Errno(other.SyncAll()), ENOENT);
    // The failed sync emptied the list as well, so the same error is not reported twice.
    EXPECT_EQ(Errno(other.SyncAll()), 0);
}

TEST(FileIo, BoundedReadOfARegularFile)
{
    TempDir dir;
    const std::string path = dir.file("f");
    std::ofstream(path) << "0123456789";
    struct Case {
        size_t limit;
        int error;
        std::string bytes;
    };
    // The limit is inclusive: ten bytes pass with a limit of 10. With 4 the read fails with EFBIG
    // and hands out nothing, not the first four bytes.
    for (const Case& c : {Case{10, 0, "0123456789"}, Case{100, 0, "0123456789"}, Case{4, EFBIG, ""}}) {
        const plat::ErrorOr<std::string> r = file::ReadRegularFile(path, c.limit);
        EXPECT_EQ(Errno(r), c.error) << c.limit;
        EXPECT_EQ(r.ValueOr(""), c.bytes) << c.limit;
    }
    // Here a longer file is no error: limit 4 gives "0123" with cut set, while limit 10 gives the
    // whole file with cut clear.
    for (size_t limit : {4u, 10u}) {
        const plat::ErrorOr<file::FilePrefix> prefix = file::ReadRegularFilePrefix(path, limit);
        ASSERT_TRUE(prefix.Ok()) << limit;
        EXPECT_EQ(prefix.Value().bytes, std::string("0123456789").substr(0, limit));
        EXPECT_EQ(prefix.Value().cut, limit < 10) << limit;
    }
    EXPECT_EQ(Errno(file::ReadRegularFile(dir.file("none"), 10)), ENOENT);
    EXPECT_EQ(Errno(file::ReadRegularFile(dir.path().string(), 10)), EINVAL) << "a folder is not read";
    const std::string fifo = dir.file("fifo");
    // Nobody opens this FIFO for writing, so a plain blocking open for reading would hang the test
    // here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Errno(file::ReadRegularFile(fifo, 10)), EINVAL) << "a FIFO is never waited on";
    std::ofstream(dir.file("empty"));
    const plat::ErrorOr<std::string> empty = file::ReadRegularFile(dir.file("empty"), 10);
    // Success has to be checked by itself, because an empty file and a failure would both give ""
    // through ValueOr.
    ASSERT_TRUE(empty.Ok());
    EXPECT_EQ(empty.Value(), "");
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
    ASSERT_EQ(Errno(file::WriteAll(fd, data.data(), data.size())), 0);
    // Reserves 64 MiB from the start of the file, while FALLOC_FL_KEEP_SIZE leaves its length at
    // the 1 MiB just written.
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 64 << 20) != 0) {
        ::close(fd);
        GTEST_SKIP() << "this file system cannot reserve ahead";
    }
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    // st_blocks counts units of 512 bytes. More than 32 MiB in use shows that the reservation
    // really took hold; otherwise the check after trimming would prove nothing.
    ASSERT_GT(uint64_t(st.st_blocks) * 512, uint64_t(32) << 20);
    ::close(fd);
    EXPECT_EQ(Errno(file::TrimReservation(path)), 0);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), data.size());
    // The 2 MiB on top of the data leave room for the file system's own rounding, yet 3 MiB is far
    // below the 64 MiB reserved.
    EXPECT_LT(uint64_t(st.st_blocks) * 512, data.size() + (2u << 20));
    EXPECT_EQ(Contents(path), data);
    EXPECT_EQ(Errno(file::TrimReservation(dir.file("none"))), ENOENT);
}
