/*
 * Keeps one PulseAudio connection on its own loop thread and turns the asynchronous library into
 * blocking calls. Connect makes the loop when there is none and a context on it; the queries call
 * it first, then start an operation under the loop's lock and sleep in Wait. The answer arrives in
 * a callback on the loop thread, which fills a struct on the waiting caller's stack and signals.
 * Wait gives up the lock while it sleeps, so the loop can run those callbacks; an operation that
 * times out is cancelled so that none arrives after the struct is gone.
 */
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

// The clock is cut to 32 bits and wraps after about 49.7 days, so callers use only differences.
// Unsigned subtraction carries across the wrap: a failure at 4294967000 seen from 704 gives 1000
// ms.
uint32_t SteadyMs()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

struct ListQuery {
    Core* core;
    std::vector<DeviceEntry>* out;
};

} // namespace

pa_sample_format_t SampleFormat(uint16_t bits)
{
    // 8-bit PCM is unsigned, the wider formats are signed, and 24 bits means three packed bytes.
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
    if (!m_loop) {
        // With a failure at 10000, a call at 11500 gives up at once (1500 < 2000) and one at 12000
        // tries again. This test covers a loop that did not start, the one further down a failed
        // context.
        if (m_failed && SteadyMs() - m_lastFailureMs < kRetryAfterMs)
            return false;
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop || pa_threaded_mainloop_start(m_loop) != 0) {
            if (m_loop)
                pa_threaded_mainloop_free(m_loop);
            m_loop = nullptr;
            m_failed = true;
            m_lastFailureMs = SteadyMs();
            return false;
        }
        m_api = pa_threaded_mainloop_get_api(m_loop);
    }
    // The loop cannot wait for its own connection.
    if (InLoop())
        return m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY;
    // The loop outlives every context: streams of a lost connection are
    // still taken apart on it.
    LoopLock lock(*this);
    if (m_context) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY)
            return true;
        // The server went away (or restarted). Its streams have failed and
        // no longer refer to this context; the next try makes a new one.
        DropContext();
        m_failed = true;
        m_lastFailureMs = SteadyMs() - kRetryAfterMs; // try again at once
    }
    if (m_failed && SteadyMs() - m_lastFailureMs < kRetryAfterMs)
        return false;

    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Orvanta ZQ");
    m_context = pa_context_new_with_proplist(m_api, "Orvanta ZQ", props);
    pa_proplist_free(props);
    bool ok = false;
    if (m_context) {
        pa_context_set_state_callback(
            m_context,
            [](pa_context* c, void* self) {
                auto* core = static_cast<Core*>(self);
                // exchange clears the flag as it reads it, so the states that follow a loss do not
                // run the hook a second time.
                if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c)) && core->m_lostHook && core->m_wasReady.exchange(false))
                    core->m_lostHook();
                core->Signal();
            },
            this);
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
            // The predicate also ends on a failed state, so a refused connection returns before
            // the five seconds are up; the state is then read again to tell ready from failed.
            ok = Wait(
                     [this] {
                         const pa_context_state_t s = pa_context_get_state(m_context);
                         return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
                     },
                     kConnectTimeoutMs) &&
                 pa_context_get_state(m_context) == PA_CONTEXT_READY;
        }
    }
    if (ok) {
        m_failed = false;
        m_wasReady = true;
        ++m_generation;
        return true;
    }
    DropContext();
    m_failed = true;
    m_lastFailureMs = SteadyMs();
    return false;
}

void Core::DropContext()
{
    if (!m_context)
        return;
    // The callbacks go first: disconnecting changes the state, and the state callback would take
    // that for a lost connection and run the hook.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

void Core::Disconnect()
{
    std::lock_guard guard(m_connectMutex);
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    DropContext();
    // The context is dropped under the lock, but the loop must be stopped with the lock released,
    // or its thread could not finish.
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
    m_api = nullptr;
}

// pa_threaded_mainloop_wait releases the lock while it sleeps and holds it again on return. A
// wake-up says only that something signalled, so done() is asked again each time; a timer on the
// same loop ends the sleep when nothing else does.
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
    // The event points at deadline on this stack, so it must be freed before returning, whether it
    // fired or not.
    m_api->time_free(event);
    return done();
}

// The job and fn stay on the caller's stack, which holds because the caller does not leave before
// done is set. On the loop thread fn runs directly: waiting there would block the thread that has
// to run it.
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
    // Nobody waits for this call, so the function moves to the heap and the callback deletes it
    // after the run.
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

// Takes over the reference to op and drops it on either outcome. Call with the loop's lock held; a
// null op means the request could not be started.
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
            // eol is nonzero at the end of the list and on an error. The loop thread holds the
            // lock during the callback, so the waiter goes on only after it is released.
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
    // got is tested as well because an operation can end without an answer, with a null info or
    // cancelled. The caller's strings are written only on success.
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
            // One sink comes as two calls: the entry with eol 0, then the end with eol set, which
            // alone signals.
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
