#pragma once
// The 3D group: the on-screen-display corner and margins (the engine
// follows them at once), and the pattern of output file names.
#include "options/GroupPage.h"

namespace opt {

class Page3D : public GroupPage {
public:
    using GroupPage::GroupPage;
    PageGroup Rows() override;
    void AddHandlers(plat::HandlerTable& table) override
    {
        table.Add(On("OVTOsdPosLTClick", this, &Page3D::OVTOsdPosLTClick));
        table.Add(On("OVTFileNameTypeGpClick", this, &Page3D::OVTFileNameTypeGpClick));
    }

    // A corner button: it is marked and becomes the window's OsdCorner.
    void OVTOsdPosLTClick(plat::TObject* Sender);
    // The engine's display takes the corner and margins shown.
    void OVTOsdDefaultClickEvent(plat::TObject* Sender);
    void OVTFileNameTypeGpClick(plat::TObject* Sender);
};

} // namespace opt
