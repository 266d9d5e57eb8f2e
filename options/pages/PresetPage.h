#pragma once
// The presets sub-page of the Video page: three tracks that set and read
// the codec pages' speed, codec and bit-rate level choices, the seven
// priority buttons and the memo (the arithmetic is options/pages/PresetPages.h).
// It has no group of its own: its row is compared and reset with the Video
// group's, and showing it loads the four codec groups.
#include "options/GroupPage.h"

namespace opt {

class PresetPage : public GroupPage {
public:
    using GroupPage::GroupPage;
    // Flag kGroupPresets: the window adds the rows to the Video group.
    PageGroup Rows() override;
    void AddHandlers(plat::HandlerTable& table) override;

    void VideoPresetSetBtnClickEvent(plat::TObject* Sender);
    void VideoPresetPriorityGnrBtnClick(plat::TObject* Sender);
    void VideoPresetSpdQTrackChange(plat::TObject* Sender);
    // Track 0 speed/quality, 1 codec generation, 2 size (automatic bit-rate
    // level); k 0..6 the priority buttons.
    void ApplyPresetTrack(int track, bool reset);
    void ReadPresetTrack(int track);
    bool PresetTrackChanged(int track);
    bool IsPriorityPreset(int k);
    void ApplyPriorityPreset(int k);
    void DescribePresetTrack(int track);
    void FillPresetMemo(int last);
    // When the page shows: the tracks from the codec pages.
    void RefreshPresets();

private:
    BindingRow PresetRow();
};

} // namespace opt
