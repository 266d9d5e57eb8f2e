#pragma once
// State shared between threads names the lock that guards it, and clang's
// -Wthread-safety checks every access (other compilers ignore the marks).
//
//   mutable plat::Mutex m_mutex;
//   int m_count GUARDED_BY(m_mutex) = 0;
//   void Bump() REQUIRES(m_mutex);          // called with the lock held
//   ... { plat::MutexLock lock(m_mutex); ++m_count; }

#include <mutex>

#if defined(__clang__)
#define ORVANTA_TSA(x) __attribute__((x))
#else
#define ORVANTA_TSA(x)
#endif

#define CAPABILITY(x) ORVANTA_TSA(capability(x))
#define SCOPED_CAPABILITY ORVANTA_TSA(scoped_lockable)
#define GUARDED_BY(x) ORVANTA_TSA(guarded_by(x))
#define PT_GUARDED_BY(x) ORVANTA_TSA(pt_guarded_by(x))
#define REQUIRES(...) ORVANTA_TSA(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) ORVANTA_TSA(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) ORVANTA_TSA(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ORVANTA_TSA(release_capability(__VA_ARGS__))

namespace plat {

// std::mutex with the marks the checker reads.
class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }
    // For a condition variable's wait, which the checker cannot follow.
    std::mutex& Native() { return m_mutex; }

private:
    std::mutex m_mutex;
};

// Holds a Mutex for its scope; a condition variable waits on Lock().
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : m_lock(mutex.Native()) {}
    ~MutexLock() RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;
    std::unique_lock<std::mutex>& Lock() { return m_lock; }

private:
    std::unique_lock<std::mutex> m_lock;
};

} // namespace plat
