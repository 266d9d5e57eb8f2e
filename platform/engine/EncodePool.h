#pragma once
// Internal to the engine layer: TQMX frames coded side by side. Every frame
// is a key frame of its own, so frames can go to different codec instances;
// they come out in the order they went in.
//
// Threads: one producer at a time takes a free job, paints it and submits it
// (or gives it back). Workers code the jobs; the finish callback runs for
// each submitted job, in submission order, one call at a time, on a worker
// thread. Each worker keeps its codec open from frame to frame, and workers
// are added only while every one is busy: each is a codec instance with its
// own memory.

#include "platform/engine/FrameImage.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {
class IVideoCodecs;
}

namespace plat::engine {

class TqmxEncoder;

struct EncodeJob {
    // What the producer fills in. The picture views `memory` (top-down, no
    // gaps) where it has the frame's size; a source of another size paints
    // a picture of its own, scaled into `scaled`.
    std::unique_ptr<PixelBlock> memory;
    WorkImage picture;
    WorkImage scaled;
    bool useScaled = false;
    FrameFormat format;
    uint64_t generation = 0;
    int32_t serial = 0;
    uint32_t takenMs = 0; // when the picture was read
    // The coded frame: `size` bytes of `out`, 0 when the codec failed.
    std::unique_ptr<uint8_t[]> out;
    size_t capacity = 0;
    size_t size = 0;

    const WorkImage& Image() const { return useScaled ? scaled : picture; }

private:
    friend class EncodePool;
    uint64_t m_sequence = 0;
    bool m_done = false;
};

class EncodePool {
public:
    using Finish = std::function<void(EncodeJob& job)>;

    // maxWorkers: codec instances at most; jobs at most maxWorkers + 2.
    EncodePool(IVideoCodecs* codecs, Finish finish, int maxWorkers);
    // Codes and finishes what was submitted, then joins the workers.
    ~EncodePool();
    EncodePool(const EncodePool&) = delete;
    EncodePool& operator=(const EncodePool&) = delete;

    enum class Wait { No, Yes };
    // A job to fill, or null when all are in use and `wait` is No.
    EncodeJob* Take(Wait wait);
    // Hands a filled job to the workers.
    void Submit(EncodeJob* job);
    // Gives back a job that is not submitted.
    void Giveback(EncodeJob* job);
    // Waits until every submitted job was finished.
    void Drain();
    // Makes a first job and has `fill` make its picture resident, so that
    // the process's first coded frame does not pay for that memory. Nothing
    // when jobs were made already.
    void Prepare(const std::function<void(EncodeJob& job)>& fill);
    // Frees the prepared job's picture while no frame has used it.
    void DropPrepared();

    int Workers() const;
    int MaxWorkers() const { return m_maxWorkers; }
    // The number of workers to use on this machine for frames of a large
    // size: enough to keep up with 60 per second, some cores left over.
    static int DefaultWorkers();

private:
    void WorkerLoop(std::unique_ptr<TqmxEncoder> encoder);
    void FinishInOrder(std::unique_lock<std::mutex>& lock);

    IVideoCodecs* m_codecs;
    Finish m_finish;
    const int m_maxWorkers;
    const size_t m_maxJobs;

    mutable std::mutex m_mutex;
    std::condition_variable m_work;    // jobs queued, or stop
    std::condition_variable m_changed; // a job freed or finished
    std::vector<std::unique_ptr<EncodeJob>> m_jobs;
    std::vector<EncodeJob*> m_free;
    EncodeJob* m_prepared = nullptr; // made by Prepare, not taken since
    std::deque<EncodeJob*> m_queued;   // waiting for a worker
    std::deque<EncodeJob*> m_inFlight; // submitted, in order, not finished
    uint64_t m_nextSequence = 1;
    int m_idle = 0;
    bool m_finishing = false; // a thread runs the finish callback
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

} // namespace plat::engine
