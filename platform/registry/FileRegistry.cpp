/*
 * Keeps registry roots in text files: a root is parsed into its hive in memory on first use, and
 * only the current user's hive is written back. LoadLocked notes for each root whether its file
 * was cut, unreadable or badly formed. FlushLocked reads that mark and moves a damaged file out of
 * the way before it replaces it. The methods ending in Locked expect the caller to hold m_mutex,
 * which the public calls and the destructor take.
 */
#include "platform/registry/FileRegistry.h"

#include <utility>

#include "platform/file/FileIo.h"
#include "platform/registry/RegistryText.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace plat {

namespace {

// HOME counts only as an absolute path; otherwise the user database is asked, and "/" is the last
// resort.
std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    struct passwd pw {};
    struct passwd* found = nullptr;
    // Holds the strings that `pw` points to, so the folder must be copied into the result before
    // this goes out of scope.
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".". MakeFolders relies on "/" and "." to
// end its recursion.
std::string ParentOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates the missing folders of `folder` (private to the user).
bool MakeFolders(const std::string& folder)
{
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    if (folder.empty() || folder == "/" || folder == ".")
        return false;
    if (!MakeFolders(ParentOf(folder)))
        return false;
    // EEXIST counts as success because another process may have made the folder since the stat
    // above.
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Missing is the normal state before a first save and is no damage; LoadLocked treats Truncated
// and Failed as damage.
enum class ReadOutcome { Read, Missing, Truncated, Failed };

ReadOutcome ReadWholeFile(const std::string& path, size_t maxBytes, std::string& out)
{
    ErrorOr<file::FilePrefix> r = file::ReadRegularFilePrefix(path, maxBytes);
    if (r.IsError()) {
        out.clear();
        return r.GetError().ErrnoOr() == ENOENT ? ReadOutcome::Missing : ReadOutcome::Failed;
    }
    out = std::move(r.Value().bytes);
    return r.Value().cut ? ReadOutcome::Truncated : ReadOutcome::Read;
}

// Keeps `path` under a free "<path>.damaged[.n]" name. A hard link leaves the
// old name in place until the new file replaces it; renaming without
// replacement is the fallback where links are not allowed.
// `kept` gets the name used ("" when nothing was left to keep).
bool KeepAside(const std::string& path, std::string* kept = nullptr)
{
    // Tries "x.damaged", then "x.damaged.1" up to "x.damaged.99", and gives up when all 100 names
    // are taken.
    for (int n = 0; n < 100; ++n) {
        std::string aside = path + ".damaged";
        if (n > 0) {
            aside += '.';
            aside += std::to_string(n);
        }
        if (kept)
            *kept = aside;
        if (link(path.c_str(), aside.c_str()) == 0)
            return true;
        if (errno == ENOENT) {
            if (kept)
                kept->clear();
            return true; // nothing left to keep
        }
        if (errno == EEXIST)
            continue;
        // RENAME_NOREPLACE keeps an earlier copy from being overwritten if its name was taken
        // since the link attempt; EEXIST then moves on to the next name.
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Replaced whole, private to the user; the folders are made first.
bool ReplaceFile(const std::string& path, const std::string& data)
{
    return MakeFolders(ParentOf(path)) && file::ReplaceFile(path, data, 0600).Ok();
}

} // namespace

RegistryPaths DefaultRegistryPaths()
{
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        config = xdg;
    else
        config = HomeFolder() + "/.config";
    return {config + "/velmora/hkcu.reg", "/etc/velmora/hklm.reg", "/etc/velmora/hkcr.reg"};
}

FileRegistry::FileRegistry(RegistryPaths paths) : m_paths(std::move(paths)) {}

// Uses FlushLocked because the lock is already held here.
FileRegistry::~FileRegistry()
{
    std::lock_guard lock(m_mutex);
    if (DirtyLocked(RegRoot::CurrentUser))
        (void)FlushLocked(); // a last try; the owner's Flush() is what reports
}

const std::string& FileRegistry::PathOf(RegRoot root) const
{
    switch (root) {
    case RegRoot::LocalMachine:
        return m_paths.localMachine;
    case RegRoot::ClassesRoot:
        return m_paths.classesRoot;
    case RegRoot::CurrentUser:
        break;
    }
    return m_paths.currentUser;
}

void FileRegistry::LoadLocked(RegRoot root)
{
    const std::string& path = PathOf(root);
    if (path.empty())
        return;
    std::string text;
    const ReadOutcome outcome = ReadWholeFile(path, kMaxFileBytes, text);
    if (outcome == ReadOutcome::Missing)
        return;
    // Text that was cut short is parsed too, so the entries that could be read stay usable
    // although the root is marked damaged.
    const bool intact = ParseHive(text, HiveLocked(root));
    m_damaged[Index(root)] = outcome != ReadOutcome::Read || !intact;
}

// Does not load the file: the answer is false until something else has touched the root.
bool FileRegistry::WasDamaged(RegRoot root)
{
    std::lock_guard lock(m_mutex);
    return m_damaged[Index(root)];
}

std::string FileRegistry::KeepDamagedAside()
{
    std::lock_guard lock(m_mutex);
    constexpr RegRoot root = RegRoot::CurrentUser;
    HiveLocked(root); // loads the file when nothing read it yet
    if (m_damaged[Index(root)]) {
        std::string kept;
        // On failure the mark stays set, so the next flush tries again before it overwrites
        // anything.
        if (!KeepAside(PathOf(root), &kept))
            return {};
        m_damaged[Index(root)] = false;
        return kept;
    }
    // A flush may have kept it aside already.
    return std::exchange(m_keptAside, std::string());
}

RegResult FileRegistry::Flush()
{
    std::lock_guard lock(m_mutex);
    return FlushLocked();
}

// The order protects the old data: the damaged file gets its second name first, then the new file
// replaces it, and only then is the hive marked clean. A failure on the way leaves it dirty, so a
// later flush repeats the work.
RegResult FileRegistry::FlushLocked()
{
    constexpr RegRoot root = RegRoot::CurrentUser;
    if (!DirtyLocked(root))
        return RegResult::Ok;
    const std::string& path = PathOf(root);
    if (path.empty())
        return RegResult::WriteFailed;
    if (m_damaged[Index(root)]) {
        if (!KeepAside(path, &m_keptAside))
            return RegResult::WriteFailed;
        // Cleared before the write, so that a retry after a failed write does not keep a second
        // copy.
        m_damaged[Index(root)] = false;
    }
    if (!ReplaceFile(path, SerializeHive(HiveLocked(root))))
        return RegResult::WriteFailed;
    SetDirtyLocked(root, false);
    return RegResult::Ok;
}

} // namespace plat
