// The handlers the pages share: the track bar and spin edit pairs, the
// owner-drawn lists, the Enter key of the numeric edits, the Default-button
// refresh family, help and the about page's links.
#include "core/Folders.h"
#include "core/RunState.h"
#include "core/SystemInfo.h"
#include "core/TextTrim.h"
#include "mainwin/OrvantaWin.h"
#include "options/OptionWin.h"
#include "options/pages/LogoPages.h"
#include "options/pages/Page3D.h"
#include "options/pages/VideoPage.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/StdControls.h"

#include <map>
#include <string>

namespace {

// The help page of each main page.
const char* HelpContext(const std::string& page)
{
    // The table is built on the first call and kept. Its values are string literals, so the
    // returned pointer stays valid for the whole run.
    static const std::map<std::string, const char*> words = {
        {"TabVideo", "optvideo"},     {"TabImage", "optimage"}, {"TabAudio", "optaudio"}, {"TabHotKey", "opthotkey"},
        {"TabMouse", "optmouse"},     {"TabAuthor", "optauthor"}, {"TabTime", "opttime"}, {"TabControl", "optcontrol"},
        {"TabEtc", "optetc"},         {"TabDX", "optdx"},       {"Tab3D", "opt3d"},       {"TabASF", "optasf"},
        {"TabSize", "optsize"},       {"TabSound", "optsound"}, {"TabAbout", "optabout"},
    };
    auto it = words.find(page);
    // A name not in the table gets the top help page. That includes the empty name HelpButClick
    // passes when no page is active.
    return it == words.end() ? "ovt_top" : it->second;
}

// The spin edit of a track bar pair, by the track bar's name.
std::string PairedSpin(const std::string& trackName)
{
    static const std::string suffix = "_TBar";
    // The name must be longer than the suffix, so "_TBar" alone gives an empty result. For
    // "LogoSpacing_TBar", 16 characters, the comparison starts at 11 and matches, and the first 11
    // characters, "LogoSpacing", are returned.
    if (trackName.size() <= suffix.size() || trackName.compare(trackName.size() - suffix.size(), suffix.size(), suffix))
        return {};
    return trackName.substr(0, trackName.size() - suffix.size());
}

// The spin edits both pair handlers act on; a name missing here is ignored in both directions. An
// entry needs a TSpinEdit of that name and a TTrackBar named the same plus "_TBar".
const char* const kPairedSpins[] = {"CapFpsEdit",        "LogoImgOpacity",    "LogoImgResize", "LogoImgAccuracy",
                                    "LogoStrShadowSize", "LogoMarginX",       "LogoMarginY",   "LogoSpacing",
                                    "DateStrShadowSize", "DateMarginX",       "DateMarginY",   "OVTOsdMarginX",
                                    "OVTOsdMarginY"};

bool IsPairedSpin(const std::string& name)
{
    for (const char* s : kPairedSpins)
        if (name == s)
            return true;
    return false;
}

// A sender that is null or not a component gives an empty name, which matches no pair, so the
// handlers need no check of their own.
std::string NameOf(plat::TObject* sender)
{
    auto* c = dynamic_cast<plat::TComponent*>(sender);
    return c ? c->Name() : std::string();
}

} // namespace

void TOptionWin::HelpButClick(plat::TObject*)
{
    plat::TTabSheet* main = PageCtl->ActivePage();
    const std::string address = OnlineHelpAddress(HelpContext(main ? main->Name() : std::string()));
    if (!address.empty() && m_hooks.openAddress)
        m_hooks.openAddress(address);
}

void TOptionWin::HomePageLinkClick(plat::TObject* Sender)
{
    // A TControl is enough here, since only the caption is read; another kind of sender does
    // nothing.
    auto* label = dynamic_cast<plat::TControl*>(Sender);
    if (!label || !m_hooks.openAddress)
        return;
    // Only a web address goes to the desktop's opener.
    const std::string address = TrimBlanks(label->Caption());
    // rfind with start 0 can match only at the beginning, so this is a prefix test. The prefix
    // must be in lower case, and a caption with any other scheme is ignored.
    if (address.rfind("https://", 0) == 0 || address.rfind("http://", 0) == 0)
        m_hooks.openAddress(address);
}

void TOptionWin::MasterMailLinkClick(plat::TObject* Sender)
{
    auto* label = dynamic_cast<plat::TControl*>(Sender);
    if (label && m_hooks.openAddress)
        m_hooks.openAddress("mailto:" + TrimBlanks(label->Caption()));
}

// One half of the pair: the track bar's position goes to its spin edit.
// CSpinEditDefaultChangeEvent is the other half and also does the refresh of the Default button.
void TOptionWin::TrackBarDefaultChangeEvent(plat::TObject* Sender)
{
    opt::Guard([&] {
        const std::string spin = PairedSpin(NameOf(Sender));
        // Track bars outside the table may share this handler; they leave here before any lookup
        // by name.
        if (spin.empty() || !IsPairedSpin(spin))
            return;
        C<plat::TSpinEdit>(spin)->SetValue(C<plat::TTrackBar>(spin + "_TBar")->Position());
    });
}

// The number goes from the spin edit to its track bar, then the page that owns the pair refreshes
// its Default button. The name of the sender decides which page that is.
void TOptionWin::CSpinEditDefaultChangeEvent(plat::TObject* Sender)
{
    opt::Guard([&] {
        const std::string name = NameOf(Sender);
        if (!IsPairedSpin(name))
            return;
        // This edit belongs to the video page, so it refreshes that group here and is left out of
        // the logo refresh at the end.
        if (name == "CapFpsEdit") {
            m_video->SyncFpsGroups();
            RefreshDefault(kGroupVideo);
        }
        auto* track = C<plat::TTrackBar>(name + "_TBar");
        plat::TNotifyEvent handler = track->OnChange;
        // The track bar's handler is taken off while its position is set. Otherwise the change
        // could run TrackBarDefaultChangeEvent, which would write the position back into the spin
        // edit that is just changing.
        track->OnChange = nullptr;
        track->SetPosition(C<plat::TSpinEdit>(name)->Value());
        track->OnChange = handler;
        // The refresh comes after the track bar has moved, so whatever it reads finds both
        // controls of the pair in step.
        if (name == "OVTOsdMarginX" || name == "OVTOsdMarginY")
            m_3d->OVTOsdDefaultClickEvent(Sender);
        else if (name != "CapFpsEdit")
            LogoDefaultClickEvent(Sender);
    });
}

void TOptionWin::JpgCompQualityKeyPress(plat::TObject*, char& Key)
{
    // 13 is the Enter key. Setting the key to 0 tells the VCL that it has been handled, so the
    // edit does not process it further.
    if (Key == 13)
        Key = 0;
}

// The owner-drawn lists: the item's text 2 pixels in, centred vertically;
// the first-tool list puts the tool's picture before it.
void TOptionWin::ColorSetComDrawItem(plat::TObject* Control, int Index, const plat::TRect& Rect, int)
{
    opt::Guard([&] {
        auto* com = dynamic_cast<plat::TComboBox*>(Control);
        plat::TCanvas* canvas = com ? com->Canvas() : nullptr;
        if (!canvas)
            return;
        canvas->FillRect(Rect);
        // An index outside the list, such as -1 for no selection, draws an empty text. The
        // background is still filled, so nothing old stays visible.
        const std::string text = Index >= 0 && Index < com->ItemCount() ? com->Item(Index) : std::string();
        int left = Rect.Left + 2;
        // The picture has a guard of its own: if it fails, left stays at 2 pixels in and the text
        // is still drawn. Item 0 uses picture 1, item 1 picture 2. With pictures 16 pixels wide,
        // the text starts 20 pixels in.
        if (com->Name() == "DModeBeginToolCom")
            opt::Guard([&] {
                auto* images = C<plat::TImageList>("ImageList");
                images->Draw(*canvas, Rect.Left + 2, Rect.Top + 2, Index + 1);
                left = Rect.Left + 2 + images->Width() + 2;
            });
        // Half of the spare height goes above the text: a row 20 high with text 14 high starts it
        // 3 pixels down.
        canvas->TextOut(left, Rect.Top + (Rect.Height() - canvas->TextHeight(text)) / 2, text);
    });
}

void TOptionWin::VideoDefaultClickEvent(plat::TObject*) { RefreshDefault(kGroupVideo); }
void TOptionWin::ColorSetComChange(plat::TObject*) { RefreshDefault(kGroupVideo); }
void TOptionWin::ImageDefaultClickEvent(plat::TObject*) { RefreshDefault(kGroupImage); }
void TOptionWin::SizeDefaultClickEvent(plat::TObject*) { RefreshDefault(kGroupSize); }
void TOptionWin::ControlDefaultClickEvent(plat::TObject*) { RefreshDefault(kGroupControl); }
void TOptionWin::HotKeyDefaultClickEvent(plat::TObject*) { RefreshDefault(kGroupHotKey); }
void TOptionWin::EtcDefaultClickEvent(plat::TObject*) { RefreshDefault(kGroupEtc); }
void TOptionWin::DXDefaultClickEvent(plat::TObject*) { RefreshDefault(kGroupDx); }
void TOptionWin::OVTDefaultClickEvent(plat::TObject*) { RefreshDefault(kGroup3D); }
void TOptionWin::AsfDefaultClickEvent(plat::TObject*) { RefreshDefault(kGroupAsf); }
void TOptionWin::MovDefaultClickEvent(plat::TObject*) { RefreshDefault(kGroupMov); }
void TOptionWin::RmDefaultClickEvent(plat::TObject*) { RefreshDefault(kGroupRm); }

// Before Vista this click leaves the Default button as it is.
void TOptionWin::Default4VClickClick(plat::TObject*)
{
    if (VistaOrLater)
        RefreshDefault(kGroup4V);
}
void TOptionWin::AviDefaultClickEvent(plat::TObject*) { RefreshDefault(kGroupAvi); }
void TOptionWin::AudioDefaultClickEvent(plat::TObject*) { RefreshDefault(kGroupAudio); }

void TOptionWin::Mp3EncModeGpDefaultClickEvent(plat::TObject*)
{
    // The button follows VisibleDiffers directly instead of naming a group to RefreshDefault. A
    // failure in the comparison leaves the button in its present state.
    opt::Guard([&] { DefaultBut->SetEnabled(VisibleDiffers()); });
}

void TOptionWin::LogoDefaultClickEvent(plat::TObject*) { m_logo->RefreshPreviewAndDefault(); }

// Shows or hides the controls that depend on one of four check boxes, then refreshes the preview
// and the Default button. Any other box returns before the refresh.
void TOptionWin::LogoChkBoxDefaultClickEvent(plat::TObject* Sender)
{
    auto* box = dynamic_cast<plat::TCheckBox*>(Sender);
    if (!box)
        return;
    const std::string name = box->Name();
    const bool on = box->Checked();
    // This one works the other way round: the light colour group is hidden while grayscale is on,
    // and the other three panels are shown while their box is on. Each change is guarded alone, so
    // the refresh below still runs when one fails.
    if (name == "LogoImgGrayscaleChk")
        opt::Guard([&] { C<plat::TControl>("LogoImgLightColorGp")->SetVisible(!on); });
    else if (name == "LogoImgOutlineChk")
        opt::Guard([&] { C<plat::TControl>("PanLogoImgOutlineOpts")->SetVisible(on); });
    else if (name == "LogoStrShadowChk")
        opt::Guard([&] { C<plat::TControl>("PanLogoStrShadow")->SetVisible(on); });
    else if (name == "DateStrShadowChk")
        opt::Guard([&] { C<plat::TControl>("PanDateStrShadow")->SetVisible(on); });
    else
        return;
    LogoDefaultClickEvent(Sender);
}
