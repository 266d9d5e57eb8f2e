/*
 * Passes frames from a producer to a reader through a ring of fixed size, under one lock. Push
 * appends and, when there is no room, throws away the oldest frames and marks the next packet as
 * discontinuous. GetBuffer copies the oldest frames into a separate packet but leaves them in the
 * ring until Release takes them out, so a reader must release each packet before getting the next.
 */
#include "platform/wave/LoopbackBuffer.h"

#include "platform/wave/WaveTypes.h"

#include <algorithm>
#include <cstring>

namespace plat {

void LoopbackBuffer::Configure(uint32_t blockAlign, uint32_t capacityFrames, uint32_t packetFrames)
{
    std::lock_guard lock(m_mutex);
    m_block = blockAlign;
    m_capacity = capacityFrames;
    // Never 0, or GetBuffer would find nothing to hand out however full the ring is; otherwise no
    // more than the ring holds.
    m_packetFrames = std::max<uint32_t>(1, std::min(packetFrames, capacityFrames));
    m_ring.assign(size_t(m_capacity) * m_block, 0);
    m_packet.assign(size_t(m_packetFrames) * m_block, 0);
    m_readFrame = 0;
    m_count = 0;
    m_held = 0;
    m_discontinuity = false;
    m_heldDiscontinuity = false;
    m_lost = 0;
}

// The sizes and the loss totals stay. A packet still held is forgotten, so releasing its frames
// afterwards answers out of order.
void LoopbackBuffer::Clear()
{
    std::lock_guard lock(m_mutex);
    m_readFrame = 0;
    m_count = 0;
    m_held = 0;
    m_discontinuity = false;
    m_heldDiscontinuity = false;
}

void LoopbackBuffer::Push(const uint8_t* data, size_t frames)
{
    std::lock_guard lock(m_mutex);
    if (m_capacity == 0 || m_block == 0)
        return;
    if (frames > m_capacity) { // only the newest part can be kept
        const size_t skip = frames - m_capacity;
        if (data)
            data += skip * m_block;
        m_dropped += skip;
        m_lost += skip;
        m_discontinuity = true;
        frames = m_capacity;
    }
    // The held packet is a copy, so dropping its frames from the ring is safe;
    // its release then consumes nothing more than is left.
    const size_t free = m_capacity - m_count;
    if (frames > free) {
        // With a capacity of 10, 8 frames stored and 4 of them held, a push of 5 drops 3.
        // m_heldInRing falls from 4 to 1, so the later Release(4) removes 1 frame and spares 3
        // unread ones.
        const size_t drop = frames - free;
        m_readFrame = (m_readFrame + drop) % m_capacity;
        m_count -= drop;
        m_dropped += drop;
        m_lost += drop;
        m_discontinuity = true;
        m_heldInRing = m_heldInRing > drop ? m_heldInRing - drop : 0;
    }
    size_t write = (m_readFrame + m_count) % m_capacity;
    size_t left = frames;
    while (left > 0) {
        // Fills up to the end of the ring, then goes on from its start.
        const size_t run = std::min(left, size_t(m_capacity) - write);
        uint8_t* dst = m_ring.data() + write * m_block;
        if (data) {
            std::memcpy(dst, data, run * m_block);
            data += run * m_block;
        } else {
            std::memset(dst, 0, run * m_block);
        }
        write = (write + run) % m_capacity;
        left -= run;
    }
    m_count += frames;
}

void LoopbackBuffer::PushLost(size_t frames)
{
    if (frames == 0)
        return;
    // Push takes the lock itself, so it must run before this method takes it.
    Push(nullptr, frames);
    std::lock_guard lock(m_mutex);
    m_lost += frames;
    m_discontinuity = true;
}

uint32_t LoopbackBuffer::Available()
{
    std::lock_guard lock(m_mutex);
    return uint32_t(m_count);
}

uint32_t LoopbackBuffer::Room()
{
    std::lock_guard lock(m_mutex);
    return uint32_t(m_capacity - m_count);
}

int32_t LoopbackBuffer::GetBuffer(uint8_t** data, uint32_t* frames, uint32_t* flags)
{
    if (!data || !frames)
        return kLoopbackPointer;
    std::lock_guard lock(m_mutex);
    *data = nullptr;
    *frames = 0;
    if (flags)
        *flags = 0;
    if (m_held > 0)
        return kLoopbackOutOfOrder;
    const size_t n = std::min<size_t>(m_count, m_packetFrames);
    if (n == 0)
        return kLoopbackEmpty;
    size_t read = m_readFrame;
    size_t copied = 0;
    while (copied < n) {
        const size_t run = std::min(n - copied, size_t(m_capacity) - read);
        std::memcpy(m_packet.data() + copied * m_block, m_ring.data() + read * m_block, run * m_block);
        copied += run;
        read = (read + run) % m_capacity;
    }
    const size_t bytes = n * m_block;
    // Judged by the bytes alone, so a packet made up wholly of lost frames counts as silent too.
    const bool silent = std::all_of(m_packet.begin(), m_packet.begin() + std::ptrdiff_t(bytes),
                                    [](uint8_t b) { return b == 0; });
    m_held = uint32_t(n);
    m_heldInRing = n;
    m_heldDiscontinuity = m_discontinuity;
    m_discontinuity = false;
    *data = m_packet.data();
    *frames = uint32_t(n);
    if (flags)
        *flags = (silent ? kLoopbackSilent : 0) | (m_heldDiscontinuity ? kLoopbackDiscontinuity : 0);
    return kLoopbackOk;
}

int32_t LoopbackBuffer::Release(uint32_t frames)
{
    std::lock_guard lock(m_mutex);
    if (frames == 0) {
        // Unread: the same frames come again, with the same flag.
        m_discontinuity = m_discontinuity || m_heldDiscontinuity || (m_held > 0 && m_heldInRing < m_held);
        m_held = 0;
        return kLoopbackOk;
    }
    if (m_held == 0)
        return kLoopbackOutOfOrder;
    // A packet is released whole or, with 0, not at all; after a wrong size it stays held and can
    // still be released.
    if (frames != m_held)
        return kLoopbackInvalidSize;
    const size_t n = std::min(m_heldInRing, m_count);
    m_readFrame = (m_readFrame + n) % m_capacity;
    m_count -= n;
    m_held = 0;
    return kLoopbackOk;
}

uint64_t LoopbackBuffer::DroppedFrames()
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

uint64_t LoopbackBuffer::LostFrames()
{
    std::lock_guard lock(m_mutex);
    return m_lost;
}

} // namespace plat
