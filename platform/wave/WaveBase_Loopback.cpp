// The loopback object over a backend's stream: format, ring and packets
// (WaveBase.h).
#include "platform/wave/WaveBase.h"

#include "platform/messages/Clock.h"

#include <algorithm>
#include <cstring>

namespace plat {

namespace {

// The loopback ring keeps about two seconds.
constexpr uint32_t kLoopbackRingMs = 2000;

} // namespace

// DoOpen fills a local vector, so a failed open leaves the earlier format and m_open as they were.
int32_t LoopbackObject::Open(int32_t endpoint)
{
    if (endpoint != kLoopbackDefaultEndpoint)
        return kLoopbackInvalidArg;
    std::lock_guard lock(m_stateMutex);
    if (m_started)
        return kLoopbackNotStopped;
    std::vector<uint8_t> mix;
    const int32_t r = DoOpen(mix);
    if (r < 0)
        return r;
    m_mixFormat = std::move(mix);
    m_open = true;
    return kLoopbackOk;
}

int32_t LoopbackObject::GetFormat(uint8_t* block, uint32_t size)
{
    if (!block)
        return kLoopbackPointer;
    std::lock_guard lock(m_stateMutex);
    if (!m_open)
        return kLoopbackNotOpen;
    if (size < m_mixFormat.size())
        return kLoopbackInvalidArg;
    // The whole block is cleared first: an 18-byte format in a 40-byte block leaves 22 zero bytes
    // behind it.
    std::memset(block, 0, size);
    std::memcpy(block, m_mixFormat.data(), m_mixFormat.size());
    return kLoopbackOk;
}

// The checks shared by Start and Prime. The state lock is handed out through `lock`, so what was
// checked here still holds while the caller runs DoStart or DoPrime. The caller's own unique_lock
// releases it, on the error paths too.
int32_t LoopbackObject::BeginStart(const uint8_t* format, uint32_t size, PcmLayout& layout,
                                   std::unique_lock<std::mutex>& lock)
{
    if (!format)
        return kLoopbackPointer;
    if (!ReadPcmFormat(format, size, layout))
        return kLoopbackInvalidArg;
    lock = std::unique_lock(m_stateMutex);
    if (!m_open)
        return kLoopbackNotOpen;
    if (m_started)
        return kLoopbackNotStopped;
    return kLoopbackOk;
}

int32_t LoopbackObject::Start(const uint8_t* format, uint32_t size, uint32_t* timeMs)
{
    PcmLayout layout;
    std::unique_lock<std::mutex> lock;
    if (const int32_t r = BeginStart(format, size, layout, lock); r != kLoopbackOk)
        return r;
    // The ring is sized before DoStart, so it is ready when the backend begins. At 48000 Hz it
    // holds 96000 frames. The division comes first, so only whole seconds of kLoopbackRingMs
    // count.
    m_buffer.Configure(layout.BlockAlign(), std::max<uint32_t>(1, layout.rate * (kLoopbackRingMs / 1000)),
                       std::max<uint32_t>(1, PacketFrames(layout)));
    uint32_t startMs = timeGetTime();
    const int32_t r = DoStart(layout, startMs);
    if (r < 0)
        return r;
    // Set only after DoStart has succeeded, so a failed start can be tried again without a Stop.
    m_started = true;
    if (timeMs)
        *timeMs = startMs;
    return kLoopbackOk;
}

int32_t LoopbackObject::GetAvailable(uint32_t* frames)
{
    if (!frames)
        return kLoopbackPointer;
    *frames = 0;
    std::lock_guard lock(m_stateMutex);
    if (!m_started)
        return kLoopbackNotOpen;
    Pump();
    *frames = m_buffer.Available();
    // Loss of the device is reported only once the ring is empty; frames that came before it can
    // still be read.
    if (*frames == 0 && DeviceLost())
        return kLoopbackNoDevice;
    // A positive result, so callers that test for negative values take it as success with zero
    // frames.
    if (*frames == 0 && Flowing())
        return kLoopbackPending;
    return kLoopbackOk;
}

int32_t LoopbackObject::GetLost(uint64_t* frames)
{
    if (!frames)
        return kLoopbackPointer;
    std::lock_guard lock(m_stateMutex);
    *frames = m_started ? m_buffer.LostFrames() : 0;
    return m_started ? kLoopbackOk : kLoopbackNotOpen;
}

int32_t LoopbackObject::GetBuffer(uint8_t** data, uint32_t* frames, uint32_t* flags)
{
    if (!data || !frames)
        return kLoopbackPointer;
    *data = nullptr;
    *frames = 0;
    std::lock_guard lock(m_stateMutex);
    if (!m_started)
        return kLoopbackNotOpen;
    Pump();
    if (m_buffer.Available() == 0 && DeviceLost())
        return kLoopbackNoDevice;
    return m_buffer.GetBuffer(data, frames, flags);
}

int32_t LoopbackObject::Release(uint32_t frames)
{
    std::lock_guard lock(m_stateMutex);
    if (!m_started)
        return kLoopbackNotOpen;
    return m_buffer.Release(frames);
}

int32_t LoopbackObject::Stop()
{
    std::lock_guard lock(m_stateMutex);
    // Stopping an object that is not started skips DoStop but still clears the ring and succeeds.
    if (m_started)
        DoStop();
    m_started = false;
    m_buffer.Clear();
    return kLoopbackOk;
}

int32_t LoopbackObject::Prime(const uint8_t* format, uint32_t size)
{
    PcmLayout layout;
    std::unique_lock<std::mutex> lock;
    if (const int32_t r = BeginStart(format, size, layout, lock); r != kLoopbackOk)
        return r;
    // m_started stays false, so Start is still needed afterwards.
    return DoPrime(layout);
}

int32_t LoopbackObject::Close()
{
    // Stop takes m_stateMutex itself, so it must come before the lock below; the mutex is not
    // recursive.
    Stop();
    std::lock_guard lock(m_stateMutex);
    m_open = false;
    return kLoopbackOk;
}

} // namespace plat
