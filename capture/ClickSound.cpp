/*
 * Keeps a capture's own copy of the click sound and adds it to recorded 8-bit or 16-bit PCM
 * buffers. CopyLoaded or ConvertLoaded fills the copy, and Mix then works through one buffer per
 * call. What is still to be played lives in m_mix, a time and a sample offset packed into one
 * 64-bit value so that both change together. A negative time means nothing to play, 0 means go on
 * from the offset, and a positive one is the moment of a press.
 */
#include "capture/ClickSound.h"

#include "capture/CaptureResources.h"
#include "platform/acm/PcmConverter.h"
#include "platform/acm/WaveFormat.h"

#include <algorithm>
#include <utility>

namespace {

bool ClickLoaded() { return ClickSoundSize >= 1 && ClickSoundData.size() >= size_t(ClickSoundSize); }

} // namespace

bool TClickSound::CopyLoaded()
{
    if (!ClickLoaded())
        return false;
    ClickData.assign(ClickSoundData.begin(), ClickSoundData.begin() + ClickSoundSize);
    ClickSize = ClickSoundSize;
    ClickFormat = ClickSoundFormat;
    return true;
}

// Every failure returns before Take, so the sound held so far stays untouched.
bool TClickSound::ConvertLoaded(const uint8_t* format, size_t formatBytes)
{
    if (!ClickLoaded())
        return false;
    const std::vector<uint8_t> clickFormat = plat::FormatBytes(ClickSoundFormat);
    plat::PcmLayout src, dst;
    if (!plat::ReadPcmFormat(clickFormat.data(), clickFormat.size(), src)
        || !plat::ReadPcmFormat(format, formatBytes, dst))
        return false;
    plat::PcmConverter converter;
    if (!converter.Open(src, dst))
        return false;
    const uint32_t srcBlock = src.BlockAlign();
    // Cuts off an incomplete last frame: with 4-byte frames, 1003 bytes become 1000.
    const uint32_t srcBytes = uint32_t(ClickSoundSize) / srcBlock * srcBlock;
    const uint64_t outBytes = converter.MaxOutputFrames(srcBytes / srcBlock) * dst.BlockAlign();
    // The upper limit keeps the byte count within the int32_t of ClickSize.
    if (srcBytes == 0 || outBytes == 0 || outBytes > 0x7FFFFFFF)
        return false;
    std::vector<uint8_t> out(size_t(outBytes), 0);
    uint32_t used = 0, produced = 0;
    if (!converter.Convert(ClickSoundData.data(), srcBytes, out.data(), uint32_t(out.size()), true, used, produced)
        || produced == 0)
        return false;
    // The buffer was sized for the largest possible output; the unused tail would play as extra
    // sound.
    out.resize(produced);
    Take(std::move(out), plat::riff::ReadWaveFormat(format, plat::riff::kWaveFormatExBytes));
    return true;
}

void TClickSound::Take(std::vector<uint8_t> data, const plat::riff::WaveFormatEx& format)
{
    // The size is read first, because the move on the next line empties `data`.
    ClickSize = int32_t(data.size());
    ClickData = std::move(data);
    ClickFormat = format;
}

void TClickSound::Release()
{
    ClickData.clear();
    ClickData.shrink_to_fit();
}

// Reports only the change from up to down: down, down, up, down gives true, false, false, true.
bool TClickSound::Pressed(bool buttonDown)
{
    const bool press = buttonDown && !MouseButtonDown;
    MouseButtonDown = buttonDown;
    return press;
}

void TClickSound::Mix(uint8_t* data, uint32_t bytesRecorded, int64_t bufStart, int64_t msPerBuffer)
{
    const uint64_t taken = m_mix.load();
    const int32_t clickTime = int32_t(uint32_t(taken >> 32));
    int32_t offset = int32_t(uint32_t(taken));
    if (clickTime < 0 || !data || ClickData.empty())
        return;
    const uint16_t bits = ClickFormat.wBitsPerSample;
    if (bits != 8 && bits != 16)
        return;
    if (msPerBuffer <= 0)
        return;
    // Positions count samples of single channels, not frames: 17640 bytes of 16-bit sound are 8820
    // samples.
    const int64_t n = bits == 8 ? int64_t(bytesRecorded) : int64_t(bytesRecorded) / 2;
    int64_t p = 0;
    if (clickTime > 0) {
        // m_mix is left as it is, so the press waits for a later buffer.
        if (clickTime >= bufStart + msPerBuffer)
            return; // beyond this buffer
        if (bufStart < clickTime) {
            const int64_t into = clickTime - bufStart;
            // A press 50 ms into a 100 ms buffer of 17640 bytes at 16 bits gives 50 * 8819 / 100 =
            // 4409, which the stereo rounding below turns into 4408. A press from before the
            // buffer starts at sample 0.
            p = bits == 8 ? (int64_t(bytesRecorded) - 1) * into / msPerBuffer
                          : into * ((int64_t(bytesRecorded) - 2) / 2) / msPerBuffer;
            // Start on a frame, or a stereo click swaps its channels.
            const int64_t channels = std::max<int64_t>(1, ClickFormat.nChannels);
            p -= p % channels;
            p = std::max<int64_t>(p, 0);
        }
        offset = 0;
    }
    const int64_t clickUnits = bits == 8 ? int64_t(ClickData.size()) : int64_t(ClickData.size()) / 2;
    int64_t c = std::max<int32_t>(offset, 0);
    // Stands if the click ends within this buffer: nothing is left to play.
    uint64_t next = Pack(-1, 0);
    for (;;) {
        if (c >= clickUnits)
            break; // click finished
        if (p >= n) {
            next = Pack(0, int32_t(c)); // goes on in the next buffer
            break;
        }
        if (bits == 16) {
            uint8_t* s = data + p * 2;
            const int16_t b = int16_t(uint16_t(s[0] | s[1] << 8));
            const int16_t k = int16_t(uint16_t(ClickData[size_t(c) * 2] | ClickData[size_t(c) * 2 + 1] << 8));
            // The sum is limited rather than wrapped: 30000 + 10000 becomes 32767.
            const int32_t m = std::clamp<int32_t>(int32_t(b) + int32_t(k), -32768, 32767);
            s[0] = uint8_t(uint16_t(m) & 0xFF);
            s[1] = uint8_t(uint16_t(m) >> 8);
        } else {
            // Silence is 128 in 8-bit PCM, so one 128 is taken off the sum: 200 and 100 give 172.
            const int32_t m = std::clamp<int32_t>(int32_t(data[p]) + int32_t(ClickData[size_t(c)]) - 128, 0, 255);
            data[p] = uint8_t(m);
        }
        ++p;
        ++c;
    }
    // A press that came in meanwhile wins over what this buffer left.
    uint64_t expected = taken;
    m_mix.compare_exchange_strong(expected, next);
}
