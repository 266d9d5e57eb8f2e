// The settings variables and the one table that drives their load, save,
// defaults and corrections.
#include "core/SettingsCatalogue.h"

#include "core/RunState.h"
#include "core/SettingsContext.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>
#include <string_view>

// ---- the variables (their defaults come from the table below) ----
// 3D drawing
int32_t DxPrecType;
bool DxKeepStopImage;
bool DxAllDrawWait;
bool DxFormatCtl;
int32_t DxFmtCtlBits;

// Output file names
int32_t FileNameType;
int32_t FileDateTimeSym;

// On-screen display of the 3D engine
int32_t OsdPos;
int32_t OsdMarginX;
int32_t OsdMarginY;

// Main window
bool ShowMainMenu;
// Holds a path directly inside the program's Language folder or nothing at all once its correction
// has run; any other stored path is emptied there.
std::string LanguageFile;
// While the main form exists the form's own position wins: the load pushes the corrected value to
// the form, and the save reads the form back into this variable and MainWinLeft before they are
// written.
int32_t MainWinTop;
int32_t MainWinLeft;

// Capture region, folder and basic format
int32_t CapAreaTop;
int32_t CapAreaLeft;
int32_t CapAreaWidth;
int32_t CapAreaHeight;
// Its row is read ahead of the capture region although it is written after it. The correction of
// this value also creates the folder and makes it the current directory, so relative paths met
// later in the same load resolve against it.
std::string SaveFolder;
std::string Target3DName;
int32_t CapColorBits;
int32_t CapFps;

// MP3 and Ogg encoding, audio recording
uint16_t Mp3Bitrate;
uint16_t Mp3EncModeAvi;
uint16_t Mp3EncModeMov;
uint16_t Mp3EncModeMp3;
uint16_t OggBitrate;
uint16_t OggQuality;
bool OggVbrQualityMode;
bool UseMp3InAvi;
bool AudioRec;

// Capture control, time limits, audio device
int32_t WinAreaInside;
bool AutoBreakCheck;
bool DelayStart;
int32_t StartDelaySecs;
bool TimeLenLimit;
int32_t TimeLengthLimit;
int32_t TimeLimitTotal;
int32_t TimeLimitType;
bool EndTimeShutdown;
bool ForceShutdown;
// -1 stands for no particular device number here. The stored form of -1 is 999999, translated by
// StoreWaveInDeviceId on the way out and by FixWaveInDeviceId on the way in.
int32_t WaveInDeviceId;

// Hot keys
uint16_t StartHotKey;
uint16_t StopHotKey;
uint16_t PauseHotKey;
uint16_t AreaViewHotKey;
uint16_t AsfMarkerHotKey;
// The low byte is the key and 8192 is the Shift bit: the default 8307 is 8192 + 115, Shift+F4, and
// 8306 is one key lower, Shift+F3. The hot keys whose defaults lie below 256 therefore carry no
// modifier.
uint16_t FpsUpHotKey;
uint16_t FpsDownHotKey;
uint16_t DrawModeHotKey;

// Window hiding and mouse
bool CapAutoHide;
bool MouseCursorAdd;
bool MouseMarkAdd;
bool MouseRingsAdd;
bool MouseHighlight;
int32_t MarkColorL;
int32_t MarkColorR;
int32_t HighlightCircleColor;
int32_t HighlightCircleRadius;

// Sounds and media information
bool UseStartSound;
bool UseStopSound;
bool UsePauseSound;
bool UseResumeSound;
std::string StartSoundFile;
std::string StopSoundFile;
std::string PauseSoundFile;
std::string ResumeSoundFile;
std::string MediaTitle;
std::string MediaAuthor;
std::string MediaCopyright;
std::string MediaInformation;
std::string MediaDescription;
bool MouseSoundAdd;
std::string ClickSoundFile;

// Output type, area window, mouse tracking
int32_t CapTypeCode;
bool AreaMoveable;
bool AreaStayOnTop;
bool MouseTracking;
int32_t MouseTrackingInterval;

// AVI options
bool AviOpenDml;
bool AviVideoAutoOpt;
// Has two defaults: 3 when ProcessorClass is 1 or 2, and 2 when it is 0. The plain reset puts 3
// here whatever the class; the choice by class is made in FixSpeedByClass when the registry holds
// no value.
int32_t AviCodecSpeed;
int32_t AviAutoBpsLevel;

// Images and resizing
int32_t ImgSaveFmt;
int32_t JpgQuality;
int32_t ResampleType;
int32_t ResamplePercent;
int32_t ResampleWidth;
int32_t ResampleHeight;
bool ResampleKeepRatio;

// Process priority
int32_t ProcessPriority;
bool PriorityBelowNormal;

// Date-time stamp
bool DateStampAdd;
int32_t DateStampType;
std::string DateFormat;
std::string TimeFormat;
bool DateShadow;
int32_t DateShadowSize;
bool DateOutline;
int32_t DateShadowColor;
int32_t DateOutlineColor;
int32_t DateAlignH;
int32_t DateAlignV;
int32_t DateEdgeMarginX;
int32_t DateEdgeMarginY;
std::string DateFontName;
int32_t DateFontSize;
int32_t DateFontColor;
int32_t DateFontStyle;

// Logo
bool LogoAdd;
std::string LogoText;
std::string LogoImagePath;
bool LogoImageGrayscale;
int32_t LogoImageOpacity;
int32_t LogoImageScale;
bool LogoImageOutline;
int32_t LogoImageAccuracy;
int32_t LogoImageLightColor;
int32_t LogoImageLighting;
bool LogoImageInvert;
bool LogoTextShadow;
int32_t LogoTextShadowSize;
bool LogoTextOutline;
int32_t LogoTextShadowColor;
int32_t LogoTextOutlineColor;
bool LogoImageTransparent;
int32_t LogoAlignH;
int32_t LogoAlignV;
int32_t LogoEdgeMarginX;
int32_t LogoEdgeMarginY;
int32_t LogoTextSpacing;
int32_t LogoTextVertPos;
std::string LogoFontName;
int32_t LogoFontSize;
int32_t LogoFontColor;
int32_t LogoFontStyle;

// Windows Media
std::string AsfVideoCodecName;
bool AsfScreenCodec;
// A negative index means no codec is chosen, and the load then asks the environment for a default,
// replacing the codec name and AsfEncodingModeV together with it. Keep the index and the name in
// step when either is changed.
int32_t AsfVideoCodecId;
std::string AsfAudioCodecName;
std::string AsfAudioFormatName;
int32_t AsfAudioFormatIndex;
int32_t AsfAudioBps;
int32_t AsfAudioCodecId;
int32_t AsfVideoBps;
int32_t AsfEncodingModeV;
int32_t AsfEncodingModeA;
int32_t AsfVbrQuality;
int32_t AsfAudioFmtQuality;
int32_t AsfSmoothness;
int32_t AsfKeyInterval;
int32_t AsfUncFormat;
int32_t AsfCodecSpeed;
std::string AsfMarkerName;
std::string HelpHost;
bool AsfVideoAutoOpt;
int32_t AsfAutoBpsLevel;

// System, drawing mode, lossless codec, image palette
bool StopScreenSaver;
bool AdjustAreaSizeAuto;
int32_t AudioBufBlockType;
bool MustSup256Color;
int32_t CapCopyMethod;
bool DrawModeEnabled;
bool DModeShareOpts;
int32_t DModeBeginTool;
int32_t StretchModeType;
int32_t TqmxEncType;
bool ImgOptimizedPalette;
bool ImageDither;
int32_t AviCodecColorMask;

// RealMedia
int32_t RmEncodingTypeV;
int32_t RmVideoCodecId;
int32_t RmAudioCodecId;
int32_t RmAvgBps;
// After a load this is at least RmAvgBps, as FixRmMaxBps raises it when it falls short. Code that
// changes either rate later has to keep that relation itself.
int32_t RmMaxBps;
int32_t RmVbrQuality;
int32_t RmAudioBps;
int32_t RmKeyInterval;
int32_t RmVideoEncodingMode;
int32_t RmAudioEncodingMode;
int32_t RmAudioBitrateType;
std::string RmVideoCodecName;
std::string RmAudioCodecName;
bool RmVideoAutoOpt;
int32_t RmAutoBpsLevel;
int32_t RmCodecSpeed;

// QuickTime
int32_t MovAvgBps;
int32_t MovVideoMode;
int32_t MovKeyInterval;
// Carries a FourCC in a signed 32-bit variable, 0 for no codec. MovVideoCodecName belongs to it,
// and MovAudioCodecType pairs with MovAudioCodecName in the same way.
int32_t MovVideoCodecType;
int32_t MovAudioCodecType;
int32_t MovAudioBps;
std::string MovVideoCodecName;
std::string MovAudioCodecName;
bool MovVideoAutoOpt;
int32_t MovAutoBpsLevel;
int32_t MovCodecSpeed;

// Vista or later only
int32_t WinAeroOffType;
int32_t RunAsAdminType;

// This record owns the block behind lpParms, so a plain copy of the record shares the block and
// must not free it as well.
AVICOMPRESSOPTIONS AviCompressOptions;
// A reference to the field inside the record, not a second pointer. Assigning a whole new record
// to AviCompressOptions changes what this name and AviCodecStateSize read, and the references
// themselves stay valid because the record is overwritten in place.
uint8_t*& AviCodecState = AviCompressOptions.lpParms;
uint32_t& AviCodecStateSize = AviCompressOptions.cbParms;

namespace {
// Static storage for the six audio formats, 129 bytes each and all zero at first. A format tag of
// 0 is what the corrections take as not set, so zeroed blocks count as having no format yet.
uint8_t g_waveBlocks[6][kWaveFormatBlockBytes];
}
// The index given to each of these pointers has to match the one in the table row of the same
// setting. The rows name g_waveBlocks directly because these pointers are const but not constexpr,
// and so cannot be read in the constant initialiser of the table.
uint8_t* const AviWaveFormat = g_waveBlocks[0];
uint8_t* const AsfWaveFormat = g_waveBlocks[1];
uint8_t* const RmWaveFormat = g_waveBlocks[2];
uint8_t* const MovWaveFormat = g_waveBlocks[3];
uint8_t* const Mp3WaveFormat = g_waveBlocks[4];
uint8_t* const OggWaveFormat = g_waveBlocks[5];

// This variable and AsfTotalBps have no row in the table, so the loop over the rows does not touch
// them. The corrections of other settings and ResetSettingsToDefaults set them explicitly.
int32_t CapAreaType = 0;
// A derived sum, refreshed by ResetSettingsToDefaults and FixAsfVideoBps. A later change to one of
// the two rates does not reach it by itself.
int32_t AsfTotalBps = 0;

namespace {

// The first character goes into the low byte, so "vids" becomes 0x73646976. The blank in "DIB "
// counts as the fourth character and gives 0x20424944; without it the code would not match the
// uncompressed handler.
constexpr uint32_t kFourCCvids = MakeFourCC('v', 'i', 'd', 's');
constexpr uint32_t kFourCCDIB = MakeFourCC('D', 'I', 'B', ' ');

// Works for rows whose variable is an int32_t. std::get throws std::bad_variant_access for any
// other alternative, the uint32_t and uint16_t ones included, so a correction built on this helper
// must not be attached to such a row.
int32_t& Int(const SettingRow& row) { return *std::get<int32_t*>(row.var); }
// The same rule as for Int: the row must point at a std::string, otherwise std::get throws.
std::string& Text(const SettingRow& row) { return *std::get<std::string*>(row.var); }

// Takes its argument by value and changes that copy, so the caller's string keeps its letter case.
// It works byte by byte and is meant for comparing, not for display.
std::string AsciiLower(std::string s)
{
    // The cast to unsigned char is needed because std::tolower has undefined behaviour for
    // negative values other than EOF, and bytes above 127 in a UTF-8 path are negative where char
    // is signed.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// ---- corrections ----

void FixShowMainMenu(SettingsContext& c, const SettingRow&, ReadOutcome)
{
    // Only a value of false acts on the form, by taking its menu bar away; true leaves the form as
    // it is. Without the hook, as before the main form exists, the setting stays a plain variable.
    if (!ShowMainMenu && c.env.removeFormMenu.Installed())
        c.env.removeFormMenu.Get()();
}

// Run before the value is written, so that the registry gets what the form shows now and not what
// was loaded at the start. Without a form the variable is written as it stands.
void SaveShowMainMenu(SettingsContext& c)
{
    if (c.env.formHasMenu.Installed())
        ShowMainMenu = c.env.formHasMenu.Get()();
}

// The language file must lie in the program's Language folder. Compared on
// the normalised path, so "Language/../../x.ini" does not pass; letter case
// is ignored as the stored paths come from a case-blind system.
void FixLanguageFile(SettingsContext& c, const SettingRow&, ReadOutcome)
{
    // An empty path is a valid state and passes unchanged, so the folder comparison below deals
    // with non-empty paths.
    if (LanguageFile.empty())
        return;
    namespace fs = std::filesystem;
    // lexically_normal works on the text alone: it resolves "." and ".." without touching the
    // disk, so the file need not exist and symbolic links are not followed.
    const fs::path file = fs::path(LanguageFile).lexically_normal();
    const fs::path folder = (fs::path(c.AppDir()) / "Language").lexically_normal();
    // The parent must equal the folder, so the file has to lie directly in it. With the program in
    // /opt/app/, "/opt/app/Language/ja.ini" has the parent "/opt/app/Language" and is kept, while
    // "/opt/app/Language/sub/ja.ini" and the bare name "ja.ini" are dropped. A path ending in a
    // slash has no file name and is dropped too.
    const bool inside = file.has_filename() && file.filename() != ".." &&
                        AsciiLower(file.parent_path().string()) == AsciiLower(folder.string());
    if (!inside)
        LanguageFile.clear();
}

// Settles the top edge in one chain of cases, then hands the result to the form if there is one. A
// missing or negative value becomes 10; a value too close to the bottom is pulled up. When the
// screen height is unknown, the bottom test is skipped and a large value stays.
void FixMainWinTop(SettingsContext& c, const SettingRow&, ReadOutcome r)
{
    if (r == ReadOutcome::Missing) {
        MainWinTop = 10;
    } else if (MainWinTop < 0) {
        MainWinTop = 10;
    } else if (auto h = c.ScreenHeight(); h && MainWinTop > *h - 50) {
        // The two margins differ on purpose of the test: on a screen 1080 high, 1030 is still
        // accepted, while 1031 exceeds 1080 - 50 and becomes 980, which leaves 100 pixels of room
        // below the top edge.
        MainWinTop = *h - 100;
    }
    // Done in every case, also when the value was fine, because this is how the loaded position
    // reaches the form.
    if (c.env.setFormTop.Installed())
        c.env.setFormTop.Get()(MainWinTop);
}

// Takes the position from the live form, if there is one, just before the row is written; a move
// of the window since the load is thereby stored.
void SaveMainWinTop(SettingsContext& c)
{
    if (c.env.formTop.Installed())
        MainWinTop = c.env.formTop.Get()();
}

// Differs from the top edge in its default: a missing value puts the window near the right edge of
// the screen. A stored value is instead held between the left edge and a margin on the right.
// Either way the result goes to the form when its hook is installed.
void FixMainWinLeft(SettingsContext& c, const SettingRow&, ReadOutcome r)
{
    auto w = c.ScreenWidth();
    if (r == ReadOutcome::Missing) {
        const int32_t formWidth = c.env.formWidth.Installed() ? c.env.formWidth.Get()() : 0;
        // On a screen 1920 wide a form 400 wide goes to 1920 - 400 - 10 = 1510, leaving a gap of
        // 10 on the right. With no form the width counts as 0, and with no known screen width the
        // position is simply 10.
        MainWinLeft = w ? *w - formWidth - 10 : 10;
    } else {
        // Two separate tests, not a chain as for the top edge, so a position just reset to 10 is
        // still compared with the screen width. On a screen 1920 wide, 1870 is kept and 1871
        // becomes 1820.
        if (MainWinLeft < 0)
            MainWinLeft = 10;
        if (w && MainWinLeft > *w - 50)
            MainWinLeft = *w - 100;
    }
    if (c.env.setFormLeft.Installed())
        c.env.setFormLeft.Get()(MainWinLeft);
}

// The counterpart of SaveMainWinTop for the horizontal position; without a form the loaded or
// assigned value is written.
void SaveMainWinLeft(SettingsContext& c)
{
    if (c.env.formLeft.Installed())
        MainWinLeft = c.env.formLeft.Get()();
}

// Picks a folder when the stored one is blank, then creates it and enters it. The stored text
// itself is not trimmed, since trimming is used for the blank test alone. The results of the last
// two calls are ignored, so a folder that cannot be made does not stop the load.
void FixSaveFolder(SettingsContext& c, const SettingRow&, ReadOutcome)
{
    if (TrimSettingText(SaveFolder).empty()) {
        std::string docs = c.DocumentsFolder();
        // Trailing slashes go, but the size test keeps a lone "/" from becoming empty.
        // "/home/user/" turns into "/home/user" and yields "/home/user/Capture Data".
        while (docs.size() > 1 && docs.back() == '/')
            docs.pop_back();
        // For "/" the prefix is dropped, because joining it would give "//Capture Data"; the
        // result is "/Capture Data".
        SaveFolder = (docs == "/" ? std::string() : docs) + "/Capture Data";
    }
    // The folder has to be created before it can become the current directory. Swapping the two
    // calls would make the change fail on the first run, when the folder does not exist yet.
    c.CreateDirTree(SaveFolder);
    c.SetCurrentDir(SaveFolder);
}

// A blank folder is replaced by the current directory, which the load had pointed at the save
// folder. The replacement goes into the variable itself, so the running program sees it as well as
// the registry.
void SaveSaveFolder(SettingsContext& c)
{
    if (TrimSettingText(SaveFolder).empty())
        SaveFolder = c.CurrentDir();
}

// The table default covers a missing value; this covers a stored value that is empty or blank. A
// name with other characters is kept exactly as stored, outer blanks included.
void FixTarget3DName(SettingsContext&, const SettingRow&, ReadOutcome)
{
    if (TrimSettingText(Target3DName).empty())
        Target3DName = "3D_Test";
}

// A handler of 0 is taken as no compressor chosen, which is also the state ResetSettingsToDefaults
// leaves behind. The record then becomes uncompressed video with the values below. The fields not
// assigned here keep what was read, and a record with a non-zero handler is left alone completely.
void FixAviCompressOptions(SettingsContext&, const SettingRow&, ReadOutcome)
{
    if (AviCompressOptions.fccHandler == 0) {
        AviCompressOptions.fccType = kFourCCvids;
        AviCompressOptions.fccHandler = kFourCCDIB;
        AviCompressOptions.dwKeyFrameEvery = 15;
        AviCompressOptions.dwQuality = 7500;
        AviCompressOptions.dwFlags = 4;
    }
}

// The size sizes an allocation: a negative (as 32-bit signed) or oversized
// value means no state.
void FixAviCodecStateSize(SettingsContext&, const SettingRow&, ReadOutcome)
{
    // A stored size of exactly 1,048,576 bytes is still accepted; one byte more gives 0. The row
    // of this size is read ahead of the AviCodecState row, so the corrected number is in place
    // before the state block is dealt with.
    if (static_cast<int32_t>(AviCodecStateSize) < 0 || AviCodecStateSize > kMaxCodecStateBytes)
        AviCodecStateSize = 0;
}

// Shared by the audio formats that must end up with a usable block; the Ogg row has no such
// correction, so its block may stay zeroed. Any non-zero format tag is accepted as it is, without
// looking at the remaining bytes.
void FixWaveFormat(SettingsContext& c, const SettingRow& row, ReadOutcome)
{
    // std::get requires a WaveBlockVar row and throws for others, so this correction belongs on
    // wave-format rows alone. The block is changed in place, which makes the result visible
    // through the public pointer at once.
    uint8_t* block = std::get<WaveBlockVar>(row.var).block;
    if (WaveFormatTagOf(block) != 0)
        return;
    // The default rate has an operation of its own in the environment, so rows with 22050 go
    // through SetDefaultPcmFormat, and the others, such as AviWaveFormat with 24000, pass their
    // rate to SetPcmFormat.
    if (row.arg == 22050)
        c.SetDefaultPcmFormat(block);
    else
        c.SetPcmFormat(block, uint32_t(row.arg));
}

// Does not touch WinAreaInside. It uses the place of this row in the load to put CapAreaType,
// which is not stored and has no row, back to 0.
void FixWinAreaInside(SettingsContext&, const SettingRow&, ReadOutcome)
{
    CapAreaType = 0;
}

// The comparison is unsigned, so one test covers both the stored marker and negative numbers:
// 999999 becomes -1, and so does -5, which reads as 4294967291. Device numbers from 0 to 999998
// pass unchanged.
void FixWaveInDeviceId(SettingsContext&, const SettingRow&, ReadOutcome)
{
    if (static_cast<uint32_t>(WaveInDeviceId) >= 999999u)
        WaveInDeviceId = -1;
}

// The inverse of FixWaveInDeviceId for -1: it is written as 999999 and comes back as -1 on the
// next load. Both functions must use the same marker, otherwise a choice of no particular device
// would return as a device number.
uint32_t StoreWaveInDeviceId(int32_t value)
{
    return value == -1 ? 999999u : static_cast<uint32_t>(value);
}

// Each sound falls back to its own file in the program folder, named by argText in the row. That
// fall-back is not checked for existence, so a name left here is no promise that the file can be
// opened. The outcome of the read does not matter: a missing value arrives as the empty default
// and takes the same path.
void FixSoundFile(SettingsContext& c, const SettingRow& row, ReadOutcome)
{
    std::string& name = Text(row);
    std::error_code ec;
    // The overload with an error code reports failure by returning false instead of throwing, so
    // an unreadable path is treated like a file that does not exist. A directory is rejected as
    // well, since the test is for a regular file.
    if (!name.empty() && !std::filesystem::is_regular_file(name, ec))
        name.clear();
    // Plain joining relies on the program folder ending in '/': "/opt/app/" and "CapStart.wav"
    // give "/opt/app/CapStart.wav".
    if (TrimSettingText(name).empty())
        name = c.AppDir() + row.argText;
}

// Maps the listed output types to type 1 and leaves all other numbers alone, unknown ones
// included. It is therefore not a range check, and readers of CapTypeCode still have to cope with
// a value they do not know.
void FixCapTypeCode(SettingsContext&, const SettingRow&, ReadOutcome)
{
    switch (CapTypeCode) {
    case 4: case 5: case 9: case 10: case 12: case 14:
        CapTypeCode = 1;
        break;
    default:
        break;
    }
}

// Supplies the default that depends on the machine, and a value found in the registry is not
// altered. ProcessorClass must be measured before the load, or its initial 0 selects the
// slower-class value. For AsfCodecSpeed, class 0 gives 20 and classes 1 and 2 give 50.
void FixSpeedByClass(SettingsContext&, const SettingRow& row, ReadOutcome r)
{
    if (r == ReadOutcome::Missing)
        Int(row) = int32_t(ProcessorClass >= 1 ? row.num : row.arg);
}

// Raises a value to the floor held in the row's arg and sets no upper limit. With the floor of
// 50000 on RmAvgBps, a stored 20000 becomes 50000 and 1000000 stays. It applies to stored and
// default values alike.
void FixMinimum(SettingsContext&, const SettingRow& row, ReadOutcome)
{
    Int(row) = std::max(Int(row), int32_t(row.arg));
}

// Keeps a stored codec index of 0 or more. Otherwise the mode, index and name are replaced as one
// set. The rows of the name and of AsfEncodingModeV are read earlier; if they came later, their
// stored values would overwrite what is chosen here.
void FixAsfVideoCodecId(SettingsContext& c, const SettingRow&, ReadOutcome)
{
    if (AsfVideoCodecId >= 0)
        return;
    AsfEncodingModeV = 1;
    // Without the hook a default-made choice is used, so the index becomes -1 and the name is
    // emptied, even when a name had been stored.
    const SettingsEnv::WmVideoChoice choice = c.env.chooseDefaultWmVideo.Installed() ? c.env.chooseDefaultWmVideo.Get()()
                                                                          : SettingsEnv::WmVideoChoice{};
    AsfVideoCodecId = choice.codecIndex;
    AsfVideoCodecName = choice.codecName;
}

// The audio counterpart of FixAsfVideoCodecId, with more settings in the set: codec, format and
// bit rate come from one choice and fit together. All of their rows precede this one in the read
// order, which keeps the stored values from replacing the choice afterwards.
void FixAsfAudioCodecId(SettingsContext& c, const SettingRow&, ReadOutcome)
{
    if (AsfAudioCodecId >= 0)
        return;
    AsfEncodingModeA = 1;
    const SettingsEnv::WmAudioChoice choice = c.env.chooseDefaultWmAudio.Installed() ? c.env.chooseDefaultWmAudio.Get()()
                                                                          : SettingsEnv::WmAudioChoice{};
    AsfAudioCodecId = choice.codecIndex;
    AsfAudioCodecName = choice.codecName;
    AsfAudioFormatIndex = choice.formatIndex;
    AsfAudioFormatName = choice.formatName;
    // With no hook this is 32000, the same as the table default. The value has to be final before
    // the AsfVideoBps row is reached, because its correction adds it to the total.
    AsfAudioBps = choice.bitrate;
}

// Applies the floor first, so the total is built from the corrected video rate. It also needs the
// final audio rate, which is why this row must stay behind AsfAudioBps and AsfAudioCodecId. With
// the defaults the total is 2000000 + 32000 = 2032000.
void FixAsfVideoBps(SettingsContext& c, const SettingRow& row, ReadOutcome r)
{
    FixMinimum(c, row, r);
    // Adding in 64 bits avoids the undefined behaviour of signed overflow; the narrowing
    // afterwards is well defined.
    AsfTotalBps = int32_t(int64_t(AsfVideoBps) + AsfAudioBps); // wraps as the 32-bit sum does
}

// Replaces an empty name only. Unlike the sound files and the 3D name, this one is not trimmed
// before the test, so a name made of blanks is kept.
void FixAsfMarkerName(SettingsContext&, const SettingRow&, ReadOutcome)
{
    if (AsfMarkerName.empty())
        AsfMarkerName = "Marker";
}

// When the codec number is missing, the variable holds its default of 1, and the name is set to go
// with it, even over a name that was stored. The name's row is read earlier, so it does not
// overwrite this afterwards.
void FixRmVideoCodecId(SettingsContext&, const SettingRow&, ReadOutcome r)
{
    if (r == ReadOutcome::Missing)
        RmVideoCodecName = "RealVideo 2";
}

// Pairs the default audio codec number 0 with its name under the same conditions as the video
// codec; a stored number keeps the stored name.
void FixRmAudioCodecId(SettingsContext&, const SettingRow&, ReadOutcome r)
{
    if (r == ReadOutcome::Missing)
        RmAudioCodecName = "Real Audio (Music)";
}

// Depends on RmAvgBps being read and corrected already, as its row comes first. After the floor of
// 100000, a maximum below the average is replaced. An average of 3000000 with a maximum of 2000000
// gives 6000000; equal rates are left as they are.
void FixRmMaxBps(SettingsContext& c, const SettingRow& row, ReadOutcome r)
{
    FixMinimum(c, row, r);
    // The product is formed in 64 bits, since an average of 1500000000 doubles to 3000000000,
    // beyond the int32_t range; the result is then held at 2147483647, still not below the
    // average.
    if (RmAvgBps > RmMaxBps) // twice the average, held inside 32 bits
        RmMaxBps = int32_t(std::min<int64_t>(2 * int64_t(RmAvgBps), std::numeric_limits<int32_t>::max()));
}

// Serves both QuickTime codec rows; arg tells them apart, 2 for video and 1 for audio, and is
// passed on as the kind the hook expects. A number found in the registry is kept, and the hook is
// then not called.
void FixMovCodecType(SettingsContext& c, const SettingRow& row, ReadOutcome r)
{
    if (r != ReadOutcome::Missing)
        return;
    // A reference, so the hook writes straight into the setting. The name rows are read ahead of
    // these, and a stored name survives when the hook has none to give or is not installed.
    std::string& name = row.arg == 2 ? MovVideoCodecName : MovAudioCodecName;
    Int(row) = c.env.movDefaultCodec.Installed() ? int32_t(c.env.movDefaultCodec.Get()(int32_t(row.arg), name)) : 0;
}

// clang-format off
// Constant-initialised, so the table stands before any other initialiser runs.
constinit const SettingRow kRows[] = {
    // 3D drawing
    {.setting = "DxPrecType", .valueName = "525483215872154963254785124518", .var = &DxPrecType, .num = 1},
    {.setting = "DxKeepStopImage", .valueName = "657821458732154861215458753195", .var = &DxKeepStopImage, .num = 1},
    {.setting = "DxAllDrawWait", .valueName = "845135649513488519054950549514", .var = &DxAllDrawWait, .num = 0},
    {.setting = "DxFormatCtl", .valueName = "984650165785014984610234910468", .var = &DxFormatCtl, .num = 1},
    {.setting = "DxFmtCtlBits", .valueName = "247902490217615134987013489432", .var = &DxFmtCtlBits, .num = 99999},

    // Output file names
    {.setting = "FileNameType", .valueName = "239064321357566213132478131056", .var = &FileNameType, .num = 0},
    {.setting = "FileDateTimeSym", .valueName = "455276087911096647394197422992", .var = &FileDateTimeSym, .num = 0},

    // On-screen display of the 3D engine
    {.setting = "OsdPos", .valueName = "888971572848188545131799930164", .var = &OsdPos, .num = 2},
    {.setting = "OsdMarginX", .valueName = "294549423589716118362474941033", .var = &OsdMarginX, .num = 10},
    {.setting = "OsdMarginY", .valueName = "121058161625565928656933462651", .var = &OsdMarginY, .num = 10},

    // Main window
    {.setting = "ShowMainMenu", .valueName = "215480350459701258731022489920", .var = &ShowMainMenu, .num = 0, .fix = FixShowMainMenu, .beforeSave = SaveShowMainMenu},
    {.setting = "LanguageFile", .valueName = "851247634582154786215457852164", .var = &LanguageFile, .text = "", .fix = FixLanguageFile},
    {.setting = "MainWinTop", .valueName = "542169801278503452780198504205", .var = &MainWinTop, .num = 10, .fix = FixMainWinTop, .beforeSave = SaveMainWinTop},
    {.setting = "MainWinLeft", .valueName = "612487825014503697521580249204", .var = &MainWinLeft, .num = 10 /* missing: screen width - form width - 10 */, .fix = FixMainWinLeft, .beforeSave = SaveMainWinLeft},

    // Capture region, folder and basic format
    {.setting = "CapAreaTop", .valueName = "720164846319876501598349601654", .var = &CapAreaTop, .num = 0},
    {.setting = "CapAreaLeft", .valueName = "521048961025478831640542491024", .var = &CapAreaLeft, .num = 0},
    {.setting = "CapAreaWidth", .valueName = "876123156443510349848453130654", .var = &CapAreaWidth, .num = 640},
    {.setting = "CapAreaHeight", .valueName = "846021654890310194616017160349", .var = &CapAreaHeight, .num = 480},
    {.setting = "SaveFolder", .valueName = "598021872513452942467021579548", .var = &SaveFolder, .text = "", .fix = FixSaveFolder, .beforeSave = SaveSaveFolder, .readBefore = "CapAreaTop"},
    {.setting = "Target3DName", .valueName = "124021948431064549845611348448", .var = &Target3DName, .text = "3D_Test", .fix = FixTarget3DName},
    {.setting = "CapColorBits", .valueName = "687651064906103189444061896761", .var = &CapColorBits, .num = 32},
    {.setting = "CapFps", .valueName = "654089451015798460123194435162", .var = &CapFps, .num = 15},

    // AVI video compressor
    {.setting = "AviCompressOptions", .valueName = "454805498405198198061987505196", .var = &AviCompressOptions, .fix = FixAviCompressOptions},
    {.setting = "AviCodecState", .valueName = "561054810321799031973541621098", .var = CodecStateVar{}},
    {.setting = "AviCodecStateSize", .valueName = "578034994805108825466021479501", .var = &AviCompressOptions.cbParms, .num = 0, .fix = FixAviCodecStateSize, .readBefore = "AviCodecState"},

    // Audio formats
    {.setting = "AviWaveFormat", .valueName = "701379315498023549801876502498", .var = WaveBlockVar{g_waveBlocks[0]} /* AviWaveFormat */, .arg = 24000, .fix = FixWaveFormat},
    {.setting = "AsfWaveFormat", .valueName = "810645890321976516942164981304", .var = WaveBlockVar{g_waveBlocks[1]} /* AsfWaveFormat */, .arg = 22050, .fix = FixWaveFormat},
    {.setting = "RmWaveFormat", .valueName = "248135971158901457035480169875", .var = WaveBlockVar{g_waveBlocks[2]} /* RmWaveFormat */, .arg = 22050, .fix = FixWaveFormat},
    {.setting = "MovWaveFormat", .valueName = "488627121422314950704655596899", .var = WaveBlockVar{g_waveBlocks[3]} /* MovWaveFormat */, .arg = 24000, .fix = FixWaveFormat},
    {.setting = "Mp3WaveFormat", .valueName = "450679132187561310647531497031", .var = WaveBlockVar{g_waveBlocks[4]} /* Mp3WaveFormat */, .arg = 24000, .fix = FixWaveFormat},
    {.setting = "OggWaveFormat", .valueName = "402318028974103589441357780235", .var = WaveBlockVar{g_waveBlocks[5]} /* OggWaveFormat */, .readBefore = "OggBitrate"},

    // MP3 and Ogg encoding, audio recording
    {.setting = "Mp3Bitrate", .valueName = "387019454348751595643217956102", .var = &Mp3Bitrate, .num = 64},
    {.setting = "Mp3EncModeAvi", .valueName = "843743547670130133497221865426", .var = &Mp3EncModeAvi, .num = 7},
    {.setting = "Mp3EncModeMov", .valueName = "311514153676561739893722414079", .var = &Mp3EncModeMov, .num = 7},
    {.setting = "Mp3EncModeMp3", .valueName = "308183514631922920598468389558", .var = &Mp3EncModeMp3, .num = 6},
    {.setting = "OggBitrate", .valueName = "713054986100488462089763154204", .var = &OggBitrate, .num = 112},
    {.setting = "OggQuality", .valueName = "250379012025489510034895124785", .var = &OggQuality, .num = 300},
    {.setting = "OggVbrQualityMode", .valueName = "480514867001349806421006312987", .var = &OggVbrQualityMode, .num = 1},
    {.setting = "UseMp3InAvi", .valueName = "945015348750167951498751310454", .var = &UseMp3InAvi, .num = 1},
    {.setting = "AudioRec", .valueName = "579021842187551079815340451231", .var = &AudioRec, .num = 1},

    // Capture control, time limits, audio device
    {.setting = "WinAreaInside", .valueName = "248031846543017564611894410783", .var = &WinAreaInside, .num = 1, .fix = FixWinAreaInside},
    {.setting = "AutoBreakCheck", .valueName = "814231086415057789453185612148", .var = &AutoBreakCheck, .num = 0},
    {.setting = "DelayStart", .valueName = "456231897786031035383186875156", .var = &DelayStart, .num = 0},
    {.setting = "StartDelaySecs", .valueName = "670518987160745167819135189458", .var = &StartDelaySecs, .num = 10},
    {.setting = "TimeLenLimit", .valueName = "876156164803517461348940310984", .var = &TimeLenLimit, .num = 0},
    {.setting = "TimeLengthLimit", .valueName = "076841781317646146798494364898", .var = &TimeLengthLimit, .num = 3599900},
    {.setting = "TimeLimitTotal", .valueName = "783109731308941321057925106428", .var = &TimeLimitTotal, .num = 7199900},
    {.setting = "TimeLimitType", .valueName = "210086789984012207887896965475", .var = &TimeLimitType, .num = 0},
    {.setting = "EndTimeShutdown", .valueName = "645033861776765680309703923890", .var = &EndTimeShutdown, .num = 0},
    {.setting = "ForceShutdown", .valueName = "217113360330222361786637497328", .var = &ForceShutdown, .num = 0},
    {.setting = "WaveInDeviceId", .valueName = "780534840645066494310176894510", .var = &WaveInDeviceId, .num = -1, .fix = FixWaveInDeviceId, .storedAs = StoreWaveInDeviceId},

    // Hot keys
    {.setting = "StartHotKey", .valueName = "879103424651349840175194512899", .var = &StartHotKey, .num = 116},
    {.setting = "StopHotKey", .valueName = "783112021984120051198513190256", .var = &StopHotKey, .num = 117},
    {.setting = "PauseHotKey", .valueName = "354879053498505484754510467951", .var = &PauseHotKey, .num = 118},
    {.setting = "AreaViewHotKey", .valueName = "703498403106784784316063194213", .var = &AreaViewHotKey, .num = 119},
    {.setting = "AsfMarkerHotKey", .valueName = "851306481207951048632154901287", .var = &AsfMarkerHotKey, .num = 121},
    {.setting = "FpsUpHotKey", .valueName = "100235619780231979024970132498", .var = &FpsUpHotKey, .num = 8307 /* Shift+F4 */},
    {.setting = "FpsDownHotKey", .valueName = "048489021086789124716480031971", .var = &FpsDownHotKey, .num = 8306 /* Shift+F3 */},
    {.setting = "DrawModeHotKey", .valueName = "894705178905612498018843171057", .var = &DrawModeHotKey, .num = 122},

    // Window hiding and mouse
    {.setting = "CapAutoHide", .valueName = "805318942319879131021875491321", .var = &CapAutoHide, .num = 0},
    {.setting = "MouseCursorAdd", .valueName = "487902351089731587610876103956", .var = &MouseCursorAdd, .num = 1},
    {.setting = "MouseMarkAdd", .valueName = "249800345980318904897531565481", .var = &MouseMarkAdd, .num = 0},
    {.setting = "MouseRingsAdd", .valueName = "890032127802345404010410873132", .var = &MouseRingsAdd, .num = 0},
    {.setting = "MouseHighlight", .valueName = "840214581024789023108431897322", .var = &MouseHighlight, .num = 0},
    {.setting = "MarkColorL", .valueName = "579034980314321913124912120845", .var = &MarkColorL, .num = 0x0000FF},
    {.setting = "MarkColorR", .valueName = "910761530249884407442107516030", .var = &MarkColorR, .num = 0x00FF00},
    {.setting = "HighlightCircleColor", .valueName = "140325789023123189701656034984", .var = &HighlightCircleColor, .num = 0x80FFFF},
    {.setting = "HighlightCircleRadius", .valueName = "706231678903214987160070149761", .var = &HighlightCircleRadius, .num = 30},

    // Sounds and media information
    {.setting = "UseStartSound", .valueName = "891021670314889046579021798032", .var = &UseStartSound, .num = 0},
    {.setting = "UseStopSound", .valueName = "672216979104971035478945126710", .var = &UseStopSound, .num = 0},
    {.setting = "UsePauseSound", .valueName = "258794235491015879142454975054", .var = &UsePauseSound, .num = 0},
    {.setting = "UseResumeSound", .valueName = "780156789011310579810944017216", .var = &UseResumeSound, .num = 0},
    {.setting = "StartSoundFile", .valueName = "256789024005125789014109807465", .var = &StartSoundFile, .text = "", .argText = "CapStart.wav", .fix = FixSoundFile, .flags = kTrimOnSave},
    {.setting = "StopSoundFile", .valueName = "894023140087489115606476510674", .var = &StopSoundFile, .text = "", .argText = "CapStop.wav", .fix = FixSoundFile, .flags = kTrimOnSave},
    {.setting = "PauseSoundFile", .valueName = "548901248971531489741216718940", .var = &PauseSoundFile, .text = "", .argText = "CapPause.wav", .fix = FixSoundFile, .flags = kTrimOnSave},
    {.setting = "ResumeSoundFile", .valueName = "640178901249584318794016791321", .var = &ResumeSoundFile, .text = "", .argText = "CapResume.wav", .fix = FixSoundFile, .flags = kTrimOnSave},
    {.setting = "MediaTitle", .valueName = "890234882319871058676906105826", .var = &MediaTitle, .text = "", .flags = kTrimOnSave},
    {.setting = "MediaAuthor", .valueName = "223789156770024598102064894107", .var = &MediaAuthor, .text = "", .flags = kTrimOnSave},
    {.setting = "MediaCopyright", .valueName = "780321541021879031587914197013", .var = &MediaCopyright, .text = "", .flags = kTrimOnSave},
    {.setting = "MediaInformation", .valueName = "912506754838276634264402757177", .var = &MediaInformation, .text = "", .flags = kTrimOnSave},
    {.setting = "MediaDescription", .valueName = "872955672362304298037569827546", .var = &MediaDescription, .text = "", .flags = kTrimOnSave},
    {.setting = "MouseSoundAdd", .valueName = "700249834803187640893434047541", .var = &MouseSoundAdd, .num = 0},
    {.setting = "ClickSoundFile", .valueName = "349578124680245672013894024698", .var = &ClickSoundFile, .text = "", .argText = "Click.wav", .fix = FixSoundFile, .flags = kTrimOnSave},

    // Output type, area window, mouse tracking
    {.setting = "CapTypeCode", .valueName = "239062879561486149403463137378", .var = &CapTypeCode, .num = 8, .fix = FixCapTypeCode},
    {.setting = "AreaMoveable", .valueName = "843517819840318031144218976495", .var = &AreaMoveable, .num = 0, .flags = kNotRead},
    {.setting = "AreaStayOnTop", .valueName = "750321897545013109871231198764", .var = &AreaStayOnTop, .num = 1, .flags = kNotRead},
    {.setting = "MouseTracking", .valueName = "157940567641379845423190310976", .var = &MouseTracking, .num = 0},
    {.setting = "MouseTrackingInterval", .valueName = "806107890123478940218986024100", .var = &MouseTrackingInterval, .num = 2},

    // AVI options
    {.setting = "AviOpenDml", .valueName = "388885634943396480583774393977", .var = &AviOpenDml, .num = 1},
    {.setting = "AviVideoAutoOpt", .valueName = "892033621388228896505780761601", .var = &AviVideoAutoOpt, .num = 1},
    {.setting = "AviCodecSpeed", .valueName = "402108511935436846563005323626", .var = &AviCodecSpeed, /* with ProcessorClass >= 1, else .arg */ .num = 3, .arg = 2, .fix = FixSpeedByClass},
    {.setting = "AviAutoBpsLevel", .valueName = "568132116575455607669343668707", .var = &AviAutoBpsLevel, .num = 5},

    // Images and resizing
    {.setting = "ImgSaveFmt", .valueName = "456156034789875131037811897981", .var = &ImgSaveFmt, .num = 0},
    {.setting = "JpgQuality", .valueName = "709460318942130942306790873196", .var = &JpgQuality, .num = 80},
    {.setting = "ResampleType", .valueName = "901648065431761349746435049034", .var = &ResampleType, .num = 0},
    {.setting = "ResamplePercent", .valueName = "843504913179460310975497315106", .var = &ResamplePercent, .num = 50000},
    {.setting = "ResampleWidth", .valueName = "540654979646540034321094521248", .var = &ResampleWidth, .num = 320},
    {.setting = "ResampleHeight", .valueName = "789067435101987321903119975612", .var = &ResampleHeight, .num = 240},
    {.setting = "ResampleKeepRatio", .valueName = "289021881777193305086763335861", .var = &ResampleKeepRatio, .num = 1},

    // Process priority
    {.setting = "ProcessPriority", .valueName = "346870198765975206549751645497", .var = &ProcessPriority, .num = 1},
    {.setting = "PriorityBelowNormal", .valueName = "266956233810729919035294995002", .var = &PriorityBelowNormal, .num = 0},

    // Date-time stamp
    {.setting = "DateStampAdd", .valueName = "387057954132788024778021945457", .var = &DateStampAdd, .num = 0},
    {.setting = "DateStampType", .valueName = "670216790256887901349788024614", .var = &DateStampType, .num = 1},
    {.setting = "DateFormat", .valueName = "809103471520567023544706789761", .var = &DateFormat, .text = "", .flags = kTrimOnSave},
    {.setting = "TimeFormat", .valueName = "271965321198405413898042378897", .var = &TimeFormat, .text = "", .flags = kTrimOnSave},
    {.setting = "DateShadow", .valueName = "065189789023123876901915691287", .var = &DateShadow, .num = 0},
    {.setting = "DateShadowSize", .valueName = "501678790614964745712569167140", .var = &DateShadowSize, .num = 2},
    {.setting = "DateOutline", .valueName = "391060345518647861412379051315", .var = &DateOutline, .num = 1},
    {.setting = "DateShadowColor", .valueName = "671105479840214867310586123078", .var = &DateShadowColor, .num = 0xC0C0C0},
    {.setting = "DateOutlineColor", .valueName = "789024914206791402120671607604", .var = &DateOutlineColor, .num = 0xFFFFFF},
    {.setting = "DateAlignH", .valueName = "248880334870213868940268740336", .var = &DateAlignH, .num = 0},
    {.setting = "DateAlignV", .valueName = "231984761021647603140902116571", .var = &DateAlignV, .num = 0},
    {.setting = "DateEdgeMarginX", .valueName = "257994019872203149870658498740", .var = &DateEdgeMarginX, .num = 5},
    {.setting = "DateEdgeMarginY", .valueName = "687021498471005898174983768470", .var = &DateEdgeMarginY, .num = 5},
    {.setting = "DateFontName", .valueName = "588906079806219876441321867614", .var = &DateFontName, .text = "", .flags = kTrimOnSave},
    {.setting = "DateFontSize", .valueName = "578903587101634918362512104890", .var = &DateFontSize, .num = 10},
    {.setting = "DateFontColor", .valueName = "898140389102481987906247023189", .var = &DateFontColor, .num = 0xFF0000},
    {.setting = "DateFontStyle", .valueName = "279414377612164784801455488840", .var = &DateFontStyle, .num = 0},

    // Logo
    {.setting = "LogoAdd", .valueName = "654890510456475109871068945190", .var = &LogoAdd, .num = 0},
    {.setting = "LogoText", .valueName = "895034789401346889542419745301", .var = &LogoText, .text = "", .flags = kTrimOnSave},
    {.setting = "LogoImagePath", .valueName = "469085109875032189851987705494", .var = &LogoImagePath, .text = "", .flags = kTrimOnSave},
    {.setting = "LogoImageGrayscale", .valueName = "589561125490064896310248620235", .var = &LogoImageGrayscale, .num = 0},
    {.setting = "LogoImageOpacity", .valueName = "168364123698752124804586320851", .var = &LogoImageOpacity, .num = 100},
    {.setting = "LogoImageScale", .valueName = "406790127891301003784021305314", .var = &LogoImageScale, .num = 100},
    {.setting = "LogoImageOutline", .valueName = "159762021458945003587951034895", .var = &LogoImageOutline, .num = 0},
    {.setting = "LogoImageAccuracy", .valueName = "687136196001821347960078941361", .var = &LogoImageAccuracy, .num = 50},
    {.setting = "LogoImageLightColor", .valueName = "545795203514789423247895810364", .var = &LogoImageLightColor, .num = 1},
    {.setting = "LogoImageLighting", .valueName = "698752003248501579934871236745", .var = &LogoImageLighting, .num = 2},
    {.setting = "LogoImageInvert", .valueName = "761229730486222279204904879451", .var = &LogoImageInvert, .num = 0},
    {.setting = "LogoTextShadow", .valueName = "697504799300354805479617800364", .var = &LogoTextShadow, .num = 0},
    {.setting = "LogoTextShadowSize", .valueName = "278003654813498905876428910234", .var = &LogoTextShadowSize, .num = 2},
    {.setting = "LogoTextOutline", .valueName = "248902597034897170378348032146", .var = &LogoTextOutline, .num = 1},
    {.setting = "LogoTextShadowColor", .valueName = "678013579405316489402318789032", .var = &LogoTextShadowColor, .num = 0xC0C0C0},
    {.setting = "LogoTextOutlineColor", .valueName = "051056780816511108740513798413", .var = &LogoTextOutlineColor, .num = 0xFFFFFF},
    {.setting = "LogoImageTransparent", .valueName = "678905497053167002313185427994", .var = &LogoImageTransparent, .num = 1},
    {.setting = "LogoAlignH", .valueName = "279803149754017989413794154154", .var = &LogoAlignH, .num = 0},
    {.setting = "LogoAlignV", .valueName = "165790319878153189754193548415", .var = &LogoAlignV, .num = 0},
    {.setting = "LogoEdgeMarginX", .valueName = "846051897953015494931795460156", .var = &LogoEdgeMarginX, .num = 5},
    {.setting = "LogoEdgeMarginY", .valueName = "348097899151034798479153504913", .var = &LogoEdgeMarginY, .num = 5},
    {.setting = "LogoTextSpacing", .valueName = "549064199751053165794103115494", .var = &LogoTextSpacing, .num = 3},
    {.setting = "LogoTextVertPos", .valueName = "706549974501624879401379845154", .var = &LogoTextVertPos, .num = 2},
    {.setting = "LogoFontName", .valueName = "145791034972461204987218795130", .var = &LogoFontName, .text = "", .flags = kTrimOnSave},
    {.setting = "LogoFontSize", .valueName = "678940654319745160351184945113", .var = &LogoFontSize, .num = 12},
    {.setting = "LogoFontColor", .valueName = "549034987510987165031979301652", .var = &LogoFontColor, .num = 0xFF0000},
    {.setting = "LogoFontStyle", .valueName = "348974501357489431654564108791", .var = &LogoFontStyle, .num = 0},

    // Windows Media
    {.setting = "AsfVideoCodecName", .valueName = "246579931403545789201546912156", .var = &AsfVideoCodecName, .text = ""},
    {.setting = "AsfScreenCodec", .valueName = "678102715023586258112478002487", .var = &AsfScreenCodec, .num = 0},
    {.setting = "AsfVideoCodecId", .valueName = "964875024597001578962150458961", .var = &AsfVideoCodecId, .num = -1, .fix = FixAsfVideoCodecId},
    {.setting = "AsfAudioCodecName", .valueName = "154789315401257963145018224671", .var = &AsfAudioCodecName, .text = ""},
    {.setting = "AsfAudioFormatName", .valueName = "345147896157820154678913458216", .var = &AsfAudioFormatName, .text = ""},
    {.setting = "AsfAudioFormatIndex", .valueName = "578951339700558791200469750468", .var = &AsfAudioFormatIndex, .num = -1},
    {.setting = "AsfAudioBps", .valueName = "687225423684028756178962014886", .var = &AsfAudioBps, .num = 32000},
    {.setting = "AsfAudioCodecId", .valueName = "875606448997845064894151731042", .var = &AsfAudioCodecId, .num = -1, .fix = FixAsfAudioCodecId},
    {.setting = "AsfVideoBps", .valueName = "560234890245798401534566543454", .var = &AsfVideoBps, .num = 2000000, .arg = 50000, .fix = FixAsfVideoBps},
    {.setting = "AsfEncodingModeV", .valueName = "094656061789006540565406589712", .var = &AsfEncodingModeV, .num = 1, .readBefore = "AsfVideoCodecName"},
    {.setting = "AsfEncodingModeA", .valueName = "167980413701248971212070320741", .var = &AsfEncodingModeA, .num = 1, .readBefore = "AsfVideoCodecName"},
    {.setting = "AsfVbrQuality", .valueName = "741234876431203477024879130167", .var = &AsfVbrQuality, .num = 90},
    {.setting = "AsfAudioFmtQuality", .valueName = "254908064401790218100386017515", .var = &AsfAudioFmtQuality, .num = 90},
    {.setting = "AsfSmoothness", .valueName = "319780123497515101407841231710", .var = &AsfSmoothness, .num = 80},
    {.setting = "AsfKeyInterval", .valueName = "101547897507984065012789801534", .var = &AsfKeyInterval, .num = 4},
    {.setting = "AsfUncFormat", .valueName = "405398021875027901240746124579", .var = &AsfUncFormat, .num = 1},
    {.setting = "AsfCodecSpeed", .valueName = "385893132993103396218190136959", .var = &AsfCodecSpeed, /* with ProcessorClass >= 1, else .arg */ .num = 50, .arg = 20, .fix = FixSpeedByClass},
    {.setting = "AsfMarkerName", .valueName = "841220487811305796203158204697", .var = &AsfMarkerName, .text = "Marker", .fix = FixAsfMarkerName},
    {.setting = "AsfVideoAutoOpt", .valueName = "717913254984751037991042016789", .var = &AsfVideoAutoOpt, .num = 1},
    {.setting = "AsfAutoBpsLevel", .valueName = "297632149825365218920486300654", .var = &AsfAutoBpsLevel, .num = 5},

    // System, drawing mode, lossless codec, image palette
    {.setting = "StopScreenSaver", .valueName = "487904167983248989011327984310", .var = &StopScreenSaver, .num = 1},
    {.setting = "AdjustAreaSizeAuto", .valueName = "684807751603789512310549813157", .var = &AdjustAreaSizeAuto, .num = 1},
    {.setting = "AudioBufBlockType", .valueName = "840212489043216542103789901537", .var = &AudioBufBlockType, .num = 0},
    {.setting = "MustSup256Color", .valueName = "670218790221249805314710219702", .var = &MustSup256Color, .num = 0},
    {.setting = "CapCopyMethod", .valueName = "223102154421008278867637487559", .var = &CapCopyMethod, .num = 0},
    {.setting = "DrawModeEnabled", .valueName = "138900614998049801498953115601", .var = &DrawModeEnabled, .num = 1},
    {.setting = "DModeShareOpts", .valueName = "578014567894034578964024699472", .var = &DModeShareOpts, .num = 1},
    {.setting = "DModeBeginTool", .valueName = "210679802159803214679031578259", .var = &DModeBeginTool, .num = 0},
    {.setting = "StretchModeType", .valueName = "902491621064510695879103127106", .var = &StretchModeType, .num = 0},
    {.setting = "TqmxEncType", .valueName = "681346632848007246998310993463", .var = &TqmxEncType, .num = 0},
    {.setting = "ImgOptimizedPalette", .valueName = "240879032478103216740358902157", .var = &ImgOptimizedPalette, .num = 1},
    {.setting = "ImageDither", .valueName = "659064794387845203145976304794", .var = &ImageDither, .num = 1},
    {.setting = "AviCodecColorMask", .valueName = "186868130423194744932056429668", .var = &AviCodecColorMask, .num = 0x0FFFFFFF},

    // RealMedia
    {.setting = "RmEncodingTypeV", .valueName = "478124690248823467021697805848", .var = &RmEncodingTypeV, .num = 0},
    {.setting = "RmVideoCodecId", .valueName = "513737185347491127583260051097", .var = &RmVideoCodecId, .num = 1, .fix = FixRmVideoCodecId},
    {.setting = "RmAudioCodecId", .valueName = "795821808036306253877678617050", .var = &RmAudioCodecId, .num = 0, .fix = FixRmAudioCodecId},
    {.setting = "RmAvgBps", .valueName = "275506396201569199920004536633", .var = &RmAvgBps, .num = 1000000, .arg = 50000, .fix = FixMinimum},
    {.setting = "RmMaxBps", .valueName = "895352252565077588658122366535", .var = &RmMaxBps, .num = 2000000, .arg = 100000, .fix = FixRmMaxBps},
    {.setting = "RmVbrQuality", .valueName = "105391611479861439115044360320", .var = &RmVbrQuality, .num = 90},
    {.setting = "RmAudioBps", .valueName = "939615544135766888441609567885", .var = &RmAudioBps, .num = 20000},
    {.setting = "RmKeyInterval", .valueName = "609495963200444900871465770841", .var = &RmKeyInterval, .num = 5},
    {.setting = "RmVideoEncodingMode", .valueName = "844815452632623642192946146203", .var = &RmVideoEncodingMode, .num = 0},
    {.setting = "RmAudioEncodingMode", .valueName = "130947252184239255574710969553", .var = &RmAudioEncodingMode, .num = 0},
    {.setting = "RmAudioBitrateType", .valueName = "473169311583235422775287416317", .var = &RmAudioBitrateType, .num = 1},
    {.setting = "RmVideoCodecName", .valueName = "319645266337775700336481252496", .var = &RmVideoCodecName, .text = "", .readBefore = "RmEncodingTypeV"},
    {.setting = "RmAudioCodecName", .valueName = "749142614367744438162243870503", .var = &RmAudioCodecName, .text = "", .readBefore = "RmEncodingTypeV"},
    {.setting = "RmVideoAutoOpt", .valueName = "227602283957731766332675576167", .var = &RmVideoAutoOpt, .num = 1},
    {.setting = "RmAutoBpsLevel", .valueName = "219564285784094223055775243322", .var = &RmAutoBpsLevel, .num = 5},
    {.setting = "RmCodecSpeed", .valueName = "315718104650125739018372978194", .var = &RmCodecSpeed, /* with ProcessorClass >= 1, else .arg */ .num = 50, .arg = 20, .fix = FixSpeedByClass},

    // QuickTime
    {.setting = "MovAvgBps", .valueName = "629012732591682794933800877010", .var = &MovAvgBps, .num = 1000000, .arg = 50000, .fix = FixMinimum},
    {.setting = "MovVideoMode", .valueName = "645149924059262617089150702021", .var = &MovVideoMode, .num = 2},
    {.setting = "MovKeyInterval", .valueName = "962853143253250520143989313486", .var = &MovKeyInterval, .num = 5},
    {.setting = "MovVideoCodecType", .valueName = "369914564873207976736837835122", .var = &MovVideoCodecType, .num = 0 /* missing: the encoder's default */, .arg = 2, .fix = FixMovCodecType},
    {.setting = "MovAudioCodecType", .valueName = "708163823223330383278869035656", .var = &MovAudioCodecType, .num = 0 /* missing: the encoder's default */, .arg = 1, .fix = FixMovCodecType},
    {.setting = "MovAudioBps", .valueName = "917373122782003600551072941927", .var = &MovAudioBps, .num = 20000},
    {.setting = "MovVideoCodecName", .valueName = "778783339681943705823883183269", .var = &MovVideoCodecName, .text = "", .readBefore = "MovAvgBps"},
    {.setting = "MovAudioCodecName", .valueName = "278615075154598720271983355340", .var = &MovAudioCodecName, .text = "", .readBefore = "MovAvgBps"},
    {.setting = "MovVideoAutoOpt", .valueName = "602392376330476977947853417960", .var = &MovVideoAutoOpt, .num = 1},
    {.setting = "MovAutoBpsLevel", .valueName = "948587950670754206186825446024", .var = &MovAutoBpsLevel, .num = 5},
    {.setting = "MovCodecSpeed", .valueName = "946461350129081618647933879011", .var = &MovCodecSpeed, /* with ProcessorClass >= 1, else .arg */ .num = 60, .arg = 50, .fix = FixSpeedByClass},

    // Vista or later only
    {.setting = "WinAeroOffType", .valueName = "106964210911794847653642535063", .var = &WinAeroOffType, .num = 0, .flags = kVistaOnly},
    {.setting = "RunAsAdminType", .valueName = "383281735716976374776629462637", .var = &RunAsAdminType, .num = 0, .flags = kVistaOnly},

    // This system's own
    {.setting = "HelpHost", .valueName = "417309856231978045526183940672", .var = &HelpHost, .text = "", .flags = kTrimOnSave},

};
// clang-format on

} // namespace

// Derives the stored kind from the type of the variable, so a row cannot state a kind that
// disagrees with it. A new alternative in the variant needs an overload here, and the build fails
// until it has one.
SettingKind KindOf(const SettingRow& row)
{
    struct V {
        SettingKind operator()(int32_t*) const { return SettingKind::Int32; }
        // An unsigned 32-bit variable shares the kind of the signed one, so code that goes by kind
        // alone must still look at the variant before taking an int32_t pointer. Int would throw
        // on such a row.
        SettingKind operator()(uint32_t*) const { return SettingKind::Int32; }
        SettingKind operator()(uint16_t*) const { return SettingKind::UInt16; }
        SettingKind operator()(bool*) const { return SettingKind::Bool; }
        SettingKind operator()(std::string*) const { return SettingKind::String; }
        SettingKind operator()(AVICOMPRESSOPTIONS*) const { return SettingKind::Binary; }
        SettingKind operator()(CodecStateVar) const { return SettingKind::Binary; }
        SettingKind operator()(WaveBlockVar) const { return SettingKind::Binary; }
    };
    return std::visit(V{}, row.var);
}

// Gives the fixed size of a row's stored value, or 0 where the length varies: strings, and the
// codec state, whose length is held in AviCodecStateSize.
size_t StoredBytesOf(const SettingRow& row)
{
    // The two fixed-size blocks are told apart by their variable type, because KindOf calls both
    // of them Binary. The record's size is the stored 44 bytes and not sizeof, which is larger
    // where pointers take 8 bytes.
    if (std::holds_alternative<AVICOMPRESSOPTIONS*>(row.var))
        return kCompressOptionsBytes;
    if (std::holds_alternative<WaveBlockVar>(row.var))
        return kWaveFormatBlockBytes;
    switch (KindOf(row)) {
    // Small types are widened: a bool and a 16-bit number take 4 bytes in the registry just like a
    // full integer.
    case SettingKind::Int32:
    case SettingKind::UInt16:
    case SettingKind::Bool:
        return 4;
    default:
        return 0;
    }
}

// Returns a view of the static table, so it may be kept for the whole run and costs no copy. The
// rows come in the order of writing; for reading, SettingsReadOrder has to be used, because some
// corrections need other settings first.
std::span<const SettingRow> SettingsCatalogue()
{
    return kRows;
}

// Searches by the variable's name, not by the number string used as the registry value name. The
// match is exact and letter case counts. The result points into the static table, or is null when
// there is no such row, so callers have to test it.
const SettingRow* FindSetting(std::string_view setting)
{
    for (const SettingRow& row : kRows)
        if (setting == row.setting)
            return &row;
    return nullptr;
}

// Builds the order of the load from the table: rows with readBefore are moved to just before the
// row they name, and all others keep their place. Thus SaveFolder comes before CapAreaTop although
// it is written after CapAreaHeight. The pointers refer to the static table and outlive the
// returned vector.
std::vector<const SettingRow*> SettingsReadOrder()
{
    std::vector<const SettingRow*> order;
    order.reserve(std::size(kRows));
    for (const SettingRow& row : kRows) {
        // A moved row is skipped here and added when the loop reaches the row it names. That row
        // must exist and must not be moved itself: this step passes over it before anything
        // waiting for it is looked up, and the waiting row would be left out of the load.
        if (row.readBefore)
            continue;
        // Several rows may wait for the same one and keep their table order among themselves:
        // AsfEncodingModeV, AsfEncodingModeA, then AsfVideoCodecName. The string_view makes this a
        // comparison of the text; two pointers to equal names need not be equal.
        for (const SettingRow& moved : kRows)
            if (moved.readBefore && row.setting == std::string_view(moved.readBefore))
                order.push_back(&moved);
        order.push_back(&row);
    }
    return order;
}

// Puts the low byte first whatever the byte order of the machine: bytes 0x55 and 0x00 give 0x0055,
// the MP3 tag. The block must hold at least two bytes; a result of 0 is read by FixWaveFormat as
// no format set.
uint16_t WaveFormatTagOf(const uint8_t* block)
{
    return uint16_t(block[0] | block[1] << 8);
}

// Writes the plain default of one row into its variable, without running its correction. Values
// that depend on the machine or on the form are therefore not settled here: MainWinLeft gets 10,
// and the speed settings get the number for ProcessorClass 1 and above.
void SetRowDefault(const SettingRow& row)
{
    struct V {
        const SettingRow& r;
        void operator()(int32_t* v) const { *v = int32_t(r.num); }
        void operator()(uint32_t* v) const { *v = uint32_t(r.num); }
        // Narrows to 16 bits, so a default in a uint16_t row has to lie between 0 and 65535; the
        // largest in the table is the hot key 8307.
        void operator()(uint16_t* v) const { *v = uint16_t(r.num); }
        void operator()(bool* v) const { *v = r.num != 0; }
        void operator()(std::string* v) const { *v = r.text; }
        // The three binary kinds have no default in the table, and these empty overloads leave
        // them unchanged. ResetSettingsToDefaults clears them itself before it goes through the
        // rows.
        void operator()(AVICOMPRESSOPTIONS*) const {}
        void operator()(CodecStateVar) const {}
        void operator()(WaveBlockVar) const {}
    };
    std::visit(V{row}, row.var);
}

// Also runs during static initialisation, through the initialiser at the end. That works because
// the string settings are defined earlier in this translation unit, so they are constructed by
// then, and because the table needs no run-time initialisation. On that first run the state
// pointer is null, which free accepts.
void ResetSettingsToDefaults()
{
    // Must come before the assignment below, which overwrites the only pointer the record holds to
    // its block; in the other order the block would leak. Afterwards AviCodecState reads null and
    // its size 0, so the pair stays consistent.
    std::free(AviCompressOptions.lpParms);
    AviCompressOptions = AVICOMPRESSOPTIONS{};
    // The handler stays 0, so a load that finds no stored record still sees an unset one and lets
    // FixAviCompressOptions fill in the uncompressed defaults.
    AviCompressOptions.fccType = kFourCCvids;
    for (auto& block : g_waveBlocks)
        std::fill(std::begin(block), std::end(block), uint8_t(0));
    for (const SettingRow& row : kRows)
        SetRowDefault(row);
    CapAreaType = 0;
    // Has to follow the loop over the rows, since it adds the two rates that loop has just set:
    // 2000000 + 32000 = 2032000.
    AsfTotalBps = AsfVideoBps + AsfAudioBps;
}

namespace {
// Before any load the variables hold their plain defaults.
const bool g_defaultsSet = (ResetSettingsToDefaults(), true);
} // namespace
