// The compressing stream's default encoder: TAVIVideoEncoderClass over the
// installed video compressors.
#include "media/AVIOutStm.h"
#include "media/AVIVideoEncoderClass.h"

#include "platform/Platform.h"

namespace {

// Owns the encoder by value, so destroying the adapter closes the codec and frees the buffer that
// OutputBuffer points into.
class VideoEncoderAdapter final : public IAviFrameEncoder {
public:
    plat::avi::HRESULT Open(const AVICOMPRESSOPTIONS* options, const uint8_t* format, uint32_t formatSize,
                            uint32_t rate) override
    {
        return m_encoder.Open(options, format, formatSize, rate);
    }
    void NextFrame() override { m_encoder.NextFrame(); }
    // This form carries no length: the encoder works the picture size out from the input format,
    // so data must hold one whole picture.
    int CompressFrame(const void* data) override { return m_encoder.CompressFrame(data); }
    const uint8_t* OutputFormat() const override { return m_encoder.OutputFormat(); }
    // Narrowing loses nothing: the output format's size came from the codec as a positive int32_t.
    uint32_t OutputFormatSize() const override { return uint32_t(m_encoder.OutputFormatSize()); }
    const uint8_t* OutputBuffer() const override { return m_encoder.OutputBuffer(); }
    uint32_t OutputSize() const override { return m_encoder.OutputSize(); }
    uint32_t OutputFlags() const override { return m_encoder.OutputFlags(); }
    uint64_t ExpectedFrameBytes() const override { return m_encoder.ExpectedFrameBytes(); }

private:
    TAVIVideoEncoderClass m_encoder;
};

} // namespace

std::unique_ptr<IAviFrameEncoder> MakeVideoEncoderClassAdapter() { return std::make_unique<VideoEncoderAdapter>(); }
