/*
 * Finds the per-user folders and turns arbitrary names into file names. The folder lookups return
 * a path with a trailing slash, so callers can append a file name directly; the two Resolve
 * functions return an empty string when no private folder can be had. They rest on
 * EnsurePrivateDir and IsPrivateDir, which accept a path only when it is a real directory of the
 * given owner without group or other access.
 */
#include "platform/system/Folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace plat {

namespace {

constexpr size_t kMaxSafeName = 120;

uint64_t Fnv1a(const std::string& text)
{
    // File and socket names depend on this value, so processes that meet at such a name must
    // compute it alike; other constants would give other names.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string Hex64(uint64_t v)
{
    static const char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4)
        out[size_t(i)] = digits[v & 15];
    return out;
}

bool CheckOpenedDir(int fd, uid_t owner, bool narrowMode)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != owner)
        return false;
    // 077 covers group and others: 0755 leaves 055 and is set to 0700 when narrowMode allows.
    // Working on the descriptor keeps the check and the change on the same directory.
    if ((st.st_mode & 077) != 0) {
        if (!narrowMode || fchmod(fd, 0700) != 0)
            return false;
    }
    return true;
}

bool CheckDir(const std::string& path, uid_t owner, bool narrowMode)
{
    // O_NOFOLLOW: a link planted in place of the folder fails here.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = CheckOpenedDir(fd, owner, narrowMode);
    close(fd);
    return ok;
}

std::string StripSlashes(std::string path)
{
    // A trailing slash would make open follow a symbolic link despite O_NOFOLLOW. The root "/"
    // stays whole.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string NameHash(const std::string& text)
{
    return Hex64(Fnv1a(text));
}

std::string UpperAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

std::string SafeFileName(const std::string& name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // A leading dot is escaped, so "." and ".." and hidden names cannot arise; "A/B" becomes
        // "A%2FB". The '%' itself is escaped too, which keeps different short names different.
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || (c == '.' && i > 0);
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (out.empty())
        out.push_back('%');
    if (out.size() > kMaxSafeName) {
        // 103 characters, '~' and 16 hash digits make 120. The hash covers the full name, so long
        // names that share a beginning still get different endings, barring a hash collision.
        out.resize(kMaxSafeName - 17);
        out += '~';
        out += Hex64(Fnv1a(name));
    }
    return out;
}

bool EnsurePrivateDir(const std::string& path, uid_t owner)
{
    const std::string dir = StripSlashes(path);
    if (dir.empty())
        return false;
    // An existing path passes this step; CheckDir then decides whether it is acceptable. Missing
    // parents are not created.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return CheckDir(dir, owner, true);
}

bool IsPrivateDir(const std::string& path, uid_t owner)
{
    const std::string dir = StripSlashes(path);
    return !dir.empty() && CheckDir(dir, owner, false);
}

std::string WithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string ExecutableDir()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    std::string path(buf, size_t(n));
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash + 1);
}

std::string HomeDir()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return WithSlash(home);
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return WithSlash(found->pw_dir);
    return "/";
}

std::string ConfigHomeDir()
{
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return WithSlash(config);
    return HomeDir() + ".config/";
}

std::string TempBaseDir()
{
    if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/')
        return WithSlash(tmp);
    return "/tmp/";
}

std::string DocumentsDirFrom(const std::string& configHome, const std::string& home)
{
    const std::string fallback = WithSlash(home) + "Documents/";
    std::ifstream in(WithSlash(configHome) + "user-dirs.dirs");
    std::string line;
    std::string found;
    while (std::getline(in, line)) {
        constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0)
            continue;
        std::string_view value(line);
        value.remove_prefix(start + key.size());
        if (value.size() < 2 || value.front() != '"')
            continue;
        std::string text;
        bool closed = false;
        for (size_t i = 1; i < value.size(); ++i) {
            if (value[i] == '"') {
                closed = true;
                break;
            }
            // A backslash makes the next character literal, so an escaped quote does not end the
            // value.
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            text += value[i];
        }
        if (!closed)
            continue;
        // With home "/home/u", "$HOME/Docs" becomes "/home/u/Docs"; substr(6) drops "$HOME/".
        if (text.rfind("$HOME/", 0) == 0)
            found = WithSlash(home) + text.substr(6);
        else if (text == "$HOME")
            found.clear(); // "disabled": use the ordinary place
        else if (!text.empty() && text[0] == '/')
            found = text;
        // anything else is not a valid entry; the last valid one counts
    }
    // A missing file also ends here, with found empty. A NUL inside would cut the path short once
    // passed to a system call.
    if (found.empty() || found.find('\0') != std::string::npos)
        return fallback;
    return WithSlash(found);
}

std::string ResolveRuntimeDir(const char* xdgRuntimeDir, const std::string& tmpBase, uid_t uid)
{
    // Only tested, not changed: a folder with group or other access is passed over rather than
    // narrowed.
    if (xdgRuntimeDir && xdgRuntimeDir[0] == '/' && IsPrivateDir(xdgRuntimeDir, uid))
        return WithSlash(xdgRuntimeDir);
    const std::string fallback = WithSlash(tmpBase) + "velmora-runtime-" + std::to_string(uid);
    if (EnsurePrivateDir(fallback, uid))
        return fallback + "/";
    return {};
}

std::string ResolveTempDir(const std::string& tmpBase, uid_t uid)
{
    const std::string fixed = WithSlash(tmpBase) + "orvanta-" + std::to_string(uid);
    if (EnsurePrivateDir(fixed, uid))
        return fixed + "/";
    // Reached when the fixed name is unusable, for example owned by another user. mkdtemp fills in
    // the X's in place and creates the folder with mode 0700; this name differs from run to run,
    // unlike the fixed one.
    std::string fresh = fixed + "-XXXXXX";
    if (mkdtemp(fresh.data()) && IsPrivateDir(fresh, uid))
        return fresh + "/";
    return {};
}

} // namespace plat
