/*
 * Works out the program's, settings and temporary folders from what the system layer reports, and
 * tests, creates and picks folders on disk. Most paths pass through WithTrailingSlash, so callers
 * can append a file name directly.
 */
#include "core/Folders.h"

#include "core/TextTrim.h"
#include "platform/Platform.h"
#include "platform/system/Folders.h"
#include "platform/system/System.h"
#include "platform/vcl/Control.h"
#include "platform/vcl/Dialogs.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

bool IsDirectory(const std::string& path)
{
    // stat follows links, so a link to a folder counts as a folder.
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string WithTrailingSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder.push_back('/');
    return folder;
}

std::string AppDirFromExePath(const std::string& exePath)
{
    // A bare name has no folder and gives "", while "/tool" gives "/".
    const size_t slash = exePath.rfind('/');
    std::string dir;
    if (slash == std::string::npos)
        dir = "";
    else if (slash == 0)
        dir = "/";
    else
        dir = exePath.substr(0, slash);
    return TrimBlanks(WithTrailingSlash(dir));
}

// Where an installed program's data lies from its executable's folder
// (set by the build from the install folders).
#ifndef ORVANTA_INSTALLED_DATA_DIR
#define ORVANTA_INSTALLED_DATA_DIR "../share/orvanta-zq"
#endif

std::string AppDirFromExeDir(const std::string& exeDir, const std::string& installedData)
{
    const std::string beside = TrimBlanks(WithTrailingSlash(exeDir));
    if (beside.empty() || installedData.empty() || IsDirectory(beside + "Language"))
        return beside;
    // The relative part is resolved as text: "/usr/bin/" with "../share/app" becomes
    // "/usr/share/app/". The result is used only when "Language" is really there.
    const std::string installed =
        WithTrailingSlash(std::filesystem::path(beside + installedData).lexically_normal().string());
    return IsDirectory(installed + "Language") ? installed : beside;
}

std::string GetAppDir() { return AppDirFromExeDir(plat::System().ExeDir(), ORVANTA_INSTALLED_DATA_DIR); }

std::string GetSettingsDir() { return WithTrailingSlash(plat::System().ConfigDir()) + "velmora/"; }

// An empty result stays empty; adding a slash regardless would turn a failure into the root
// folder.
std::string GetTempDir() { return WithTrailingSlash(plat::System().TempDir()); }

bool IsFolderWritable(const std::string& folder)
{
    const std::string dir = WithTrailingSlash(TrimBlanks(folder));
    if (dir.empty())
        return false;
    // Names that are taken (by us earlier or by anyone else) are passed over,
    // never deleted: they are not ours.
    constexpr int kMaxProbes = 10000;
    for (int n = 0; n < kMaxProbes; ++n) {
        const std::string probe = dir + "Tp4062" + std::to_string(n) + ".tmp";
        // O_EXCL makes creating and testing for the name one step, so a file that exists is never
        // opened or emptied.
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
            return true;
        }
        // Only a taken name is worth another number. Any other error, such as no permission or a
        // missing folder, would come back for each name.
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool CreateDirTree(const std::string& path)
{
    // Tested before trimming, so an existing folder whose name begins or ends with a blank is
    // accepted as it is.
    if (IsDirectory(path))
        return true;
    const std::string trimmed = TrimBlanks(path);
    if (trimmed.empty())
        return false;
    auto makeOne = [](const std::string& prefix) {
        if (prefix.empty() || IsDirectory(prefix))
            return true; // the root of an absolute path, or there already
        // The second test covers another process making the folder between our check and mkdir.
        // The mode 0777 is narrowed by the user's umask.
        return ::mkdir(prefix.c_str(), 0777) == 0 || IsDirectory(prefix);
    };
    // Parents come first, since mkdir makes one level only: "/a/b" tries "", then "/a", and the
    // last line makes "/a/b".
    for (size_t pos = trimmed.find('/'); pos != std::string::npos; pos = trimmed.find('/', pos + 1))
        if (!makeOne(trimmed.substr(0, pos)))
            return false;
    return makeOne(trimmed);
}

std::string BrowseFolder(plat::TControl* owner, const std::string& title, const std::string& initialFolder)
{
    const std::string chosen =
        plat::Dialogs().BrowseFolder(owner ? owner->Widget() : nullptr, title, plat::NormalizeStartFolder(initialFolder));
    return chosen.empty() ? std::string() : WithTrailingSlash(chosen);
}
