/*
 * Builds the start-up window from its form resource, adjusts fonts, position and icons in code,
 * and lets a timer take it down again. ShowSplash creates the window and paints it by hand; from
 * then on the timer's tick handler counts in the timer's Tag and finally calls Close. Closing
 * frees the form, and its destroy handler clears the global pointer, so code that uses QXSplashWin
 * has to test it for null.
 */
#include "core/SplashWin.h"

#include "core/FormPlacement.h"
#include "core/SystemInfo.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/StdControls.h"
#include "platform/vcl/Timer.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

TQXSplashWin* QXSplashWin = nullptr;

namespace {
constexpr double kVersion = 9.0;
}

// A 300 high form on a 1080 high screen lands at 390 - 180 = 210; on a 600 high screen 150 - 180
// is negative, so 10 is used.
int SplashTop(int screenHeight, int formHeight) { return std::max(10, (screenHeight - formHeight) / 2 - 180); }

std::string SplashVersionText()
{
    // "##0.0##": at least one decimal, at most three, no trailing zeros beyond the first.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", kVersion);
    std::string v = buf;
    // "9.000" loses two zeros and stops at "9.0", because the last zero then follows the point.
    while (v.size() > 1 && v.back() == '0' && v[v.size() - 2] != '.')
        v.pop_back();
    return GetProductCaption() + " " + v;
}

TQXSplashWin::TQXSplashWin(plat::TComponent* owner) : TForm(owner, "TQXSPLASHWIN")
{
    LoadFormResource("SplashWin", {
                                      plat::Handler("FormClose", &TQXSplashWin::FormClose),
                                      plat::Handler("FormDestroy", &TQXSplashWin::FormDestroy),
                                      plat::Handler("SplashTimerTimer", &TQXSplashWin::SplashTimerTimer),
                                  });
    // The members are null until bound, so this has to come before the styling below.
    Bind(VersionLab, "VersionLab");
    Bind(NoticeLab, "NoticeLab");
    Bind(WebLab, "WebLab");
    Bind(MailLab, "MailLab");
    Bind(FamilyIcon, "FamilyIcon");
    Bind(ProductIcon, "ProductIcon");
    Bind(SplashTimer, "SplashTimer");

    SetDefaultFormFont(*this);
    for (plat::TLabel* label : {VersionLab, NoticeLab, WebLab, MailLab})
        SetDefaultFormFont(*label);
    SetTop(SplashTop(plat::Screen().Height(), Height()));
    SetLeft((plat::Screen().Width() - Width()) / 2);

    VersionLab->SetFontStyle(VersionLab->FontStyle() | plat::fsBold);
    VersionLab->SetFontSize(VersionLab->FontSize() + 2);
    for (plat::TLabel* label : {NoticeLab, WebLab, MailLab})
        label->SetFontStyle(label->FontStyle() | plat::fsBold);

    // The product icon takes over the family icon's place, and the latter is hidden so that the
    // two do not overlap.
    ProductIcon->SetTop(FamilyIcon->Top());
    ProductIcon->SetLeft(FamilyIcon->Left());
    FamilyIcon->SetVisible(false);

    VersionLab->SetCaption(SplashVersionText());
    // The Tag is the tick counter, so it is zeroed before the timer starts.
    SplashTimer->SetTag(0);
    SplashTimer->SetEnabled(true);
}

void TQXSplashWin::FormClose(plat::TObject*, plat::TCloseAction& Action) { Action = plat::caFree; }

void TQXSplashWin::FormDestroy(plat::TObject*)
{
    // Clears the global only if it still points here, so a later splash is not lost when an
    // earlier one goes.
    if (QXSplashWin == this)
        QXSplashWin = nullptr;
}

void TQXSplashWin::SplashTimerTimer(plat::TObject*)
{
    if (!SplashTimer->Enabled())
        return;
    // The timer rests while a tick is handled. Ticks 1 to 3 start it again; the closing tick
    // leaves it off, so no further tick reaches a form about to be freed.
    SplashTimer->SetEnabled(false);
    SplashTimer->SetTag(SplashTimer->Tag() + 1);
    if (SplashTimer->Tag() >= kTicksToClose)
        Close();
    else
        SplashTimer->SetEnabled(true);
}

void ShowSplash()
{
    QXSplashWin = new TQXSplashWin(&plat::Application());
    QXSplashWin->Show();
    QXSplashWin->Repaint();
    // The loop does not run yet: let the window system map and paint it now.
    QCoreApplication::processEvents();
}
