#pragma once
// What the core and the capture side need of the main window, which lives
// in a higher subsystem: declared here, implemented by the main form,
// installed by the program entry once the form exists (app/main.cpp gives
// the entry the factory that makes it).
//
// Threads: the methods run on the UI thread except where a method says
// otherwise. The installed pointer is set and cleared on the UI thread while
// no capture runs; worker threads only use it while a capture object lives.

#include "platform/messages/Messages.h"
#include "platform/vcl/Component.h"

#include <functional>
#include <memory>
#include <string>

namespace plat {
class TApplication;
class TControl;
class TPicture;
struct TMessage;
}

// Posted by a second start to the windows of class "TORVANTAWIN" and
// "TTREVSUTWIN"; the main form restores itself, comes to the front and answers 1.
inline constexpr plat::UINT WM_ACTIVATE_INSTANCE = plat::WM_USER + 51;
inline constexpr const char* kMainWindowClass = "TORVANTAWIN";
inline constexpr const char* kSiblingWindowClass = "TTREVSUTWIN";

class IMainWindowServices {
public:
    virtual ~IMainWindowServices() = default;

    // The main form's handle (window class "TORVANTAWIN"): the target of the capture side's posts and of the hot keys.
    // Any thread.
    virtual plat::HWND MainWindowHandle() const = 0;

    // The preview panel the capture object draws into (its widget, width
    // and height are read when a capture is set up).
    virtual plat::TControl* LensPan() = 0;
    // The logo picture the main window owns.
    virtual plat::TPicture* LogoPicture() = 0;
};

// The installed main window: the optional slot `mainWindowServices` of the
// program-services bundle (its fall-back is written there); null while there
// is none (before the form is made and after it is gone).
IMainWindowServices* MainWindowServices();
void InstallMainWindowServices(IMainWindowServices* services);

// The factory that makes the main form is the required slot `mainWindow`
// of the program-services bundle (core/ProgramServices.h).
