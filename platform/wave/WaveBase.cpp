#include "platform/wave/WaveBase.h"

#include "platform/messages/Clock.h"

#include <algorithm>
#include <cstring>

namespace plat {

namespace {

// The loopback ring keeps about two seconds.
constexpr uint32_t kLoopbackRingMs = 2000;

MMRESULT CheckOpen(const riff::WaveFormatEx& format, const WaveNotify& notify, uint32_t flags, PcmLayout& layout)
{
    if (flags & ~(WAVE_FORMAT_QUERY | CALLBACK_TYPEMASK))
        return MMSYSERR_INVALFLAG;
    const uint32_t kind = flags & CALLBACK_TYPEMASK;
    if (kind == CALLBACK_FUNCTION && !notify.function)
        return MMSYSERR_INVALPARAM;
    if (kind == CALLBACK_WINDOW && !IsWindow(notify.window))
        return MMSYSERR_INVALPARAM;
    if (kind != CALLBACK_FUNCTION && kind != CALLBACK_WINDOW && kind != CALLBACK_NULL)
        return MMSYSERR_INVALFLAG;
    if (!IsValidPcm(format))
        return WAVERR_BADFORMAT;
    layout = PcmLayout{format.nSamplesPerSec, format.nChannels, format.wBitsPerSample};
    return MMSYSERR_NOERROR;
}

// Every queued buffer comes back done, in order.
HeaderList DrainQueue(std::deque<WAVEHDR*>& queue)
{
    HeaderList done;
    for (WAVEHDR* h : queue)
        MarkDone(h, done);
    queue.clear();
    return done;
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

// --- streams ---------------------------------------------------------------------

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
    if (!(header->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    if (IsClosing())
        return MMSYSERR_INVALHANDLE;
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
    if (!(header->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    if (IsClosing())
        return MMSYSERR_INVALHANDLE;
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

// --- loopback object ----------------------------------------------------------------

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
    std::memset(block, 0, size);
    std::memcpy(block, m_mixFormat.data(), m_mixFormat.size());
    return kLoopbackOk;
}

int32_t LoopbackObject::Start(const uint8_t* format, uint32_t size, uint32_t* timeMs)
{
    if (!format)
        return kLoopbackPointer;
    PcmLayout layout;
    if (!ReadPcmFormat(format, size, layout))
        return kLoopbackInvalidArg;
    std::lock_guard lock(m_stateMutex);
    if (!m_open)
        return kLoopbackNotOpen;
    if (m_started)
        return kLoopbackNotStopped;
    m_buffer.Configure(layout.BlockAlign(), std::max<uint32_t>(1, layout.rate * (kLoopbackRingMs / 1000)),
                       std::max<uint32_t>(1, PacketFrames(layout)));
    uint32_t startMs = timeGetTime();
    const int32_t r = DoStart(layout, startMs);
    if (r < 0)
        return r;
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
    if (*frames == 0 && DeviceLost())
        return kLoopbackNoDevice;
    return kLoopbackOk;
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
    if (m_started)
        DoStop();
    m_started = false;
    m_buffer.Clear();
    return kLoopbackOk;
}

int32_t LoopbackObject::Prime(const uint8_t* format, uint32_t size)
{
    if (!format)
        return kLoopbackPointer;
    PcmLayout layout;
    if (!ReadPcmFormat(format, size, layout))
        return kLoopbackInvalidArg;
    std::lock_guard lock(m_stateMutex);
    if (!m_open)
        return kLoopbackNotOpen;
    if (m_started)
        return kLoopbackNotStopped;
    return DoPrime(layout);
}

int32_t LoopbackObject::Close()
{
    Stop();
    std::lock_guard lock(m_stateMutex);
    m_open = false;
    return kLoopbackOk;
}

// --- IWave over the pieces --------------------------------------------------------------

WaveBase::~WaveBase() = default;

void WaveBase::CloseAll()
{
    for (auto& s : m_waveIns.TakeAll())
        s->Close();
    for (auto& s : m_waveOuts.TakeAll())
        s->Close();
    for (auto& l : m_loopbacks.TakeAll())
        l->Close();
}

namespace {

// Calls `call` on the object behind `handle`, or answers `missing`.
template <class T, class R, class F>
R WithObject(HandleTable<T>& table, uint32_t handle, R missing, F&& call)
{
    auto object = table.Find(handle);
    return object ? call(*object) : missing;
}

// Wave-in and wave-out open alike; `open` is the backend's factory.
template <class Stream, class Open>
MMRESULT OpenStream(HandleTable<Stream>& table, uint32_t* handle, const riff::WaveFormatEx& format,
                    const WaveNotify& notify, uint32_t flags, Open&& open)
{
    const bool query = flags & WAVE_FORMAT_QUERY;
    if (!handle && !query)
        return MMSYSERR_INVALPARAM;
    if (handle)
        *handle = 0;
    PcmLayout layout;
    MMRESULT r = CheckOpen(format, notify, flags, layout);
    if (r != MMSYSERR_NOERROR)
        return r;
    r = MMSYSERR_NOERROR;
    std::shared_ptr<Stream> stream = open(layout, flags & CALLBACK_TYPEMASK, query, r);
    if (query || !stream)
        return r;
    const uint32_t h = table.Add(stream);
    stream->SetHandle(h);
    *handle = h;
    return MMSYSERR_NOERROR;
}

template <class Stream>
MMRESULT PrepareOn(HandleTable<Stream>& table, uint32_t handle, WAVEHDR* header)
{
    return table.Find(handle) ? PrepareWaveHeader(header) : MMSYSERR_INVALHANDLE;
}

template <class Stream>
MMRESULT UnprepareOn(HandleTable<Stream>& table, uint32_t handle, WAVEHDR* header)
{
    return table.Find(handle) ? UnprepareWaveHeader(header) : MMSYSERR_INVALHANDLE;
}

template <class Stream>
MMRESULT CloseStream(HandleTable<Stream>& table, uint32_t handle)
{
    auto s = table.Take(handle);
    if (!s)
        return MMSYSERR_INVALHANDLE;
    s->Close();
    return MMSYSERR_NOERROR;
}

template <class F>
int32_t WithLoopback(HandleTable<LoopbackObject>& table, LoopbackHandle handle, F&& call)
{
    return WithObject(table, handle, kLoopbackInvalidHandle, std::forward<F>(call));
}

} // namespace

MMRESULT WaveBase::waveInOpen(HWAVEIN* handle, UINT device, const riff::WaveFormatEx& format,
                              const WaveNotify& notify, uintptr_t instance, uint32_t flags)
{
    return OpenStream(m_waveIns, handle, format, notify, flags,
                      [&](const PcmLayout& layout, uint32_t kind, bool query, MMRESULT& r) {
                          return OpenWaveInStream(device, layout, notify, kind, instance, query, r);
                      });
}

MMRESULT WaveBase::waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header)
{
    return PrepareOn(m_waveIns, handle, header);
}

MMRESULT WaveBase::waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header)
{
    return UnprepareOn(m_waveIns, handle, header);
}

MMRESULT WaveBase::waveInAddBuffer(HWAVEIN handle, WAVEHDR* header)
{
    return WithObject(m_waveIns, handle, MMSYSERR_INVALHANDLE, [&](WaveInStream& s) { return s.Add(header); });
}

MMRESULT WaveBase::waveInStart(HWAVEIN handle)
{
    return WithObject(m_waveIns, handle, MMSYSERR_INVALHANDLE, [](WaveInStream& s) { return s.Start(); });
}

MMRESULT WaveBase::waveInStop(HWAVEIN handle)
{
    return WithObject(m_waveIns, handle, MMSYSERR_INVALHANDLE, [](WaveInStream& s) { return s.Stop(); });
}

MMRESULT WaveBase::waveInReset(HWAVEIN handle)
{
    return WithObject(m_waveIns, handle, MMSYSERR_INVALHANDLE, [](WaveInStream& s) { return s.Reset(); });
}

MMRESULT WaveBase::waveInClose(HWAVEIN handle)
{
    return CloseStream(m_waveIns, handle);
}

MMRESULT WaveBase::waveOutOpen(HWAVEOUT* handle, UINT device, const riff::WaveFormatEx& format,
                               const WaveNotify& notify, uintptr_t instance, uint32_t flags)
{
    return OpenStream(m_waveOuts, handle, format, notify, flags,
                      [&](const PcmLayout& layout, uint32_t kind, bool query, MMRESULT& r) {
                          return OpenWaveOutStream(device, layout, notify, kind, instance, query, r);
                      });
}

MMRESULT WaveBase::waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header)
{
    return PrepareOn(m_waveOuts, handle, header);
}

MMRESULT WaveBase::waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header)
{
    return UnprepareOn(m_waveOuts, handle, header);
}

MMRESULT WaveBase::waveOutWrite(HWAVEOUT handle, WAVEHDR* header)
{
    return WithObject(m_waveOuts, handle, MMSYSERR_INVALHANDLE,
                      [&](WaveOutStream& s) { return s.Write(header); });
}

MMRESULT WaveBase::waveOutPause(HWAVEOUT handle)
{
    return WithObject(m_waveOuts, handle, MMSYSERR_INVALHANDLE, [](WaveOutStream& s) { return s.Pause(); });
}

MMRESULT WaveBase::waveOutRestart(HWAVEOUT handle)
{
    return WithObject(m_waveOuts, handle, MMSYSERR_INVALHANDLE, [](WaveOutStream& s) { return s.Restart(); });
}

MMRESULT WaveBase::waveOutReset(HWAVEOUT handle)
{
    return WithObject(m_waveOuts, handle, MMSYSERR_INVALHANDLE, [](WaveOutStream& s) { return s.Reset(); });
}

MMRESULT WaveBase::waveOutClose(HWAVEOUT handle)
{
    return CloseStream(m_waveOuts, handle);
}

int32_t WaveBase::LoopbackCreate(LoopbackHandle* handle)
{
    if (!handle)
        return kLoopbackPointer;
    *handle = 0;
    auto object = CreateLoopbackObject();
    if (!object)
        return kLoopbackFail;
    *handle = m_loopbacks.Add(std::move(object));
    return kLoopbackOk;
}

int32_t WaveBase::LoopbackOpen(LoopbackHandle handle, int32_t endpoint)
{
    return WithLoopback(m_loopbacks, handle, [&](LoopbackObject& o) { return o.Open(endpoint); });
}

int32_t WaveBase::LoopbackGetFormat(LoopbackHandle handle, uint8_t* block, uint32_t size)
{
    return WithLoopback(m_loopbacks, handle, [&](LoopbackObject& o) { return o.GetFormat(block, size); });
}

int32_t WaveBase::LoopbackStart(LoopbackHandle handle, const uint8_t* format, uint32_t size, uint32_t* timeMs)
{
    return WithLoopback(m_loopbacks, handle, [&](LoopbackObject& o) { return o.Start(format, size, timeMs); });
}

int32_t WaveBase::LoopbackGetAvailable(LoopbackHandle handle, uint32_t* frames)
{
    if (frames)
        *frames = 0;
    return WithLoopback(m_loopbacks, handle, [&](LoopbackObject& o) { return o.GetAvailable(frames); });
}

int32_t WaveBase::LoopbackGetBuffer(LoopbackHandle handle, uint8_t** data, uint32_t* frames, uint32_t* flags)
{
    if (data)
        *data = nullptr;
    if (frames)
        *frames = 0;
    return WithLoopback(m_loopbacks, handle, [&](LoopbackObject& o) { return o.GetBuffer(data, frames, flags); });
}

int32_t WaveBase::LoopbackReleaseBuffer(LoopbackHandle handle, uint32_t frames)
{
    return WithLoopback(m_loopbacks, handle, [&](LoopbackObject& o) { return o.Release(frames); });
}

int32_t WaveBase::LoopbackStop(LoopbackHandle handle)
{
    return WithLoopback(m_loopbacks, handle, [&](LoopbackObject& o) { return o.Stop(); });
}

int32_t WaveBase::LoopbackPrime(LoopbackHandle handle, const uint8_t* format, uint32_t size)
{
    return WithLoopback(m_loopbacks, handle, [&](LoopbackObject& o) { return o.Prime(format, size); });
}

int32_t WaveBase::LoopbackClose(LoopbackHandle handle)
{
    return WithLoopback(m_loopbacks, handle, [&](LoopbackObject& o) { return o.Close(); });
}

int32_t WaveBase::LoopbackFree(LoopbackHandle* handle)
{
    if (!handle)
        return kLoopbackPointer;
    auto object = m_loopbacks.Take(*handle);
    *handle = 0;
    if (!object)
        return kLoopbackInvalidHandle;
    object->Close();
    return kLoopbackOk;
}

int32_t WaveBase::LoopbackVolumeCreate(LoopbackHandle* handle)
{
    if (!handle)
        return kLoopbackPointer;
    *handle = m_volumes.Add(std::make_shared<VolumeObject>());
    return kLoopbackOk;
}

int32_t WaveBase::LoopbackVolumeSetLevel(LoopbackHandle handle, float level)
{
    auto v = m_volumes.Find(handle);
    if (!v)
        return kLoopbackInvalidHandle;
    if (!(level >= 0.0f && level <= 1.0f))
        return kLoopbackInvalidArg;
    v->level = level;
    return kLoopbackOk;
}

int32_t WaveBase::LoopbackVolumeSetFlag(LoopbackHandle handle, int32_t flag)
{
    auto v = m_volumes.Find(handle);
    if (!v)
        return kLoopbackInvalidHandle;
    v->flag = flag;
    return kLoopbackOk;
}

int32_t WaveBase::LoopbackVolumeRelease(LoopbackHandle* handle)
{
    if (!handle)
        return kLoopbackPointer;
    auto v = m_volumes.Take(*handle);
    *handle = 0;
    return v ? kLoopbackOk : kLoopbackInvalidHandle;
}

} // namespace plat
