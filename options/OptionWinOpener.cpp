/*
 * Runs one options window from construction to release, publishing it through the global OptionWin
 * for OptionForm() and CompConfig().
 */
#include "options/OptionWinOpener.h"

#include "core/FormPlacement.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/StdControls.h"

int OptionWinOpener::ShowOptionWindow(plat::TForm* owner, const std::string& mainPage, const std::string& subPage)
{
    const int saved = plat::Screen().Cursor();
    plat::Screen().SetCursor(plat::crHourGlass);
    auto* window = new TOptionWin(owner, m_hooks);
    OptionWin = window;
    plat::Screen().SetCursor(saved);
    window->ChoosePage(mainPage, subPage);
    if (owner)
        PlaceFormNear(window, owner, true, true);
    window->ShowModal();
    // Copied before Free, because Ok is reached through the window.
    const int okTag = window->Ok->Tag();
    window->Free();
    // Cleared so that CompConfig() returns null instead of reaching into the freed window.
    OptionWin = nullptr;
    return okTag;
}
