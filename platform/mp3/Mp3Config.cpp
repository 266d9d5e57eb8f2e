/*
 * Turns an Mp3Config into the fixed 331-byte record the encoder library takes, and back. Both
 * directions walk the fields in one order with no offsets in the code, so a field added, moved or
 * resized in one must change alike in the other.
 */
#include "platform/mp3/Mp3Library.h"

#include "platform/riff/RiffBytes.h"

namespace plat::mp3 {

namespace {
// Where the named fields end: 23 of four bytes and one of two, 23 x 4 + 2 = 94. The zero fill is
// 331 - 94 = 237 bytes, so a new field must raise this by its size.
constexpr size_t kReservedOffset = 94;
}

void WriteConfig(const Mp3Config& c, uint8_t* out)
{
    riff::FieldWriter w(out);
    w.u32(c.kind)
        .u32(c.version)
        .u32(c.size)
        .u32(c.inputRate)
        .u32(c.outputRate)
        .i32(c.mode)
        .u32(c.bitrateKbps)
        .u32(c.maxBitrateKbps)
        .i32(c.preset)
        .u32(c.mpegVersion)
        .u32(c.psyModel)
        .u32(c.emphasis)
        .u32(c.privateBit)
        .u32(c.crc)
        .u32(c.copyright)
        .u32(c.original)
        .u32(c.writeVbrHeader)
        .u32(c.vbrEnabled)
        .i32(c.vbrQuality)
        .u32(c.abrBps)
        .i32(c.vbrMethod)
        .u32(c.noReservoir)
        .u32(c.strictIso)
        .u16(c.qualityWord);
    w.zeros(kConfigBytes - kReservedOffset);
}

bool ReadConfig(const void* data, size_t size, Mp3Config& out)
{
    if (!data || size < kConfigBytes)
        return false;
    riff::FieldReader r(static_cast<const uint8_t*>(data));
    Mp3Config c;
    c.kind = r.u32();
    c.version = r.u32();
    c.size = r.u32();
    // Checked before the other fields are taken. Since parsing goes into a local, a refusal leaves
    // the caller's `out` untouched.
    if (c.kind != kConfigKindLhv1 || c.version != kConfigVersion || c.size != kConfigBytes)
        return false;
    c.inputRate = r.u32();
    c.outputRate = r.u32();
    c.mode = r.i32();
    c.bitrateKbps = r.u32();
    c.maxBitrateKbps = r.u32();
    c.preset = r.i32();
    c.mpegVersion = r.u32();
    c.psyModel = r.u32();
    c.emphasis = r.u32();
    c.privateBit = r.u32();
    c.crc = r.u32();
    c.copyright = r.u32();
    c.original = r.u32();
    c.writeVbrHeader = r.u32();
    c.vbrEnabled = r.u32();
    c.vbrQuality = r.i32();
    c.abrBps = r.u32();
    c.vbrMethod = r.i32();
    c.noReservoir = r.u32();
    c.strictIso = r.u32();
    c.qualityWord = r.u16();
    out = c;
    return true;
}

} // namespace plat::mp3
