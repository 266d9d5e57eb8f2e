// Media samples whose memory goes back to their allocator for the next ones.
#include "platform/realmedia/RealMedia.h"

#include <algorithm>

namespace plat::rm {

// Sample deleters reach the pool through a weak_ptr, so a sample may outlive its allocator; it is
// then freed instead of kept.
struct SampleAllocator::Pool {
    std::mutex lock;
    std::vector<std::unique_ptr<MediaSample>> kept;
};

namespace {
constexpr size_t kKeptSamples = kMaxQueuedPictures + 4;
}

SampleAllocator::SampleAllocator() : m_pool(std::make_shared<Pool>()) {}

size_t SampleAllocator::Kept() const
{
    std::lock_guard lock(m_pool->lock);
    return m_pool->kept.size();
}

HRESULT SampleAllocator::GetSample(uint32_t size, SamplePtr& out)
{
    std::unique_ptr<MediaSample> sample;
    {
        std::lock_guard lock(m_pool->lock);
        auto& kept = m_pool->kept;
        // One that fits without wasting more than half of it.
        const auto fit = std::find_if(kept.begin(), kept.end(), [&](const std::unique_ptr<MediaSample>& s) {
            // A request for 1000 bytes takes a kept sample of 1000 to 2001 bytes (2001 / 2 rounds
            // down to 1000). The first match wins, not the tightest.
            return s->Capacity() >= size && s->Capacity() / 2 <= size;
        });
        if (fit != kept.end()) {
            sample = std::move(*fit);
            kept.erase(fit);
        }
    }
    if (sample)
        sample->Reuse(size);
    else
        sample = std::make_unique<MediaSample>(size);
    std::weak_ptr<Pool> pool = m_pool;
    out = SamplePtr(sample.release(), [pool](MediaSample* s) {
        // Owns the sample from the start: if the pool is gone or full, the sample is freed on
        // return, after the lock has been released.
        std::unique_ptr<MediaSample> back(s);
        if (const std::shared_ptr<Pool> p = pool.lock()) {
            std::lock_guard lock(p->lock);
            if (p->kept.size() < kKeptSamples)
                p->kept.push_back(std::move(back));
        }
    });
    return S_OK;
}

} // namespace plat::rm
