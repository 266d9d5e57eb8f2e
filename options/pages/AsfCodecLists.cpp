// The WMV page's codec and format lists, filled from the Windows Media
// runtime's codec list for the mode shown, and the total bit rate.
#include "core/RunState.h"
#include "core/TextTrim.h"
#include "media/AutoBitrateOptWin.h"
#include "media/WmFormatUtil.h"
#include "options/OptionWin.h"
#include "options/pages/AsfLists.h"
#include "options/pages/AudioPages.h"
#include "options/pages/AsfPages.h"
#include "options/pages/AsfRules.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/ExtControls.h"

#include <algorithm>

using namespace opt;
using namespace opt::asf;
using namespace plat::wm;

namespace {

constexpr GUID kMpeg2Video{0xE06D8026, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
constexpr GUID kWmAudioLossless = FourCCGuid(0x0163);
constexpr GUID kAcelpNet = FourCCGuid(0x000A);

// The codecs the pages offer, by subtype.
bool ListedVideoSubtype(const GUID& g)
{
    // Only membership counts, so the order has no effect on what the page shows or selects.
    static const GUID listed[] = {kMpeg2Video,         FourCCGuid(Fcc("MP4S")), FourCCGuid(Fcc("MP43")),
                                  FourCCGuid(Fcc("MSS1")), WMMEDIASUBTYPE_WMV1,  WMMEDIASUBTYPE_WMV2,
                                  FourCCGuid(Fcc("MSS2")), WMMEDIASUBTYPE_WMV3,  WMMEDIASUBTYPE_WMVA,
                                  WMMEDIASUBTYPE_WVC1};
    return std::find(std::begin(listed), std::end(listed), g) != std::end(listed);
}

bool ListedAudioSubtype(const GUID& g)
{
    return g == WMMEDIASUBTYPE_WMAudioV8 || g == WMMEDIASUBTYPE_WMAudioV9 || g == kWmAudioLossless || g == kAcelpNet;
}

} // namespace

// ---- the lists

void AsfPage::ClearAsfVideoCodecs()
{
    // The item data of the combo box are positions in this vector, so the two are emptied
    // together. The records may not exist yet on the first call.
    if (m_lists)
        m_lists->videoCodecs.clear();
    Guard([&] { Win().C<plat::TComboBox>("AsfVideoCodec")->ClearItems(); });
}

void AsfPage::ClearAsfAudioCodecs()
{
    if (m_lists)
        m_lists->audioCodecs.clear();
    Guard([&] { Win().C<plat::TComboBox>("AsfAudioCodec")->ClearItems(); });
}

void AsfPage::ClearAsfAudioFormats()
{
    if (m_lists)
        m_lists->formats.clear();
    Guard([&] { Win().C<plat::TComboBox>("AsfAudioFormat")->ClearItems(); });
}

namespace {

// One codec list: the codecs of `major` that have formats in the mode and
// whose subtype is offered; the first `preferred` is selected, else item 0.
void FillCodecList(plat::TComboBox* list, std::vector<AsfPage::AsfLists::Codec>& records, const GUID& major,
                   int mode, bool (*listed)(const GUID&), const GUID& preferred)
{
    // On a failure here or at the count below, the list simply stays empty. The caller has already
    // cleared it.
    std::unique_ptr<IWMCodecInfo3> info;
    if (Failed(WexCreateCodecInfo(info)) || !info)
        return;
    uint32_t count = 0;
    if (Failed(info->GetCodecInfoCount(major, count)))
        return;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        bool cbr = false, vbr = false;
        GUID subtype;
        if (Failed(GetWmCodecInfo(info.get(), i, name, major, cbr, vbr, subtype)))
            continue;
        // Modes 0 and 1 need a codec with constant bit rate formats, mode 2 one with variable bit
        // rate formats. Any other mode, such as -1 for nothing selected, fits no codec.
        const bool fits = ((mode == 0 || mode == 1) && cbr) || (mode == 2 && vbr);
        if (!fits || !listed(subtype))
            continue;
        // The record keeps the runtime's own index, which differs from the list position once
        // codecs are skipped: if codecs 0, 3 and 5 fit, records 0, 1 and 2 hold those numbers.
        // Later format queries need the runtime's index.
        records.push_back({i, subtype});
        list->AddItem(name, int64_t(records.size() - 1));
    }
    // With no items there is nothing to select, and item 0 would not exist.
    if (list->ItemCount() == 0)
        return;
    const int preferredItem = FirstItemWith(records, list, preferred);
    list->SetItemIndex(preferredItem >= 0 ? preferredItem : 0);
}

} // namespace

// The code is the first field of the subtype GUID. The result is 0 when there is no such item, no
// record for it, or the list cannot be read.
uint32_t AsfPage::AsfVideoCodecFourCC(int item) const
{
    uint32_t code = 0;
    Guard([&] {
        auto* list = Win().C<plat::TComboBox>("AsfVideoCodec");
        if (m_lists && item >= 0 && item < list->ItemCount()) {
            // A negative item data becomes a huge unsigned number here and fails the size test
            // below.
            const auto r = size_t(list->ItemData(item));
            if (r < m_lists->videoCodecs.size())
                code = m_lists->videoCodecs[r].subtype.Data1;
        }
    });
    return code;
}

void AsfPage::FillAsfVideoCodecs()
{
    // The clearing comes first, so that new records start at position 0 and match the item data
    // FillCodecList writes.
    ClearAsfVideoCodecs();
    if (!m_lists)
        m_lists = std::make_shared<AsfLists>();
    Guard([&] {
        FillCodecList(Win().C<plat::TComboBox>("AsfVideoCodec"), m_lists->videoCodecs, WMMEDIATYPE_Video,
                      Win().C<plat::TRadioGroup>("AsfEncodingModeVGp")->ItemIndex(), ListedVideoSubtype, WMMEDIASUBTYPE_WMV2);
    });
}

void AsfPage::FillAsfAudioCodecs()
{
    ClearAsfAudioCodecs();
    if (!m_lists)
        m_lists = std::make_shared<AsfLists>();
    Guard([&] {
        FillCodecList(Win().C<plat::TComboBox>("AsfAudioCodec"), m_lists->audioCodecs, WMMEDIATYPE_Audio,
                      Win().C<plat::TRadioGroup>("AsfEncodingModeAGp")->ItemIndex(), ListedAudioSubtype,
                      WMMEDIASUBTYPE_WMAudioV8);
    });
}

// The setting must be made before the count, because it decides which formats the runtime
// enumerates for this codec. GetCodecFormatDesc in EnumAsfAudioFormats then uses the same
// enumeration. Any failure counts as no formats.
uint32_t AsfPage::CountAsfCodecFormats(IWMCodecInfo3* codecInfo, uint32_t codecIndex, const GUID& majorType,
                                          bool vbr, int)
{
    if (!codecInfo)
        return 0;
    // The runtime here codes in one pass only; it has no pass setting.
    const HRESULT r = codecInfo->SetCodecEnumerationSetting(majorType, codecIndex, kVbrEnabledSetting, vbr);
    // A codec without this property refuses the call. That does no harm when constant bit rate is
    // wanted, but with variable bit rate it means the codec has no such formats.
    if (Failed(r) && !(r == NS_E_UNSUPPORTED_PROPERTY && !vbr))
        return 0;
    uint32_t count = 0;
    return Failed(codecInfo->GetCodecFormatCount(majorType, codecIndex, count)) ? 0 : count;
}

// Adds the codec's formats that match the input's channels and sample rate, to the records and to
// the combo box. The caller clears both first. The result is an HRESULT, and a failure can still
// leave the formats found before it in the list.
int AsfPage::EnumAsfAudioFormats(bool vbr, int passes, bool exactRate, uint32_t codecIndex)
{
    std::unique_ptr<IWMCodecInfo3> info;
    if (Failed(WexCreateCodecInfo(info)) || !info)
        return E_FAIL;
    if (!m_lists)
        m_lists = std::make_shared<AsfLists>();
    auto* list = Win().C<plat::TComboBox>("AsfAudioFormat");
    const plat::riff::WaveFormatEx wave = AsfWave();
    const uint32_t rate = wave.nSamplesPerSec;
    // The exact search accepts only the input's rate. The wide one takes a band: 12000 accepts
    // 11025 to 22050, and 44100 accepts 32000 and up. A rate between the bands, such as 11500,
    // still accepts only itself.
    uint32_t low = rate, high = rate;
    if (!exactRate) {
        if (rate >= 8000 && rate <= 11025)
            low = 8000, high = 11025;
        else if (rate >= 12000 && rate <= 16000)
            low = 11025, high = 22050;
        else if (rate >= 22050 && rate <= 24000)
            low = 22050, high = 24000;
        else if (rate >= 32000)
            low = 32000, high = 1000000;
    }
    const uint32_t count = CountAsfCodecFormats(info.get(), codecIndex, WMMEDIATYPE_Audio, vbr, passes);
    // Keeps the numbers of variable bit rate formats apart from the constant ones: with one pass,
    // format 3 is recorded as 5003. Code that takes the number back to the runtime must subtract
    // this base.
    const uint32_t base = vbr ? uint32_t(passes) * 5000u : 0u;
    HRESULT result = S_OK;
    for (uint32_t f = 0; f < count; ++f) {
        std::unique_ptr<WmStreamConfig> config;
        std::string description;
        if (const HRESULT r = info->GetCodecFormatDesc(WMMEDIATYPE_Audio, codecIndex, f, config, description);
            Failed(r) || !config) {
            result = Failed(r) ? r : E_FAIL;
            break;
        }
        const WM_MEDIA_TYPE& type = config->GetMediaType();
        // The size is tested before the block is read as a wave format, since other format types
        // may carry a shorter or different block.
        if (!(type.formattype == WMFORMAT_WaveFormatEx) || type.format.size() < plat::riff::kWaveFormatExBytes)
            continue;
        const plat::riff::WaveFormatEx w = plat::riff::ReadWaveFormat(type.format.data(), type.format.size());
        if (w.nChannels != wave.nChannels || w.nSamplesPerSec < low || w.nSamplesPerSec > high)
            continue;
        // A quality-based format carries its quality in the low byte of a
        // marked byte rate.
        constexpr uint32_t kVbrMark = 0x7FFFFF00u;
        // A byte rate of 0x7FFFFF62 carries the mark and gives quality 0x62, that is 98. An
        // ordinary 16000 has no mark and is skipped in this mode.
        if (vbr && (w.nAvgBytesPerSec & kVbrMark) != kVbrMark)
            continue;
        m_lists->formats.push_back({f + base, config->GetBitrate(), vbr ? (w.nAvgBytesPerSec & 0xFF) : 0u});
        // The item data is the position of the record just added, which FillAsfAudioFormats and
        // ShowAsfTotalBitrate use to find it.
        list->AddItem(description, int64_t(m_lists->formats.size() - 1));
    }
    info.reset();
    // Nothing at the exact rate, so the band is tried. The second call passes false for exactRate,
    // so this happens at most once.
    if (exactRate && list->ItemCount() == 0)
        return EnumAsfAudioFormats(vbr, passes, false, codecIndex);
    return result;
}

// Refills the format list for the chosen codec and mode, and shows a notice when it stays empty.
// With retry set it may also change the input format and fill once more.
int AsfPage::FillAsfAudioFormats(bool retry)
{
    ClearAsfAudioFormats();
    if (!m_lists)
        m_lists = std::make_shared<AsfLists>();
    int result = E_FAIL;
    int mode = 1;
    // Points into audioCodecs, so it is good only as long as that list is not cleared or refilled.
    const AsfLists::Codec* codec = nullptr;
    Guard([&] {
        mode = Win().C<plat::TRadioGroup>("AsfEncodingModeAGp")->ItemIndex();
        auto* codecs = Win().C<plat::TComboBox>("AsfAudioCodec");
        // A record position that does not exist makes at() throw. The guard then leaves codec null
        // and result at E_FAIL.
        if (const int i = codecs->ItemIndex(); i >= 0)
            codec = &m_lists->audioCodecs.at(size_t(codecs->ItemData(i)));
        if (!codec)
            return;
        result = EnumAsfAudioFormats(mode == 2, 1, true, codec->index);
        auto* formats = Win().C<plat::TComboBox>("AsfAudioFormat");
        if (!Failed(result) && formats->ItemCount() > 0)
            formats->SetItemIndex(0);
    });
    // Starts as true, so a list that cannot be read counts as empty and the notice is shown.
    bool empty = true;
    Guard([&] { empty = Win().C<plat::TComboBox>("AsfAudioFormat")->ItemCount() == 0; });
    // Runs also when the list is empty, so the total does not keep the bit rate of a format that
    // is gone.
    ShowAsfTotalBitrate();
    Guard([&] { Win().C<plat::TControl>("NeedChgAsfAudio")->SetVisible(empty); });
    if (!empty || !retry || mode == 0)
        return result;
    // Nothing fits the input: take an input the codec has formats for.
    if (mode == 1) {
        // Without a codec, no change of the input could give formats.
        if (!codec)
            return result;
        if (codec->subtype == kAcelpNet)
            WriteAsfPcm(22050, VistaOrLater ? 2 : 1, 16);
        else if (codec->subtype == WMMEDIASUBTYPE_WMAudioV9)
            WriteAsfPcm(44100, 2, 16);
        else
            WriteAsfPcm(22050, 2, 16);
    } else {
        WriteAsfPcm(44100, 2, 16);
    }
    // The audio page shows the input format written above, so it is refreshed before the list is
    // built for it.
    Win().Audio().ShowAudioSetInfo();
    // Passing false ends the retry: a second empty list is returned as it is, with the notice
    // visible.
    return FillAsfAudioFormats(false);
}

void AsfPage::ShowAsfTotalBitrate()
{
    Guard([&] {
        // A part not filled in below keeps its initial kind. This happens for audio when a
        // compressed mode has no format chosen.
        AsfRatePart video, audio;
        const int modeV = Win().C<plat::TRadioGroup>("AsfEncodingModeVGp")->ItemIndex();
        // The edit holds thousands of bits per second, so 3000 becomes 3000000. It is widened to
        // 64 bits before the multiplication, so a large entry cannot overflow. The automatic level
        // counts only in mode 1 with its box checked.
        if (modeV == 0)
            video.kind = AsfRateKind::Uncompressed;
        else if (modeV == 1 && Win().C<plat::TCheckBox>("ASFVideoAutoOptUseChk")->Checked())
            video = {AsfRateKind::Automatic, AsfAutoBpsLevel};
        else if (modeV == 1)
            video = {AsfRateKind::BitRate, int64_t(Win().C<plat::TSpinEdit>("AsfVideoBitrate")->Value()) * 1000};
        else
            video = {AsfRateKind::Quality, Win().C<plat::TSpinEdit>("AsfVideoVBRQuality")->Value()};
        const int modeA = Win().C<plat::TRadioGroup>("AsfEncodingModeAGp")->ItemIndex();
        auto* formats = Win().C<plat::TComboBox>("AsfAudioFormat");
        const int i = formats->ItemIndex();
        // If the item data names no record, at() throws and the guard ends the update, so both
        // labels keep their previous text.
        const AsfLists::Format* f =
            i >= 0 && m_lists ? &m_lists->formats.at(size_t(formats->ItemData(i))) : nullptr;
        if (modeA == 0)
            audio.kind = AsfRateKind::Uncompressed;
        else if (f)
            audio = modeA == 1 ? AsfRatePart{AsfRateKind::BitRate, f->bitrate} : AsfRatePart{AsfRateKind::Quality, f->quality};
        const std::string text = AsfTotalBitrateText(video, audio);
        // The video and audio sub-pages each have a label for the total, and both get the same
        // text.
        Win().C<plat::TLabel>("AsfTotalBitrateV")->SetCaption(text);
        Win().C<plat::TLabel>("AsfTotalBitrateA")->SetCaption(text);
    });
}

void AsfPage::OpenAsfAutoBitrateDialog()
{
    ShowAutoBitrateOptWin(&Win(), kAutoBpsAsf);
    // The automatic mode takes its figure from AsfAutoBpsLevel, so the total is worked out again
    // after the dialog in case the level is now another.
    ShowAsfTotalBitrate();
}

