#pragma once
// The AVI group: the video compressor page (the compressor, its quality and
// key frames, the automatic options, OpenDML) and the AVI sound page. The
// codec buttons change AviCompressOptions at once (a Cancel keeps it).
#include "options/GroupPage.h"

#include <cstdint>

namespace opt {

class AviPage : public GroupPage {
public:
    using GroupPage::GroupPage;
    PageGroup Rows() override;
    void AddHandlers(plat::HandlerTable& table) override;

    void CompOptSetClick(plat::TObject* Sender);
    void CompDefaultSetClick(plat::TObject* Sender);
    void CompConfigureSetClick(plat::TObject* Sender);
    void BtnAVIVideoCodecDefaultClick(plat::TObject* Sender);
    void AVIVideoAutoOptUseChkClick(plat::TObject* Sender);
    void SetAVIVideoAutoOptButClick(plat::TObject* Sender);
    void AviAudioSetButClick(plat::TObject* Sender);
    void UseMP3InAviChkClick(plat::TObject* Sender);

    bool AviPageChanged();
    // The codec operations: each changes AviCompressOptions at once.
    void ChooseAviCodec();
    void RecommendAviCodec();
    void ApplyAviCodecDefaults();
    void ConfigureAviCodec();
    // After a codec operation; `keepChosenValues`: the user set quality, key
    // frames and state for the new codec, so its defaults are not applied.
    void AviCodecChanged(uint32_t previous, bool keepChosenValues = false);
    void ShowAviCodecName();
    void ShowAviCodecValues();
    void ShowAviCodecColors();
    void UpdateAviAutoOptions();
    void OpenAviAutoBitrateDialog();
};

} // namespace opt
