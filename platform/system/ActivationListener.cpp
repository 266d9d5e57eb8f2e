/*
 * Lets a second process ask the first to activate itself over a Unix stream socket, and holds both
 * ends. Start binds the path and starts a thread on which Run accepts connections one at a time
 * and passes them to Serve; SignalActivation connects, sends the request and waits for the reply.
 * Both ends derive the path with ActivationSocketPath, so folder and class must match. The sockets
 * are non-blocking, with waits done by poll, and m_stopFd is the eventfd through which the
 * destructor wakes the thread.
 */
#include "platform/system/ActivationListener.h"

#include "platform/system/Folders.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace plat {

namespace {

// Monotonic, so that setting the wall clock neither stretches nor cuts a deadline.
int64_t NowMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool MakeAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The terminator must fit too. An empty path is refused as well, which is how a failed
    // ActivationSocketPath ends up as a failed Start or SignalActivation.
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool PeerUid(int fd, uid_t& uid)
{
    ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    uid = cred.uid;
    return true;
}

// Reads up to `want` bytes before `deadlineMs`; stops early at end of stream.
std::string ReadUntil(int fd, size_t want, int64_t deadlineMs)
{
    std::string got;
    char buf[64];
    while (got.size() < want) {
        // Recomputed on each pass: the deadline covers the whole read, so a peer sending byte by
        // byte gains no extra time.
        const int64_t left = deadlineMs - NowMs();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        const int rc = poll(&p, 1, int(left));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            break;
        const ssize_t n = read(fd, buf, std::min(sizeof buf, want - got.size()));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        got.append(buf, size_t(n));
    }
    return got;
}

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. A full send buffer
        // also ends in false, as the socket does not block.
        const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(size_t(n));
    }
    return true;
}

int ConnectTo(const sockaddr_un& addr)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // close may change errno, and Start tells a dead socket from other failures by it.
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

} // namespace

ActivationVerdict JudgeActivation(bool haveCredentials, uid_t peerUid, uid_t ownUid, std::string_view request)
{
    if (!haveCredentials)
        return ActivationVerdict::NoCredentials;
    if (peerUid != ownUid)
        return ActivationVerdict::OtherUser;
    if (request != kActivationRequest)
        return ActivationVerdict::BadRequest;
    return ActivationVerdict::Accept;
}

std::string ActivationSocketPath(const std::string& folder, const std::string& windowClass)
{
    if (folder.empty())
        return {};
    const std::string dir = WithSlash(folder);
    const std::string upper = UpperAscii(windowClass);
    constexpr size_t kLimit = sizeof(sockaddr_un::sun_path) - 1;
    std::string path = dir + SafeFileName(upper) + ".sock";
    if (path.size() <= kLimit)
        return path;
    // The short form adds 23 characters: "/run/user/1000/" gives 15 + 23 = 38. With the 108-byte
    // sun_path of Linux it fits folders of up to 84 characters.
    path = dir + "s-" + NameHash(upper) + ".sock";
    return path.size() <= kLimit ? path : std::string();
}

std::unique_ptr<ActivationListener> ActivationListener::Start(const std::string& folder,
                                                              const std::string& windowClass,
                                                              std::function<void()> onActivate)
{
    const std::string path = ActivationSocketPath(folder, windowClass);
    sockaddr_un addr {};
    if (!MakeAddress(path, addr))
        return nullptr;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return nullptr;
    auto fail = [fd]() -> std::unique_ptr<ActivationListener> {
        close(fd);
        return nullptr;
    };
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EADDRINUSE)
            return fail();
        // Only a socket of ours whose listener is gone may be replaced.
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != geteuid())
            return fail();
        // A probe that connects means a live copy. That copy reads end of stream instead of a
        // request, so its Serve drops the connection without running the callback.
        const int probe = ConnectTo(addr);
        if (probe >= 0) {
            close(probe);
            return fail();
        }
        // ECONNREFUSED means that the socket file exists with nobody listening; another error does
        // not show that, so the file is left alone.
        if (errno != ECONNREFUSED)
            return fail();
        if (unlink(path.c_str()) != 0 ||
            bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
            return fail();
    }
    chmod(path.c_str(), 0600);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || listen(fd, 8) != 0) {
        unlink(path.c_str());
        return fail();
    }
    const int stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
        unlink(path.c_str());
        return fail();
    }
    std::unique_ptr<ActivationListener> listener(new ActivationListener);
    listener->m_path = path;
    listener->m_dev = st.st_dev;
    listener->m_ino = st.st_ino;
    listener->m_listenFd = fd;
    listener->m_stopFd = stopFd;
    listener->m_onActivate = std::move(onActivate);
    // Started last, because Run uses the descriptors and the callback without a lock. The raw
    // pointer stays valid since the destructor joins the thread.
    listener->m_thread = std::thread([l = listener.get()] { l->Run(); });
    return listener;
}

ActivationListener::~ActivationListener()
{
    const uint64_t one = 1;
    (void)!write(m_stopFd, &one, sizeof one);
    // Joined before the descriptors are closed, as Run still polls them. This can wait for a
    // request in progress and its callback; the callback must not destroy the listener, since a
    // thread cannot join itself.
    if (m_thread.joinable())
        m_thread.join();
    // A later copy may have replaced a socket it found dead; leave its one.
    struct stat st {};
    if (lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_dev && st.st_ino == m_ino)
        unlink(m_path.c_str());
    close(m_listenFd);
    close(m_stopFd);
}

void ActivationListener::Run()
{
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Tested first, so a stop wins over clients still queued.
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        // Can fail when the client has already gone; being non-blocking, it then returns to poll
        // instead of hanging past a stop.
        const int client = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            continue;
        Serve(client);
        close(client);
    }
}

void ActivationListener::Serve(int client)
{
    uid_t peer = 0;
    const bool haveCred = PeerUid(client, peer);
    // Credentials first: a stranger gets nothing read, nothing answered.
    if (JudgeActivation(haveCred, peer, geteuid(), kActivationRequest) != ActivationVerdict::Accept)
        return;
    const std::string request = ReadUntil(client, kActivationRequest.size(), NowMs() + kRequestTimeoutMs);
    if (JudgeActivation(haveCred, peer, geteuid(), request) != ActivationVerdict::Accept)
        return;
    // Runs before the reply, so "OK\n" tells the client that the callback has returned; a slow one
    // uses up the client's timeout.
    if (m_onActivate)
        m_onActivate();
    WriteAll(client, kActivationReply);
}

bool SignalActivation(const std::string& folder, const std::string& windowClass, int timeoutMs)
{
    sockaddr_un addr {};
    if (!MakeAddress(ActivationSocketPath(folder, windowClass), addr))
        return false;
    const int fd = ConnectTo(addr);
    if (fd < 0)
        return false;
    uid_t listenerUid = 0;
    bool ok = PeerUid(fd, listenerUid) && listenerUid == geteuid() && WriteAll(fd, kActivationRequest);
    // The time runs from after the request was sent. False does not prove that nothing happened:
    // the callback may finish after the deadline.
    if (ok)
        ok = ReadUntil(fd, kActivationReply.size(), NowMs() + timeoutMs) == kActivationReply;
    close(fd);
    return ok;
}

} // namespace plat
