#pragma once
// The WMV group: the video and audio sub-pages (codec, encoding mode,
// formats, bit rates) and the marker page.
#include "options/GroupPage.h"

#include <cstdint>
#include <memory>

namespace plat::wm {
class IWMCodecInfo3;
struct GUID;
} // namespace plat::wm

namespace opt {

class AsfPage : public GroupPage {
public:
    using GroupPage::GroupPage;
    PageGroup Rows() override;
    void AddHandlers(plat::HandlerTable& table) override;

    void AsfEncodingModeVGpClick(plat::TObject* Sender);
    void ASFVideoAutoOptUseChkClick(plat::TObject* Sender);
    void SetASFVideoAutoOptButClick(plat::TObject* Sender);
    void AsfVideoBitrateChange(plat::TObject* Sender);
    void AsfEncodingModeAGpClick(plat::TObject* Sender);
    void AsfAudioCodecChange(plat::TObject* Sender);
    void AsfAudioSetButClick(plat::TObject* Sender);
    void AddMarkerHotkeyButClick(plat::TObject* Sender);

    // The lists, filled from the Windows Media runtime's codec list for the
    // mode shown; each item's data indexes its record in the page's lists.
    void FillAsfVideoCodecs();
    void FillAsfAudioCodecs();
    // The audio format list; `retry`: a second fill after the first found none.
    int FillAsfAudioFormats(bool retry);
    // Adds the formats of the codec that fit AsfWaveFormat's channels and
    // rate (exactly, or in the rate's wider window); a negative result is
    // the runtime's error, the formats found before it stay.
    int EnumAsfAudioFormats(bool vbr, int passes, bool exactRate, uint32_t codecIndex);
    static uint32_t CountAsfCodecFormats(plat::wm::IWMCodecInfo3* codecInfo, uint32_t codecIndex,
                                         const plat::wm::GUID& majorType, bool vbr, int passes);
    void ShowAsfTotalBitrate();
    void ClearAsfVideoCodecs();
    void ClearAsfAudioCodecs();
    void ClearAsfAudioFormats();
    void OpenAsfAutoBitrateDialog();
    // The FourCC of the video list's item (its subtype's first field); 0 for
    // no such item. The presets read the list through it.
    uint32_t AsfVideoCodecFourCC(int item) const;

    struct AsfLists;

private:
    std::shared_ptr<AsfLists> m_lists;
};

} // namespace opt
