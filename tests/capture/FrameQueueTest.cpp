// The hand-off from the frame tick to a coder's thread: the producer never
// waits for a writer that is stuck, the slots bound what waits, frames are
// written in the order they came, and a stop drains or drops what waits.
#include "capture/FrameQueue.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A writer that holds the first frame until released and notes the places.
struct HeldWriter {
    std::promise<void> entered;
    std::shared_future<void> release;
    std::mutex lock;
    std::vector<int32_t> written;
    bool first = true;

    void operator()(TFrameQueue::Frame& frame)
    {
        bool hold = false;
        {
            std::lock_guard g(lock);
            hold = first;
            first = false;
        }
        if (hold) {
            entered.set_value();
            release.wait();
        }
        std::lock_guard g(lock);
        written.push_back(frame.placeMs);
    }
    std::vector<int32_t> Written()
    {
        std::lock_guard g(lock);
        return written;
    }
};

bool Offer(TFrameQueue& queue, int32_t placeMs)
{
    TFrameQueue::Frame* f = queue.Take();
    if (!f)
        return false;
    f->placeMs = placeMs;
    queue.Submit(f);
    return true;
}

// A queue whose writer has the first frame (placed at 0) and keeps it until
// Release.
struct HeldQueue {
    std::promise<void> release;
    bool released = false;
    HeldWriter writer;
    TFrameQueue queue;

    explicit HeldQueue(size_t slots) : queue(slots)
    {
        writer.release = release.get_future().share();
        queue.Start([this](TFrameQueue::Frame& f) { writer(f); });
        EXPECT_TRUE(Offer(queue, 0));
        writer.entered.get_future().wait();
    }
    ~HeldQueue() { Release(); } // a failed test still ends its writer
    void Release()
    {
        if (!released)
            release.set_value();
        released = true;
    }
};

TEST(FrameQueue, AStuckWriterNeverHoldsTheProducerAndTheSlotsBoundWhatWaits)
{
    HeldQueue held(3);
    TFrameQueue& queue = held.queue;
    EXPECT_TRUE(Offer(queue, 10));
    EXPECT_TRUE(Offer(queue, 20));
    // Every slot is on its way: the next frames are refused at once.
    for (int32_t t = 30; t < 100; t += 10)
        EXPECT_FALSE(Offer(queue, t)) << t;
    EXPECT_EQ(queue.OnItsWay(), 3u);

    held.Release();
    queue.WaitWritten();
    EXPECT_EQ(queue.OnItsWay(), 0u);
    EXPECT_TRUE(Offer(queue, 100)); // room again
    queue.Stop(TFrameQueue::AtStop::Drain);
    EXPECT_EQ(held.writer.Written(), (std::vector<int32_t>{0, 10, 20, 100}));
    EXPECT_FALSE(Offer(queue, 110)) << "a stopped queue takes nothing";
}

TEST(FrameQueue, AStopDrainsOrDropsWhatWaits)
{
    struct Case {
        TFrameQueue::AtStop how;
        std::vector<int32_t> written;
    } cases[] = {
        {TFrameQueue::AtStop::Drain, {0, 10, 20}},
        {TFrameQueue::AtStop::Drop, {0}}, // the frame in the writer still ends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.how));
        HeldQueue held(3);
        TFrameQueue& queue = held.queue;
        ASSERT_TRUE(Offer(queue, 10));
        ASSERT_TRUE(Offer(queue, 20));
        std::future<void> stopped = std::async(std::launch::async, [&] { queue.Stop(c.how); });
        // A drop gives up what waits at once; the frame in the writer ends.
        if (c.how == TFrameQueue::AtStop::Drop)
            while (queue.OnItsWay() != 1)
                std::this_thread::yield();
        held.Release();
        stopped.get();
        EXPECT_EQ(held.writer.Written(), c.written);
    }
}

// At the stop the frames still waiting in the engine wait for room, so that
// none of them is lost to a coder that is behind.
TEST(FrameQueue, TakingWithWaitGetsTheNextFreeSlot)
{
    HeldQueue held(1);
    TFrameQueue& queue = held.queue;
    ASSERT_EQ(queue.Take(), nullptr);
    std::future<TFrameQueue::Frame*> taken
        = std::async(std::launch::async, [&] { return queue.Take(TFrameQueue::Wait::Yes); });
    held.Release();
    TFrameQueue::Frame* f = taken.get();
    ASSERT_NE(f, nullptr);
    f->placeMs = 10;
    queue.Submit(f);
    queue.Stop(TFrameQueue::AtStop::Drain);
    EXPECT_EQ(held.writer.Written(), (std::vector<int32_t>{0, 10}));
}

} // namespace
