#pragma once
// The program-wide settings: one variable per setting, read and written
// directly by name. LoadSettings fills them once at start, SaveSettings writes
// them back to the registry (HKCU "Software\\Velmora\\Orvanta\\").
//
// Threads: the variables are not locked. Load, save and every change run on
// the user-interface thread; other threads only read values that stay put
// while a capture runs.

#include "core/ServiceSlot.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace plat {
class IRegistry;
}

// The video compressor choice for AVI output, held by value. Stored as a
// 44-byte record of eleven little-endian 32-bit fields, written and read field
// by field; the pointer fields are never stored.
struct AVICOMPRESSOPTIONS {
    uint32_t fccType = 0;
    uint32_t fccHandler = 0; // first character in the low byte; "DIB "/"dib " = uncompressed
    uint32_t dwKeyFrameEvery = 0;
    uint32_t dwQuality = 0;
    uint32_t dwBytesPerSecond = 0;
    uint32_t dwFlags = 0;
    uint32_t lpFormat = 0; // unused here; kept as a 32-bit slot of the stored record
    uint32_t cbFormat = 0;
    // The compressor's state block: zero-filled by calloc (AllocCompressParms),
    // released with free (FreeCompressParms); owned by this record.
    uint8_t* lpParms = nullptr;
    uint32_t cbParms = 0;
    uint32_t dwInterleaveEvery = 0;
};

inline constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

inline constexpr size_t kCompressOptionsBytes = 44;
inline constexpr size_t kWaveFormatBlockBytes = 129;
inline constexpr uint16_t kWaveFormatPcm = 1;
inline constexpr uint16_t kWaveFormatMpegLayer3 = 0x55;
// A larger stored codec state size is taken as no state: the size comes from
// the registry and sizes an allocation.
inline constexpr uint32_t kMaxCodecStateBytes = 1u << 20;

// The format tag of a 129-byte wave-format block (its first two bytes).
uint16_t WaveFormatTagOf(const uint8_t* block);

// ---- the settings, in the order SaveSettings writes them ----
// 3D drawing
extern int32_t DxPrecType;
extern bool DxKeepStopImage;
extern bool DxAllDrawWait;
extern bool DxFormatCtl;
extern int32_t DxFmtCtlBits;

// Output file names
extern int32_t FileNameType;
extern int32_t FileDateTimeSym;

// On-screen display of the 3D engine
extern int32_t OsdPos;
extern int32_t OsdMarginX;
extern int32_t OsdMarginY;

// Main window
// ShowMainMenu, MainWinTop and MainWinLeft mirror the main form (see SettingsEnv).
extern bool ShowMainMenu;
extern std::string LanguageFile;
extern int32_t MainWinTop;
extern int32_t MainWinLeft;

// Capture region, folder and basic format
extern int32_t CapAreaTop;
extern int32_t CapAreaLeft;
extern int32_t CapAreaWidth;
extern int32_t CapAreaHeight;
extern std::string SaveFolder;
extern std::string Target3DName;
extern int32_t CapColorBits;
extern int32_t CapFps;

// AVI video compressor
extern AVICOMPRESSOPTIONS AviCompressOptions;
// The record's state block and its size, under their own names.
extern uint8_t*& AviCodecState;
extern uint32_t& AviCodecStateSize;

// Audio formats
// Each points at a 129-byte block owned by the core for the whole run: copy
// into the block, never replace or free the pointer.
extern uint8_t* const AviWaveFormat;
extern uint8_t* const AsfWaveFormat;
extern uint8_t* const RmWaveFormat;
extern uint8_t* const MovWaveFormat;
extern uint8_t* const Mp3WaveFormat;
extern uint8_t* const OggWaveFormat;

// MP3 and Ogg encoding, audio recording
extern uint16_t Mp3Bitrate;
extern uint16_t Mp3EncModeAvi;
extern uint16_t Mp3EncModeMov;
extern uint16_t Mp3EncModeMp3;
extern uint16_t OggBitrate;
extern uint16_t OggQuality;
extern bool OggVbrQualityMode;
extern bool UseMp3InAvi;
extern bool AudioRec;

// Capture control, time limits, audio device
extern int32_t WinAreaInside;
extern bool AutoBreakCheck;
extern bool DelayStart;
extern int32_t StartDelaySecs;
extern bool TimeLenLimit;
extern int32_t TimeLengthLimit;
extern int32_t TimeLimitTotal;
extern int32_t TimeLimitType;
extern bool EndTimeShutdown;
extern bool ForceShutdown;
extern int32_t WaveInDeviceId;

// Hot keys
extern uint16_t StartHotKey;
extern uint16_t StopHotKey;
extern uint16_t PauseHotKey;
extern uint16_t AreaViewHotKey;
extern uint16_t AsfMarkerHotKey;
extern uint16_t FpsUpHotKey;
extern uint16_t FpsDownHotKey;
extern uint16_t DrawModeHotKey;

// Window hiding and mouse
extern bool CapAutoHide;
extern bool MouseCursorAdd;
extern bool MouseMarkAdd;
extern bool MouseRingsAdd;
extern bool MouseHighlight;
extern int32_t MarkColorL;
extern int32_t MarkColorR;
extern int32_t HighlightCircleColor;
extern int32_t HighlightCircleRadius;

// Sounds and media information
extern bool UseStartSound;
extern bool UseStopSound;
extern bool UsePauseSound;
extern bool UseResumeSound;
extern std::string StartSoundFile;
extern std::string StopSoundFile;
extern std::string PauseSoundFile;
extern std::string ResumeSoundFile;
extern std::string MediaTitle;
extern std::string MediaAuthor;
extern std::string MediaCopyright;
extern std::string MediaInformation;
extern std::string MediaDescription;
extern bool MouseSoundAdd;
extern std::string ClickSoundFile;

// Output type, area window, mouse tracking
extern int32_t CapTypeCode;
extern bool AreaMoveable;
extern bool AreaStayOnTop;
extern bool MouseTracking;
extern int32_t MouseTrackingInterval;

// AVI options
extern bool AviOpenDml;
extern bool AviVideoAutoOpt;
extern int32_t AviCodecSpeed;
extern int32_t AviAutoBpsLevel;

// Images and resizing
extern int32_t ImgSaveFmt;
extern int32_t JpgQuality;
extern int32_t ResampleType;
extern int32_t ResamplePercent;
extern int32_t ResampleWidth;
extern int32_t ResampleHeight;
extern bool ResampleKeepRatio;

// Process priority
extern int32_t ProcessPriority;
extern bool PriorityBelowNormal;

// Date-time stamp
extern bool DateStampAdd;
extern int32_t DateStampType;
extern std::string DateFormat;
extern std::string TimeFormat;
extern bool DateShadow;
extern int32_t DateShadowSize;
extern bool DateOutline;
extern int32_t DateShadowColor;
extern int32_t DateOutlineColor;
extern int32_t DateAlignH;
extern int32_t DateAlignV;
extern int32_t DateEdgeMarginX;
extern int32_t DateEdgeMarginY;
extern std::string DateFontName;
extern int32_t DateFontSize;
extern int32_t DateFontColor;
extern int32_t DateFontStyle;

// Logo
extern bool LogoAdd;
extern std::string LogoText;
extern std::string LogoImagePath;
extern bool LogoImageGrayscale;
extern int32_t LogoImageOpacity;
extern int32_t LogoImageScale;
extern bool LogoImageOutline;
extern int32_t LogoImageAccuracy;
extern int32_t LogoImageLightColor;
extern int32_t LogoImageLighting;
extern bool LogoImageInvert;
extern bool LogoTextShadow;
extern int32_t LogoTextShadowSize;
extern bool LogoTextOutline;
extern int32_t LogoTextShadowColor;
extern int32_t LogoTextOutlineColor;
extern bool LogoImageTransparent;
extern int32_t LogoAlignH;
extern int32_t LogoAlignV;
extern int32_t LogoEdgeMarginX;
extern int32_t LogoEdgeMarginY;
extern int32_t LogoTextSpacing;
extern int32_t LogoTextVertPos;
extern std::string LogoFontName;
extern int32_t LogoFontSize;
extern int32_t LogoFontColor;
extern int32_t LogoFontStyle;

// Windows Media
extern std::string AsfVideoCodecName;
extern bool AsfScreenCodec;
extern int32_t AsfVideoCodecId;
extern std::string AsfAudioCodecName;
extern std::string AsfAudioFormatName;
extern int32_t AsfAudioFormatIndex;
extern int32_t AsfAudioBps;
extern int32_t AsfAudioCodecId;
extern int32_t AsfVideoBps;
extern int32_t AsfEncodingModeV;
extern int32_t AsfEncodingModeA;
extern int32_t AsfVbrQuality;
extern int32_t AsfAudioFmtQuality;
extern int32_t AsfSmoothness;
extern int32_t AsfKeyInterval;
extern int32_t AsfUncFormat;
extern int32_t AsfCodecSpeed;
extern std::string AsfMarkerName;
// The help server (http or https, e.g. "https://help.example.org"); empty:
// the help page installed beside the program.
extern std::string HelpHost;
extern bool AsfVideoAutoOpt;
extern int32_t AsfAutoBpsLevel;

// System, drawing mode, lossless codec, image palette
extern bool StopScreenSaver;
extern bool AdjustAreaSizeAuto;
extern int32_t AudioBufBlockType;
extern bool MustSup256Color;
extern int32_t CapCopyMethod;
extern bool DrawModeEnabled;
extern bool DModeShareOpts;
extern int32_t DModeBeginTool;
extern int32_t StretchModeType;
extern int32_t TqmxEncType;
extern bool ImgOptimizedPalette;
extern bool ImageDither;
extern int32_t AviCodecColorMask;

// RealMedia
extern int32_t RmEncodingTypeV;
extern int32_t RmVideoCodecId;
extern int32_t RmAudioCodecId;
extern int32_t RmAvgBps;
extern int32_t RmMaxBps;
extern int32_t RmVbrQuality;
extern int32_t RmAudioBps;
extern int32_t RmKeyInterval;
extern int32_t RmVideoEncodingMode;
extern int32_t RmAudioEncodingMode;
extern int32_t RmAudioBitrateType;
extern std::string RmVideoCodecName;
extern std::string RmAudioCodecName;
extern bool RmVideoAutoOpt;
extern int32_t RmAutoBpsLevel;
extern int32_t RmCodecSpeed;

// QuickTime
extern int32_t MovAvgBps;
extern int32_t MovVideoMode;
extern int32_t MovKeyInterval;
extern int32_t MovVideoCodecType;
extern int32_t MovAudioCodecType;
extern int32_t MovAudioBps;
extern std::string MovVideoCodecName;
extern std::string MovAudioCodecName;
extern bool MovVideoAutoOpt;
extern int32_t MovAutoBpsLevel;
extern int32_t MovCodecSpeed;

// Vista or later only
extern int32_t WinAeroOffType;
extern int32_t RunAsAdminType;

// ---- kept beside the settings, never stored ----
extern int32_t CapAreaType; // set to 0 by the load
extern int32_t AsfTotalBps; // AsfVideoBps + AsfAudioBps, computed by the load

// ---- load and save ----

// What the load and the save need of the rest of the program. Every hook is
// an optional slot of the program-services bundle (InstalledSettingsEnv() is
// its member; app/main.cpp fills it, the main window adds its form): the
// start-up check lists it, and the text beside it says what the load does
// while it is empty. A test may make an environment of its own and fill
// only the hooks it needs.
struct SettingsEnv {
private:
    ServiceSlotList m_slots; // first: the slots below enter it as they are made

public:
    SettingsEnv() = default;
    SettingsEnv(const SettingsEnv&) = delete;
    SettingsEnv& operator=(const SettingsEnv&) = delete;

    OptionalSlot<plat::IRegistry*> registry{
        m_slots, "settings registry",
        "the platform's registry layer"};

    // Program folder with a trailing '/' (GetAppDir).
    OptionalSlot<std::function<std::string()>> appDir{m_slots, "settings program folder",
                                                      "the folder of /proc/self/exe"};
    // The user's documents folder; an empty answer counts as none.
    OptionalSlot<std::function<std::string()>> documentsFolder{m_slots, "settings documents folder",
                                                               "$HOME, else \"/\""};
    // CreateDirTree.
    OptionalSlot<std::function<bool(const std::string&)>> createDirTree{m_slots, "settings folder maker",
                                                                        "std::filesystem::create_directories"};
    // Current directory get and set.
    OptionalSlot<std::function<std::string()>> currentDir{m_slots, "settings current folder", "getcwd"};
    OptionalSlot<std::function<bool(const std::string&)>> setCurrentDir{m_slots, "settings current folder change",
                                                                        "chdir"};
    // Primary screen size in pixels.
    OptionalSlot<std::function<int32_t()>> screenWidth{
        m_slots, "settings screen width",
        "the main window's position is not clamped to the screen, and a missing left position becomes 10"};
    OptionalSlot<std::function<int32_t()>> screenHeight{
        m_slots, "settings screen height", "the main window's position is not clamped to the screen"};

    // The main form; the main window installs these while it exists.
    static constexpr const char* kFormFallBack =
        "before the main form exists: ShowMainMenu, MainWinTop and MainWinLeft stand alone as plain variables";
    OptionalSlot<std::function<int32_t()>> formTop{m_slots, "settings main form top", kFormFallBack};
    OptionalSlot<std::function<int32_t()>> formLeft{m_slots, "settings main form left", kFormFallBack};
    OptionalSlot<std::function<int32_t()>> formWidth{m_slots, "settings main form width", kFormFallBack};
    OptionalSlot<std::function<bool()>> formHasMenu{m_slots, "settings main form menu bar", kFormFallBack};
    OptionalSlot<std::function<void(int32_t)>> setFormTop{m_slots, "settings main form top change", kFormFallBack};
    OptionalSlot<std::function<void(int32_t)>> setFormLeft{m_slots, "settings main form left change", kFormFallBack};
    OptionalSlot<std::function<void()>> removeFormMenu{m_slots, "settings main form menu bar removal", kFormFallBack};

    // GetDisplayVendorId: the primary adapter's vendor as four characters, low
    // byte first ("10DE" = 0x45443031).
    OptionalSlot<std::function<uint32_t()>> displayVendorId{
        m_slots, "settings display vendor", "vendor 0: the migration takes no adapter-specific step"};
    // ChooseDefaultCodec with only-if-uncompressed set.
    OptionalSlot<std::function<void(AVICOMPRESSOPTIONS&)>> chooseDefaultCodecIfUncompressed{
        m_slots, "settings default AVI compressor choice",
        "taken as no MPEG-4 compressor installed: the AVI compressor record stays as it is"};
    // AllocCompressParms (field, size).
    OptionalSlot<std::function<void(uint8_t*&, uint32_t)>> allocCompressParms{
        m_slots, "settings codec state allocation", "free, then a zero-filled calloc"};
    // SetPcmFormat (block, rate) and SetDefaultPcmFormat (block, 22050 Hz).
    OptionalSlot<std::function<void(uint8_t*, uint32_t)>> setPcmFormat{
        m_slots, "settings PCM format", "stereo 16-bit PCM written into the block by the settings load"};
    OptionalSlot<std::function<void(uint8_t*)>> setDefaultPcmFormat{
        m_slots, "settings default PCM format", "stereo 16-bit PCM at 22050 Hz written by the settings load"};

    // Windows Media defaults (ChooseDefaultWmVideoCodec; ChooseDefaultWmAudioCodec,
    // WexSetCodecEnumeration and ChooseDefaultWmAudioFormat on one codec-information
    // object). Empty: the outputs keep the values below.
    struct WmVideoChoice {
        int32_t codecIndex = -1;
        std::string codecName;
    };
    struct WmAudioChoice {
        int32_t codecIndex = -1;
        std::string codecName;
        int32_t formatIndex = -1;
        std::string formatName;
        int32_t bitrate = 32000;
    };
    OptionalSlot<std::function<WmVideoChoice()>> chooseDefaultWmVideo{
        m_slots, "settings default Windows Media video codec",
        "no codec-information object: no video codec is chosen (index -1, no name)"};
    OptionalSlot<std::function<WmAudioChoice()>> chooseDefaultWmAudio{
        m_slots, "settings default Windows Media audio codec",
        "no codec-information object: no audio codec or format is chosen, 32000 bit/s"};

    // TQtEncoderClass::GetDefaultCodec of a temporary TQtMp3EncoderClass: kind
    // 1 audio, 2 video; gives the FourCC (0 for none) and sets the name when it
    // has one.
    OptionalSlot<std::function<uint32_t(int32_t kind, std::string& name)>> movDefaultCodec{
        m_slots, "settings default QuickTime codecs", "no QuickTime codec is chosen (FourCC 0, name untouched)"};

    const ServiceSlotList& Slots() const { return m_slots; }
    // Empties every hook.
    void Clear()
    {
        for (ServiceSlotBase* slot : m_slots)
            slot->Clear();
    }
};

// The environment used by the overloads without one: the `settings` member of
// the program-services bundle, which app/main.cpp fills (the main window adds
// its form members).
SettingsEnv& InstalledSettingsEnv();

// Fills every setting from the registry with its default, corrections and
// version migration; copies "InstPath" from HKLM to HKCU; writes the current
// version. Never fails: each value is read in a step of its own.
void LoadSettings(const SettingsEnv& env);
void LoadSettings();
// Writes every setting in its fixed order; a failed write is skipped. Changes
// SaveFolder when it is empty and AviCodecStateSize when the state cannot be written.
void SaveSettings(const SettingsEnv& env);
void SaveSettings();

// The stored version's migration steps (every step whose bound lies above
// storedVersion, in order). Called by LoadSettings.
void MigrateSettings(int32_t storedVersion, const SettingsEnv& env);

// Every setting back to its plain default (no corrections), the codec state
// released and the wave-format blocks zeroed: the state before a load.
void ResetSettingsToDefaults();

// One value under the settings key of HKCU; true when written, false when the
// write failed (which goes no further).
bool RegWriteInteger(plat::IRegistry& reg, const std::string& valueName, int32_t value);
bool RegWriteBool(plat::IRegistry& reg, const std::string& valueName, bool value);
bool RegWriteString(plat::IRegistry& reg, const std::string& valueName, const std::string& value);
bool RegWriteBinary(plat::IRegistry& reg, const std::string& valueName, const void* data, size_t size);

inline constexpr const char* kSettingsKey = "Software\\Velmora\\Orvanta\\";
inline constexpr const char* kSettingsVersionValueName = "894510675120167896098101078731";
inline constexpr int32_t kSettingsVersion = 9000;
