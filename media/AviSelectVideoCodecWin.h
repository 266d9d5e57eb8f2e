#pragma once
// The dialog "Select Video Compression": every installed compressor that can
// take a 320x240 RGB frame, plus the uncompressed choice, with its quality,
// key-frame interval and private settings. OK writes the choice into the
// record given with SetInputFormat (deep copy, state block included); Cancel
// leaves it as it was. A compressor that cannot be opened, configured or read
// back leaves the entry's previous settings and says so. UI thread only.
#include "core/Settings.h"
#include "platform/vcl/Form.h"
#include "platform/vfw/VfwTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace plat {
class TButton;
class TCheckBox;
class TEdit;
class TLabel;
class TListBox;
class TTrackBar;
class IVideoCodec;
}

// One entry of the list; owns its options' state block.
struct TCodecListItem {
    uint32_t handler = 0; // lower case, "DIB " as it stands
    std::string description;
    AVICOMPRESSOPTIONS options{};
    bool canQuality = false;
    bool canKeyFrames = false;
    bool canDataRate = false;
    bool adjustable = false;
    bool hasConfigure = false;
    bool hasAbout = false;

    TCodecListItem() = default;
    ~TCodecListItem();
    TCodecListItem(const TCodecListItem&) = delete;
    TCodecListItem& operator=(const TCodecListItem&) = delete;
};

class TAviSelectVideoCodecWin : public plat::TForm {
public:
    explicit TAviSelectVideoCodecWin(plat::TComponent* owner);
    ~TAviSelectVideoCodecWin() override;

    void SetInputFormat(AVICOMPRESSOPTIONS* target) { m_target = target; }
    // Reads the compressors, selects the target's entry (or the first).
    // Runs once, when the dialog is first shown.
    void FillAndSelect();

    void FormShow(plat::TObject* Sender);
    void CodecListClick(plat::TObject* Sender);
    void QualityBarChange(plat::TObject* Sender);
    void KeyframeChkClick(plat::TObject* Sender);
    void BtnCodecDefaultClick(plat::TObject* Sender);
    void BtnConfigureClick(plat::TObject* Sender);
    void BtnAboutClick(plat::TObject* Sender);
    void OkBtnClick(plat::TObject* Sender);

    int ItemCount() const;
    // The entry at `index`, null outside the list.
    const TCodecListItem* Item(int index) const;
    const TCodecListItem* SelectedItem() const { return Item(SelectedIndex()); }
    int SelectedIndex() const;

    plat::TListBox* CodecList = nullptr;
    plat::TTrackBar* QualityBar = nullptr;
    plat::TLabel* QualityValue = nullptr;
    plat::TCheckBox* KeyframeChk = nullptr;
    plat::TEdit* KeyframeValue = nullptr;
    plat::TButton* BtnCodecDefault = nullptr;
    plat::TButton* BtnConfigure = nullptr;
    plat::TButton* BtnAbout = nullptr;
    plat::TButton* OkBtn = nullptr;
    plat::TButton* CancelBtn = nullptr;

private:
    void FillCodecList();
    void AddCodecItem(plat::IVideoCodec& codec, uint32_t listedHandler);
    void AddUncompressedItem();
    void ClearCodecList();
    void SetCodecControls(bool quality, bool keyFrames, bool dataRate, uint32_t qualityValue, bool keyFramesOn,
                          uint32_t interval);
    TCodecListItem* Selected();
    void SayFailed(const std::string& key, const TCodecListItem& item);

    std::vector<std::unique_ptr<TCodecListItem>> m_items;
    AVICOMPRESSOPTIONS* m_target = nullptr;
    std::string m_savedFolder;
    bool m_firstShow = true;
};

extern TAviSelectVideoCodecWin* AviSelectVideoCodecWin;

// The header of an uncompressed 320x240 RGB frame of `bits` bits, as the
// compressors are asked whether they take such input.
std::array<uint8_t, 40> SampleBitmapHeader(uint16_t bits);
// Whether the compressor can compress a 320x240 RGB frame of 24, 32 or 16 bits.
bool CanCompressSample(plat::IVideoCodec& codec);
// Whether `size` bytes at `data` may be handed to `codec` as the state of the
// compressor `handler`: the length the compressor reports, and when the block
// is our own state layout, one of that compressor (whose length follows the
// encoder options it holds; the compressor checks those itself).
bool CodecStateFits(plat::IVideoCodec& codec, uint32_t handler, const uint8_t* data, uint32_t size);

enum class [[nodiscard]] CodecConfigureResult { Done, Cancelled, OpenFailed, ConfigureFailed, StateFailed };
// Opens the compressor of `options`, hands it the record's state block when
// it fits, runs the compressor's settings window and reads its new state into
// the record. Anything but Done leaves the record as it was.
CodecConfigureResult ConfigureCompressor(AVICOMPRESSOPTIONS& options, void* parentWindow);

// Shows the dialog modally for `options` (written on OK only); the modal result.
int ShowAviSelectVideoCodecWin(plat::TForm* owner, AVICOMPRESSOPTIONS& options);
