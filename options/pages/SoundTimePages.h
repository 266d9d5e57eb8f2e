#pragma once
// The Sound group (the start, stop, pause and resume sounds) and the Time
// group (delayed start and the length limit).
#include "options/GroupPage.h"

namespace opt {

class SoundPage : public GroupPage {
public:
    using GroupPage::GroupPage;
    PageGroup Rows() override;
    void AddHandlers(plat::HandlerTable&) override {}
};

class TimePage : public GroupPage {
public:
    using GroupPage::GroupPage;
    PageGroup Rows() override;
    void AddHandlers(plat::HandlerTable& table) override
    {
        table.Add(On("DelayStartChkClick", this, &TimePage::DelayStartChkClick));
        table.Add(On("TimeLenLimitChkClick", this, &TimePage::TimeLenLimitChkClick));
        table.Add(On("TimeLimitTypeGpClick", this, &TimePage::TimeLimitTypeGpClick));
    }

    void DelayStartChkClick(plat::TObject* Sender);
    void TimeLenLimitChkClick(plat::TObject* Sender);
    void TimeLimitTypeGpClick(plat::TObject* Sender);
};

} // namespace opt
