/*
 * Answers the system interface from memory: starts, opens, signals and power-off requests go into
 * lists and counters instead of reaching the desktop, and setters plant the answers and failures
 * that later calls give. Open targets are the exception, as they are checked against the real file
 * system. m_mutex guards the stored state, and activation callbacks run after it is released.
 * Mutex and listener handles call back into this object when destroyed, so it must outlive them.
 */
#include "platform/system/RecordingSystem.h"

#include "platform/system/Folders.h"
#include "platform/system/Processes.h"

#include <cerrno>

namespace plat {

// Stands for one name in m_heldHere: TryCreateNamedMutex adds the name, and destroying this object
// takes it out again, which frees it for the next attempt.
class RecordingSystem::Mutex : public INamedMutex {
public:
    Mutex(RecordingSystem& owner, std::string name) : m_owner(owner), m_name(std::move(name)) {}
    ~Mutex() override { m_owner.Release(m_name); }
    const std::string& Name() const override { return m_name; }

private:
    RecordingSystem& m_owner;
    std::string m_name;
};

// Carries the upper-cased class and the registration id, the pair StopListening needs to find the
// right entry.
class RecordingSystem::Listener : public IActivationListener {
public:
    Listener(RecordingSystem& owner, std::string upperClass, int id)
        : m_owner(owner), m_class(std::move(upperClass)), m_id(id)
    {
    }
    ~Listener() override { m_owner.StopListening(m_class, m_id); }

private:
    RecordingSystem& m_owner;
    std::string m_class;
    int m_id;
};

RecordingSystem::RecordingSystem() = default;

StartResult RecordingSystem::StartProgram(const std::vector<std::string>& argv, const std::string& workDir)
{
    std::lock_guard lock(m_mutex);
    StartResult result;
    if (argv.empty() || argv[0].empty()) {
        result.error = EINVAL;
        return result;
    }
    // Compared with argv[0] exactly as passed, so a planted "tool" does not stop "/usr/bin/tool".
    // A failed start is not added to m_started.
    if (m_failingPrograms.count(argv[0])) {
        result.error = ENOENT;
        return result;
    }
    m_started.push_back({argv, workDir});
    result.started = true;
    // A number from a counter, not a real process: it must not be waited on or signalled.
    result.pid = m_nextPid++;
    return result;
}

OpenResult RecordingSystem::OpenWithDesktop(const std::string& target)
{
    std::string arg;
    // Uses the real current folder and needs a path target to exist. It comes before the planted
    // failure, so a bad target is Refused even when xdg-open is set to fail.
    if (!DesktopOpenArgument(target, arg))
        return OpenResult::Refused;
    std::lock_guard lock(m_mutex);
    if (m_failingPrograms.count("xdg-open"))
        return OpenResult::Failed;
    // Stores the argument the opener would get, not the target: a.txt opened from /tmp is recorded
    // as /tmp/a.txt.
    m_opened.push_back(arg);
    return OpenResult::Started;
}

std::string RecordingSystem::FindProgram(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_installed.find(name);
    return it == m_installed.end() ? std::string() : it->second;
}

PowerOffAnswer RecordingSystem::PowerOff()
{
    std::lock_guard lock(m_mutex);
    // Counted before the answer is chosen, so refused requests count too. An empty refusal text
    // means accepted, which makes RefusePowerOff with an empty string lift an earlier refusal.
    ++m_powerOffRequests;
    return {m_powerOffRefusal.empty(), m_powerOffRefusal};
}

int RecordingSystem::PowerOffRequests()
{
    std::lock_guard lock(m_mutex);
    return m_powerOffRequests;
}

void RecordingSystem::InstallProgram(const std::string& name, const std::string& path)
{
    std::lock_guard lock(m_mutex);
    m_installed[name] = path;
}

void RecordingSystem::RefusePowerOff(const std::string& reason)
{
    std::lock_guard lock(m_mutex);
    m_powerOffRefusal = reason;
}

bool RecordingSystem::SetPriorityClass(PriorityClass priority)
{
    std::lock_guard lock(m_mutex);
    // A refused class leaves the last accepted one in place, and GetPriorityClass goes on
    // returning it.
    if (m_refusedPriorities.count(priority))
        return false;
    m_priority = priority;
    return true;
}

PriorityClass RecordingSystem::GetPriorityClass()
{
    std::lock_guard lock(m_mutex);
    return m_priority;
}

void RecordingSystem::ResetAffinity()
{
    std::lock_guard lock(m_mutex);
    ++m_affinityResets;
}

void RecordingSystem::MaskFpuExceptions()
{
    std::lock_guard lock(m_mutex);
    ++m_fpuMasks;
}

int RecordingSystem::ProcessorCount()
{
    std::lock_guard lock(m_mutex);
    return m_processors;
}

bool RecordingSystem::IsVistaOrLater()
{
    std::lock_guard lock(m_mutex);
    return m_os.vistaOrLater;
}

bool RecordingSystem::IsWinNT()
{
    std::lock_guard lock(m_mutex);
    return m_os.winNT;
}

bool RecordingSystem::IsAdminUser()
{
    std::lock_guard lock(m_mutex);
    return m_os.adminUser;
}

std::string RecordingSystem::ExeDir()
{
    std::lock_guard lock(m_mutex);
    return m_folders.exe;
}

std::string RecordingSystem::DocumentsDir()
{
    std::lock_guard lock(m_mutex);
    return m_folders.documents;
}

std::string RecordingSystem::ConfigDir()
{
    std::lock_guard lock(m_mutex);
    return m_folders.config;
}

std::string RecordingSystem::RuntimeDir()
{
    std::lock_guard lock(m_mutex);
    return m_folders.runtime;
}

std::string RecordingSystem::TempDir()
{
    std::lock_guard lock(m_mutex);
    return m_folders.temp;
}

MutexAttempt RecordingSystem::TryCreateNamedMutex(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    MutexAttempt attempt;
    // Checked first, so even a held name gets the untouched default attempt. NamedMutexExists does
    // not look at this flag and still reports held names.
    if (m_mutexesUnavailable)
        return attempt;
    // A name already held through this object also answers HeldElsewhere, just as a second flock
    // on a newly opened lock file fails within one process. Names are compared in exact case,
    // unlike window classes.
    if (m_heldElsewhere.count(name) || m_heldHere.count(name)) {
        attempt.status = MutexStatus::HeldElsewhere;
        return attempt;
    }
    m_heldHere.insert(name);
    attempt.status = MutexStatus::Owned;
    attempt.mutex = std::make_unique<Mutex>(*this, name);
    return attempt;
}

bool RecordingSystem::NamedMutexExists(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    return m_heldElsewhere.count(name) || m_heldHere.count(name);
}

void RecordingSystem::Release(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    m_heldHere.erase(name);
}

std::unique_ptr<IActivationListener> RecordingSystem::ListenForActivation(const std::string& windowClass,
                                                                          std::function<void()> onActivate)
{
    std::lock_guard lock(m_mutex);
    // The upper-cased form is the key throughout, so Main and MAIN are one class here, in
    // StopListening and in SignalRunningInstance.
    const std::string upper = UpperAscii(windowClass);
    if (m_listeners.count(upper) || m_runningElsewhere.count(upper))
        return nullptr; // a live listener holds the name
    const int id = m_nextListener++;
    m_listeners[upper] = {id, std::move(onActivate)};
    return std::make_unique<Listener>(*this, upper, id);
}

void RecordingSystem::StopListening(const std::string& upperClass, int id)
{
    std::lock_guard lock(m_mutex);
    auto it = m_listeners.find(upperClass);
    // The id must match as well, so a handle can remove only its own registration and not another
    // one under the same class.
    if (it != m_listeners.end() && it->second.first == id)
        m_listeners.erase(it);
}

bool RecordingSystem::SignalRunningInstance(const std::string& windowClass)
{
    std::function<void()> callback;
    {
        std::lock_guard lock(m_mutex);
        // Recorded in the caller's spelling and before the lookup, so signals that nobody answers
        // are listed too.
        m_signalled.push_back(windowClass);
        const std::string upper = UpperAscii(windowClass);
        // A simulated instance wins over a listener: the signal counts as delivered and no
        // callback runs.
        if (m_runningElsewhere.count(upper))
            return true;
        auto it = m_listeners.find(upper);
        if (it == m_listeners.end())
            return false;
        // Copied so that it can run without the lock, on the caller's thread, and may itself call
        // into this object or drop its listener. The copy also means it can still run just after
        // the listener has gone.
        callback = it->second.second;
    }
    if (callback)
        callback();
    return true;
}

std::vector<StartedProgram> RecordingSystem::Started()
{
    std::lock_guard lock(m_mutex);
    // Returns a copy made under the lock, so later starts do not alter the list a caller is
    // reading.
    return m_started;
}

std::vector<std::string> RecordingSystem::Opened()
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

std::vector<std::string> RecordingSystem::Signalled()
{
    std::lock_guard lock(m_mutex);
    return m_signalled;
}

int RecordingSystem::AffinityResets()
{
    std::lock_guard lock(m_mutex);
    return m_affinityResets;
}

int RecordingSystem::FpuMasks()
{
    std::lock_guard lock(m_mutex);
    return m_fpuMasks;
}

void RecordingSystem::FailStartsOf(const std::string& program)
{
    std::lock_guard lock(m_mutex);
    // Names are only added, so a planted failure lasts for the life of the object.
    m_failingPrograms.insert(program);
}

void RecordingSystem::RefusePriority(PriorityClass priority)
{
    std::lock_guard lock(m_mutex);
    m_refusedPriorities.insert(priority);
}

void RecordingSystem::SetProcessorCount(int count)
{
    std::lock_guard lock(m_mutex);
    // Keeps the lower bound the real system has: 0 or -3 is stored as 1, so callers can divide by
    // the count.
    m_processors = count < 1 ? 1 : count;
}

void RecordingSystem::SetOsAnswers(OsAnswers answers)
{
    std::lock_guard lock(m_mutex);
    m_os = answers;
}

void RecordingSystem::SetFolders(Folders folders)
{
    std::lock_guard lock(m_mutex);
    // Replaces the whole set at once. The getters return these paths as stored, with no slash
    // added and no folder created.
    m_folders = std::move(folders);
}

void RecordingSystem::HoldElsewhere(const std::string& name, bool held)
{
    std::lock_guard lock(m_mutex);
    // Separate from m_heldHere: clearing a name here does not free one that a live Mutex handle
    // still holds.
    if (held)
        m_heldElsewhere.insert(name);
    else
        m_heldElsewhere.erase(name);
}

void RecordingSystem::SetMutexesUnavailable(bool unavailable)
{
    std::lock_guard lock(m_mutex);
    // Affects later attempts only; handles already given out keep their names.
    m_mutexesUnavailable = unavailable;
}

void RecordingSystem::SimulateRunningInstance(const std::string& windowClass, bool running)
{
    std::lock_guard lock(m_mutex);
    // While set, new listeners for the class are turned away; one already registered stays in the
    // map and gets signals again once this is cleared.
    if (running)
        m_runningElsewhere.insert(UpperAscii(windowClass));
    else
        m_runningElsewhere.erase(UpperAscii(windowClass));
}

} // namespace plat
