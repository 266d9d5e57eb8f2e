/*
 * Turns frames and sound blocks into samples of AVIFile streams. Open obtains the file handle, the
 * two create calls hang streams on it, and the write calls append at the end of their stream.
 * CreateVideoStream settles the path of the frames: through m_encoder, or uncompressed by way of
 * m_storedFrame when the rows must change. Both write calls check m_writeResult first, and
 * NoteWrite fills it. Close saves the error number, the frame counts and its result before the
 * handles go, because later questions are answered from those copies.
 */
#include "media/AVIFileWriterClass.h"

#include "media/AVIVideoEncoderClass.h"
#include "platform/pixels/DibRows.h"
#include "platform/riff/RiffBytes.h"
#include "platform/riff/RiffFormats.h"
#include "platform/vfw/VfwTypes.h"
#include "platform/vfw/VideoCodecs.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace avi = plat::avi;
namespace riff = plat::riff;

namespace {

// The zero fill and the copy limit of one byte less than the field keep the name terminated; a
// longer name is cut.
void SetName(avi::AVISTREAMINFO& info, const char* name)
{
    std::memset(info.szName, 0, sizeof info.szName);
    std::strncpy(info.szName, name, sizeof info.szName - 1);
}

} // namespace

TAVIFileWriterClass::TAVIFileWriterClass() = default;

TAVIFileWriterClass::~TAVIFileWriterClass()
{
    // An exception that left the destructor would end the program, so even a throwing Close is
    // swallowed here.
    try {
        plat::IgnoreError(Close()); // a capture closes and reports; this is the last resort
    } catch (...) {
    }
}

avi::HRESULT TAVIFileWriterClass::Open(const std::string& fileName)
{
    m_stage = kAviStageCreateFile;
    // Opening again would overwrite the one handle to the first file, which could then no longer
    // be finished or released.
    if (m_file)
        return avi::E_FAIL;
    const HRESULT r = avi::AVIFileOpenA(&m_file, fileName.c_str(), avi::OF_WRITE | avi::OF_CREATE, nullptr);
    if (r == avi::AVIERR_OK) {
        // Clears what an earlier file left, so the object can be used again after Close. With
        // m_closed still set, Close would hand back the old result and leave the new file
        // unfinished; an old m_writeResult would refuse each write.
        m_closed = false;
        m_closeResult = {};
        m_closeErrorNumber = 0;
        m_writeResult = 0;
    }
    return r;
}

avi::HRESULT TAVIFileWriterClass::CreateVideoStream(const AVICOMPRESSOPTIONS* options, const void* format,
                                                    size_t formatSize, uint32_t rate, int32_t width, int32_t height)
{
    m_stage = kAviStageCreateStream;
    if (!options || !format)
        return avi::AVIERR_BADFORMAT;
    // There is one handle for video, so a second stream would orphan the first.
    if (m_videoStream)
        return avi::E_FAIL;
    try {
        // The caller's block is only read: a raised colour count lives in the copy.
        std::vector<uint8_t> input;
        if (!riff::CopyBitmapFormat(format, formatSize, input))
            return avi::AVIERR_BADFORMAT;

        avi::AVISTREAMINFO info;
        info.fccType = avi::streamtypeVIDEO;
        info.fccHandler = plat::FileHandlerOf(options->fccHandler);
        // Rate over scale is the frame rate: a rate of 29970 over 1000 gives 29.97 frames a
        // second.
        info.dwScale = 1000;
        info.dwRate = rate;
        info.dwSuggestedBufferSize = riff::GetU32(input.data() + riff::kBiSizeImage);
        info.dwQuality = options->dwQuality;
        info.rcFrame = {0, 0, width, height};
        SetName(info, "Video Stream");

        m_compressing = !avi::IsUncompressedHandler(options->fccHandler);
        if (!m_compressing) {
            // Stored bottom-up with the fourth byte 0, whichever way the frames come.
            m_videoInput = input;
            // The move empties input, so m_videoInput had to take its copy first. That copy
            // describes the frames as they arrive, while m_videoFormat is changed to describe them
            // as stored.
            m_videoFormat = std::move(input);
            plat::pixels::ToStoredHeader(m_videoFormat.data(), m_videoFormat.size());
        } else {
            m_stage = kAviStageOpenCompressor;
            m_encoder.reset();
            // The encoder stays local until it has opened and shown an output format, so a failure
            // on the way leaves m_encoder empty.
            auto encoder = std::make_unique<TAVIVideoEncoderClass>();
            const int32_t r = encoder->Open(options, input.data(), input.size(), rate);
            if (r != 0)
                return r;
            if (!encoder->OutputFormat())
                return avi::AVIERR_BADFORMAT;
            // The stream is described by what the compressor puts out, not by the bitmap that goes
            // in.
            m_videoFormat.assign(encoder->OutputFormat(), encoder->OutputFormat() + encoder->OutputFormatSize());
            m_encoder = std::move(encoder);
            plat::BitmapInfoHeader h;
            // The size of one whole input picture, the least WriteVideoFrame accepts for
            // compression. A 640x480 frame of 24 bits needs 640 x 3 x 480 = 921600 bytes.
            if (plat::ReadBitmapInfoHeader(input.data(), input.size(), h))
                m_inputImageBytes = plat::DibImageSize(h.biWidth, h.biHeight, h.biBitCount);
        }

        avi::PAVISTREAM stream = nullptr;
        HRESULT r = avi::AVIFileCreateStreamA(m_file, &stream, &info);
        if (r != avi::AVIERR_OK)
            return r;
        // Stored before the format is set, so that Release frees the stream even when the format
        // is refused.
        m_videoStream = stream;
        m_stage = kAviStageSetFormat;
        r = avi::AVIStreamSetFormat(m_videoStream, 0, m_videoFormat.data(), int32_t(m_videoFormat.size()));
        return r;
    } catch (const std::exception&) {
        // Exceptions, such as a failed allocation, end here as a code; callers see them by the
        // stage.
        m_stage = kAviStageVideoException;
        return avi::E_FAIL;
    }
}

avi::HRESULT TAVIFileWriterClass::CreateAudioStream(const avi::AVISTREAMINFO* info, const void* format,
                                                    size_t formatSize)
{
    m_stage = kAviStageCreateStream;
    if (!format)
        return avi::AVIERR_BADFORMAT;
    if (m_audioStream)
        return avi::E_FAIL;
    std::vector<uint8_t> block;
    if (!riff::CopyWaveFormat(format, formatSize, block))
        return avi::AVIERR_BADFORMAT;
    const riff::WaveFormatEx w = riff::ReadWaveFormat(block.data(), block.size());

    avi::AVISTREAMINFO s;
    if (info) {
        s = *info;
    } else {
        // A stream built from the format counts in blocks; without a block
        // size it would have no time base.
        if (w.nBlockAlign == 0 || w.nAvgBytesPerSec == 0)
            return avi::AVIERR_BADFORMAT;
        s.fccType = avi::streamtypeAUDIO;
        // Rate over scale gives blocks a second: 16-bit stereo at 44100 Hz has 176400 bytes a
        // second in blocks of 4, and 176400 / 4 = 44100.
        s.dwScale = w.nBlockAlign;
        s.dwRate = w.nAvgBytesPerSec;
        s.dwSuggestedBufferSize = w.nAvgBytesPerSec;
        s.dwQuality = 10000;
        s.dwSampleSize = w.nBlockAlign;
    }
    // Replaces the name in a caller's info too, but in the copy alone.
    SetName(s, "Audio Stream");

    avi::PAVISTREAM stream = nullptr;
    HRESULT r = avi::AVIFileCreateStreamA(m_file, &stream, &s);
    if (r != avi::AVIERR_OK)
        return r;
    m_audioStream = stream;
    m_stage = kAviStageSetFormat;
    return avi::AVIStreamSetFormat(m_audioStream, 0, block.data(), int32_t(block.size()));
}

int TAVIFileWriterClass::WriteErrorNumber() const
{
    // The layer knows the number while the file is open; once Close has released the handle, the
    // saved one answers.
    return m_file ? avi::AviFileWriteError(m_file) : m_closeErrorNumber;
}

avi::HRESULT TAVIFileWriterClass::NoteWrite(HRESULT result)
{
    if (result == avi::AVIERR_FILEWRITE) {
        HRESULT none = 0;
        // Swaps only against 0, so when both threads fail the first code stays. Results other than
        // AVIERR_FILEWRITE pass through unrecorded, and the next write is tried as usual.
        m_writeResult.compare_exchange_strong(none, result);
    }
    return result;
}

avi::HRESULT TAVIFileWriterClass::WriteVideoFrame(const void* data, uint32_t size)
{
    if (const HRESULT failed = m_writeResult.load())
        return failed;
    if (!m_videoStream)
        return avi::AVIERR_BADHANDLE;
    // The first free position: a stream that starts at 0 and holds 10 frames takes the next one at
    // 10.
    const int32_t pos = avi::AVIStreamStart(m_videoStream) + avi::AVIStreamLength(m_videoStream);
    const bool hasData = data && size != 0;
    if (m_encoder) {
        // Called before the data is looked at, so the encoder is told of empty frames as well.
        m_encoder->NextFrame();
        if (hasData) {
            // The compressor reads a whole picture.
            if (size < m_inputImageBytes)
                return plat::ICERR_BADSIZE;
            // A compressor error is returned without NoteWrite and so is not sticky; the next
            // frame gets its own try.
            const int32_t r = m_encoder->CompressFrame(data, size);
            if (r != 0)
                return r;
            return NoteWrite(avi::AVIStreamWrite(m_videoStream, pos, 1, m_encoder->OutputBuffer(),
                                                 int32_t(m_encoder->OutputSize()), m_encoder->OutputFlags(), nullptr,
                                                 nullptr));
        }
    } else if (hasData) {
        // The layer takes a signed 32-bit size, and a larger value would turn negative in the cast
        // below.
        if (size > uint32_t(INT32_MAX))
            return avi::AVIERR_BADPARAM;
        // Without a result the caller's bytes are written as they are. Otherwise data and size are
        // pointed at the rearranged copy, whose buffer is kept from frame to frame.
        if (const auto rows = plat::pixels::RowsToStore(m_videoInput.data(), m_videoInput.size(),
                                                        static_cast<const uint8_t*>(data), size)) {
            m_storedFrame.resize(rows->ImageBytes());
            plat::pixels::CopyStoredBytes(*rows, 0, m_storedFrame.data(), m_storedFrame.size());
            data = m_storedFrame.data();
            size = uint32_t(m_storedFrame.size());
        }
        return NoteWrite(
            avi::AVIStreamWrite(m_videoStream, pos, 1, data, int32_t(size), avi::AVIIF_KEYFRAME, nullptr, nullptr));
    }
    // Reached for an empty frame with or without an encoder. Without this sample the following
    // frames would move up a slot and play too early.
    return NoteWrite(avi::AVIStreamWrite(m_videoStream, pos, 1, nullptr, 0, 0, nullptr, nullptr));
}

avi::HRESULT TAVIFileWriterClass::WriteAudio(int32_t samples, const void* data, int32_t bytes)
{
    if (const HRESULT failed = m_writeResult.load())
        return failed;
    if (!m_audioStream)
        return avi::AVIERR_BADHANDLE;
    const int32_t pos = avi::AVIStreamStart(m_audioStream) + avi::AVIStreamLength(m_audioStream);
    return NoteWrite(avi::AVIStreamWrite(m_audioStream, pos, samples, data, bytes, 0, nullptr, nullptr));
}

void TAVIFileWriterClass::Release()
{
    // The streams go before the file they belong to. The nulled handles make a second call
    // harmless and let later writes answer AVIERR_BADHANDLE.
    if (m_videoStream)
        avi::AVIStreamRelease(m_videoStream);
    if (m_audioStream)
        avi::AVIStreamRelease(m_audioStream);
    if (m_file)
        avi::AVIFileRelease(m_file);
    m_videoStream = nullptr;
    m_audioStream = nullptr;
    m_file = nullptr;
}

TAVIFileWriterClass::VideoCount TAVIFileWriterClass::VideoInFile() const
{
    if (!m_videoStream)
        return m_videoAtClose;
    // Negative answers from the layer count as no frames.
    return {std::max(avi::AVIStreamLength(m_videoStream), 0), std::max(avi::AviStreamSamplesWithData(m_videoStream), 0)};
}

plat::ErrorOr<void> TAVIFileWriterClass::Close()
{
    if (m_closed)
        return m_closeResult;
    m_encoder.reset();
    plat::ErrorOr<void> finished;
    if (m_file) {
        finished = avi::AviFileFinish(m_file);
        // Must be read while m_file is still valid, as Release sets it to null.
        m_closeErrorNumber = avi::AviFileWriteError(m_file);
    }
    m_videoAtClose = VideoInFile(); // the streams go with the release
    Release();
    m_videoFormat.clear();
    // A write that failed before is the file's failure, whatever the finish says.
    if (const HRESULT failed = m_writeResult.load())
        finished = m_closeErrorNumber != 0 ? plat::Error::FromErrno(m_closeErrorNumber, "write")
                                           : plat::Error::FromLayer("hresult", failed, "write");
    m_closed = true;
    m_closeResult = finished;
    return finished;
}
