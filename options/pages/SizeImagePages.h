#pragma once
// The Image group (the format of image captures) and the Size group (how
// saved frames are resized).
#include "options/GroupPage.h"

namespace opt {

class ImagePage : public GroupPage {
public:
    using GroupPage::GroupPage;
    PageGroup Rows() override;
    void AddHandlers(plat::HandlerTable& table) override
    {
        table.Add(On("ImgSaveFmtGpClick", this, &ImagePage::ImgSaveFmtGpClick));
    }

    void ImgSaveFmtGpClick(plat::TObject* Sender);
};

class SizePage : public GroupPage {
public:
    using GroupPage::GroupPage;
    PageGroup Rows() override;
    void AddHandlers(plat::HandlerTable& table) override
    {
        table.Add(On("ResampleTypeGpClick", this, &SizePage::ResampleTypeGpClick));
        table.Add(On("ResampleKeepRatioGpClick", this, &SizePage::ResampleKeepRatioGpClick));
    }

    void ResampleTypeGpClick(plat::TObject* Sender);
    void ResampleKeepRatioGpClick(plat::TObject* Sender);
};

} // namespace opt
