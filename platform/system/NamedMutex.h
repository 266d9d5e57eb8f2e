#pragma once
// Named mutexes between processes of one user: a lock file per name in a
// private folder (the runtime folder), held with flock. The kernel drops the
// lock when its holder's process ends, however it ends. Lock files are left
// in place: removing one could let two holders lock different files.

#include "platform/system/System.h"

#include <string>

namespace plat {

class NamedMutex : public INamedMutex {
public:
    // Test and create in one step. `folder` must be a private folder.
    static MutexAttempt TryCreate(const std::string& folder, const std::string& name);
    // True while anyone holds it; this process's own holders count too.
    static bool Exists(const std::string& folder, const std::string& name);
    static std::string LockPath(const std::string& folder, const std::string& name);

    ~NamedMutex() override;
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;
    const std::string& Name() const override { return m_name; }

private:
    NamedMutex(std::string name, int fd) : m_name(std::move(name)), m_fd(fd) {}

    std::string m_name;
    int m_fd;
};

} // namespace plat
