// The video group: capture, system and lossless-codec sub-pages.
#include "core/DisplayModes.h"
#include "core/LanguageFile.h"
#include "core/MessageBoxes.h"
#include "core/SystemInfo.h"
#include "mainwin/CheckProcWin.h"
#include "options/OptionWin.h"
#include "options/pages/VideoPage.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/StdControls.h"

#include <algorithm>
#include <string>

using namespace opt;

namespace {

// Gives the CapFpsGp item for a frame rate: 1 to 6 for the rates from 6 to 30 that have an item, 7
// for the three high rates that a second group tells apart, and 0 for all others. kRates in
// CapFpsGpClick is the same table the other way round, so change both together: 25 gives item 5
// and kRates[5] is 25, while 24 gives 0.
int FpsItem(int fps)
{
    switch (fps) {
    case 6: return 1;
    case 10: return 2;
    case 15: return 3;
    case 20: return 4;
    case 25: return 5;
    case 30: return 6;
    case 40:
    case 50:
    case 60: return 7;
    default: return 0;
    }
}

} // namespace

PageGroup VideoPage::Rows()
{
    PageGroup g{kGroupVideo, "video", {}};
    // Capture sub-page: colours as three items, the frame rate with its
    // groups; the default frame rate is a range.
    BindingRow colors;
    colors.subPage = "TabVideoCapture";
    colors.load = [](plat::TForm& f) {
        auto* com = f.Find<plat::TComboBox>("ColorSetCom");
        // The items go in before the index is set, because a combo box cannot select an item it
        // does not have yet.
        com->SetItems({LangStr("QX_OptionWin", "VideoColor1_16"), LangStr("QX_OptionWin", "VideoColor2_24"),
                       LangStr("QX_OptionWin", "VideoColor3_32")});
        // A stored depth other than 16 or 24 shows as item 2, the 32-bit one.
        com->SetItemIndex(CapColorBits == 16 ? 0 : CapColorBits == 24 ? 1 : 2);
    };
    colors.save = [](plat::TForm& f) {
        const int i = f.Find<plat::TComboBox>("ColorSetCom")->ItemIndex();
        // With nothing selected the index is -1, which is saved as 32, just like item 2.
        CapColorBits = i == 0 ? 16 : i == 1 ? 24 : 32;
    };
    colors.differs = [](plat::TForm& f) { return f.Find<plat::TComboBox>("ColorSetCom")->ItemIndex() != 2; };
    colors.setDefault = [](plat::TForm& f) { f.Find<plat::TComboBox>("ColorSetCom")->SetItemIndex(2); };
    g.rows.push_back(colors);

    // Only differs and setDefault are replaced below; the rest of the row stays as Spin builds it.
    BindingRow fps = Spin("CapFpsEdit", CapFps, 15, false, "TabVideoCapture");
    fps.differs = [](plat::TForm& f) {
        const int v = f.Find<plat::TSpinEdit>("CapFpsEdit")->Value();
        return v < 15 || v > 30;
    };
    fps.setDefault = [](plat::TForm& f) {
        auto* spin = f.Find<plat::TSpinEdit>("CapFpsEdit");
        // Moves the rate just to the nearer end of the range: 10 becomes 15, 60 becomes 30, and 24
        // stays.
        if (spin->Value() < 15)
            spin->SetValue(15);
        else if (spin->Value() > 30)
            spin->SetValue(30);
    };
    g.rows.push_back(fps);
    // Placed after the frame-rate row because SyncFpsGroups reads the spin edit.
    g.rows.push_back(OnLoad([this](plat::TForm&) { SyncFpsGroups(); }));
    // System sub-page.
    g.rows.push_back(Check("MustSup256ColorChk", MustSup256Color, false, "TabVideoSystem"));
    // This also fills Win().DisplayMode, which ChangeDisplayColorDepth relies on.
    g.rows.push_back(OnLoad([this](plat::TForm&) { ShowDisplayColorDepth(); }));
    g.rows.push_back(RadioPass("VideoCapSpeedType", CapCopyMethod, 0, OutOfRange::Fallback));
    // Lossless codec sub-page.
    g.rows.push_back(Radio("TqmxEnTypeGp", TqmxEncType, 0, OutOfRange::Fallback, "TabVideoTQMX"));
    return g;
}

void VideoPage::SyncFpsGroups()
{
    auto* gp = Win().C<plat::TRadioGroup>("CapFpsGp");
    auto* high = Win().C<plat::TRadioGroup>("CapFpsHighGp");
    // The handlers are set aside while the indexes change, since CapFpsGpClick writes the spin
    // edit. At 60 fps, with the high group still on its first item, selecting item 7 could
    // otherwise put 40 into the edit.
    plat::TNotifyEvent gpClick = gp->OnClick, highClick = high->OnClick;
    gp->OnClick = nullptr;
    high->OnClick = nullptr;
    const int fps = Win().C<plat::TSpinEdit>("CapFpsEdit")->Value();
    gp->SetItemIndex(FpsItem(fps));
    if (gp->ItemIndex() == 7)
        high->SetItemIndex(fps == 40 ? 0 : fps == 50 ? 1 : 2);
    high->SetVisible(gp->ItemIndex() == 7);
    gp->OnClick = gpClick;
    high->OnClick = highClick;
}

void VideoPage::CapFpsGpClick(plat::TObject*)
{
    Guard([&] {
        // Entry 0 only keeps the indexes in step with the group's items; the range check below
        // never lets it be read.
        static const int kRates[] = {0, 6, 10, 15, 20, 25, 30};
        const int item = Win().C<plat::TRadioGroup>("CapFpsGp")->ItemIndex();
        auto* spin = Win().C<plat::TSpinEdit>("CapFpsEdit");
        // Item 0 and an empty selection match neither branch, so the typed rate is kept.
        if (item >= 1 && item <= 6) {
            spin->SetValue(kRates[item]);
        } else if (item == 7) {
            auto* high = Win().C<plat::TRadioGroup>("CapFpsHighGp");
            high->SetVisible(true);
            const int h = high->ItemIndex();
            // Items 0, 1 and 2 give 40, 50 and 60. With no high rate chosen yet, the edit keeps
            // its value until one is.
            if (h >= 0 && h <= 2)
                spin->SetValue(40 + 10 * h);
        }
    });
}

// With the main group on item 7, the shared handler reads the high group again and writes its
// rate.
void VideoPage::CapFpsHighGpClick(plat::TObject* Sender) { CapFpsGpClick(Sender); }

// Starts from the state for an unknown mode, so a failed query leaves the three buttons disabled
// and DisplayMode zeroed, and ChangeDisplayColorDepth then returns at once.
void VideoPage::ShowDisplayColorDepth()
{
    for (const char* b : {"SetSysColor16", "SetSysColor24", "SetSysColor32"})
        Win().C<plat::TButton>(b)->SetEnabled(false);
    auto* state = Win().C<plat::TLabel>("CurrSysColorState");
    state->SetCaption("Unknown");
    Win().DisplayMode = {};
    int bits = 0, width = 0, height = 0, freq = 0;
    if (!GetCurrentDisplayMode(bits, width, height, freq))
        return;
    // ChangeDisplayColorDepth reads these by position: 0 is the depth, 1 the width, 2 the height
    // and 3 the frequency.
    Win().DisplayMode = {bits, width, height, freq};
    state->SetCaption(std::to_string(bits) + "-bit");
    bool has16 = false, has24 = false, has32 = false;
    GetAvailableColorDepths(has16, has24, has32, width, height);
    // The depth in use is never offered: at 32 bits, with 16 and 32 available, only the 16-bit
    // button is enabled.
    Win().C<plat::TButton>("SetSysColor16")->SetEnabled(has16 && bits != 16);
    Win().C<plat::TButton>("SetSysColor24")->SetEnabled(has24 && bits != 24);
    Win().C<plat::TButton>("SetSysColor32")->SetEnabled(has32 && bits != 32);
}

void VideoPage::ChangeDisplayColorDepth(int bits)
{
    // A zero width or height means that no current mode is known, so there is nothing to build the
    // new mode from.
    if (bits == Win().DisplayMode[0] || Win().DisplayMode[1] == 0 || Win().DisplayMode[2] == 0)
        return;
    const std::string question = "Current color : " + std::to_string(Win().DisplayMode[0]) + "-bit" + " ,    New color : " +
                                 std::to_string(bits) + "-bit" + "\r\n\r\n" + LangStr("QX_Update_10", "GrapModeChangeMsg");
    if (ShowMsgBox(GetProductCaption(), question, 4) != 6)
        return;
    bool restart = false;
    // Size and frequency come from the stored mode, so only the depth is asked to change. The
    // restart flag matters only when the call succeeds.
    if (!ChangeColorDepth(restart, bits, Win().DisplayMode[1], Win().DisplayMode[2], Win().DisplayMode[3]))
        // The display refused the depth: say so rather than leave the
        // question unanswered.
        ShowMsgBox(GetProductCaption(), LangStr("QX_OptionWin", "ColorDepthRefusedMsg"), 2);
    else if (restart)
        ShowMsgBox(GetProductCaption(), LangStr("QX_Update_10", "GrapModeRestartMsg"), 2);
    // Runs after a refusal too, so the label, the buttons and DisplayMode show what the display
    // now reports.
    ShowDisplayColorDepth();
}

// The speed test recommends a copy method, which the page then shows; the
// test leaves the preset alone when it found none.
void VideoPage::TestVideoCapSpeedClick(plat::TObject*)
{
    auto* group = Win().C<plat::TRadioGroup>("VideoCapSpeedType");
    // An empty selection is -1; raising it to 0 gives the test a real item as its preset.
    int32_t method = std::max(group->ItemIndex(), 0);
    RunCaptureSpeedTest(&Win(), 0, 1, &method);
    opt::Guard([&] { group->SetItemIndex(method); });
    // Reading the index back shows whether the group took the method; if it did not, the first
    // item is selected.
    if (group->ItemIndex() != method)
        group->SetItemIndex(0);
}

void VideoPage::SetSysColor16Click(plat::TObject* Sender)
{
    // The sender's name picks the depth, so one handler can serve all three buttons. A null sender
    // or one that is no component gives an empty name, hence 0 bits, and nothing happens.
    auto* c = dynamic_cast<plat::TComponent*>(Sender);
    const std::string name = c ? c->Name() : std::string();
    const int bits = name == "SetSysColor16" ? 16 : name == "SetSysColor24" ? 24 : name == "SetSysColor32" ? 32 : 0;
    if (bits)
        Guard([&] { ChangeDisplayColorDepth(bits); });
}
