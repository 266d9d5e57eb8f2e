/*
 * Turns working pictures into TQMX key frames through a compressor kept open between calls. Encode
 * opens it for the first picture and again whenever width, height or mode differs, then compresses
 * into the caller's buffer. Open stores the codec and its settings only after its last step
 * succeeded, so a failure leaves the encoder closed and the next Encode tries again.
 */
#include "platform/engine/TqmxEncoder.h"

#include "platform/Platform.h"
#include "platform/vfw/VideoCodecs.h"

namespace plat::engine {

TqmxEncoder::TqmxEncoder(IVideoCodecs* codecs) : m_codecs(codecs) {}

TqmxEncoder::~TqmxEncoder()
{
    Close();
}

void TqmxEncoder::Close()
{
    // A stored codec has been through CompressBegin, so this end call has its matching begin.
    if (m_codec)
        m_codec->CompressEnd();
    m_codec.reset();
    m_width = m_height = m_mode = 0;
}

bool TqmxEncoder::Open(const WorkImage& image, int32_t mode)
{
    Close();
    IVideoCodecs& codecs = m_codecs ? *m_codecs : VideoCodecs();
    auto codec = codecs.Open(kVideoCodecType, MakeFourCC("TQMX"), CodecMode::Compress);
    if (!codec)
        return false;
    const std::vector<uint8_t> state = TqmxStateBlock(uint32_t(mode));
    if (codec->SetState(state.data(), state.size()) != ICERR_OK)
        return false;
    // The working picture is top-down 32-bit, which a negative height says.
    BitmapInfoHeader in;
    in.biWidth = image.width;
    in.biHeight = -image.height;
    in.biBitCount = 32;
    // Takes the plain height, not the negated one: 640 x 480 gives 1228800 bytes, the length
    // Encode passes as input.
    in.biSizeImage = uint32_t(DibImageSize(image.width, image.height, 32));
    m_inFormat.assign(kBitmapInfoHeaderSize, 0);
    WriteBitmapInfoHeader(in, m_inFormat.data());
    const int32_t outSize = codec->CompressGetFormatSize(m_inFormat);
    // The signed comparison also turns away a negative result, which would become a huge size_t
    // below.
    if (outSize < int32_t(kBitmapInfoHeaderSize))
        return false;
    m_outFormat.assign(size_t(outSize), 0);
    if (codec->CompressGetFormat(m_inFormat, m_outFormat) != ICERR_OK ||
        codec->CompressBegin(m_inFormat, m_outFormat) != ICERR_OK)
        return false;
    m_codec = std::move(codec);
    m_width = image.width;
    m_height = image.height;
    m_mode = mode;
    m_frameNumber = 0;
    return true;
}

size_t TqmxEncoder::Encode(const WorkImage& image, int32_t mode, uint8_t* out, size_t capacity)
{
    if (!m_codec || m_width != image.width || m_height != image.height || m_mode != mode)
        if (!Open(image, mode))
            return 0;
    CompressRequest rq;
    rq.flags = ICCOMPRESS_KEYFRAME;
    // A failed Compress still uses up its number; reopening restarts the count at 0.
    rq.frameNumber = m_frameNumber++;
    rq.inFormat = m_inFormat;
    // The picture's rows follow each other without gaps (its own pixels or
    // the job's memory it views).
    rq.input = ConstBytes(reinterpret_cast<const uint8_t*>(image.Row(0)), size_t(image.width) * size_t(image.height) * 4);
    rq.outFormat = m_outFormat;
    rq.output = MutableBytes(out, capacity);
    CompressResult result;
    if (m_codec->Compress(rq, result) != ICERR_OK)
        return 0;
    return result.size;
}

} // namespace plat::engine
