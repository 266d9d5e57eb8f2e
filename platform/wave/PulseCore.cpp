#include "platform/wave/PulseCore.h"

#include <chrono>
#include <type_traits>

namespace plat::pulse {

namespace {

constexpr int kConnectTimeoutMs = 5000;
constexpr int kQueryTimeoutMs = 5000;
// A failed connection is not tried again for this long, so that a program
// without a sound server does not stall on every device query.
constexpr uint32_t kRetryAfterMs = 2000;

uint32_t SteadyMs()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SignalLoop(void* loop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

struct ListQuery {
    Core* core;
    std::vector<DeviceEntry>* out;
};

} // namespace

pa_sample_format_t SampleFormat(uint16_t bits)
{
    switch (bits) {
    case 8: return PA_SAMPLE_U8;
    case 16: return PA_SAMPLE_S16LE;
    case 24: return PA_SAMPLE_S24LE;
    case 32: return PA_SAMPLE_S32LE;
    default: return PA_SAMPLE_INVALID;
    }
}

Core::~Core()
{
    Disconnect();
}

bool Core::Connect()
{
    std::lock_guard guard(m_connectMutex);
    if (m_context) {
        LoopLock lock(*this);
        return pa_context_get_state(m_context) == PA_CONTEXT_READY;
    }
    // Streams of a lost connection still refer to its loop; never make a second one.
    if (m_everConnected)
        return false;
    if (m_failed && SteadyMs() - m_lastFailureMs < kRetryAfterMs)
        return false;

    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return false;
    m_api = pa_threaded_mainloop_get_api(m_loop);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Orvanta ZQ");
    m_context = pa_context_new_with_proplist(m_api, "Orvanta ZQ", props);
    pa_proplist_free(props);
    bool ok = false;
    if (m_context && pa_threaded_mainloop_start(m_loop) == 0) {
        pa_threaded_mainloop_lock(m_loop);
        pa_context_set_state_callback(
            m_context, [](pa_context*, void* loop) { SignalLoop(loop); }, m_loop);
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
            Wait(
                [this] {
                    const pa_context_state_t s = pa_context_get_state(m_context);
                    return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
                },
                kConnectTimeoutMs);
            ok = pa_context_get_state(m_context) == PA_CONTEXT_READY;
        }
        pa_threaded_mainloop_unlock(m_loop);
    }
    if (ok) {
        m_everConnected = true;
        m_failed = false;
        return true;
    }
    m_failed = true;
    m_lastFailureMs = SteadyMs();
    if (m_loop)
        pa_threaded_mainloop_stop(m_loop);
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
    m_api = nullptr;
    return false;
}

void Core::Disconnect()
{
    std::lock_guard guard(m_connectMutex);
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
    m_api = nullptr;
}

bool Core::Wait(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    if (InLoop())
        return false; // the loop cannot wait for itself
    struct Deadline {
        bool passed = false;
        pa_threaded_mainloop* loop;
    } deadline{false, m_loop};
    timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC);
    pa_time_event* event = m_api->time_new(
        m_api, &tv,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* user) {
            auto* d = static_cast<Deadline*>(user);
            d->passed = true;
            pa_threaded_mainloop_signal(d->loop, 0);
        },
        &deadline);
    while (!done() && !deadline.passed)
        pa_threaded_mainloop_wait(m_loop);
    m_api->time_free(event);
    return done();
}

void Core::RunOnLoop(const std::function<void()>& fn)
{
    if (!m_loop)
        return;
    if (InLoop()) {
        fn();
        return;
    }
    struct Job {
        const std::function<void()>* fn;
        pa_threaded_mainloop* loop;
        bool done = false;
    } job{&fn, m_loop};
    pa_threaded_mainloop_lock(m_loop);
    pa_mainloop_api_once(
        m_api,
        [](pa_mainloop_api*, void* user) {
            auto* j = static_cast<Job*>(user);
            (*j->fn)();
            j->done = true;
            pa_threaded_mainloop_signal(j->loop, 0);
        },
        &job);
    while (!job.done)
        pa_threaded_mainloop_wait(m_loop);
    pa_threaded_mainloop_unlock(m_loop);
}

void Core::Post(std::function<void()> fn)
{
    if (!m_loop)
        return;
    auto* heap = new std::function<void()>(std::move(fn));
    LoopLock lock(*this);
    pa_mainloop_api_once(
        m_api,
        [](pa_mainloop_api*, void* user) {
            auto* f = static_cast<std::function<void()>*>(user);
            (*f)();
            delete f;
        },
        heap);
}

bool Core::WaitOperation(pa_operation* op)
{
    if (!op)
        return false;
    const bool finished =
        Wait([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, kQueryTimeoutMs);
    if (!finished)
        pa_operation_cancel(op);
    pa_operation_unref(op);
    return finished;
}

// Sources and sinks list alike; a source also says whether it is a monitor.
template <class Info>
bool Core::ListDevices(std::vector<DeviceEntry>& out,
                       pa_operation* (*list)(pa_context*, void (*)(pa_context*, const Info*, int, void*), void*))
{
    out.clear();
    if (!Connect())
        return false;
    LoopLock lock(*this);
    ListQuery q{this, &out};
    pa_operation* op = list(
        m_context,
        [](pa_context*, const Info* info, int eol, void* user) {
            auto* q = static_cast<ListQuery*>(user);
            if (eol || !info) {
                q->core->Signal();
                return;
            }
            DeviceEntry e;
            e.index = info->index;
            e.name = info->name ? info->name : "";
            e.description = info->description ? info->description : e.name;
            if constexpr (std::is_same_v<Info, pa_source_info>)
                e.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
            e.channels = info->sample_spec.channels;
            q->out->push_back(std::move(e));
        },
        &q);
    return WaitOperation(op);
}

bool Core::Sources(std::vector<DeviceEntry>& out)
{
    return ListDevices<pa_source_info>(out, pa_context_get_source_info_list);
}

bool Core::Sinks(std::vector<DeviceEntry>& out)
{
    return ListDevices<pa_sink_info>(out, pa_context_get_sink_info_list);
}

bool Core::Defaults(std::string& sink, std::string& source)
{
    if (!Connect())
        return false;
    struct Query {
        Core* core;
        std::string sink, source;
        bool got = false;
    } q{this, {}, {}, false};
    LoopLock lock(*this);
    pa_operation* op = pa_context_get_server_info(
        m_context,
        [](pa_context*, const pa_server_info* info, void* user) {
            auto* q = static_cast<Query*>(user);
            if (info) {
                q->sink = info->default_sink_name ? info->default_sink_name : "";
                q->source = info->default_source_name ? info->default_source_name : "";
                q->got = true;
            }
            q->core->Signal();
        },
        &q);
    if (!WaitOperation(op) || !q.got)
        return false;
    sink = q.sink;
    source = q.source;
    return true;
}

bool Core::SinkFormat(const std::string& sink, pa_sample_spec& layout, std::string& monitor)
{
    if (!Connect())
        return false;
    struct Query {
        Core* core;
        pa_sample_spec layout{};
        std::string monitor;
        bool got = false;
    } q;
    q.core = this;
    LoopLock lock(*this);
    pa_operation* op = pa_context_get_sink_info_by_name(
        m_context, sink.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* user) {
            auto* q = static_cast<Query*>(user);
            if (!eol && info) {
                q->layout = info->sample_spec;
                q->monitor = info->monitor_source_name ? info->monitor_source_name : "";
                q->got = true;
            }
            if (eol)
                q->core->Signal();
        },
        &q);
    if (!WaitOperation(op) || !q.got || q.monitor.empty())
        return false;
    layout = q.layout;
    monitor = q.monitor;
    return true;
}

} // namespace plat::pulse
