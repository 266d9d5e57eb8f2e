// The etc group: process priority and the capture's desktop switches.
#include "mainwin/OrvantaWin.h"
#include "options/OptionWin.h"
#include "options/pages/EtcPage.h"
#include "platform/vcl/StdControls.h"

using namespace opt;

// Binds the etc group's switches and the process priority to their settings. The area-size switch
// is held on: a load checks its box and a save stores true without reading it. The priority passes
// through a two-item radio group, and its save also clears the separate below-normal flag.
PageGroup EtcPage::Rows()
{
    PageGroup g{kGroupEtc, "etc", {}};
    g.rows.push_back(Check("StopScreenSaverChk", StopScreenSaver, true));
    BindingRow adjust;
    adjust.load = [](plat::TForm& f) { f.Find<plat::TCheckBox>("AdjustAreaSizeAutoChk")->SetChecked(true); };
    adjust.save = [](plat::TForm&) { AdjustAreaSizeAuto = true; };
    adjust.differs = [](plat::TForm& f) { return !f.Find<plat::TCheckBox>("AdjustAreaSizeAutoChk")->Checked(); };
    adjust.setDefault = adjust.load;
    g.rows.push_back(adjust);
    g.rows.push_back(CheckPass("QXKAutoRunChk", KeeperAutoRun));
    // Only above-normal and high are offered: 2 is item 1, anything else
    // item 0; the page never stores below-normal.
    BindingRow priority;
    priority.load = [](plat::TForm& f) {
        // A stored 0, for example, shows as item 0 and comes back from a save as 1.
        f.Find<plat::TRadioGroup>("ProcessPriorityGp")->SetItemIndex(ProcessPriority == 2 ? 1 : 0);
    };
    priority.save = [](plat::TForm& f) {
        PriorityBelowNormal = false;
        const int i = f.Find<plat::TRadioGroup>("ProcessPriorityGp")->ItemIndex();
        // With no item selected the index is -1, and ProcessPriority keeps its value.
        if (i == 0)
            ProcessPriority = 1;
        else if (i == 1)
            ProcessPriority = 2;
    };
    priority.differs = [](plat::TForm& f) { return f.Find<plat::TRadioGroup>("ProcessPriorityGp")->ItemIndex() != 0; };
    priority.setDefault = [](plat::TForm& f) { f.Find<plat::TRadioGroup>("ProcessPriorityGp")->SetItemIndex(0); };
    g.rows.push_back(priority);
    return g;
}
