#pragma once
// What the lower subsystems need of the options window, which lives above
// them: declared here, implemented by the options window's side, installed
// by app/main.cpp into the program-services bundle. UI thread only.

#include <string>

class TCompConfig;

namespace plat {
class TForm;
}

class IOptionWindowServices {
public:
    virtual ~IOptionWindowServices() = default;

    // Shows the options window modally over `owner`, first on `mainPage`
    // (and `subPage` inside it) when they name pages, else on the pages it
    // remembers; returns 1 when it was closed with OK, 0 otherwise. The
    // window's life is this call.
    virtual int ShowOptionWindow(plat::TForm* owner, const std::string& mainPage, const std::string& subPage) = 0;

    // The options window while it is open (owner of the codec and MP3
    // dialogs, which are placed near it); null otherwise.
    virtual plat::TForm* OptionForm() = 0;
    // The program's one codec-state store, which the options window creates
    // (and loads) with itself and deletes with itself; null while closed.
    virtual TCompConfig* CompConfig() = 0;
};

// The installed services are the required slot `optionWindow` of the
// program-services bundle (core/ProgramServices.h): app/main.cpp fills it.
