#pragma once
// One PulseAudio connection on a threaded main loop, with the few blocking
// helpers the wave backend needs. Internal to the wave layer.
//
// Threads: any thread may call; pa_* calls on streams happen under the
// loop's lock (LoopLock) or on the loop thread (RunOnLoop, Post).
#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace plat::pulse {

struct DeviceEntry {
    uint32_t index = 0;
    std::string name;        // PulseAudio's name, for connecting
    std::string description; // what users see
    bool monitor = false;
    uint8_t channels = 0;
};

class Core {
public:
    Core() = default;
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Connects on first use; true while the context is ready. A context
    // that failed (the server ended or restarted) is replaced by a new one
    // on the same loop, so a server that is back is found again.
    [[nodiscard]] bool Connect();
    void Disconnect();

    pa_context* Context() const { return m_context; }
    // Counts the connections made; a new value means a new context.
    uint32_t Generation() const { return m_generation.load(); }
    // Runs on the loop thread when a ready connection is lost. Set before
    // the first Connect.
    void SetLostHook(std::function<void()> hook) { m_lostHook = std::move(hook); }
    pa_threaded_mainloop* Loop() const { return m_loop; }
    pa_mainloop_api* Api() const { return m_api; }
    bool InLoop() const { return m_loop && pa_threaded_mainloop_in_thread(m_loop); }

    // With the lock held, off the loop thread: waits until done() or the
    // time is up; returns done().
    [[nodiscard]] bool Wait(const std::function<bool()>& done, int timeoutMs);
    // Runs fn on the loop thread and returns when it has run.
    void RunOnLoop(const std::function<void()>& fn);
    // Runs fn on the loop thread later.
    void Post(std::function<void()> fn);
    void Signal() { pa_threaded_mainloop_signal(m_loop, 0); }

    // Blocking queries (not from the loop thread).
    [[nodiscard]] bool Sources(std::vector<DeviceEntry>& out);
    [[nodiscard]] bool Sinks(std::vector<DeviceEntry>& out);
    [[nodiscard]] bool Defaults(std::string& sink, std::string& source);
    [[nodiscard]] bool SinkFormat(const std::string& sink, pa_sample_spec& layout, std::string& monitor);

private:
    [[nodiscard]] bool WaitOperation(pa_operation* op);
    void DropContext(); // under the loop's lock
    template <class Info>
    [[nodiscard]] bool ListDevices(std::vector<DeviceEntry>& out,
                     pa_operation* (*list)(pa_context*, void (*)(pa_context*, const Info*, int, void*), void*));

    std::mutex m_connectMutex;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_mainloop_api* m_api = nullptr;
    pa_context* m_context = nullptr;
    std::atomic<uint32_t> m_generation{0};
    std::atomic<bool> m_wasReady{false};
    std::function<void()> m_lostHook;
    uint32_t m_lastFailureMs = 0;
    bool m_failed = false;
};

// Holds the loop's lock unless the caller runs on the loop thread (which
// holds it already).
class LoopLock {
public:
    explicit LoopLock(Core& core) : m_core(core), m_locked(!core.InLoop())
    {
        if (m_locked)
            pa_threaded_mainloop_lock(core.Loop());
    }
    ~LoopLock()
    {
        if (m_locked)
            pa_threaded_mainloop_unlock(m_core.Loop());
    }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    Core& m_core;
    bool m_locked;
};

// The sample format of integer PCM of `bits` bits; PA_SAMPLE_INVALID else.
pa_sample_format_t SampleFormat(uint16_t bits);

} // namespace plat::pulse
