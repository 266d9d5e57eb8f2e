// EngineBase: the frame buffers as the capture side queries, reads and
// releases them.
#include "platform/engine/EngineBase.h"

#include "platform/engine/EngineBaseParts.h"

#include <algorithm>
#include <cstring>

namespace plat {

using engine::FrameFormat;
using engine::WorkImage;
using namespace enginebase;

// ---- buffers --------------------------------------------------------------

void EngineBase::BlankSlot(int32_t index)
{
    Slot& s = m_slots[index];
    if (s.storage)
        m_retired.push_back(std::move(s.storage));
    s.storage.reset();
    s.serial = 0;
    s.dataSize = 0;
    s.takenMs = 0;
    m_ready.erase(std::remove(m_ready.begin(), m_ready.end(), index), m_ready.end());
    if (!m_format)
        return;
    // Top-down frames are grabbed into in place; the others are written by
    // the engine itself.
    const size_t capacity = engine::BitsCapacity(*m_format);
    s.storage = std::make_shared<Storage>(*m_format, m_generation,
                                          m_format->topDown ? NewPictureMemory(capacity)
                                                            : std::make_unique<engine::ZeroedBytes>(capacity));
    Storage& st = *s.storage;
    st.info.resize(engine::InfoBytes(*m_format));
    engine::WriteInfo(*m_format, st.info.data());
    s.dataSize = m_format->codecMode ? 0 : int32_t(engine::ImageBytes(*m_format));
}

void EngineBase::Reformat(const std::optional<FrameFormat>& format)
{
    m_format = format;
    ++m_generation;
    // Frames still being coded belong to the old format and are dropped:
    // their serials are free again.
    m_nextSerial = NextSerial(m_lastSerial);
    // Untaken frames belong to the file that ends now.
    m_ready.clear();
    m_taken.notify_all();
    if (!format)
        return;
    for (int32_t i = 0; i < kFrameSlots; ++i)
        if (i != m_held && !m_slots[i].writing)
            BlankSlot(i);
    // The newest is one that is of the new generation.
    m_newest = 0;
    while (m_newest + 1 < kFrameSlots && !Current(m_newest))
        ++m_newest;
}

bool EngineBase::Current(int32_t index) const
{
    const Slot& s = m_slots[index];
    return !s.writing && s.storage && s.storage->generation == m_generation;
}

bool EngineBase::Queued(int32_t index) const
{
    return std::find(m_ready.begin(), m_ready.end(), index) != m_ready.end();
}

void EngineBase::EngineCreateFrameBuffers(std::unique_ptr<EngineFrameBuffer>& bufferA,
                                          std::unique_ptr<EngineFrameBuffer>& bufferB)
{
    MutexLock lock(m_mutex);
    LogCall("EngineCreateFrameBuffers()");
    if (m_format) {
        bufferA = std::make_unique<EngineFrameBuffer>(0);
        bufferB = std::make_unique<EngineFrameBuffer>(1);
    } else {
        bufferA.reset();
        bufferB.reset();
    }
}

void EngineBase::EngineGetFrameBits(int32_t buffer, const uint8_t*& info, uint8_t*& bits)
{
    MutexLock lock(m_mutex);
    info = nullptr;
    bits = nullptr;
    if (!m_format || buffer < 0 || buffer >= kFrameSlots || !m_slots[buffer].storage)
        return;
    info = m_slots[buffer].storage->info.data();
    bits = m_slots[buffer].storage->bits->data();
}

void EngineBase::EngineQueryFrame(int32_t& buffer, int32_t& serial, int32_t& dataSize)
{
    MutexLock lock(m_mutex);
    m_retired.clear();
    if (m_held >= 0) {
        // A second query without a release gives the first buffer back.
        const int32_t was = m_held;
        m_held = -1;
        if (m_format && m_slots[was].storage && !m_slots[was].writing && !Current(was))
            BlankSlot(was);
    }
    int32_t pick = m_newest;
    if (!m_ready.empty()) {
        pick = m_ready.front();
        m_ready.pop_front();
    } else if (!Current(pick)) {
        // No frame of the format yet: a blank buffer, never one being written.
        for (int32_t i = 0; i < kFrameSlots && !Current(pick); ++i)
            if (Current(i) || (m_slots[pick].writing && !m_slots[i].writing))
                pick = i;
    }
    // Frames still waiting get a code 3 of their own after this tick, unless
    // a code 1 or 2 ends their file first (a new file starts with its own).
    m_framePending = !m_ready.empty() && !m_settings.paused && m_pending.empty();
    m_held = pick;
    m_taken.notify_all();
    buffer = pick;
    serial = m_slots[pick].serial;
    dataSize = m_slots[pick].dataSize;
}

uint32_t EngineBase::EngineFrameTime(int32_t buffer)
{
    MutexLock lock(m_mutex);
    return buffer >= 0 && buffer < kFrameSlots ? m_slots[buffer].takenMs : 0;
}

void EngineBase::EngineReleaseFrame(int32_t buffer)
{
    MutexLock lock(m_mutex);
    if (buffer != m_held || buffer < 0)
        return;
    m_held = -1;
    m_taken.notify_all();
    if (m_format && m_slots[buffer].storage && !m_slots[buffer].writing && !Current(buffer))
        BlankSlot(buffer);
}

} // namespace plat
