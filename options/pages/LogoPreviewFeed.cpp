// What the floating preview of the author pages is fed from the page's
// controls, and how it follows the visible page.
#include "options/OptionWin.h"
#include "options/pages/LogoPages.h"
#include "options/pages/LogoPreviewFeed.h"

#include "capture/CaptureResources.h"
#include "core/FormPlacement.h"
#include "core/TextTrim.h"
#include "mainwin/LogoPreviewWin.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/StdControls.h"

using namespace opt;
using namespace opt::logo;

namespace {

// This and the two helpers below read a named control straight through what Find returns, with no
// test of their own, so the feed code wraps each call in its own Guard.
int SpinOf(plat::TForm& f, const char* name) { return f.Find<plat::TSpinEdit>(name)->Value(); }
int ItemOf(plat::TForm& f, const char* name) { return f.Find<plat::TRadioGroup>(name)->ItemIndex(); }
plat::TColor Brush(plat::TForm& f, const char* name) { return f.Find<plat::TShape>(name)->BrushColor(); }

LogoImageParams PreviewImageOf(plat::TForm& f)
{
    // Starting from the parameters the window already has means that a value whose control cannot
    // be read keeps its present setting; with no window the defaults of LogoImageParams serve
    // instead.
    LogoImageParams p = LogoPreviewWin ? LogoPreviewWin->State().image : LogoImageParams{};
    Guard([&] { p.path = TrimBlanks(f.Find<plat::TEdit>("LogoImageFile")->Text()); });
    Guard([&] { p.scale = SpinOf(f, "LogoImgResize"); });
    Guard([&] { p.grayscale = Checked(f, "LogoImgGrayscaleChk"); });
    Guard([&] { p.outline = Checked(f, "LogoImgOutlineChk"); });
    Guard([&] { p.accuracy = SpinOf(f, "LogoImgAccuracy"); });
    Guard([&] { p.lighting = ItemOf(f, "LogoImgLightingGp"); });
    Guard([&] { p.lightColor = ItemOf(f, "LogoImgLightColorGp"); });
    Guard([&] { p.transparent = Checked(f, "LogoImgTransparentChk"); });
    return p;
}

} // namespace

namespace opt::logo {

// Walks down the nested page controls: PageCtl must stand on TabAuthor, then PageCtlAuthor gives
// the sub-page, and a logo or date sub-page has a page control of its own to ask. With
// TabAuthorDate active, the answer is the name of the active page in PageCtlAuthorDate.
std::string AuthorInnerPage(plat::TForm& f)
{
    plat::TTabSheet* main = f.Find<plat::TPageControl>("PageCtl")->ActivePage();
    if (!main || main->Name() != "TabAuthor")
        return {};
    plat::TTabSheet* sub = f.Find<plat::TPageControl>("PageCtlAuthor")->ActivePage();
    if (!sub)
        return {};
    const char* inner = sub->Name() == "TabAuthorLogo"   ? "PageCtlAuthorLogo"
                        : sub->Name() == "TabAuthorDate" ? "PageCtlAuthorDate"
                                                         : nullptr;
    // A sub-page without inner pages answers with its own name, so a non-empty result says only
    // that the author page shows, not that the preview belongs there.
    if (!inner)
        return sub->Name();
    plat::TTabSheet* page = f.Find<plat::TPageControl>(inner)->ActivePage();
    return page ? page->Name() : std::string();
}

bool Checked(plat::TForm& f, const char* name) { return f.Find<plat::TCheckBox>(name)->Checked(); }

plat::TFont FontOf(const plat::TControl& c)
{
    plat::TFont font;
    font.Name = c.FontName();
    font.Size = c.FontSize();
    font.Color = plat::TColor(c.FontColor());
    font.Style = unsigned(FontStyleToFlags(c));
    return font;
}

LogoPreviewState PreviewStateOf(plat::TForm& f)
{
    LogoPreviewState s;
    // The copy also carries the window's image parameters, which nothing below changes; new ones
    // reach the window through SetImageLogo in FeedPreview.
    if (LogoPreviewWin)
        s = LogoPreviewWin->State();
    Guard([&] { s.dateShown = Checked(f, "DateStrAddChk"); });
    Guard([&] { s.logoShown = Checked(f, "LogoStrAddChk"); });
    Guard([&] { s.stampType = ItemOf(f, "DateStrTypeGp"); });
    Guard([&] { s.dateHorz = ItemOf(f, "DateHorzGp"); });
    Guard([&] { s.dateVert = ItemOf(f, "DateVertGp"); });
    Guard([&] { s.logoHorz = ItemOf(f, "LogoHorzGp"); });
    Guard([&] { s.logoVert = ItemOf(f, "LogoVertGp"); });
    Guard([&] { s.logoTextPos = f.Find<plat::TComboBox>("LogoStrVertPosCom")->ItemIndex(); });
    Guard([&] { s.dateFormat = StampFormatOf(f.Find<plat::TEdit>("DateFormatEdit")->Text()); });
    Guard([&] { s.timeFormat = StampFormatOf(f.Find<plat::TEdit>("TimeFormatEdit")->Text()); });
    Guard([&] { s.dateMarginX = SpinOf(f, "DateMarginX"); });
    Guard([&] { s.dateMarginY = SpinOf(f, "DateMarginY"); });
    // The font comes from the sample label on the page rather than from the stored settings, so a
    // choice not yet saved is previewed too.
    Guard([&] { s.dateFont = FontOf(*f.Find<plat::TLabel>("DateStrPreview")); });
    Guard([&] { s.dateShadow = Checked(f, "DateStrShadowChk"); });
    Guard([&] { s.dateOutline = Checked(f, "DateStrOutlineChk"); });
    Guard([&] { s.dateShadowColor = Brush(f, "DateStrShadowShp"); });
    Guard([&] { s.dateOutlineColor = Brush(f, "DateStrOutlineShp"); });
    Guard([&] { s.dateShadowSize = SpinOf(f, "DateStrShadowSize"); });
    Guard([&] { s.logoOpacity = SpinOf(f, "LogoImgOpacity"); });
    // The same box also sets `transparent` in PreviewImageOf, so a change to its meaning has to be
    // made in both places.
    Guard([&] { s.logoTransparent = Checked(f, "LogoImgTransparentChk"); });
    Guard([&] { s.logoInvert = Checked(f, "LogoImgInvertChk"); });
    Guard([&] { s.logoMarginX = SpinOf(f, "LogoMarginX"); });
    Guard([&] { s.logoMarginY = SpinOf(f, "LogoMarginY"); });
    Guard([&] { s.logoSpacing = SpinOf(f, "LogoSpacing"); });
    Guard([&] { s.logoText = TrimBlanks(f.Find<plat::TEdit>("LogoString")->Text()); });
    Guard([&] { s.logoFont = FontOf(*f.Find<plat::TLabel>("LogoStrPreview")); });
    Guard([&] { s.logoShadow = Checked(f, "LogoStrShadowChk"); });
    Guard([&] { s.logoOutline = Checked(f, "LogoStrOutlineChk"); });
    Guard([&] { s.logoShadowColor = Brush(f, "LogoStrShadowShp"); });
    Guard([&] { s.logoOutlineColor = Brush(f, "LogoStrOutlineShp"); });
    Guard([&] { s.logoShadowSize = SpinOf(f, "LogoStrShadowSize"); });
    return s;
}

void FeedPreview(plat::TForm& f, bool onlyWhenVisible)
{
    if (!LogoPreviewWin || (onlyWhenVisible && !LogoPreviewWin->Visible()))
        return;
    // This call stands outside the Guard below, and both callers in LogoPage wrap FeedPreview in
    // one of their own.
    SyncLogoPreview(PreviewStateOf(f), onlyWhenVisible);
    Guard([&] {
        LogoPreviewWin->SetImageLogo(PreviewImageOf(f));
        LogoPreviewWin->RefreshLogoPreview();
    });
}

} // namespace opt::logo

void LogoPage::RefreshPreviewAndDefault()
{
    // Control events that arrive before the group is loaded stop here, so half-filled controls are
    // neither previewed nor compared with the defaults.
    if (!Win().Loaded(kGroupLogo))
        return;
    Guard([&] { FeedPreview(Win(), true); });
    // A Guard apart from the preview's keeps the Default button up to date even when the feed
    // fails.
    Guard([&] { Win().DefaultBut->SetEnabled(LogoPageChanged()); });
}

void LogoPage::LogoPreviewFollowPage()
{
    // Both start as false, so a lookup that fails part way ends in hiding the preview.
    bool authorShown = false, wanted = false;
    Guard([&] {
        const std::string inner = AuthorInnerPage(Win());
        plat::TTabSheet* sub = Win().C<plat::TPageControl>("PageCtlAuthor")->ActivePage();
        // The sub-page is checked by name as well, because AuthorInnerPage also returns a name for
        // author sub-pages that have no preview.
        authorShown = !inner.empty() && sub && (sub->Name() == "TabAuthorLogo" || sub->Name() == "TabAuthorDate");
        wanted = Win().C<plat::TCheckBox>("LogoStrAddChk")->Checked() || Win().C<plat::TCheckBox>("DateStrAddChk")->Checked();
    });
    if (!authorShown) {
        HideLogoPreview();
        return;
    }
    // This runs before `wanted` is tested, so with both boxes clear the preview is opened first
    // and then hidden.
    Guard([&] { OpenLogoPreview(&Win(), Win().LogoPreviewPlacePending, Win().FirstTimerDone); });
    if (!wanted) {
        HideLogoPreview();
        return;
    }
    Guard([&] {
        if (!LogoPreviewWin || !Win().FirstTimerDone)
            return;
        ShowLogoPreview(&Win(), Win().LogoPreviewPlacePending, Win().FirstTimerDone, PreviewStateOf(Win()));
        // Passing false feeds the preview whether or not it reports itself visible; this step also
        // brings the image, which the state given to ShowLogoPreview holds only as the window last
        // had it.
        FeedPreview(Win(), false);
    });
}
