#pragma once
// The frames a loopback capture has recorded and not yet handed out: a ring
// of whole frames, read as packets. A packet is copied out of the ring into
// its own block, so the caller may write into it (in-place down-mix) without
// touching the ring, and nothing it does can reach past the packet. Thread
// safe: the backend pushes from its thread while the consumer reads.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace plat {

class LoopbackBuffer {
public:
    // Drops what it holds and takes a new layout.
    void Configure(uint32_t blockAlign, uint32_t capacityFrames, uint32_t packetFrames);
    void Clear();

    // Appends frames (null data: silence). When the ring is full the oldest
    // frames go and the next packet is flagged as a discontinuity; backends
    // push no more than Room() and leave the rest with their server.
    void Push(const uint8_t* data, size_t frames);
    // Silence in place of frames the source lost; the next packet handed
    // out is flagged as a discontinuity.
    void PushLost(size_t frames);

    uint32_t Available();
    uint32_t Room();
    // The next packet of at most packetFrames frames. Fails while the last
    // packet is not released; frames 0 and kLoopbackEmpty when none waits.
    [[nodiscard]] int32_t GetBuffer(uint8_t** data, uint32_t* frames, uint32_t* flags);
    // 0 gives the packet back unread; any other count must be the packet's.
    int32_t Release(uint32_t frames);

    uint64_t DroppedFrames();
    // Frames lost since the last Configure: dropped, or pushed as lost.
    uint64_t LostFrames();

private:
    std::mutex m_mutex;
    uint32_t m_block = 0;
    uint32_t m_capacity = 0; // frames
    uint32_t m_packetFrames = 0;
    std::vector<uint8_t> m_ring;
    size_t m_readFrame = 0; // ring index of the oldest frame
    size_t m_count = 0;     // frames held
    std::vector<uint8_t> m_packet;
    uint32_t m_held = 0;   // frames of the packet handed out, 0 when none
    size_t m_heldInRing = 0; // of those, the ones the ring still holds
    bool m_discontinuity = false;
    bool m_heldDiscontinuity = false;
    uint64_t m_dropped = 0;
    uint64_t m_lost = 0; // since Configure
};

} // namespace plat
