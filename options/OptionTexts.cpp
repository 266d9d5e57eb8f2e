/*
 * Fills in the wording of the options window from one ordered table. Each row names a control, a
 * property and a list of pieces, and a piece is looked up in the language texts, taken literally
 * or copied from the caption another control has at that moment, so the order of the rows is part
 * of the data. SetOptionCaptions runs the table against a form and then makes the changes a row
 * cannot express, such as cut tab captions and composed hints. Rows and later changes run in
 * Guards of their own, so a control the layout lacks costs its own text and not the texts behind
 * it.
 */
#include "options/OptionTexts.h"

#include "core/LanguageFile.h"
#include "core/SystemInfo.h"
#include "core/TextTrim.h"
#include "options/PageBinding.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/StdControls.h"

namespace opt {

namespace {

using P = TextProperty;

// The program version the about page shows, formatted "##0.0##".
constexpr const char* kVersionText = "9.0";

// Joined as a Fixed piece behind the translated title message of AsfMarker_TitleMsg, so the two
// leading line breaks end the translated line and leave one blank line before this block. It reads
// the same in every language. The user is meant to see %F, %N and %T as they stand: JoinPieces
// appends text and formats nothing, so the percent signs are not doubled.
const char* const kMarkerHelp = "\r\n"
                                "\r\n"
                                "* Variables of name\r\n"
                                "  - %F : Filename   - %N : Number   - %T : Time\r\n"
                                "\r\n"
                                "* Examples\r\n"
                                "  - Marker %N   - %N : %T   - Velmora %T";

// A CopyOf row has to stand below the row of the control it copies. RMVCodecESPresetsCap comes
// after ASFVCodecESPresetsCap and so reads the translated caption; above it, the copy would take
// whatever the layout had put there. A control may have one row per property: AVIVCodecAutoSpeedGp
// gets its caption first and its five items next. The number closing an Items row is the
// zero-based item to select. Controls are matched by name at run time, so renaming one in the
// layout drops its text without a compile error.
const std::vector<TextRow> kRows = {
    // window frame and about page
    {"HelpBut", P::Caption, {Lang("Common_Menu", "MenuHelp")}},
    {"DefaultBut", P::Caption, {Lang("QX_Update_11", "ButtonDefault")}},
    {"Ok", P::Caption, {Lang("Common", "OkButton")}},
    {"Cancel", P::Caption, {Lang("Common", "CancelButton")}},
    {"TabAbout", P::Caption, {Lang("QX_OptionWin", "TabAbout")}},
    // video page: tabs, capture and system sub-pages
    {"TabVideo", P::Caption, {Lang("QX_OptionWin", "TabVideo")}},
    {"TabVideoCapture", P::Caption, {Lang("QX_Update_18", "TabCapture")}},
    {"TabVideoSystem", P::Caption, {Lang("QX_Update_18", "TabSystem")}},
    {"TabVideoPresets", P::Caption, {Lang("QX_Update_31", "Presets")}},
    {"ColorSetCap", P::Caption, {Lang("QX_OptionWin", "ColorSet")}},
    {"FrameCntCap", P::Caption, {Lang("QX_OptionWin", "FramePerSec")}},
    {"CurrSysColorCap", P::Caption, {Lang("QX_Update_10", "CurrSystemColor")}},
    {"SetSysColor16", P::Caption, {Lang("QX_Update_1", "SupportSet"), Fixed(" : 16-bit")}},
    {"SetSysColor24", P::Caption, {Lang("QX_Update_1", "SupportSet"), Fixed(" : 24-bit")}},
    {"SetSysColor32", P::Caption, {Lang("QX_Update_1", "SupportSet"), Fixed(" : 32-bit")}},
    {"MustSup256ColorChk", P::Caption, {Lang("QX_Update_18", "MustSup256Color")}},
    {"VideoCapSpeedType", P::Caption, {Fixed(" "), Lang("QX_Update_30", "OptimizeVCapSpd"), Fixed(" ")}},
    {"TestVideoCapSpeed", P::Caption, {Lang("QX_Update_30", "Test"), Fixed(" ...")}},
    // video page: AVI sub-page
    {"AVIVCodecAutoSpeedGp",
     P::Caption,
     {Fixed(" "), Lang("QX_Update_31", "Encoding"), Fixed(" "), Lang("QX_Update_31", "Speed"), Fixed(", "),
      Lang("QX_Update_31", "Quality"), Fixed(" ")}},
    {"AVIVCodecAutoSpeedGp",
     P::Items,
     {Lang("QX_Update_31", "Unused"), Lang("QX_Update_31", "Fastest"), Lang("QX_Update_31", "Fast"),
      Lang("QX_Update_31", "General"), Lang("QX_Update_31", "Quality")},
     2},
    {"CompressNameCap", P::Caption, {Lang("QX_OptionWin", "CompName")}},
    {"CompressQualityCap", P::Caption, {Lang("QX_OptionWin", "CompQuality")}},
    {"CompressKeysCap", P::Caption, {Lang("QX_OptionWin", "CompKeys")}},
    {"CompOptSet", P::Caption, {Lang("QX_OptionWin", "CompOptSet"), Fixed(" ...")}},
    {"CompDefaultSet", P::Caption, {Lang("QX_OptionWin", "CompDefaultSet")}},
    {"CompConfigureSet", P::Caption, {Lang("QX_Update_24", "CodecConfigure"), Fixed(" ...")}},
    {"SupportedColorsCap", P::Caption, {Lang("QX_Update_6", "SupportedColors")}},
    {"AVIVideoAutoOptUseChk", P::Caption, {Lang("QX_Update_26", "Auto"), Fixed(", Bitrate")}},
    {"SetAVIVideoAutoOptBut", P::Caption, {Lang("Common", "SetButton"), Fixed(" ...")}},
    {"BtnAVIVideoCodecDefault", P::Caption, {Lang("QX_Update_24", "Recommend"), Fixed(" "), Lang("QX_Update_31", "Codec")}},
    {"AviApplyOpenDMLChk", P::Caption, {Lang("QX_Update_17", "Apply"), Fixed(" OpenDML AVI Extensions")}},
    // video page: WMV, RM and MOV sub-pages
    {"ASFVCodecESPresetsCap",
     P::Caption,
     {Lang("QX_Update_31", "Encoding"), Fixed(" "), Lang("QX_Update_31", "Speed"), Fixed(" & "),
      Lang("QX_Update_31", "Quality")}},
    {"ASFVCodecESSpeedCap", P::Caption, {Lang("QX_Update_31", "Speed")}},
    {"ASFVCodecESQualityCap", P::Caption, {Lang("QX_Update_31", "Quality")}},
    {"AsfVideoCodecCap", P::Caption, {Lang("QX_Update_10", "VideoCodec")}},
    {"AsfTotalBitrateVCap", P::Caption, {Lang("QX_Update_10", "TotalBitrate")}},
    {"ASFVideoAutoOptUseChk", P::Caption, {Lang("QX_Update_26", "Auto")}},
    {"SetASFVideoAutoOptBut", P::Caption, {Lang("Common", "SetButton"), Fixed(" ...")}},
    {"RMVCodecESPresetsCap", P::Caption, {CopyOf("ASFVCodecESPresetsCap")}},
    {"RMVCodecESSpeedCap", P::Caption, {CopyOf("ASFVCodecESSpeedCap")}},
    {"RMVCodecESQualityCap", P::Caption, {CopyOf("ASFVCodecESQualityCap")}},
    {"RmVideoCodecCap", P::Caption, {Lang("QX_Update_10", "VideoCodec")}},
    {"RMVideoAutoOptUseChk", P::Caption, {Lang("QX_Update_26", "Auto")}},
    {"SetRMVideoAutoOptBut", P::Caption, {Lang("Common", "SetButton"), Fixed(" ...")}},
    {"MovVCodecESPresetsCap", P::Caption, {CopyOf("ASFVCodecESPresetsCap")}},
    {"MovVCodecESSpeedCap", P::Caption, {CopyOf("ASFVCodecESSpeedCap")}},
    {"MovVCodecESQualityCap", P::Caption, {CopyOf("ASFVCodecESQualityCap")}},
    {"MovVideoCodecCap", P::Caption, {Lang("QX_Update_10", "VideoCodec")}},
    {"MovVideoAutoOptUseChk", P::Caption, {Lang("QX_Update_26", "Auto")}},
    {"SetMovVideoAutoOptBut", P::Caption, {Lang("Common", "SetButton"), Fixed(" ...")}},
    // video page: presets sub-page
    {"VideoPresetSpdQTitle",
     P::Caption,
     {Lang("QX_Update_31", "Speed"), Fixed(" : "), Lang("QX_Update_31", "Speed"), Fixed(" <--> "),
      Lang("QX_Update_31", "Quality")}},
    {"VideoPresetSpdCTitle",
     P::Caption,
     {Lang("QX_Update_31", "Codec"), Fixed(" : "), Lang("QX_Update_31", "Speed"), Fixed(" <--> "),
      Lang("QX_Update_31", "Latest"), Fixed(" "), Lang("QX_Update_31", "Codec"), Fixed(" ("),
      Lang("QX_Update_31", "Quality"), Fixed(")")}},
    {"VideoPresetSizeQTitle",
     P::Caption,
     {Lang("QX_Update_11", "OptTabSize"), Fixed(" : "), Lang("QX_Update_31", "SmallSize"), Fixed(" <--> "),
      Lang("QX_Update_31", "Quality")}},
    {"VideoPresetPriorityTitle", P::Caption, {Lang("QX_Update_31", "Priority")}},
    {"VideoPresetSpdQSetBtn", P::Caption, {Lang("QX_Update_1", "SupportSet")}},
    {"VideoPresetSpdQDefault", P::Caption, {Lang("QX_Update_11", "ButtonDefault")}},
    {"VideoPresetSpdCSetBtn", P::Caption, {CopyOf("VideoPresetSpdQSetBtn")}},
    {"VideoPresetSpdCDefault", P::Caption, {CopyOf("VideoPresetSpdQDefault")}},
    {"VideoPresetSizeQSetBtn", P::Caption, {CopyOf("VideoPresetSpdQSetBtn")}},
    {"VideoPresetSizeQDefault", P::Caption, {CopyOf("VideoPresetSpdQDefault")}},
    {"VideoPresetPrioritySpd1Btn", P::Caption, {Lang("QX_Update_31", "Speed")}},
    {"VideoPresetPriorityGnrBtn", P::Caption, {Lang("QX_Update_31", "General")}},
    {"VideoPresetPriorityQly1Btn", P::Caption, {Lang("QX_Update_31", "Quality")}},
    // audio page and its sub-pages
    {"TabAudio", P::Caption, {Lang("QX_OptionWin", "TabAudio")}},
    {"TabAudioDevice", P::Caption, {Lang("QX_Update_27", "Device")}},
    {"AudioRecChk", P::Caption, {Lang("Common", "AudioRecord")}},
    {"AudioSourceBut", P::Caption, {Lang("QX_OptionWin", "AudioSourceSet"), Fixed(" ...")}},
    {"WaveInDeviceCap", P::Caption, {Lang("QX_OptionWin", "WaveInDevice")}},
    {"AudioBufBlockTypeGp", P::Caption, {Lang("QX_Update_16", "AudioControlInterval")}},
    {"AudioBufBlockTypeGp", P::Items, {Lang("QX_Update_16", "IntervalSmall"), Lang("QX_Update_16", "IntervalLarge")}, 0},
    {"UseMP3InAviChk", P::Caption, {Lang("QX_Update_14", "OptionUseMP3inAvi")}},
    {"AviAudioSetBut", P::Caption, {Lang("Common", "SetButton"), Fixed(" ...")}},
    {"MP3AudioSetBut", P::Caption, {Lang("Common", "SetButton"), Fixed(" ...")}},
    {"Mp3EncModeGpAVI",
     P::Items,
     {Lang("QX_Update_31", "Fast"), Lang("QX_Update_31", "General"), Lang("QX_Update_31", "Quality")},
     0},
    {"AsfAudioCodecCap", P::Caption, {Lang("QX_Update_10", "AudioCodec")}},
    {"AsfAudioFormatCap", P::Caption, {Lang("QX_Update_10", "AudioFormat")}},
    {"AsfTotalBitrateACap", P::Caption, {CopyOf("AsfTotalBitrateVCap")}},
    {"AsfAudioSetBut", P::Caption, {Lang("Common", "SetButton"), Fixed(" ...")}},
    {"NeedChgAsfAudio", P::Caption, {Lang("QX_Update_20", "ChangeCodecFmt")}},
    {"RmAudioCodecCap", P::Caption, {Lang("QX_Update_10", "AudioCodec")}},
    {"RmAudioFormatCap", P::Caption, {Lang("QX_Update_10", "AudioFormat")}},
    {"RmAudioSetBut", P::Caption, {Lang("Common", "SetButton"), Fixed(" ...")}},
    {"MovAudioCodecCap", P::Caption, {Lang("QX_Update_10", "AudioCodec")}},
    {"MovAudioFormatCap", P::Caption, {Lang("QX_Update_10", "AudioFormat")}},
    {"MovAudioSetBut", P::Caption, {Lang("Common", "SetButton"), Fixed(" ...")}},
    {"Mp3EncModeGpMOV",
     P::Items,
     {Lang("QX_Update_31", "Fast"), Lang("QX_Update_31", "General"), Lang("QX_Update_31", "Quality")},
     0},
    {"MP3AudioSetBut3", P::Caption, {Lang("Common", "SetButton"), Fixed(" ...")}},
    {"Mp3EncModeGpMP3",
     P::Items,
     {Lang("QX_Update_31", "Fast"), Lang("QX_Update_31", "General"), Lang("QX_Update_31", "Quality")},
     1},
    {"OggAudioSetBut", P::Caption, {Lang("Common", "SetButton"), Fixed(" ...")}},
    // marker, DX, 3D, image, size and sound pages
    {"TabAsfMarker", P::Caption, {Lang("QX_Update_17", "Marker")}},
    {"AsfMarkerScriptCap", P::Caption, {Lang("QX_Update_17", "MarkerName")}},
    {"AddMarkerHotkeyBut",
     P::Caption,
     {Lang("Common", "SetButton"), Fixed(" : "), Lang("QX_OptionWin", "TabHotKey"), Fixed(" (Add Marker)")}},
    {"AsfMarker_TitleMsg", P::Text, {Lang("QX_Update_17", "ASFMarkerTitleMsg"), Fixed(kMarkerHelp)}},
    {"DXPrecTypeGp", P::Caption, {Lang("QX_Update_6", "DXPrecType")}},
    {"DXKeepStopImageChk", P::Caption, {Lang("QX_Update_6", "DXKeepStopImage")}},
    {"DXAllDrawWaitChk", P::Caption, {Lang("QX_Update_10", "DXAllDrawWait")}},
    {"VideoCardGp", P::Caption, {Lang("QX_Update_16", "VideoCard")}},
    {"DXFormatCtlChk", P::Caption, {Lang("QX_Update_10", "DXFormatCtl")}},
    {"OVTOsdMarginCap", P::Caption, {Lang("QX_Update_7", "LogoMargin")}},
    {"TabImage", P::Caption, {Lang("QX_OptionWin", "TabImage")}},
    {"ImgSaveFmtGp", P::Caption, {Lang("QX_OptionWin", "ImgSaveFmt")}},
    {"Img8BitOptsGp", P::Caption, {Lang("QX_Update_27", "WhenCap8Bit")}},
    {"ImgOptimizedPaletteChk", P::Caption, {Lang("QX_Update_27", "OptimizedPal")}},
    {"ImageDitherChk", P::Caption, {Lang("QX_Update_27", "Dither")}},
    {"TabSize", P::Caption, {Lang("QX_Update_11", "OptTabSize")}},
    {"StretchModeTypeGp", P::Caption, {Lang("QX_Update_24", "ImportantObj")}},
    {"ResampleTypeGp", P::Caption, {Lang("QX_OptionWin", "SaveResample")}},
    {"ResampleTypeGp",
     P::Items,
     {Lang("QX_Update_11", "ResampleTypeOriginal"), Lang("QX_Update_11", "ResampleTypeResize"),
      Lang("QX_Update_11", "ResampleTypeFixed")},
     0},
    {"ResampleSizeGp",
     P::Items,
     {Fixed("25% (1/4)"), Fixed("33% (1/3)"), Fixed("50% (1/2)"), Fixed("75% (3/4)"), Fixed("150% (x 1.5)"),
      Fixed("200% (x 2)")},
     0},
    {"TabSound", P::Caption, {Lang("QX_Update_19", "TabSound")}},
    // mouse page and its sub-pages
    {"TabMouse", P::Caption, {Lang("QX_OptionWin", "TabMouse")}},
    {"TabMouseCursor", P::Caption, {Lang("QX_Update_21", "Cursor")}},
    {"TabMouseTracking", P::Caption, {Lang("QX_OptionWin", "AreaMouseMove")}},
    {"TabMouseCurClick", P::Caption, {Lang("QX_Update_21", "Click")}},
    {"TabMouseHighlight", P::Caption, {Lang("QX_Update_21", "Highlight")}},
    {"TabDrawingMode", P::Caption, {Lang("QX_Update_21", "DrawingMode")}},
    {"MouseTrackingGp", P::Items, {Lang("QX_Update_21", "FixedArea"), Lang("QX_OptionWin", "AreaMouseMove")}, 0},
    {"MouseTrackingIntervalGp", P::Caption, {Lang("QX_Update_21", "TrackingInterval")}},
    {"MouseCursorAddChk", P::Caption, {Lang("QX_OptionWin", "MouseCursorCap")}},
    {"MouseMarkAddChk", P::Caption, {Lang("QX_OptionWin", "MouseMarkCap")}},
    {"MouseSoundAddChk", P::Caption, {Lang("QX_OptionWin", "MouseSoundCap")}},
    {"MouseWaveFileSet", P::Caption, {Lang("QX_OptionWin", "MouseWaveFileSet")}},
    {"DrawModeEnabledChk", P::Caption, {Lang("QX_Update_21", "EnabledDrawMode")}},
    {"DModeShareOptsChk", P::Caption, {Lang("QX_Update_21", "ShareOptions")}},
    {"DModeTranslucentChk", P::Caption, {Lang("QX_Update_21", "Translucent")}},
    {"DModeHotkeyBut", P::Caption, {Lang("Common", "SetButton"), Fixed(" : "), Lang("QX_OptionWin", "TabHotKey")}},
    // author page: tabs, logo image, logo text and logo position
    {"TabAuthor", P::Caption, {Lang("QX_Update_12", "InfoMediaAuthor")}},
    {"TabAuthorLogo", P::Caption, {Lang("QX_Update_7", "TabLogo")}},
    {"TabAuthorDate", P::Caption, {Lang("QX_Update_25", "Date"), Fixed(" "), Lang("QX_Update_25", "Time")}},
    {"TabAuthorCopyright", P::Caption, {Lang("QX_Update_12", "InfoCopyright")}},
    {"TabAuthorLogoImage", P::Caption, {Lang("QX_Update_21", "Image")}},
    {"TabAuthorLogoText", P::Caption, {Lang("QX_Update_7", "LogoString")}},
    {"TabAuthorLogoPos", P::Caption, {Lang("QX_Update_21", "Position")}},
    {"TabAuthorLogoImgImage", P::Caption, {Lang("QX_Update_21", "Image")}},
    {"TabAuthorLogoImgEffect", P::Caption, {Lang("QX_Update_21", "Effect")}},
    {"TabAuthorDateFormat", P::Caption, {Lang("QX_Update_25", "Format")}},
    {"TabAuthorDateText", P::Caption, {Lang("QX_Update_25", "Font")}},
    {"TabAuthorDatePos", P::Caption, {Lang("QX_Update_21", "Position")}},
    {"LogoStrAddChk", P::Caption, {Lang("QX_Update_7", "LogoDraw")}},
    {"LogoImageFileCap", P::Caption, {Lang("QX_Update_21", "Image"), Fixed(" :")}},
    {"LogoImgOpacityCap", P::Caption, {Lang("QX_Update_21", "Opacity"), Fixed(" :")}},
    {"LogoImgResizeCap", P::Caption, {Lang("QX_Update_11", "OptTabSize"), Fixed(" :")}},
    {"LogoImgTransparentChk", P::Caption, {Lang("QX_Update_8", "LogoImageTransparent")}},
    {"LogoImgGrayscaleChk", P::Caption, {Lang("QX_Update_21", "Grayscale")}},
    {"LogoImgOutlineChk", P::Caption, {Lang("QX_Update_21", "Outline")}},
    {"LogoImgInvertChk", P::Caption, {Lang("QX_Update_21", "Invert")}},
    {"LogoImgAccuracyCap", P::Caption, {Lang("QX_Update_21", "Accuracy"), Fixed(" :")}},
    {"LogoStringCap", P::Caption, {Lang("QX_Update_7", "LogoString")}},
    {"LogoFontSet", P::Caption, {Lang("QX_Update_7", "SetFont")}},
    {"LogoStrShadowChk", P::Caption, {Lang("QX_Update_21", "Shadow")}},
    {"LogoStrOutlineChk", P::Caption, {Lang("QX_Update_21", "Outline")}},
    {"LogoHorzGp", P::Caption, {Lang("QX_Update_7", "LogoHorzType")}},
    {"LogoHorzGp",
     P::Items,
     {Lang("QX_Update_7", "PosLeft"), Lang("QX_Update_7", "PosCenter"), Lang("QX_Update_7", "PosRight")},
     0},
    {"LogoVertGp", P::Caption, {Lang("QX_Update_7", "LogoVertType")}},
    {"LogoVertGp",
     P::Items,
     {Lang("QX_Update_7", "PosTop"), Lang("QX_Update_7", "PosCenter"), Lang("QX_Update_7", "PosBottom")},
     0},
    {"LogoMarginCap", P::Caption, {Lang("QX_Update_7", "LogoMargin")}},
    {"LogoStrVertPosCom",
     P::Items,
     {Lang("QX_Update_7", "PosTop"), Lang("QX_Update_7", "PosCenter"), Lang("QX_Update_7", "PosBottom")},
     0},
    // author page: date stamp and media information
    {"DateStrAddChk", P::Caption, {Lang("QX_Update_25", "DateDraw")}},
    {"DateFormatCap", P::Caption, {Lang("QX_Update_25", "Date"), Fixed(" "), Lang("QX_Update_25", "Format")}},
    {"TimeFormatCap", P::Caption, {Lang("QX_Update_25", "Time"), Fixed(" "), Lang("QX_Update_25", "Format")}},
    {"DateStrTypeGp",
     P::Items,
     {Lang("QX_Update_25", "Date"), Lang("QX_Update_25", "Date"), Lang("QX_Update_25", "Date"),
      Lang("QX_Update_25", "Time")},
     1},
    {"DateFontSet", P::Caption, {Lang("QX_Update_7", "SetFont")}},
    {"DateStrShadowChk", P::Caption, {Lang("QX_Update_21", "Shadow")}},
    {"DateStrOutlineChk", P::Caption, {Lang("QX_Update_21", "Outline")}},
    {"DateHorzGp", P::Caption, {Lang("QX_Update_7", "LogoHorzType")}},
    {"DateHorzGp",
     P::Items,
     {Lang("QX_Update_7", "PosLeft"), Lang("QX_Update_7", "PosCenter"), Lang("QX_Update_7", "PosRight")},
     0},
    {"DateVertGp", P::Caption, {Lang("QX_Update_7", "LogoVertType")}},
    {"DateVertGp",
     P::Items,
     {Lang("QX_Update_7", "PosTop"), Lang("QX_Update_7", "PosCenter"), Lang("QX_Update_7", "PosBottom")},
     0},
    {"DateMarginCap", P::Caption, {Lang("QX_Update_7", "LogoMargin")}},
    {"CapTitleCap", P::Caption, {Lang("QX_Update_12", "InfoMediaTitle")}},
    {"CapAuthorCap", P::Caption, {Lang("QX_Update_12", "InfoMediaAuthor")}},
    {"CapCopyrightCap", P::Caption, {Lang("QX_Update_12", "InfoCopyright")}},
    {"CapInformationCap", P::Caption, {Lang("QX_Update_27", "Information"), Fixed(" :")}},
    {"CapDescriptionCap", P::Caption, {Lang("QX_Update_27", "Description"), Fixed(" :")}},
    // time, control, hot-key and etc pages
    {"TabTime", P::Caption, {Lang("QX_Update_11", "OptTabTime")}},
    {"DelayStartChk", P::Caption, {Lang("QX_OptionWin", "DelayStart")}},
    {"StartDelayTimeCap", P::Caption, {Lang("QX_OptionWin", "StartDelayTime")}},
    {"TimeLenLimitChk", P::Caption, {Lang("QX_OptionWin", "TimeLenCheck")}},
    {"TimeLengthLimitCap", P::Caption, {Lang("QX_OptionWin", "TimeLenLimit")}},
    {"TimeLimitTotalCap", P::Caption, {Lang("QX_Update_8", "TimeLimitTotal")}},
    {"EndTimeShutdownChk", P::Caption, {Lang("QX_Update_27", "EndTimeShutdown")}},
    {"ForceShutdownChk", P::Caption, {Lang("QX_Update_28", "ForceShutdown")}},
    {"TimeLimitTypeGp",
     P::Items,
     {Lang("QX_Update_8", "LimitType_NotRestart"), Lang("QX_Update_8", "LimitType_TotalRestart"),
      Lang("QX_Update_8", "LimitType_AlwaysRestart")},
     0},
    {"TabControl", P::Caption, {Lang("QX_OptionWin", "TabControl")}},
    {"AutoBreakCheckChk", P::Caption, {Lang("QX_OptionWin", "AutoStopCheck")}},
    {"CapAutoHideChk", P::Caption, {Lang("QX_OptionWin", "WinAutoHide")}},
    {"CapRectMoveAbleChk", P::Caption, {Lang("QX_OptionWin", "AreaMoveAble")}},
    {"QXStayOnTopChk", P::Caption, {Lang("QX_OptionWin", "StayOnTop")}},
    {"TabHotKey", P::Caption, {Lang("QX_OptionWin", "TabHotKey")}},
    {"HotKeyTitle", P::Caption, {Lang("QX_OptionWin", "HotKeySetMsg")}},
    {"HotKeyStartCap", P::Caption, {Lang("QX_MainWin", "CaptureStart"), Fixed(" :")}},
    {"HotKeyStopCap", P::Caption, {Lang("QX_MainWin", "CaptureStop"), Fixed(" :")}},
    {"HotKeyPauseCap", P::Caption, {Lang("QX_MainWin", "CapturePause"), Fixed(" :")}},
    {"HotKeyRtViewCap", P::Caption, {Lang("QX_MainWin", "ViewArea"), Fixed(" :")}},
    {"HotKeyAsfMarkerCap", P::Caption, {Fixed("ASF "), Lang("QX_Update_17", "Marker"), Fixed(" :")}},
    {"HotKeyDrawModeCap", P::Caption, {Lang("QX_Update_21", "DrawingMode"), Fixed(" :")}},
    {"TabEtc", P::Caption, {Lang("QX_OptionWin", "TabEtc")}},
    {"StopScreenSaverChk", P::Caption, {Lang("QX_Update_10", "StopScreenSaver")}},
    {"AdjustAreaSizeAutoChk", P::Caption, {Lang("QX_Update_11", "AdjustAreaSizeAuto")}},
    {"QXKAutoRunChk", P::Caption, {Lang("QX_Update_22", "RunQXKAuto")}},
    {"ProcessPriorityGp", P::Caption, {Lang("QX_Update_9", "ProcessPriority")}},
    {"ProcessPriorityGp", P::Items, {Lang("QX_Update_9", "PPriority_Above"), Lang("QX_Update_9", "PPriority_High")}, 0},
    // administrator and desktop-composition page
    {"Tab4VAdmin", P::Caption, {Lang("QX_Update_36", "Administrator")}},
    {"RunAsAdminTypeGp",
     P::Caption,
     {Lang("QX_Update_36", "Administrator"), Fixed(" "), Lang("QX_Update_36", "Permission")}},
    {"RunAsAdminTypeGp",
     P::Items,
     {Lang("QX_Update_34", "AskBegin"), Lang("QX_Update_34", "NotAsk"), Lang("QX_Update_36", "RunAdminAlways")},
     0},
    {"RunAsAdminNote", P::Caption, {Lang("QX_Update_36", "SuperuserNotNeeded")}},
    // X has a compositing manager where the other system had its own name for it
    {"Tab4VWinAero", P::Caption, {Lang("QX_Update_34", "Composition")}},
    {"WinAeroOffTypeGp", P::Caption, {Fixed(" "), Lang("QX_Update_34", "Composition"), Fixed(" ")}},
    {"Label3", P::Caption, {Lang("QX_Update_34", "Composition"), Fixed(" :")}},
    {"WinAeroNote", P::Caption, {Lang("QX_Update_34", "CompositionNoSwitch")}},
    {"WinAeroOffTypeGp",
     P::Items,
     {Lang("QX_Update_34", "AskBegin"), Lang("QX_Update_34", "NotAsk"), Lang("QX_Update_34", "OffAlways")},
     1},
};

// Gives the text of one piece. A CopyOf piece is read from the live form, so the answer depends on
// which rows have run. A copy whose source is missing yields an empty string instead of failing,
// and the row that asked for it still receives its other pieces; a missing target control, in
// contrast, makes ApplyRow give up the whole row.
std::string PieceText(const TextPiece& piece, plat::TForm& form)
{
    // There is no default label on purpose of coverage: a kind added to the enum can then be
    // reported by compilers that check switches, while the return below still gives the function a
    // defined result.
    switch (piece.kind) {
    case TextPiece::Kind::Lang: return LangStr(piece.a, piece.b);
    case TextPiece::Kind::Fixed: return piece.a;
    case TextPiece::Kind::CopyOf: {
        // The cast does two tests in one. An unknown name gives null, and so does a component that
        // is not a control and therefore has no caption to copy.
        auto* c = dynamic_cast<plat::TControl*>(form.FindComponent(piece.a));
        // Captions in the table may carry blanks as padding, as VideoCapSpeedType does with a
        // blank on both sides. Trimming keeps such padding out of the copy, so the row that copies
        // decides on its own spacing.
        return c ? TrimBlanks(c->Caption()) : std::string();
    }
    }
    // Reached for a kind outside the three enumerators; the piece then adds nothing to its row.
    return {};
}

// Writes one row to its control. Caption, Text and Hint join the pieces into one string, while
// Items keeps them apart. It must be called inside a Guard, as SetOptionCaptions does, because it
// does not test for a missing control itself.
void ApplyRow(const TextRow& row, plat::TForm& form)
{
    // The pointer is used below without a null test. A row whose control is not in the layout has
    // to end here and be absorbed by the Guard round the call, which is what lets the table name
    // controls of pages that are added later.
    auto* control = form.Find<plat::TControl>(row.control);
    switch (row.property) {
    // Text takes the same setter as Caption. For AsfMarker_TitleMsg this means that the translated
    // message and the whole help block go in as one string with line breaks.
    case TextProperty::Caption:
    case TextProperty::Text: control->SetCaption(JoinPieces(row.pieces, form)); break;
    case TextProperty::Hint: control->SetHint(JoinPieces(row.pieces, form)); break;
    case TextProperty::Items: {
        // One piece makes one entry, so the six Fixed pieces of ResampleSizeGp become entries 0 to
        // 5. An entry made of several pieces cannot be written in the table; FixDateTypeItems
        // exists for the entries that need it.
        std::vector<std::string> items;
        for (const TextPiece& p : row.pieces)
            items.push_back(PieceText(p, form));
        // Radio groups and combo boxes have separate list setters, so the control's real type
        // decides. An Items row that names a control of another type changes nothing and raises no
        // error.
        if (auto* group = dynamic_cast<plat::TRadioGroup*>(control)) {
            group->SetItems(items);
            // The index counts in the list just set, so it has to follow SetItems. For
            // AVIVCodecAutoSpeedGp the index 2 picks the third entry, the one with the key "Fast".
            // This overwrites any choice made before, which is why the table has to run before the
            // settings are loaded into the controls.
            group->SetItemIndex(row.selected);
        } else if (auto* combo = dynamic_cast<plat::TComboBox*>(control)) {
            combo->SetItems(items);
            // Same order as for the radio group. LogoStrVertPosCom is filled this way and starts
            // on its first entry, the top position.
            combo->SetItemIndex(row.selected);
        }
        break;
    }
    }
}

// The two date-type items whose pieces join a date, a time and a mark.
void FixDateTypeItems(plat::TForm& form)
{
    // Looked up with FindComponent and a cast, so a layout without this group gives null and the
    // function returns quietly instead of relying on the Guard of its caller.
    auto* group = dynamic_cast<plat::TRadioGroup*>(form.FindComponent("DateStrTypeGp"));
    // The table gives this group four entries. Fewer means that its row has not been applied, and
    // entries 0 and 1 may then not be there to replace.
    if (!group || group->ItemCount() < 4)
        return;
    // The same words the table uses, joined with a blank. With the language texts "Date" and
    // "Time" this is "Date Time", and the first two entries become "Date Time (-)" and "Date Time
    // (=)".
    const std::string dateTime = LangStr("QX_Update_25", "Date") + " " + LangStr("QX_Update_25", "Time");
    group->SetItem(0, dateTime + " (-)");
    // Entries 2 and 3 are left as the table set them, the plain date word and the plain time word.
    // The order of the four entries is their meaning to whoever reads the item index, so new
    // entries belong at the end.
    group->SetItem(1, dateTime + " (=)");
}

} // namespace

// Hands out the table itself, not a copy; the reference stays valid while the program runs. The
// table is built during static initialization, so code that runs in another file's static
// initializers must not count on it being filled.
const std::vector<TextRow>& OptionTextRows() { return kRows; }

// Appends the pieces in order and puts nothing between them, so blanks and punctuation have to be
// pieces too. SetSysColor16 with the language text "Set" gives "Set" and " : 16-bit", together
// "Set : 16-bit". An empty list gives an empty string. Because CopyOf pieces read the form, the
// same list can give another text once captions have changed.
std::string JoinPieces(const std::vector<TextPiece>& pieces, plat::TForm& form)
{
    std::string text;
    for (const TextPiece& p : pieces)
        text += PieceText(p, form);
    return text;
}

// Shortens a caption to the part before its first colon. "Author : " is cut at position 7 to
// "Author " and trimmed to "Author"; "Author" has no colon and comes back as it is, blanks
// included. A text with several colons is cut at the first, so "A: B: C" gives "A".
std::string ColonCut(const std::string& caption)
{
    // The search is for the plain one-byte colon. A full-width colon, as East Asian texts may use,
    // does not count, and such a caption stays whole.
    const std::size_t colon = caption.find(':');
    // A colon in the very first place would leave nothing in front of it, and a tab with an empty
    // caption could not be told from its neighbours; the text is kept whole instead.
    if (colon == std::string::npos || colon == 0)
        return caption;
    // The trim removes the blank that many captions have in front of the colon, and any leading
    // ones. A caption with nothing but blanks before the colon therefore becomes empty.
    return TrimBlanks(caption.substr(0, colon));
}

// Order matters here. The table comes first, because the date entries and the tab captions changed
// below are the ones it has just set; applying it again later would undo those changes until they
// run again. The caller runs this before it loads settings, since Items rows also set the selected
// entry, and before it measures the controls, since their sizes depend on these texts.
void SetOptionCaptions(plat::TForm& form)
{
    // Set outside a Guard: the form itself is there for certain, unlike the controls named below.
    // The title reads as the product caption, " : " and the translated window title.
    form.SetCaption(GetProductCaption() + " : " + LangStr("QX_OptionWin", "WinTitle"));
    // One Guard per row, not one round the loop; with a single Guard the first missing control
    // would end the table and leave all later rows without text.
    for (const TextRow& row : kRows)
        Guard([&] { ApplyRow(row, form); });
    // Must follow the table, whose Items row for this group replaces the complete list.
    Guard([&] { FixDateTypeItems(form); });
    // These tabs share their language texts with labels: TabAuthor with CapAuthorCap,
    // TabAuthorCopyright with CapCopyrightCap and TabAuthorLogoText with LogoStringCap. A
    // translation may end in a colon for the label's sake. The cut is made on the tab's caption
    // alone, so the label keeps its colon.
    for (const char* tab : {"TabAuthor", "TabAuthorCopyright", "TabAuthorLogoText"})
        Guard([&] {
            auto* c = form.Find<plat::TControl>(tab);
            // Works on the caption the table has just written, not on the language text. A caption
            // without a colon is written back unchanged.
            c->SetCaption(ColonCut(c->Caption()));
        });
    // Suffixes of the position controls. The first letter is the horizontal place and the second
    // the vertical one, listed from the top row to the bottom row, left to right.
    static const char* const kPositions[] = {"LT", "CT", "RT", "LC", "CC", "RC", "LB", "CB", "RB"};
    // Two prefixes times nine suffixes make the eighteen controls. Each has its own Guard, so one
    // missing button does not cost the others their hints.
    for (const char* prefix : {"LogoPosition", "DatePosition"})
        for (const char* pos : kPositions)
            Guard([&] {
                // Any letter other than L or C counts as right; in the list above that is R.
                const std::string horz = pos[0] == 'L' ? LangStr("QX_Update_7", "PosLeft")
                                         : pos[0] == 'C' ? LangStr("QX_Update_7", "PosCenter")
                                                         : LangStr("QX_Update_7", "PosRight");
                // C stands for the centre in both places, so the place in the suffix decides: "CT"
                // is centred across and at the top, "LC" is at the left and centred down.
                const std::string vert = pos[1] == 'T' ? LangStr("QX_Update_7", "PosTop")
                                         : pos[1] == 'C' ? LangStr("QX_Update_7", "PosCenter")
                                                         : LangStr("QX_Update_7", "PosBottom");
                // Worked through for "LogoPosition" and "LT", this finds the control
                // LogoPositionLT and gives it the hint "Left, Top" with English texts.
                form.Find<plat::TControl>(std::string(prefix) + pos)->SetHint(horz + ", " + vert);
            });
    // Colours are numbers with red in the lowest byte, so 255 is full red with no green or blue.
    // This label is the one telling the user that the codec format needs changing, as its table
    // row shows.
    Guard([&] { form.Find<plat::TControl>("NeedChgAsfAudio")->SetFontColor(255); });
    // The version comes from the constant at the top, not from a language text, and is put behind
    // the product caption with one blank. CapSVer has no row in the table, so nothing is
    // overwritten here.
    Guard([&] { form.Find<plat::TControl>("CapSVer")->SetCaption(GetProductCaption() + " " + kVersionText); });
}

} // namespace opt
