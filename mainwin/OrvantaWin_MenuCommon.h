#pragma once
// What the main window's menu handlers share (OrvantaWin_Menus.cpp,
// OrvantaWin_Tools.cpp).
#include "core/RunState.h"
#include "mainwin/CaptureStateDisplay.h"
#include "platform/vcl/Component.h"

#include <string>

namespace mainwin_menus {

// The layout name of the component that sent a command; "" for another sender.
inline const std::string& NameOf(plat::TObject* sender)
{
    static const std::string none;
    auto* c = dynamic_cast<plat::TComponent*>(sender);
    return c ? c->Name() : none;
}

inline bool IsIdle() { return CapStateCode == csIdle; }

} // namespace mainwin_menus
