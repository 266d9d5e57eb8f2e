/*
 * Answers the system interface with the real process, folders and bus, passing most of the work to
 * the helpers for processes, folders, mutexes, activation and power-off. The object keeps what
 * must outlast a call: the affinity seen at construction, the chosen temp folder, the bus address
 * and the open-failure handler. Construct it before anything narrows the affinity, since
 * ResetAffinity and ProcessorCount go back to that first reading.
 */
#include "platform/system/PosixSystem.h"

#include "platform/system/ActivationListener.h"
#include "platform/system/Folders.h"
#include "platform/system/LoginPowerOff.h"
#include "platform/system/NamedMutex.h"
#include "platform/system/Processes.h"

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cfenv>
#include <cstdlib>

namespace plat {

namespace {

// Nice values and affinity belong to threads on Linux; the process-wide
// calls walk every thread.
template <typename Fn>
bool ForEachThread(Fn fn)
{
    // Goes on after a thread refuses, so false can mean that some threads were changed and others
    // not. When the list cannot be read, fn runs once with 0, which the calls used here take as
    // the calling thread.
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return fn(pid_t(0));
    bool all = true, any = false;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long tid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || tid <= 0)
            continue;
        any = true;
        if (!fn(pid_t(tid)))
            all = false;
    }
    closedir(dir);
    return any ? all : fn(pid_t(0));
}

} // namespace

StartResult PosixSystem::StartProgram(const std::vector<std::string>& argv, const std::string& workDir)
{
    return SpawnProgram(argv, workDir);
}

// Held by shared_ptr from both the system object and the exit callbacks, because a detached
// reaping thread may finish after the system object is gone.
struct PosixSystem::OpenWatch {
    std::mutex lock;
    OpenFailureHandler handler; // cleared when the system object goes
};

PosixSystem::PosixSystem()
{
    m_haveStartAffinity = sched_getaffinity(0, sizeof m_startAffinity, &m_startAffinity) == 0;
}

PosixSystem::PosixSystem(std::string systemBusAddress) : PosixSystem()
{
    m_systemBusAddress = std::move(systemBusAddress);
}

PosixSystem::~PosixSystem()
{
    if (m_openWatch) {
        // Waits for a handler call already running; exits reaped later find a null handler and do
        // nothing.
        std::lock_guard lock(m_openWatch->lock);
        m_openWatch->handler = nullptr;
    }
}

void PosixSystem::SetOpenFailureHandler(OpenFailureHandler handler)
{
    std::lock_guard lock(m_mutex);
    if (!m_openWatch)
        m_openWatch = std::make_shared<OpenWatch>();
    std::lock_guard watchLock(m_openWatch->lock);
    m_openWatch->handler = std::move(handler);
}

OpenResult PosixSystem::OpenWithDesktop(const std::string& target)
{
    std::string arg;
    if (!DesktopOpenArgument(target, arg))
        return OpenResult::Refused;
    // Copied under m_mutex, then used without it. An opener started before the first
    // SetOpenFailureHandler has no record and stays silent, while one started later sees a
    // replaced handler, as the record is the same.
    std::shared_ptr<OpenWatch> watch;
    {
        std::lock_guard lock(m_mutex);
        watch = m_openWatch;
    }
    // The opener's exit status says whether anything opened ("no method
    // available" exits non-zero); it is awaited on the reaping thread.
    auto onExit = [watch, target](int status) {
        if (!watch || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            return;
        // Held while the handler runs, so the handler must not set another handler or destroy the
        // system object: both take this lock.
        std::lock_guard lock(watch->lock);
        if (watch->handler)
            watch->handler(target);
    };
    return SpawnProgram({"xdg-open", arg}, {}, onExit).started ? OpenResult::Started : OpenResult::Failed;
}

std::string PosixSystem::FindProgram(const std::string& name)
{
    return FindOnPath(name, std::getenv("PATH"));
}

PowerOffAnswer PosixSystem::PowerOff()
{
    return LoginPowerOff(m_systemBusAddress, kPowerOffTimeoutMs);
}

bool PosixSystem::SetPriorityClass(PriorityClass priority)
{
    const int nice = NiceForPriority(priority);
    // Lowering a nice value, even from 10 back to 0, usually needs privilege or an RLIMIT_NICE
    // allowance, so false is an ordinary answer.
    return ForEachThread([nice](pid_t tid) { return setpriority(PRIO_PROCESS, id_t(tid), nice) == 0; });
}

PriorityClass PosixSystem::GetPriorityClass()
{
    // -1 is a valid nice value as well as the error return, so only errno tells them apart. A nice
    // of -1 gives AboveNormal; a failed call counts as 0, Normal.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(getpid()));
    return PriorityForNice(errno == 0 ? nice : 0);
}

void PosixSystem::ResetAffinity()
{
    cpu_set_t all;
    if (m_haveStartAffinity) {
        all = m_startAffinity;
    } else {
        CPU_ZERO(&all);
        const long count = sysconf(_SC_NPROCESSORS_CONF);
        for (long i = 0; i < count && i < CPU_SETSIZE; ++i)
            CPU_SET(int(i), &all);
        // The kernel keeps only the processors the process may use (cgroups).
    }
    ForEachThread([&all](pid_t tid) { return sched_setaffinity(tid, sizeof all, &all) == 0; });
}

void PosixSystem::MaskFpuExceptions()
{
    fedisableexcept(FE_ALL_EXCEPT);
}

int PosixSystem::ProcessorCount()
{
    // A process started on 2 of 8 processors reports 2, so work is sized to what it may use.
    if (m_haveStartAffinity && CPU_COUNT(&m_startAffinity) > 0)
        return CPU_COUNT(&m_startAffinity);
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n < 1 ? 1 : int(n);
}

std::string PosixSystem::ExeDir()
{
    return ExecutableDir();
}

std::string PosixSystem::DocumentsDir()
{
    return DocumentsDirFrom(ConfigHomeDir(), HomeDir());
}

std::string PosixSystem::ConfigDir()
{
    return ConfigHomeDir();
}

std::string PosixSystem::RuntimeDir()
{
    return ResolveRuntimeDir(std::getenv("XDG_RUNTIME_DIR"), TempBaseDir(), geteuid());
}

std::string PosixSystem::TempDir()
{
    std::lock_guard lock(m_mutex);
    // Checked again on every call: the folder may have been cleaned away.
    if (m_tempDir.empty() || !EnsurePrivateDir(m_tempDir, geteuid()))
        m_tempDir = ResolveTempDir(TempBaseDir(), geteuid());
    return m_tempDir;
}

MutexAttempt PosixSystem::TryCreateNamedMutex(const std::string& name)
{
    return NamedMutex::TryCreate(RuntimeDir(), name);
}

bool PosixSystem::NamedMutexExists(const std::string& name)
{
    return NamedMutex::Exists(RuntimeDir(), name);
}

std::unique_ptr<IActivationListener> PosixSystem::ListenForActivation(const std::string& windowClass,
                                                                      std::function<void()> onActivate)
{
    return ActivationListener::Start(RuntimeDir(), windowClass, std::move(onActivate));
}

bool PosixSystem::SignalRunningInstance(const std::string& windowClass)
{
    return SignalActivation(RuntimeDir(), windowClass);
}

} // namespace plat
