/*
 * Gives tests their temporary folders, child programs, file contents and waiting. RunProgram is
 * the core: it spawns a program on three pipes, feeds its input, drains both outputs and then
 * collects the exit status; FfprobeEntry builds on it. The other helpers are independent and share
 * no state beyond the environment and the file system.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testsupport {

TempDir::TempDir()
{
    // mkdtemp overwrites the six X's in place, so the pattern must be a writable string;
    // afterwards it holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "orvanta-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // With an error code, a failed removal does not throw a filesystem error out of the
    // destructor, which would end the program.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

ProcessResult RunProgram(const std::vector<std::string>& argv, const std::string& stdinText)
{
    ProcessResult result;
    int inPipe[2], outPipe[2], errPipe[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies dup2 makes at 0, 1
    // and 2 stay open. If the child inherited the write end of its own input, it would never see
    // end of file.
    if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must be closed here too: while this process holds a write end of an output
    // pipe, reading that pipe never reaches end of file.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }
    if (!stdinText.empty()) {
        size_t done = 0;
        while (done < stdinText.size()) {
            const ssize_t n = write(inPipe[1], stdinText.data() + done, stdinText.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
    }
    // Closing marks the end of the input, also when there was no text to send.
    close(inPipe[1]);
    // Both outputs are polled together, since a child blocked on a full error pipe would never
    // finish the output being read.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed pipe may report only POLLHUP, so that must lead to a read as well; the read
            // returning 0 then retires the pipe. poll skips entries whose descriptor is negative.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buf, size_t(n));
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool HaveProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
    return false;
}

std::string FfprobeEntry(const std::string& file, const std::string& streamSelector, const std::string& entry)
{
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    if (!streamSelector.empty()) {
        argv.push_back("-select_streams");
        argv.push_back(streamSelector);
    }
    argv.insert(argv.end(), {"-show_entries", entry, "-of", "default=noprint_wrappers=1:nokey=1", file});
    ProcessResult r = RunProgram(argv);
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string SourceDir()
{
    const char* v = std::getenv("ORVANTA_SOURCE_DIR");
    return v ? v : ORVANTA_TEST_SOURCE_DIR;
}

std::string BinDir()
{
    const char* v = std::getenv("ORVANTA_BIN_DIR");
    return v ? v : ORVANTA_TEST_BIN_DIR;
}

bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit, std::chrono::milliseconds poll)
{
    // The condition is tested before the clock, so even a zero limit tests it once. With a limit
    // of 50 ms and a poll of 20 ms, tests fall at about 0, 20, 40 and 60 ms, and the last one
    // decides.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

long ResidentMb()
{
    // The second field of statm counts resident pages: 25600 pages of 4096 bytes give 100. The
    // result is 0 when the file cannot be read.
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE) / (1 << 20);
}

} // namespace testsupport

// ThreadSanitizer builds only: the system libraries' reports that are not
// ours (the list and its reasons are the program's, so both agree).
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions()
{
    return
#include "app/TsanSuppressions.inc"
        ;
}
#endif
