#pragma once
// A scriptable set of compressors for tests. Each script entry is one
// "installed" compressor; tests set its capability flags, answers, frame sizes,
// failures and extra key frames, and read the calls it received. The frames it
// makes carry their frame number, key flag and quality, and its decompressor
// writes the frame number into the picture, so a reference frame can be traced.
//
// Compressed frame layout: 0 u32 frame number, 4 u8 key (1/0), 5 u32 quality,
// 9 u32 first four input bytes, then the low byte of the frame number.

#include "platform/vfw/VideoCodecs.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace plat {

struct FakeCodecScript {
    FourCC handler = 0; // matched without case
    std::string name = "Fake";
    std::string description = "Fake codec";
    uint32_t flags = 0;
    bool listed = true;    // shows in Info()
    bool opens = true;     // Open() gives an instance
    bool infoFails = false;
    int32_t defaultQuality = -1;
    int32_t defaultKeyRate = -1;
    bool hasConfigure = false;
    bool hasAbout = false;
    int32_t configureResult = ICERR_OK;
    std::vector<uint8_t> stateAfterConfigure; // state after a successful Configure

    uint32_t stateSize = 0;
    int32_t queryResult = ICERR_OK;
    std::vector<uint16_t> compressBits = {16, 24, 32}; // input depths CompressQuery accepts
    int32_t formatSize = 40;                          // output format size answered
    int32_t getFormatResult = ICERR_OK;
    int32_t maxSize = 4096; // CompressGetSize answer
    int32_t beginResult = ICERR_OK;
    int32_t decompressBeginResult = ICERR_OK;
    std::vector<uint16_t> decompressBits = {32, 24, 16}; // depths DecompressQuery accepts

    std::vector<uint32_t> frameSizes = {64}; // cycled; at least 13
    std::set<uint32_t> keyFrames;            // frame numbers also coded as key frames
    std::set<uint32_t> failFrames;           // frame numbers whose Compress fails
    int32_t failResult = ICERR_ERROR;
    // Runs first in each Compress, on the thread that codes (a test holds a
    // frame in the coder with it).
    std::function<void(uint32_t frameNumber)> onCompress;
};

struct FakeCodecCall {
    std::string op; // "open", "close", "setstate", "framesinfo", "begin", "compress", "end", "dbegin", "decompress", "dend"
    FourCC handler = 0;
    uint32_t flags = 0;
    uint32_t frameNumber = 0;
    uint32_t quality = 0;
    bool withPrev = false;
    uint32_t prevFrameMark = 0xFFFFFFFF; // first four bytes of the reference picture
    FramesInfo frames;
    std::vector<uint8_t> data; // state given, or the compressed frame
};

class FakeVideoCodecs final : public IVideoCodecs {
public:
    std::vector<FakeCodecScript> scripts;
    std::vector<FakeCodecCall> calls;
    int openInstances = 0;

    FakeCodecScript& Add(const FakeCodecScript& s)
    {
        scripts.push_back(s);
        return scripts.back();
    }
    // Calls of one operation, in order.
    std::vector<FakeCodecCall> CallsOf(const std::string& op) const;

    [[nodiscard]] bool Info(FourCC type, uint32_t index, CodecInfo& out) override;
    std::unique_ptr<IVideoCodec> Open(FourCC type, FourCC handler, CodecMode mode) override;
};

} // namespace plat
