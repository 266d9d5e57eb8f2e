#pragma once
// The click sound of one capture: its own copy of the loaded click, made
// in the recording's format when sound is recorded, the press detection of
// the frame writes and the pending click that the sound thread mixes into
// the recorded buffers.
//
// Threads: the user-interface thread prepares the click (before the start)
// and detects the presses; the sound thread mixes. The pending click is
// the one value both touch, handed over whole in an atomic.

#include "platform/riff/RiffFormats.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class TClickSound {
public:
    // The root's slot 1: a copy of the loaded click sound as it is; false
    // when none of at least one byte is loaded.
    bool CopyLoaded();
    // The loaded click converted to a PCM format (`format`, a wave format
    // block); false, with the samples left as they were, when it cannot be.
    bool ConvertLoaded(const uint8_t* format, size_t formatBytes);
    // A click a capture type made itself (its own conversion).
    void Take(std::vector<uint8_t> data, const plat::riff::WaveFormatEx& format);
    // Frees the samples (the prepared state stays as it was).
    void Release();

    // One look at the mouse buttons per written frame: true on the change
    // from no button down to one down.
    bool Pressed(bool buttonDown);

    // The pending click: -1 none, 0 continue an unfinished one, else the
    // elapsed ms of the press; with the next click sample to mix.
    int32_t MixTime() const { return int32_t(uint32_t(m_mix.load() >> 32)); }
    int32_t MixOffset() const { return int32_t(uint32_t(m_mix.load())); }
    void SetMix(int32_t time, int32_t offset) { m_mix.store(Pack(time, offset)); }
    // Mixes the pending click into recorded sound in place: the buffer
    // starts at `bufStartMs` of the recording and lasts `msPerBuffer`.
    void Mix(uint8_t* data, uint32_t bytesRecorded, int64_t bufStartMs, int64_t msPerBuffer);

    bool ClickReady = false;
    plat::riff::WaveFormatEx ClickFormat{};
    std::vector<uint8_t> ClickData;
    int32_t ClickSize = 0;
    bool MouseButtonDown = false; // at the last look

private:
    static uint64_t Pack(int32_t time, int32_t offset) { return uint64_t(uint32_t(time)) << 32 | uint32_t(offset); }

    std::atomic<uint64_t> m_mix{Pack(-1, 0)};
};
