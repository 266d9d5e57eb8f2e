#pragma once
// The test recording and playback of the audio-source windows. It records
// the chosen source in sixth-of-a-second buffers (12 queued on a wave-in
// device, or gathered from the system's playback by the loopback on the
// audio timer thread, folded to stereo and converted to the test format),
// draws each in the window's waveform view, feeds the level meter and,
// when asked, writes the sound into a test WAV file; it plays that file,
// or the shipped test sound, back in a loop through the default output,
// drawing what is heard in three slices per half-second buffer.
//
// Test files live in a private folder this engine makes under the temp
// folder; each is created exclusively and only files the engine made are
// deleted.
//
// Threads: everything on the UI thread but the wave-in callback (posts
// only) and the loopback poll (audio timer thread), which hands header 0
// over with a sent message, so the UI reads it while the poll waits.
#include "audio/TestWavFile.h"
#include "capture/AudioDrawClass.h"
#include "capture/AudioRecThrd.h"
#include "capture/WaveConvertClass.h"
#include "platform/riff/RiffFormats.h"
#include "platform/vcl/Form.h"
#include "platform/wave/WaveTypes.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TAllWaveGrapView;
namespace plat {
class TTimer;
}

inline constexpr plat::UINT WM_TEST_WAVEDATA = 1125;
inline constexpr plat::UINT WM_TEST_PLAYDONE = 1126;

// Which window carries the engine: from Vista on (stereo, the system
// playback as source -1) or before (mono, -1 the wave mapper).
enum class TestWindowKind { Vista, PreVista };

// What the engine needs of its window.
struct TestEngineHost {
    plat::HWND window = 0;
    TAllWaveGrapView* audioWaveGrap = nullptr;
    TAllWaveGrapView* playWaveGrap = nullptr;
    plat::TTimer* playWaveDrawTimer = nullptr;
    std::function<void(const std::string&)> setTestState;
    std::function<bool()> playTestChecked; // TestDefaultPlayChk
    std::function<int32_t()> selectedSource;
    std::function<void(int)> setLevel; // AudioProgressLeft
};

class TAudioTestEngine {
public:
    static constexpr int kWaveInBuffers = 12;
    static constexpr uint32_t kPollPeriodMs = 166;
    static constexpr uint32_t kDrawPeriodMs = 166;
    static constexpr int kDrawTimerStopped = 99999;
    static constexpr plat::WPARAM kFromWaveIn = 1111;
    static constexpr const char* kTestFileName = "TmpQXWave.wav";

    enum class PlayMode { Recording, TestSound };

    TAudioTestEngine(TestWindowKind kind, TestEngineHost host);
    // Stops everything and deletes the test files.
    ~TAudioTestEngine();
    TAudioTestEngine(const TAudioTestEngine&) = delete;
    TAudioTestEngine& operator=(const TAudioTestEngine&) = delete;

    [[nodiscard]] bool StartTestRecording();
    [[nodiscard]] bool StartTestPlayback();
    void StopTest();
    void OnTestWaveData(plat::TMessage& msg);
    void OnTestPlayDone(plat::TMessage& msg);
    void PlayWaveDrawTimerTimer();
    void DeleteTestFiles();
    // One poll round of the loopback test (audio timer thread).
    void PollLoopbackTest();

    bool RecordToFile = false;
    PlayMode Mode = PlayMode::Recording;
    std::string TestFilePath;
    std::string TestSoundPath;

    // ---- state, for the window and the tests ----
    bool WaveInOpen() const { return m_waveIn != 0; }
    bool WaveOutOpen() const { return m_waveOut != 0; }
    bool LoopbackRunning() const { return m_recTimer != nullptr; }
    const plat::riff::WaveFormatEx& RecordingFormat() const { return m_recFormat; }
    const plat::riff::WaveFormatEx& PlaybackFormat() const { return m_playFormat; }
    uint32_t RecordingBufferSize() const { return m_recBufferSize; }
    uint32_t PlaybackBufferSize() const { return m_playBufferSize; }
    uint32_t SliceSize() const { return m_sliceSize; }
    const TWaveConvertClass* Converter() const { return m_converter.get(); }
    TAudioDrawClass* LevelFeeder() const { return m_levelFeeder.get(); }
    const std::vector<std::string>& CreatedFiles() const { return m_created; }
    const std::string& TestFolder() const { return m_folder; }
    int SilenceCountdown() const { return m_silence; }

private:
    void SetTestRecordFormat();
    [[nodiscard]] bool MakeTestFileName();
    [[nodiscard]] bool OpenTestWaveIn(uint32_t device);
    [[nodiscard]] bool StartLoopbackTest();
    bool ReadTestChunk(uint8_t* buffer, uint32_t& length);
    void CloseTestDevices();
    TAllWaveGrapView* PlayView() const;

    const TestWindowKind m_kind;
    TestEngineHost m_host;

    plat::riff::WaveFormatEx m_recFormat{};
    plat::riff::WaveFormatEx m_playFormat{};
    TTestWavWriter m_writer;
    TTestWavReader m_reader;
    uint32_t m_readPos = 0;
    int m_silence = 0;

    plat::HWAVEIN m_waveIn = 0;
    std::array<plat::WAVEHDR, kWaveInBuffers> m_inHeaders{};
    std::vector<std::vector<uint8_t>> m_inBlocks;
    std::atomic<uint32_t> m_generation{1}; // tells buffers of an earlier device apart
    plat::HWAVEOUT m_waveOut = 0;
    std::array<plat::WAVEHDR, 2> m_outHeaders{};
    std::array<std::vector<uint8_t>, 2> m_outBlocks;
    std::array<std::vector<uint8_t>, 2> m_copies;
    int m_playingCopy = 0;
    uint32_t m_sliceOffset = 0;
    uint32_t m_recBufferSize = 0;
    uint32_t m_playBufferSize = 0;
    uint32_t m_sliceSize = 0;
    int32_t m_levelMs = 166;

    plat::LoopbackHandle m_loopback = 0;
    std::array<uint8_t, 129> m_loopFormat{};
    plat::riff::WaveFormatEx m_mixFormat{}; // what the loopback delivers
    std::unique_ptr<TAudioRecThrd> m_recTimer;
    std::unique_ptr<TWaveConvertClass> m_converter;
    std::vector<uint8_t> m_scratch; // the poll's fold-down, never the library's buffer

    std::unique_ptr<TAudioDrawClass> m_levelFeeder;
    std::string m_folder;               // private, made on the first Record
    std::vector<std::string> m_created; // files this engine made
};
