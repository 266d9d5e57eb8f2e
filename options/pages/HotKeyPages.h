#pragma once
// The Control group and the Hot-key group, always loaded together. Loading
// the hot-key page releases the global hot keys so that a press reaches the
// key edits; the window registers them again when it goes.
#include "options/GroupPage.h"

namespace opt {

class ControlPage : public GroupPage {
public:
    using GroupPage::GroupPage;
    PageGroup Rows() override;
    void AddHandlers(plat::HandlerTable&) override {}
};

class HotKeyPage : public GroupPage {
public:
    using GroupPage::GroupPage;
    PageGroup Rows() override;
    void AddHandlers(plat::HandlerTable&) override {}

    // OK's first step: checks the keys the hide switch needs and stores the
    // group; false (the page shown, the user told) when they are missing.
    // True at once when the group was never loaded.
    [[nodiscard]] bool SaveHotKeyPage();
};

} // namespace opt
