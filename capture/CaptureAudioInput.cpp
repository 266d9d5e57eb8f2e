#include "capture/CaptureAudioInput.h"

#include "core/RunState.h"
#include "core/Settings.h"
#include "platform/Diagnostics.h"
#include "platform/Platform.h"
#include "platform/acm/WaveFormat.h"
#include "platform/messages/Clock.h"
#include "platform/riff/RiffBytes.h"
#include "platform/vcl/Form.h"
#include "platform/wave/Wave.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace {

plat::riff::WaveFormatEx RecFormatOf(const TCapTypeRootClass& capture)
{
    return plat::riff::ReadWaveFormat(capture.RecFormat.data(), plat::riff::kWaveFormatExBytes);
}

bool LoopbackWanted() { return VistaOrLater && WaveInDeviceId == -1; }

int16_t Sample16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

void Put16(uint8_t* p, int32_t v)
{
    const uint16_t s = uint16_t(int16_t(std::clamp(v, -32768, 32767)));
    p[0] = uint8_t(s);
    p[1] = uint8_t(s >> 8);
}

} // namespace

void PrepareCaptureSound()
{
    plat::IWave* wave = &plat::Wave();
    if (!AudioRec || !LoopbackWanted()) {
        wave->LoopbackDropPrimed();
        return;
    }
    plat::LoopbackHandle loopback = 0;
    if (wave->LoopbackCreate(&loopback) < 0)
        return;
    // As the start will ask for it: the mix's rate and channels in 16 bits.
    std::array<uint8_t, kRecFormatBytes> block{};
    plat::riff::WaveFormatEx mix;
    if (wave->LoopbackOpen(loopback, plat::kLoopbackDefaultEndpoint) >= 0
        && wave->LoopbackGetFormat(loopback, block.data(), uint32_t(block.size())) >= 0
        && TCaptureAudioInput::MakeLoopbackStartFormat(block.data(), 16, mix)) {
        // A failure here only leaves the start to connect for itself.
        (void)wave->LoopbackPrime(loopback, block.data(),
                                  uint32_t(plat::FormatBlockBytes(block.data(), block.size())));
    }
    wave->LoopbackFree(&loopback);
}

TCaptureAudioInput::TCaptureAudioInput()
{
    if (LoopbackWanted() && plat::Wave().LoopbackCreate(&m_loopback) < 0)
        m_loopback = 0;
}

TCaptureAudioInput::~TCaptureAudioInput()
{
    StopDevices();
    m_levelFeed.reset();
    if (m_loopback) {
        plat::Wave().LoopbackFree(&m_loopback);
        m_loopback = 0;
    }
}

int TCaptureAudioInput::WaveBufferCount(int32_t msPerBuffer)
{
    if (msPerBuffer <= 0 || 100 * msPerBuffer <= 3000)
        return kMaxWaveHeaders;
    return std::clamp(3000 / msPerBuffer, 3, kMaxWaveHeaders);
}

void TCaptureAudioInput::Setup(TCapTypeRootClass& capture)
{
    if (!AudioRec)
        return;
    m_capture = &capture;
    m_cookie = capture.CaptureCookie;
    m_audioWindow = capture.OwnerWindow;
    StartCapAudioThread(m_audioThread, [this](plat::TMessage& msg) {
        Deliver(reinterpret_cast<plat::WAVEHDR*>(msg.LParam), msg.WParam);
    });
    if (m_audioThread->Window())
        m_audioWindow = m_audioThread->Window();
    else
        return; // a buffer posted to the main window would pass for a frame tick

    const int32_t perSecond = AudioBufBlockType == 1 ? 2 : 6;
    const plat::riff::WaveFormatEx rec = RecFormatOf(capture);
    int32_t size = int32_t(std::min<uint32_t>(uint32_t(rec.nAvgBytesPerSec), 0x7FFFFFFF));
    bool exact = false;
    capture.MsPerAudioBuffer = 1000;
    capture.GetAudioBufferSize(size, exact, perSecond);
    if (size <= 0 || capture.MsPerAudioBuffer <= 0)
        return;

    m_useLoopback = LoopbackWanted();
    const bool opened = m_useLoopback ? OpenLoopbackCapture(capture, size, exact) : OpenWaveIn(capture, size);
    if (!opened)
        return;
    m_levelFeed = std::make_unique<TAudioDrawClass>();
    m_levelFeed->StartLevelDraw(capture.OwnerWindow, capture.RecFormat.data(), capture.RecFormat.size());
    capture.AudioRecording = true;
}

bool TCaptureAudioInput::OpenWaveIn(TCapTypeRootClass& capture, int32_t size)
{
    plat::IWave& wave = plat::Wave();
    const plat::riff::WaveFormatEx format = RecFormatOf(capture);
    plat::WaveNotify notify;
    // Bound to this capture's window and cookie; the callback only stamps
    // and posts.
    // The device is closed before this path goes, so `capture` outlives it.
    notify.function = [window = m_audioWindow, cookie = m_cookie, capture = &capture](
                          uint32_t, plat::UINT msg, uintptr_t, plat::WAVEHDR* header) {
        if (msg == plat::WIM_LOST) {
            capture->ReportSoundLost(); // silent buffers keep coming
            return;
        }
        if (msg != plat::WIM_DATA || !header)
            return;
        header->dwUser = plat::timeGetTime();
        // Refused only once the audio thread has ended: the stop resets the device.
        (void)plat::PostMessage(window, WM_CAPAUDIO_DATA, plat::WPARAM(cookie), plat::LPARAM(header));
    };
    m_waveIn = 0;
    if (wave.waveInOpen(&m_waveIn, plat::UINT(WaveInDeviceId), format, notify, m_cookie, plat::CALLBACK_FUNCTION)
        != plat::MMSYSERR_NOERROR)
        m_waveIn = 0;
    if (!m_waveIn
        && wave.waveInOpen(&m_waveIn, plat::WAVE_MAPPER, format, notify, m_cookie, plat::CALLBACK_FUNCTION)
               != plat::MMSYSERR_NOERROR)
        m_waveIn = 0;
    if (!m_waveIn)
        return false;

    m_bufferCount = WaveBufferCount(capture.MsPerAudioBuffer);
    m_blocks.assign(size_t(m_bufferCount), std::vector<uint8_t>(size_t(size), 0));
    for (int i = 0; i < m_bufferCount; ++i) {
        m_headers[size_t(i)] = plat::WAVEHDR{};
        m_headers[size_t(i)].lpData = m_blocks[size_t(i)].data();
        m_headers[size_t(i)].dwBufferLength = uint32_t(size);
    }
    m_requeueOn = true;
    if (wave.waveInPrepareHeader(m_waveIn, &m_headers[0]) != plat::MMSYSERR_NOERROR
        || wave.waveInAddBuffer(m_waveIn, &m_headers[0]) != plat::MMSYSERR_NOERROR) {
        m_requeueOn = false;
        wave.waveInReset(m_waveIn);
        wave.waveInUnprepareHeader(m_waveIn, &m_headers[0]);
        wave.waveInClose(m_waveIn);
        m_waveIn = 0;
        return false;
    }
    // one the device refuses leaves fewer in its queue; the first one is there
    for (int i = 1; i < m_bufferCount; ++i)
        if (wave.waveInPrepareHeader(m_waveIn, &m_headers[size_t(i)]) == plat::MMSYSERR_NOERROR &&
            wave.waveInAddBuffer(m_waveIn, &m_headers[size_t(i)]) != plat::MMSYSERR_NOERROR)
            wave.waveInUnprepareHeader(m_waveIn, &m_headers[size_t(i)]);
    return true;
}

uint32_t TCaptureAudioInput::LoopbackFormatBytes() const
{
    return uint32_t(plat::FormatBlockBytes(m_loopbackFormat.data(), m_loopbackFormat.size()));
}

bool TCaptureAudioInput::MakeLoopbackStartFormat(uint8_t* block, uint16_t bits, plat::riff::WaveFormatEx& mix)
{
    mix = plat::riff::ReadWaveFormat(block, plat::riff::kWaveFormatExBytes);
    if (mix.nChannels < 2 || mix.nSamplesPerSec == 0 || (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return false;
    // Integer PCM at the mix rate and channel count, in the recording's depth.
    mix.wBitsPerSample = bits;
    mix.nBlockAlign = uint16_t(mix.nChannels * bits / 8);
    mix.nAvgBytesPerSec = mix.nSamplesPerSec * mix.nBlockAlign;
    if (mix.wFormatTag == plat::kWaveFormatExtensible) {
        mix.cbSize = plat::kExtensibleCbSize;
        plat::riff::WriteWaveFormat(block, mix, plat::riff::kWaveFormatExBytes);
        plat::riff::PutU16(block + plat::kExtValidBits, bits);
        std::memcpy(block + plat::kExtSubFormat, plat::kSubtypePcm.data(), 16);
    } else {
        mix.wFormatTag = 1;
        mix.cbSize = 0;
        plat::riff::WriteWaveFormat(block, mix, plat::riff::kWaveFormatExBytes);
    }
    return true;
}

bool TCaptureAudioInput::OpenLoopbackCapture(TCapTypeRootClass& capture, int32_t size, bool exact)
{
    plat::IWave& wave = plat::Wave();
    if (!m_loopback || wave.LoopbackOpen(m_loopback, plat::kLoopbackDefaultEndpoint) < 0
        || wave.LoopbackGetFormat(m_loopback, m_loopbackFormat.data(), uint32_t(m_loopbackFormat.size())) < 0)
        return false;

    const plat::riff::WaveFormatEx rec = RecFormatOf(capture);
    plat::riff::WaveFormatEx mix;
    const uint16_t bits = rec.wBitsPerSample;
    if (!MakeLoopbackStartFormat(m_loopbackFormat.data(), bits, mix))
        return false;

    // The down-mix gives stereo at the mix rate; anything else about the
    // recording format goes through the converter.
    m_converter.reset();
    plat::riff::WaveFormatEx stereo = rec;
    stereo.wFormatTag = 1;
    stereo.nChannels = 2;
    stereo.nSamplesPerSec = mix.nSamplesPerSec;
    stereo.nBlockAlign = uint16_t(2 * bits / 8);
    stereo.nAvgBytesPerSec = stereo.nSamplesPerSec * stereo.nBlockAlign;
    stereo.cbSize = 0;
    m_outFormat = rec;
    if (mix.nSamplesPerSec != rec.nSamplesPerSec || rec.nChannels != 2) {
        const std::vector<uint8_t> src = plat::FormatBytes(stereo);
        auto converter = std::make_unique<TWaveConvertClass>();
        if (!converter->OpenConversion(src.data(), src.size(), capture.RecFormat.data(), capture.RecFormat.size(),
                                       2 * stereo.nAvgBytesPerSec))
            return false;
        m_converter = std::move(converter);
    } else {
        m_outFormat = stereo;
    }
    if (m_outFormat.nAvgBytesPerSec == 0)
        return false;

    const uint32_t length = exact ? uint32_t(size) : uint32_t(size) + uint32_t(size) / 2;
    m_blocks.assign(1, std::vector<uint8_t>(length, 0));
    m_headers[0] = plat::WAVEHDR{};
    m_headers[0].lpData = m_blocks[0].data();
    m_headers[0].dwBufferLength = length;
    m_bufferCount = 1;
    m_loopbackSilent = true;
    return true;
}

void TCaptureAudioInput::Start(TCapTypeRootClass& capture)
{
    if (!capture.AudioRecording)
        return;
    plat::IWave& wave = plat::Wave();
    if (m_useLoopback) {
        const uint32_t t0 = plat::timeGetTime();
        uint32_t t = t0;
        if (wave.LoopbackStart(m_loopback, m_loopbackFormat.data(), LoopbackFormatBytes(), &t) < 0) {
            capture.ReportSoundLost(); // the recording goes on without its sound
            return;
        }
        // The time line starts when the capture really started.
        if (int32_t(t - t0) > 0)
            capture.StartTime += t - t0;
        m_loopbackStart = t;
        m_firstPeriod = true;
        m_runStart = t;
        m_runBytes = 0;
        m_account = PumpAccount{};
        StartAudioRecTimer(m_recTimerThread, uint32_t(capture.MsPerAudioBuffer.load()),
                           [this](uint32_t) { PumpLoopbackCapture(); });
    } else if (m_waveIn && wave.waveInStart(m_waveIn) != plat::MMSYSERR_NOERROR) {
        capture.ReportSoundLost();
    }
}

void TCaptureAudioInput::Deliver(plat::WAVEHDR* header, uintptr_t cookie)
{
    // The path belongs to its capture, which joins these threads before it
    // goes: the buffer goes straight to it, and what the main window must
    // do about it the capture posts.
    if (m_capture && cookie == m_capture->CaptureCookie)
        m_capture->OnWaveBufferDone(header);
}

void TCaptureAudioInput::DeliverLoopbackBuffer() { Deliver(&m_headers[0], m_cookie); }

void TCaptureAudioInput::Requeue(TCapTypeRootClass& capture, plat::WAVEHDR* header)
{
    if (!m_waveIn || !m_requeueOn || !header)
        return;
    if (header < &m_headers[0] || header >= &m_headers[0] + m_bufferCount)
        return;
    // a device that refuses its buffers while recording has stopped giving sound
    if (plat::Wave().waveInAddBuffer(m_waveIn, header) != plat::MMSYSERR_NOERROR)
        capture.ReportSoundLost();
}

bool TCaptureAudioInput::DownmixToStereo(const plat::riff::WaveFormatEx& format, uint32_t frames,
                                         const uint8_t* source, uint8_t* destination, uint32_t& outBytes)
{
    outBytes = 0;
    if (!source || !destination)
        return false;
    if (format.nChannels == 2) {
        outBytes = frames * format.nBlockAlign;
        if (destination != source)
            std::memmove(destination, source, outBytes);
        return true;
    }
    if (format.wBitsPerSample != 16 || (format.nChannels != 4 && format.nChannels != 6 && format.nChannels != 8))
        return false;
    const uint32_t stride = format.nChannels * 2u;
    for (uint32_t f = 0; f < frames; ++f) {
        const uint8_t* in = source + size_t(f) * stride;
        const int32_t s0 = Sample16(in), s1 = Sample16(in + 2);
        int32_t l = s0, r = s1;
        if (format.nChannels != 4) {
            const int32_t centre = Sample16(in + 4);
            l += centre;
            r += centre;
        }
        // The output never runs ahead of the input, so in place is safe.
        uint8_t* out = destination + size_t(f) * 4;
        Put16(out, l);
        Put16(out + 2, r);
    }
    outBytes = frames * 4;
    return true;
}

void TCaptureAudioInput::PumpLoopbackCapture()
{
    TCapTypeRootClass* capture = m_capture;
    if (!capture || !m_loopback || m_blocks.empty())
        return;
    plat::IWave& wave = plat::Wave();
    plat::WAVEHDR& h = m_headers[0];
    const plat::riff::WaveFormatEx format =
        plat::riff::ReadWaveFormat(m_loopbackFormat.data(), plat::riff::kWaveFormatExBytes);
    const uint32_t rate = format.nSamplesPerSec;
    const uint32_t outRate = m_outFormat.nAvgBytesPerSec;
    const uint32_t outBlock = std::max<uint16_t>(uint16_t(m_outFormat.nBlockAlign), 1);
    if (rate == 0 || outRate == 0 || h.dwBufferLength < outBlock)
        return;
    const uint32_t msPerBuffer = uint32_t(std::max<int32_t>(capture->MsPerAudioBuffer, 0));

    h.dwBytesRecorded = 0;
    uint32_t avail = 0;
    const int32_t availability = wave.LoopbackGetAvailable(m_loopback, &avail);
    // A lost endpoint has nothing to fetch: its periods are filled with
    // silence as a quiet one's are.
    if (availability == plat::kLoopbackNoDevice)
        capture->ReportSoundLost();
    // The endpoint plays and its sound has not come: it is late, not
    // missing, and goes on where the sound before it ended.
    if (availability == plat::kLoopbackPending && avail == 0) {
        ++m_account.latePeriods;
        return;
    }
    const uint32_t now = plat::timeGetTime();
    if (avail == 0) {
        ++m_account.silentPeriods;
        h.dwUser = now + msPerBuffer;
        h.dwBytesRecorded = uint32_t(kNoDataMarker);
        DeliverLoopbackBuffer();
        m_loopbackSilent = true;
        m_firstPeriod = false; // nothing played from the start: that is silence
        return;
    }
    // A run of sound begins with the start (however late the server handed
    // its first sound over) or, after a quiet spell, `avail` frames ago; in
    // the run each buffer is dated by the samples delivered before it, so a
    // late hand-over never reads as a gap.
    if (m_account.firstSoundMs < 0) {
        m_account.firstSoundMs = int32_t(now - m_loopbackStart);
        m_account.firstSoundFrames = avail;
        // More than has played since the start was heard before it (a kept
        // stream whose old sound the server could not drop in time): it is
        // no part of the recording.
        if (m_firstPeriod) {
            const uint64_t since = uint64_t(std::max<int32_t>(m_account.firstSoundMs, 0)) * rate / 1000;
            if (avail > since + rate / 20)
                avail -= SkipLoopbackFrames(avail - uint32_t(since));
        }
    }
    if (m_firstPeriod || m_loopbackSilent) {
        m_runStart = m_firstPeriod ? m_loopbackStart : now - uint32_t(uint64_t(avail) * 1000 / rate);
        m_runBytes = 0;
    }
    m_firstPeriod = false;
    const auto date = [&] { h.dwUser = m_runStart + uint32_t(m_runBytes * 1000 / outRate) + msPerBuffer; };
    date();
    if (m_loopbackSilent) {
        m_loopbackSilent = false;
        h.dwBytesRecorded = uint32_t(kNoDataMarker);
        DeliverLoopbackBuffer();
        h.dwBytesRecorded = 0;
    }

    auto deliver = [&] {
        DeliverLoopbackBuffer();
        m_runBytes += h.dwBytesRecorded;
        h.dwBytesRecorded = 0;
        date();
    };

    uint32_t pos = 0;
    while (pos < avail) {
        // At the stop, the sound after it is no part of the recording.
        if (m_draining && int32_t(m_runStart + uint32_t((m_runBytes + h.dwBytesRecorded) * 1000 / outRate) - m_stopAt) >= 0)
            break;
        uint8_t* data = nullptr;
        uint32_t frames = 0, flags = 0;
        if (wave.LoopbackGetBuffer(m_loopback, &data, &frames, &flags) < 0 || frames < 1 || !data)
            break;
        uint32_t out = 0;
        const uint8_t* produced = nullptr;
        bool ok = DownmixToStereo(format, frames, data, data, out);
        if (ok && m_converter) {
            ok = m_converter->ConvertChunk(out, data);
            produced = m_converter->ConvertedData();
            out = m_converter->ConvertedSize();
        } else {
            produced = data;
        }
        if (!ok) {
            wave.LoopbackReleaseBuffer(m_loopback, frames); // the packet is lost, not held forever
            break;
        }
        // Never past the buffer: what does not fit goes into the next one.
        uint32_t left = out;
        while (left > 0) {
            uint32_t room = h.dwBufferLength - h.dwBytesRecorded;
            room -= room % outBlock;
            if (room == 0) {
                deliver();
                continue;
            }
            const uint32_t n = std::min(left, room);
            std::memcpy(h.lpData + h.dwBytesRecorded, produced + (out - left), n);
            h.dwBytesRecorded += n;
            left -= n;
        }
        wave.LoopbackReleaseBuffer(m_loopback, frames);
        if (h.dwBytesRecorded + out > h.dwBufferLength) {
            // One more packet of this size would not fit.
            if (uint64_t(pos) + 2ull * frames >= avail) {
                pos += frames;
                break; // the last one waits for the next period
            }
            deliver();
        }
        pos += frames;
    }
    if (h.dwBytesRecorded != 0)
        deliver();
}

uint32_t TCaptureAudioInput::SkipLoopbackFrames(uint32_t frames)
{
    plat::IWave& wave = plat::Wave();
    uint32_t skipped = 0;
    while (skipped < frames) {
        uint8_t* data = nullptr;
        uint32_t got = 0, flags = 0;
        if (wave.LoopbackGetBuffer(m_loopback, &data, &got, &flags) < 0 || got < 1)
            break;
        if (skipped + got > frames) { // whole packets only: the rest is kept
            wave.LoopbackReleaseBuffer(m_loopback, 0);
            break;
        }
        wave.LoopbackReleaseBuffer(m_loopback, got);
        skipped += got;
    }
    m_account.skippedFrames += skipped;
    return skipped;
}

uint32_t TCaptureAudioInput::RunEndMs() const
{
    const uint32_t outRate = m_outFormat.nAvgBytesPerSec;
    return outRate ? m_runStart + uint32_t(m_runBytes * 1000 / outRate) : m_runStart;
}

void TCaptureAudioInput::DrainLoopback(uint32_t stopAt)
{
    StopAudioRecTimer(m_recTimerThread); // no pump runs on the timer thread any more
    m_stopAt = stopAt;
    m_draining = true;
    const auto from = std::chrono::steady_clock::now();
    const auto giveUp = from + std::chrono::milliseconds(kDrainMs);
    for (;;) {
        PumpLoopbackCapture();
        // Up to the stop to within a packet, or nothing plays.
        if (m_loopbackSilent || int32_t(RunEndMs() + kDrainSlackMs - stopAt) >= 0
            || std::chrono::steady_clock::now() >= giveUp)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_draining = false;
    m_account.drainWaitMs = int32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count());
    m_account.endFromStopMs = int32_t(RunEndMs() - stopAt);
}

void TCaptureAudioInput::NoteLostSound(TCapTypeRootClass& capture)
{
    plat::IWave& wave = plat::Wave();
    uint64_t lostMs = 0;
    if (m_useLoopback && m_loopback) {
        uint64_t frames = 0;
        const auto format = plat::riff::ReadWaveFormat(m_loopbackFormat.data(), plat::riff::kWaveFormatExBytes);
        if (wave.LoopbackGetLost(m_loopback, &frames) >= 0 && format.nSamplesPerSec)
            lostMs = frames * 1000 / format.nSamplesPerSec;
    } else if (m_waveIn) {
        uint64_t bytes = 0;
        const auto format = RecFormatOf(capture);
        if (wave.waveInGetLost(m_waveIn, &bytes) == plat::MMSYSERR_NOERROR && format.nAvgBytesPerSec)
            lostMs = bytes * 1000 / format.nAvgBytesPerSec;
    }
    if (lostMs > 0)
        capture.ReportSoundDropped(int32_t(std::min<uint64_t>(lostMs, INT32_MAX)));
}

void TCaptureAudioInput::Stop(TCapTypeRootClass& capture)
{
    // The sound up to the stop may still be on its way: it goes in before
    // the devices close.
    const bool recorded = capture.Recording && m_useLoopback && m_recTimerThread;
    // The recording's time ends where the stop set it, which may be well
    // before this runs on a busy machine.
    if (recorded && !capture.Paused)
        DrainLoopback(capture.StartTime.load() + uint32_t(std::max<int32_t>(capture.ElapsedMs.load(), 0)));
    if (plat::IDiagnostics* diagnostics = plat::CurrentPlatform().diagnostics; recorded && diagnostics) {
        char line[320];
        std::snprintf(line, sizeof line,
                      "first sound %d ms after the start (%u frames waiting, %u from before it left out), "
                      "%d late and %d silent periods; at the stop waited %d ms, the sound ends %d ms from it",
                      int(m_account.firstSoundMs), unsigned(m_account.firstSoundFrames),
                      unsigned(m_account.skippedFrames), int(m_account.latePeriods), int(m_account.silentPeriods),
                      int(m_account.drainWaitMs), int(m_account.endFromStopMs));
        diagnostics->SoundAccount(capture.FileName, line);
    }
    NoteLostSound(capture);
    StopDevices();
}

void TCaptureAudioInput::StopDevices()
{
    StopAudioRecTimer(m_recTimerThread);
    // A handle was had from the wave layer, so only then is it reached.
    if (m_loopback) {
        plat::IWave& wave = plat::Wave();
        wave.LoopbackStop(m_loopback);
        wave.LoopbackClose(m_loopback);
    }
    m_converter.reset();
    StopCapAudioThread(m_audioThread);
    m_requeueOn = false;
    if (m_waveIn) {
        plat::IWave& wave = plat::Wave();
        wave.waveInStop(m_waveIn);
        wave.waveInReset(m_waveIn);
        for (int i = 0; i < m_bufferCount; ++i)
            if (m_headers[size_t(i)].lpData)
                wave.waveInUnprepareHeader(m_waveIn, &m_headers[size_t(i)]);
        wave.waveInClose(m_waveIn);
    }
    m_waveIn = 0;
    if (m_levelFeed)
        m_levelFeed->StopLevelDraw();
    FreeBuffers();
}

void TCaptureAudioInput::FreeBuffers()
{
    for (plat::WAVEHDR& h : m_headers)
        h = plat::WAVEHDR{};
    m_blocks.clear();
    m_bufferCount = 0;
}
