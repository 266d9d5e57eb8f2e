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

void WaveStream::Notify(const HeaderList& done)
{
    for (WAVEHDR* h : done) {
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
    header->dwBytesRecorded = 0;
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    m_queue.push_back(header);
    return MMSYSERR_NOERROR;
}

HeaderList WaveInStream::Fill(const uint8_t* data, size_t n)
{
    HeaderList done;
    std::lock_guard lock(m_mutex);
    if (!m_running) {
        m_dropped += n;
        return done;
    }
    while (n > 0 && !m_queue.empty()) {
        WAVEHDR* h = m_queue.front();
        const size_t room = h->dwBufferLength - h->dwBytesRecorded;
        const size_t part = std::min(room, n);
        if (data) {
            std::memcpy(h->lpData + h->dwBytesRecorded, data, part);
            data += part;
        } else {
            std::memset(h->lpData + h->dwBytesRecorded, m_layout.bits == 8 ? 0x80 : 0, part);
        }
        h->dwBytesRecorded += uint32_t(part);
        n -= part;
        if (h->dwBytesRecorded >= h->dwBufferLength) {
            m_queue.pop_front();
            MarkDone(h, done);
        }
    }
    m_dropped += n;
    return done;
}

HeaderList WaveInStream::ReturnPartialHead()
{
    HeaderList done;
    std::lock_guard lock(m_mutex);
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
    return DrainQueue(m_queue);
}

void WaveInStream::SetRunning(bool running)
{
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

WaveOutStream::WaveOutStream(const PcmLayout& layout, WaveNotify notify, uint32_t callbackKind, uintptr_t instance)
    : WaveStream(layout, std::move(notify), callbackKind, instance, WOM_DONE)
{
}

MMRESULT WaveOutStream::Write(WAVEHDR* header)
{
    if (!header || (!header->lpData && header->dwBufferLength > 0))
        return MMSYSERR_INVALPARAM;
    if (const MMRESULT r = CheckQueueable(*header, IsClosing()); r != MMSYSERR_NOERROR)
        return r;
    {
        std::lock_guard lock(m_mutex);
        header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        m_queue.push_back(header);
    }
    Written();
    return MMSYSERR_NOERROR;
}

HeaderList WaveOutStream::ReturnAll()
{
    std::lock_guard lock(m_mutex);
    m_headOffset = 0;
    return DrainQueue(m_queue);
}

bool WaveOutStream::QueueEmpty()
{
    std::lock_guard lock(m_mutex);
    return m_queue.empty();
}

} // namespace plat
