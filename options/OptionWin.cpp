// The frame of the options window: construction, the page groups, page
// order and lazy loading, OK, Cancel and destroy. The handlers the pages
// share are options/OptionWin_SharedHandlers.cpp.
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
#include "options/pages/AudioPages.h"
#include "options/pages/AviPage.h"
#include "options/pages/HotKeyPages.h"
#include "options/pages/LogoPages.h"
#include "options/pages/Page3D.h"
#include "options/pages/PresetPage.h"
#include "options/pages/SizeImagePages.h"
#include "options/pages/VideoPage.h"
#include "options/pages/DxPage.h"
#include "options/pages/EtcPage.h"
#include "options/pages/Page4V.h"
#include "options/pages/SoundTimePages.h"
#include "options/pages/MousePages.h"
#include "options/pages/MovRmPages.h"
#include "platform/Platform.h"
#include "platform/engine/Engine.h"
#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"
#include "platform/system/System.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/PageTabBar.h"
#include "platform/vcl/StdControls.h"
#include "platform/vcl/Timer.h"

#include <QWidget>

#include <algorithm>
#include <cstring>

// The destructor of TOptionWin sets this back to null, but only if it still points at the window
// being destroyed, so a window created in the meantime keeps its entry.
TOptionWin* OptionWin = nullptr;

namespace {

// The live format blocks in one fixed order. The constructor copies them out and FormDestroy
// copies them back by the same index, so a block added here also needs room in m_savedWaveFormats
// and a higher loop limit in both places.
uint8_t* const* WaveBlocks()
{
    static uint8_t* const blocks[6] = {AviWaveFormat, AsfWaveFormat, RmWaveFormat,
                                       MovWaveFormat, Mp3WaveFormat, OggWaveFormat};
    return blocks;
}

// The order OK stores the groups in.
constexpr int kSaveOrder[] = {kGroupVideo, kGroupImage, kGroupAudio, kGroupMouse, kGroupControl, kGroupTime,
                              kGroupSound, kGroupEtc,   kGroupDx,    kGroup3D,    kGroupLogo,    kGroupAsf,
                              kGroupRm,    kGroupMov,   kGroupAvi,   kGroupSize};

} // namespace

// Returns whether the picture could be loaded; the constructor ignores the answer, since a missing
// picture is allowed. The path is joined without a separator, so it relies on GetAppDir ending in
// one.
bool opt::ShowShippedPicture(plat::TImage& image, const std::string& file)
{
    image.SetTransparent(true);
    return image.LoadPicture(GetAppDir() + "Bitmaps/" + file);
}

// The real actions behind the window's hooks. A caller that passes its own set to the constructor
// can replace them, which keeps hot keys, the engine and the desktop out of the window's own code.
OptionWinHooks OptionWinHooks::Defaults()
{
    OptionWinHooks h;
    h.registerHotKeys = [] { return RegisterHotKeys(); };
    h.unregisterHotKeys = [] { UnregisterHotKeys(); };
    h.engineSetOsd = [](int32_t corner, int32_t x, int32_t y) { plat::Engine().EngineSetOsd(corner, x, y); };
    // Anything but a started program is reported to the user, as a click on a link would otherwise
    // seem to do nothing.
    h.openAddress = [](const std::string& address) {
        if (plat::System().OpenWithDesktop(address) != plat::OpenResult::Started)
            ShowMsgBox(GetProductCaption(), LangStr("QX_System", "NoDesktopOpener"), 2);
    };
    return h;
}

// Sets the window up in an order that later steps depend on: pages first, because their handlers
// go into the table the layout is loaded with; then the layout, the bound controls and the rows;
// then texts, hidden controls, starting pages and sizes; at the end the first load. The pages
// receive this window while it is still being built and must do no more than keep the reference.
TOptionWin::TOptionWin(plat::TComponent* owner, OptionWinHooks hooks)
    : TForm(owner, "TOPTIONWIN"), m_hooks(std::move(hooks)), m_video(std::make_unique<opt::VideoPage>(*this)),
      m_presets(std::make_unique<opt::PresetPage>(*this)), m_image(std::make_unique<opt::ImagePage>(*this)),
      m_size(std::make_unique<opt::SizePage>(*this)), m_control(std::make_unique<opt::ControlPage>(*this)),
      m_hotKeys(std::make_unique<opt::HotKeyPage>(*this)), m_3d(std::make_unique<opt::Page3D>(*this)),
      m_avi(std::make_unique<opt::AviPage>(*this)), m_audio(std::make_unique<opt::AudioPage>(*this)),
      m_logo(std::make_unique<opt::LogoPage>(*this)), m_mouse(std::make_unique<opt::MousePage>(*this)),
      m_etc(std::make_unique<opt::EtcPage>(*this)), m_dx(std::make_unique<opt::DxPage>(*this)),
      m_4v(std::make_unique<opt::Page4V>(*this)), m_sound(std::make_unique<opt::SoundPage>(*this)),
      m_time(std::make_unique<opt::TimePage>(*this)), m_asf(std::make_unique<opt::AsfPage>(*this)),
      m_mov(std::make_unique<opt::MovPage>(*this)), m_rm(std::make_unique<opt::RmPage>(*this))
{
    using plat::Handler;
    // The names are those the layout uses for its events. They are plain strings, so a handler
    // renamed on one side alone is not noticed by the compiler.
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
        Handler("AviDefaultClickEvent", &TOptionWin::AviDefaultClickEvent),
        Handler("AudioDefaultClickEvent", &TOptionWin::AudioDefaultClickEvent),
        Handler("Mp3EncModeGpDefaultClickEvent", &TOptionWin::Mp3EncModeGpDefaultClickEvent),
        Handler("LogoDefaultClickEvent", &TOptionWin::LogoDefaultClickEvent),
        Handler("LogoChkBoxDefaultClickEvent", &TOptionWin::LogoChkBoxDefaultClickEvent),
    };
    // Has to come before LoadFormResource, which connects the layout's events from this one table.
    for (opt::GroupPage* page : Pages())
        page->AddHandlers(handlers);
    LoadFormResource("OptionWin", handlers);
    Bind(PageCtl, "PageCtl");
    Bind(PageCtlVideo, "PageCtlVideo");
    Bind(PageCtlAudio, "PageCtlAudio");
    Bind(DefaultBut, "DefaultBut");
    Bind(Ok, "Ok");
    Bind(FirstTimer, "FirstTimer");
    // Done before FitToTexts measures anything, because text sizes depend on the font.
    SetDefaultFormFont(*this);

    // The values the pages may change at once, as they are now.
    for (int i = 0; i < 6; ++i)
        std::memcpy(m_savedWaveFormats[static_cast<size_t>(i)].data(), WaveBlocks()[i], kWaveFormatBlockBytes);
    m_savedMp3Bitrate = Mp3Bitrate;
    m_savedOggBitrate = OggBitrate;
    m_savedOggQuality = OggQuality;
    m_savedRmAudioBps = RmAudioBps;
    FirstTimerDone = false;

    // Guarded so that trouble with the codec configuration does not keep the window from opening.
    opt::Guard([&] {
        m_compConfig = std::make_unique<TCompConfig>(GetSettingsDir(), GetAppDir());
        (void)m_compConfig->LoadFromFile(); // a missing or damaged file leaves the list empty, as on a first start
    });

    // The pictures shipped beside the program; one that is missing leaves
    // its place empty.
    for (const auto& [image, file] : {std::pair{"ProgImageOVT", "ProgImageOVT.bmp"}, {"ImageKeepRatio", "BIT-KEEPRATIO.bmp"},
                                      {"ImageFill", "BIT-FILL.bmp"}})
        opt::Guard([&, image = image, file = file] { opt::ShowShippedPicture(*C<plat::TImage>(image), file); });
    // The about page's picture takes the place of the hidden one; the links
    // look like links.
    opt::Guard([&] {
        // Takes the place of ProgImageQX from the layout. That picture is hidden later by
        // HideUnofferedControls, but its position can be read either way.
        auto* ovt = C<plat::TImage>("ProgImageOVT");
        auto* qx = C<plat::TImage>("ProgImageQX");
        ovt->SetLeft(qx->Left());
        ovt->SetTop(qx->Top());
    });
    for (const char* link : {"HomePageLink", "MasterMailLink"})
        opt::Guard([&] {
            auto* l = C<plat::TLabel>(link);
            // Blue is the highest byte of a colour number here, so 0xFF0000 is pure blue.
            l->SetFontColor(0xFF0000);
            l->SetFontStyle(plat::fsUnderline);
        });
    for (const char* pan : {"MouseMarkPan", "MouseSoundPan", "MouseHighlightPan", "PanLogoImgOutlineOpts", "PanLogoStrShadow"})
        opt::Guard([&] {
            // Both bevels have to go for the panel to show no edge; in the running window these
            // panels just group controls.
            auto* p = C<plat::TPanel>(pan);
            p->SetBevelInner(plat::bvNone);
            p->SetBevelOuter(plat::bvNone);
        });

    // Needs the loaded layout, as the pages build their rows once and after it.
    BuildGroups();
    // Before any group is loaded, because the rows for lists also set the selected entry and would
    // overwrite a loaded setting.
    opt::SetOptionCaptions(*this);
    // Before the remembered pages are restored, which stops at hidden tabs, and before FitToTexts,
    // which leaves hidden tabs and controls out of its sums.
    HideUnofferedControls();
    // The fallback for the restore below: where no usable page was remembered, these stay.
    SetStartingPages();
    opt::RestoreActivePages(plat::Registry(), *PageCtl);
    opt::Guard([&] { FitToTexts(); });
    // Called by hand because the page changes above run no handler. It loads the group now in
    // view, so the first picture of the window already has values.
    PageCtlChange(PageCtl);
    FirstShowPending = true;

    // A compositing manager started or stopped while the window is open:
    // the composition page follows at once, loaded or not.
    SetMessageHandler(WM_DWMCOMPOSITIONCHANGED, [this](plat::TMessage& m) {
        m.Result = 0;
        if (VistaOrLater)
            m_4v->ShowAeroState();
    });
    // The callback comes from another thread. It takes the window handle by value and posts a
    // message, so the page itself is touched in the message handler above, on the UI thread.
    if (plat::IDisplay* display = plat::CurrentPlatform().display; display && VistaOrLater)
        m_compositionWatch = display->WatchComposition(
            [window = Handle()] { (void)plat::PostMessage(window, WM_DWMCOMPOSITIONCHANGED, 0, 0); });
}

TOptionWin::~TOptionWin()
{
    m_compositionWatch.reset(); // its thread posts to this window
    // Compared first, so that destroying an older window does not clear the pointer to a newer
    // one.
    if (OptionWin == this)
        OptionWin = nullptr;
}

// The Video page must stay ahead of the presets page, because BuildGroups adds the presets rows to
// a Video group it expects to find. The pointers are borrowed; the window owns the pages.
std::vector<opt::GroupPage*> TOptionWin::Pages() const
{
    return {m_video.get(), m_presets.get(), m_image.get(), m_size.get(),  m_control.get(), m_hotKeys.get(), m_etc.get(),
            m_dx.get(),    m_3d.get(),      m_4v.get(),    m_sound.get(), m_time.get(),    m_avi.get(),     m_asf.get(),
            m_mov.get(),   m_rm.get(),      m_audio.get(), m_logo.get(),  m_mouse.get()};
}

// Collects the tables of all pages under their group flags. The presets page gets no entry of its
// own, so callers have to turn kGroupPresets into kGroupVideo before they look up a table to
// compare or reset.
void TOptionWin::BuildGroups()
{
    for (opt::GroupPage* page : Pages()) {
        opt::PageGroup g = page->Rows();
        // The presets sub-page belongs to the Video group (built before
        // it): its rows are compared and reset there, after the video rows.
        if (g.flag == kGroupPresets) {
            // Throws when the Video group is not there yet, which makes a wrong order in Pages()
            // show at once.
            auto& video = m_groups.at(kGroupVideo).rows;
            video.insert(video.end(), g.rows.begin(), g.rows.end());
        } else {
            m_groups[g.flag] = std::move(g);
        }
    }
}

// An unknown flag gives an empty group instead of an error, so loading, comparing or saving it
// simply finds no rows. The empty group is shared and constant.
const opt::PageGroup& TOptionWin::Group(int flag) const
{
    static const opt::PageGroup none;
    auto it = m_groups.find(flag);
    return it == m_groups.end() ? none : it->second;
}

// Takes controls out of view without removing them, so the rows and captions that name them still
// find them. Each has its own Guard, and one missing name does not stop the rest.
void TOptionWin::HideUnofferedControls()
{
    for (const char* name : {"ProgImageQX", "QXStayOnTopChk", "CapRectMoveAbleChk", "QXKAutoRunChk", "StretchModeTypeGp",
                             "ResampleFixHeightCap", "ResampleFixHeight", "ResampleKeepRatioGp", "MustSup256ColorChk",
                             "VideoCapSpeedType", "TestVideoCapSpeed", "HotKeyRtViewCap", "HotKeyRtView",
                             "HotKeyDrawModeCap", "HotKeyDrawMode"})
        opt::Guard([&] { C<plat::TControl>(name)->SetVisible(false); });
    // The fixed-size notebook page moves up where the hidden group was.
    opt::Guard([&] { C<plat::TControl>("NoteResamplePages")->SetTop(C<plat::TControl>("StretchModeTypeGp")->Top()); });
    // Hidden tabs keep their place in the page count, so the remembered page numbers do not shift.
    for (const char* tab : {"TabVideoSystem", "TabDX", "TabMouseTracking", "TabAudioMp3", "TabAudioOgg", "TabDrawingMode"})
        opt::Guard([&] { C<plat::TTabSheet>(tab)->SetTabVisible(false); });
    if (!VistaOrLater)
        opt::Guard([&] { C<plat::TTabSheet>("Tab4V")->SetTabVisible(false); });
    opt::Guard([&] { C<plat::TControl>("AsfAudioApplyCap")->SetCaption("* WMV"); });
    opt::Guard([&] { C<plat::TControl>("RmAudioApplyCap")->SetCaption("* RM"); });
    opt::Guard([&] { C<plat::TControl>("MovAudioApplyCap")->SetCaption("* MOV"); });
}

namespace {

// How much taller a page control must be for its pages to show whole under
// its tab rows; the page controls inside grow first, and whatever lies
// below one on its page moves down with its growth.
int GrowForTabRows(plat::TPageControl& pages)
{
    constexpr int kFrame = 4, kMargin = 6;
    // The lowest bottom edge found on the visible pages; the tallest page decides for the whole
    // control.
    int need = 0;
    for (int i = 0; i < pages.PageCount(); ++i) {
        plat::TTabSheet* sheet = pages.Pages(i);
        // A page without a tab cannot be opened and must not make the window taller.
        if (!sheet->TabVisible())
            continue;
        for (int c = 0; c < sheet->ControlCount(); ++c)
            if (auto* inner = dynamic_cast<plat::TPageControl*>(sheet->Controls(c))) {
                // The inner control reports what it lacks and is resized here by its parent. In
                // the same way this function never resizes the control it was given; its caller
                // does.
                const int grow = GrowForTabRows(*inner);
                if (grow == 0)
                    continue;
                // Taken before the height changes, as it separates what lies below from what lies
                // beside. With an inner control at 10 and 100 high, the edge is 110; a growth of
                // 20 moves a label at 120 to 140, while one at 60 stays.
                const int bottom = inner->Top() + inner->Height();
                inner->SetHeight(inner->Height() + grow);
                for (int o = 0; o < sheet->ControlCount(); ++o)
                    if (plat::TControl* other = sheet->Controls(o); other != inner && other->Top() >= bottom)
                        other->SetTop(other->Top() + grow);
            }
        // A second pass, because the first may have made inner controls taller and pushed others
        // down.
        for (int c = 0; c < sheet->ControlCount(); ++c)
            if (plat::TControl* control = sheet->Controls(c); control->Visible())
                need = std::max(need, control->Top() + control->Height());
    }
    // What is left for a page once the tab rows and the frame are taken off; more tab rows make it
    // smaller.
    const int area = pages.Height() - pages.TabBar()->sizeHint().height() - kFrame;
    // With a height of 300 and 44 of tab rows the area is 252. A lowest edge of 270 plus the
    // margin of 6 then gives a growth of 24. Spare room gives 0, so nothing shrinks, and so does a
    // control with no visible content.
    return need > 0 ? std::max(need + kMargin - area, 0) : 0;
}

// A button as wide as its caption needs, never narrower than laid out.
int WidthForCaption(plat::TControl& button)
{
    // Without a widget there is no size to ask for, and the laid-out width stands.
    return std::max(button.Width(), button.Widget() ? button.Widget()->sizeHint().width() : 0);
}

} // namespace

// Long texts of a language: more tab rows take height from the pages, so
// the pages, and the window, grow by what they lack; the buttons below grow
// to their captions.
void TOptionWin::FitToTexts()
{
    // The page control, its panel and the window grow by the same amount; if one were left out,
    // the pages would be clipped or the buttons covered.
    if (const int grow = GrowForTabRows(*PageCtl); grow > 0) {
        auto* panel = C<plat::TControl>("PateCtlPan");
        PageCtl->SetHeight(PageCtl->Height() + grow);
        panel->SetHeight(panel->Height() + grow);
        SetClientHeight(ClientHeight() + grow);
    }
    auto* bar = C<plat::TControl>("OkPan");
    int left = C<plat::TControl>("HelpBut")->Left();
    for (const char* name : {"HelpBut", "DefaultBut"}) {
        auto* b = C<plat::TControl>(name);
        // Placed from the left edge on: with HelpBut at 8 and 75 wide, DefaultBut starts at 8 + 75
        // + 6 = 89.
        b->SetBounds(left, b->Top(), WidthForCaption(*b), b->Height());
        left += b->Width() + 6;
    }
    // The right pair is placed from the right edge inwards, Cancel first because it is the outer
    // one. In a bar 400 wide a Cancel of 80 runs from 312 to 392, and Ok ends at 306.
    int right = bar->Width() - 8;
    for (const char* name : {"Cancel", "Ok"}) {
        auto* b = C<plat::TControl>(name);
        const int width = WidthForCaption(*b);
        b->SetBounds(right - width, b->Top(), width, b->Height());
        right -= width + 6;
    }
}

// Sets the pages through SetActivePageQuiet, so no group is loaded for pages that the restore may
// replace right after.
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
        opt::Guard([&, control = control, page = page] {
            opt::SetActivePageQuiet(*C<plat::TPageControl>(control), C<plat::TTabSheet>(page));
        });
}

// Either name may be empty and then leaves that level alone. No change handler runs, so this
// neither loads the chosen page nor updates DefaultBut; that comes with the next PageCtlChange,
// for example from the first timer.
void TOptionWin::ChoosePage(const std::string& mainPage, const std::string& subPage)
{
    if (!mainPage.empty())
        opt::Guard([&] { opt::SetActivePageQuiet(*PageCtl, C<plat::TTabSheet>(mainPage)); });
    if (!subPage.empty())
        opt::Guard([&] {
            auto* sub = C<plat::TTabSheet>(subPage);
            // The sheet knows its own page control, so the name of the sub-page is enough to find
            // the control to switch.
            if (plat::TPageControl* pc = sub->PageControl())
                opt::SetActivePageQuiet(*pc, sub);
        });
}

// Looks one level down and no further: on a page with deeper nesting the answer is the page of the
// outer nested control. Null means no active page or no nested control.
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

// Decides which settings group a pair of pages belongs to. The format pages under video and audio
// share one group, so TabVideoAvi and TabAudioAvi both give kGroupAvi; other sub-pages there fall
// back to the group of their main page. A page in neither list, such as TabAbout, gives
// kGroupNone.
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
        // The presets page shows values read from the codec pages, so those four groups have to be
        // loaded before it is filled.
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
    // The presets rows are kept in the Video group; the name of the sub-page passed along tells
    // them apart from the video rows.
    if (group == kGroupPresets)
        group = kGroupVideo;
    return opt::GroupDiffers(Group(group), *this, VisibleSubPage());
}

void TOptionWin::SaveGroupOf(int group)
{
    const std::vector<std::string> failed = opt::SaveGroup(Group(group), *this, m_flags);
    // Names the first value that failed, where OkClick lists all of them.
    if (!failed.empty())
        ShowInfoBox(LangStr("QX_Faults", "OptionsNotStored") + "\r\n" + failed.front());
}

void TOptionWin::RefreshDefault(int group)
{
    opt::Guard([&] { DefaultBut->SetEnabled(opt::GroupDiffers(Group(group), *this, VisibleSubPage())); });
}

void TOptionWin::FormShow(plat::TObject*)
{
    // Later shows, for example after hiding, must not start the delayed load again.
    if (!FirstShowPending)
        return;
    FirstShowPending = false;
    FirstTimer->SetEnabled(true);
}

void TOptionWin::FirstTimerTimer(plat::TObject*)
{
    // A tick that was already on its way when the timer was stopped ends here.
    if (!FirstTimer->Enabled())
        return;
    FirstTimer->SetEnabled(false);
    // Draws the window before the page is loaded again, so the user does not look at an unfinished
    // frame meanwhile.
    Repaint();
    // Set before the call below, so that code run by it already sees the first tick as done.
    FirstTimerDone = true;
    PageCtlChange(PageCtl);
}

// Works from the pages now active and ignores its sender, so the constructor and the timer can
// call it directly.
void TOptionWin::PageCtlChange(plat::TObject*)
{
    const int group = VisibleGroup();
    // Loading comes before the comparison at the end, which reads the controls and would otherwise
    // judge values not yet filled in.
    LoadGroupOf(group);
    // The tracks are read again from the codec pages each time they show.
    if (group == kGroupPresets) {
        opt::Guard([&] { m_presets->FillPresetMemo(0); });
        opt::Guard([&] { m_presets->RefreshPresets(); });
    }
    m_logo->LogoPreviewFollowPage();
    opt::Guard([&] { DefaultBut->SetEnabled(VisibleDiffers()); });
}

void TOptionWin::OkClick(plat::TObject*)
{
    // First of all, as a refusal keeps the window open; at this point no other group has been
    // stored.
    if (!m_hotKeys->SaveHotKeyPage())
        return;
    std::vector<std::string> failed;
    const auto save = [&](int g) {
        std::vector<std::string> f = opt::SaveGroup(Group(g), *this, m_flags);
        failed.insert(failed.end(), f.begin(), f.end());
    };
    // Hot keys are missing from this order because they were stored above, and presets because
    // their rows are saved with the Video group.
    for (int g : kSaveOrder)
        save(g);
    if (VistaOrLater)
        save(kGroup4V);
    // The rest is stored; the user hears which values kept their old setting.
    if (!failed.empty()) {
        std::string text = LangStr("QX_Faults", "OptionsNotStored");
        for (const std::string& f : failed)
            text += "\r\n" + f;
        ShowInfoBox(text);
    }
    // The mark FormDestroy looks for. It has to be set before Close, or the wave formats and
    // bitrates the user has just confirmed would be put back.
    Ok->SetTag(1);
    Close();
}

void TOptionWin::FormDestroy(plat::TObject*)
{
    // Makes a second call harmless; the restore and the release below must run once.
    if (m_destroyed)
        return;
    m_destroyed = true;
    opt::Guard([&] {
        // The presets page is not to be remembered. The switch to the capture page has to come
        // before the pages are saved.
        if (PageCtl->ActivePage() == C<plat::TTabSheet>("TabVideo") && VisibleSubPage() == "TabVideoPresets")
            opt::SetActivePageQuiet(*PageCtlVideo, C<plat::TTabSheet>("TabVideoCapture"));
    });
    opt::Guard([&] { opt::SaveActivePages(plat::Registry(), *PageCtl); });
    // Any way out other than OK undoes the values that pages changed while the window was open.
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
    // The page objects are members of the window and still exist here, so their codec lists can be
    // cleared through them.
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
        // A page without a settings group has nothing to reset, so the button goes off.
        DefaultBut->SetEnabled(false);
        return;
    }
    if (group == kGroupPresets)
        group = kGroupVideo;
    opt::DefaultGroup(Group(group), *this, VisibleSubPage());
    // Compared again instead of just switched off, so the button stays on if some value did not
    // return to its default.
    opt::Guard([&] { DefaultBut->SetEnabled(VisibleDiffers()); });
}

