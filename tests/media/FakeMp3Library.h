/*
 * Replaces an MP3 encoder library inside the test process, without loading any file. Scope resets
 * the shared state g and installs an opener that answers one file name with a Module, whose Symbol
 * hands out the plain functions below by name. Those functions take their script from g and record
 * their calls in it, so a test changes g after constructing a Scope and before the call it wants
 * to influence. A stream runs through Init, Encode, Deinit and Close, and its handle stays valid
 * until Close removes it.
 */
#pragma once
// A scripted MP3 encoder library for the encoder object's tests: it keeps the
// records and values it was given, counts its calls, fails on request and
// makes numbered bytes (a running counter) as its output.
#include "platform/mp3/Mp3Library.h"

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace fakemp3 {

struct State {
    uint32_t samplesPerChunk = 2304;
    uint32_t outputBufferSize = 10080;
    uint32_t bytesPerChunk = 418;
    uint32_t tailBytes = 100;
    // The n-th encode call of a stream (from 1) that gives the first bytes; 0: never.
    int firstOutputAt = 2;
    // Any nonzero value is returned by the matching call. A failed Encode or Deinit leaves the
    // handle open, while Close has already removed it when closeResult is returned.
    uint32_t initResult = 0, encodeResult = 0, deinitResult = 0, closeResult = 0;
    int failEncodeAt = 0; // the n-th encode call overall fails
    bool throwInDeinit = false;
    bool withoutVbrTag = false;

    int inits = 0, encodes = 0, deinits = 0, closes = 0;
    int streamEncodes = 0;
    uint32_t nextHandle = 1;
    std::set<uint32_t> open;
    std::vector<std::array<uint8_t, plat::mp3::kConfigBytes>> configs;
    std::vector<int16_t> lastValues;
    uint8_t counter = 0;
};

inline State g;

inline void Fill(uint8_t* out, uint32_t n)
{
    // The counter runs on across calls and streams and wraps at 256, so lost or reordered output
    // shows. After one chunk of 418 bytes the tail starts at 418 - 256 = 162.
    for (uint32_t i = 0; i < n; ++i)
        out[i] = g.counter++;
}

extern "C" inline uint32_t Init(const uint8_t* config, uint32_t* samples, uint32_t* size, uint32_t* stream)
{
    ++g.inits;
    std::array<uint8_t, plat::mp3::kConfigBytes> c;
    std::copy(config, config + c.size(), c.begin());
    // Recorded before the scripted failure, so a refused configuration can be inspected too.
    g.configs.push_back(c);
    if (g.initResult)
        return g.initResult;
    *samples = g.samplesPerChunk;
    *size = g.outputBufferSize;
    *stream = g.nextHandle++;
    g.open.insert(*stream);
    g.streamEncodes = 0;
    return 0;
}

extern "C" inline uint32_t Encode(uint32_t stream, uint32_t count, const int16_t* values, uint8_t* out,
                                  uint32_t* written)
{
    ++g.encodes;
    *written = 0;
    if (!g.open.count(stream))
        return plat::mp3::kErrInvalidHandle;
    // Counts calls over all streams, including those refused for a bad handle, unlike
    // streamEncodes, which Init sets back to zero.
    if (g.failEncodeAt && g.encodes == g.failEncodeAt)
        return plat::mp3::kErrEncoder;
    if (g.encodeResult)
        return g.encodeResult;
    g.lastValues.assign(values, values + count);
    ++g.streamEncodes;
    // With the default of 2, the first call succeeds with zero bytes written and the second gives
    // 418.
    if (g.firstOutputAt > 0 && g.streamEncodes >= g.firstOutputAt) {
        Fill(out, g.bytesPerChunk);
        *written = g.bytesPerChunk;
    }
    return 0;
}

extern "C" inline uint32_t Deinit(uint32_t stream, uint8_t* out, uint32_t* written)
{
    ++g.deinits;
    *written = 0;
    if (g.throwInDeinit)
        throw std::runtime_error("library fault");
    if (!g.open.count(stream))
        return plat::mp3::kErrInvalidHandle;
    if (g.deinitResult)
        return g.deinitResult;
    Fill(out, g.tailBytes);
    *written = g.tailBytes;
    return 0;
}

extern "C" inline uint32_t Close(uint32_t stream)
{
    ++g.closes;
    // A second Close of the same handle finds nothing to erase and reports an invalid handle.
    if (!g.open.erase(stream))
        return plat::mp3::kErrInvalidHandle;
    return g.closeResult;
}

extern "C" inline uint32_t VbrTag(uint32_t, const char*) { return 0; }

class Module final : public plat::mp3::Mp3Module {
public:
    void* Symbol(const char* name) const override
    {
        const std::string n = name;
        if (n == plat::mp3::kInitStreamName)
            return reinterpret_cast<void*>(&Init);
        if (n == plat::mp3::kEncodeChunkName)
            return reinterpret_cast<void*>(&Encode);
        if (n == plat::mp3::kDeinitStreamName)
            return reinterpret_cast<void*>(&Deinit);
        if (n == plat::mp3::kCloseStreamName)
            return reinterpret_cast<void*>(&Close);
        if (n == plat::mp3::kWriteVbrTagName && !g.withoutVbrTag)
            return reinterpret_cast<void*>(&VbrTag);
        return nullptr;
    }
};

inline constexpr const char* kName = "libfake-mp3.so";

// Installs the fake under kName for the encoders created while it lives.
class Scope {
public:
    Scope()
    {
        g = State{};
        plat::mp3::SetLibraryFileName(kName);
        // The lambda holds this, so the destructor has to take the opener out again.
        plat::mp3::SetMp3ModuleOpener([this](const std::string& path) -> std::unique_ptr<plat::mp3::Mp3Module> {
            tried.push_back(path);
            if (path == kName)
                return std::make_unique<Module>();
            return nullptr;
        });
    }
    ~Scope()
    {
        plat::mp3::SetMp3ModuleOpener(nullptr);
        plat::mp3::SetLibraryFileName("");
    }
    // Every path the opener was asked for, in order, the refused ones included.
    std::vector<std::string> tried;
};

} // namespace fakemp3
