#pragma once
// The options window: every setting of the program, edited on pages that
// are bound to the settings lazily in page groups (options/PageBinding.h).
// A group is filled the first time one of its pages shows, stored on OK
// only when it was filled; Cancel puts back the values the window may have
// changed while open. The opener builds the window, may pick a page, runs
// it modally, reads `Ok->Tag()` (1 after OK) and frees it; the window's
// destroy step remembers the pages and registers the hot keys again.
//
// The class keeps one header; its code is split by page into
// options/OptionWin*.cpp and options/pages/. UI thread only.

#include "core/Settings.h"
#include "options/PageBinding.h"
#include "platform/vcl/Form.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class TCompConfig;

namespace opt {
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

class TOptionWin : public plat::TForm {
public:
    explicit TOptionWin(plat::TComponent* owner, OptionWinHooks hooks = OptionWinHooks::Defaults());
    ~TOptionWin() override;

    // The opener's page choice before the window shows; quiet (no load).
    void ChoosePage(const std::string& mainPage, const std::string& subPage);

    // The group the visible page selects, and its steps.
    int VisibleGroup() const;
    std::string VisibleSubPage() const;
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
    // Page handlers.
    void CapFpsGpClick(plat::TObject* Sender);
    void CapFpsHighGpClick(plat::TObject* Sender);
    void SetSysColor16Click(plat::TObject* Sender);
    void TestVideoCapSpeedClick(plat::TObject* Sender);
    void OVTOsdPosLTClick(plat::TObject* Sender);
    void OVTOsdDefaultClickEvent(plat::TObject* Sender);
    void OVTFileNameTypeGpClick(plat::TObject* Sender);
    void ImgSaveFmtGpClick(plat::TObject* Sender);
    void ResampleTypeGpClick(plat::TObject* Sender);
    void ResampleKeepRatioGpClick(plat::TObject* Sender);
    // AVI page handlers (options/pages/AviPages.cpp).
    void CompOptSetClick(plat::TObject* Sender);
    void CompDefaultSetClick(plat::TObject* Sender);
    void CompConfigureSetClick(plat::TObject* Sender);
    void BtnAVIVideoCodecDefaultClick(plat::TObject* Sender);
    void AVIVideoAutoOptUseChkClick(plat::TObject* Sender);
    void SetAVIVideoAutoOptButClick(plat::TObject* Sender);
    void AviDefaultClickEvent(plat::TObject* Sender);
    void AviAudioSetButClick(plat::TObject* Sender);
    void UseMP3InAviChkClick(plat::TObject* Sender);
    // The AVI group's codec operations: each changes AviCompressOptions at once.
    bool AviPageChanged();
    void ChooseAviCodec();
    void RecommendAviCodec();
    void ApplyAviCodecDefaults();
    void ConfigureAviCodec();
    // After a codec operation; `keepChosenValues`: the user set quality, key
    // frames and state for the new codec, so its defaults are not applied.
    void AviCodecChanged(uint32_t previous, bool keepChosenValues = false);
    void ShowAviCodecName();
    void ShowAviCodecValues();
    void ShowAviCodecColors();
    void UpdateAviAutoOptions();
    void OpenAviAutoBitrateDialog();
    // Presets page handlers (options/pages/PresetPages.cpp).
    void VideoPresetSetBtnClickEvent(plat::TObject* Sender);
    void VideoPresetPriorityGnrBtnClick(plat::TObject* Sender);
    void VideoPresetSpdQTrackChange(plat::TObject* Sender);
    // The presets engine: track 0 speed/quality, 1 codec generation, 2 size
    // (automatic bit-rate level); k 0..6 the priority buttons.
    void ApplyPresetTrack(int track, bool reset);
    void ReadPresetTrack(int track);
    bool PresetTrackChanged(int track);
    bool IsPriorityPreset(int k);
    void ApplyPriorityPreset(int k);
    void DescribePresetTrack(int track);
    void FillPresetMemo(int last);
    // The presets page's rows of the Video group (its Differs and Default).
    opt::BindingRow PresetRow();
    // The WMV and marker group (options/pages/AsfPages.h).
    opt::AsfPage& Asf() const { return *m_asf; }
    // The etc, DX and composition groups (options/pages/).
    opt::EtcPage& Etc() const { return *m_etc; }
    opt::DxPage& Dx() const { return *m_dx; }
    opt::Page4V& Aero() const { return *m_4v; }
    opt::SoundPage& Sound() const { return *m_sound; }
    opt::TimePage& Time() const { return *m_time; }
    // The MOV and RM groups (options/pages/MovRmPages.h).
    opt::MovPage& Mov() const { return *m_mov; }
    opt::RmPage& Rm() const { return *m_rm; }
    // The MOV page's audio codec ('tam3' is MP3) and the bit rate it shows.
    uint32_t MovAudioCodecCode = 0;
    int32_t MovAudioBpsShown = 20000;
    // The QuickTime encoder and codec lists of the MOV pages, the RM codec ids.
    std::shared_ptr<struct MovRmPageState> MovRm;
    // Audio page handlers (options/pages/AudioPages.cpp).
    void AudioRecChkClick(plat::TObject* Sender);
    void WaveInDeviceChange(plat::TObject* Sender);
    void MixedButClick(plat::TObject* Sender);
    void MicrophoneButClick(plat::TObject* Sender);
    void AudioSourceButClick(plat::TObject* Sender);
    void MP3AudioSetButClick(plat::TObject* Sender);
    void OggAudioSetButClick(plat::TObject* Sender);
    void AudioDefaultClickEvent(plat::TObject* Sender);
    void Mp3EncModeGpDefaultClickEvent(plat::TObject* Sender);
    // The device page's steps: the list keeps each item's device id (-1 for
    // the system playback, the first item).
    void FillWaveInDevices(int32_t id);
    void RefreshAudioSourceButtons();
    void SelectAllSoundsSource();
    void SelectMicrophoneSource();
    void OpenAudioSourceWindow();
    // Logo, stamp and media information page handlers (options/pages/LogoPages.cpp).
    void LogoDefaultClickEvent(plat::TObject* Sender);
    void LogoChkBoxDefaultClickEvent(plat::TObject* Sender);
    void LogoFontSetClick(plat::TObject* Sender);
    void LogoImageFileSetClick(plat::TObject* Sender);
    void LogoImageClearClick(plat::TObject* Sender);
    void LogoStrAddChkClick(plat::TObject* Sender);
    void DateStrAddChkClick(plat::TObject* Sender);
    void LogoPositionLTClick(plat::TObject* Sender);
    void LogoHorzGpClick(plat::TObject* Sender);
    void DateFormatComChange(plat::TObject* Sender);
    void DateSeparatorComChange(plat::TObject* Sender);
    void TimeFormatComChange(plat::TObject* Sender);
    void MarkShpLMouseDown(plat::TObject* Sender, plat::TMouseButton Button, plat::TShiftState Shift, int X, int Y);
    bool LogoPageChanged();
    void ShowLogoThumbnail();
    // The preview follows the visible page (page change) and goes with the window (destroy).
    void LogoPreviewFollowPage();
    bool LogoPreviewPlacePending = false;
    // A mouse-page swatch took a new colour (the mouse pages redraw their previews); null: nothing more.
    std::function<void(const std::string& swatch)> MouseSwatchChanged;
    // The mouse pages' group (options/pages/MousePages.h).
    opt::MousePage& Mouse() const { return *m_mouse; }

    // Steps the pages share with the frame.
    bool SaveHotKeyPage();
    void SyncFpsGroups();
    void ShowDisplayColorDepth();
    void ChangeDisplayColorDepth(int bits);
    // The Default button's state from the group's Differs for the visible sub-page.
    void RefreshDefault(int group);
    // Steps one page family offers the others (each defined in its family's file).
    void ShowAudioSetInfo();                 // AudioPages.cpp: every audio format text
    void ChooseAviAudioFormat();             // AudioPages.cpp
    void ChoosePcmAudioFormat(int kind);     // AudioPages.cpp: 1 WMV, 2 RM, 3 MOV
    void ChooseMp3Format();                  // AudioPages.cpp
    void RefreshPresets();                   // PresetPages.cpp: when the presets page shows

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
    opt::PageGroup VideoGroup();
    opt::PageGroup ImageGroup();
    opt::PageGroup SizeGroup();
    opt::PageGroup ControlGroup();
    opt::PageGroup HotKeyGroup();
    opt::PageGroup Group3D();
    // Each page family adds its handlers to the layout's table.
    opt::PageGroup AviGroup();
    static void AddAviHandlers(plat::HandlerTable& table);
    static void AddPresetHandlers(plat::HandlerTable& table);
    opt::PageGroup AudioGroup();
    static void AddAudioHandlers(plat::HandlerTable& table);
    opt::PageGroup LogoGroup();
    static void AddLogoHandlers(plat::HandlerTable& table);
    void HideUnofferedControls();
    void SetStartingPages();
    int GroupFor(const plat::TTabSheet* main, const plat::TTabSheet* sub) const;
    plat::TTabSheet* VisibleSub() const;

    OptionWinHooks m_hooks;
    std::unique_ptr<opt::MousePage> m_mouse;
    std::unique_ptr<opt::EtcPage> m_etc;
    std::unique_ptr<opt::DxPage> m_dx;
    std::unique_ptr<opt::Page4V> m_4v;
    std::unique_ptr<opt::SoundPage> m_sound;
    std::unique_ptr<opt::TimePage> m_time;
    std::unique_ptr<opt::AsfPage> m_asf;
    std::unique_ptr<opt::MovPage> m_mov;
    std::unique_ptr<opt::RmPage> m_rm;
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
