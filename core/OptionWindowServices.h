#pragma once
// What the lower subsystems need of the options window, which lives above
// them: declared here, implemented by the options window's side, installed
// by app/main.cpp. UI thread only.

#include <string>

class TCompConfig;

namespace plat {
class TForm;
}

class IOptionWindowServices {
public:
    virtual ~IOptionWindowServices() = default;

    // Shows the options window modally over `owner` and returns its modal
    // result; the window's life is this call.
    virtual int ShowOptionWindow(plat::TForm* owner) = 0;

    // The options window while it is open (owner of the codec and MP3
    // dialogs, which are placed near it); null otherwise.
    virtual plat::TForm* OptionForm() = 0;
    // The program's one codec-state store, which the options window creates
    // (and loads) with itself and deletes with itself; null while closed.
    virtual TCompConfig* CompConfig() = 0;
};

// The installed services; null when none (tests, or before start-up).
IOptionWindowServices* OptionWindowServices();
void InstallOptionWindowServices(IOptionWindowServices* services);
