/*
 * Runs sound tests for a window: it either records a source or loops a WAV file.
 * StartTestRecording fixes the format and buffer size, then opens a wave-in device or the
 * loopback, and both end in OnTestWaveData, which writes, draws and meters a buffer.
 * StartTestPlayback fills two output buffers through ReadTestChunk; OnTestPlayDone refills them as
 * they come back, while PlayWaveDrawTimerTimer draws from copies. Neither start call ends a test
 * already running, so StopTest belongs before a new start, and it also closes what a failed start
 * left open.
 */
#include "audio/AudioTestEngine.h"

#include "audio/AllWaveGrapView.h"
#include "capture/CaptureAudioInput.h"
#include "core/Folders.h"
#include "platform/Platform.h"
#include "platform/acm/WaveFormat.h"
#include "platform/vcl/Timer.h"
#include "platform/wave/Wave.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kTestRate = 22050;

// lstat looks at the name itself, so a symbolic link counts as taken even when its target is
// missing.
bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The installed wave layer; aborts, naming it, when none is.
plat::IWave* WaveLayer() { return &plat::Wave(); }

} // namespace

// If the loopback handle cannot be made it stays 0: wave-in sources still work, and
// StartLoopbackTest returns false.
TAudioTestEngine::TAudioTestEngine(TestWindowKind kind, TestEngineHost host) : m_kind(kind), m_host(std::move(host))
{
    m_levelFeeder = std::make_unique<TAudioDrawClass>();
    if (m_kind == TestWindowKind::Vista && WaveLayer()->LoopbackCreate(&m_loopback) < 0)
        m_loopback = 0;
    SetTestRecordFormat();
}

// StopTest comes first because it closes the WAV files before they are deleted and closes the
// loopback before its handle is freed.
TAudioTestEngine::~TAudioTestEngine()
{
    StopTest();
    DeleteTestFiles();
    if (m_loopback)
        WaveLayer()->LoopbackFree(&m_loopback);
    m_levelFeeder.reset();
}

void TAudioTestEngine::SetTestRecordFormat()
{
    const uint16_t channels = m_kind == TestWindowKind::Vista ? 2 : 1;
    m_recFormat = plat::MakePcmFormat(kTestRate, channels, 16);
    m_recFormat.cbSize = 0;
}

TAllWaveGrapView* TAudioTestEngine::PlayView() const
{
    return Mode == PlayMode::Recording ? m_host.audioWaveGrap : m_host.playWaveGrap;
}

// Sets TestFilePath to a free name in the private folder. A file this engine made earlier is
// deleted and its name used again; a name that is still taken gets a C in front, as in
// CTmpQXWave.wav, and after 16 names the search gives up.
bool TAudioTestEngine::MakeTestFileName()
{
    if (m_folder.empty()) {
        std::string pattern = GetTempDir() + "zqsound-XXXXXX";
        // mkdtemp replaces the X characters in place, so pattern then holds the real folder name.
        if (!::mkdtemp(pattern.data()))
            return false;
        m_folder = pattern + "/";
    }
    std::string name = kTestFileName;
    for (int tries = 0; tries < 16; ++tries, name = "C" + name) {
        const std::string path = m_folder + name;
        if (std::find(m_created.begin(), m_created.end(), path) != m_created.end() && ::unlink(path.c_str()) == 0)
            m_created.erase(std::find(m_created.begin(), m_created.end(), path));
        if (!Exists(path)) {
            TestFilePath = path;
            return true;
        }
    }
    return false;
}

// rmdir removes only an empty folder, so the files go first. If it fails, m_folder is kept and the
// next recording uses the same folder.
void TAudioTestEngine::DeleteTestFiles()
{
    for (const std::string& path : m_created)
        ::unlink(path.c_str());
    m_created.clear();
    if (!m_folder.empty() && ::rmdir(m_folder.c_str()) == 0)
        m_folder.clear();
}

bool TAudioTestEngine::StartTestRecording()
{
    SetTestRecordFormat();
    if (RecordToFile) {
        m_host.setTestState("Recording...");
        if (!MakeTestFileName() || !m_writer.OpenTestWavWriter(TestFilePath, m_recFormat)) {
            m_host.setTestState("Error : File IO");
            return false;
        }
        m_created.push_back(TestFilePath);
    } else {
        m_host.setTestState("Testing...");
    }
    if (m_host.audioWaveGrap) {
        m_host.audioWaveGrap->SetWaveFormat(m_recFormat);
        m_host.audioWaveGrap->DrawClear();
    }
    m_levelMs = int32_t(kPollPeriodMs);
    // A sixth of a second, cut to whole blocks so that no frame is split between buffers: mono
    // gives 44100 / 6 = 7350 bytes, stereo 88200 / 6 = 14700. Both ways of opening a source size
    // their memory from this, so it is set before them.
    m_recBufferSize = m_recFormat.nAvgBytesPerSec / 6;
    m_recBufferSize -= m_recBufferSize % m_recFormat.nBlockAlign;
    const int32_t source = m_host.selectedSource ? m_host.selectedSource() : -1;
    bool ok = false;
    if (m_kind == TestWindowKind::Vista && source < 0)
        ok = StartLoopbackTest();
    else
        ok = OpenTestWaveIn(source < 0 ? plat::WAVE_MAPPER : uint32_t(source));
    if (!ok) {
        m_host.setTestState("Fail : WaveIn");
        return false;
    }
    m_levelFeeder->StartLevelDraw(m_host.window, m_recFormat);
    return true;
}

bool TAudioTestEngine::OpenTestWaveIn(uint32_t device)
{
    plat::IWave* w = WaveLayer();
    const plat::HWND window = m_host.window;
    // Each open takes a new number, so a message still queued from an earlier device no longer
    // matches m_generation.
    const uint32_t generation = ++m_generation;
    plat::WaveNotify notify;
    // The low 16 bits of WPARAM hold kFromWaveIn and the bits above hold the generation:
    // generation 3 gives 3 * 65536 + 1111 = 197719. OnTestWaveData takes the two apart again.
    notify.function = [window, generation](uint32_t, plat::UINT msg, uintptr_t, plat::WAVEHDR* header) {
        if (msg == plat::WIM_DATA)
            // Refused only once the test's window is gone; the device is reset with it.
            (void)plat::PostMessage(window, WM_TEST_WAVEDATA, kFromWaveIn | plat::WPARAM(generation) << 16,
                                    plat::LPARAM(header));
    };
    // When the chosen device does not open, the wave mapper is tried, so the test may record from
    // another device than the selected one.
    if (w->waveInOpen(&m_waveIn, device, m_recFormat, notify, window, plat::CALLBACK_FUNCTION) != plat::MMSYSERR_NOERROR
        && w->waveInOpen(&m_waveIn, plat::WAVE_MAPPER, m_recFormat, notify, window, plat::CALLBACK_FUNCTION)
               != plat::MMSYSERR_NOERROR) {
        m_waveIn = 0;
        return false;
    }
    m_inBlocks.assign(kWaveInBuffers, std::vector<uint8_t>(m_recBufferSize, 0));
    for (int i = 0; i < kWaveInBuffers; ++i) {
        m_inHeaders[size_t(i)] = plat::WAVEHDR{};
        m_inHeaders[size_t(i)].lpData = m_inBlocks[size_t(i)].data();
        m_inHeaders[size_t(i)].dwBufferLength = m_recBufferSize;
    }
    // One queued buffer is enough to record, so a refused header does not fail the test. With none
    // queued, or a failed start, CloseTestDevices undoes the open.
    bool queued = false;
    for (plat::WAVEHDR& h : m_inHeaders)
        if (w->waveInPrepareHeader(m_waveIn, &h) == plat::MMSYSERR_NOERROR &&
            w->waveInAddBuffer(m_waveIn, &h) == plat::MMSYSERR_NOERROR)
            queued = true;
    if (!queued || w->waveInStart(m_waveIn) != plat::MMSYSERR_NOERROR) {
        CloseTestDevices();
        return false;
    }
    return true;
}

// The timer starts last, because PollLoopbackTest uses the format, converter and buffer set up
// here from another thread. A false return can leave the loopback open until StopTest closes it.
bool TAudioTestEngine::StartLoopbackTest()
{
    plat::IWave* w = WaveLayer();
    if (!m_loopback || w->LoopbackOpen(m_loopback, plat::kLoopbackDefaultEndpoint) < 0
        || w->LoopbackGetFormat(m_loopback, m_loopFormat.data(), uint32_t(m_loopFormat.size())) < 0)
        return false;
    if (!TCaptureAudioInput::MakeLoopbackStartFormat(m_loopFormat.data(), 16, m_mixFormat))
        return false;
    // A converter left from an earlier test would otherwise be applied to packets that already
    // have the right rate. The source format below is 16-bit stereo whatever the loopback
    // delivers, because DownmixToStereo runs before the converter.
    m_converter.reset();
    if (m_mixFormat.nSamplesPerSec != m_recFormat.nSamplesPerSec) {
        const plat::riff::WaveFormatEx source = plat::MakePcmFormat(m_mixFormat.nSamplesPerSec, 2, 16);
        const std::vector<uint8_t> src = plat::FormatBytes(source);
        const std::vector<uint8_t> dst = plat::FormatBytes(m_recFormat);
        auto converter = std::make_unique<TWaveConvertClass>();
        if (!converter->OpenConversion(src.data(), src.size(), dst.data(), dst.size(), 2 * source.nAvgBytesPerSec))
            return false;
        m_converter = std::move(converter);
    }
    // Half a buffer of headroom: 14700 + 7350 = 22050 bytes, a quarter of a second of stereo
    // sound, against a poll every 166 ms.
    const uint32_t gather = m_recBufferSize + m_recBufferSize / 2;
    m_inBlocks.assign(1, std::vector<uint8_t>(gather, 0));
    m_inHeaders[0] = plat::WAVEHDR{};
    m_inHeaders[0].lpData = m_inBlocks[0].data();
    m_inHeaders[0].dwBufferLength = gather;
    const auto formatBytes = uint32_t(plat::FormatBlockBytes(m_loopFormat.data(), m_loopFormat.size()));
    if (w->LoopbackStart(m_loopback, m_loopFormat.data(), formatBytes, nullptr) < 0)
        return false;
    StartAudioRecTimer(m_recTimer, kPollPeriodMs, [this](uint32_t) { PollLoopbackTest(); });
    return true;
}

// Gathers the waiting packets in header 0 and hands them over as one message. The available count
// is read once per round, so sound that keeps arriving does not prolong the loop.
void TAudioTestEngine::PollLoopbackTest()
{
    plat::IWave* w = WaveLayer();
    if (!m_loopback || m_inBlocks.empty())
        return;
    plat::WAVEHDR& h = m_inHeaders[0];
    h.dwBytesRecorded = 0;
    uint32_t available = 0;
    if (w->LoopbackGetAvailable(m_loopback, &available) < 0)
        available = 0;
    const uint32_t rate = std::max<uint32_t>(m_mixFormat.nSamplesPerSec, 1);
    uint32_t taken = 0;
    while (taken < available) {
        uint8_t* data = nullptr;
        uint32_t frames = 0, flags = 0;
        if (w->LoopbackGetBuffer(m_loopback, &data, &frames, &flags) < 0 || frames == 0 || !data)
            break;
        // The most this packet can become, checked before anything is copied:
        // the rate change may add one frame.
        const uint64_t bound = (uint64_t(frames) * kTestRate / rate + 1) * m_recFormat.nBlockAlign;
        // For 480 frames at 48000 Hz the bound is (220 + 1) * 4 = 884 bytes. A packet that might
        // not fit ends the round, and what was gathered before it is still sent.
        if (h.dwBytesRecorded + bound > h.dwBufferLength) {
            w->LoopbackReleaseBuffer(m_loopback, 0); // it comes again next round
            break;
        }
        m_scratch.resize(size_t(frames) * 4);
        uint32_t n = 0;
        bool ok = TCaptureAudioInput::DownmixToStereo(m_mixFormat, frames, data, m_scratch.data(), n);
        const uint8_t* out = m_scratch.data();
        if (ok && m_converter) {
            ok = m_converter->ConvertChunk(n, m_scratch.data());
            out = m_converter->ConvertedData();
            n = m_converter->ConvertedSize();
        }
        if (!ok) {
            w->LoopbackReleaseBuffer(m_loopback, frames); // a packet that cannot be used is dropped
            break;
        }
        n = std::min(n, h.dwBufferLength - h.dwBytesRecorded);
        std::memcpy(h.lpData + h.dwBytesRecorded, out, n);
        h.dwBytesRecorded += n;
        w->LoopbackReleaseBuffer(m_loopback, frames);
        taken += frames;
    }
    // SendMessage returns only after the window has handled the message, so the next round can
    // fill the same header again.
    if (h.dwBytesRecorded > 0)
        plat::SendMessage(m_host.window, WM_TEST_WAVEDATA, 0, plat::LPARAM(&h));
}

// WPARAM is 0 for the loopback and carries the tag and generation for a device. The pointer is
// compared with the engine's own headers before it is read, so a stale message is dropped without
// touching its memory.
void TAudioTestEngine::OnTestWaveData(plat::TMessage& msg)
{
    auto* header = reinterpret_cast<plat::WAVEHDR*>(msg.LParam);
    const bool fromDevice = msg.WParam != 0;
    if (fromDevice) {
        // A buffer of a device that was closed since, or of an earlier one.
        if (!m_waveIn || (msg.WParam & 0xFFFF) != kFromWaveIn || (msg.WParam >> 16) != m_generation.load())
            return;
        if (header < m_inHeaders.data() || header >= m_inHeaders.data() + kWaveInBuffers)
            return;
    } else if (header != &m_inHeaders[0] || m_inBlocks.empty()) {
        return;
    }
    if (header->dwBytesRecorded > 0) {
        if (RecordToFile && m_writer.IsOpen() && !m_writer.Write(header->lpData, header->dwBytesRecorded))
            m_host.setTestState("Error : File IO");
        if (m_host.audioWaveGrap)
            m_host.audioWaveGrap->ReDrawSample(header->lpData, header->dwBytesRecorded);
        if (m_levelFeeder->Active())
            m_levelFeeder->FeedWaveBuffer(header, m_levelMs);
    }
    // a buffer the device no longer takes is one less in its queue; the test goes on with the others
    if (m_waveIn)
        (void)WaveLayer()->waveInAddBuffer(m_waveIn, header);
}

// The buffer must hold m_playBufferSize bytes; length is only an output. A recording loops without
// a pause, while the test sound gets two silent buffers, about a second, after each pass. While
// playTestChecked says no, the test sound keeps its position and silence is played.
bool TAudioTestEngine::ReadTestChunk(uint8_t* buffer, uint32_t& length)
{
    // 8-bit PCM is unsigned with its middle at 128; 16-bit PCM is signed and silent at 0.
    const bool silent = m_playFormat.wBitsPerSample == 8;
    if (m_silence <= 0 && ((m_host.playTestChecked && m_host.playTestChecked()) || Mode == PlayMode::Recording)) {
        const uint32_t end = m_reader.DataOffset() + m_reader.DataSize();
        // The min keeps the unsigned subtraction from wrapping. With 50000 bytes of data at offset
        // 44 and a 22050-byte buffer, the reads are 22050, 22050 and 5900 bytes, and the position
        // then returns to 44.
        const uint32_t remaining = end - std::min(m_readPos, end);
        if (remaining <= m_playBufferSize) {
            length = remaining;
            m_readPos = end;
        } else {
            length = m_playBufferSize;
            m_readPos += m_playBufferSize;
        }
        length = m_reader.Read(buffer, length);
        if (end <= m_readPos) {
            m_readPos = m_reader.DataOffset();
            (void)m_reader.Seek(m_readPos); // a failed seek shows as a failed read: silence
            if (Mode == PlayMode::TestSound)
                m_silence = 2;
        }
        // An empty data chunk or a failed read plays as silence: a buffer of
        // nothing would come back at once, again and again.
        if (length > 0)
            return true;
    } else if (m_silence > 0) {
        --m_silence;
    }
    length = m_playBufferSize;
    std::memset(buffer, silent ? 128 : 0, length);
    return true;
}

bool TAudioTestEngine::StartTestPlayback()
{
    plat::IWave* w = WaveLayer();
    if (Mode == PlayMode::Recording) {
        m_host.setTestState("Playing...");
        if (!m_reader.OpenTestWavReader(TestFilePath)) {
            m_host.setTestState("Error : File IO");
            return false;
        }
    } else if (!m_reader.OpenTestWavReader(TestSoundPath)) {
        return false;
    }
    m_playFormat = m_reader.Format();
    m_readPos = m_reader.DataOffset();
    m_silence = 0;
    if (TAllWaveGrapView* view = PlayView()) {
        view->SetWaveFormat(m_playFormat);
        view->DrawClear();
    }
    // At least 1, because the modulo below would otherwise divide by zero for a format with no
    // block size. A buffer likewise never gets smaller than one block.
    const uint16_t block = std::max<uint16_t>(m_playFormat.nBlockAlign, 1);
    m_playBufferSize = m_playFormat.nAvgBytesPerSec / 2;
    m_playBufferSize -= m_playBufferSize % block;
    m_playBufferSize = std::max<uint32_t>(m_playBufferSize, block);
    for (size_t i = 0; i < 2; ++i) {
        m_outBlocks[i].assign(m_playBufferSize, 0);
        m_copies[i].assign(m_playBufferSize, 0);
        m_outHeaders[i] = plat::WAVEHDR{};
        m_outHeaders[i].lpData = m_outBlocks[i].data();
        m_outHeaders[i].dwBufferLength = m_playBufferSize;
    }
    m_levelMs = 500;
    plat::WaveNotify notify;
    notify.window = m_host.window;
    bool ok = false;
    if (w->waveOutOpen(&m_waveOut, plat::WAVE_MAPPER, m_playFormat, notify, 0, plat::CALLBACK_WINDOW)
                 == plat::MMSYSERR_NOERROR) {
        // Paused until both buffers are queued, so the first cannot run out before the second is
        // there.
        w->waveOutPause(m_waveOut);
        for (size_t i = 0; i < 2; ++i) {
            plat::WAVEHDR& h = m_outHeaders[i];
            uint32_t length = m_playBufferSize;
            ReadTestChunk(h.lpData, length);
            h.dwBufferLength = length;
            std::memcpy(m_copies[i].data(), h.lpData, length);
            if (w->waveOutPrepareHeader(m_waveOut, &h) == plat::MMSYSERR_NOERROR &&
                w->waveOutWrite(m_waveOut, &h) == plat::MMSYSERR_NOERROR)
                ok = true;
        }
        w->waveOutRestart(m_waveOut);
    } else {
        m_waveOut = 0;
    }
    // A third of a buffer in whole blocks: 22050 Hz 16-bit mono has 22050-byte buffers and
    // 7350-byte slices. Three draws 166 ms apart take 498 ms, just within a buffer's half second.
    m_sliceSize = m_playBufferSize / 3;
    m_sliceSize -= m_sliceSize % block;
    m_playingCopy = 0;
    m_sliceOffset = 0;
    if (plat::TTimer* t = m_host.playWaveDrawTimer) {
        t->SetInterval(int(kDrawPeriodMs));
        // Clears the mark CloseTestDevices leaves; with it set, the timer handler returns without
        // drawing.
        t->SetTag(0);
        t->SetEnabled(true);
    }
    if (!ok)
        m_host.setTestState("Fail : WaveOut");
    else if (Mode == PlayMode::Recording)
        m_levelFeeder->StartLevelDraw(m_host.window, m_playFormat);
    return ok;
}

void TAudioTestEngine::OnTestPlayDone(plat::TMessage& msg)
{
    plat::IWave* w = WaveLayer();
    auto* header = reinterpret_cast<plat::WAVEHDR*>(msg.LParam);
    if (!m_waveOut || (header != &m_outHeaders[0] && header != &m_outHeaders[1]))
        return;
    uint32_t length = m_playBufferSize;
    ReadTestChunk(header->lpData, length);
    header->dwBufferLength = length;
    const int i = header == &m_outHeaders[1] ? 1 : 0;
    std::memcpy(m_copies[size_t(i)].data(), header->lpData, length);
    m_playingCopy = 1 - i; // the other one is heard now
    m_sliceOffset = 0;
    if (Mode == PlayMode::Recording && m_levelFeeder->Active()) {
        // Playback does not fill in dwBytesRecorded, so it is set here to give the meter a header
        // like a recorded one.
        header->dwBytesRecorded = header->dwBufferLength;
        m_levelFeeder->FeedWaveBuffer(header, 500);
    }
    // one buffer refused leaves the other playing; both refused end the sound
    (void)w->waveOutWrite(m_waveOut, header);
}

// Turns the timer off while it draws and on again afterwards. After the third slice the range
// check fails, and nothing more is drawn until OnTestPlayDone sets m_sliceOffset back to 0.
void TAudioTestEngine::PlayWaveDrawTimerTimer()
{
    plat::TTimer* t = m_host.playWaveDrawTimer;
    if (!t)
        return;
    if (t->Enabled())
        t->SetEnabled(false);
    if (t->Tag() == kDrawTimerStopped)
        return;
    const std::vector<uint8_t>& copy = m_copies[size_t(m_playingCopy)];
    if (!copy.empty() && m_sliceOffset + m_sliceSize <= m_playBufferSize)
        if (TAllWaveGrapView* view = PlayView()) {
            view->ReDrawSample(copy.data() + m_sliceOffset, m_sliceSize);
            m_sliceOffset += m_sliceSize;
        }
    t->SetEnabled(true);
}

void TAudioTestEngine::StopTest()
{
    plat::IWave* w = WaveLayer();
    if (m_kind == TestWindowKind::Vista) {
        // The poll may be handing a buffer over: its thread ends first.
        StopAudioRecTimer(m_recTimer);
        if (m_loopback) {
            w->LoopbackStop(m_loopback);
            w->LoopbackClose(m_loopback);
        }
        m_converter.reset();
    }
    CloseTestDevices();
    m_reader.CloseTestWav();
    // the recording plays back from this file: one that did not end whole says so
    if (m_writer.IsOpen() && !m_writer.CloseTestWav())
        m_host.setTestState("Error : File IO");
    m_levelFeeder->StopLevelDraw();
    if (m_host.setLevel)
        m_host.setLevel(0);
}

// Reset hands back the queued buffers, then they are unprepared and the device is closed; the
// memory goes last, because a device may still use a queued buffer. OpenTestWaveIn also calls this
// after a failed start, so either device may be 0.
void TAudioTestEngine::CloseTestDevices()
{
    plat::IWave* w = WaveLayer();
    if (plat::TTimer* t = m_host.playWaveDrawTimer) {
        // Marked before it is disabled, so a late tick stops at the tag check instead of enabling
        // the timer again.
        t->SetTag(kDrawTimerStopped);
        t->SetEnabled(false);
    }
    if (m_waveIn) {
        w->waveInStop(m_waveIn);
        w->waveInReset(m_waveIn);
        for (plat::WAVEHDR& h : m_inHeaders)
            if (h.lpData)
                w->waveInUnprepareHeader(m_waveIn, &h);
        w->waveInClose(m_waveIn);
    }
    m_waveIn = 0;
    // Messages the closed device has already posted carry the old number and are ignored.
    ++m_generation;
    for (plat::WAVEHDR& h : m_inHeaders)
        h = plat::WAVEHDR{};
    m_inBlocks.clear();
    if (m_waveOut) {
        w->waveOutPause(m_waveOut);
        w->waveOutReset(m_waveOut);
        for (plat::WAVEHDR& h : m_outHeaders)
            w->waveOutUnprepareHeader(m_waveOut, &h);
        w->waveOutClose(m_waveOut);
    }
    m_waveOut = 0;
    for (size_t i = 0; i < 2; ++i) {
        m_outHeaders[i] = plat::WAVEHDR{};
        m_outBlocks[i].clear();
        m_copies[i].clear();
    }
    if (m_host.audioWaveGrap)
        m_host.audioWaveGrap->DrawClose();
    if (m_host.playWaveGrap)
        m_host.playWaveGrap->DrawClose();
}
