#pragma once
// The MOV and RM groups, and what their pages keep while the options
// window is open.
#include "media/QtEncoderClass.h"
#include "options/GroupPage.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

struct MovRmPageState {
    // Asked for codec lists, defaults and estimates.
    TQtMp3EncoderClass encoder;
    QtCodecList video;
    QtCodecList audio;
    // The FourCCs that really encode here, the program's own MP3 among the
    // sound codecs; the lists keep only these. Replaceable for tests.
    std::function<std::vector<uint32_t>()> installedVideo = [] { return plat::qt::InstalledVideoCodecs(); };
    std::function<std::vector<uint32_t>()> availableAudio = [] {
        std::vector<uint32_t> codes = plat::qt::AvailableAudioFormats();
        codes.push_back(kQtMp3Codec);
        return codes;
    };
    // The codec id of each item of the RM video list, -1 for none.
    std::array<int32_t, 5> rmVideoIds{-1, -1, -1, -1, -1};
};

namespace opt {

// The MOV video and audio sub-pages: the QuickTime codec lists, the key
// frames, the automatic bit rate and the audio estimate.
class MovPage : public GroupPage {
public:
    using GroupPage::GroupPage;
    PageGroup Rows() override;
    void AddHandlers(plat::HandlerTable& table) override;

    void MovVideoAutoOptUseChkClick(plat::TObject* Sender);
    void SetMovVideoAutoOptButClick(plat::TObject* Sender);
    void MovAudioCodecChange(plat::TObject* Sender);
    void MovAudioSetButClick(plat::TObject* Sender);
    void FillMovVideoCodecs();
    void TakeMovAudioCodec();
    void ShowMovAudioBitrate();
    void ConfigureMovAutoBitrate();
    // What the video list's items carry, for the presets: the FourCC (0 for
    // none) and the default codec's item.
    uint32_t MovVideoCodecCodeOf(int item) const;
    int MovDefaultVideoCodecIndex() const;

private:
    MovRmPageState& State() const;
};

// The RM video and audio sub-pages.
class RmPage : public GroupPage {
public:
    using GroupPage::GroupPage;
    PageGroup Rows() override;
    void AddHandlers(plat::HandlerTable& table) override;

    void RMVideoAutoOptUseChkClick(plat::TObject* Sender);
    void SetRMVideoAutoOptButClick(plat::TObject* Sender);
    void RmEncodingTypeVGpClick(plat::TObject* Sender);
    void RmVideoAvgBpsChange(plat::TObject* Sender);
    void RmAudioSetButClick(plat::TObject* Sender);
    void RmAudioBitrateTypeGpClick(plat::TObject* Sender);
    void FillRmVideoCodecs();
    void ShowRmAudioBitrate();
    void ConfigureRmAutoBitrate();
    // The RM codec id of the video list's item, -1 for none (the presets).
    int32_t RmVideoCodecIdOf(int item) const;

private:
    MovRmPageState& State() const;
};

} // namespace opt
