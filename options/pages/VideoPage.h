#pragma once
// The Video group: the capture, system and lossless-codec sub-pages (the
// presets sub-page adds its row to this group, options/pages/PresetPage.h).
#include "options/GroupPage.h"

namespace opt {

class VideoPage : public GroupPage {
public:
    using GroupPage::GroupPage;
    PageGroup Rows() override;
    void AddHandlers(plat::HandlerTable& table) override
    {
        table.Add(On("CapFpsGpClick", this, &VideoPage::CapFpsGpClick));
        table.Add(On("CapFpsHighGpClick", this, &VideoPage::CapFpsHighGpClick));
        table.Add(On("SetSysColor16Click", this, &VideoPage::SetSysColor16Click));
        table.Add(On("TestVideoCapSpeedClick", this, &VideoPage::TestVideoCapSpeedClick));
    }

    void CapFpsGpClick(plat::TObject* Sender);
    void CapFpsHighGpClick(plat::TObject* Sender);
    void SetSysColor16Click(plat::TObject* Sender);
    void TestVideoCapSpeedClick(plat::TObject* Sender);
    // The two frame-rate groups follow the spin edit, without their clicks.
    void SyncFpsGroups();
    void ShowDisplayColorDepth();
    void ChangeDisplayColorDepth(int bits);
};

} // namespace opt
