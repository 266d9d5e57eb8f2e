#pragma once
// The options window's side of core/OptionWindowServices.h: opens the
// window modally on a chosen page and hands out the window and its
// codec-state store while it is open. app/main.cpp installs it.
//
// UI thread only.

#include "core/OptionWindowServices.h"
#include "options/OptionWin.h"

class OptionWinOpener final : public IOptionWindowServices {
public:
    explicit OptionWinOpener(OptionWinHooks hooks = OptionWinHooks::Defaults()) : m_hooks(std::move(hooks)) {}

    int ShowOptionWindow(plat::TForm* owner, const std::string& mainPage, const std::string& subPage) override;
    plat::TForm* OptionForm() override { return OptionWin; }
    TCompConfig* CompConfig() override { return OptionWin ? OptionWin->CompConfig() : nullptr; }

private:
    OptionWinHooks m_hooks;
};
