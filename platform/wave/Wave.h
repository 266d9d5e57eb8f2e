#pragma once
// Sound devices in place of the multimedia system's wave-in, wave-out and
// PlaySound, and of the loopback library that records the system's
// playback. The real backend is PulseAudio (CreatePulseWave); tests use
// FakeWave (platform/wave/FakeWave.h).
//
// Threads: every call may come from any thread. Callbacks run on the
// backend's delivery thread (PulseAudio: its main-loop thread; never the
// thread that calls in), one at a time per device. Stop, reset and close
// return the buffers they take back through the callback before they
// return; after close returns no callback of that device runs, so the
// caller may free its buffers then. Only integer PCM is recorded or played.
// Opening, starting and moving data report failures that must be looked at;
// stop, reset, unprepare, close and release are teardown, which goes on
// whatever a device answers, and PlaySound is a cue nobody waits for.
//
// Loopback: LoopbackCreate makes an object; Open(-1) binds the default
// playback endpoint and GetFormat reports its mix format (32-bit float,
// WAVE_FORMAT_EXTENSIBLE, the endpoint's rate and channels); Start records
// in an integer PCM format the caller chooses. Packets (GetBuffer) are at
// most 10 ms long, in the started format, writable and valid until
// ReleaseBuffer; Release takes 0 (the packet comes again) or all its frames.
// Sound that is not fetched in time stays with the server until there is
// room for it; what the server itself lost comes as silence of its length,
// and a packet read after the loss carries kLoopbackDiscontinuity. When the
// endpoint goes away while started, GetAvailable and GetBuffer answer
// kLoopbackNoDevice once what was recorded has been fetched.
#include "platform/riff/RiffFormats.h"
#include "platform/wave/WaveTypes.h"

#include <memory>

namespace plat {

class IWave {
public:
    virtual ~IWave() = default;

    // --- wave-in ---------------------------------------------------------
    virtual UINT waveInGetNumDevs() = 0;
    [[nodiscard]] virtual MMRESULT waveInGetDevCaps(UINT device, WAVEINCAPS& caps) = 0;
    // The device the mapper (WAVE_MAPPER) records from.
    [[nodiscard]] virtual MMRESULT waveInGetPreferredDevice(UINT& device) = 0;
    // flags: CALLBACK_FUNCTION, CALLBACK_WINDOW or CALLBACK_NULL, optionally
    // WAVE_FORMAT_QUERY (checks device and format, opens nothing).
    [[nodiscard]] virtual MMRESULT waveInOpen(HWAVEIN* handle, UINT device, const riff::WaveFormatEx& format,
                                const WaveNotify& notify, uintptr_t instance, uint32_t flags) = 0;
    [[nodiscard]] virtual MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header) = 0;
    virtual MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header) = 0;
    // Queues an empty buffer; it comes back full (dwBytesRecorded).
    [[nodiscard]] virtual MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header) = 0;
    [[nodiscard]] virtual MMRESULT waveInStart(HWAVEIN handle) = 0;
    // Returns the partly filled buffer; empty ones stay queued.
    virtual MMRESULT waveInStop(HWAVEIN handle) = 0;
    // Stops and returns every queued buffer.
    virtual MMRESULT waveInReset(HWAVEIN handle) = 0;
    // Returns what is still queued (as reset does), then closes.
    virtual MMRESULT waveInClose(HWAVEIN handle) = 0;
    // Bytes of recorded sound the device lost while started (the server left
    // a hole, or more came than could be kept until a buffer was queued);
    // silence of the same length took their place.
    [[nodiscard]] virtual MMRESULT waveInGetLost(HWAVEIN handle, uint64_t* bytes) = 0;

    // --- wave-out --------------------------------------------------------
    virtual UINT waveOutGetNumDevs() = 0;
    [[nodiscard]] virtual MMRESULT waveOutGetDevCaps(UINT device, WAVEOUTCAPS& caps) = 0;
    [[nodiscard]] virtual MMRESULT waveOutGetPreferredDevice(UINT& device) = 0;
    [[nodiscard]] virtual MMRESULT waveOutOpen(HWAVEOUT* handle, UINT device, const riff::WaveFormatEx& format,
                                 const WaveNotify& notify, uintptr_t instance, uint32_t flags) = 0;
    [[nodiscard]] virtual MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header) = 0;
    virtual MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header) = 0;
    // Queues dwBufferLength bytes; WOM_DONE follows once the device has taken
    // them all (PulseAudio: at most about 200 ms before they are heard).
    [[nodiscard]] virtual MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header) = 0;
    virtual MMRESULT waveOutPause(HWAVEOUT handle) = 0;
    virtual MMRESULT waveOutRestart(HWAVEOUT handle) = 0;
    virtual MMRESULT waveOutReset(HWAVEOUT handle) = 0;
    virtual MMRESULT waveOutClose(HWAVEOUT handle) = 0;

    // --- sound playback --------------------------------------------------
    // Plays a PCM WAV file on the default output. Without SND_ASYNC it
    // returns when the sound has ended. A null or empty name, or SND_PURGE,
    // stops the sound that plays. SND_NOSTOP fails while one plays. False
    // when the file cannot be read as PCM WAV or no output opens.
    virtual bool PlaySound(const char* sound, uint32_t flags) = 0;

    // --- loopback --------------------------------------------------------
    [[nodiscard]] virtual int32_t LoopbackCreate(LoopbackHandle* handle) = 0;
    [[nodiscard]] virtual int32_t LoopbackOpen(LoopbackHandle handle, int32_t endpoint) = 0;
    // Writes the mix format into block (size bytes, at least 40).
    [[nodiscard]] virtual int32_t LoopbackGetFormat(LoopbackHandle handle, uint8_t* block, uint32_t size) = 0;
    // `format` is an integer PCM block (tag 1 or extensible PCM) of `size`
    // bytes. `timeMs`, when given, goes in as timeGetTime() before the call
    // and comes back as the time the capture started, on the same clock.
    [[nodiscard]] virtual int32_t LoopbackStart(LoopbackHandle handle, const uint8_t* format, uint32_t size, uint32_t* timeMs) = 0;
    // frames 0 with kLoopbackOk: nothing plays (the endpoint is idle); with
    // kLoopbackPending: it plays and its sound has not come yet.
    [[nodiscard]] virtual int32_t LoopbackGetAvailable(LoopbackHandle handle, uint32_t* frames) = 0;
    // frames 0 (and kLoopbackEmpty) when nothing waits.
    [[nodiscard]] virtual int32_t LoopbackGetBuffer(LoopbackHandle handle, uint8_t** data, uint32_t* frames, uint32_t* flags) = 0;
    virtual int32_t LoopbackReleaseBuffer(LoopbackHandle handle, uint32_t frames) = 0;
    virtual int32_t LoopbackStop(LoopbackHandle handle) = 0;
    // Frames the endpoint lost since the start (the server left a hole);
    // silent frames of the same count took their place.
    [[nodiscard]] virtual int32_t LoopbackGetLost(LoopbackHandle handle, uint64_t* frames) = 0;
    // Connects the open object's endpoint in `format` now and keeps that
    // stream flowing (its sound thrown away) for the next Start in the same
    // format, so that a start does not wait for the server's first packet.
    // A stopped stream is kept the same way. One is kept at a time.
    [[nodiscard]] virtual int32_t LoopbackPrime(LoopbackHandle handle, const uint8_t* format, uint32_t size) = 0;
    // Ends the kept stream (the system playback is no longer recorded).
    virtual void LoopbackDropPrimed() = 0;
    virtual int32_t LoopbackClose(LoopbackHandle handle) = 0;
    // Stops, closes and frees; clears the handle.
    virtual int32_t LoopbackFree(LoopbackHandle* handle) = 0;

    // The endpoint volume object; the system volume is left as the user set it.
    [[nodiscard]] virtual int32_t LoopbackVolumeCreate(LoopbackHandle* handle) = 0;
    [[nodiscard]] virtual int32_t LoopbackVolumeSetLevel(LoopbackHandle handle, float level) = 0;
    [[nodiscard]] virtual int32_t LoopbackVolumeSetFlag(LoopbackHandle handle, int32_t flag) = 0;
    [[nodiscard]] virtual int32_t LoopbackVolumeRelease(LoopbackHandle* handle) = 0;
};

// The installed backend (CurrentPlatform().wave); aborts when none is.
IWave& Wave();

// PulseAudio backend. It connects on first use (PULSE_SERVER and the usual
// client settings apply, no server is spawned); without a server the device
// counts are 0 and every open fails.
std::unique_ptr<IWave> CreatePulseWave();

} // namespace plat
