#pragma once
// The test system services: nothing is started and nothing leaves the
// process. Programs and opened targets are recorded (the opener applies the
// real target rule, so a refused URL is refused here too); priority,
// folders, OS answers and the processor count are plain state a test sets;
// named mutexes and instance hand-off are simulated inside this object, with
// "another process" played by the test through HoldElsewhere and
// SimulateRunningInstance. Activation callbacks run on the signalling
// thread, synchronously. Thread-safe.

#include "platform/system/System.h"

#include <map>
#include <mutex>
#include <set>

namespace plat {

struct StartedProgram {
    std::vector<std::string> argv;
    std::string workDir;
};

class RecordingSystem : public ISystem {
public:
    RecordingSystem();

    StartResult StartProgram(const std::vector<std::string>& argv, const std::string& workDir) override;
    OpenResult OpenWithDesktop(const std::string& target) override;
    std::string FindProgram(const std::string& name) override;
    PowerOffAnswer PowerOff() override;
    [[nodiscard]] bool SetPriorityClass(PriorityClass priority) override;
    PriorityClass GetPriorityClass() override;
    void ResetAffinity() override;
    void MaskFpuExceptions() override;
    int ProcessorCount() override;
    bool IsVistaOrLater() override;
    bool IsWinNT() override;
    bool IsAdminUser() override;
    std::string ExeDir() override;
    std::string DocumentsDir() override;
    std::string ConfigDir() override;
    std::string RuntimeDir() override;
    std::string TempDir() override;
    MutexAttempt TryCreateNamedMutex(const std::string& name) override;
    bool NamedMutexExists(const std::string& name) override;
    std::unique_ptr<IActivationListener> ListenForActivation(const std::string& windowClass,
                                                             std::function<void()> onActivate) override;
    [[nodiscard]] bool SignalRunningInstance(const std::string& windowClass) override;

    // --- what happened
    std::vector<StartedProgram> Started();
    std::vector<std::string> Opened(); // the argument the opener got, per accepted target
    std::vector<std::string> Signalled(); // window classes, as asked
    int PowerOffRequests();
    int AffinityResets();
    int FpuMasks();

    // --- scripting
    // Starts of this program (argv[0]) fail with ENOENT.
    void FailStartsOf(const std::string& program);
    // FindProgram finds `name` at `path` (a program installed on PATH).
    void InstallProgram(const std::string& name, const std::string& path);
    // Power-off requests are refused with this reason; "" accepts them again.
    void RefusePowerOff(const std::string& reason);
    // Setting this class fails and leaves the current one.
    void RefusePriority(PriorityClass priority);
    void SetProcessorCount(int count);
    struct OsAnswers {
        bool vistaOrLater = true, winNT = true, adminUser = true;
    };
    void SetOsAnswers(OsAnswers answers);
    struct Folders {
        std::string exe = "/opt/orvanta/";
        std::string documents = "/home/user/Documents/";
        std::string config = "/home/user/.config/";
        std::string runtime = "/run/user/1000/";
        std::string temp = "/tmp/orvanta-1000/";
    };
    void SetFolders(Folders folders);
    // Another process holds (or let go of) the mutex.
    void HoldElsewhere(const std::string& name, bool held = true);
    void SetMutexesUnavailable(bool unavailable);
    // Another process of that window class runs and confirms signals.
    void SimulateRunningInstance(const std::string& windowClass, bool running = true);

private:
    class Mutex;
    class Listener;
    void Release(const std::string& name);
    void StopListening(const std::string& upperClass, int id);

    std::mutex m_mutex;
    std::vector<StartedProgram> m_started;
    std::vector<std::string> m_opened, m_signalled;
    std::set<std::string> m_failingPrograms;
    std::map<std::string, std::string> m_installed;
    std::string m_powerOffRefusal;
    int m_powerOffRequests = 0;
    std::set<PriorityClass> m_refusedPriorities;
    PriorityClass m_priority = PriorityClass::Normal;
    int m_affinityResets = 0, m_fpuMasks = 0, m_processors = 4, m_nextPid = 1000, m_nextListener = 1;
    OsAnswers m_os;
    Folders m_folders;
    std::set<std::string> m_heldHere, m_heldElsewhere, m_runningElsewhere;
    bool m_mutexesUnavailable = false;
    std::map<std::string, std::pair<int, std::function<void()>>> m_listeners; // by upper-cased class
};

} // namespace plat
