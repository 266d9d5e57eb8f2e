// The state block, the encoder's own settings and the dialogs of an open
// instance (AvCodec.h).
#include "platform/vfw/AvCodec.h"

#include "platform/Platform.h"
#include "platform/vfw/AvEncoderOptions.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/rational.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <string>
#include <utility>

namespace plat::av {

int32_t AvCodec::GetInfo(CodecInfo& out)
{
    out.fccType = kVideoCodecType;
    out.fccHandler = m_entry.handler;
    out.flags = m_entry.flags;
    out.name = m_entry.name;
    out.description = m_entry.description;
    return ICERR_OK;
}

// The size follows from the options now set, so a caller should ask again after changing one. A
// Dib entry has no state and gives 0.
uint32_t AvCodec::GetStateSize()
{
    return m_entry.kind == Kind::Dib ? 0 : uint32_t(CodecStateSizeFor(m_settings.options));
}

int32_t AvCodec::GetState(void* buffer, size_t size)
{
    if (m_entry.kind == Kind::Dib)
        return ICERR_UNSUPPORTED;
    const std::vector<uint8_t> block = EncodeCodecState(m_entry.handler, m_settings);
    if (block.empty())
        return ICERR_ERROR;
    // The buffer may be larger than the block, but a smaller one is refused whole, with nothing
    // written.
    if (!buffer || size < block.size())
        return ICERR_BADSIZE;
    std::memcpy(buffer, block.data(), block.size());
    return ICERR_OK;
}

// Null data restores the defaults. Otherwise the block is decoded and checked in a local copy, and
// m_settings is replaced only once everything has passed, so a refused block leaves the current
// settings as they were.
int32_t AvCodec::SetState(const void* data, size_t size)
{
    if (m_entry.kind == Kind::Dib)
        return ICERR_UNSUPPORTED;
    if (!data) {
        m_settings = DefaultSettings(m_entry.kind, m_registry);
        return ICERR_OK;
    }
    CodecSettings s;
    const int32_t r = DecodeCodecState(m_entry.handler, data, size, s);
    if (r != ICERR_OK)
        return r;
    // Tqmx entries know just two modes and take no encoder options.
    if (m_entry.kind == Kind::Tqmx && ((s.mode != kTqmxYuv && s.mode != kTqmxRgb) || !s.options.empty()))
        return ICERR_BADPARAM;
    // Every option must still be one the encoder offers and takes.
    for (auto& [name, value] : s.options) {
        std::string normal;
        bool isDefault = false;
        if (!av::CheckOptionValue(m_entry.encoder, name, value, normal, isDefault))
            return ICERR_BADPARAM;
        // Keeps the spelling CheckOptionValue gave back, as SetOption does.
        value = normal;
    }
    m_settings = s;
    return ICERR_OK;
}

int32_t AvCodec::GetDefaultKeyFrameRate()
{
    // Without the temporal flag there is no key frame spacing to suggest, and the answer is -1.
    return (m_entry.flags & VIDCF_TEMPORAL) ? int32_t(kDefaultKeyRate) : -1;
}

int32_t AvCodec::Configure(void* parentWindow)
{
    if (!QueryConfigure())
        return ICERR_UNSUPPORTED;
    ICodecDialogs* dialogs = CurrentPlatform().codecDialogs;
    // A platform that supplies no dialogs gives ICERR_ERROR, unlike a codec that has nothing to
    // configure.
    return dialogs ? dialogs->Configure(parentWindow, *this) : ICERR_ERROR;
}

int32_t AvCodec::About(void* parentWindow)
{
    if (!QueryAbout())
        return ICERR_UNSUPPORTED;
    ICodecDialogs* dialogs = CurrentPlatform().codecDialogs;
    return dialogs ? dialogs->About(parentWindow, *this) : ICERR_ERROR;
}

std::vector<CodecOption> AvCodec::Options()
{
    if (!Configurable())
        return {};
    return av::OfferedOptions(m_entry.encoder, m_settings.options);
}

// Tries the change on a copy, from the cheapest test to the dearest: the value itself, the room in
// the state block, then a real opening of the encoder. m_settings changes only after all three.
int32_t AvCodec::SetOption(const std::string& name, const std::string& value)
{
    if (!Configurable())
        return ICERR_BADPARAM;
    std::string normal;
    bool isDefault = false;
    if (!av::CheckOptionValue(m_entry.encoder, name, value, normal, isDefault))
        return ICERR_BADPARAM;
    CodecSettings s = m_settings;
    // Dropping the old entry first leaves one entry per name. A default value is not added back,
    // so setting an option to its default removes it from the list.
    std::erase_if(s.options, [&](const auto& o) { return o.first == name; });
    if (!isDefault)
        s.options.emplace_back(name, normal);
    if (!CodecOptionsFit(s.options))
        return ICERR_BADSIZE;
    // Some values are only judged when the encoder opens (a profile by
    // name): one that would not open is refused here, not at the start.
    if (!OpensWith(s))
        return ICERR_BADPARAM;
    m_settings = std::move(s);
    return ICERR_OK;
}

CodecAboutInfo AvCodec::AboutInfo()
{
    CodecAboutInfo a{m_entry.name, m_entry.description, {}, {}, {}, {}};
    av::DescribeEncoder(m_entry.encoder, a);
    return a;
}

// Whether the encoder opens with these settings (a small frame).
bool AvCodec::OpensWith(const CodecSettings& s)
{
    // A 64 by 64 frame at 32 bits: rows of 64 * 4 = 256 bytes, 256 * 64 = 16384 bytes in all.
    InputFormat f;
    f.width = 64;
    f.height = 64;
    f.h.biBitCount = 32;
    f.rowBytes = DibRowBytes(64, 32);
    f.imageBytes = f.rowBytes * 64;
    // OpenEncoder is given only the format, so the settings on trial stand in m_settings while it
    // runs and the old ones return right after, whether it opened or not.
    CodecSettings saved = std::exchange(m_settings, s);
    AVCodecContext* c = OpenEncoder(f);
    m_settings = std::move(saved);
    const bool opened = c != nullptr;
    FreeContext(c);
    return opened;
}

} // namespace plat::av
