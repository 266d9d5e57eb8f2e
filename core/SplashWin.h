#pragma once
// The borderless start-up window with the product name and version. It
// closes and frees itself at the fourth tick of its 1000 ms timer, once the
// event loop runs. UI thread only.

#include "platform/vcl/Form.h"

namespace plat {
class TLabel;
class TImage;
class TTimer;
}

class TQXSplashWin : public plat::TForm {
public:
    explicit TQXSplashWin(plat::TComponent* owner);

    static constexpr int kTicksToClose = 4;

    plat::TLabel* VersionLab = nullptr;
    plat::TLabel* NoticeLab = nullptr;
    plat::TLabel* WebLab = nullptr;
    plat::TLabel* MailLab = nullptr;
    plat::TImage* FamilyIcon = nullptr;
    plat::TImage* ProductIcon = nullptr;
    plat::TTimer* SplashTimer = nullptr;

    void FormClose(plat::TObject* Sender, plat::TCloseAction& Action);
    void FormDestroy(plat::TObject* Sender);
    void SplashTimerTimer(plat::TObject* Sender);
};

// The one splash while it exists.
extern TQXSplashWin* QXSplashWin;

// Top of the splash: 180 above the screen's centre, at least 10.
int SplashTop(int screenHeight, int formHeight);
// "Orvanta ZQ 9.0".
std::string SplashVersionText();

// Creates the splash (owned by the application object), shows it and paints
// it at once, before the event loop runs.
void ShowSplash();
