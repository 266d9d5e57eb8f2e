#pragma once
// The sound of a capture: wave-in with its ring of buffers, or the system's
// playback through the loopback (WaveInDeviceId -1), the two audio threads
// and the level feed. A capture type that records sound puts one of these
// into its AudioPath before SetupAudioCapture.
//
// Flow. Wave-in: the device's callback (driver thread) stamps the buffer
// with the time and posts it to this capture's audio thread, which hands it
// to the capture's OnWaveBufferDone, then the buffer goes back to the device. Loopback: the
// audio timer thread runs PumpLoopbackCapture once per buffer period, which
// down-mixes, converts and collects the waiting sound into header 0 and
// hands it on the same way. Both paths carry the capture's cookie, bound
// when the path was set up.
//
// Threads: Setup, Start and Stop on the user-interface thread; Requeue and
// the pump on an audio thread. Stop joins both threads before it closes
// the devices and frees the buffers.

#include "capture/AudioDrawClass.h"
#include "capture/AudioRecThrd.h"
#include "capture/CapAudioThrdClass.h"
#include "capture/CapTypeRootClass.h"
#include "capture/WaveConvertClass.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Before the start key, as the compressor is prepared: connects the system
// playback's loopback so that the next recording's sound begins with its
// first frame (a new stream's first packet comes late), or lets a connected
// one go when the next recording takes no sound from it. Without it a start
// connects as before.
void PrepareCaptureSound();

class TCaptureAudioInput final : public ICaptureAudioPath {
public:
    static constexpr int kMaxWaveHeaders = 100;

    // Creates the loopback object when the capture will record the
    // system's playback.
    TCaptureAudioInput();
    ~TCaptureAudioInput() override;

    void Setup(TCapTypeRootClass& capture) override;
    void Start(TCapTypeRootClass& capture) override;
    void Requeue(TCapTypeRootClass& capture, plat::WAVEHDR* header) override;
    void Stop(TCapTypeRootClass& capture) override;
    TAudioDrawClass* LevelFeed() const override { return m_levelFeed.get(); }

    bool OpenWaveIn(TCapTypeRootClass& capture, int32_t size);
    bool OpenLoopbackCapture(TCapTypeRootClass& capture, int32_t size, bool exact);
    // One timer period of loopback capture (audio timer thread).
    void PumpLoopbackCapture();

    // Front left and right (plus centre for 6 and 8 channels, clipped) of
    // 16-bit frames; 2 channels pass unchanged. The output may be the
    // source (in place). False for other layouts.
    static bool DownmixToStereo(const plat::riff::WaveFormatEx& format, uint32_t frames, const uint8_t* source,
                                uint8_t* destination, uint32_t& outBytes);
    // Turns the loopback's mix format block (129 bytes) into the integer
    // PCM it is started with: the mix rate and channels at `bits` bits;
    // `mix` gets its first 18 bytes. False for fewer than 2 channels.
    static bool MakeLoopbackStartFormat(uint8_t* block, uint16_t bits, plat::riff::WaveFormatEx& mix);
    // Wave-in buffers for a buffer duration: about 3 s of sound, 3 to 100.
    static int WaveBufferCount(int32_t msPerBuffer);

    // What the loopback pump met in one recording: for the tests, and for
    // the platform's diagnostics as one line at the stop.
    struct PumpAccount {
        int32_t firstSoundMs = -1;   // after the start, on the clock
        uint32_t firstSoundFrames = 0; // waiting then
        uint32_t skippedFrames = 0;  // of those, heard before the start
        int32_t latePeriods = 0;     // the endpoint played, its sound had not come
        int32_t silentPeriods = 0;   // nothing played
        int32_t drainWaitMs = -1;    // at the stop; -1: no wait
        int32_t endFromStopMs = 0;   // where the sound ended, from the stop
    };
    const PumpAccount& Account() const { return m_account; }

    // ---- state, for the capture and the tests ----
    bool UsesLoopback() const { return m_useLoopback; }
    plat::HWAVEIN WaveIn() const { return m_waveIn; }
    int BufferCount() const { return m_bufferCount; }
    const plat::WAVEHDR& Header(int i) const { return m_headers[size_t(i)]; }
    plat::HWND AudioWindow() const { return m_audioWindow; }
    const TCapAudioThrdClass* AudioThread() const { return m_audioThread.get(); }
    const TAudioRecThrd* RecTimerThread() const { return m_recTimerThread.get(); }
    const TWaveConvertClass* LoopbackConverter() const { return m_converter.get(); }
    const uint8_t* LoopbackFormat() const { return m_loopbackFormat.data(); }
    plat::LoopbackHandle Loopback() const { return m_loopback; }

private:
    void Deliver(plat::WAVEHDR* header, uintptr_t cookie);
    void DeliverLoopbackBuffer();
    // At a stop, on the stopping thread: pumps until the sound up to the
    // stop (`stopAt` on the clock) has come, at most kDrainMs.
    void DrainLoopback(uint32_t stopAt);
    // Tells the capture how much sound the source lost while it recorded.
    void NoteLostSound(TCapTypeRootClass& capture);
    // Where the current run of loopback sound has got to, on the clock.
    uint32_t RunEndMs() const;
    // Takes up to `frames` of the oldest loopback sound unread, in whole
    // packets; returns how many.
    uint32_t SkipLoopbackFrames(uint32_t frames);
    void StopDevices();
    void FreeBuffers();
    uint32_t LoopbackFormatBytes() const;

    TCapTypeRootClass* m_capture = nullptr; // the capture this path was set up for
    uint32_t m_cookie = 0;
    plat::HWND m_audioWindow = 0;
    bool m_useLoopback = false;

    plat::HWAVEIN m_waveIn = 0;
    std::atomic<bool> m_requeueOn{false};
    int m_bufferCount = 0;
    std::array<plat::WAVEHDR, kMaxWaveHeaders> m_headers{};
    std::vector<std::vector<uint8_t>> m_blocks;

    plat::LoopbackHandle m_loopback = 0;
    std::array<uint8_t, kRecFormatBytes> m_loopbackFormat{};
    plat::riff::WaveFormatEx m_outFormat{}; // what reaches header 0
    bool m_loopbackSilent = true;
    // The loopback's start on the clock, and whether no period has had sound
    // or silence yet: the first sound runs on from the start however late
    // it was handed over.
    uint32_t m_loopbackStart = 0;
    bool m_firstPeriod = false;
    // The run of sound being delivered: where it began on the clock and
    // the output bytes handed on since.
    uint32_t m_runStart = 0;
    uint64_t m_runBytes = 0;
    bool m_draining = false; // the stopping thread pumps and takes the buffers itself
    uint32_t m_stopAt = 0;   // while draining: the stop, on the clock
    PumpAccount m_account;   // the pump's thread, then the stopping one
    static constexpr int kDrainMs = 2000;
    static constexpr uint32_t kDrainSlackMs = 20;
    std::unique_ptr<TWaveConvertClass> m_converter;

    std::unique_ptr<TCapAudioThrdClass> m_audioThread;
    std::unique_ptr<TAudioRecThrd> m_recTimerThread;
    std::unique_ptr<TAudioDrawClass> m_levelFeed;
};
