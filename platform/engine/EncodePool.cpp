/*
 * Moves a bounded set of jobs in a circle: Take hands out a free one, Submit queues it, a worker
 * codes it, and FinishInOrder passes it to the callback and frees it again. One mutex guards the
 * lists and counters, but coding and the callback run with it released.
 */
#include "platform/engine/EncodePool.h"

#include "platform/engine/TqmxEncoder.h"

#include <algorithm>

namespace plat::engine {

EncodePool::EncodePool(IVideoCodecs* codecs, Finish finish, int maxWorkers)
    : m_codecs(codecs),
      m_finish(std::move(finish)),
      m_maxWorkers(std::max(maxWorkers, 1)),
      m_maxJobs(size_t(m_maxWorkers) + 2)
{
}

// Workers look at the queue before they leave, so stopping still codes everything submitted.
EncodePool::~EncodePool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_work.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

int EncodePool::DefaultWorkers()
{
    const int cores = int(std::thread::hardware_concurrency());
    // An unknown core count is reported as 0 and gives 1 worker; 4 cores give 2, and 8 or more
    // give 6.
    return std::clamp(cores - 2, 1, 6);
}

int EncodePool::Workers() const
{
    std::lock_guard lock(m_mutex);
    return int(m_threads.size());
}

EncodeJob* EncodePool::Take(Wait wait)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_free.empty()) {
            EncodeJob* job = m_free.back();
            m_free.pop_back();
            if (job == m_prepared)
                m_prepared = nullptr; // in use from now on
            return job;
        }
        if (m_jobs.size() < m_maxJobs) {
            m_jobs.push_back(std::make_unique<EncodeJob>());
            return m_jobs.back().get();
        }
        if (wait == Wait::No)
            return nullptr;
        m_changed.wait(lock);
    }
}

void EncodePool::Prepare(const std::function<void(EncodeJob& job)>& fill)
{
    std::lock_guard lock(m_mutex);
    if (!m_jobs.empty())
        return;
    m_jobs.push_back(std::make_unique<EncodeJob>());
    // Runs under the pool's lock, so `fill` must not call back into the pool.
    fill(*m_jobs.back());
    m_prepared = m_jobs.back().get();
    m_free.push_back(m_prepared);
}

void EncodePool::DropPrepared()
{
    std::lock_guard lock(m_mutex);
    if (m_prepared) {
        // The job stays in the free list with no picture memory, so whoever takes it next must
        // provide some.
        m_prepared->picture = WorkImage{};
        m_prepared->memory.reset();
    }
    m_prepared = nullptr;
}

void EncodePool::Giveback(EncodeJob* job)
{
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(job);
    }
    m_changed.notify_all();
}

void EncodePool::Submit(EncodeJob* job)
{
    {
        std::lock_guard lock(m_mutex);
        job->m_sequence = m_nextSequence++;
        job->m_done = false;
        job->size = 0;
        m_inFlight.push_back(job);
        m_queued.push_back(job);
        // A worker more only when every one is busy: each costs a codec instance.
        if (m_queued.size() > size_t(m_idle) && int(m_threads.size()) < m_maxWorkers) {
            // A new worker counts as idle from the start, because it subtracts itself when it
            // takes a job. Two quick submits thus give 2 queued against 1 idle, and a second
            // worker starts.
            ++m_idle;
            m_threads.emplace_back(&EncodePool::WorkerLoop, this, std::make_unique<TqmxEncoder>(m_codecs));
        }
    }
    m_work.notify_one();
}

void EncodePool::Drain()
{
    std::unique_lock lock(m_mutex);
    // The last job leaves m_inFlight before its callback runs, so m_finishing is tested as well.
    m_changed.wait(lock, [&] { return m_inFlight.empty() && !m_finishing; });
}

void EncodePool::WorkerLoop(std::unique_ptr<TqmxEncoder> encoder)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [&] { return m_stop || !m_queued.empty(); });
        if (m_queued.empty())
            return; // stopping, and nothing is left to code
        EncodeJob* job = m_queued.front();
        m_queued.pop_front();
        --m_idle;
        lock.unlock();
        job->size = encoder->Encode(job->Image(), job->format.codecMode, job->out.get(), job->capacity);
        lock.lock();
        job->m_done = true;
        FinishInOrder(lock);
        ++m_idle;
    }
}

void EncodePool::FinishInOrder(std::unique_lock<std::mutex>& lock)
{
    // One thread finishes at a time, so the callback sees the submission order;
    // a job done out of turn is finished by whoever finishes the one before.
    if (m_finishing)
        return;
    m_finishing = true;
    // If job 2 is done before job 1, its worker returns here at once; the worker of job 1 later
    // finishes both. The front is tested again after each callback, which picks up jobs completed
    // meanwhile.
    while (!m_inFlight.empty() && m_inFlight.front()->m_done) {
        EncodeJob* job = m_inFlight.front();
        m_inFlight.pop_front();
        lock.unlock();
        m_finish(*job);
        lock.lock();
        job->m_done = false;
        // Freed only after the callback returns, so the callback must not keep the job or its
        // output.
        m_free.push_back(job);
        m_changed.notify_all();
    }
    m_finishing = false;
    m_changed.notify_all();
}

} // namespace plat::engine
