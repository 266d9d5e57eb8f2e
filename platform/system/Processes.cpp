/*
 * Starts child programs, decides what the desktop opener may be handed, searches a path list for a
 * program and maps priority classes to nice values and back. The functions share no state of their
 * own, so each can be called alone. Only SpawnProgram leaves something running after it returns: a
 * detached thread that waits for the child and then reports its status.
 */
#include "platform/system/Processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace plat {

// `onExit`, when given, gets the child's wait status on the reaping thread.
StartResult SpawnProgram(const std::vector<std::string>& argv, const std::string& workDir,
                         std::function<void(int status)> onExit)
{
    StartResult result;
    if (argv.empty() || argv[0].empty()) {
        result.error = EINVAL;
        return result;
    }
    // The pointers lead into argv's own strings, which must stay unchanged until the spawn call
    // returns; the list has to end with a null.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child, in this order, before the program is executed. The folder
    // change therefore comes first for a relative program such as ./tool, which is looked up from
    // workDir, and a folder that cannot be entered fails the spawn.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The actions of these two signals cannot be changed. The others are reset because ignored
    // signals and the blocked mask would otherwise pass through exec to the child.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    pid_t pid = 0;
    const bool search = argv[0].find('/') == std::string::npos;
    const int rc = search ? posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ)
                          : posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself; errno is not the place to look.
    if (rc != 0) {
        result.error = rc;
        return result;
    }
    // Without a wait the ended child would stay a zombie. The thread is detached, so onExit must
    // own or share what it uses; it is not called when waitpid fails.
    std::thread([pid, onExit = std::move(onExit)] {
        int status = 0;
        int r;
        while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (onExit && r == pid)
            onExit(status);
    }).detach();
    result.started = true;
    result.pid = pid;
    return result;
}

OpenTargetKind ClassifyOpenTarget(const std::string& target, const std::string& currentDir, std::string& arg)
{
    arg.clear();
    if (target.empty())
        return OpenTargetKind::Refused;
    // Unsigned, so that UTF-8 bytes from 0x80 up pass; as negative chars they would fall below
    // 0x20 and be refused.
    for (unsigned char c : target)
        if (c < 0x20 || c == 0x7f)
            return OpenTargetKind::Refused;

    if (target[0] != '/') {
        // A scheme is letters, then letters, digits, '+', '-' or '.', then ':'.
        size_t i = 0;
        auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
        if (isAlpha(target[0])) {
            while (i < target.size() &&
                   (isAlpha(target[i]) || (target[i] >= '0' && target[i] <= '9') || target[i] == '+' ||
                    target[i] == '-' || target[i] == '.'))
                ++i;
        }
        // A relative file named notes:1 reads as a scheme and is refused, whereas ./notes:1 begins
        // with no letter and goes on to the path branch.
        if (i > 0 && i < target.size() && target[i] == ':') {
            std::string scheme = target.substr(0, i);
            for (char& c : scheme)
                if (c >= 'A' && c <= 'Z')
                    c = char(c - 'A' + 'a');
            const std::string rest = target.substr(i + 1);
            const bool web = scheme == "http" || scheme == "https";
            const bool hasHost = rest.size() > 2 && rest.compare(0, 2, "//") == 0 && rest[2] != '/';
            if (!web || !hasHost || target.find(' ') != std::string::npos)
                return OpenTargetKind::Refused;
            arg = target;
            return OpenTargetKind::Url;
        }
    }
    std::string path = target;
    if (path[0] != '/') {
        if (currentDir.empty() || currentDir[0] != '/')
            return OpenTargetKind::Refused;
        path = currentDir + (currentDir.back() == '/' ? "" : "/") + path;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return OpenTargetKind::Refused;
    arg = path;
    return OpenTargetKind::Path;
}

bool DesktopOpenArgument(const std::string& target, std::string& arg)
{
    char cwd[4096];
    // When getcwd fails the folder is empty, which refuses relative targets but still lets URLs
    // and absolute paths through.
    const std::string currentDir = getcwd(cwd, sizeof cwd) ? cwd : "";
    return ClassifyOpenTarget(target, currentDir, arg) != OpenTargetKind::Refused;
}

std::string FindOnPath(const std::string& name, const char* pathList)
{
    if (name.empty() || name.find('/') != std::string::npos || !pathList)
        return {};
    const std::string list = pathList;
    size_t start = 0;
    // The <= lets a trailing empty entry count: for "/bin:" the second round starts at 5, the
    // list's size, and searches the current folder.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string dir = list.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        std::string candidate = dir;
        if (candidate.back() != '/')
            candidate += '/';
        candidate += name;
        struct stat st {};
        // The regular-file test is needed because folders commonly carry the execute bit too.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

int NiceForPriority(PriorityClass priority)
{
    switch (priority) {
    case PriorityClass::Idle:
        return 19;
    case PriorityClass::BelowNormal:
        return 10;
    case PriorityClass::Normal:
        return 0;
    case PriorityClass::AboveNormal:
        return -5;
    case PriorityClass::High:
        return -10;
    case PriorityClass::Realtime:
        return -20; // never a real-time scheduling class: that can starve the desktop
    }
    return 0;
}

PriorityClass PriorityForNice(int nice)
{
    // The cut-offs lie between the values NiceForPriority gives, so each class survives the round
    // trip: 10 is below 15 and gives BelowNormal, -10 lies between -15 and -7 and gives High. Only
    // exactly 0 is Normal; 1 is already BelowNormal.
    if (nice >= 15)
        return PriorityClass::Idle;
    if (nice > 0)
        return PriorityClass::BelowNormal;
    if (nice == 0)
        return PriorityClass::Normal;
    if (nice >= -7)
        return PriorityClass::AboveNormal;
    if (nice >= -15)
        return PriorityClass::High;
    return PriorityClass::Realtime;
}

} // namespace plat
