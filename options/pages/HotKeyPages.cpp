// The control and hot-key groups, always loaded together. Loading the
// hot-key page releases the global hot keys so that a press reaches the
// key edits; the window registers them again when it goes.
#include "core/LanguageFile.h"
#include "core/MessageBoxes.h"
#include "core/SystemInfo.h"
#include "options/ActivePages.h"
#include "options/OptionWin.h"
#include "options/pages/HotKeyPages.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/Menu.h"
#include "platform/vcl/StdControls.h"

using namespace opt;

namespace {

// Builds the rows of the control and hot-key groups and runs the hot-key part of OK. One table
// ties each key edit to its setting and default, and the hot-key rows are made from it. Each group
// asks the window to load the other. The hide switch is split: a hot-key row loads it, a control
// row compares and resets it, and SaveHotKeyPage stores it.
struct KeyRow {
    const char* control;
    uint16_t* setting;
    uint16_t def;
};

// In the order the differs test compares them.
std::vector<KeyRow> KeyRows()
{
    return {
        {"HotKeyStart", &StartHotKey, 116},
        {"HotKeyStop", &StopHotKey, 117},
        {"HotKeyPause", &PauseHotKey, 118},
        {"HotKeyFpsUp", &FpsUpHotKey, static_cast<uint16_t>(plat::TextToShortCut("Shift+F4"))},
        {"HotKeyFpsDown", &FpsDownHotKey, static_cast<uint16_t>(plat::TextToShortCut("Shift+F3"))},
        {"HotKeyRtView", &AreaViewHotKey, 119},
        {"HotKeyDrawMode", &DrawModeHotKey, 122},
        {"HotKeyAsfMarker", &AsfMarkerHotKey, 121},
    };
}

} // namespace

PageGroup ControlPage::Rows()
{
    PageGroup g{kGroupControl, "control", {}};
    g.rows.push_back(OnLoad([this](plat::TForm&) { Win().LoadGroupOf(kGroupHotKey); }));
    g.rows.push_back(Check("AutoBreakCheckChk", AutoBreakCheck, false));
    BindingRow moveable = CheckPass("CapRectMoveAbleChk", AreaMoveable);
    // Only the Default action is replaced; the other actions stay as CheckPass made them.
    moveable.setDefault = [](plat::TForm& f) { f.Find<plat::TCheckBox>("CapRectMoveAbleChk")->SetChecked(false); };
    g.rows.push_back(moveable);
    BindingRow onTop = CheckPass("QXStayOnTopChk", AreaStayOnTop);
    onTop.setDefault = [](plat::TForm& f) { f.Find<plat::TCheckBox>("QXStayOnTopChk")->SetChecked(true); };
    g.rows.push_back(onTop);
    // The hide switch sits here but the hot-key steps load and store it.
    BindingRow hide;
    hide.differs = [](plat::TForm& f) { return f.Find<plat::TCheckBox>("CapAutoHideChk")->Checked(); };
    hide.setDefault = [](plat::TForm& f) { f.Find<plat::TCheckBox>("CapAutoHideChk")->SetChecked(false); };
    g.rows.push_back(hide);
    return g;
}

PageGroup HotKeyPage::Rows()
{
    PageGroup g{kGroupHotKey, "hotkey", {}};
    g.rows.push_back(OnLoad([this](plat::TForm&) { Win().LoadGroupOf(kGroupControl); }));
    g.rows.push_back(OnLoad([this](plat::TForm&) {
        // The hook is optional; without one the keys are left as they are.
        if (Win().Hooks().unregisterHotKeys)
            Win().Hooks().unregisterHotKeys();
    }));
    for (const KeyRow& k : KeyRows())
        g.rows.push_back(HotKey(k.control, *k.setting, k.def));
    BindingRow hide;
    hide.load = [](plat::TForm& f) { f.Find<plat::TCheckBox>("CapAutoHideChk")->SetChecked(CapAutoHide); };
    g.rows.push_back(hide);
    return g;
}

bool HotKeyPage::SaveHotKeyPage()
{
    if (!Win().Loaded(kGroupHotKey))
        return true;
    auto key = [this](const char* name) {
        // Starts at 0 so that a read that does not finish counts as no key.
        uint16_t v = 0;
        Guard([&] { v = static_cast<uint16_t>(Win().C<plat::THotKey>(name)->HotKey()); });
        return v;
    };
    bool hide = false;
    Guard([&] { hide = Win().C<plat::TCheckBox>("CapAutoHideChk")->Checked(); });
    // Start and stop must both have a key, while pause may be empty. Start 116 with stop 0 is
    // refused here, before anything is stored.
    if (hide && (key("HotKeyStart") == 0 || key("HotKeyStop") == 0)) {
        Guard([&] { SetActivePageQuiet(*Win().PageCtl, Win().C<plat::TTabSheet>("TabHotKey")); });
        Win().PageCtlChange(Win().PageCtl);
        ShowMsgBox(GetProductCaption(), LangStr("QX_OptionWin", "AutoHideErrorMsg"), 2);
        return false;
    }
    // Taken before SaveGroupOf overwrites the settings, or the test below could not see a changed
    // key.
    const uint16_t oldStart = StartHotKey, oldStop = StopHotKey;
    Win().SaveGroupOf(kGroupHotKey);
    // CapAutoHide still holds the earlier state, so this warns when the switch is newly on or when
    // one of the two keys changed. Another OK with the same keys shows nothing.
    if (hide && (hide != CapAutoHide || StartHotKey != oldStart || StopHotKey != oldStop)) {
        std::string text = LangStr("QX_OptionWin", "AutoHideWarningMsg");
        const std::pair<const char*, uint16_t> lines[] = {
            {"HotKeyStartCap", StartHotKey}, {"HotKeyStopCap", StopHotKey}, {"HotKeyPauseCap", PauseHotKey}};
        for (const auto& [cap, value] : lines) {
            std::string caption;
            // The init-capture hands the lambda a plain variable instead of the structured binding
            // itself.
            Guard([&, cap = cap] { caption = Win().C<plat::TControl>(cap)->Caption(); });
            text += "\r\n\r\n" + caption + "  " + plat::ShortCutToText(value);
        }
        ShowMsgBox(GetProductCaption(), text, 2);
    }
    // Stored last, because the warning test compares against the old value.
    CapAutoHide = hide;
    return true;
}
