/*
 * Measures the peaks of recorded PCM buffers and passes them, at a steady pace, to a window that
 * shows them. FeedWaveBuffer replaces the queue with pairs made by PushLevelPair, and each timer
 * tick takes the oldest pair and posts it. The queue, the format and the held display levels are
 * shared between the feeding thread and the timer's thread under m_lock, which is released before
 * a message is posted. Buffers count only between StartLevelDraw and StopLevelDraw.
 */
#include "capture/AudioDrawClass.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr plat::UINT_PTR kTimerId = 1;

// Lifts quiet sound while 0 and 100 stay put: 10 becomes 19 and 50 becomes 75. The clamp comes
// first because the curve stays within 0..100 only for such input.
int32_t Shape(int32_t v)
{
    v = std::clamp(v, 0, 100);
    return v + (100 - v) * v / 100;
}

// Rises at once, falls by at most 10 per pair.
int32_t FallOff(int32_t v, int32_t& display)
{
    if (v > display) {
        display = v;
    } else if (v < display) {
        display -= 10;
        // The fall must not pass the new value: from 80 towards 75 the step gives 70, which is set
        // back to 75.
        if (v > display)
            display = v;
    }
    return display;
}

} // namespace

TAudioDrawClass::TAudioDrawClass()
{
    m_timerWindow = plat::CreateWindowHandle("TAudioDrawTimer", [this](plat::HWND, plat::UINT msg, plat::WPARAM w,
                                                                      plat::LPARAM) -> plat::LRESULT {
        if (msg == plat::WM_TIMER && w == kTimerId)
            OnTimer();
        return 0;
    });
}

TAudioDrawClass::~TAudioDrawClass()
{
    StopLevelDraw();
    if (m_timerWindow)
        plat::DestroyWindowHandle(m_timerWindow);
}

void TAudioDrawClass::StartLevelDraw(plat::HWND target, const uint8_t* format, size_t formatBytes)
{
    if (!format || formatBytes < 16)
        return;
    StartLevelDraw(target, plat::riff::ReadWaveFormat(format, std::min<size_t>(formatBytes, 18)));
}

void TAudioDrawClass::StartLevelDraw(plat::HWND target, const plat::riff::WaveFormatEx& format)
{
    // A refused format leaves a feed that is already running untouched.
    if (format.wFormatTag != 1 || format.wBitsPerSample > 16)
        return;
    {
        plat::MutexLock lock(m_lock);
        m_target = target;
        m_channels = format.nChannels;
        m_bits = format.wBitsPerSample;
        m_leftLevel = m_rightLevel = 0;
        m_queue.clear();
    }
    PostLevelPair(); // empty queue: resets the meter
    m_active = true;
    // Our own window, alive as long as this object: the timer cannot be refused.
    (void)plat::SetTimer(m_timerWindow, kTimerId, kIntervalMs);
}

void TAudioDrawClass::StopLevelDraw()
{
    // Cleared before the timer is killed, so a tick already under way finds the flag down and does
    // not set the timer again.
    m_active = false;
    if (m_timerWindow)
        plat::KillTimer(m_timerWindow, kTimerId);
}

void TAudioDrawClass::OnTimer()
{
    // Each tick arms the next one only after its own work, so late ticks do not pile up.
    plat::KillTimer(m_timerWindow, kTimerId);
    if (!m_active)
        return;
    PostLevelPair();
    (void)plat::SetTimer(m_timerWindow, kTimerId, kIntervalMs); // as at the start
}

void TAudioDrawClass::PostLevelPair()
{
    std::pair<int32_t, int32_t> pair{0, 0};
    {
        plat::MutexLock lock(m_lock);
        if (!m_queue.empty()) {
            pair = m_queue.front();
            m_queue.pop_front();
        }
    }
    // A meter whose window is gone shows nothing any more.
    (void)plat::PostMessage(m_target, WM_AUDIO_LEVEL, plat::WPARAM(pair.second), plat::LPARAM(pair.first));
}

void TAudioDrawClass::PushLevelPair(int32_t left, int32_t right)
{
    plat::MutexLock lock(m_lock);
    const int32_t l = FallOff(Shape(left), m_leftLevel);
    const int32_t r = FallOff(Shape(right), m_rightLevel);
    m_queue.emplace_back(l, r);
}

std::vector<std::pair<int32_t, int32_t>> TAudioDrawClass::QueuedLevels() const
{
    plat::MutexLock lock(m_lock);
    return {m_queue.begin(), m_queue.end()};
}

void TAudioDrawClass::FeedWaveBuffer(const plat::WAVEHDR* header, int32_t bufferMs)
{
    if (!m_active || bufferMs < 1 || !header || !header->lpData)
        return;
    int32_t bits, channels;
    {
        plat::MutexLock lock(m_lock);
        bits = m_bits;
        channels = m_channels;
    }
    if ((bits != 8 && bits != 16) || channels < 1)
        return;
    // A marker or a count past the buffer is not sound to measure.
    if (header->dwBytesRecorded > header->dwBufferLength)
        return;
    const int64_t n = header->dwBytesRecorded;
    // Seven pairs per second, at least one per buffer, with five sampled frames behind each. One
    // second of 44,100 Hz 16-bit stereo has n = 176400 and k = 7, so step goes 5040, 2520, 1260
    // frames.
    const int64_t k = std::max<int64_t>(1, int64_t(bufferMs) * 7 / 1000);
    int64_t step = n / (k * 5);
    if (bits == 16)
        step /= 2;
    if (channels >= 2)
        step /= channels;
    // A step of 0 would keep the measuring loop from ever advancing.
    step = std::max<int64_t>(step, 1);

    {
        plat::MutexLock lock(m_lock);
        m_queue.clear(); // older pairs go unseen
    }
    const uint8_t* data = header->lpData;
    const int64_t stride = step * channels;
    // Counted in samples, less one so that the right sample at i + 1 still lies inside the buffer.
    // An empty buffer gives -1 and no pass.
    const int64_t limit = bits == 8 ? n - 1 : n / 2 - 1;
    const int32_t full = bits == 8 ? 128 : 32768;
    auto sample = [&](int64_t i) -> int32_t {
        if (bits == 8)
            return int32_t(data[i]) - 128;
        return int16_t(uint16_t(data[2 * i] | data[2 * i + 1] << 8));
    };
    int32_t pL = 0, pR = 0, count = 0;
    for (int64_t i = 0; i < limit; i += stride) {
        pL = std::max(pL, std::abs(sample(i)));
        if (channels >= 2)
            pR = std::max(pR, std::abs(sample(i + 1)));
        // A last group of fewer than five frames is dropped. For mono, pR stays 0.
        if (++count == 5) {
            PushLevelPair(pL * 100 / full, pR * 100 / full);
            pL = pR = count = 0;
        }
    }
}
