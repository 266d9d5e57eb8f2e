/*
 * Starts a program with its stdin and stdout on pipes and lets a test read its output line by
 * line. The constructor sets the members only once the program has been spawned, so after a
 * failure ReadLine() gives an empty string and Finish() gives -1. ReadLine() keeps bytes beyond
 * the returned line in m_buffer for the next call. Kill() ends in Finish(), which closes stdin,
 * reaps the process and clears m_pid, so calling either again does no harm.
 */
#include "ChildProcess.h"

#include "support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace {

// The monotonic clock keeps deadlines right when the system time is changed.
long long NowMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

} // namespace

std::string HelperPath()
{
    return testsupport::BinDir() + "/SystemTestHelper";
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv)
{
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child; dup2 gives it only descriptors
    // 0 and 1, which stay open.
    if (pipe2(in, O_CLOEXEC) != 0)
        return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends, or its own copy of the write end would keep
    // ReadLine() from ever seeing the end of output.
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        return;
    }
    m_pid = pid;
    m_in = in[1];
    m_out = out[0];
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0)
        Kill();
    if (m_out >= 0)
        close(m_out);
}

std::string ChildProcess::ReadLine(int timeoutMs)
{
    const long long deadline = NowMs() + timeoutMs;
    for (;;) {
        const size_t nl = m_buffer.find('\n');
        if (nl != std::string::npos) {
            std::string line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return line;
        }
        const long long left = deadline - NowMs();
        if (m_out < 0 || left <= 0)
            return {};
        pollfd p{m_out, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0)
            continue;
        char buf[256];
        const ssize_t n = read(m_out, buf, sizeof buf);
        if (n <= 0) {
            close(m_out);
            m_out = -1;
            // The next pass returns a complete line if one is buffered, otherwise an empty string
            // because m_out is now -1.
            continue;
        }
        m_buffer.append(buf, size_t(n));
    }
}

int ChildProcess::Finish()
{
    if (m_in >= 0) {
        close(m_in);
        m_in = -1;
    }
    if (m_pid <= 0)
        return -1;
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Kill()
{
    if (m_pid > 0)
        kill(m_pid, SIGKILL);
    Finish();
}
