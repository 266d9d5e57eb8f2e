#pragma once
// The real system services (see System.h): posix_spawn, xdg-open, nice
// values, sched_setaffinity, fenv, XDG folders, flock lock files and Unix
// sockets in the runtime folder, logind's PowerOff on the system bus.

#include "platform/system/System.h"

#include <sched.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace plat {

class PosixSystem : public ISystem {
public:
    PosixSystem();
    // Power-off requests go to the bus at this D-Bus address ("unix:path=...")
    // instead of the system bus (tests).
    explicit PosixSystem(std::string systemBusAddress);

    StartResult StartProgram(const std::vector<std::string>& argv, const std::string& workDir) override;
    // Started is the opener's start; its exit status comes later, and one
    // that says it opened nothing goes to the handler below.
    OpenResult OpenWithDesktop(const std::string& target) override;
    // Called on a worker thread with the target when the desktop's opener
    // ended without success (no program for the item, or it failed). Without
    // one such an end is not told.
    using OpenFailureHandler = std::function<void(const std::string& target)>;
    void SetOpenFailureHandler(OpenFailureHandler handler);
    std::string FindProgram(const std::string& name) override;
    // Needs the Qt application object (Qt DBus); without one it is refused.
    PowerOffAnswer PowerOff() override;

    // Applies the nice value to every thread the process has now.
    [[nodiscard]] bool SetPriorityClass(PriorityClass priority) override;
    PriorityClass GetPriorityClass() override;
    // Back to the processors the process had when this object was made: a
    // limit the user set from outside (taskset, a container) stays.
    void ResetAffinity() override;
    void MaskFpuExceptions() override;
    // Of those processors.
    int ProcessorCount() override;

    bool IsVistaOrLater() override { return true; }
    bool IsWinNT() override { return true; }
    // The recorder needs no superuser rights: as any user it has what it
    // needs, so nothing asks for more and no restart gains any.
    bool IsAdminUser() override { return true; }

    std::string ExeDir() override;
    std::string DocumentsDir() override;
    std::string ConfigDir() override;
    std::string RuntimeDir() override;
    std::string TempDir() override; // the same folder for the life of the process

    MutexAttempt TryCreateNamedMutex(const std::string& name) override;
    bool NamedMutexExists(const std::string& name) override;
    std::unique_ptr<IActivationListener> ListenForActivation(const std::string& windowClass,
                                                             std::function<void()> onActivate) override;
    [[nodiscard]] bool SignalRunningInstance(const std::string& windowClass) override;

    ~PosixSystem() override;

private:
    struct OpenWatch; // the handler, shared with the reaping threads
    std::shared_ptr<OpenWatch> m_openWatch;
    std::mutex m_mutex;
    std::string m_tempDir;
    std::string m_systemBusAddress;
    cpu_set_t m_startAffinity{};
    bool m_haveStartAffinity = false;
};

} // namespace plat
