#pragma once
// What both benchmarks do with the files they time.
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace bench {

// The file's data on the disk: a timing that ends before this has timed the cache.
inline bool FsyncPath(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

} // namespace bench
