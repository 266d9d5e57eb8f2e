// The AVI pages: the video compressor, its quality and key frames, and the
// sound format of AVI recordings. The codec buttons change the compressor
// record at once (a Cancel of the window keeps it); the sound formats they
// change are put back by the frame on Cancel.
#include "capture/AudioFormatUtil.h"
#include "core/CompConfig.h"
#include "core/LanguageFile.h"
#include "core/MessageBoxes.h"
#include "core/RunState.h"
#include "core/TextTrim.h"
#include "media/AutoBitrateOptWin.h"
#include "media/AviSelectVideoCodecWin.h"
#include "media/CompressOptions.h"
#include "options/OptionWin.h"
#include "options/pages/AudioPages.h"
#include "options/pages/AviPage.h"
#include "platform/riff/RiffFormats.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/StdControls.h"
#include "platform/vfw/VideoCodecs.h"

#include <QDir>

#include <cstdio>
#include <cstring>

using namespace opt;

namespace {

// With 0xFF in the top byte a VCL colour is a system colour index, not an RGB value: 0x0F is the
// button face, 0x05 the window background. The literals exceed the positive range of int32_t,
// hence the casts.
constexpr int32_t kClBtnFace = static_cast<int32_t>(0xFF00000Fu);
constexpr int32_t kClWindow = static_cast<int32_t>(0xFF000005u);
constexpr uint32_t kInterleaveFlag = 1; // AVICOMPRESSF_INTERLEAVE
constexpr uint32_t kDataRateFlag = 2;   // AVICOMPRESSF_DATARATE
constexpr uint32_t kKeyFramesFlag = 4;  // AVICOMPRESSF_KEYFRAMES
// Shared by the default test and by the steps that reset a sound format, so that a freshly reset
// format counts as the default.
constexpr uint32_t kAviPcmRate = 24000;

const char* const kVideoPage = "TabVideoAvi";
const char* const kAudioPage = "TabAudioAvi";

// The default speed step: "General" on a machine of class 1 or more, "Fast" below.
int DefaultSpeedItem() { return ProcessorClass >= 1 ? 3 : 2; }

// Encoder quality steps of the MP3 modes (lower is better).
int Mp3ModeItem(int value) { return value == 3 ? 2 : value == 6 ? 1 : 0; }
// Inverse of Mp3ModeItem: items 0, 1, 2 give 7, 6, 3. An item of -1 (nothing selected) also gives
// 7, which the save step of the mode row relies on.
uint16_t Mp3ModeValue(int item) { return item == 2 ? 3 : item == 1 ? 6 : 7; }

// True for 16-bit stereo PCM at 24000 Hz. Block alignment and bytes per second are not compared.
bool IsAviDefaultPcm(const uint8_t* block)
{
    const plat::riff::WaveFormatEx f = plat::riff::ReadWaveFormat(block, kWaveFormatBlockBytes);
    return f.wFormatTag == kWaveFormatPcm && f.nChannels == 2 && f.nSamplesPerSec == kAviPcmRate &&
           f.wBitsPerSample == 16;
}

// Null stands both for "no compressor needed" (0 or an uncompressed code) and for a failed open.
// Callers that must tell these apart test the code themselves. The returned pointer owns the open
// codec.
std::unique_ptr<plat::IVideoCodec> OpenCompressor(uint32_t fcc)
{
    if (fcc == 0 || IsUncompressedFourCC(fcc))
        return nullptr;
    return plat::VideoCodecs().Open(plat::kVideoCodecType, fcc, plat::CodecMode::Compress);
}

// Whether a state block may be handed to the compressor `fcc`.
bool StateFitsCompressor(uint32_t fcc, const uint8_t* data, uint32_t size)
{
    // A compressor that does not open fits no state, so a remembered block is never handed to it.
    auto codec = OpenCompressor(fcc);
    return codec && CodecStateFits(*codec, plat::LowerFourCC(fcc), data, size);
}

void SayCodecFailed(const std::string& key)
{
    // The name comes from the handler now in AviCompressOptions, so the record must already hold
    // the compressor the message is about.
    std::string name, description;
    GetCodecName(AviCompressOptions.fccHandler, name, description);
    ShowMsgBox(LangStr("CodecDialog", "Title"), description + "\n" + LangStr("CodecDialog", key), 1);
}

// What the compressor-state store could not do with the state of `fcc`.
// The state itself stays the one the next recordings use; a later choice
// of the compressor gets what the store still holds for it, if anything.
void SayStoreResult(TCompConfig::StoreResult result, const TCompConfig& store, uint32_t fcc)
{
    switch (result) {
    case TCompConfig::StoreResult::Done: return;
    case TCompConfig::StoreResult::TooLarge:
    case TCompConfig::StoreResult::NoMemory:
        // Remembered tells whether an older state of this compressor is still in the store; the
        // text then says that the older one was kept.
        SayCodecFailed(store.Remembered(fcc) ? "StateNotRememberedOlderKept" : "StateNotRemembered");
        return;
    case TCompConfig::StoreResult::NotWritten: SayCodecFailed("StateNotSaved"); return;
    }
}

// The codec's default quality and key-frame interval, no state block. False
// (and nothing changed) when the codec does not open.
bool SetAviCodecDefaultValues()
{
    AVICOMPRESSOPTIONS& o = AviCompressOptions;
    auto codec = OpenCompressor(o.fccHandler);
    // Code 0 and the uncompressed codes also give no codec, but they are no failure: quality and
    // key frames stay and only the data rate and the state block are cleared below.
    if (!codec && o.fccHandler != 0 && !IsUncompressedFourCC(o.fccHandler))
        return false;
    if (codec) {
        const int32_t quality = codec->GetDefaultQuality();
        // An answer of -1 means the codec has no default; the value already in the record then
        // stays.
        if (quality != -1)
            o.dwQuality = uint32_t(quality);
        const int32_t keys = codec->GetDefaultKeyFrameRate();
        if (keys != -1) {
            o.dwKeyFrameEvery = uint32_t(keys);
            // The interval only counts with this flag set; ShowAviCodecValues shows "-" without
            // it.
            o.dwFlags |= kKeyFramesFlag;
        }
        codec.reset();
    }
    o.dwFlags &= ~kDataRateFlag;
    // Block and size are cleared together, so cbParms never describes a block that is gone.
    FreeCompressParms(o.lpParms);
    o.cbParms = 0;
    return true;
}

// Shows the wait cursor for the lifetime of the object. The destructor restores the saved cursor
// on each way out, which AviCodecChanged needs with its several early returns.
class HourGlass {
public:
    HourGlass() : m_saved(plat::Screen().Cursor()) { plat::Screen().SetCursor(plat::crHourGlass); }
    ~HourGlass() { plat::Screen().SetCursor(m_saved); }

private:
    int m_saved;
};

} // namespace

PageGroup AviPage::Rows()
{
    // The row lambdas capture this page, so the page must outlive the group returned here.
    PageGroup g{kGroupAvi, "avi", {}};

    // Audio sub-page: MP3 or PCM sound, the MP3 mode.
    BindingRow mp3;
    mp3.subPage = kAudioPage;
    mp3.load = [this](plat::TForm&) {
        Guard([&] { Win().C<plat::TCheckBox>("UseMP3InAviChk")->SetChecked(UseMp3InAvi); });
        // Run directly after the box is set, so that colours, captions and the format in
        // AviWaveFormat agree with it however SetChecked itself behaves.
        UseMP3InAviChkClick(nullptr);
    };
    mp3.save = [this](plat::TForm&) { UseMp3InAvi = Win().C<plat::TCheckBox>("UseMP3InAviChk")->Checked(); };
    mp3.differs = [this](plat::TForm&) {
        // Both format blocks are tested, whichever of the two sounds is chosen: a changed PCM
        // format counts as a difference even while MP3 is in use.
        return !Win().C<plat::TCheckBox>("UseMP3InAviChk")->Checked() || !IsAviDefaultPcm(AviWaveFormat) ||
               !IsAviDefaultPcm(Mp3WaveFormat);
    };
    mp3.setDefault = [this](plat::TForm&) {
        Guard([&] { Win().C<plat::TCheckBox>("UseMP3InAviChk")->SetChecked(true); });
        UseMP3InAviChkClick(nullptr);
        // The defaults go straight into the shared format blocks and the bitrate, not only into
        // controls, so they take effect before any save. The texts are rewritten by the audioInfo
        // row.
        SetPcmFormat(AviWaveFormat, kWaveFormatBlockBytes, kAviPcmRate);
        SetPcmFormat(Mp3WaveFormat, kWaveFormatBlockBytes, kAviPcmRate);
        Mp3Bitrate = 64;
    };
    g.rows.push_back(mp3);

    BindingRow mode;
    mode.subPage = kAudioPage;
    mode.load = [this](plat::TForm&) {
        auto* gp = Win().C<plat::TRadioGroup>("Mp3EncModeGpAVI");
        // If the group refuses the item, the first one is selected, which is also the default of
        // this row.
        if (!Guard([&] { gp->SetItemIndex(Mp3ModeItem(Mp3EncModeAvi)); }))
            gp->SetItemIndex(0);
    };
    mode.save = [this](plat::TForm&) {
        // Stays -1 when the group cannot be read; Mp3ModeValue turns that into 7, the value of
        // item 0.
        int item = -1;
        Guard([&] { item = Win().C<plat::TRadioGroup>("Mp3EncModeGpAVI")->ItemIndex(); });
        Mp3EncModeAvi = Mp3ModeValue(item);
    };
    mode.differs = [this](plat::TForm&) { return Win().C<plat::TRadioGroup>("Mp3EncModeGpAVI")->ItemIndex() != 0; };
    mode.setDefault = [this](plat::TForm&) { Win().C<plat::TRadioGroup>("Mp3EncModeGpAVI")->SetItemIndex(0); };
    g.rows.push_back(mode);

    // Each display has its own Guard, so one that fails does not keep the others from being
    // filled. The name comes first because ShowAviCodecName also corrects the record that
    // ShowAviCodecValues reads.
    g.rows.push_back(OnLoad([this](plat::TForm&) {
        Guard([&] { ShowAviCodecName(); });
        Guard([&] { ShowAviCodecValues(); });
        Guard([&] { ShowAviCodecColors(); });
        Guard([&] { Win().Audio().ShowAudioSetInfo(); });
    }));
    // Needed because the mp3 row's default step changes formats and bitrate without rewriting
    // their texts. It is listed after that row so that it reads the new values.
    BindingRow audioInfo;
    audioInfo.subPage = kAudioPage;
    audioInfo.setDefault = [this](plat::TForm&) { Win().Audio().ShowAudioSetInfo(); };
    g.rows.push_back(audioInfo);

    // Video sub-page: the automatic options and OpenDML.
    BindingRow speed;
    speed.subPage = kVideoPage;
    speed.load = [this](plat::TForm&) {
        auto* gp = Win().C<plat::TRadioGroup>("AVIVCodecAutoSpeedGp");
        // A stored speed outside the group's items, or one the group refuses, falls back to the
        // machine's default: a stored -1 selects item 3 when ProcessorClass is 1, and item 2 when
        // it is 0.
        if (AviCodecSpeed < 0 || AviCodecSpeed >= gp->ItemCount() || !Guard([&] { gp->SetItemIndex(AviCodecSpeed); }))
            gp->SetItemIndex(DefaultSpeedItem());
    };
    speed.save = [this](plat::TForm&) {
        int item = -1;
        Guard([&] { item = Win().C<plat::TRadioGroup>("AVIVCodecAutoSpeedGp")->ItemIndex(); });
        AviCodecSpeed = item >= 0 ? item : DefaultSpeedItem();
    };
    speed.differs = [this](plat::TForm&) {
        // The default depends on the machine, so the same choice can differ on one and not on
        // another: item 3 is the default at ProcessorClass 1 but a difference at 0.
        return Win().C<plat::TRadioGroup>("AVIVCodecAutoSpeedGp")->ItemIndex() != DefaultSpeedItem();
    };
    speed.setDefault = [this](plat::TForm&) { Win().C<plat::TRadioGroup>("AVIVCodecAutoSpeedGp")->SetItemIndex(DefaultSpeedItem()); };
    g.rows.push_back(speed);
    g.rows.push_back(Check("AviApplyOpenDMLChk", AviOpenDml, true, kVideoPage));
    g.rows.push_back(Check("AVIVideoAutoOptUseChk", AviVideoAutoOpt, true, kVideoPage));
    // Listed after the AVIVideoAutoOptUseChk row, because UpdateAviAutoOptions reads that box to
    // decide whether the options button is enabled.
    g.rows.push_back(OnLoad([this](plat::TForm&) { UpdateAviAutoOptions(); }));
    return g;
}

bool AviPage::AviPageChanged() { return GroupDiffers(Win().Group(kGroupAvi), Win(), Win().VisibleSubPage()); }

// ---- the three displays of the video page

void AviPage::ShowAviCodecName()
{
    // More than a display: it also removes from the compressor record what the codec cannot do.
    // Run it before ShowAviCodecValues, which would otherwise show values that are about to be
    // cleared, and before anything that reads whether CompDefaultSet is enabled.
    AVICOMPRESSOPTIONS& o = AviCompressOptions;
    // The button that picks the recommended codec is off while the record already holds an MPEG-4
    // one.
    Guard([&] { Win().C<plat::TButton>("BtnAVIVideoCodecDefault")->SetEnabled(!IsMpeg4FourCC(o)); });
    std::string name, description;
    bool hasConfigure = false;
    uint32_t flags = 0;
    GetCodecName(o.fccHandler, name, description, &hasConfigure, &flags);
    Guard([&] { Win().C<plat::TPanel>("CompressNameShort")->SetCaption(std::string(" ").append(TrimBlanks(name))); });
    Guard([&] { Win().C<plat::TPanel>("CompressNameLong")->SetCaption(std::string(" ").append(TrimBlanks(description))); });
    // A compressor that does not open tells nothing about what it can do:
    // its values stay as they were chosen.
    const bool known = o.fccHandler == 0 || IsUncompressedFourCC(o.fccHandler) || OpenCompressor(o.fccHandler);
    // Opening is only a test here; the temporary codec is closed again at the end of the
    // statement. Without compression the test passes too, so missing capability flags clear
    // quality and key frames.
    if (known) {
        if (!(flags & plat::VIDCF_QUALITY))
            o.dwQuality = 0;
        if (!(flags & plat::VIDCF_TEMPORAL)) {
            o.dwKeyFrameEvery = 0;
            o.dwFlags &= ~kKeyFramesFlag;
        }
    }
    // The data rate is never offered; interleaving is the writer's own.
    o.dwBytesPerSecond = 0;
    o.dwFlags &= ~kDataRateFlag;
    o.dwInterleaveEvery = 0;
    o.dwFlags &= ~kInterleaveFlag;
    Guard([&] {
        // One of the two capabilities is enough, since SetAviCodecDefaultValues asks for each
        // default separately. AviCodecChanged later reads this state as "the codec has defaults".
        Win().C<plat::TButton>("CompDefaultSet")->SetEnabled((flags & (plat::VIDCF_QUALITY | plat::VIDCF_TEMPORAL)) != 0);
    });
    Guard([&] { Win().C<plat::TButton>("CompConfigureSet")->SetEnabled(hasConfigure); });
}

void AviPage::ShowAviCodecValues()
{
    const AVICOMPRESSOPTIONS& o = AviCompressOptions;
    Guard([&] {
        // Video for Windows counts quality from 0 to 10000, so 7500 is shown as "75". Zero is
        // shown as "-", which is also what a codec without a quality setting gets.
        Win().C<plat::TPanel>("CompressQualityPan")->SetCaption(o.dwQuality == 0 ? "-" : std::to_string(o.dwQuality / 100));
    });
    Guard([&] {
        Win().C<plat::TPanel>("CompressKeysPan")
            ->SetCaption(o.dwFlags & kKeyFramesFlag ? std::to_string(o.dwKeyFrameEvery) : "-");
    });
    Guard([&] {
        std::string rate = "-";
        if (o.dwFlags & kDataRateFlag) {
            char text[32];
            std::snprintf(text, sizeof text, "%.1f", double(o.dwBytesPerSecond / 1024));
            rate = text;
        }
        Win().C<plat::TPanel>("CompressDataRatePan")->SetCaption(rate);
    });
}

void AviPage::ShowAviCodecColors()
{
    const uint32_t fcc = AviCompressOptions.fccHandler;
    // Cleared first, so a codec that does not open leaves an empty mask and the text "None".
    AviCodecColorMask = 0;
    std::string text;
    if (fcc == 0 || IsUncompressedFourCC(fcc)) {
        // All four depth bits of the table below together: 0x001 + 0x010 + 0x100 + 0x200.
        AviCodecColorMask = 0x311;
        text = "8, 16, 24, 32";
    } else if (auto codec = OpenCompressor(fcc)) {
        static const struct {
            uint16_t bits;
            int32_t mask;
        } kDepths[] = {{8, 0x001}, {16, 0x010}, {24, 0x100}, {32, 0x200}};
        for (const auto& d : kDepths) {
            // Each depth is tried with a sample header and no particular output format. A codec
            // that takes only 24 and 32 bits ends with mask 0x300 and the text "24, 32-bit color".
            const auto header = SampleBitmapHeader(d.bits);
            if (codec->CompressQuery(header, {}) != plat::ICERR_OK)
                continue;
            if (!text.empty())
                text += ", ";
            text += std::to_string(d.bits);
            AviCodecColorMask |= d.mask;
        }
    }
    Guard([&] { Win().C<plat::TLabel>("SupportedColors")->SetCaption(text.empty() ? "None" : text + "-bit color"); });
}

// ---- the codec operations

void AviPage::ChooseAviCodec()
{
    // Read before the dialog opens, because the dialog works on the record itself and may replace
    // the handler.
    const uint32_t previous = AviCompressOptions.fccHandler;
    const int result = ShowAviSelectVideoCodecWin(&Win(), AviCompressOptions);
    // What the user set in the dialog is the choice; the new codec's
    // defaults must not overwrite it.
    AviCodecChanged(previous, result == plat::mrOk);
}

void AviPage::RecommendAviCodec()
{
    const uint32_t previous = AviCompressOptions.fccHandler;
    ChooseDefaultCodec(AviCompressOptions, DefaultCodecRule::Always);
    // If the rule picks the codec already in use, AviCodecChanged is skipped, so no state is
    // stored or recalled.
    if (AviCompressOptions.fccHandler != previous)
        AviCodecChanged(previous);
}

void AviPage::ApplyAviCodecDefaults()
{
    if (!SetAviCodecDefaultValues()) {
        SayCodecFailed("OpenFailed");
        return;
    }
    // With the current handler as the previous one, AviCodecChanged takes its same-compressor
    // path: it refreshes the displays and stores the current state, without recalling an older
    // one.
    AviCodecChanged(AviCompressOptions.fccHandler);
}

void AviPage::ConfigureAviCodec()
{
    // Settings windows of compressors may change the current folder.
    const QString folder = QDir::currentPath();
    const CodecConfigureResult result = ConfigureCompressor(AviCompressOptions, reinterpret_cast<void*>(Win().Handle()));
    // Restored before the result is handled, so the folder is right again even while a message box
    // is open.
    QDir::setCurrent(folder);
    switch (result) {
    case CodecConfigureResult::Done:
        // Only a completed configuration reaches the store. Without a store the new state still
        // serves the current record, but is not remembered for a later choice.
        if (TCompConfig* store = Win().CompConfig())
            SayStoreResult(store->StoreState(AviCompressOptions.fccHandler, AviCodecStateSize, AviCodecState), *store,
                           AviCompressOptions.fccHandler);
        break;
    case CodecConfigureResult::Cancelled: break;
    case CodecConfigureResult::OpenFailed: SayCodecFailed("OpenFailed"); break;
    case CodecConfigureResult::ConfigureFailed: SayCodecFailed("ConfigureFailed"); break;
    case CodecConfigureResult::StateFailed: SayCodecFailed("StateFailed"); break;
    }
}

void AviPage::AviCodecChanged(uint32_t previous, bool keepChosenValues)
{
    HourGlass wait;
    // ShowAviCodecName must be first: it corrects the record for the next display and sets the
    // CompDefaultSet button that is read further down.
    Guard([&] { ShowAviCodecName(); });
    Guard([&] { ShowAviCodecValues(); });
    Guard([&] { ShowAviCodecColors(); });
    Guard([&] { UpdateAviAutoOptions(); });
    TCompConfig* store = Win().CompConfig();
    const uint32_t fcc = AviCompressOptions.fccHandler;
    // Same compressor, perhaps with new values: its current state replaces the remembered one and
    // nothing is recalled.
    if (fcc == previous) {
        if (store)
            SayStoreResult(store->StoreState(fcc, AviCodecStateSize, AviCodecState), *store, fcc);
        return;
    }
    // Another compressor: it starts from its defaults (unless the dialog
    // set its values) and gets back the state it was last configured with.
    // The defaults step must not forget that state: the store is not asked.
    if (!keepChosenValues) {
        // Stays false if the button cannot be read; the defaults are then left out.
        bool defaults = false;
        Guard([&] { defaults = Win().C<plat::TButton>("CompDefaultSet")->Enabled(); });
        if (defaults && SetAviCodecDefaultValues())
            Guard([&] { ShowAviCodecValues(); });
    }
    if (!store)
        return;
    // A state configured in the dialog just now is the newest one.
    if (keepChosenValues && AviCodecState && AviCodecStateSize > 0) {
        SayStoreResult(store->StoreState(fcc, AviCodecStateSize, AviCodecState), *store, fcc);
        return;
    }
    // A remembered block the compressor would not take is not handed over:
    // the current one takes its place in the store.
    const TCompConfig::Entry* remembered = store->Remembered(fcc);
    // The block is checked against the codec before the current state is touched, so a refused
    // block costs nothing. The check also fails when the codec does not open.
    if (!remembered || !StateFitsCompressor(fcc, remembered->Data.data(), remembered->Size)) {
        SayStoreResult(store->StoreState(fcc, AviCodecStateSize, AviCodecState), *store, fcc);
        return;
    }
    // The buffer must have exactly the remembered size before RecallState fills it. If the
    // allocation fails, the size becomes 0, so that it never promises bytes behind a null pointer.
    if (AviCodecStateSize != remembered->Size || !AviCodecState) {
        AllocCompressParms(AviCodecState, remembered->Size);
        AviCodecStateSize = AviCodecState ? remembered->Size : 0;
    }
    SayStoreResult(store->RecallState(fcc, AviCodecStateSize, AviCodecState), *store, fcc);
}

void AviPage::UpdateAviAutoOptions()
{
    // The automatic options are offered for DivX and Xvid only. With another codec the controls
    // are disabled but keep their values, so they return when such a codec is chosen again.
    const bool offered = IsDivxOrXvid(AviCompressOptions.fccHandler);
    Guard([&] {
        auto* chk = Win().C<plat::TCheckBox>("AVIVideoAutoOptUseChk");
        chk->SetEnabled(offered);
        Win().C<plat::TRadioGroup>("AVIVCodecAutoSpeedGp")->SetEnabled(offered);
        // Reads the enabled state set just above, so the order matters: the button needs both an
        // offered codec and a checked box.
        Win().C<plat::TButton>("SetAVIVideoAutoOptBut")->SetEnabled(chk->Enabled() && chk->Checked());
    });
    Win().RefreshDefault(kGroupAvi);
}

void AviPage::OpenAviAutoBitrateDialog() { ShowAutoBitrateOptWin(&Win(), kAutoBpsAvi); }

// ---- handlers

void AviPage::CompOptSetClick(plat::TObject*) { ChooseAviCodec(); }

void AviPage::CompDefaultSetClick(plat::TObject*)
{
    // The button state is checked again here, so a call that does not come from a click on an
    // enabled button does nothing. An unreadable button counts as disabled.
    bool enabled = false;
    Guard([&] { enabled = Win().C<plat::TButton>("CompDefaultSet")->Enabled(); });
    if (enabled)
        ApplyAviCodecDefaults();
}

void AviPage::CompConfigureSetClick(plat::TObject*)
{
    bool enabled = false;
    Guard([&] { enabled = Win().C<plat::TButton>("CompConfigureSet")->Enabled(); });
    if (enabled)
        ConfigureAviCodec();
}

void AviPage::BtnAVIVideoCodecDefaultClick(plat::TObject*) { RecommendAviCodec(); }
void AviPage::AVIVideoAutoOptUseChkClick(plat::TObject*) { UpdateAviAutoOptions(); }
void AviPage::SetAVIVideoAutoOptButClick(plat::TObject*) { OpenAviAutoBitrateDialog(); }

void AviPage::AviAudioSetButClick(plat::TObject*)
{
    Win().Audio().ChooseAviAudioFormat();
    // The chooser can change a format that the mp3 row compares with its default, so the default
    // state has to be worked out again.
    Win().RefreshDefault(kGroupAvi);
}

void AviPage::UseMP3InAviChkClick(plat::TObject*)
{
    // Assumes MP3 if the box cannot be read, so that a failed lookup does not replace the format
    // in AviWaveFormat.
    bool mp3 = true;
    Guard([&] { mp3 = Win().C<plat::TCheckBox>("UseMP3InAviChk")->Checked(); });
    if (!mp3 && WaveFormatTagOf(AviWaveFormat) == kWaveFormatMpegLayer3) {
        // MP3 in the PCM slot only stands while MP3 is chosen.
        SetPcmFormat(AviWaveFormat, kWaveFormatBlockBytes, kAviPcmRate);
        Guard([&] { Win().Audio().ShowAudioSetInfo(); });
    }
    // The two fields swap colours: the format in use gets the window colour, the other the button
    // face. The "* AVI" mark moves along with it.
    Guard([&] { Win().C<plat::TEdit>("AviAudioSetInfo")->SetColor(mp3 ? kClBtnFace : kClWindow); });
    Guard([&] { Win().C<plat::TEdit>("MP3AudioSetInfo")->SetColor(mp3 ? kClWindow : kClBtnFace); });
    Guard([&] { Win().C<plat::TLabel>("AviAudioApplyCap")->SetCaption(mp3 ? "" : "* AVI"); });
    Guard([&] { Win().C<plat::TLabel>("MP3AudioApplyCap")->SetCaption(mp3 ? "* AVI" : ""); });
    Guard([&] {
        // Copies the caption set just before, so it must come after it: "* AVI" while MP3 is
        // chosen, empty otherwise.
        Win().C<plat::TControl>("MP3AudioApplyCap2")->SetCaption(TrimBlanks(Win().C<plat::TLabel>("MP3AudioApplyCap")->Caption()));
    });
    Win().RefreshDefault(kGroupAvi);
}

void AviPage::AddHandlers(plat::HandlerTable& table)
{
    // The handlers are registered by name as text. Renaming a method does not change its key, and
    // the compiler does not notice when a key no longer matches what is looked up.
    table.Add(On("CompOptSetClick", this, &AviPage::CompOptSetClick));
    table.Add(On("CompDefaultSetClick", this, &AviPage::CompDefaultSetClick));
    table.Add(On("CompConfigureSetClick", this, &AviPage::CompConfigureSetClick));
    table.Add(On("BtnAVIVideoCodecDefaultClick", this, &AviPage::BtnAVIVideoCodecDefaultClick));
    table.Add(On("AVIVideoAutoOptUseChkClick", this, &AviPage::AVIVideoAutoOptUseChkClick));
    table.Add(On("SetAVIVideoAutoOptButClick", this, &AviPage::SetAVIVideoAutoOptButClick));
    table.Add(On("AviAudioSetButClick", this, &AviPage::AviAudioSetButClick));
    table.Add(On("UseMP3InAviChkClick", this, &AviPage::UseMP3InAviChkClick));
}
