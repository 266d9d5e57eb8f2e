#include "capture/FrameQueue.h"

#include <algorithm>

TFrameQueue::TFrameQueue(size_t slots) : m_slots(std::max<size_t>(slots, 1)) {}

TFrameQueue::~TFrameQueue() { Stop(AtStop::Drop); }

void TFrameQueue::Start(Write write)
{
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
    Frame* f = m_free.front();
    m_free.pop_front();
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
        m_free.push_front(frame);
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
        {
            plat::MutexLock lock(m_lock);
            while (!m_stop && m_queued.empty())
                m_wake.wait(lock.Lock());
            if (m_queued.empty())
                return; // stopped, and nothing left to write
            f = m_queued.front();
            m_queued.pop_front();
            ++m_writing;
        }
        m_write(*f);
        {
            plat::MutexLock lock(m_lock);
            --m_writing;
            m_free.push_back(f);
        }
        m_wake.notify_all();
    }
}
