// IWave over the pieces: the handle tables of the streams and loopback
// objects a backend makes (WaveBase.h).
#include "platform/wave/WaveBase.h"

#include <utility>

namespace plat {

namespace {

// Checks what every open needs, whatever the backend: flags first, then the callback target, then
// the format. `layout` is written only on success, so a caller must not use it after an error.
MMRESULT CheckOpen(const riff::WaveFormatEx& format, const WaveNotify& notify, uint32_t flags, PcmLayout& layout)
{
    if (flags & ~(WAVE_FORMAT_QUERY | CALLBACK_TYPEMASK))
        return MMSYSERR_INVALFLAG;
    const uint32_t kind = flags & CALLBACK_TYPEMASK;
    if (kind == CALLBACK_FUNCTION && !notify.function)
        return MMSYSERR_INVALPARAM;
    // The window must already exist when the device is opened; a null or destroyed one fails here
    // and not at the first buffer.
    if (kind == CALLBACK_WINDOW && !IsWindow(notify.window))
        return MMSYSERR_INVALPARAM;
    // The mask can let through callback kinds other than the three handled here, so those are
    // turned away by name.
    if (kind != CALLBACK_FUNCTION && kind != CALLBACK_WINDOW && kind != CALLBACK_NULL)
        return MMSYSERR_INVALFLAG;
    if (!IsValidPcm(format))
        return WAVERR_BADFORMAT;
    // Block size and byte rate are left out because they follow from these three: 44100 Hz, 2
    // channels, 16 bits gives 4 bytes per frame.
    layout = PcmLayout{format.nSamplesPerSec, format.nChannels, format.wBitsPerSample};
    return MMSYSERR_NOERROR;
}

} // namespace

// Closes nothing itself. By now the derived backend's members are gone, so CloseAll must already
// have run from the derived destructor.
WaveBase::~WaveBase() = default;

// Volume objects are left out: they hold two plain values and have no device to close.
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
    // A query opens nothing and so has no handle to give back; only then may `handle` be null.
    const bool query = flags & WAVE_FORMAT_QUERY;
    if (!handle && !query)
        return MMSYSERR_INVALPARAM;
    // Cleared before the checks, so a failed open or a query leaves 0 and not an old handle.
    if (handle)
        *handle = 0;
    PcmLayout layout;
    MMRESULT r = CheckOpen(format, notify, flags, layout);
    if (r != MMSYSERR_NOERROR)
        return r;
    r = MMSYSERR_NOERROR;
    // `r` goes in as success and the factory changes it when it has a failure to report. A query
    // that returns null and leaves `r` alone therefore answers that the format is accepted.
    std::shared_ptr<Stream> stream = open(layout, flags & CALLBACK_TYPEMASK, query, r);
    // Even if the factory returned a stream for a query, it is not entered in the table and gets
    // no handle.
    if (query || !stream)
        return r;
    const uint32_t h = table.Add(stream);
    // The table gives out the number, so the stream can learn its handle only after it was added.
    stream->SetHandle(h);
    *handle = h;
    return MMSYSERR_NOERROR;
}

// The handle only has to name an open stream. The header work is the same for both directions and
// does not tie the buffer to that stream.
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

// The stream leaves the table before it is closed. Closing hands queued buffers back through the
// callback, and a call made from there with this handle already gets MMSYSERR_INVALHANDLE, as does
// a second close.
template <class Stream>
MMRESULT CloseStream(HandleTable<Stream>& table, uint32_t handle)
{
    auto s = table.Take(handle);
    if (!s)
        return MMSYSERR_INVALHANDLE;
    s->Close();
    return MMSYSERR_NOERROR;
}

// Fixes the answer for an unknown handle, so that the loopback calls below all report it with the
// same code.
template <class F>
int32_t WithLoopback(HandleTable<LoopbackObject>& table, LoopbackHandle handle, F&& call)
{
    return WithObject(table, handle, kLoopbackInvalidHandle, std::forward<F>(call));
}

} // namespace

MMRESULT WaveBase::waveInOpen(HWAVEIN* handle, UINT device, const riff::WaveFormatEx& format,
                              const WaveNotify& notify, uintptr_t instance, uint32_t flags)
{
    // OpenStream knows neither the device nor the instance value; the lambda adds them and picks
    // the wave-in factory.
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

MMRESULT WaveBase::waveInGetLost(HWAVEIN handle, uint64_t* bytes)
{
    // Checked before the handle, because the count is cleared next: with an unknown handle the
    // caller reads 0 bytes lost.
    if (!bytes)
        return MMSYSERR_INVALPARAM;
    *bytes = 0;
    return WithObject(m_waveIns, handle, MMSYSERR_INVALHANDLE, [&](WaveInStream& s) {
        *bytes = s.LostBytes();
        return MMSYSERR_NOERROR;
    });
}

MMRESULT WaveBase::waveOutOpen(HWAVEOUT* handle, UINT device, const riff::WaveFormatEx& format,
                               const WaveNotify& notify, uintptr_t instance, uint32_t flags)
{
    // Same path as waveInOpen, but with its own table, so a wave-out handle is looked up among
    // wave-out streams only.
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
    // The new object is not bound to an endpoint yet; LoopbackOpen does that. If the factory gives
    // none, the caller's handle stays 0.
    auto object = CreateLoopbackObject();
    if (!object)
        return kLoopbackFail;
    *handle = m_loopbacks.Add(std::move(object));
    return kLoopbackOk;
}

// A failed open leaves the object in the table, so its handle stays valid and still has to go to
// LoopbackFree.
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
    // Cleared here so that an unknown handle also reads as no frames. A null pointer is passed on,
    // and the object decides what to answer.
    if (frames)
        *frames = 0;
    return WithLoopback(m_loopbacks, handle, [&](LoopbackObject& o) { return o.GetAvailable(frames); });
}

int32_t WaveBase::LoopbackGetBuffer(LoopbackHandle handle, uint8_t** data, uint32_t* frames, uint32_t* flags)
{
    // The same clearing as in LoopbackGetAvailable. `flags` is not touched here, so it means
    // something only when the object itself has answered.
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

// Counts frames, where waveInGetLost counts bytes.
int32_t WaveBase::LoopbackGetLost(LoopbackHandle handle, uint64_t* frames)
{
    return WithLoopback(m_loopbacks, handle, [&](LoopbackObject& o) { return o.GetLost(frames); });
}

int32_t WaveBase::LoopbackPrime(LoopbackHandle handle, const uint8_t* format, uint32_t size)
{
    return WithLoopback(m_loopbacks, handle, [&](LoopbackObject& o) { return o.Prime(format, size); });
}

// Unlike waveInClose, this keeps the object in the table: the handle remains valid until
// LoopbackFree.
int32_t WaveBase::LoopbackClose(LoopbackHandle handle)
{
    return WithLoopback(m_loopbacks, handle, [&](LoopbackObject& o) { return o.Close(); });
}

int32_t WaveBase::LoopbackFree(LoopbackHandle* handle)
{
    if (!handle)
        return kLoopbackPointer;
    // Taken out first, so no later call can find the object while it closes. The caller's variable
    // is cleared even when the handle was unknown.
    auto object = m_loopbacks.Take(*handle);
    *handle = 0;
    if (!object)
        return kLoopbackInvalidHandle;
    object->Close();
    return kLoopbackOk;
}

// The object only remembers what is set on it, starting at level 1.0 and flag 0; no endpoint is
// involved.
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
    // Written as a negated range check so that NaN fails too: both comparisons are false for it,
    // while `level < 0 || level > 1` would let it pass. 0.0 and 1.0 are accepted, 1.5 is not.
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
    // Stored as given; unlike the level, the flag has no range to keep.
    v->flag = flag;
    return kLoopbackOk;
}

int32_t WaveBase::LoopbackVolumeRelease(LoopbackHandle* handle)
{
    if (!handle)
        return kLoopbackPointer;
    // Works like LoopbackFree without the close step, since a volume object has nothing running to
    // stop.
    auto v = m_volumes.Take(*handle);
    *handle = 0;
    return v ? kLoopbackOk : kLoopbackInvalidHandle;
}

} // namespace plat
