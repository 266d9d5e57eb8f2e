/*
 * Opens recordings, images, folders and system tools in other programs, and asks the system to
 * power off. The search functions return a full path, or an empty string when nothing fits; the
 * functions that act pass such a path to the platform's system layer and show a translated message
 * when that fails. Playing, viewing and opening the folder all work on the process's current
 * directory, so whoever changes that directory changes what they find.
 */
#include "core/CompanionPrograms.h"

#include "core/Folders.h"
#include "core/LanguageFile.h"
#include "core/MessageBoxes.h"
#include "core/TextTrim.h"
#include "platform/Platform.h"
#include "platform/registry/Registry.h"
#include "platform/system/System.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// Follows symbolic links, so a link to a regular file counts and a folder does not.
bool IsRegularFile(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Doubles the buffer while the path does not fit. Any other error, or a path too long even for 2
// MiB, gives an empty string.
std::string CurrentDir()
{
    std::vector<char> buf(4096);
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE || buf.size() > (1u << 20))
            return {};
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

void ShowError(const std::string& text)
{
    ShowMsgBox("", text, 1);
}

} // namespace

// The newest recording by modification time, compared to the nanosecond. Directory order is not
// defined, so equal times are settled by the greater path: of a.avi and b.avi written at the same
// instant, b.avi wins whichever is read first.
std::string FindLastRecording(const std::string& folder)
{
    const std::string dir = WithTrailingSlash(TrimBlanks(folder));
    DIR* d = dir.empty() ? nullptr : ::opendir(dir.c_str());
    if (!d)
        return {};
    std::string best;
    struct timespec bestTime {};
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        bool recording = false;
        // The name must be longer than the extension, so a file named just like an extension is
        // not a recording.
        for (const char* ext : kRecordingExtensions)
            recording = recording || (name.size() > std::string_view(ext).size() && EndsWithNoCase(name, ext));
        struct stat st {};
        if (!recording || ::stat((dir + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const auto& t = st.st_mtim;
        const bool newer = best.empty() || t.tv_sec > bestTime.tv_sec ||
                           (t.tv_sec == bestTime.tv_sec &&
                            (t.tv_nsec > bestTime.tv_nsec || (t.tv_nsec == bestTime.tv_nsec && dir + name > best)));
        if (newer) {
            best = dir + name;
            bestTime = t;
        }
    }
    ::closedir(d);
    return best;
}

// With showError false both failures are silent and only the result tells of them.
bool RunSiblingPlayer(bool showError)
{
    const std::string recording = FindLastRecording(CurrentDir());
    if (recording.empty()) {
        if (showError)
            ShowError(LangStr("QX_System", "NoRecordingToPlay"));
        return false;
    }
    if (plat::System().OpenWithDesktop(recording) == plat::OpenResult::Started)
        return true;
    if (showError)
        ShowError(LangStr("QX_System", "NoDesktopOpener"));
    return false;
}

// Tries the known monitors in list order and starts the first one installed. If that one fails to
// start, the search ends with a message; the later ones are not tried. The names gathered on the
// way are shown only when none was found.
bool RunCpuUsageTool()
{
    std::string names;
    for (const char* name : kSystemMonitors) {
        const std::string path = plat::System().FindProgram(name);
        if (path.empty()) {
            names += names.empty() ? "" : ", ";
            names += name;
            continue;
        }
        if (plat::System().StartProgram({path}, {}).started)
            return true;
        ShowError(LangStr("QX_System", "SystemMonitorFailed") + "\r\n" + path);
        return false;
    }
    ShowError(LangStr("QX_System", "NoSystemMonitor") + "\r\n" + names);
    return false;
}

// The force argument has no effect. True means the request was accepted, not that the machine is
// already off; a refusal is shown with the system's own reason.
bool RunShutdownTool(bool /*force*/)
{
    const plat::PowerOffAnswer answer = plat::System().PowerOff();
    if (answer.accepted)
        return true;
    ShowError(LangStr("QX_System", "ShutdownRefused") + "\r\n" + answer.reason);
    return false;
}

// Stops at the first match in directory order, so with several matching files which one is
// returned is not defined. A blank folder or extension finds nothing.
std::string FindFirstFileByExt(const std::string& folder, const std::string& ext)
{
    const std::string dir = WithTrailingSlash(TrimBlanks(folder));
    const std::string suffix = TrimBlanks(ext);
    if (dir.empty() || suffix.empty())
        return {};
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return {};
    std::string found;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() > suffix.size() && EndsWithNoCase(name, suffix) && IsRegularFile(dir + name)) {
            found = dir + name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// The order is a preference: a .bmp is returned only when the folder has neither a .jpg nor a
// .jpeg.
std::string FindCaptureImage(const std::string& folder)
{
    for (const char* ext : {".jpg", ".jpeg", ".bmp"}) {
        std::string found = FindFirstFileByExt(folder, ext);
        if (!found.empty())
            return found;
    }
    return {};
}

// Reduces a command line to its program: "C:\Tools\View.exe" "%1", quotes included, becomes
// c:\tools\view.exe. Cutting behind .exe also removes the closing quote, so only the leading one
// is left to erase. Without .exe the arguments stay in the text.
std::string ProgramOfOpenCommand(const std::string& command)
{
    std::string text = LowerAscii(command);
    const size_t exe = text.find(".exe");
    if (exe != std::string::npos)
        text.resize(exe + 4);
    if (!text.empty() && text.front() == '"')
        text.erase(text.begin());
    return text;
}

// Takes two steps through the registry: the default value of the extension's key names a class,
// and that class holds the command. If .bmp names imgfile, the verb open leads to
// imgfile\shell\open\command. The result is empty unless the program exists as a regular file.
std::string GetRegisteredOpenCommand(const std::string& ext, const std::string& verb)
{
    plat::IRegistry* reg = &plat::Registry();
    const std::string extKey = TrimBlanks(ext);
    if (extKey.empty() || !reg->KeyExists(plat::RegRoot::ClassesRoot, extKey))
        return {};
    std::string className;
    if (reg->ReadString(plat::RegRoot::ClassesRoot, extKey, "", className) != plat::RegResult::Ok)
        return {};
    const std::string commandKey = className + "\\shell\\" + verb + "\\command";
    if (className.empty() || !reg->KeyExists(plat::RegRoot::ClassesRoot, commandKey))
        return {};
    std::string command;
    if (reg->ReadString(plat::RegRoot::ClassesRoot, commandKey, "", command) != plat::RegResult::Ok)
        return {};
    const std::string program = ProgramOfOpenCommand(command);
    return IsRegularFile(program) ? program : std::string();
}

// Without an image the folder itself becomes the target. A viewer registered for .bmp is used for
// each kind of target, also for a .jpg; the desktop's opener serves only when no viewer is
// registered.
void ViewLastImage()
{
    const std::string dir = CurrentDir();
    std::string target = FindCaptureImage(dir);
    if (target.empty())
        target = TrimBlanks(dir);
    const std::string viewer = TrimBlanks(GetRegisteredOpenCommand(".bmp", "open"));
    if (viewer.empty()) {
        if (plat::System().OpenWithDesktop(target) != plat::OpenResult::Started)
            ShowError(LangStr("QX_System", "NoDesktopOpener"));
    } else if (!plat::System().StartProgram({viewer, target}, {}).started) {
        ShowError(LangStr("QX_System", "ViewerFailed") + "\r\n" + viewer);
    }
}

// Opens the current directory; the argument has no effect.
void OpenSaveFolder(bool /*useExplorer*/)
{
    if (plat::System().OpenWithDesktop(CurrentDir()) != plat::OpenResult::Started)
        ShowError(LangStr("QX_System", "NoDesktopOpener"));
}
