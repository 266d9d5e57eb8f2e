// The DX group (its tab is hidden; the values pass through).
#include "core/LanguageFile.h"
#include "core/MessageBoxes.h"
#include "core/SystemInfo.h"
#include "options/OptionWin.h"
#include "options/pages/DxPage.h"
#include "platform/vcl/StdControls.h"

using namespace opt;

// Binds the DX settings to their controls and runs the notice for the format control. The load
// sets that check box under tag 999, and the last row then calls the click handler by hand before
// it puts the tag back to 0. With this order the load stays silent, while a box the user checks
// later gets the notice.
PageGroup DxPage::Rows()
{
    PageGroup g{kGroupDx, "dx", {}};
    g.rows.push_back(Radio("DXPrecTypeGp", DxPrecType, 1, OutOfRange::Fallback));
    g.rows.push_back(CheckPass("DXKeepStopImageChk", DxKeepStopImage));
    g.rows.push_back(Check("DXAllDrawWaitChk", DxAllDrawWait, false));
    // The tag marks the load's own set, so that it shows no notice.
    BindingRow format = CheckPass("DXFormatCtlChk", DxFormatCtl);
    // Kept as a copy, because the wrapper below replaces the very member it has to call.
    auto plainLoad = format.load;
    format.load = [plainLoad](plat::TForm& f) {
        auto* chk = f.Find<plat::TCheckBox>("DXFormatCtlChk");
        chk->SetTag(999);
        Guard([&] { plainLoad(f); });
    };
    g.rows.push_back(format);
    BindingRow bits;
    bits.load = [](plat::TForm& f) {
        f.Find<plat::TRadioGroup>("DXFmtCtlBitGp")
            ->SetItemIndex(DxFmtCtlBits == 16 ? 1 : DxFmtCtlBits == 24 ? 2 : DxFmtCtlBits == 32 ? 3 : 0);
    };
    bits.save = [](plat::TForm& f) {
        const int i = f.Find<plat::TRadioGroup>("DXFmtCtlBitGp")->ItemIndex();
        // Item 0, and also no selection, is stored as 99999, which the load shows as item 0 again.
        DxFmtCtlBits = i == 1 ? 16 : i == 2 ? 24 : i == 3 ? 32 : 99999;
    };
    g.rows.push_back(bits);
    g.rows.push_back(OnLoad([this](plat::TForm& f) {
        DXFormatCtlChkClick(nullptr);
        f.Find<plat::TCheckBox>("DXFormatCtlChk")->SetTag(0);
    }));
    return g;
}

void DxPage::ShowDxFormatNotice()
{
    auto* chk = Win().C<plat::TCheckBox>("DXFormatCtlChk");
    if (chk->Checked() && chk->Tag() != 999)
        ShowMsgBox(GetProductCaption(), LangStr("QX_Update_6", "DXTargetChangeMsg"), 2);
}

void DxPage::DXFormatCtlChkClick(plat::TObject*)
{
    Guard([&] { ShowDxFormatNotice(); });
    Guard([&] { Win().C<plat::TRadioGroup>("DXFmtCtlBitGp")->SetVisible(false); });
    Win().RefreshDefault(kGroupDx);
}
