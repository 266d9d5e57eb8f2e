#pragma once
// The hand-off of a second start to the running copy. The running copy
// listens on a Unix socket per window class in its private runtime folder;
// a later copy connects, sends one fixed request and waits for "OK\n".
// Only peers of the same user (SO_PEERCRED) that send exactly the request
// are served; anything else is closed unanswered. The client checks the
// listener's user the same way before it sends anything.

#include "platform/system/System.h"

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace plat {

inline constexpr std::string_view kActivationRequest = "ACTIVATE-INSTANCE 1\n";
inline constexpr std::string_view kActivationReply = "OK\n";

enum class ActivationVerdict { Accept, NoCredentials, OtherUser, BadRequest };

// The decision for one connection.
ActivationVerdict JudgeActivation(bool haveCredentials, uid_t peerUid, uid_t ownUid, std::string_view request);

// <folder><class, upper-cased, made safe>.sock, or a hashed short name when
// that would not fit a socket address; empty when even that does not fit.
std::string ActivationSocketPath(const std::string& folder, const std::string& windowClass);

class ActivationListener : public IActivationListener {
public:
    // Replaces a socket left by a copy that died; refuses (null) when a live
    // copy still listens there or the path holds something else.
    // onActivate runs on the listener's thread.
    static std::unique_ptr<ActivationListener> Start(const std::string& folder, const std::string& windowClass,
                                                     std::function<void()> onActivate);
    // Stops the thread and removes the socket when it is still ours.
    ~ActivationListener() override;
    ActivationListener(const ActivationListener&) = delete;
    ActivationListener& operator=(const ActivationListener&) = delete;

    // How long one connection may take to send its request.
    static constexpr int kRequestTimeoutMs = 1000;

private:
    ActivationListener() = default;
    void Run();
    void Serve(int client);

    std::string m_path;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    int m_listenFd = -1;
    int m_stopFd = -1;
    std::function<void()> m_onActivate;
    std::thread m_thread;
};

// The second copy's side; false when nobody of our user listens or the
// listener did not confirm within timeoutMs.
[[nodiscard]] bool SignalActivation(const std::string& folder, const std::string& windowClass, int timeoutMs = 2000);

} // namespace plat
