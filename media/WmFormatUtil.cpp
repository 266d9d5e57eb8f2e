/*
 * Probes the installed Windows Media codecs and picks defaults by walking codecs or formats in
 * list order. Both codec choosers hand a ranked table of subtypes to one template, which reads
 * each codec through GetWmCodecInfo and drops those without constant-bit-rate formats. The audio
 * format chooser then takes the codec index found and lists formats in whatever mode that codec
 * was left in. That mode lives in the codec info object, so the order of calls on one object
 * matters.
 */
#include "media/WmFormatUtil.h"

#include "core/Settings.h"
#include "core/TextTrim.h"
#include "platform/riff/RiffFormats.h"

#include <array>

using namespace plat::wm;

namespace {

// Picks the first filled slot; each slot keeps the last codec of its kind.
template <size_t N>
void ChooseDefault(IWMCodecInfo3* codecInfo, const GUID& major, const std::array<std::vector<GUID>, N>& slots,
                   int32_t* index, std::string* name)
{
    if (index)
        *index = -1;
    if (name)
        name->clear();
    if (!codecInfo)
        return;
    uint32_t count = 0;
    if (Failed(codecInfo->GetCodecInfoCount(major, count)) || count < 1)
        return;
    // Runs parallel to the slots, with -1 for a kind not met. The whole list is scanned before
    // choosing, since a better-ranked kind may come after a worse one.
    std::array<int32_t, N> found;
    found.fill(-1);
    std::array<std::string, N> names;
    for (uint32_t i = 0; i < count; ++i) {
        std::string codecName;
        bool cbr = false, vbr = false;
        GUID subtype;
        // A codec that can't be read is passed over and doesn't end the scan.
        if (Failed(GetWmCodecInfo(codecInfo, i, codecName, major, cbr, vbr, subtype)) || !cbr)
            continue;
        for (size_t s = 0; s < N; ++s)
            for (const GUID& g : slots[s])
                if (subtype == g)
                    found[s] = int32_t(i), names[s] = TrimBlanks(codecName);
    }
    if (!index)
        return;
    // Slot order is the ranking: found = {-1, 3, 0, -1} gives index 3, although codec 0 is listed
    // earlier.
    for (size_t s = 0; s < N; ++s)
        if (found[s] >= 0) {
            *index = found[s];
            if (name)
                *name = names[s];
            return;
        }
}

} // namespace

HRESULT SetWmStringAttribute(IWMWriter* header, const std::string& name, uint16_t stream, const std::string& value)
{
    if (!header)
        return E_FAIL;
    return header->SetAttribute(stream, name, WMT_ATTR_DATATYPE::WMT_TYPE_STRING, value.empty() ? " " : value);
}

HRESULT GetWmCodecInfo(IWMCodecInfo3* codecInfo, uint32_t codecIndex, std::string& name, const GUID& majorType,
                       bool& cbrCapable, bool& vbrCapable, GUID& subtype)
{
    // Reset first, so a failure on the name leaves all outputs empty. A failure at the format read
    // further down leaves the name and both flags as already found.
    name.clear();
    subtype = GUID_NULL;
    cbrCapable = vbrCapable = false;
    if (!codecInfo)
        return E_FAIL;
    if (HRESULT r = codecInfo->GetCodecName(majorType, codecIndex, name); Failed(r))
        return r;
    uint32_t formats = 0;
    // The format count follows the mode just set, so each mode is set before it is counted. A
    // codec that refuses the setting as unsupported still counts as constant-bit-rate when it
    // lists formats; the variable-bit-rate test accepts no refusal.
    HRESULT r = codecInfo->SetCodecEnumerationSetting(majorType, codecIndex, kVbrEnabledSetting, false);
    if ((!Failed(r) || r == NS_E_UNSUPPORTED_PROPERTY) &&
        !Failed(codecInfo->GetCodecFormatCount(majorType, codecIndex, formats)) && formats > 0)
        cbrCapable = true;
    if (!Failed(codecInfo->SetCodecEnumerationSetting(majorType, codecIndex, kVbrEnabledSetting, true)) &&
        !Failed(codecInfo->GetCodecFormatCount(majorType, codecIndex, formats)) && formats > 0)
        vbrCapable = true;
    // a codec that does not take the setting lists what it has; the format read below shows a failure
    (void)codecInfo->SetCodecEnumerationSetting(majorType, codecIndex, kVbrEnabledSetting, false);
    // Counted again in constant mode: a codec with variable formats only gives 0 here and is
    // switched back, so that there is a format 0 to read the subtype from.
    formats = 0;
    if (Failed(codecInfo->GetCodecFormatCount(majorType, codecIndex, formats)))
        formats = 0;
    if (formats < 1)
        (void)codecInfo->SetCodecEnumerationSetting(majorType, codecIndex, kVbrEnabledSetting, true);
    std::unique_ptr<WmStreamConfig> config;
    if ((r = codecInfo->GetCodecFormat(majorType, codecIndex, 0, config)); Failed(r))
        return r;
    if (!config)
        return E_FAIL;
    subtype = config->GetMediaType().subtype;
    return S_OK;
}

void ChooseDefaultWmVideoCodec(IWMCodecInfo3* codecInfo, int32_t* index, std::string* name)
{
    // The two subtypes in the last slot rank equally, so whichever is listed later wins.
    static const std::array<std::vector<GUID>, 4> slots = {
        std::vector<GUID>{WMMEDIASUBTYPE_WMV2}, std::vector<GUID>{WMMEDIASUBTYPE_WMV1},
        std::vector<GUID>{WMMEDIASUBTYPE_WMV3}, std::vector<GUID>{WMMEDIASUBTYPE_WMVA, WMMEDIASUBTYPE_WVC1}};
    ChooseDefault(codecInfo, WMMEDIATYPE_Video, slots, index, name);
}

void ChooseDefaultWmAudioCodec(IWMCodecInfo3* codecInfo, int32_t* index, std::string* name)
{
    static const std::array<std::vector<GUID>, 2> slots = {std::vector<GUID>{WMMEDIASUBTYPE_WMAudioV8},
                                                           std::vector<GUID>{WMMEDIASUBTYPE_WMAudioV9}};
    ChooseDefault(codecInfo, WMMEDIATYPE_Audio, slots, index, name);
}

void ChooseDefaultWmAudioFormat(IWMCodecInfo3* codecInfo, int32_t codecIndex, int32_t* formatIndex,
                                std::string* formatName, int32_t* bitrate)
{
    // The fallback values are set before any check, so every early return leaves them in place.
    if (formatIndex)
        *formatIndex = -1;
    if (formatName)
        formatName->clear();
    if (bitrate)
        *bitrate = 32000;
    // -1 is what the codec chooser gives for no codec. It must stop here, as the cast to unsigned
    // would turn it into 4294967295.
    if (!codecInfo || codecIndex < 0)
        return;
    uint32_t count = 0;
    if (Failed(codecInfo->GetCodecFormatCount(WMMEDIATYPE_Audio, uint32_t(codecIndex), count)))
        count = 0;
    for (uint32_t f = 0; f < count; ++f) {
        std::unique_ptr<WmStreamConfig> config;
        std::string description;
        // A failed read ends the search with the fallback values, while a format that merely
        // doesn't fit is passed over.
        if (Failed(codecInfo->GetCodecFormatDesc(WMMEDIATYPE_Audio, uint32_t(codecIndex), f, config, description)) ||
            !config)
            return;
        const WM_MEDIA_TYPE& type = config->GetMediaType();
        // The size check must come before the read below, which takes a full wave header from the
        // block.
        if (!(type.formattype == WMFORMAT_WaveFormatEx) || type.format.size() < plat::riff::kWaveFormatExBytes)
            continue;
        const auto wf = plat::riff::ReadWaveFormat(type.format.data(), plat::riff::kWaveFormatExBytes);
        if (wf.nChannels == 2 && wf.nSamplesPerSec == 22050) {
            if (formatIndex)
                *formatIndex = int32_t(f);
            if (formatName)
                *formatName = description;
            if (bitrate)
                *bitrate = int32_t(config->GetBitrate());
            return;
        }
    }
}

void InstallWmDefaultChoosers(SettingsEnv& env)
{
    // The hooks capture nothing: each call creates its own codec info and frees it on return. If
    // that fails, the choice goes back as constructed.
    env.chooseDefaultWmVideo = [] {
        SettingsEnv::WmVideoChoice choice;
        std::unique_ptr<IWMCodecInfo3> info;
        if (!Failed(WexCreateCodecInfo(info)))
            ChooseDefaultWmVideoCodec(info.get(), &choice.codecIndex, &choice.codecName);
        return choice;
    };
    env.chooseDefaultWmAudio = [] {
        SettingsEnv::WmAudioChoice choice;
        std::unique_ptr<IWMCodecInfo3> info;
        if (Failed(WexCreateCodecInfo(info)))
            return choice;
        ChooseDefaultWmAudioCodec(info.get(), &choice.codecIndex, &choice.codecName);
        // a codec that does not take the setting lists what it has, which the format choice reads
        if (choice.codecIndex >= 0)
            (void)info->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, uint32_t(choice.codecIndex), kVbrEnabledSetting,
                                                   false);
        ChooseDefaultWmAudioFormat(info.get(), choice.codecIndex, &choice.formatIndex, &choice.formatName,
                                   &choice.bitrate);
        return choice;
    };
}
