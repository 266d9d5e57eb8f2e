#pragma once
// What the wave backends share: handle tables, buffer header rules, the
// queues of wave-in and wave-out buffers, and the loopback object with its
// packet bookkeeping. A backend supplies the streams and the device lists.
#include "platform/acm/WaveFormat.h"
#include "platform/messages/HandleTable.h"
#include "platform/wave/LoopbackBuffer.h"
#include "platform/wave/Wave.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace plat {

[[nodiscard]] MMRESULT PrepareWaveHeader(WAVEHDR* header);
MMRESULT UnprepareWaveHeader(WAVEHDR* header);

using HeaderList = std::vector<WAVEHDR*>;

// Takes a buffer out of the queue's state and lists it for Notify.
inline void MarkDone(WAVEHDR* h, HeaderList& done)
{
    h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    done.push_back(h);
}

// One open device: where its buffers go, and the rule that nothing is
// delivered once it is closed.
class WaveStream {
public:
    WaveStream(const PcmLayout& layout, WaveNotify notify, uint32_t callbackKind, uintptr_t instance, UINT doneMessage);
    virtual ~WaveStream() = default;
    WaveStream(const WaveStream&) = delete;
    WaveStream& operator=(const WaveStream&) = delete;

    void SetHandle(uint32_t handle) { m_handle = handle; }
    uint32_t Handle() const { return m_handle; }
    const PcmLayout& Layout() const { return m_layout; }
    bool IsClosed() const { return m_closed.load(); }
    // No buffer is taken any more; what is queued still comes back.
    bool IsClosing() const { return m_closing.load() || m_closed.load(); }

protected:
    // Hands finished buffers to the callback or window, in order; stops at
    // once when the stream was closed meanwhile.
    void Notify(const HeaderList& done);
    // Tells the caller the device went away (WIM_LOST, no header).
    void NotifyLost();
    void BeginClose() { m_closing = true; }
    void MarkClosed() { m_closed = true; }

    const PcmLayout m_layout;
    std::mutex m_mutex; // guards the queue of the derived class

private:
    const WaveNotify m_notify;
    const uint32_t m_callbackKind;
    const uintptr_t m_instance;
    const UINT m_doneMessage;
    uint32_t m_handle = 0;
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_closed{false};
};

class WaveInStream : public WaveStream {
public:
    WaveInStream(const PcmLayout& layout, WaveNotify notify, uint32_t callbackKind, uintptr_t instance);

    MMRESULT Add(WAVEHDR* header);
    [[nodiscard]] virtual MMRESULT Start() = 0;
    virtual MMRESULT Stop() = 0;
    virtual MMRESULT Reset() = 0;
    virtual void Close() = 0;

    // Bytes recorded while not started, which belong to no recording.
    uint64_t DroppedBytes();
    // Bytes lost while started (holes the server left, sound beyond what is
    // kept), each replaced by silence of its length.
    uint64_t LostBytes();

    // Sound kept for want of a queued buffer, at most this many seconds;
    // beyond it the oldest goes and silence of its length stands for it.
    static constexpr uint32_t kKeepSeconds = 30;

protected:
    // Recorded bytes into the queued buffers while running (null: silence).
    // Bytes with no buffer to take them are kept for the next buffers that
    // are queued. Returns the full ones.
    HeaderList Fill(const uint8_t* data, size_t n);
    // A hole the server left in the recorded sound: silence of its length,
    // counted as lost.
    HeaderList FillHole(size_t n);
    HeaderList ReturnPartialHead();
    HeaderList ReturnAll();
    void SetRunning(bool running);
    bool Running();

private:
    // With m_mutex held: n bytes (null: silence) into the queued buffers;
    // returns how many went in.
    size_t FillQueued(const uint8_t* data, size_t n, HeaderList& done);
    // With m_mutex held: the kept sound into the queued buffers.
    void FillFromKept(HeaderList& done);
    void Keep(const uint8_t* data, size_t n);
    uint8_t SilenceByte() const { return m_layout.bits == 8 ? 0x80 : 0; }

    std::deque<WAVEHDR*> m_queue;
    bool m_running = false;
    uint64_t m_dropped = 0;
    // Sound recorded with no buffer queued: first m_keptSilence bytes of
    // silence (sound that was lost from the front), then m_kept.
    uint64_t m_keptSilence = 0;
    std::vector<uint8_t> m_kept;
    size_t m_keptHead = 0; // bytes of m_kept already handed out
    uint64_t m_lost = 0;
};

class WaveOutStream : public WaveStream {
public:
    WaveOutStream(const PcmLayout& layout, WaveNotify notify, uint32_t callbackKind, uintptr_t instance);

    [[nodiscard]] MMRESULT Write(WAVEHDR* header);
    virtual MMRESULT Pause() = 0;
    virtual MMRESULT Restart() = 0;
    virtual MMRESULT Reset() = 0;
    virtual void Close() = 0;

protected:
    // Called after a buffer was queued (from the writer's thread).
    virtual void Written() = 0;
    // Passes up to n queued bytes to `sink`, in order; returns the buffers
    // that were used up.
    template <class Sink>
    HeaderList Take(size_t n, Sink&& sink, size_t& taken);
    HeaderList ReturnAll();
    bool QueueEmpty();

private:
    std::deque<WAVEHDR*> m_queue;
    size_t m_headOffset = 0;
};

template <class Sink>
HeaderList WaveOutStream::Take(size_t n, Sink&& sink, size_t& taken)
{
    HeaderList done;
    taken = 0;
    std::lock_guard lock(m_mutex);
    while (n > 0 && !m_queue.empty()) {
        WAVEHDR* h = m_queue.front();
        const size_t left = h->dwBufferLength - m_headOffset;
        const size_t part = left < n ? left : n;
        if (part > 0)
            sink(h->lpData + m_headOffset, part);
        m_headOffset += part;
        n -= part;
        taken += part;
        if (m_headOffset >= h->dwBufferLength) {
            m_queue.pop_front();
            m_headOffset = 0;
            MarkDone(h, done);
        }
    }
    // Empty buffers are done at once.
    while (!m_queue.empty() && m_queue.front()->dwBufferLength == 0) {
        WAVEHDR* h = m_queue.front();
        m_queue.pop_front();
        MarkDone(h, done);
    }
    return done;
}

// A loopback capture object. The state rules and the packets are here; a
// backend binds an endpoint and feeds m_buffer.
class LoopbackObject {
public:
    virtual ~LoopbackObject() = default;

    [[nodiscard]] int32_t Open(int32_t endpoint);
    [[nodiscard]] int32_t GetFormat(uint8_t* block, uint32_t size);
    [[nodiscard]] int32_t Start(const uint8_t* format, uint32_t size, uint32_t* timeMs);
    [[nodiscard]] int32_t GetAvailable(uint32_t* frames);
    [[nodiscard]] int32_t GetBuffer(uint8_t** data, uint32_t* frames, uint32_t* flags);
    int32_t Release(uint32_t frames);
    [[nodiscard]] int32_t GetLost(uint64_t* frames);
    int32_t Stop();
    int32_t Close(); // always kLoopbackOk
    [[nodiscard]] int32_t Prime(const uint8_t* format, uint32_t size);

protected:
    // The endpoint's mix format block; negative on failure.
    virtual int32_t DoOpen(std::vector<uint8_t>& mixFormat) = 0;
    // Starts recording in `layout`; sets startMs to the time it started.
    virtual int32_t DoStart(const PcmLayout& layout, uint32_t& startMs) = 0;
    virtual void DoStop() = 0;
    // Connects in `layout` for a later start (see IWave::LoopbackPrime);
    // backends whose streams start at once have nothing to do.
    virtual int32_t DoPrime(const PcmLayout&) { return kLoopbackOk; }
    // Brings the buffer up to date before it is read (fakes make sound here).
    virtual void Pump() {}
    // True once the endpoint went away while started.
    virtual bool DeviceLost() { return false; }
    // True while the endpoint plays, so that sound is on its way even when
    // none has come yet; false while it is idle and has none to give.
    virtual bool Flowing() { return false; }
    // Frames per packet; 10 ms unless a backend says otherwise.
    virtual uint32_t PacketFrames(const PcmLayout& layout) { return layout.rate / 100; }

    LoopbackBuffer m_buffer;

private:
    // What a start and a prime check first: the format given, and the object
    // open and not started. On kLoopbackOk `lock` holds the state lock.
    [[nodiscard]] int32_t BeginStart(const uint8_t* format, uint32_t size, PcmLayout& layout,
                                     std::unique_lock<std::mutex>& lock);

    std::mutex m_stateMutex;
    bool m_open = false;
    bool m_started = false;
    std::vector<uint8_t> m_mixFormat;
};

// IWave over the pieces above. A backend implements the device lists, the
// stream factories, the loopback factory and PlaySound.
class WaveBase : public IWave {
public:
    ~WaveBase() override;

    [[nodiscard]] MMRESULT waveInOpen(HWAVEIN* handle, UINT device, const riff::WaveFormatEx& format, const WaveNotify& notify,
                        uintptr_t instance, uint32_t flags) override;
    [[nodiscard]] MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header) override;
    MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header) override;
    [[nodiscard]] MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header) override;
    [[nodiscard]] MMRESULT waveInStart(HWAVEIN handle) override;
    MMRESULT waveInStop(HWAVEIN handle) override;
    MMRESULT waveInReset(HWAVEIN handle) override;
    MMRESULT waveInClose(HWAVEIN handle) override;
    [[nodiscard]] MMRESULT waveInGetLost(HWAVEIN handle, uint64_t* bytes) override;

    [[nodiscard]] MMRESULT waveOutOpen(HWAVEOUT* handle, UINT device, const riff::WaveFormatEx& format, const WaveNotify& notify,
                         uintptr_t instance, uint32_t flags) override;
    [[nodiscard]] MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header) override;
    MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header) override;
    [[nodiscard]] MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header) override;
    MMRESULT waveOutPause(HWAVEOUT handle) override;
    MMRESULT waveOutRestart(HWAVEOUT handle) override;
    MMRESULT waveOutReset(HWAVEOUT handle) override;
    MMRESULT waveOutClose(HWAVEOUT handle) override;

    [[nodiscard]] int32_t LoopbackCreate(LoopbackHandle* handle) override;
    [[nodiscard]] int32_t LoopbackOpen(LoopbackHandle handle, int32_t endpoint) override;
    [[nodiscard]] int32_t LoopbackGetFormat(LoopbackHandle handle, uint8_t* block, uint32_t size) override;
    [[nodiscard]] int32_t LoopbackStart(LoopbackHandle handle, const uint8_t* format, uint32_t size, uint32_t* timeMs) override;
    [[nodiscard]] int32_t LoopbackGetAvailable(LoopbackHandle handle, uint32_t* frames) override;
    [[nodiscard]] int32_t LoopbackGetBuffer(LoopbackHandle handle, uint8_t** data, uint32_t* frames, uint32_t* flags) override;
    int32_t LoopbackReleaseBuffer(LoopbackHandle handle, uint32_t frames) override;
    int32_t LoopbackStop(LoopbackHandle handle) override;
    [[nodiscard]] int32_t LoopbackGetLost(LoopbackHandle handle, uint64_t* frames) override;
    [[nodiscard]] int32_t LoopbackPrime(LoopbackHandle handle, const uint8_t* format, uint32_t size) override;
    void LoopbackDropPrimed() override { DropPrimedLoopback(); }
    int32_t LoopbackClose(LoopbackHandle handle) override;
    int32_t LoopbackFree(LoopbackHandle* handle) override;

    [[nodiscard]] int32_t LoopbackVolumeCreate(LoopbackHandle* handle) override;
    [[nodiscard]] int32_t LoopbackVolumeSetLevel(LoopbackHandle handle, float level) override;
    [[nodiscard]] int32_t LoopbackVolumeSetFlag(LoopbackHandle handle, int32_t flag) override;
    [[nodiscard]] int32_t LoopbackVolumeRelease(LoopbackHandle* handle) override;

protected:
    // A derived destructor calls this before its own members go: every
    // device is closed and every loopback object stopped.
    void CloseAll();

    // `device` is WAVE_MAPPER or an id the backend listed; the format is
    // valid PCM. Set `result` when returning null.
    virtual std::shared_ptr<WaveInStream> OpenWaveInStream(UINT device, const PcmLayout& layout, const WaveNotify& notify,
                                                           uint32_t callbackKind, uintptr_t instance,
                                                           bool queryOnly, MMRESULT& result) = 0;
    virtual std::shared_ptr<WaveOutStream> OpenWaveOutStream(UINT device, const PcmLayout& layout,
                                                             const WaveNotify& notify, uint32_t callbackKind,
                                                             uintptr_t instance, bool queryOnly,
                                                             MMRESULT& result) = 0;
    virtual std::shared_ptr<LoopbackObject> CreateLoopbackObject() = 0;
    virtual void DropPrimedLoopback() {}

private:
    struct VolumeObject {
        float level = 1.0f;
        int32_t flag = 0;
    };

    HandleTable<WaveInStream> m_waveIns;
    HandleTable<WaveOutStream> m_waveOuts;
    HandleTable<LoopbackObject> m_loopbacks;
    HandleTable<VolumeObject> m_volumes;
};

} // namespace plat
