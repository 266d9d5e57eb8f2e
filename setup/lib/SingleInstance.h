#pragma once
// One launcher per user at a time: an flock lock file in the runtime folder.
#include <string>
#include <sys/types.h>

// XDG_RUNTIME_DIR when it is set, absolute and a private folder of `uid`;
// otherwise a private per-user folder "velmora-runtime-<uid>" under TMPDIR
// (else /tmp). Empty when neither can be had.
std::string RuntimeFolder(uid_t uid);

class SingleInstanceLock {
public:
    enum class State { Acquired, HeldElsewhere, Unavailable };

    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Opens or creates "<folder>/<name>.lock" and takes an exclusive
    // non-blocking flock on it, which tests and takes in one step. The lock
    // lasts while this object lives (and dies with the process). The file
    // itself is never removed: removing it would let two launchers lock two
    // different files.
    State acquire(const std::string& folder, const std::string& name);
    void release();

private:
    int m_fd = -1;
};
