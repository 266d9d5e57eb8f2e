#pragma once
// Frames on their way from the frame tick to a coder or writer of their own
// thread. The tick copies the engine's frame into a free slot and goes on
// (the engine takes its buffer back right after the tick); the thread
// writes the slots in the order they were submitted. The slots are few and
// made once: with every one of them still on its way a frame is not taken,
// and the caller records it as skipped. The tick never waits for the coder.
//
// Threads: one producer (the user-interface thread) takes, fills and
// submits or gives back; the write callback runs on the queue's thread,
// one frame at a time. Stop and WaitWritten come from the producer.

#include "platform/ThreadSafety.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TFrameQueue {
public:
    struct Frame {
        std::vector<uint8_t> info; // the frame's header and colour table, where the writer needs them
        std::vector<uint8_t> bits;
        int32_t placeMs = 0; // where in the recording the frame goes
        std::string name;    // a picture's file, for writers that make one per frame
        // For a writer with a place per frame period (AVI): the places before
        // the frame that repeat the picture before it (frames left out), and
        // the places the frame fills, its own first.
        int32_t repeatsBefore = 0;
        int32_t places = 1;
    };
    using Write = std::function<void(Frame& frame)>;

    explicit TFrameQueue(size_t slots);
    // Drops what is still queued and joins (the owner's teardown normally
    // stopped the queue already).
    ~TFrameQueue();
    TFrameQueue(const TFrameQueue&) = delete;
    TFrameQueue& operator=(const TFrameQueue&) = delete;

    // Sets the number of slots; only while not running (their frames go).
    void Resize(size_t slots);
    // Frames of about these sizes are coming: while it has nothing to
    // write, the queue's thread gives each free slot memory of the sizes,
    // written once, so that the tick's copies find it resident (a first
    // copy of a 1080p frame into new memory faults page by page, 25-30 ms
    // of the tick). Only while not running.
    void Prepare(size_t infoBytes, size_t bitsBytes);
    // Starts the thread; the slots are free.
    void Start(Write write);
    bool Running() const { return m_thread.joinable(); }

    enum class Wait { No, Yes };
    // A free slot to fill, or null when every slot is on its way and `wait`
    // is No (and always once stopped). Wait::Yes is for the stop, never the tick.
    Frame* Take(Wait wait = Wait::No);
    void Submit(Frame* frame);
    void Giveback(Frame* frame);
    // Returns once every submitted frame was written.
    void WaitWritten();

    enum class AtStop { Drain, Drop };
    // Drain writes what is queued first; Drop gives it up (after a failed
    // write, say). Then the thread is joined. Safe to repeat.
    void Stop(AtStop how);

    size_t Slots() const { return m_slots.size(); }
    // Submitted and not yet written (the one being written included).
    size_t OnItsWay() const;

private:
    void Run();
    // A free slot still short of the prepared sizes, or null.
    Frame* UnpreparedLocked() const REQUIRES(m_lock);

    std::vector<Frame> m_slots;
    Write m_write;
    mutable plat::Mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Frame*> m_free GUARDED_BY(m_lock), m_queued GUARDED_BY(m_lock);
    size_t m_writing GUARDED_BY(m_lock) = 0;
    bool m_stop GUARDED_BY(m_lock) = false;
    size_t m_prepareInfo = 0, m_prepareBits = 0; // set while not running
    std::thread m_thread; // the producer's
};
