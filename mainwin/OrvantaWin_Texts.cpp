// Menu captions and button hints from the language file.
#include "mainwin/OrvantaWin.h"

#include "core/LanguageFile.h"
#include "core/Settings.h"
#include "core/SystemInfo.h"
#include "core/TextTrim.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/Menu.h"
#include "platform/vcl/StdControls.h"

namespace {

// Puts the key in brackets after two blanks: "Stop" with the key F10 becomes "Stop  (F10)".
std::string WithKey(const std::string& text, uint16_t hotKey) { return text + "  (" + plat::ShortCutToText(hotKey) + ")"; }

// Name endings shared by the main menu's MpCapType items and their CtPopCapType twins. A new entry
// needs an item under both prefixes, spelled exactly alike.
constexpr const char* kCapTypeTwins[] = {"Avi", "Wmv", "TQMX", "Wave", "Wma", "ImgSqc", "ImgOne",
                                         "MP3", "Ogg", "Rm",  "Ra",   "Mov",  "MovA"};

} // namespace

// Sets the main menu captions first, then copies many of them to the type popup and the button
// hints, so a caption set after its copy would leave the old text in the hint. It can be run again
// at any language or hot key change, because the texts it builds start from the language file and
// the current keys, not from what was shown before.
void TOrvantaWin::ApplyLanguageTexts()
{
    MpQuit->SetCaption(LangStr("Common_Menu", "MenuExit"));
    MpStart->SetCaption(WithKey(LangStr("QX_MainWin", "CaptureStart"), StartHotKey));
    // Writes the pause wording whatever the capture state is; ShowCaptureState later replaces it
    // with the caption that fits the state.
    MpPause->SetCaption(WithKey(LangStr("QX_MainWin", "CapturePause"), PauseHotKey));
    MpStop->SetCaption(WithKey(LangStr("QX_MainWin", "CaptureStop"), StopHotKey));
    Item("MpDrawingMode")->SetCaption(WithKey(LangStr("QX_Update_21", "DrawingMode"), DrawModeHotKey));
    Item("MpCapType")->SetCaption(LangStr("QX_Update_1", "MenuCapType"));
    Item("MpCapTypeAvi")->SetCaption(LangStr("QX_MainWin", "CaptureTypeAvi"));
    Item("MpCapTypeWmv")->SetCaption(LangStr("QX_Update_10", "CaptureTypeWmv"));
    // The bracketed part is fixed and stays the same in every language.
    Item("MpCapTypeTQMX")->SetCaption(LangStr("QX_Update_32", "CaptureTypeOrg") + " (AVI : TQMX)");
    Item("MpCapTypeWave")->SetCaption(LangStr("QX_Update_10", "CaptureTypeWave"));
    Item("MpCapTypeWma")->SetCaption(LangStr("QX_Update_10", "CaptureTypeWma"));
    Item("MpCapTypeImgSqc")->SetCaption(LangStr("QX_MainWin", "CaptureTypeImgSqc"));
    Item("MpCapTypeImgOne")->SetCaption(LangStr("QX_MainWin", "CaptureTypeImgOne"));
    Item("MpCapTypeMP3")->SetCaption(LangStr("QX_Update_14", "CaptureTypeMP3"));
    Item("MpCapTypeOgg")->SetCaption(LangStr("QX_Update_18", "CaptureTypeOgg"));
    Item("MpCapTypeRm")->SetCaption(LangStr("QX_Update_27", "CaptureTypeRM"));
    Item("MpCapTypeRa")->SetCaption(LangStr("QX_Update_27", "CaptureTypeRA"));
    Item("MpCapTypeMov")->SetCaption(LangStr("QX_Update_27", "CaptureTypeMov"));
    Item("MpCapTypeMovA")->SetCaption(LangStr("QX_Update_27", "CaptureTypeMovA"));
    Item("MpCapFpsCustom")->SetCaption(LangStr("QX_Update_35", "Custom"));
    Item("MpSaveSize")->SetCaption(LangStr("QX_Update_24", "SaveSize"));
    // The dots mark the items that lead to a window: OptionPageFor maps this one to the size page,
    // and MpVC_SCustom and MpVC_BCustom to the video page.
    Item("MpSizeCustom")->SetCaption(LangStr("QX_Update_35", "Custom") + " ...");
    Item("MpVideoCodec")->SetCaption(LangStr("QX_OptionWin", "TabVideo") + " Codec");
    // Joined from two separate strings: "Video" and "Option" would give "Video Option ...". The
    // word order is therefore the same in all languages.
    Item("MpVC_SetVideo")->SetCaption(LangStr("QX_OptionWin", "TabVideo") + " " + LangStr("Common_Menu", "MenuOption") + " ...");
    Item("MpVC_Speed")->SetCaption(LangStr("QX_Update_31", "Speed"));
    Item("MpVC_SCustom")->SetCaption(LangStr("QX_Update_35", "Custom") + " ...");
    Item("MpVC_SFastest")->SetCaption(LangStr("QX_Update_31", "Fastest"));
    Item("MpVC_SFast")->SetCaption(LangStr("QX_Update_31", "Fast"));
    Item("MpVC_SGeneral")->SetCaption(LangStr("QX_Update_31", "General"));
    Item("MpVC_SQuality")->SetCaption(LangStr("QX_Update_31", "Quality") + " (Slow)");
    Item("MpVC_BCustom")->SetCaption(LangStr("QX_Update_35", "Custom") + " ...");
    Item("MpAudioSource")->SetCaption(LangStr("QX_OptionWin", "AudioSourceSet"));
    Item("MpAS_SetAudio")->SetCaption(LangStr("QX_OptionWin", "TabAudio") + " " + LangStr("Common_Menu", "MenuOption") + " ...");
    Item("MpSetAudioSrc")->SetCaption(LangStr("AudioSourceWin", "WinTitle") + " ...");
    Item("MpMin")->SetCaption(LangStr("Common", "Minimize"));
    Item("MpFileSet")->SetCaption(LangStr("Common_Menu", "MenuSetFile"));
    Item("MpSaveIn")->SetCaption(LangStr("QX_Update_35", "SaveIn") + " ...");
    Item("MpAreaSet")->SetCaption(LangStr("QX_MainWin", "SetArea"));
    Item("MpOptSet")->SetCaption(LangStr("QX_MainWin", "SetOption"));
    Item("MpTools")->SetCaption(LangStr("QX_Update_32", "Tools"));
    Item("MpPPriority")->SetCaption(LangStr("QX_Update_9", "ProcessPriority"));
    Item("MpPPBelow")->SetCaption(LangStr("QX_Update_29", "PPriority_Below"));
    Item("MpPPNormal")->SetCaption(LangStr("QX_Update_9", "PPriority_Normal"));
    Item("MpPPAbove")->SetCaption(LangStr("QX_Update_9", "PPriority_Above"));
    Item("MpPPHigh")->SetCaption(LangStr("QX_Update_9", "PPriority_High"));
    Item("MpViewExe")->SetCaption(LangStr("Common", "SysImgViewExe"));
    Item("MpFolderOpen")->SetCaption(LangStr("Common", "FolderOpenExe"));
    Item("MpHelp")->SetCaption(LangStr("Common_Menu", "MenuHelp"));
    Item("MpAbout")->SetCaption(GetProductCaption() + " " + LangStr("Common_Menu", "MenuAbout"));
    // Placed after the type captions are set and before they are copied, so that a change it makes
    // to a caption also reaches the popup twins and the button hints.
    MarkUnavailableCaptureTypes();
    // For "Avi" the caption of MpCapTypeAvi goes to CtPopCapTypeAvi, without blanks at its ends.
    for (const char* twin : kCapTypeTwins)
        Item(std::string("CtPopCapType") + twin)->SetCaption(TrimBlanks(Item(std::string("MpCapType") + twin)->Caption()));

    // Reads the caption at the moment of the call, so the hints below must stay after the caption
    // block. Hot keys in a caption come along into the hint.
    const auto trimmed = [this](const char* item) { return TrimBlanks(Item(item)->Caption()); };
    ImageMin->SetHint(trimmed("MpMin"));
    ImageQuit->SetHint(trimmed("MpQuit"));
    // A starting value for the idle state; ShowCaptureState picks the start, stop or pause caption
    // to suit the state.
    LensPan->SetHint(trimmed("MpStart"));
    ImageStart->SetHint(trimmed("MpStart"));
    // Built from the language strings and not from MpPause, whose caption can switch between
    // pausing and resuming. Both buttons name the same key, since PauseHotKey serves both.
    ImagePause->SetHint(WithKey(LangStr("QX_MainWin", "CapturePause"), PauseHotKey));
    ImageResume->SetHint(WithKey(LangStr("QX_MainWin", "CaptureResume"), PauseHotKey));
    ImageStop->SetHint(trimmed("MpStop"));
    // This method gives MpPlayExe no caption, so the hint repeats whatever the item already shows.
    ImagePlayExe->SetHint(trimmed("MpPlayExe"));
    ImageViewExe->SetHint(trimmed("MpViewExe"));
    // Uses the save folder item, not MpFileSet, so the hint ends in the same dots as that caption.
    ImageFileSet->SetHint(trimmed("MpSaveIn"));
    // Pairs each button with its menu item, as the names do not match by rule: ImageCapType_Img
    // goes with MpCapTypeImgOne. The Ra and MovA items have no button of their own here.
    const std::pair<plat::TJImageBtn*, const char*> typeHints[] = {
        {ImageCapType_Avi, "MpCapTypeAvi"},   {ImageCapType_Wmv, "MpCapTypeWmv"}, {ImageCapType_TQMX, "MpCapTypeTQMX"},
        {ImageCapType_Wave, "MpCapTypeWave"}, {ImageCapType_Wma, "MpCapTypeWma"}, {ImageCapType_Mp3, "MpCapTypeMP3"},
        {ImageCapType_Img, "MpCapTypeImgOne"}, {ImageCapType_Sqc, "MpCapTypeImgSqc"}, {ImageCapType_Ogg, "MpCapTypeOgg"},
        {ImageCapType_Rm, "MpCapTypeRm"},     {ImageCapType_Mov, "MpCapTypeMov"}};
    for (const auto& [button, item] : typeHints)
        button->SetHint(trimmed(item));
    // The two frame rate hints have fixed wording; just the key part follows the settings.
    ImageFpsDown->SetHint(WithKey("Down FPS", FpsDownHotKey));
    ImageFpsUp->SetHint(WithKey("Up FPS", FpsUpHotKey));
    ImageOptSet->SetHint(trimmed("MpOptSet"));
    ImageAreaSet->SetHint(trimmed("MpAreaSet"));
    ImageAreaView->SetHint(trimmed("MpAreaView"));

    // The tray menu names the same commands as the main menu, without keys.
    TyPmRecStart->SetCaption(LangStr("QX_MainWin", "CaptureStart"));
    // Pause and resume are separate tray items with fixed captions; ShowCaptureState enables them
    // by state instead of renaming one.
    TyPmRecPause->SetCaption(LangStr("QX_MainWin", "CapturePause"));
    TyPmRecResume->SetCaption(LangStr("QX_MainWin", "CaptureResume"));
    TyPmRecStop->SetCaption(LangStr("QX_MainWin", "CaptureStop"));
    TyPmExit->SetCaption(LangStr("Common_Menu", "MenuExit"));
}
