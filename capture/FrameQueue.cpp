/*
 * Moves pointers to a fixed set of slots between two lists under one lock. Take removes a slot
 * from m_free, Submit puts it into m_queued, and Run takes it out, counts it in m_writing during
 * the callback and returns it to m_free. A slot being filled, written or prepared is in neither
 * list, so its vectors are used without the lock. Take, WaitWritten and Run wait on the same
 * condition variable for different things, hence notify_all.
 */
#include "capture/FrameQueue.h"

#include <algorithm>

TFrameQueue::TFrameQueue(size_t slots) : m_slots(std::max<size_t>(slots, 1)) {}

TFrameQueue::~TFrameQueue() { Stop(AtStop::Drop); }

void TFrameQueue::Resize(size_t slots)
{
    if (Running())
        return;
    // Pointers left in m_free go stale here; Start rebuilds the list before Take hands one out.
    m_slots = std::vector<Frame>(std::max<size_t>(slots, 1));
}

void TFrameQueue::Prepare(size_t infoBytes, size_t bitsBytes)
{
    if (Running())
        return;
    m_prepareInfo = infoBytes;
    m_prepareBits = bitsBytes;
}

TFrameQueue::Frame* TFrameQueue::UnpreparedLocked() const
{
    // From the front: the tick takes from the back.
    for (Frame* f : m_free)
        if (f->info.capacity() < m_prepareInfo || f->bits.capacity() < m_prepareBits)
            return f;
    return nullptr;
}

void TFrameQueue::Start(Write write)
{
    // An earlier run is joined first, so that m_write and the lists do not change under a live
    // thread.
    Stop(AtStop::Drop);
    m_write = std::move(write);
    plat::MutexLock lock(m_lock);
    m_free.clear();
    m_queued.clear();
    for (Frame& f : m_slots)
        m_free.push_back(&f);
    m_writing = 0;
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
}

TFrameQueue::Frame* TFrameQueue::Take(Wait wait)
{
    plat::MutexLock lock(m_lock);
    while (wait == Wait::Yes && !m_stop && m_free.empty())
        m_wake.wait(lock.Lock());
    if (m_stop || m_free.empty() || !m_thread.joinable())
        return nullptr;
    // The slot freed last: its memory is resident (and prepared slots are
    // put back there), so the others wait for the writer's idle time.
    Frame* f = m_free.back();
    m_free.pop_back();
    return f;
}

void TFrameQueue::Submit(Frame* frame)
{
    if (!frame)
        return;
    {
        plat::MutexLock lock(m_lock);
        m_queued.push_back(frame);
    }
    m_wake.notify_all();
}

void TFrameQueue::Giveback(Frame* frame)
{
    if (!frame)
        return;
    {
        plat::MutexLock lock(m_lock);
        m_free.push_back(frame);
    }
    m_wake.notify_all();
}

void TFrameQueue::WaitWritten()
{
    plat::MutexLock lock(m_lock);
    while (!m_queued.empty() || m_writing != 0)
        m_wake.wait(lock.Lock());
}

size_t TFrameQueue::OnItsWay() const
{
    plat::MutexLock lock(m_lock);
    return m_queued.size() + m_writing;
}

void TFrameQueue::Stop(AtStop how)
{
    if (!m_thread.joinable())
        return;
    {
        plat::MutexLock lock(m_lock);
        m_stop = true;
        if (how == AtStop::Drop) {
            // Dropped slots become free unwritten; a write already running still ends before the
            // join.
            m_free.insert(m_free.end(), m_queued.begin(), m_queued.end());
            m_queued.clear();
        }
    }
    m_wake.notify_all();
    m_thread.join();
}

void TFrameQueue::Run()
{
    for (;;) {
        Frame* f = nullptr;
        Frame* idle = nullptr; // a slot to prepare while nothing is queued
        {
            plat::MutexLock lock(m_lock);
            // Queued frames come first: a slot to prepare is sought only while the queue is empty.
            // With both prepared sizes 0 no slot is short, and the thread just sleeps.
            while (!m_stop && m_queued.empty() && !(idle = UnpreparedLocked()))
                m_wake.wait(lock.Lock());
            if (m_queued.empty() && (m_stop || !idle))
                return; // stopped, and nothing left to write
            if (m_queued.empty()) {
                // Off the free list, so that Take cannot hand it out while it is being resized.
                m_free.erase(std::find(m_free.begin(), m_free.end(), idle));
            } else {
                idle = nullptr;
                f = m_queued.front();
                m_queued.pop_front();
                ++m_writing;
            }
        }
        if (idle) {
            // resize() writes the bytes, which makes the pages resident
            idle->info.resize(std::max(idle->info.size(), m_prepareInfo));
            idle->bits.resize(std::max(idle->bits.size(), m_prepareBits));
            {
                plat::MutexLock lock(m_lock);
                m_free.push_back(idle);
            }
            m_wake.notify_all();
            continue;
        }
        // Called without the lock, so a slow write does not hold up Take or Submit.
        m_write(*f);
        {
            plat::MutexLock lock(m_lock);
            --m_writing;
            m_free.push_back(f);
        }
        m_wake.notify_all();
    }
}
