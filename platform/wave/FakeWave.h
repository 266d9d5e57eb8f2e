#pragma once
// Sound devices for tests. Wave-in devices record a counting pattern (see
// SamplePatterns.h) or a tone; wave-out devices play into memory; the
// loopback records a counting pattern or a tone with scripted silent spans.
// Everything runs on the installed clock: with a ManualClock installed
// before a device starts, ManualClock::Advance makes its sound and runs its
// callbacks on the advancing thread, one millisecond at a time. Without one
// each running device has a 1 ms timer thread.
//
//   plat::ManualClock clock;
//   plat::FakeWave wave;
//   plat::ScopedPlatform p({.clock = &clock, .wave = &wave});
//   ... waveInOpen / waveInStart ...; clock.Advance(1000);
//
// Stop, reset and close deliver what they hand back on the calling thread
// before they return.
#include "platform/wave/WaveBase.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

enum class FakeSignal { Counting, Tone };

// A span of milliseconds, measured from the (first) start.
struct FakeSpan {
    uint32_t fromMs = 0;
    uint32_t toMs = 0;
};

struct FakeWaveInDevice {
    std::string name = "Fake Microphone";
    uint16_t channels = 2; // reported in the caps; any PCM format records
    bool isMonitor = false;
    bool opens = true; // false: waveInOpen answers MMSYSERR_ALLOCATED
    FakeSignal signal = FakeSignal::Counting;
    double toneHz = 1000.0;
    double toneAmplitude = 0.5;
    // The first frame arrives this long after the first start.
    uint32_t startDelayMs = 0;
    // Sound of these spans never arrives: the counter jumps over them.
    std::vector<FakeSpan> lost{};
    // The server loses the sound of these spans and says so: a hole, handed
    // over as silence of its length.
    std::vector<FakeSpan> holes{};
};

struct FakeWaveOutDevice {
    std::string name = "Fake Speakers";
    bool opens = true;
};

struct FakeLoopbackScript {
    uint32_t rate = 48000;
    uint16_t channels = 2;
    // The mix format as endpoints report it: 32-bit float extensible;
    // false reports 16-bit PCM (tag 1).
    bool floatMixFormat = true;
    FakeSignal signal = FakeSignal::Counting;
    double toneHz = 1000.0;
    double toneAmplitude = 0.5;
    // The start reports a time this much later than it was called; sound
    // begins then.
    uint32_t startLatencyMs = 0;
    // The sound from the start reaches the buffer this much late (a busy
    // server), then flows on unbroken.
    uint32_t deliveryLagMs = 0;
    // The buffer holds this much sound from before the start when it starts
    // (a kept stream whose old sound was not dropped); frame 0 is its first.
    uint32_t heardBeforeStartMs = 0;
    // No sound accrues in these spans (nothing plays), as with a real
    // endpoint that is idle; the counter goes on where it stopped.
    std::vector<FakeSpan> silent{};
    // Nothing is handed over in these spans (ms from the start) though the
    // endpoint plays (a busy server); what accrued comes at once after.
    std::vector<FakeSpan> stalled{};
    // The server loses the sound of these spans (ms of sound) and says so.
    std::vector<FakeSpan> holes{};
    uint32_t packetFrames = 0; // 0: 10 ms of the started rate
    bool failOpen = false;
    bool failStart = false;
};

// What one wave-out device was given, in order of playing.
struct FakePlayedStream {
    UINT device = 0;
    riff::WaveFormatEx format;
    std::vector<uint8_t> bytes;
    bool closed = false;
};

struct FakeSoundCall {
    std::string name; // empty for a stop
    uint32_t flags = 0;
    bool result = false;
    riff::WaveFormatEx format;    // of a file that was read
    size_t bytes = 0;             // its sample bytes
    std::vector<uint8_t> samples; // and the samples themselves
};

class FakeWave final : public WaveBase {
public:
    FakeWave();
    ~FakeWave() override;

    // Script (before the devices are used).
    void SetWaveInDevices(std::vector<FakeWaveInDevice> devices);
    void SetPreferredWaveIn(UINT device);
    void SetWaveOutDevices(std::vector<FakeWaveOutDevice> devices);
    void SetPreferredWaveOut(UINT device);
    void SetLoopback(const FakeLoopbackScript& script);

    // Observations.
    std::vector<FakePlayedStream> PlayedStreams();
    std::vector<FakeSoundCall> Sounds();
    int OpenWaveIns() const { return m_openWaveIns.load(); }
    int OpenWaveOuts() const { return m_openWaveOuts.load(); }

    UINT waveInGetNumDevs() override;
    [[nodiscard]] MMRESULT waveInGetDevCaps(UINT device, WAVEINCAPS& caps) override;
    [[nodiscard]] MMRESULT waveInGetPreferredDevice(UINT& device) override;
    UINT waveOutGetNumDevs() override;
    [[nodiscard]] MMRESULT waveOutGetDevCaps(UINT device, WAVEOUTCAPS& caps) override;
    [[nodiscard]] MMRESULT waveOutGetPreferredDevice(UINT& device) override;
    bool PlaySound(const char* sound, uint32_t flags) override;

    struct Sink; // one played stream, shared with its device

protected:
    std::shared_ptr<WaveInStream> OpenWaveInStream(UINT device, const PcmLayout& layout, const WaveNotify& notify,
                                                   uint32_t callbackKind, uintptr_t instance, bool queryOnly,
                                                   MMRESULT& result) override;
    std::shared_ptr<WaveOutStream> OpenWaveOutStream(UINT device, const PcmLayout& layout, const WaveNotify& notify,
                                                     uint32_t callbackKind, uintptr_t instance, bool queryOnly,
                                                     MMRESULT& result) override;
    std::shared_ptr<LoopbackObject> CreateLoopbackObject() override;

private:
    std::mutex m_mutex; // guards the script and the logs
    std::vector<FakeWaveInDevice> m_waveIns;
    std::vector<FakeWaveOutDevice> m_waveOuts;
    UINT m_preferredIn = 0;
    UINT m_preferredOut = 0;
    FakeLoopbackScript m_loopback;
    std::vector<std::shared_ptr<Sink>> m_sinks;
    std::vector<FakeSoundCall> m_sounds;
    std::atomic<int> m_openWaveIns{0};
    std::atomic<int> m_openWaveOuts{0};
};

} // namespace plat
