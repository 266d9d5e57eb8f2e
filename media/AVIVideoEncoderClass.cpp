/*
 * Drives an installed video codec one frame at a time. Open copies and checks the input format,
 * opens the codec, settles quality and key frame spacing, gets an output format and buffer, and
 * begins compression. NextFrame then moves the frame number and key counter, from which Compress
 * decides whether to force a key frame. For a codec that needs the previous picture, Compress also
 * decodes each new frame into a reference buffer and hands that over with the next frame. Failures
 * come back as codes, mostly with a text through the error callback.
 */
#include "media/AVIVideoEncoderClass.h"

#include "platform/Platform.h"
#include "platform/system/System.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace {

using namespace plat;

// Outside codecs may pin the process to a processor or unmask floating-point
// exceptions; undo both after calling into one.
void ResetCodecAffinityAndFpu()
{
    ISystem& s = System();
    s.ResetAffinity();
    s.MaskFpuExceptions();
}

ConstBytes View(const std::vector<uint8_t>& v) { return ConstBytes(v.data(), v.size()); }

constexpr uint32_t kHfyu = MakeFourCC("HFYU");
constexpr uint32_t kHfyuLower = MakeFourCC("hfyu");

} // namespace

// ---- TAVIVideoBaseClass -------------------------------------------------------

TAVIVideoBaseClass::TAVIVideoBaseClass() { ResetCodecAffinityAndFpu(); }

// A virtual call from here could not reach a derived Close, as that part of the object is already
// destroyed. The derived destructor has run its own Close by then, so this one finds no codec
// left.
TAVIVideoBaseClass::~TAVIVideoBaseClass() { TAVIVideoBaseClass::Close(); }

void TAVIVideoBaseClass::Close()
{
    // The end calls need a live codec, so they come before the reset. The two flags pair each with
    // a begin that succeeded, which also makes a second Close harmless.
    if (m_codec) {
        if (m_compressBegun)
            m_codec->CompressEnd();
        if (m_decompressBegun)
            m_codec->DecompressEnd();
    }
    m_compressBegun = false;
    m_decompressBegun = false;
    m_codec.reset();
    m_inFormat.clear();
    m_outFormat.clear();
    m_outBuffer.clear();
    m_refFormat.clear();
    m_refBuffer.clear();
    m_options.lpParms = nullptr;
}

void TAVIVideoBaseClass::ReportError(const std::string& text)
{
    if (!m_onError)
        return;
    if (m_messageIndent <= 0)
        m_onError(text);
    else
        m_onError(std::string(size_t(m_messageIndent) * 4, ' ') + text);
}

void TAVIVideoBaseClass::SetErrorCallback(ErrorCallback callback, int messageIndent)
{
    m_onError = std::move(callback);
    m_messageIndent = messageIndent;
}

int32_t TAVIVideoBaseClass::CompressBegin()
{
    if (!m_codec)
        return AVIERR_NOCOMPRESSOR;
    // A repeated begin first ends the running compression, so that begin and end calls stay
    // paired.
    if (m_compressBegun) {
        m_codec->CompressEnd();
        m_compressBegun = false;
    }
    // The first NextFrame makes this 0, the number for which Compress forces a key frame when
    // frame parameters are in use.
    m_frameNumber = -1;
    const int32_t r = m_codec->CompressBegin(View(m_inFormat), View(m_outFormat));
    if (r == ICERR_OK) {
        m_compressBegun = true;
        return 0;
    }
    // A codec without a begin step still counts as started, but the flag stays false and Close
    // sends it no end call.
    return r == ICERR_UNSUPPORTED ? 0 : r;
}

int32_t TAVIVideoBaseClass::DecompressBegin()
{
    if (!m_codec)
        return AVIERR_NOCOMPRESSOR;
    if (m_decompressBegun) {
        m_codec->DecompressEnd();
        m_decompressBegun = false;
    }
    // The formats run the other way round from compression: the compressed output format goes in,
    // the reference picture's format comes out.
    const int32_t r = m_codec->DecompressBegin(View(m_outFormat), View(m_refFormat));
    if (r == ICERR_OK) {
        m_decompressBegun = true;
        return 0;
    }
    return r == ICERR_UNSUPPORTED ? 0 : r;
}

// ---- TAVIVideoEncoderClass ------------------------------------------------------

TAVIVideoEncoderClass::~TAVIVideoEncoderClass() { TAVIVideoEncoderClass::Close(); }

void TAVIVideoEncoderClass::Close()
{
    TAVIVideoBaseClass::Close();
    // The base has just freed the output buffer, so the size and flags must not go on describing a
    // frame in it.
    m_outputSize = 0;
    m_outputFlags = 0;
}

int32_t TAVIVideoEncoderClass::Open(const AVICOMPRESSOPTIONS* options, const void* format, size_t formatSize,
                                    uint32_t rate)
{
    // Makes reopening possible, as OpenCodec refuses to run while a codec is held.
    Close();
    int32_t r;
    try {
        // Each step builds on the one before: the output format needs the codec, the reference
        // format is checked against the output format, and the begin calls need the formats they
        // pass on. The first negative code skips the rest.
        r = OpenCodec(options, format, formatSize, rate);
        if (r >= 0)
            r = PrepareCompressFormats();
        if (r >= 0 && m_needsReference)
            r = ChooseDecompressFormat();
        if (r >= 0)
            r = CompressBegin();
        if (r >= 0 && m_needsReference)
            r = DecompressBegin();
    } catch (const std::bad_alloc&) {
        r = AVIERR_MEMORY;
    }
    ResetCodecAffinityAndFpu();
    if (r < 0) {
        // Closing comes first, so the error callback already finds the encoder closed.
        Close();
        ReportError("Fail to open a Video Encoder.");
    }
    return r;
}

int32_t TAVIVideoEncoderClass::OpenCodec(const AVICOMPRESSOPTIONS* options, const void* format, size_t formatSize,
                                         uint32_t rate)
{
    if (!options || !format)
        return AVIERR_UNSUPPORTED;
    if (m_codec)
        return VFW_E_FAIL;

    // The caller's format is only read: a raised colour count goes into our copy.
    BitmapInfoHeader h;
    if (!ReadBitmapInfoHeader(format, formatSize, h))
        return AVIERR_BADFORMAT;
    uint64_t colours = h.biClrUsed;
    if (h.biBitCount <= 8)
        colours = std::max<uint64_t>(colours, uint64_t(1) << h.biBitCount);
    // Sized in 64 bits so that a huge biClrUsed cannot wrap round and pass the check. An 8-bit
    // format with a 40-byte header and biClrUsed 0 counts 256 colours and needs 40 + 4 * 256 =
    // 1064 bytes.
    const uint64_t inSize = uint64_t(h.biSize) + 4 * colours;
    if (inSize > formatSize)
        return AVIERR_BADFORMAT;

    m_options = *options;
    // The state block belongs to the caller, so its pointer is not kept; SetState below reads it
    // from the caller's options instead.
    m_options.lpParms = nullptr;
    m_inFormat.assign(static_cast<const uint8_t*>(format), static_cast<const uint8_t*>(format) + inSize);
    if (h.biBitCount <= 8 && colours != h.biClrUsed) {
        h.biClrUsed = uint32_t(colours);
        WriteBitmapInfoHeader(h, m_inFormat.data());
    }

    m_codec = VideoCodecs().Open(kVideoCodecType, m_options.fccHandler, CodecMode::Compress);
    if (!m_codec)
        return AVIERR_NOCOMPRESSOR;

    CodecInfo info;
    // A codec that gives no information is treated as having no abilities: no quality, no forced
    // key frames, no reference picture.
    const uint32_t flags = m_codec->GetInfo(info) == ICERR_OK ? info.flags : 0;

    m_keyCounter = 0;
    m_quality = 0;
    m_frameParameters = false;
    m_needsReference = false;
    if ((flags & VIDCF_QUALITY) && m_options.dwQuality != 0) {
        // Raises low settings to 3000, so 1000 becomes 3000. A setting of 0 never gets here and
        // leaves m_quality at 0, which ExpectedFrameBytes takes as not known.
        m_quality = std::max<uint32_t>(m_options.dwQuality, 3000);
        m_frameParameters = true;
    }
    if (flags & VIDCF_TEMPORAL) {
        // rate is frames per second x 1000, so 30 frames a second give 30000 * 20 / 1000 = 600
        // frames. A spacing of 0 or above 600 then becomes 600.
        const uint32_t twentySeconds = uint32_t(uint64_t(rate) * 20 / 1000);
        if (m_options.dwKeyFrameEvery == 0 || m_options.dwKeyFrameEvery > twentySeconds)
            m_options.dwKeyFrameEvery = twentySeconds;
        // Any value but 0 switches the counting in NextFrame on.
        m_keyCounter = 1;
        m_frameParameters = true;
        // Without this flag the codec does not keep the previous picture itself, so the caller has
        // to supply it decoded.
        if (!(flags & VIDCF_FASTTEMPORALC))
            m_needsReference = true;
    }
    // settings the codec refuses would record with others than the user chose
    if (options->lpParms && options->cbParms) {
        const int32_t state = m_codec->SetState(options->lpParms, options->cbParms);
        if (state != ICERR_OK && state != ICERR_UNSUPPORTED) // unsupported: a codec without settings
            return AVIERR_BADFORMAT;
    }

    FramesInfo fi;
    fi.startFrame = 0;
    fi.frameCount = 0x7FFFFFFF;
    fi.quality = m_quality;
    fi.dataRate = 0;
    fi.keyRate = m_options.dwKeyFrameEvery;
    // Rate over scale gives frames per second: 30000 / 1000 = 30.
    fi.rate = rate;
    fi.scale = 1000;
    (void)m_codec->CompressFramesInfo(fi); // optional: a codec that does not take it compresses without
    return 0;
}

int32_t TAVIVideoEncoderClass::PrepareCompressFormats()
{
    if (!m_codec || m_inFormat.empty())
        return AVIERR_UNSUPPORTED;
    const ConstBytes in = View(m_inFormat);
    // The empty output format asks whether the codec can compress this input to any format at all.
    if (m_codec->CompressQuery(in, {}) != ICERR_OK)
        return AVIERR_BADFORMAT;
    const int32_t formatSize = m_codec->CompressGetFormatSize(in);
    // Also catches negative error codes before the value is used as an allocation size.
    if (formatSize < int32_t(kBitmapInfoHeaderSize))
        return AVIERR_UNSUPPORTED;
    m_outFormat.assign(size_t(formatSize), 0);
    if (m_codec->CompressGetFormat(in, MutableBytes(m_outFormat.data(), m_outFormat.size())) != ICERR_OK)
        return AVIERR_UNSUPPORTED;
    // Filled only to test that the codec wrote a readable header; the values are not used.
    BitmapInfoHeader check;
    if (!ReadBitmapInfoHeader(m_outFormat.data(), m_outFormat.size(), check))
        return AVIERR_UNSUPPORTED;

    int64_t bufferSize = m_codec->CompressGetSize(in, View(m_outFormat));
    if (bufferSize <= 0)
        return AVIERR_UNSUPPORTED;
    if (m_options.fccHandler == kHfyu || m_options.fccHandler == kHfyuLower) {
        BitmapInfoHeader ih;
        if (ReadBitmapInfoHeader(m_inFormat.data(), m_inFormat.size(), ih)) {
            const int64_t pixels = int64_t(std::abs(int64_t(ih.biWidth))) * std::abs(int64_t(ih.biHeight));
            // Sets a lower limit on the buffer for these two handlers. At 640 x 480, 307200
            // pixels, it is 1958400 bytes for BI_RGB input and 1651200 for other input; a larger
            // size from the codec stands.
            const int64_t least = ih.biCompression == BI_RGB ? pixels * 51 / 8 : pixels * 43 / 8;
            bufferSize = std::max(bufferSize, least);
        }
    }
    m_outBuffer.Allocate(size_t(bufferSize));
    return 0;
}

int32_t TAVIVideoEncoderClass::ChooseDecompressFormat()
{
    if (m_inFormat.size() < kBitmapInfoHeaderSize)
        return AVIERR_BADFORMAT;
    BitmapInfoHeader h;
    if (!ReadBitmapInfoHeader(m_inFormat.data(), m_inFormat.size(), h))
        return AVIERR_BADFORMAT;
    // Cuts the input's header down to a plain RGB one without colour table. Width and height stay,
    // including the sign of the height, so the reference runs the same way as the input.
    h.biSize = kBitmapInfoHeaderSize;
    h.biPlanes = 1;
    h.biCompression = BI_RGB;
    h.biXPelsPerMeter = h.biYPelsPerMeter = 0;
    h.biClrUsed = h.biClrImportant = 0;
    // Tries the deepest format first and keeps the first one into which the codec can decode its
    // own output.
    for (uint16_t bits : {32, 24, 16}) {
        h.biBitCount = bits;
        const uint64_t size = DibImageSize(h.biWidth, h.biHeight, bits);
        if (size > UINT32_MAX)
            return AVIERR_BADFORMAT;
        h.biSizeImage = uint32_t(size);
        std::vector<uint8_t> candidate(kBitmapInfoHeaderSize);
        WriteBitmapInfoHeader(h, candidate.data());
        if (m_codec->DecompressQuery(View(m_outFormat), View(candidate)) == ICERR_OK) {
            m_refFormat = std::move(candidate);
            m_refBuffer.assign(size_t(size), 0);
            return 0;
        }
    }
    return AVIERR_BADFORMAT;
}

uint64_t TAVIVideoEncoderClass::ExpectedFrameBytes() const
{
    BitmapInfoHeader h;
    if (m_quality == 0 || !ReadBitmapInfoHeader(m_inFormat.data(), m_inFormat.size(), h))
        return 0;
    const uint64_t pixels = uint64_t(std::abs(int64_t(h.biWidth))) * uint64_t(std::abs(int64_t(h.biHeight)));
    // 8 / qscale bits a pixel are 1 / qscale bytes. At a qscale of 2, 1920 x 1080 gives 2073600 /
    // 2 = 1036800 bytes.
    return pixels / uint64_t(QualityToQscale(m_quality));
}

void TAVIVideoEncoderClass::NextFrame()
{
    // Both counters move for empty slots too, so key frames are spaced by slots, not by frames
    // compressed.
    ++m_frameNumber;
    if (m_keyCounter != 0)
        ++m_keyCounter;
}

int32_t TAVIVideoEncoderClass::CompressFrame(const void* data)
{
    BitmapInfoHeader h;
    // Without a codec, Compress turns the call down itself with ICERR_ERROR.
    if (!m_codec || !ReadBitmapInfoHeader(m_inFormat.data(), m_inFormat.size(), h))
        return Compress(data, 0);
    return Compress(data, size_t(DibImageSize(h.biWidth, h.biHeight, h.biBitCount)));
}

int32_t TAVIVideoEncoderClass::CompressFrame(const void* data, size_t dataSize) { return Compress(data, dataSize); }

bool TAVIVideoEncoderClass::KeepPrimedCoder()
{
    BitmapInfoHeader h;
    if (!m_codec || !ReadBitmapInfoHeader(m_inFormat.data(), m_inFormat.size(), h))
        return false;
    // Called straight after Open, with no NextFrame before it, this frame goes out as number 0,
    // because Compress raises -1 to 0.
    const std::vector<uint8_t> black(size_t(DibImageSize(h.biWidth, h.biHeight, h.biBitCount)), 0);
    return Compress(black.data(), black.size()) == ICERR_OK && m_codec->CompressKeep() == ICERR_OK;
}

int32_t TAVIVideoEncoderClass::Compress(const void* data, size_t dataSize)
{
    if (!m_codec)
        return ICERR_ERROR;
    m_outputFlags = 0;
    int32_t r;
    try {
        CompressRequest rq;
        rq.frameNumber = uint32_t(std::max(m_frameNumber, 0));
        rq.inFormat = View(m_inFormat);
        // Null data is passed with length 0, whatever dataSize says.
        rq.input = ConstBytes(static_cast<const uint8_t*>(data), data ? dataSize : 0);
        rq.outFormat = View(m_outFormat);
        rq.output = MutableBytes(m_outBuffer.data(), m_outBuffer.size());
        bool key = false;
        if (m_frameParameters) {
            // With a spacing of 3, three NextFrame calls after a reset take the counter from 1 to
            // 4 and a key frame is due. If that slot is empty the counter stays above the limit,
            // so the next frame with data becomes the key.
            if (m_keyCounter != 0 && m_keyCounter > m_options.dwKeyFrameEvery) {
                key = true;
                m_keyCounter = 1;
            }
            if (m_frameNumber == 0)
                key = true;
            rq.quality = m_quality;
            if (key) {
                rq.flags = ICCOMPRESS_KEYFRAME;
                // Provisional: on success the flags the codec reports replace it. A key frame the
                // codec chooses by itself does not reset the counter.
                m_outputFlags = AVIIF_KEYFRAME;
            } else if (m_needsReference) {
                rq.prevFormat = View(m_refFormat);
                rq.prev = View(m_refBuffer);
            }
        }
        CompressResult out;
        r = m_codec->Compress(rq, out);
        if (r == ICERR_OK) {
            m_outputFlags = out.flags;
            m_outputSize = out.size;
            m_chunkId = out.chunkId;
            // Must come before the decoding below, which reads the frame through this format and
            // needs its real size there.
            SetFormatImageSize(m_outFormat.data(), out.size);
            // the next frame is compressed against this one: it must decode
            if (m_needsReference)
                r = m_codec->Decompress(m_outputFlags, View(m_outFormat), ConstBytes(m_outBuffer.data(), out.size),
                                    View(m_refFormat), MutableBytes(m_refBuffer.data(), m_refBuffer.size()));
        } else {
            m_outputSize = 0;
        }
    } catch (...) {
        // The codec may have thrown halfway, so processor and floating-point state are restored
        // before the callback runs. No exception from the codec gets past this point.
        ResetCodecAffinityAndFpu();
        ReportError("Error. Video Encoder Exception.");
        return ICERR_ERROR;
    }
    ResetCodecAffinityAndFpu();
    // Any code but 0 counts as an error here, including one from decoding the reference, whereas
    // Open fails only on negative codes.
    if (r != 0)
        ReportError("Video Encoder error.");
    return r;
}

// fetch_add returns the old value, hence the + 1. While threads share the integer, every access to
// it has to go through an atomic_ref.
int32_t AtomicIncrement(int32_t* value) { return std::atomic_ref<int32_t>(*value).fetch_add(1) + 1; }

int32_t AtomicDecrement(int32_t* value) { return std::atomic_ref<int32_t>(*value).fetch_sub(1) - 1; }
