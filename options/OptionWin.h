#pragma once
// The options window: every setting of the program, edited on pages that
// are bound to the settings lazily in page groups (options/PageBinding.h).
// A group is filled the first time one of its pages shows, stored on OK
// only when it was filled; Cancel puts back the values the window may have
// changed while open. The opener builds the window, may pick a page, runs
// it modally, reads `Ok->Tag()` (1 after OK) and frees it; the window's
// destroy step remembers the pages and registers the hot keys again.
//
// The window is the frame: page order, lazy loading, OK and Cancel, the
// remembered pages, the texts and the handlers the pages share. Each page
// group is an object of its own (options/pages/, on options/GroupPage.h)
// that the window owns. UI thread only.

#include "core/Settings.h"
#include "options/PageBinding.h"
#include "platform/display/Display.h"
#include "platform/vcl/Form.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TCompConfig;

namespace opt {
class GroupPage;
class VideoPage;
class PresetPage;
class ImagePage;
class SizePage;
class ControlPage;
class HotKeyPage;
class Page3D;
class AviPage;
class AudioPage;
class LogoPage;
class MousePage;
class AsfPage;
class DxPage;
class EtcPage;
class Page4V;
class SoundPage;
class TimePage;
class MovPage;
class RmPage;
} // namespace opt

namespace plat::wm {
class IWMCodecInfo3;
struct GUID;
} // namespace plat::wm

namespace plat {
class TButton;
class TImage;
class TPageControl;
class TTabSheet;
class TTimer;
} // namespace plat

// What the window reaches outside itself; the defaults are the program's
// own (hot keys, 3D engine, desktop opener, registry of the platform).
struct OptionWinHooks {
    std::function<bool()> registerHotKeys;
    std::function<void()> unregisterHotKeys;
    std::function<void(int32_t corner, int32_t marginX, int32_t marginY)> engineSetOsd;
    std::function<void(const std::string& address)> openAddress;
    static OptionWinHooks Defaults();
};

// The page groups' flags.
enum OptionGroup : int {
    kGroupVideo = 1,
    kGroupImage = 2,
    kGroupAudio = 3,
    kGroupMouse = 4,
    kGroupControl = 5,
    kGroupTime = 6,
    kGroupHotKey = 7,
    kGroupSound = 8,
    kGroupEtc = 9,
    kGroupDx = 10,
    kGroup3D = 11,
    kGroupLogo = 12,
    kGroupAsf = 13,
    kGroupRm = 14,
    kGroupMov = 15,
    kGroupAvi = 16,
    kGroupSize = 17,
    kGroup4V = 18,
    kGroupPresets = -1, // the presets sub-page: loads the four codec groups
    kGroupNone = 0,     // the about page
};

// Sent when the desktop composition changed (a compositing manager came or went).
constexpr plat::UINT WM_DWMCOMPOSITIONCHANGED = 0x031E;

class TOptionWin : public plat::TForm {
public:
    explicit TOptionWin(plat::TComponent* owner, OptionWinHooks hooks = OptionWinHooks::Defaults());
    ~TOptionWin() override;

    // The opener's page choice before the window shows; quiet (no load).
    void ChoosePage(const std::string& mainPage, const std::string& subPage);

    // The group the visible page selects, and its steps.
    int VisibleGroup() const;
    std::string VisibleSubPage() const;
    using plat::TForm::Loaded; // the component's, beside the groups'
    bool Loaded(int group) const { return m_flags.Loaded(group); }
    bool VisibleDiffers();
    const opt::PageGroup& Group(int flag) const;
    // Loads one group (and, for the presets page, its four).
    void LoadGroupOf(int group);

    // Handlers of the layout.
    void FormShow(plat::TObject* Sender);
    void FormDestroy(plat::TObject* Sender);
    void FirstTimerTimer(plat::TObject* Sender);
    void PageCtlChange(plat::TObject* Sender);
    void OkClick(plat::TObject* Sender);
    void DefaultButClick(plat::TObject* Sender);
    void HelpButClick(plat::TObject* Sender);
    void HomePageLinkClick(plat::TObject* Sender);
    void MasterMailLinkClick(plat::TObject* Sender);
    void TrackBarDefaultChangeEvent(plat::TObject* Sender);
    void CSpinEditDefaultChangeEvent(plat::TObject* Sender);
    void JpgCompQualityKeyPress(plat::TObject* Sender, char& Key);
    void ColorSetComDrawItem(plat::TObject* Control, int Index, const plat::TRect& Rect, int State);
    // The Default-button refresh family.
    void VideoDefaultClickEvent(plat::TObject* Sender);
    void ColorSetComChange(plat::TObject* Sender);
    void ImageDefaultClickEvent(plat::TObject* Sender);
    void SizeDefaultClickEvent(plat::TObject* Sender);
    void ControlDefaultClickEvent(plat::TObject* Sender);
    void HotKeyDefaultClickEvent(plat::TObject* Sender);
    void EtcDefaultClickEvent(plat::TObject* Sender);
    void DXDefaultClickEvent(plat::TObject* Sender);
    void OVTDefaultClickEvent(plat::TObject* Sender);
    void AsfDefaultClickEvent(plat::TObject* Sender);
    void MovDefaultClickEvent(plat::TObject* Sender);
    void RmDefaultClickEvent(plat::TObject* Sender);
    void Default4VClickClick(plat::TObject* Sender);
    void AviDefaultClickEvent(plat::TObject* Sender);
    void AudioDefaultClickEvent(plat::TObject* Sender);
    void Mp3EncModeGpDefaultClickEvent(plat::TObject* Sender);
    // The author pages' refresh: the preview when it shows, then the Default button.
    void LogoDefaultClickEvent(plat::TObject* Sender);
    void LogoChkBoxDefaultClickEvent(plat::TObject* Sender);
    // The pages (options/pages/), each with its rows and handlers.
    opt::VideoPage& Video() const { return *m_video; }
    opt::PresetPage& Presets() const { return *m_presets; }
    opt::ImagePage& Image() const { return *m_image; }
    opt::SizePage& Size() const { return *m_size; }
    opt::ControlPage& Control() const { return *m_control; }
    opt::HotKeyPage& HotKeys() const { return *m_hotKeys; }
    opt::Page3D& ThreeD() const { return *m_3d; }
    opt::AviPage& Avi() const { return *m_avi; }
    opt::AudioPage& Audio() const { return *m_audio; }
    opt::LogoPage& Logo() const { return *m_logo; }
    opt::MousePage& Mouse() const { return *m_mouse; }
    opt::AsfPage& Asf() const { return *m_asf; }
    opt::EtcPage& Etc() const { return *m_etc; }
    opt::DxPage& Dx() const { return *m_dx; }
    opt::Page4V& Aero() const { return *m_4v; }
    opt::SoundPage& Sound() const { return *m_sound; }
    opt::TimePage& Time() const { return *m_time; }
    opt::MovPage& Mov() const { return *m_mov; }
    opt::RmPage& Rm() const { return *m_rm; }
    // Every page, in the order their groups are built.
    std::vector<opt::GroupPage*> Pages() const;
    // The MOV page's audio codec ('tam3' is MP3) and the bit rate it shows.
    uint32_t MovAudioCodecCode = 0;
    int32_t MovAudioBpsShown = 20000;
    // The QuickTime encoder and codec lists of the MOV pages, the RM codec ids.
    std::shared_ptr<struct MovRmPageState> MovRm;
    // The preview follows the visible page (page change) and goes with the window (destroy).
    bool LogoPreviewPlacePending = false;
    // A mouse-page swatch took a new colour (the mouse pages redraw their previews); null: nothing more.
    std::function<void(const std::string& swatch)> MouseSwatchChanged;

    // What the window reaches outside itself.
    const OptionWinHooks& Hooks() const { return m_hooks; }
    // Stores one group when it was loaded (the hot-key page stores its own on OK).
    void SaveGroupOf(int group);
    // The Default button's state from the group's Differs for the visible sub-page.
    void RefreshDefault(int group);

    plat::TPageControl* PageCtl = nullptr;
    plat::TPageControl* PageCtlVideo = nullptr;
    plat::TPageControl* PageCtlAudio = nullptr;
    plat::TButton* DefaultBut = nullptr;
    plat::TButton* Ok = nullptr;
    plat::TTimer* FirstTimer = nullptr;

    bool FirstShowPending = false;
    bool FirstTimerDone = false;
    int32_t OsdCorner = 0;
    std::array<int32_t, 4> DisplayMode{}; // bits, width, height, frequency
    TCompConfig* CompConfig() const { return m_compConfig.get(); }
    // The copy of a live-edited wave format taken as the window opened
    // (0 AVI, 1 WMV, 2 RM, 3 MOV, 4 MP3, 5 OGG).
    const uint8_t* SavedWaveFormat(int i) const { return m_savedWaveFormats.at(size_t(i)).data(); }

    // A control by name and kind (FormLoadError when it is not there).
    template <class T>
    T* C(const std::string& name) const
    {
        return Find<T>(name);
    }

private:
    void BuildGroups();
    void HideUnofferedControls();
    void FitToTexts();
    void SetStartingPages();
    int GroupFor(const plat::TTabSheet* main, const plat::TTabSheet* sub) const;
    plat::TTabSheet* VisibleSub() const;

    OptionWinHooks m_hooks;
    std::unique_ptr<opt::VideoPage> m_video;
    std::unique_ptr<opt::PresetPage> m_presets;
    std::unique_ptr<opt::ImagePage> m_image;
    std::unique_ptr<opt::SizePage> m_size;
    std::unique_ptr<opt::ControlPage> m_control;
    std::unique_ptr<opt::HotKeyPage> m_hotKeys;
    std::unique_ptr<opt::Page3D> m_3d;
    std::unique_ptr<opt::AviPage> m_avi;
    std::unique_ptr<opt::AudioPage> m_audio;
    std::unique_ptr<opt::LogoPage> m_logo;
    std::unique_ptr<opt::MousePage> m_mouse;
    std::unique_ptr<opt::EtcPage> m_etc;
    std::unique_ptr<opt::DxPage> m_dx;
    std::unique_ptr<opt::Page4V> m_4v;
    std::unique_ptr<opt::SoundPage> m_sound;
    std::unique_ptr<opt::TimePage> m_time;
    std::unique_ptr<opt::AsfPage> m_asf;
    std::unique_ptr<opt::MovPage> m_mov;
    std::unique_ptr<opt::RmPage> m_rm;
    std::unique_ptr<plat::CompositionWatch> m_compositionWatch;
    opt::PageFlags m_flags;
    std::map<int, opt::PageGroup> m_groups;
    std::unique_ptr<TCompConfig> m_compConfig;
    // The values that change while the window is open, as they were.
    std::array<std::array<uint8_t, kWaveFormatBlockBytes>, 6> m_savedWaveFormats{};
    uint16_t m_savedMp3Bitrate = 0, m_savedOggBitrate = 0, m_savedOggQuality = 0;
    int32_t m_savedRmAudioBps = 0;
    bool m_destroyed = false;
};

extern TOptionWin* OptionWin;

namespace opt {
// Shows the picture `file` of the program's Bitmaps folder in `image`, its
// bottom-left colour see-through; false (the image empty) when it is missing.
bool ShowShippedPicture(plat::TImage& image, const std::string& file);
} // namespace opt
