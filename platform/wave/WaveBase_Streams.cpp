// The buffer queues of wave-in and wave-out streams, and the headers'
// prepare and unprepare steps (WaveBase.h).
#include "platform/wave/WaveBase.h"

#include <algorithm>
#include <cstring>

namespace plat {

namespace {

// Every queued buffer comes back done, in order.
HeaderList DrainQueue(std::deque<WAVEHDR*>& queue)
{
    HeaderList done;
    for (WAVEHDR* h : queue)
        MarkDone(h, done);
    queue.clear();
    return done;
}

// A buffer goes into a queue once prepared and not queued already, while
// its stream is open.
MMRESULT CheckQueueable(const WAVEHDR& header, bool closing)
{
    // The flags are tested before `closing`, so an unprepared header gets WAVERR_UNPREPARED even
    // from a closing stream.
    if (!(header.dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    if (header.dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    if (closing)
        return MMSYSERR_INVALHANDLE;
    return MMSYSERR_NOERROR;
}

} // namespace

MMRESULT PrepareWaveHeader(WAVEHDR* header)
{
    if (!header || !header->lpData)
        return MMSYSERR_INVALPARAM;
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    // Preparing only sets a flag, so a second call on a header that is not queued succeeds and
    // changes nothing.
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT UnprepareWaveHeader(WAVEHDR* header)
{
    if (!header)
        return MMSYSERR_INVALPARAM;
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

WaveStream::WaveStream(const PcmLayout& layout, WaveNotify notify, uint32_t callbackKind, uintptr_t instance,
                       UINT doneMessage)
    : m_layout(layout), m_notify(std::move(notify)), m_callbackKind(callbackKind), m_instance(instance),
      m_doneMessage(doneMessage)
{
}

// Takes no queue lock. The methods that finish buffers return them as a list, so the callback can
// run after m_mutex is released and may itself add a buffer, which takes that lock.
void WaveStream::Notify(const HeaderList& done)
{
    for (WAVEHDR* h : done) {
        // Read again for each header: once the stream is closed, even from within a callback, the
        // rest of the list is not announced.
        if (m_closed.load())
            return;
        if (m_callbackKind == CALLBACK_FUNCTION)
            m_notify.function(m_handle, m_doneMessage, m_instance, h);
        else if (m_callbackKind == CALLBACK_WINDOW)
            // Only a window that is gone refuses it, and its owner resets the device.
            (void)PostMessage(m_notify.window, m_doneMessage, WPARAM(m_handle), LPARAM(reinterpret_cast<intptr_t>(h)));
    }
}

void WaveStream::NotifyLost()
{
    if (m_closed.load())
        return;
    if (m_callbackKind == CALLBACK_FUNCTION)
        m_notify.function(m_handle, WIM_LOST, m_instance, nullptr);
    else if (m_callbackKind == CALLBACK_WINDOW)
        (void)PostMessage(m_notify.window, WIM_LOST, WPARAM(m_handle), 0); // as above
}

WaveInStream::WaveInStream(const PcmLayout& layout, WaveNotify notify, uint32_t callbackKind, uintptr_t instance)
    : WaveStream(layout, std::move(notify), callbackKind, instance, WIM_DATA)
{
}

MMRESULT WaveInStream::Add(WAVEHDR* header)
{
    if (!header || !header->lpData || header->dwBufferLength == 0)
        return MMSYSERR_INVALPARAM;
    if (const MMRESULT r = CheckQueueable(*header, IsClosing()); r != MMSYSERR_NOERROR)
        return r;
    std::lock_guard lock(m_mutex);
    // FillQueued writes at this offset, so a reused header has to start again from zero.
    header->dwBytesRecorded = 0;
    // PREPARED survives: a header that came back with flags 0x03 is queued with 0x12.
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    m_queue.push_back(header);
    return MMSYSERR_NOERROR;
}

// Spreads n bytes over the queued buffers, front first, and returns how many found room. Null data
// means silence. With 400 of 1000 bytes recorded in the head, 900 new bytes put 600 there, finish
// it, and put 300 into the next. The caller holds m_mutex.
size_t WaveInStream::FillQueued(const uint8_t* data, size_t n, HeaderList& done)
{
    size_t placed = 0;
    while (placed < n && !m_queue.empty()) {
        WAVEHDR* h = m_queue.front();
        const size_t room = h->dwBufferLength - h->dwBytesRecorded;
        const size_t part = std::min(room, n - placed);
        if (data)
            std::memcpy(h->lpData + h->dwBytesRecorded, data + placed, part);
        else
            std::memset(h->lpData + h->dwBytesRecorded, SilenceByte(), part);
        h->dwBytesRecorded += uint32_t(part);
        placed += part;
        if (h->dwBytesRecorded >= h->dwBufferLength) {
            m_queue.pop_front();
            MarkDone(h, done);
        }
    }
    return placed;
}

// Hands out the backlog, oldest first: the silence counted in m_keptSilence comes before the bytes
// in m_kept. The caller holds m_mutex.
void WaveInStream::FillFromKept(HeaderList& done)
{
    while (m_keptSilence > 0 && !m_queue.empty()) {
        // The 64-bit count is paid out in pieces of at most 1 MiB, so each piece fits a size_t.
        const size_t part = size_t(std::min<uint64_t>(m_keptSilence, 1u << 20));
        m_keptSilence -= FillQueued(nullptr, part, done);
    }
    // The buffers ran out within the silence, so the bytes behind it have to wait.
    if (m_keptSilence > 0)
        return;
    m_keptHead += FillQueued(m_kept.data() + m_keptHead, m_kept.size() - m_keptHead, done);
    if (m_keptHead == m_kept.size()) {
        m_kept.clear();
        m_keptHead = 0;
    }
}

// Stores what found no buffer. Silence can stay a mere count only while no bytes are kept, because
// the count is played out first; silence that follows kept bytes is written out behind them.
void WaveInStream::Keep(const uint8_t* data, size_t n)
{
    const uint64_t limit = uint64_t(kKeepSeconds) * m_layout.rate * m_layout.BlockAlign();
    if (m_kept.size() == m_keptHead && !data) {
        m_keptSilence += n; // silence is kept as a count
        return;
    }
    if (data)
        m_kept.insert(m_kept.end(), data, data + n);
    else
        m_kept.insert(m_kept.end(), n, SilenceByte());
    const size_t held = m_kept.size() - m_keptHead;
    if (held > limit) {
        // The oldest goes; silence of its length keeps the time of the rest.
        size_t drop = size_t(held - limit);
        // Whole frames only, or the channels would shift: with 4-byte frames, an excess of 10
        // drops 8.
        drop -= drop % std::max<size_t>(m_layout.BlockAlign(), 1);
        m_keptHead += drop;
        m_keptSilence += drop;
        m_lost += drop;
    }
    // Dropped bytes are erased only when they exceed 1 MiB and half the vector, so each erase
    // moves fewer bytes than it frees.
    if (m_keptHead > (1u << 20) && m_keptHead * 2 > m_kept.size()) {
        m_kept.erase(m_kept.begin(), m_kept.begin() + std::ptrdiff_t(m_keptHead));
        m_keptHead = 0;
    }
}

HeaderList WaveInStream::Fill(const uint8_t* data, size_t n)
{
    HeaderList done;
    std::lock_guard lock(m_mutex);
    // While stopped, incoming sound is counted and discarded, and the backlog stays untouched.
    if (!m_running) {
        m_dropped += n;
        return done;
    }
    FillFromKept(done);
    size_t placed = 0;
    // New data may go straight to the buffers only when no backlog is left; otherwise it would
    // overtake older sound.
    if (m_keptSilence == 0 && m_kept.size() == m_keptHead)
        placed = FillQueued(data, n, done);
    if (placed < n)
        Keep(data ? data + placed : nullptr, n - placed);
    return done;
}

HeaderList WaveInStream::FillHole(size_t n)
{
    {
        // This scope ends before Fill, which takes the same lock.
        std::lock_guard lock(m_mutex);
        if (m_running)
            m_lost += n;
    }
    return Fill(nullptr, n);
}

HeaderList WaveInStream::ReturnPartialHead()
{
    HeaderList done;
    std::lock_guard lock(m_mutex);
    // Buffers are filled in order, so only the head can be partly full. An untouched head stays
    // queued.
    if (!m_queue.empty() && m_queue.front()->dwBytesRecorded > 0) {
        WAVEHDR* h = m_queue.front();
        m_queue.pop_front();
        MarkDone(h, done);
    }
    return done;
}

HeaderList WaveInStream::ReturnAll()
{
    std::lock_guard lock(m_mutex);
    // A reset ends what was kept with the buffers.
    m_kept.clear();
    m_keptHead = 0;
    m_keptSilence = 0;
    return DrainQueue(m_queue);
}

void WaveInStream::SetRunning(bool running)
{
    // Under the lock, a change falls between two calls of Fill and never inside one. Queued
    // buffers and the backlog stay.
    std::lock_guard lock(m_mutex);
    m_running = running;
}

bool WaveInStream::Running()
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

uint64_t WaveInStream::DroppedBytes()
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

uint64_t WaveInStream::LostBytes()
{
    // Counts holes reported while running and kept bytes dropped over the limit; sound that came
    // while stopped is in m_dropped.
    std::lock_guard lock(m_mutex);
    return m_lost;
}

WaveOutStream::WaveOutStream(const PcmLayout& layout, WaveNotify notify, uint32_t callbackKind, uintptr_t instance)
    : WaveStream(layout, std::move(notify), callbackKind, instance, WOM_DONE)
{
}

MMRESULT WaveOutStream::Write(WAVEHDR* header)
{
    // An empty buffer may have no data pointer; it is queued and comes back like the others.
    if (!header || (!header->lpData && header->dwBufferLength > 0))
        return MMSYSERR_INVALPARAM;
    if (const MMRESULT r = CheckQueueable(*header, IsClosing()); r != MMSYSERR_NOERROR)
        return r;
    {
        std::lock_guard lock(m_mutex);
        header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        m_queue.push_back(header);
    }
    // Called after the header is queued and with m_mutex free, so methods such as QueueEmpty can
    // take the lock from there.
    Written();
    return MMSYSERR_NOERROR;
}

HeaderList WaveOutStream::ReturnAll()
{
    std::lock_guard lock(m_mutex);
    // The offset belongs to the buffer at the head, so it must not carry over to the next one
    // written.
    m_headOffset = 0;
    return DrainQueue(m_queue);
}

bool WaveOutStream::QueueEmpty()
{
    std::lock_guard lock(m_mutex);
    return m_queue.empty();
}

} // namespace plat
