#pragma once
// The level feed: recorded PCM buffers in, a steady stream of left/right
// levels out. The audio path feeds each buffer as it is written; a 166 ms
// timer on the creating (user-interface) thread posts one level pair per
// tick to the target window as WM_AUDIO_LEVEL (wParam right, lParam left,
// each 0..100). An empty queue posts 0 and 0, so the meter falls when the
// sound stops.
//
// Threads: construct, start, stop and destroy on the user-interface thread
// (the timer runs there). FeedWaveBuffer comes from an audio thread; the
// queue and the display levels are only touched under the object's lock.

#include "platform/ThreadSafety.h"
#include "platform/messages/Messages.h"
#include "platform/riff/RiffFormats.h"
#include "platform/wave/WaveTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

inline constexpr plat::UINT WM_AUDIO_LEVEL = 0x9E7C;

class TAudioDrawClass {
public:
    static constexpr uint32_t kIntervalMs = 166;

    TAudioDrawClass();
    ~TAudioDrawClass();
    TAudioDrawClass(const TAudioDrawClass&) = delete;
    TAudioDrawClass& operator=(const TAudioDrawClass&) = delete;

    // Only PCM of at most 16 bits starts the feed; other formats change
    // nothing. Resets the meter at once (posts 0 and 0).
    void StartLevelDraw(plat::HWND target, const plat::riff::WaveFormatEx& format);
    // A 129-byte (or shorter) format block.
    void StartLevelDraw(plat::HWND target, const uint8_t* format, size_t formatBytes);
    void StopLevelDraw();
    bool Active() const { return m_active.load(); }

    // Replaces the queue by the levels of one buffer of `bufferMs` ms
    // (about seven pairs per second of sound). Any thread.
    void FeedWaveBuffer(const plat::WAVEHDR* header, int32_t bufferMs);
    // Clamps, shapes and lets the levels fall off by 10 per pair.
    void PushLevelPair(int32_t left, int32_t right) EXCLUDES(m_lock);

    // What waits to be posted, oldest first.
    std::vector<std::pair<int32_t, int32_t>> QueuedLevels() const EXCLUDES(m_lock);

private:
    void OnTimer();
    void PostLevelPair();

    plat::HWND m_timerWindow = 0; // owns the 166 ms timer
    std::atomic<plat::HWND> m_target{0};
    std::atomic<bool> m_active{false};

    mutable plat::Mutex m_lock;
    std::deque<std::pair<int32_t, int32_t>> m_queue GUARDED_BY(m_lock);
    int32_t m_bits GUARDED_BY(m_lock) = 16;
    int32_t m_channels GUARDED_BY(m_lock) = 2;
    int32_t m_leftLevel GUARDED_BY(m_lock) = 0;
    int32_t m_rightLevel GUARDED_BY(m_lock) = 0;
};
