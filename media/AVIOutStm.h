#pragma once
// The stream objects of the own AVI writer. TAVIOutFile creates and owns them;
// a capture writes every frame or sound buffer through Write and reads
// GetLength/SampleToTime to place them in time.
//
// Threads: each stream is written from one thread at a time (video from the
// frame tick or the capture's coder thread, sound from an audio thread). The
// counters in the stream header change under the file's lock, inside the
// chunk write, so GetLength and closing never race with a writer.
#include "platform/avifile/AviTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct AVICOMPRESSOPTIONS;
class TAVIOutFile;

// What the compressing stream needs of a video compressor: one call in, one
// frame out. The default wraps TAVIVideoEncoderClass; tests put in fakes.
class IAviFrameEncoder {
public:
    virtual ~IAviFrameEncoder() = default;
    // `format` is the validated input format (header and colour table).
    [[nodiscard]] virtual plat::avi::HRESULT Open(const AVICOMPRESSOPTIONS* options, const uint8_t* format, uint32_t formatSize,
                                    uint32_t rate) = 0;
    virtual void NextFrame() = 0;
    [[nodiscard]] virtual int CompressFrame(const void* data) = 0; // 0 or the compressor's error
    virtual const uint8_t* OutputFormat() const = 0;
    virtual uint32_t OutputFormatSize() const = 0;
    virtual const uint8_t* OutputBuffer() const = 0;
    virtual uint32_t OutputSize() const = 0; // biSizeImage of the output format
    virtual uint32_t OutputFlags() const = 0; // AVIIF_KEYFRAME for a key frame
    // Bytes of a busy frame at the coder's quality, 0 when not known (a
    // lossless coder): what the file's output holds ready for is sized by it.
    virtual uint64_t ExpectedFrameBytes() const { return 0; }
};

// The encoder the compressing streams create comes from the optional slot
// `aviFrameEncoder` of the program-services bundle (core/ProgramServices.h);
// empty, it is this one: TAVIVideoEncoderClass over the installed compressors.
std::unique_ptr<IAviFrameEncoder> MakeVideoEncoderClassAdapter();

class TAVIOutStmBase {
public:
    virtual ~TAVIOutStmBase() = default;

    virtual void SetFormat(const void* data, uint32_t size);
    virtual const uint8_t* GetFormat() const; // null while no format was set
    virtual uint32_t GetFormatSize() const;
    virtual const plat::avi::AVISTREAMHEADER* GetStreamHeader() const;
    // Copies the header; its length and largest chunk start at 0.
    virtual void SetStreamInfo(const plat::avi::AVISTREAMHEADER& header);
    // One chunk: 0, or an error when nothing was written.
    [[nodiscard]] virtual int Write(uint32_t flags, const void* data, uint32_t size, uint32_t samples) = 0;
    virtual void Reserved() {}
    virtual int64_t TimeToSample(int64_t milliseconds);
    virtual int64_t SampleToTime(int64_t sample);
    virtual int64_t GetStart() { return 0; }
    virtual uint32_t GetLength();

protected:
    friend class TAVIOutFile;
    std::vector<uint8_t> m_format;
    bool m_hasFormat = false;
    plat::avi::AVISTREAMHEADER m_header;
};

class TAVIOutStream : public TAVIOutStmBase {
public:
    TAVIOutStream(TAVIOutFile* file, int number) : m_file(file), m_number(number) {}
    [[nodiscard]] int Write(uint32_t flags, const void* data, uint32_t size, uint32_t samples) override;
    uint32_t GetLength() override;
    int Number() const { return m_number; }

protected:
    TAVIOutFile* m_file; // not owned
    int m_number;
};

// An uncompressed video stream. Its frames are stored bottom-up with the
// fourth byte of 32-bit pixels 0, whichever way the frames handed in run;
// the copy into the file's output turns them. A chunk of other than one
// picture's bytes is kept as it is.
class TAVIOutRawVideoStream : public TAVIOutStream {
public:
    // `format` is the input's validated header and colour table.
    TAVIOutRawVideoStream(TAVIOutFile* file, int number, const std::vector<uint8_t>& format);
    [[nodiscard]] int Write(uint32_t flags, const void* data, uint32_t size, uint32_t samples) override;

private:
    std::vector<uint8_t> m_input; // the header of the frames handed in
};

class TAVIOutVCompressStream : public TAVIOutStream {
public:
    using TAVIOutStream::TAVIOutStream;
    // The stream's format becomes the encoder's output format on success.
    [[nodiscard]] plat::avi::HRESULT OpenEncoder(const AVICOMPRESSOPTIONS* options, const uint8_t* format, uint32_t formatSize,
                                   uint32_t rate);
    // Every call is one frame; the encoder decides key or not. Empty input
    // writes an empty chunk without compressing.
    [[nodiscard]] int Write(uint32_t flags, const void* data, uint32_t size, uint32_t samples) override;
    uint64_t ExpectedFrameBytes() const { return m_encoder ? m_encoder->ExpectedFrameBytes() : 0; }

private:
    std::unique_ptr<IAviFrameEncoder> m_encoder;
};

plat::avi::AVISTREAMHEADER StreamInfoToHeader(const plat::avi::AVISTREAMINFO& info);
