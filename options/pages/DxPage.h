#pragma once
// The DX group (its tab is hidden; the values pass through).
#include "options/GroupPage.h"

namespace opt {

class DxPage : public GroupPage {
public:
    using GroupPage::GroupPage;
    PageGroup Rows() override;
    void AddHandlers(plat::HandlerTable& table) override
    {
        table.Add(On("DXFormatCtlChkClick", this, &DxPage::DXFormatCtlChkClick));
    }

    void DXFormatCtlChkClick(plat::TObject* Sender);
    // The notice a checked format control shows, except for the load's own set.
    void ShowDxFormatNotice();
};

} // namespace opt
