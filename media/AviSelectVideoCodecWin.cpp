/*
 * Lets the user choose an AVI video compressor and its options. The form lists each compressor
 * that accepts a sample picture, plus an uncompressed entry, and keeps one item of options per
 * list line at the same index. The caller's options are copied into the matching item, edited
 * there by the controls and the compressor's own window, and copied back only on OK. The caller
 * must therefore set the target before the list is filled. Compressor state blocks are checked
 * against the opened compressor before they are used.
 */
#include "media/AviSelectVideoCodecWin.h"

#include "core/FormPlacement.h"
#include "core/LanguageFile.h"
#include "core/MessageBoxes.h"
#include "media/CompressOptions.h"
#include "platform/riff/RiffFormats.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/StdControls.h"
#include "platform/vfw/CodecState.h"
#include "platform/vfw/VideoCodecs.h"

#include <QDir>

#include <array>
#include <charconv>
#include <cstring>

TAviSelectVideoCodecWin* AviSelectVideoCodecWin = nullptr;

namespace {

constexpr uint32_t kKeyFramesFlag = 4;  // AVICOMPRESSF_KEYFRAMES
constexpr uint32_t kDataRateFlag = 2;   // AVICOMPRESSF_DATARATE
// The key-frame interval taken when the interval text is not a whole number.
constexpr uint32_t kBadKeyFrameText = 15;
const uint32_t kUncompressed = MakeFourCC('D', 'I', 'B', ' ');

// Handlers are compared in lower case, except the uncompressed code, which keeps its capitals so
// that it still equals kUncompressed.
uint32_t LowerHandler(uint32_t fcc) { return fcc == kUncompressed ? fcc : plat::LowerFourCC(fcc); }

// Handler, type and options of an entry from the compressor's answers;
// `codec` null for the uncompressed entry.
void InitCodecItem(plat::IVideoCodec* codec, uint32_t handler, TCodecListItem& item)
{
    item.handler = LowerHandler(handler);
    item.options.fccType = plat::kVideoStreamType;
    item.options.fccHandler = item.handler;
    // The uncompressed entry keeps the item's initial capabilities, as there is no compressor to
    // ask.
    if (!codec)
        return;
    plat::CodecInfo info;
    // A compressor that does not answer counts as having no capabilities, so its controls stay
    // disabled.
    const uint32_t flags = codec->GetInfo(info) == plat::ICERR_OK ? info.flags : 0;
    item.canQuality = (flags & plat::VIDCF_QUALITY) != 0;
    item.canKeyFrames = (flags & plat::VIDCF_TEMPORAL) != 0;
    item.canDataRate = false;
    if (item.canQuality) {
        const int32_t q = codec->GetDefaultQuality();
        // An answer of -1 means there is no default, and the quality already in the item stays.
        if (q != -1)
            item.options.dwQuality = uint32_t(q);
    }
    // The item may hold earlier choices when the defaults are restored, so the interval is cleared
    // before the compressor is asked.
    item.options.dwKeyFrameEvery = 0;
    if (item.canKeyFrames) {
        const int32_t k = codec->GetDefaultKeyFrameRate();
        if (k != -1) {
            item.options.dwKeyFrameEvery = uint32_t(k);
            item.options.dwFlags |= kKeyFramesFlag;
        }
    }
    // An interval of 0 cannot go with the key-frame flag, so the flag is cleared, including one
    // left from earlier choices.
    if (item.options.dwKeyFrameEvery == 0)
        item.options.dwFlags &= ~kKeyFramesFlag;
    item.options.dwBytesPerSecond = 0;
    item.options.dwFlags &= ~kDataRateFlag;
    item.adjustable = item.canQuality || item.canKeyFrames || item.canDataRate;
    item.hasConfigure = codec->QueryConfigure();
    item.hasAbout = codec->QueryAbout();
}

// The size is cleared together with the block, because other code takes cbParms above 0 to mean
// that lpParms holds a state.
void DropState(AVICOMPRESSOPTIONS& options)
{
    FreeCompressParms(options.lpParms);
    options.cbParms = 0;
}

} // namespace

// Each item owns its state block, so clearing the item list also frees the blocks.
TCodecListItem::~TCodecListItem() { FreeCompressParms(options.lpParms); }

// Builds the header of a 320 x 240 RGB picture at the given depth, used only to ask compressors
// whether they take such input.
std::array<uint8_t, plat::riff::kBitmapInfoHeaderBytes> SampleBitmapHeader(uint16_t bits)
{
    std::array<uint8_t, plat::riff::kBitmapInfoHeaderBytes> h{};
    auto put32 = [&h](size_t at, uint32_t v) { std::memcpy(h.data() + at, &v, 4); };
    auto put16 = [&h](size_t at, uint16_t v) { std::memcpy(h.data() + at, &v, 2); };
    put32(0, 40);
    put32(plat::riff::kBiWidth, 320);
    put32(plat::riff::kBiHeight, 240);
    put16(12, 1);
    put16(plat::riff::kBiBitCount, bits);
    put32(plat::riff::kBiCompression, plat::riff::kBiRgb);
    // Each line is padded to a multiple of 4 bytes: at 24 bits (7680 + 31) / 32 = 240 units of 4
    // bytes, so 960 bytes a line and 230400 for 240 lines.
    put32(plat::riff::kBiSizeImage, ((320u * bits + 31) / 32) * 4 * 240);
    return h;
}


// One accepted depth of the three is enough. No output format is named, so the question is only
// about the input.
bool CanCompressSample(plat::IVideoCodec& codec)
{
    for (uint16_t bits : {uint16_t(24), uint16_t(32), uint16_t(16)}) {
        const auto header = SampleBitmapHeader(bits);
        if (codec.CompressQuery(header, {}) == plat::ICERR_OK)
            return true;
    }
    return false;
}

// Tells whether a stored state block may be handed to this compressor. An empty block never fits.
// A block without the known magic, or too short to hold the header, can be judged by its length
// alone and must be exactly as long as the compressor's current state.
bool CodecStateFits(plat::IVideoCodec& codec, uint32_t handler, const uint8_t* data, uint32_t size)
{
    if (!data || size == 0)
        return false;
    uint32_t magic = 0;
    if (size >= plat::kCodecStateHeaderSize)
        std::memcpy(&magic, data, 4);
    if (magic != plat::kCodecStateMagic)
        return size == codec.GetStateSize();
    // Our own layout: a block of that compressor, as long as it says; with
    // encoder options its length follows them (the compressor checks those
    // when it is handed the block).
    plat::CodecSettings settings;
    if (plat::DecodeCodecState(LowerHandler(handler), data, size, settings) != plat::ICERR_OK)
        return false;
    // Without encoder options the layout has one fixed length, so the size must match the
    // compressor's own.
    return !settings.options.empty() || size == codec.GetStateSize();
}

TAviSelectVideoCodecWin::TAviSelectVideoCodecWin(plat::TComponent* owner) : TForm(owner, "TAVISELECTVIDEOCODECWIN")
{
    LoadFormResource("AviSelectVideoCodecWin",
                     {
                         plat::Handler("CodecListClick", &TAviSelectVideoCodecWin::CodecListClick),
                         plat::Handler("QualityBarChange", &TAviSelectVideoCodecWin::QualityBarChange),
                         plat::Handler("KeyframeChkClick", &TAviSelectVideoCodecWin::KeyframeChkClick),
                         plat::Handler("BtnCodecDefaultClick", &TAviSelectVideoCodecWin::BtnCodecDefaultClick),
                         plat::Handler("BtnConfigureClick", &TAviSelectVideoCodecWin::BtnConfigureClick),
                         plat::Handler("BtnAboutClick", &TAviSelectVideoCodecWin::BtnAboutClick),
                         plat::Handler("OkBtnClick", &TAviSelectVideoCodecWin::OkBtnClick),
                     });
    Bind(CodecList, "CodecList");
    Bind(QualityBar, "QualityBar");
    Bind(QualityValue, "QualityValue");
    Bind(KeyframeChk, "KeyframeChk");
    Bind(KeyframeValue, "KeyframeValue");
    Bind(BtnCodecDefault, "BtnCodecDefault");
    Bind(BtnConfigure, "BtnConfigure");
    Bind(BtnAbout, "BtnAbout");
    Bind(OkBtn, "OkBtn");
    Bind(CancelBtn, "CancelBtn");
    SetDefaultFormFont(*this);
    OnShow = [this](plat::TObject* s) { FormShow(s); };

    CodecList->ClearItems();
    SetCodecControls(false, false, false, 0, false, 0);
    // This comes after the controls were reset, which had moved the bar to 0.
    QualityBar->SetPosition(75);
    BtnCodecDefault->SetEnabled(false);
    BtnConfigure->SetEnabled(false);
    BtnAbout->SetEnabled(false);
    // Remembered here as well as at the first show, so the destructor has a folder to restore even
    // if the form never shows.
    m_savedFolder = QDir::currentPath().toStdString();
}

TAviSelectVideoCodecWin::~TAviSelectVideoCodecWin()
{
    ClearCodecList();
    // Compressor windows may move the working folder.
    QDir::setCurrent(QString::fromStdString(m_savedFolder));
}

int TAviSelectVideoCodecWin::ItemCount() const { return int(m_items.size()); }

const TCodecListItem* TAviSelectVideoCodecWin::Item(int index) const
{
    return index >= 0 && index < ItemCount() ? m_items[size_t(index)].get() : nullptr;
}

int TAviSelectVideoCodecWin::SelectedIndex() const { return CodecList ? CodecList->ItemIndex() : -1; }

// Valid because CodecList lines and m_items are added and cleared together; null when nothing is
// selected.
TCodecListItem* TAviSelectVideoCodecWin::Selected()
{
    const int i = SelectedIndex();
    return i >= 0 && i < ItemCount() ? m_items[size_t(i)].get() : nullptr;
}

void TAviSelectVideoCodecWin::SayFailed(const std::string& key, const TCodecListItem& item)
{
    ShowMsgBox(LangStr("CodecDialog", "Title"), item.description + "\n" + LangStr("CodecDialog", key), 1);
}

void TAviSelectVideoCodecWin::FormShow(plat::TObject*)
{
    // The list is filled at the first show only; a later show would otherwise discard the user's
    // edits.
    if (!m_firstShow)
        return;
    m_firstShow = false;
    m_savedFolder = QDir::currentPath().toStdString();
    FillAndSelect();
}

void TAviSelectVideoCodecWin::FillAndSelect()
{
    // Cleared here too, so that the show event following an explicit call does not fill the list a
    // second time.
    m_firstShow = false;
    FillCodecList();
    int selected = -1;
    if (m_target) {
        for (int i = 0; i < ItemCount(); ++i) {
            TCodecListItem& item = *m_items[size_t(i)];
            if (item.handler != m_target->fccHandler)
                continue;
            // The item gets the stored options before the check, so dropping a state that does not
            // fit changes the item and leaves the caller's options as they are until OK.
            CopyCompressOptions(*m_target, item.options);
            // A stored state the compressor would not take is left out.
            if (item.options.cbParms > 0 && !IsUncompressedFourCC(item.handler)) {
                auto codec = plat::VideoCodecs().Open(plat::kVideoCodecType, item.handler, plat::CodecMode::Compress);
                // A compressor that cannot be opened cannot confirm the state either, so the state
                // is dropped in that case as well.
                if (!codec || !CodecStateFits(*codec, item.handler, item.options.lpParms, item.options.cbParms))
                    DropState(item.options);
            }
            selected = i;
            break;
        }
    }
    // With no target or no matching handler the first entry is selected.
    if (selected < 0 && ItemCount() > 0)
        selected = 0;
    if (selected >= 0) {
        CodecList->SetItemIndex(selected);
        // The handler is called directly so that the controls show the chosen item's options.
        CodecListClick(CodecList);
    }
}

void TAviSelectVideoCodecWin::FillCodecList()
{
    const int savedCursor = plat::Screen().Cursor();
    plat::Screen().SetCursor(plat::crHourGlass);
    ClearCodecList();
    plat::IVideoCodecs& codecs = plat::VideoCodecs();
    plat::CodecInfo info;
    // The enumeration ends at the first index for which Info returns false.
    for (uint32_t index = 0; codecs.Info(plat::kVideoCodecType, index, info); ++index) {
        if (info.fccHandler == MakeFourCC('A', 'S', 'V', '1') || info.fccHandler == MakeFourCC('a', 's', 'v', '1'))
            continue;
        auto codec = codecs.Open(plat::kVideoCodecType, info.fccHandler, plat::CodecMode::Compress);
        // A compressor that does not open or refuses all the sample depths is left out of the
        // list.
        if (codec && CanCompressSample(*codec))
            AddCodecItem(*codec, info.fccHandler);
    }
    // Added last and without a condition, so the list has at least this entry.
    AddUncompressedItem();
    plat::Screen().SetCursor(savedCursor);
}

// Adds the list line and its item together, which keeps their indexes equal. A compressor that
// gives no information adds neither.
void TAviSelectVideoCodecWin::AddCodecItem(plat::IVideoCodec& codec, uint32_t listedHandler)
{
    plat::CodecInfo info;
    if (codec.GetInfo(info) != plat::ICERR_OK)
        return;
    auto item = std::make_unique<TCodecListItem>();
    item->description = info.description.substr(0, 260);
    // The handler the opened compressor reports wins over the listed one, which serves only when
    // the report is 0.
    InitCodecItem(&codec, info.fccHandler ? info.fccHandler : listedHandler, *item);
    CodecList->AddItem(item->description);
    m_items.push_back(std::move(item));
}

void TAviSelectVideoCodecWin::AddUncompressedItem()
{
    auto item = std::make_unique<TCodecListItem>();
    item->description = "Uncompressed (Full Frames)";
    InitCodecItem(nullptr, kUncompressed, *item);
    CodecList->AddItem(item->description);
    m_items.push_back(std::move(item));
}

void TAviSelectVideoCodecWin::ClearCodecList()
{
    if (CodecList)
        CodecList->ClearItems();
    m_items.clear();
}

// Loads one item's values into the controls. The check box must have its enabled and checked
// states before its click handler runs, because that handler derives the interval's state from
// them.
void TAviSelectVideoCodecWin::SetCodecControls(bool quality, bool keyFrames, bool, uint32_t qualityValue,
                                               bool keyFramesOn, uint32_t interval)
{
    QualityBar->SetEnabled(quality);
    KeyframeChk->SetEnabled(keyFrames);
    KeyframeChk->SetChecked(keyFramesOn);
    KeyframeChkClick(KeyframeChk);
    // Options hold quality in hundredths of the bar's unit: 7500 puts the bar at 75.
    QualityBar->SetPosition(int(qualityValue / 100));
    QualityBarChange(QualityBar);
    KeyframeValue->SetCaption(std::to_string(interval));
}

void TAviSelectVideoCodecWin::CodecListClick(plat::TObject*)
{
    const TCodecListItem* item = Selected();
    // The buttons are bound after the list, so a missing BtnAbout means the form is still loading.
    if (!item || !BtnAbout)
        return;
    SetCodecControls(item->canQuality, item->canKeyFrames, item->canDataRate, item->options.dwQuality,
                     (item->options.dwFlags & kKeyFramesFlag) != 0, item->options.dwKeyFrameEvery);
    BtnCodecDefault->SetEnabled(item->adjustable);
    BtnConfigure->SetEnabled(item->hasConfigure);
    BtnAbout->SetEnabled(item->hasAbout);
}

void TAviSelectVideoCodecWin::QualityBarChange(plat::TObject*)
{
    if (QualityValue && QualityBar)
        QualityValue->SetCaption(std::to_string(QualityBar->Position()));
}

void TAviSelectVideoCodecWin::KeyframeChkClick(plat::TObject*)
{
    // The interval is enabled only when the compressor supports key frames and the box is checked.
    if (KeyframeValue && KeyframeChk)
        KeyframeValue->SetEnabled(KeyframeChk->Enabled() && KeyframeChk->Checked());
}

// Restores the selected compressor's defaults by asking a newly opened instance, then drops its
// state block and reloads the controls. If the compressor does not open, the item stays unchanged.
void TAviSelectVideoCodecWin::BtnCodecDefaultClick(plat::TObject*)
{
    TCodecListItem* item = Selected();
    if (!item)
        return;
    if (item->adjustable) {
        auto codec = plat::VideoCodecs().Open(plat::kVideoCodecType, item->handler, plat::CodecMode::Compress);
        if (!codec) {
            SayFailed("OpenFailed", *item);
            return;
        }
        InitCodecItem(codec.get(), item->handler, *item);
    }
    DropState(item->options);
    CodecListClick(CodecList);
}

void TAviSelectVideoCodecWin::BtnConfigureClick(plat::TObject*)
{
    TCodecListItem* item = Selected();
    if (!item || !item->hasConfigure)
        return;
    // Works directly on the item's options, which reach the caller only on OK. A cancelled window
    // needs no message.
    switch (ConfigureCompressor(item->options, reinterpret_cast<void*>(Handle()))) {
    case CodecConfigureResult::OpenFailed: SayFailed("OpenFailed", *item); break;
    case CodecConfigureResult::ConfigureFailed: SayFailed("ConfigureFailed", *item); break;
    case CodecConfigureResult::StateFailed: SayFailed("StateFailed", *item); break;
    case CodecConfigureResult::Done:
    case CodecConfigureResult::Cancelled: break;
    }
}

// Shows the compressor's own settings window, starting from the stored state, and saves the
// resulting state into options. Options are changed only after the new state has been read in
// full, so an earlier failure or a cancel leaves the previous state in place.
CodecConfigureResult ConfigureCompressor(AVICOMPRESSOPTIONS& options, void* parentWindow)
{
    const uint32_t handler = LowerHandler(options.fccHandler);
    auto codec = plat::VideoCodecs().Open(plat::kVideoCodecType, handler, plat::CodecMode::Compress);
    if (!codec)
        return CodecConfigureResult::OpenFailed;
    // A block the compressor would not take is not handed over; its own
    // settings show instead.
    if (options.cbParms > 0 && CodecStateFits(*codec, handler, options.lpParms, options.cbParms) &&
        codec->SetState(options.lpParms, options.cbParms) != plat::ICERR_OK)
        (void)codec->SetState(nullptr, 0); // null resets to its defaults, which every codec takes
    const int32_t answer = codec->Configure(parentWindow);
    // This answer is treated as the user having cancelled, not as a failure.
    if (answer == plat::ICERR_UNSUPPORTED)
        return CodecConfigureResult::Cancelled; // the previous state stays
    if (answer != plat::ICERR_OK)
        return CodecConfigureResult::ConfigureFailed;
    const uint32_t size = codec->GetStateSize();
    // Read into a buffer first, so a failing GetState does not damage the block in options.
    std::vector<uint8_t> state(size);
    if (size == 0 || codec->GetState(state.data(), state.size()) != plat::ICERR_OK)
        return CodecConfigureResult::StateFailed;
    // A block of the right size is reused; otherwise a new one is allocated, and cbParms becomes 0
    // if that gives no block.
    if (options.cbParms != size || !options.lpParms) {
        AllocCompressParms(options.lpParms, size);
        options.cbParms = options.lpParms ? size : 0;
    }
    if (!options.lpParms)
        return CodecConfigureResult::StateFailed;
    std::memcpy(options.lpParms, state.data(), size);
    return CodecConfigureResult::Done;
}

void TAviSelectVideoCodecWin::BtnAboutClick(plat::TObject*)
{
    TCodecListItem* item = Selected();
    if (!item || !item->hasAbout)
        return;
    // Opened just for this window; the item's options are not touched.
    auto codec = plat::VideoCodecs().Open(plat::kVideoCodecType, item->handler, plat::CodecMode::Compress);
    if (!codec) {
        SayFailed("OpenFailed", *item);
        return;
    }
    codec->About(reinterpret_cast<void*>(Handle()));
}

// Moves the control values into the selected item and then copies the item to the caller's
// options. Values the compressor does not support keep what the item held.
void TAviSelectVideoCodecWin::OkBtnClick(plat::TObject*)
{
    TCodecListItem* item = Selected();
    if (m_target && item) {
        if (item->canQuality)
            item->options.dwQuality = uint32_t(QualityBar->Position()) * 100;
        if (item->canKeyFrames) {
            if (KeyframeChk->Checked())
                item->options.dwFlags |= kKeyFramesFlag;
            else
                item->options.dwFlags &= ~kKeyFramesFlag;
            const std::string text = KeyframeValue->Caption();
            uint32_t every = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), every);
            // The whole text must be a number: "300" gives 300, while "12a", an empty text or a
            // number too large for 32 bits gives kBadKeyFrameText.
            item->options.dwKeyFrameEvery = ec == std::errc() && end == text.data() + text.size() && !text.empty()
                                                ? every
                                                : kBadKeyFrameText;
        }
        // The one place that writes the caller's options, so leaving by Cancel keeps them as they
        // were.
        CopyCompressOptions(item->options, *m_target);
    }
    OkBtn->SetTag(1);
    SetModalResult(plat::mrOk);
}

// Runs the dialog on the caller's options, which must outlive the modal loop because the form
// works with their address. The global pointer is set only while the form exists.
int ShowAviSelectVideoCodecWin(plat::TForm* owner, AVICOMPRESSOPTIONS& options)
{
    AviSelectVideoCodecWin = new TAviSelectVideoCodecWin(owner);
    AviSelectVideoCodecWin->SetInputFormat(&options);
    if (owner)
        PlaceFormNear(AviSelectVideoCodecWin, owner, true, true);
    int result = plat::mrCancel;
    try {
        // Filled before it shows, so a scripted run sees the list too.
        AviSelectVideoCodecWin->FillAndSelect();
        result = AviSelectVideoCodecWin->ShowModal();
    } catch (...) {
        // Filling and showing both call into compressors, so the form is freed on an exception
        // too, which also restores the working folder.
        AviSelectVideoCodecWin->Free();
        AviSelectVideoCodecWin = nullptr;
        throw;
    }
    AviSelectVideoCodecWin->Free();
    AviSelectVideoCodecWin = nullptr;
    return result;
}
