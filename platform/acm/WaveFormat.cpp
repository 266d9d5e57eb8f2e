/*
 * Builds wave format blocks and checks those that callers hand in. Reading goes in one order:
 * FormatBlockBytes proves that the block is as long as it claims, the fixed fields are read, and
 * IsValidPcm checks that they agree before a PcmLayout is filled. The functions keep no state, so
 * they can be called from several threads on separate data.
 */
#include "platform/acm/WaveFormat.h"

#include "platform/riff/RiffBytes.h"

#include <cstring>

namespace plat {

riff::WaveFormatEx MakePcmFormat(uint32_t rate, uint16_t channels, uint16_t bits)
{
    riff::WaveFormatEx f;
    f.wFormatTag = kWaveFormatPcm;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    // 2 channels of 16 bits give 4 bytes a block, and at 44,100 Hz 176,400 bytes a second.
    f.nBlockAlign = uint16_t(uint32_t(channels) * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.wBitsPerSample = bits;
    f.cbSize = 0;
    return f;
}

std::vector<uint8_t> FormatBytes(const riff::WaveFormatEx& format)
{
    // Just the fixed part goes out; a record with cbSize above 0 needs its extra bytes appended by
    // the caller.
    std::vector<uint8_t> out(riff::kWaveFormatExBytes);
    riff::WriteWaveFormat(out.data(), format, out.size());
    return out;
}

std::vector<uint8_t> MakeExtensibleFormat(uint32_t rate, uint16_t channels, uint16_t bits, uint16_t validBits,
                                          uint32_t channelMask, const Guid& subFormat)
{
    // The block size follows from `bits`, the stored width; validBits is written separately and
    // does not affect it.
    riff::WaveFormatEx f = MakePcmFormat(rate, channels, bits);
    f.wFormatTag = kWaveFormatExtensible;
    f.cbSize = kExtensibleCbSize;
    std::vector<uint8_t> out(kExtensibleBytes);
    riff::WriteWaveFormat(out.data(), f, riff::kWaveFormatExBytes);
    riff::PutU16(out.data() + kExtValidBits, validBits);
    riff::PutU32(out.data() + kExtChannelMask, channelMask);
    std::memcpy(out.data() + kExtSubFormat, subFormat.data(), subFormat.size());
    return out;
}

uint32_t DefaultChannelMask(uint16_t channels)
{
    switch (channels) {
    case 1: return 0x4;   // centre
    case 2: return 0x3;   // front left, right
    case 3: return 0x7;   // + centre
    case 4: return 0x33;  // front pair, back pair
    case 5: return 0x37;  // + centre
    case 6: return 0x3F;  // 5.1
    case 7: return 0x13F; // 6.1
    case 8: return 0x63F; // 7.1
    // Sets the lowest `channels` bits, so 10 gives 0x3FF; 32 and more are handled apart because
    // shifting a 32-bit value by 32 is undefined.
    default: return channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1;
    }
}

size_t FormatBlockBytes(const void* block, size_t size)
{
    if (!block || size < riff::kPcmWaveFormatBytes)
        return 0;
    const auto* p = static_cast<const uint8_t*>(block);
    // With 16 or 17 bytes there is no whole cbSize field to read, so just plain PCM is accepted,
    // as 16 bytes.
    if (size < riff::kWaveFormatExBytes)
        return riff::GetU16(p) == kWaveFormatPcm ? riff::kPcmWaveFormatBytes : 0;
    // An MP3 block with cbSize 12 needs 18 + 12 = 30 bytes; bytes beyond that are ignored.
    const size_t need = riff::kWaveFormatExBytes + riff::GetU16(p + 16);
    return need <= size ? need : 0;
}

bool IsValidPcm(const riff::WaveFormatEx& f)
{
    if (f.wFormatTag != kWaveFormatPcm)
        return false;
    if (f.nChannels < 1 || f.nChannels > 32 || f.nSamplesPerSec == 0)
        return false;
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16 && f.wBitsPerSample != 24 && f.wBitsPerSample != 32)
        return false;
    const uint32_t block = uint32_t(f.nChannels) * f.wBitsPerSample / 8;
    // The product is taken in 64 bits so that a byte rate that wrapped at 32 bits does not pass as
    // correct.
    return f.nBlockAlign == block && uint64_t(f.nAvgBytesPerSec) == uint64_t(f.nSamplesPerSec) * block;
}

bool ReadPcmFormat(const void* block, size_t size, PcmLayout& out)
{
    const size_t bytes = FormatBlockBytes(block, size);
    if (bytes == 0)
        return false;
    const auto* p = static_cast<const uint8_t*>(block);
    riff::WaveFormatEx f = riff::ReadWaveFormat(p, bytes >= riff::kWaveFormatExBytes ? riff::kWaveFormatExBytes : bytes);
    if (f.wFormatTag == kWaveFormatExtensible) {
        // The length test must come first, as the comparison reads bytes 24 to 39.
        if (bytes < kExtensibleBytes || std::memcmp(p + kExtSubFormat, kSubtypePcm.data(), kSubtypePcm.size()) != 0)
            return false;
        // The tag is replaced so that IsValidPcm applies the same checks to both kinds of block.
        f.wFormatTag = kWaveFormatPcm;
    }
    if (!IsValidPcm(f))
        return false;
    out.rate = f.nSamplesPerSec;
    out.channels = f.nChannels;
    out.bits = f.wBitsPerSample;
    return true;
}

} // namespace plat
