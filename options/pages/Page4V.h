#pragma once
// The administrator and desktop-composition group.
#include "options/GroupPage.h"

namespace opt {

class Page4V : public GroupPage {
public:
    using GroupPage::GroupPage;
    PageGroup Rows() override;
    void AddHandlers(plat::HandlerTable& table) override
    {
        table.Add(On("BtnWinAeroTurnOnClick", this, &Page4V::BtnWinAeroTurnOnClick));
    }

    void BtnWinAeroTurnOnClick(plat::TObject* Sender);
    // The rights choices, enabled only where the start may ask for more.
    void ShowRightsState();
    // The composition state and the buttons that may switch it.
    void ShowAeroState();
    void SetAeroComposition(bool on);
};

} // namespace opt
