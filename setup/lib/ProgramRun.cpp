/*
 * Runs one child program in a folder given by descriptor, keeps the caller's pump going while it
 * waits, and reports how the child ended. RunAndWait fills a RunResult that begins as not started
 * and not exited with code -1, so an early return already reads as a failure, and CheckPassed
 * reduces it to yes or no. FindInnerSetup looks up a program name through the same kind of folder
 * descriptor.
 */
#include "setup/lib/ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>

extern char** environ;

namespace {

constexpr int kPollMs = 100;

bool IsPlainFileAt(int folderFd, const std::string& name)
{
    struct stat st;
    return fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

int OpenPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    // The descriptor becomes readable when the process ends, which lets the wait loop sleep in
    // poll. A kernel without the call gives -1, and the loop then falls back to short sleeps.
    return int(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

} // namespace

std::string GetOwnExePath()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    // readlink writes no terminating zero, so the length has to come from its return value.
    return std::string(buf, size_t(n));
}

bool CheckPassed(const RunResult& result)
{
    // Exit status 0 is not a pass; a child ended by a signal fails as well, since its exitCode
    // stays -1.
    return result.started && result.exited && result.exitCode == CheckPassedExitCode;
}

RunResult RunAndWait(const std::string& program, const std::vector<std::string>& args, int folderFd,
                     const std::function<void()>& pump)
{
    RunResult result;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addfchdir_np(&actions, folderFd);
    // The child starts with ordinary signal handling, whatever ours is.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Ignored signals and the signal mask survive exec, so both are reset here; otherwise a
    // launcher that ignores SIGPIPE would pass that on.
    for (const int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return result;
    result.started = true;

    const int pidFd = OpenPidFd(pid);
    int status = 0;
    bool reaped = false;
    for (;;) {
        if (pump)
            pump();
        // WNOHANG returns at once while the child runs, so the loop gets back to pump.
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            reaped = true;
            break;
        }
        // Any other error, such as ECHILD, leaves the result started but with neither an exit code
        // nor a signal.
        if (r < 0 && errno != EINTR)
            break;
        if (pidFd >= 0) {
            pollfd p = {pidFd, POLLIN, 0};
            // Wakes when the child ends or after 100 ms, whichever is first; waitpid above decides
            // what happened, so poll's result is not needed.
            poll(&p, 1, kPollMs);
        } else {
            usleep(10 * 1000);
        }
    }
    if (pidFd >= 0)
        close(pidFd);
    if (reaped && WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    } else if (reaped && WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

std::string FindInnerSetup(int folderFd, const std::set<std::string>& extracted)
{
    static const std::string kSetupName = "Setup.exe";
    if (extracted.count(kSetupName) && IsPlainFileAt(folderFd, kSetupName))
        return kSetupName;
    // Only the comparison is lower-cased: "Velmora_Setup_2.exe" matches and is returned in its own
    // spelling.
    for (const std::string& name : extracted)
        if (Lower(name).find("velmora_setup_") != std::string::npos && IsPlainFileAt(folderFd, name))
            return name;
    return {};
}
