#pragma once
// The real registry: one text file per root (see RegistryText.h). HKCU is
// read and written; HKLM and HKCR are only read. Each file is loaded on the
// first call that touches its root. Writes change memory; Flush() makes them
// durable by writing a temporary file beside the store, fsyncing it and
// renaming it over the old one. The destructor flushes unsaved changes.
//
// A damaged or unreadable HKCU file is not overwritten: what could be read
// is used, and at the next flush the old file is first kept beside the new
// one as "<file>.damaged" (".damaged.1", ... when that name is taken).
//
// Thread-safe: every call holds one mutex.

#include "platform/registry/RegistryHive.h"

#include <string>

namespace plat {

struct RegistryPaths {
    std::string currentUser;  // read-write
    std::string localMachine; // read-only
    std::string classesRoot;  // read-only
};

// $XDG_CONFIG_HOME/velmora/hkcu.reg (~/.config when unset or relative),
// /etc/velmora/hklm.reg, /etc/velmora/hkcr.reg.
RegistryPaths DefaultRegistryPaths();

class FileRegistry : public HiveRegistry {
public:
    explicit FileRegistry(RegistryPaths paths);
    ~FileRegistry() override;
    FileRegistry(const FileRegistry&) = delete;
    FileRegistry& operator=(const FileRegistry&) = delete;

    // Ok when nothing was unsaved or the new file is in place; WriteFailed
    // leaves the old file untouched and the changes pending.
    [[nodiscard]] RegResult Flush() override;

    // True when a root's file was found damaged at load (until a flush has
    // kept it aside). For diagnostics and tests.
    bool WasDamaged(RegRoot root);
    // Keeps a damaged HKCU file aside now (as the next flush would) and
    // returns the copy's path, or the copy a flush kept since the load, so
    // the user can be told once; "" when there is none.
    std::string KeepDamagedAside();

    // Files larger than this are read up to it and count as damaged.
    static constexpr size_t kMaxFileBytes = 64u << 20;

protected:
    void LoadLocked(RegRoot root) override;

private:
    [[nodiscard]] RegResult FlushLocked();
    const std::string& PathOf(RegRoot root) const;

    RegistryPaths m_paths;
    std::array<bool, 3> m_damaged{};
    std::string m_keptAside; // the copy a flush kept, until KeepDamagedAside tells it
};

} // namespace plat
