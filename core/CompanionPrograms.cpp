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
#include <vector>

namespace {

bool IsRegularFile(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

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

bool StartCompanion(const char* name, std::vector<std::string> args)
{
    const std::string exe = GetAppDir() + name;
    if (!IsRegularFile(exe))
        return false;
    args.insert(args.begin(), exe);
    // The start's own result is not looked at: true means the program is there.
    plat::System().StartProgram(args, {});
    return true;
}

} // namespace

bool RunSiblingPlayer(bool showError)
{
    if (StartCompanion(kSiblingPlayerName, {CurrentDir()}))
        return true;
    if (showError)
        ShowMsgBox("", LangStr("Common", "NoExistQxPlayer"), 1);
    return false;
}

bool RunCpuUsageTool() { return StartCompanion(kCpuUsageToolName, {}); }

bool RunShutdownTool(bool force)
{
    return StartCompanion(kShutdownToolName, {force ? "/autoshutdown/force" : "/autoshutdown"});
}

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

std::string FindCaptureImage(const std::string& folder)
{
    for (const char* ext : {".jpg", ".jpeg", ".bmp"}) {
        std::string found = FindFirstFileByExt(folder, ext);
        if (!found.empty())
            return found;
    }
    return {};
}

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

std::string GetRegisteredOpenCommand(const std::string& ext, const std::string& verb)
{
    plat::IRegistry* reg = plat::CurrentPlatform().registry;
    const std::string extKey = TrimBlanks(ext);
    if (!reg || extKey.empty() || !reg->KeyExists(plat::RegRoot::ClassesRoot, extKey))
        return {};
    std::string className;
    reg->ReadString(plat::RegRoot::ClassesRoot, extKey, "", className);
    const std::string commandKey = className + "\\shell\\" + verb + "\\command";
    if (className.empty() || !reg->KeyExists(plat::RegRoot::ClassesRoot, commandKey))
        return {};
    std::string command;
    reg->ReadString(plat::RegRoot::ClassesRoot, commandKey, "", command);
    const std::string program = ProgramOfOpenCommand(command);
    return IsRegularFile(program) ? program : std::string();
}

void ViewLastImage()
{
    const std::string dir = CurrentDir();
    std::string target = FindCaptureImage(dir);
    if (target.empty())
        target = TrimBlanks(dir);
    const std::string viewer = TrimBlanks(GetRegisteredOpenCommand(".bmp", "open"));
    if (viewer.empty())
        plat::System().OpenWithDesktop(target);
    else
        plat::System().StartProgram({viewer, target}, {});
}

void OpenSaveFolder(bool /*useExplorer*/)
{
    plat::System().OpenWithDesktop(CurrentDir());
}
