#pragma once
// The etc group: process priority and the capture's desktop switches.
#include "options/GroupPage.h"

namespace opt {

class EtcPage : public GroupPage {
public:
    using GroupPage::GroupPage;
    PageGroup Rows() override;
    void AddHandlers(plat::HandlerTable&) override {}
};

} // namespace opt
