#pragma once
// Compresses captured frames for both AVI writers through an installed video
// compressor (plat::VideoCodecs()). One object is used by one thread, the one
// that writes video: Open, then per frame slot NextFrame and, for a frame with
// data, CompressFrame; then Close (or destruction).
//
// After a successful Open, OutputFormat()/OutputFormatSize() is the stream
// format of the compressed stream. After a successful CompressFrame the output
// buffer holds the frame, OutputSize() (also biSizeImage of the output format)
// its size and OutputFlags() has AVIIF_KEYFRAME for a key frame.

#include "core/Settings.h"
#include "platform/vfw/VideoCodecs.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Room for a compressor's largest frame: tens of megabytes at full size, of
// which a frame uses a little. Its memory is not cleared, so only the pages
// frames are written to become resident (clearing it cost a start up to
// 150 ms of page faults on a busy machine).
class TCodecOutputBuffer {
public:
    void Allocate(size_t size)
    {
        m_data.reset(new uint8_t[size]);
        m_size = size;
    }
    void clear()
    {
        m_data.reset();
        m_size = 0;
    }
    bool empty() const { return m_size == 0; }
    uint8_t* data() const { return m_data.get(); }
    size_t size() const { return m_size; }

private:
    std::unique_ptr<uint8_t[]> m_data;
    size_t m_size = 0;
};

class TAVIVideoBaseClass {
public:
    using ErrorCallback = std::function<void(const std::string&)>;

    TAVIVideoBaseClass();
    virtual ~TAVIVideoBaseClass();
    TAVIVideoBaseClass(const TAVIVideoBaseClass&) = delete;
    TAVIVideoBaseClass& operator=(const TAVIVideoBaseClass&) = delete;

    // Ends compression and decompression, closes the codec, frees the formats.
    virtual void Close();
    // Passes the text to the error callback, four blanks per indent level in front.
    virtual void ReportError(const std::string& text);

    void SetErrorCallback(ErrorCallback callback, int messageIndent = 0);

    const uint8_t* OutputFormat() const { return m_outFormat.empty() ? nullptr : m_outFormat.data(); }
    size_t OutputFormatSize() const { return m_outFormat.size(); }
    const uint8_t* InputFormat() const { return m_inFormat.empty() ? nullptr : m_inFormat.data(); }
    size_t InputFormatSize() const { return m_inFormat.size(); }
    bool IsOpen() const { return m_codec != nullptr; }
    int32_t FrameNumber() const { return m_frameNumber; }

protected:
    [[nodiscard]] int32_t CompressBegin();
    [[nodiscard]] int32_t DecompressBegin();

    std::unique_ptr<plat::IVideoCodec> m_codec;
    // The options in use; its state block pointer is cleared once handed over.
    AVICOMPRESSOPTIONS m_options{};
    bool m_needsReference = false;
    std::vector<uint8_t> m_refFormat;
    std::vector<uint8_t> m_refBuffer;
    bool m_compressBegun = false;
    bool m_decompressBegun = false;
    int32_t m_frameNumber = -1;
    ErrorCallback m_onError;
    int m_messageIndent = 0;
    std::vector<uint8_t> m_inFormat;
    std::vector<uint8_t> m_outFormat;
    TCodecOutputBuffer m_outBuffer;
};

class TAVIVideoEncoderClass : public TAVIVideoBaseClass {
public:
    TAVIVideoEncoderClass() = default;
    ~TAVIVideoEncoderClass() override;

    // options: the compressor choice (its state block is given to the codec);
    // format/formatSize: the bitmap format of the frames, header and colour
    // table, checked against formatSize and never changed; rate: frames per
    // second x 1000. 0 on success, else an AVIERR_* / E_FAIL code, closed.
    [[nodiscard]] int32_t Open(const AVICOMPRESSOPTIONS* options, const void* format, size_t formatSize, uint32_t rate);

    // Once per frame slot, also for empty frames.
    void NextFrame();
    // 0 on success, else the compressor's ICERR code (or -100). The one-argument
    // form takes the input format's whole picture from `data`; the other refuses
    // a `dataSize` shorter than that.
    [[nodiscard]] int32_t CompressFrame(const void* data);
    [[nodiscard]] int32_t CompressFrame(const void* data, size_t dataSize);

    void Close() override;
    // Codes one black frame and hands the coder over for the next Open of
    // the same compressor, format and settings (a recording's start, which
    // then pays neither the coder's opening nor its first frame); the
    // compression here ends. False when the compressor keeps nothing.
    [[nodiscard]] bool KeepPrimedCoder();

    const uint8_t* OutputBuffer() const { return m_outBuffer.empty() ? nullptr : m_outBuffer.data(); }
    uint32_t OutputSize() const { return m_outputSize; }
    uint32_t OutputFlags() const { return m_outputFlags; }
    bool IsKeyFrame() const { return (m_outputFlags & plat::AVIIF_KEYFRAME) != 0; }
    uint32_t ChunkId() const { return m_chunkId; }
    // What Open settled on, for the stream header and tests.
    uint32_t KeyFrameEvery() const { return m_options.dwKeyFrameEvery; }
    uint32_t Quality() const { return m_quality; }
    // A busy frame's bytes for a coder that codes to a quality: a JPEG-like
    // coder spends about 8 / qscale bits a pixel on detailed pictures (4 at
    // the finest scale); 0 for one without a quality (lossless coders).
    uint64_t ExpectedFrameBytes() const;
    bool FrameParameters() const { return m_frameParameters; }
    bool NeedsReference() const { return m_needsReference; }
    size_t OutputBufferSize() const { return m_outBuffer.size(); }

private:
    [[nodiscard]] int32_t OpenCodec(const AVICOMPRESSOPTIONS* options, const void* format, size_t formatSize, uint32_t rate);
    [[nodiscard]] int32_t PrepareCompressFormats();
    [[nodiscard]] int32_t ChooseDecompressFormat();
    [[nodiscard]] int32_t Compress(const void* data, size_t dataSize);

    uint32_t m_keyCounter = 0;
    uint32_t m_quality = 0;
    bool m_frameParameters = false;
    uint32_t m_chunkId = 0;
    uint32_t m_outputFlags = 0;
    uint32_t m_outputSize = 0;
};

// Interlocked counters for objects that several threads share: each changes
// the integer by one and returns the new value.
int32_t AtomicIncrement(int32_t* value);
int32_t AtomicDecrement(int32_t* value);
