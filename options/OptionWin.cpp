#include "options/OptionWin.h"

#include "capture/HotKeys.h"
#include "core/CompConfig.h"
#include "core/Folders.h"
#include "core/FormPlacement.h"
#include "core/LanguageFile.h"
#include "core/MessageBoxes.h"
#include "core/RunState.h"
#include "core/SystemInfo.h"
#include "core/TextTrim.h"
#include "mainwin/LogoPreviewWin.h"
#include "mainwin/OrvantaWin.h"
#include "options/ActivePages.h"
#include "options/OptionTexts.h"
#include "options/pages/AsfPages.h"
#include "options/pages/DxPage.h"
#include "options/pages/EtcPage.h"
#include "options/pages/Page4V.h"
#include "options/pages/SoundTimePages.h"
#include "options/pages/MousePages.h"
#include "options/pages/MovRmPages.h"
#include "platform/Platform.h"
#include "platform/engine/Engine.h"
#include "platform/system/System.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/StdControls.h"
#include "platform/vcl/Timer.h"

#include <cstring>

TOptionWin* OptionWin = nullptr;

namespace {

uint8_t* const* WaveBlocks()
{
    static uint8_t* const blocks[6] = {AviWaveFormat, AsfWaveFormat, RmWaveFormat,
                                       MovWaveFormat, Mp3WaveFormat, OggWaveFormat};
    return blocks;
}

// The help page of each main page.
const char* HelpContext(const std::string& page)
{
    static const std::map<std::string, const char*> words = {
        {"TabVideo", "optvideo"},     {"TabImage", "optimage"}, {"TabAudio", "optaudio"}, {"TabHotKey", "opthotkey"},
        {"TabMouse", "optmouse"},     {"TabAuthor", "optauthor"}, {"TabTime", "opttime"}, {"TabControl", "optcontrol"},
        {"TabEtc", "optetc"},         {"TabDX", "optdx"},       {"Tab3D", "opt3d"},       {"TabASF", "optasf"},
        {"TabSize", "optsize"},       {"TabSound", "optsound"}, {"TabAbout", "optabout"},
    };
    auto it = words.find(page);
    return it == words.end() ? "ovt_top" : it->second;
}

// The order OK stores the groups in.
constexpr int kSaveOrder[] = {kGroupVideo, kGroupImage, kGroupAudio, kGroupMouse, kGroupControl, kGroupTime,
                              kGroupSound, kGroupEtc,   kGroupDx,    kGroup3D,    kGroupLogo,    kGroupAsf,
                              kGroupRm,    kGroupMov,   kGroupAvi,   kGroupSize};

// The spin edit of a track bar pair, by the track bar's name.
std::string PairedSpin(const std::string& trackName)
{
    static const std::string suffix = "_TBar";
    if (trackName.size() <= suffix.size() || trackName.compare(trackName.size() - suffix.size(), suffix.size(), suffix))
        return {};
    return trackName.substr(0, trackName.size() - suffix.size());
}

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

std::string NameOf(plat::TObject* sender)
{
    auto* c = dynamic_cast<plat::TComponent*>(sender);
    return c ? c->Name() : std::string();
}

} // namespace

bool opt::ShowShippedPicture(plat::TImage& image, const std::string& file)
{
    image.SetTransparent(true);
    return image.LoadPicture(GetAppDir() + "Bitmaps/" + file);
}

OptionWinHooks OptionWinHooks::Defaults()
{
    OptionWinHooks h;
    h.registerHotKeys = [] { return RegisterHotKeys(); };
    h.unregisterHotKeys = [] { UnregisterHotKeys(); };
    h.engineSetOsd = [](int32_t corner, int32_t x, int32_t y) {
        if (plat::IEngine* engine = plat::CurrentPlatform().engine)
            engine->EngineSetOsd(corner, x, y);
    };
    h.openAddress = [](const std::string& address) {
        if (plat::CurrentPlatform().system && plat::System().OpenWithDesktop(address) != plat::OpenResult::Started)
            ShowMsgBox(GetProductCaption(), LangStr("QX_System", "NoDesktopOpener"), 2);
    };
    return h;
}

TOptionWin::TOptionWin(plat::TComponent* owner, OptionWinHooks hooks)
    : TForm(owner, "TOPTIONWIN"), m_hooks(std::move(hooks)), m_mouse(std::make_unique<opt::MousePage>(*this)),
      m_etc(std::make_unique<opt::EtcPage>(*this)), m_dx(std::make_unique<opt::DxPage>(*this)),
      m_4v(std::make_unique<opt::Page4V>(*this)), m_sound(std::make_unique<opt::SoundPage>(*this)),
      m_time(std::make_unique<opt::TimePage>(*this)), m_asf(std::make_unique<opt::AsfPage>(*this)), m_mov(std::make_unique<opt::MovPage>(*this)), m_rm(std::make_unique<opt::RmPage>(*this))
{
    using plat::Handler;
    plat::HandlerTable handlers{
                         Handler("FormShow", &TOptionWin::FormShow),
                         Handler("FormDestroy", &TOptionWin::FormDestroy),
                         Handler("FirstTimerTimer", &TOptionWin::FirstTimerTimer),
                         Handler("PageCtlChange", &TOptionWin::PageCtlChange),
                         Handler("OkClick", &TOptionWin::OkClick),
                         Handler("DefaultButClick", &TOptionWin::DefaultButClick),
                         Handler("HelpButClick", &TOptionWin::HelpButClick),
                         Handler("HomePageLinkClick", &TOptionWin::HomePageLinkClick),
                         Handler("MasterMailLinkClick", &TOptionWin::MasterMailLinkClick),
                         Handler("TrackBarDefaultChangeEvent", &TOptionWin::TrackBarDefaultChangeEvent),
                         Handler("CSpinEditDefaultChangeEvent", &TOptionWin::CSpinEditDefaultChangeEvent),
                         Handler("JpgCompQualityKeyPress", &TOptionWin::JpgCompQualityKeyPress),
                         Handler("ColorSetComDrawItem", &TOptionWin::ColorSetComDrawItem),
                         Handler("VideoDefaultClickEvent", &TOptionWin::VideoDefaultClickEvent),
                         Handler("ColorSetComChange", &TOptionWin::ColorSetComChange),
                         Handler("ImageDefaultClickEvent", &TOptionWin::ImageDefaultClickEvent),
                         Handler("SizeDefaultClickEvent", &TOptionWin::SizeDefaultClickEvent),
                         Handler("ControlDefaultClickEvent", &TOptionWin::ControlDefaultClickEvent),
                         Handler("HotKeyDefaultClickEvent", &TOptionWin::HotKeyDefaultClickEvent),
                         Handler("EtcDefaultClickEvent", &TOptionWin::EtcDefaultClickEvent),
                         Handler("DXDefaultClickEvent", &TOptionWin::DXDefaultClickEvent),
                         Handler("Default4VClickClick", &TOptionWin::Default4VClickClick),
                         Handler("AsfDefaultClickEvent", &TOptionWin::AsfDefaultClickEvent),
                         Handler("MovDefaultClickEvent", &TOptionWin::MovDefaultClickEvent),
                         Handler("RmDefaultClickEvent", &TOptionWin::RmDefaultClickEvent),
                         Handler("CapFpsGpClick", &TOptionWin::CapFpsGpClick),
                         Handler("CapFpsHighGpClick", &TOptionWin::CapFpsHighGpClick),
                         Handler("SetSysColor16Click", &TOptionWin::SetSysColor16Click),
                         Handler("TestVideoCapSpeedClick", &TOptionWin::TestVideoCapSpeedClick),
                         Handler("OVTOsdPosLTClick", &TOptionWin::OVTOsdPosLTClick),
                         Handler("OVTFileNameTypeGpClick", &TOptionWin::OVTFileNameTypeGpClick),
                         Handler("ImgSaveFmtGpClick", &TOptionWin::ImgSaveFmtGpClick),
                         Handler("ResampleTypeGpClick", &TOptionWin::ResampleTypeGpClick),
                         Handler("ResampleKeepRatioGpClick", &TOptionWin::ResampleKeepRatioGpClick),
    };
    AddAviHandlers(handlers);
    AddPresetHandlers(handlers);
    for (opt::GroupPage* page : std::initializer_list<opt::GroupPage*>{m_dx.get(), m_4v.get(), m_time.get(), m_asf.get()})
        page->AddHandlers(handlers);
    m_mov->AddHandlers(handlers);
    m_rm->AddHandlers(handlers);
    AddAudioHandlers(handlers);
    AddLogoHandlers(handlers);
    m_mouse->AddHandlers(handlers);
    LoadFormResource("OptionWin", handlers);
    Bind(PageCtl, "PageCtl");
    Bind(PageCtlVideo, "PageCtlVideo");
    Bind(PageCtlAudio, "PageCtlAudio");
    Bind(DefaultBut, "DefaultBut");
    Bind(Ok, "Ok");
    Bind(FirstTimer, "FirstTimer");
    SetDefaultFormFont(*this);

    // The values the pages may change at once, as they are now.
    for (int i = 0; i < 6; ++i)
        std::memcpy(m_savedWaveFormats[static_cast<size_t>(i)].data(), WaveBlocks()[i], kWaveFormatBlockBytes);
    m_savedMp3Bitrate = Mp3Bitrate;
    m_savedOggBitrate = OggBitrate;
    m_savedOggQuality = OggQuality;
    m_savedRmAudioBps = RmAudioBps;
    FirstTimerDone = false;

    opt::Guard([&] {
        m_compConfig = std::make_unique<TCompConfig>(GetAppDir());
        (void)m_compConfig->LoadFromFile(); // a missing or damaged file leaves the list empty, as on a first start
    });

    // The pictures shipped beside the program; one that is missing leaves
    // its place empty.
    for (const auto& [image, file] : {std::pair{"ProgImageOVT", "ProgImageOVT.bmp"}, {"ImageKeepRatio", "BIT-KEEPRATIO.bmp"},
                                      {"ImageFill", "BIT-FILL.bmp"}})
        opt::Guard([&] { opt::ShowShippedPicture(*C<plat::TImage>(image), file); });
    // The about page's picture takes the place of the hidden one; the links
    // look like links.
    opt::Guard([&] {
        auto* ovt = C<plat::TImage>("ProgImageOVT");
        auto* qx = C<plat::TImage>("ProgImageQX");
        ovt->SetLeft(qx->Left());
        ovt->SetTop(qx->Top());
    });
    for (const char* link : {"HomePageLink", "MasterMailLink"})
        opt::Guard([&] {
            auto* l = C<plat::TLabel>(link);
            l->SetFontColor(0xFF0000);
            l->SetFontStyle(plat::fsUnderline);
        });
    for (const char* pan : {"MouseMarkPan", "MouseSoundPan", "MouseHighlightPan", "PanLogoImgOutlineOpts", "PanLogoStrShadow"})
        opt::Guard([&] {
            auto* p = C<plat::TPanel>(pan);
            p->SetBevelInner(plat::bvNone);
            p->SetBevelOuter(plat::bvNone);
        });

    BuildGroups();
    opt::SetOptionCaptions(*this);
    HideUnofferedControls();
    SetStartingPages();
    if (plat::IRegistry* registry = plat::CurrentPlatform().registry)
        opt::RestoreActivePages(*registry, *PageCtl);
    PageCtlChange(PageCtl);
    FirstShowPending = true;
}

TOptionWin::~TOptionWin()
{
    if (OptionWin == this)
        OptionWin = nullptr;
}

void TOptionWin::BuildGroups()
{
    for (opt::PageGroup g : {VideoGroup(), ImageGroup(), SizeGroup(), ControlGroup(), HotKeyGroup(), m_etc->Rows(),
                             m_dx->Rows(), Group3D(), m_4v->Rows(), m_sound->Rows(), m_time->Rows(), AviGroup(), m_asf->Rows(),
                             m_mov->Rows(), m_rm->Rows(), AudioGroup(), LogoGroup(), m_mouse->Rows()})
        m_groups[g.flag] = std::move(g);
}

const opt::PageGroup& TOptionWin::Group(int flag) const
{
    static const opt::PageGroup none;
    auto it = m_groups.find(flag);
    return it == m_groups.end() ? none : it->second;
}

void TOptionWin::HideUnofferedControls()
{
    for (const char* name : {"ProgImageQX", "QXStayOnTopChk", "CapRectMoveAbleChk", "QXKAutoRunChk", "StretchModeTypeGp",
                             "ResampleFixHeightCap", "ResampleFixHeight", "ResampleKeepRatioGp", "MustSup256ColorChk",
                             "VideoCapSpeedType", "TestVideoCapSpeed", "HotKeyRtViewCap", "HotKeyRtView",
                             "HotKeyDrawModeCap", "HotKeyDrawMode"})
        opt::Guard([&] { C<plat::TControl>(name)->SetVisible(false); });
    // The fixed-size notebook page moves up where the hidden group was.
    opt::Guard([&] { C<plat::TControl>("NoteResamplePages")->SetTop(C<plat::TControl>("StretchModeTypeGp")->Top()); });
    for (const char* tab : {"TabVideoSystem", "TabDX", "TabMouseTracking", "TabAudioMp3", "TabAudioOgg", "TabDrawingMode"})
        opt::Guard([&] { C<plat::TTabSheet>(tab)->SetTabVisible(false); });
    if (!VistaOrLater)
        opt::Guard([&] { C<plat::TTabSheet>("Tab4V")->SetTabVisible(false); });
    opt::Guard([&] { C<plat::TControl>("AsfAudioApplyCap")->SetCaption("* WMV"); });
    opt::Guard([&] { C<plat::TControl>("RmAudioApplyCap")->SetCaption("* RM"); });
    opt::Guard([&] { C<plat::TControl>("MovAudioApplyCap")->SetCaption("* MOV"); });
}

void TOptionWin::SetStartingPages()
{
    static const std::pair<const char*, const char*> kStart[] = {
        {"PageCtl", "TabVideo"},
        {"PageCtlVideo", "TabVideoCapture"},
        {"PageCtlAudio", "TabAudioDevice"},
        {"PageCtlAsf", "TabAsfMarker"},
        {"PageCtl3D", "Tab3DOsd"},
        {"PageCtlAuthor", "TabAuthorLogo"},
        {"PageCtlAuthorLogo", "TabAuthorLogoImage"},
        {"PageCtlAuthorLogoImg", "TabAuthorLogoImgImage"},
        {"PageCtlAuthorDate", "TabAuthorDateFormat"},
        {"PageCtlMouseCursor", "TabMouseCurClick"},
        {"PageCtlMouse", "TabMouseCursor"},
        {"PageCtl4V", "Tab4VAdmin"},
    };
    for (const auto& [control, page] : kStart)
        opt::Guard([&] { opt::SetActivePageQuiet(*C<plat::TPageControl>(control), C<plat::TTabSheet>(page)); });
}

void TOptionWin::ChoosePage(const std::string& mainPage, const std::string& subPage)
{
    if (!mainPage.empty())
        opt::Guard([&] { opt::SetActivePageQuiet(*PageCtl, C<plat::TTabSheet>(mainPage)); });
    if (!subPage.empty())
        opt::Guard([&] {
            auto* sub = C<plat::TTabSheet>(subPage);
            if (plat::TPageControl* pc = sub->PageControl())
                opt::SetActivePageQuiet(*pc, sub);
        });
}

plat::TTabSheet* TOptionWin::VisibleSub() const
{
    plat::TTabSheet* main = PageCtl->ActivePage();
    if (!main)
        return nullptr;
    plat::TPageControl* nested = opt::NestedPageControl(*main);
    return nested ? nested->ActivePage() : nullptr;
}

std::string TOptionWin::VisibleSubPage() const
{
    plat::TTabSheet* sub = VisibleSub();
    return sub ? sub->Name() : std::string();
}

int TOptionWin::GroupFor(const plat::TTabSheet* main, const plat::TTabSheet* sub) const
{
    if (!main)
        return kGroupNone;
    const std::string m = main->Name();
    const std::string s = sub ? sub->Name() : std::string();
    if (m == "TabVideo" || m == "TabAudio") {
        if (s == "TabVideoPresets")
            return kGroupPresets;
        if (s == "TabVideoAvi" || s == "TabAudioAvi")
            return kGroupAvi;
        if (s == "TabVideoAsf" || s == "TabAudioAsf")
            return kGroupAsf;
        if (s == "TabVideoRm" || s == "TabAudioRm")
            return kGroupRm;
        if (s == "TabVideoMov" || s == "TabAudioMov")
            return kGroupMov;
        return m == "TabVideo" ? kGroupVideo : kGroupAudio;
    }
    static const std::map<std::string, int> byMain = {
        {"TabASF", kGroupAsf},       {"TabImage", kGroupImage}, {"TabSize", kGroupSize}, {"TabMouse", kGroupMouse},
        {"TabAuthor", kGroupLogo},   {"TabTime", kGroupTime},   {"TabSound", kGroupSound}, {"TabControl", kGroupControl},
        {"TabHotKey", kGroupHotKey}, {"TabEtc", kGroupEtc},     {"TabDX", kGroupDx},     {"Tab3D", kGroup3D},
        {"Tab4V", kGroup4V},
    };
    auto it = byMain.find(m);
    return it == byMain.end() ? kGroupNone : it->second;
}

int TOptionWin::VisibleGroup() const { return GroupFor(PageCtl->ActivePage(), VisibleSub()); }

void TOptionWin::LoadGroupOf(int group)
{
    if (group == kGroupPresets) {
        for (int g : {kGroupAsf, kGroupRm, kGroupMov, kGroupAvi})
            opt::LoadGroup(Group(g), *this, m_flags);
        return;
    }
    if (group != kGroupNone)
        opt::LoadGroup(Group(group), *this, m_flags);
}

bool TOptionWin::VisibleDiffers()
{
    int group = VisibleGroup();
    if (group == kGroupNone)
        return false;
    if (group == kGroupPresets)
        group = kGroupVideo;
    return opt::GroupDiffers(Group(group), *this, VisibleSubPage());
}

void TOptionWin::RefreshDefault(int group)
{
    opt::Guard([&] { DefaultBut->SetEnabled(opt::GroupDiffers(Group(group), *this, VisibleSubPage())); });
}

void TOptionWin::FormShow(plat::TObject*)
{
    if (!FirstShowPending)
        return;
    FirstShowPending = false;
    FirstTimer->SetEnabled(true);
}

void TOptionWin::FirstTimerTimer(plat::TObject*)
{
    if (!FirstTimer->Enabled())
        return;
    FirstTimer->SetEnabled(false);
    Repaint();
    FirstTimerDone = true;
    PageCtlChange(PageCtl);
}

void TOptionWin::PageCtlChange(plat::TObject*)
{
    const int group = VisibleGroup();
    LoadGroupOf(group);
    // The tracks are read again from the codec pages each time they show.
    if (group == kGroupPresets) {
        opt::Guard([&] { FillPresetMemo(0); });
        opt::Guard([&] { RefreshPresets(); });
    }
    LogoPreviewFollowPage();
    opt::Guard([&] { DefaultBut->SetEnabled(VisibleDiffers()); });
}

void TOptionWin::OkClick(plat::TObject*)
{
    if (!SaveHotKeyPage())
        return;
    for (int g : kSaveOrder)
        opt::SaveGroup(Group(g), *this, m_flags);
    if (VistaOrLater)
        opt::SaveGroup(Group(kGroup4V), *this, m_flags);
    Ok->SetTag(1);
    Close();
}

void TOptionWin::FormDestroy(plat::TObject*)
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    opt::Guard([&] {
        if (PageCtl->ActivePage() == C<plat::TTabSheet>("TabVideo") && VisibleSubPage() == "TabVideoPresets")
            opt::SetActivePageQuiet(*PageCtlVideo, C<plat::TTabSheet>("TabVideoCapture"));
    });
    if (plat::IRegistry* registry = plat::CurrentPlatform().registry)
        opt::Guard([&] { opt::SaveActivePages(*registry, *PageCtl); });
    if (Ok->Tag() != 1) {
        for (int i = 0; i < 6; ++i)
            std::memcpy(WaveBlocks()[i], m_savedWaveFormats[static_cast<size_t>(i)].data(), kWaveFormatBlockBytes);
        Mp3Bitrate = m_savedMp3Bitrate;
        OggBitrate = m_savedOggBitrate;
        OggQuality = m_savedOggQuality;
        RmAudioBps = m_savedRmAudioBps;
    }
    // Loading the hot-key page released the global keys; whatever way the
    // window closes, they come back from the settings as they are now.
    opt::Guard([&] {
        if (m_hooks.registerHotKeys)
            m_hooks.registerHotKeys();
    });
    m_compConfig.reset();
    FreeLogoPreview();
    m_asf->ClearAsfVideoCodecs();
    m_asf->ClearAsfAudioCodecs();
    m_asf->ClearAsfAudioFormats();
}

void TOptionWin::DefaultButClick(plat::TObject*)
{
    int group = VisibleGroup();
    if (group == kGroupNone) {
        DefaultBut->SetEnabled(false);
        return;
    }
    if (group == kGroupPresets)
        group = kGroupVideo;
    opt::DefaultGroup(Group(group), *this, VisibleSubPage());
    opt::Guard([&] { DefaultBut->SetEnabled(VisibleDiffers()); });
}

void TOptionWin::HelpButClick(plat::TObject*)
{
    plat::TTabSheet* main = PageCtl->ActivePage();
    const std::string address = OnlineHelpAddress(HelpContext(main ? main->Name() : std::string()));
    if (!address.empty() && m_hooks.openAddress)
        m_hooks.openAddress(address);
}

void TOptionWin::HomePageLinkClick(plat::TObject* Sender)
{
    auto* label = dynamic_cast<plat::TControl*>(Sender);
    if (!label || !m_hooks.openAddress)
        return;
    // Only a web address goes to the desktop's opener.
    const std::string address = TrimBlanks(label->Caption());
    if (address.rfind("https://", 0) == 0 || address.rfind("http://", 0) == 0)
        m_hooks.openAddress(address);
}

void TOptionWin::MasterMailLinkClick(plat::TObject* Sender)
{
    auto* label = dynamic_cast<plat::TControl*>(Sender);
    if (label && m_hooks.openAddress)
        m_hooks.openAddress("mailto:" + TrimBlanks(label->Caption()));
}

void TOptionWin::TrackBarDefaultChangeEvent(plat::TObject* Sender)
{
    opt::Guard([&] {
        const std::string spin = PairedSpin(NameOf(Sender));
        if (spin.empty() || !IsPairedSpin(spin))
            return;
        C<plat::TSpinEdit>(spin)->SetValue(C<plat::TTrackBar>(spin + "_TBar")->Position());
    });
}

void TOptionWin::CSpinEditDefaultChangeEvent(plat::TObject* Sender)
{
    opt::Guard([&] {
        const std::string name = NameOf(Sender);
        if (!IsPairedSpin(name))
            return;
        if (name == "CapFpsEdit") {
            SyncFpsGroups();
            RefreshDefault(kGroupVideo);
        }
        auto* track = C<plat::TTrackBar>(name + "_TBar");
        plat::TNotifyEvent handler = track->OnChange;
        track->OnChange = nullptr;
        track->SetPosition(C<plat::TSpinEdit>(name)->Value());
        track->OnChange = handler;
        if (name == "OVTOsdMarginX" || name == "OVTOsdMarginY")
            OVTOsdDefaultClickEvent(Sender);
        else if (name != "CapFpsEdit")
            LogoDefaultClickEvent(Sender);
    });
}

void TOptionWin::JpgCompQualityKeyPress(plat::TObject*, char& Key)
{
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
        const std::string text = Index >= 0 && Index < com->ItemCount() ? com->Item(Index) : std::string();
        int left = Rect.Left + 2;
        if (com->Name() == "DModeBeginToolCom")
            opt::Guard([&] {
                auto* images = C<plat::TImageList>("ImageList");
                images->Draw(*canvas, Rect.Left + 2, Rect.Top + 2, Index + 1);
                left = Rect.Left + 2 + images->Width() + 2;
            });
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

void TOptionWin::Default4VClickClick(plat::TObject*)
{
    if (VistaOrLater)
        RefreshDefault(kGroup4V);
}
