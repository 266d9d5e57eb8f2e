/*
 * Packs a compressor's settings into a flat byte block and reads such a block back. A header of
 * magic, handler, version and payload length comes before five fixed numbers; private options, if
 * there are any, follow as a counted list under a second version number. Both directions apply the
 * same limits to the options. Decoding fills a local copy and hands it over only at the end, so a
 * refused block leaves the caller's settings untouched.
 */
#include "platform/vfw/CodecState.h"

#include "platform/riff/RiffBytes.h"

#include <set>

namespace plat {

using riff::AppendU16;
using riff::AppendU32;
using riff::GetU16;
using riff::GetU32;

namespace {

bool NameFits(const std::string& name)
{
    if (name.empty() || name.size() > kCodecOptionNameMax)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

bool ValueFits(const std::string& value)
{
    if (value.size() > kCodecOptionValueMax)
        return false;
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
    // as control characters.
    for (char c : value)
        if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F)
            return false;
    return true;
}

} // namespace

size_t CodecStateSizeFor(const CodecPrivateOptions& options)
{
    if (options.empty())
        return kCodecStateSize;
    // Two bytes hold the count; each option adds a one-byte name length and a two-byte value
    // length. `preset` = `fast` alone adds 2 + 1 + 6 + 2 + 4 = 15 bytes.
    size_t size = kCodecStateSize + 2;
    for (const auto& [name, value] : options)
        size += 1 + name.size() + 2 + value.size();
    return size;
}

bool CodecOptionsFit(const CodecPrivateOptions& options)
{
    std::set<std::string> names;
    // The insert fails on a repeated name, so duplicates are refused.
    for (const auto& [name, value] : options)
        if (!NameFits(name) || !ValueFits(value) || !names.insert(name).second)
            return false;
    return CodecStateSizeFor(options) <= kCodecStateMaxSize;
}

std::vector<uint8_t> EncodeCodecState(FourCC handler, const CodecSettings& s)
{
    // An empty block is the sign of failure; options are never dropped silently.
    if (!CodecOptionsFit(s.options))
        return {};
    const size_t size = CodecStateSizeFor(s.options);
    std::vector<uint8_t> v;
    v.reserve(size);
    AppendU32(v, kCodecStateMagic);
    AppendU32(v, LowerFourCC(handler));
    AppendU16(v, s.options.empty() ? kCodecStateVersion : kCodecStateOptionsVersion);
    // The length counts what follows the header, and DecodeCodecState demands an exact match.
    AppendU16(v, uint16_t(size - kCodecStateHeaderSize));
    AppendU32(v, s.mode);
    AppendU32(v, s.bitrate);
    AppendU32(v, s.maxKeyInterval);
    AppendU32(v, s.motionSearch);
    AppendU32(v, s.tools);
    if (!s.options.empty()) {
        AppendU16(v, uint16_t(s.options.size()));
        for (const auto& [name, value] : s.options) {
            v.push_back(uint8_t(name.size()));
            v.insert(v.end(), name.begin(), name.end());
            AppendU16(v, uint16_t(value.size()));
            v.insert(v.end(), value.begin(), value.end());
        }
    }
    return v;
}

int32_t DecodeCodecState(FourCC handler, const void* data, size_t size, CodecSettings& out)
{
    if (!data || size < kCodecStateHeaderSize)
        return ICERR_BADSIZE;
    const auto* p = static_cast<const uint8_t*>(data);
    if (GetU32(p) != kCodecStateMagic || GetU32(p + 4) != LowerFourCC(handler))
        return ICERR_BADPARAM;
    const uint16_t version = GetU16(p + 8);
    if (version != kCodecStateVersion && version != kCodecStateOptionsVersion)
        return ICERR_BADPARAM;
    const size_t payload = GetU16(p + 10);
    if (size != kCodecStateHeaderSize + payload || size > kCodecStateMaxSize)
        return ICERR_BADSIZE;
    // The plain version has one exact size; the other needs at least the two count bytes, which
    // makes the fixed reads below stay inside the block.
    if (version == kCodecStateVersion ? payload != kCodecStatePayloadSize : payload < kCodecStatePayloadSize + 2)
        return ICERR_BADSIZE;
    CodecSettings s;
    s.mode = GetU32(p + 12);
    s.bitrate = GetU32(p + 16);
    s.maxKeyInterval = GetU32(p + 20);
    s.motionSearch = GetU32(p + 24);
    s.tools = GetU32(p + 28);
    if (s.motionSearch > 6 || s.tools > 7 || s.maxKeyInterval > 100000)
        return ICERR_BADPARAM;
    if (version == kCodecStateOptionsVersion) {
        size_t at = kCodecStateSize;
        const uint16_t count = GetU16(p + at);
        at += 2;
        for (uint16_t i = 0; i < count; ++i) {
            // `at` moves only after a check that the bytes are there, so `size - at` cannot wrap
            // below zero.
            if (size - at < 1)
                return ICERR_BADSIZE;
            const size_t nameBytes = p[at++];
            // Covers the name and the two-byte value length behind it in one test.
            if (size - at < nameBytes + 2)
                return ICERR_BADSIZE;
            std::string name(reinterpret_cast<const char*>(p + at), nameBytes);
            at += nameBytes;
            const size_t valueBytes = GetU16(p + at);
            at += 2;
            if (size - at < valueBytes)
                return ICERR_BADSIZE;
            std::string value(reinterpret_cast<const char*>(p + at), valueBytes);
            at += valueBytes;
            s.options.emplace_back(std::move(name), std::move(value));
        }
        // Bytes left over after the last option make the block invalid.
        if (at != size)
            return ICERR_BADSIZE;
        // No options must be written as the plain version, so a zero count is refused here.
        if (count == 0 || !CodecOptionsFit(s.options))
            return ICERR_BADPARAM;
    }
    out = std::move(s);
    return ICERR_OK;
}

} // namespace plat
