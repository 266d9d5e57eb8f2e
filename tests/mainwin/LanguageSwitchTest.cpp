// Switching the language from the main menu. The program folder of the test
// holds English.ini, a copy of it named OldEnglish.ini, and Testlang.ini,
// whose every text is its own "Section.Key": a caption shows exactly which
// key it was read from.
#include "MainWinRig.h"

#include "core/LanguageFile.h"
#include "core/Settings.h"
#include "platform/registry/Registry.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/IniFile.h"
#include "platform/vcl/Menu.h"
#include "platform/vcl/StdControls.h"
#include "support/LayoutFaults.h"
#include "support/LongTexts.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <fstream>

namespace {

using mainwintest::MainWinRig;

// The registry value, under kSettingsKey, that holds the full path of the language file in use.
// StoredLanguageFile reads it back to compare it with LanguageFile.
constexpr const char* kLanguageFileValue = "851247634582154786215457852164";

// A program folder with the three language files.
struct ProgramFolder {
    testsupport::TempDir dir;
    // The slash at the end is needed, as the folder and file names are appended directly. The
    // member must stay below `dir`, which it is built from.
    std::string exe = dir.str() + "/";

    ProgramFolder()
    {
        const std::string lang = exe + "Language/";
        std::filesystem::create_directories(lang);
        const std::string english = testsupport::BinDir() + "/Language/English.ini";
        std::filesystem::copy_file(english, lang + "English.ini");
        // The name is chosen to contain "English.ini" whole, and the content is the same, so only
        // an exact comparison of file names can tell the two items apart.
        std::filesystem::copy_file(english, lang + "OldEnglish.ini");
        const plat::TIniFile source(english);
        std::ofstream out(lang + "Testlang.ini");
        // " -> " in the name: the file must not be taken from the caption.
        out << "[Information]\nLanguage=Test -> Lang\nVersion=2.0\n";
        // The keys are taken from the real English.ini, so a text added there is in the test
        // language as well: MenuExit in section Common_Menu becomes "Common_Menu.MenuExit".
        // Information is skipped because it has been written above with its own name and version.
        for (const std::string& section : source.ReadSections()) {
            if (section == "Information")
                continue;
            out << "[" << section << "]\n";
            for (const std::string& key : source.ReadSection(section))
                out << key << "=" << section << "." << key << "\n";
        }
    }
};

class LanguageSwitchTest : public ::testing::Test {
protected:
    // The order of the members matters. The folder has to be filled before the rig starts the
    // window on it, and since members are destroyed in reverse, the files stay on disk until the
    // window is gone.
    ProgramFolder folder;
    mainwintest::EveryCaptureTypeInstalled everyType;
    MainWinRig rig{folder.exe};
    TOrvantaWin& win = *rig.win;

    // Finds the item by the file name kept as its data, never by its caption, which also holds the
    // language's name and version. A missing item is recorded as a failure and gives null.
    plat::TMenuItem* LanguageItem(const std::string& fileName)
    {
        plat::TMenuItem* menu = win.Item("MpLanguage");
        for (int i = 0; i < menu->Count(); ++i)
            if (menu->Items(i)->DataText() == fileName)
                return menu->Items(i);
        ADD_FAILURE() << "no item for " << fileName;
        return nullptr;
    }
    std::string StoredLanguageFile()
    {
        std::string value;
        // The text returned when the read fails cannot equal a path, so a comparison with
        // LanguageFile fails and says why.
        if (rig.registry.ReadString(plat::RegRoot::CurrentUser, kSettingsKey, kLanguageFileValue, value) !=
            plat::RegResult::Ok)
            return "(not stored)";
        return value;
    }
    std::string Caption(const char* item) { return win.Item(item)->Caption(); }
};

TEST_F(LanguageSwitchTest, EveryItemTakesTheNewLanguage)
{
    plat::TMenuItem* menu = win.Item("MpLanguage");
    // One item for each of the three files in the folder.
    ASSERT_EQ(menu->Count(), 3);
    // The caption is the name, two spaces, the version, an arrow and the file name. Cutting it at
    // the first arrow would give "Lang  2.0 -> Testlang.ini", which is no file.
    EXPECT_EQ(LanguageItem("Testlang.ini")->Caption(), "Test -> Lang  2.0 -> Testlang.ini");
    EXPECT_EQ(LanguageItem("English.ini")->Caption(), "English  1.0 -> English.ini");

    // This brings a translated word into the status line before the switch: speed 50 is shown as
    // "General" after the codec's name. Without it the switch would have no status text to renew.
    CapTypeCode = 11;
    RmVideoCodecName = "RV20";
    RmCodecSpeed = 50;
    win.SelectCaptureType();
    EXPECT_EQ(win.Sta_Video2->Caption(), "RV20 (General)");

    LanguageItem("Testlang.ini")->Click();
    EXPECT_EQ(LanguageFile, folder.exe + "Language/Testlang.ini");
    // The choice is saved at once, as the full path and not just the file name.
    EXPECT_EQ(StoredLanguageFile(), LanguageFile);

    // What is not of the form Section.Key is added by the program: the shortcuts, the dots, or the
    // space between two joined texts, as in "QX_OptionWin.TabVideo Common_Menu.MenuOption ...". An
    // English word left in a caption would mean that the item was missed by the switch.
    const struct {
        const char* item;
        const char* caption;
    } captions[] = {
        {"MpQuit", "Common_Menu.MenuExit"},
        {"MpStart", "QX_MainWin.CaptureStart  (F5)"},
        {"MpPause", "QX_MainWin.CapturePause  (F7)"},
        {"MpStop", "QX_MainWin.CaptureStop  (F6)"},
        {"MpDrawingMode", "QX_Update_21.DrawingMode  (F11)"},
        {"MpCapType", "QX_Update_1.MenuCapType"},
        {"MpCapTypeAvi", "QX_MainWin.CaptureTypeAvi"},
        {"MpCapTypeWmv", "QX_Update_10.CaptureTypeWmv"},
        {"MpCapTypeTQMX", "QX_Update_32.CaptureTypeOrg (AVI : TQMX)"},
        {"MpCapTypeWave", "QX_Update_10.CaptureTypeWave"},
        {"MpCapTypeWma", "QX_Update_10.CaptureTypeWma"},
        {"MpCapTypeImgSqc", "QX_MainWin.CaptureTypeImgSqc"},
        {"MpCapTypeImgOne", "QX_MainWin.CaptureTypeImgOne"},
        {"MpCapTypeMP3", "QX_Update_14.CaptureTypeMP3"},
        {"MpCapTypeOgg", "QX_Update_18.CaptureTypeOgg"},
        {"MpCapTypeRm", "QX_Update_27.CaptureTypeRM"},
        {"MpCapTypeRa", "QX_Update_27.CaptureTypeRA"},
        {"MpCapTypeMov", "QX_Update_27.CaptureTypeMov"},
        {"MpCapTypeMovA", "QX_Update_27.CaptureTypeMovA"},
        {"MpCapFpsCustom", "QX_Update_35.Custom"},
        {"MpSaveSize", "QX_Update_24.SaveSize"},
        {"MpSizeCustom", "QX_Update_35.Custom ..."},
        {"MpVideoCodec", "QX_OptionWin.TabVideo Codec"},
        {"MpVC_SetVideo", "QX_OptionWin.TabVideo Common_Menu.MenuOption ..."},
        {"MpVC_Speed", "QX_Update_31.Speed"},
        {"MpVC_SCustom", "QX_Update_35.Custom ..."},
        {"MpVC_SFastest", "QX_Update_31.Fastest"},
        {"MpVC_SFast", "QX_Update_31.Fast"},
        {"MpVC_SGeneral", "QX_Update_31.General"},
        {"MpVC_SQuality", "QX_Update_31.Quality (Slow)"},
        {"MpVC_BCustom", "QX_Update_35.Custom ..."},
        {"MpAudioSource", "QX_OptionWin.AudioSourceSet"},
        {"MpAS_SetAudio", "QX_OptionWin.TabAudio Common_Menu.MenuOption ..."},
        {"MpSetAudioSrc", "AudioSourceWin.WinTitle ..."},
        {"MpMin", "Common.Minimize"},
        {"MpFileSet", "Common_Menu.MenuSetFile"},
        {"MpSaveIn", "QX_Update_35.SaveIn ..."},
        {"MpAreaSet", "QX_MainWin.SetArea"},
        {"MpOptSet", "QX_MainWin.SetOption"},
        {"MpTools", "QX_Update_32.Tools"},
        {"MpPPriority", "QX_Update_9.ProcessPriority"},
        {"MpPPBelow", "QX_Update_29.PPriority_Below"},
        {"MpPPNormal", "QX_Update_9.PPriority_Normal"},
        {"MpPPAbove", "QX_Update_9.PPriority_Above"},
        {"MpPPHigh", "QX_Update_9.PPriority_High"},
        {"MpViewExe", "Common.SysImgViewExe"},
        {"MpFolderOpen", "Common.FolderOpenExe"},
        {"MpHelp", "Common_Menu.MenuHelp"},
        {"MpAbout", "Orvanta ZQ Common_Menu.MenuAbout"},
        // Twins of the output-type popup.
        {"CtPopCapTypeAvi", "QX_MainWin.CaptureTypeAvi"},
        {"CtPopCapTypeTQMX", "QX_Update_32.CaptureTypeOrg (AVI : TQMX)"},
        {"CtPopCapTypeWave", "QX_Update_10.CaptureTypeWave"},
        {"CtPopCapTypeImgSqc", "QX_MainWin.CaptureTypeImgSqc"},
        {"CtPopCapTypeRa", "QX_Update_27.CaptureTypeRA"},
        {"CtPopCapTypeMovA", "QX_Update_27.CaptureTypeMovA"},
        // The tray menu.
        {"TyPmRecStart", "QX_MainWin.CaptureStart"},
        {"TyPmRecPause", "QX_MainWin.CapturePause"},
        {"TyPmRecResume", "QX_MainWin.CaptureResume"},
        {"TyPmRecStop", "QX_MainWin.CaptureStop"},
        {"TyPmExit", "Common_Menu.MenuExit"},
        // Words of the layout stay in every language.
        {"MpCapFps", "FPS"},
        {"MpCapFps25", "25"},
        {"MpSizePer33", "33 % (1/3)"},
        {"MpSizeFix640x480", "Fix : 640 x (480)"},
        {"MpVC_B5", "5 (Default)"},
        {"MpLanguage", "Language"},
        {"MpPlayExe", "QX Player..."},
        {"MpQxCPUusageExe", "QX CPU usage..."},
    };
    for (const auto& c : captions)
        EXPECT_EQ(Caption(c.item), c.caption) << c.item;
    // The remaining twins are compared with their items in the main menu, whose captions the table
    // has already checked.
    for (const char* twin : {"Wmv", "Wma", "ImgOne", "MP3", "Ogg", "Rm", "Mov"})
        EXPECT_EQ(Caption((std::string("CtPopCapType") + twin).c_str()), Caption((std::string("MpCapType") + twin).c_str()))
            << twin;

    // The buttons have no captions, so their hints carry the language. A hint repeats the text of
    // the matching menu item with its shortcut; LensPan shows the start text here because the
    // window is idle.
    const struct {
        plat::TControl* control;
        const char* hint;
    } hints[] = {
        {win.ImageMin, "Common.Minimize"},
        {win.ImageQuit, "Common_Menu.MenuExit"},
        {win.LensPan, "QX_MainWin.CaptureStart  (F5)"},
        {win.ImageStart, "QX_MainWin.CaptureStart  (F5)"},
        {win.ImagePause, "QX_MainWin.CapturePause  (F7)"},
        {win.ImageResume, "QX_MainWin.CaptureResume  (F7)"},
        {win.ImageStop, "QX_MainWin.CaptureStop  (F6)"},
        {win.ImagePlayExe, "QX Player..."},
        {win.ImageViewExe, "Common.SysImgViewExe"},
        {win.ImageFileSet, "QX_Update_35.SaveIn ..."},
        {win.ImageCapType_Avi, "QX_MainWin.CaptureTypeAvi"},
        {win.ImageCapType_Wmv, "QX_Update_10.CaptureTypeWmv"},
        {win.ImageCapType_TQMX, "QX_Update_32.CaptureTypeOrg (AVI : TQMX)"},
        {win.ImageCapType_Wave, "QX_Update_10.CaptureTypeWave"},
        {win.ImageCapType_Wma, "QX_Update_10.CaptureTypeWma"},
        {win.ImageCapType_Mp3, "QX_Update_14.CaptureTypeMP3"},
        {win.ImageCapType_Img, "QX_MainWin.CaptureTypeImgOne"},
        {win.ImageCapType_Sqc, "QX_MainWin.CaptureTypeImgSqc"},
        {win.ImageCapType_Ogg, "QX_Update_18.CaptureTypeOgg"},
        {win.ImageCapType_Rm, "QX_Update_27.CaptureTypeRM"},
        {win.ImageCapType_Mov, "QX_Update_27.CaptureTypeMov"},
        {win.ImageFpsDown, "Down FPS  (Shift+F3)"},
        {win.ImageFpsUp, "Up FPS  (Shift+F4)"},
        {win.ImageOptSet, "QX_MainWin.SetOption"},
        {win.ImageAreaSet, "QX_MainWin.SetArea"},
    };
    for (const auto& h : hints)
        EXPECT_EQ(h.control->Hint(), h.hint) << h.control->Name();

    // The status texts take the new speed word (the label, too narrow for
    // the whole text, drops the codec's name).
    EXPECT_EQ(win.Sta_Video2->Hint(), "RV20 (QX_Update_31.General)");
    EXPECT_EQ(win.Sta_Video2->Caption(), "(QX_Update_31.General)");
    // The state word is not a Section.Key text, so it does not come from the language file and
    // stays the same after the switch.
    EXPECT_EQ(win.CaptureState->Caption(), "STOP");

    // The open menu checks the item of the file in use, found by its data.
    win.MpLanguageClick(win.Item("MpLanguage"));
    // The check marks are set when the menu opens, not by the click on a language, so
    // MpLanguageClick has to be called before they are read.
    EXPECT_TRUE(LanguageItem("Testlang.ini")->Checked());
    EXPECT_FALSE(LanguageItem("English.ini")->Checked());

    // Back to English; OldEnglish.ini's caption holds "English.ini" too.
    LanguageItem("English.ini")->Click();
    EXPECT_EQ(Caption("MpStart"), "Start  (F5)");
    EXPECT_EQ(win.Sta_Video2->Caption(), "RV20 (General)");
    win.MpLanguageClick(win.Item("MpLanguage"));
    EXPECT_TRUE(LanguageItem("English.ini")->Checked());
    // A search for the file name inside the captions would check this item too.
    EXPECT_FALSE(LanguageItem("OldEnglish.ini")->Checked());
    EXPECT_EQ(StoredLanguageFile(), folder.exe + "Language/English.ini");
}

// In state 3 the pause item and LensPan both offer to resume; in state 1 the item goes back to
// pausing and LensPan to starting. The texts for both states must therefore be renewed by the
// switch, not only the one on display.
TEST_F(LanguageSwitchTest, PauseTextFollowsTheStateInTheNewLanguage)
{
    win.SetCaptureState(3, true);
    CapStateCode = 1; // the switch runs only while idle; the display keeps state 3
    LanguageItem("Testlang.ini")->Click();
    CapStateCode = 3;
    // Setting CapStateCode alone changes nothing on the window; this call makes it show state 3
    // again, now with the new texts.
    win.ShowCaptureState();
    EXPECT_EQ(Caption("MpPause"), "QX_MainWin.CaptureResume  (F7)");
    EXPECT_EQ(win.LensPan->Hint(), "QX_MainWin.CaptureResume  (F7)");
    win.SetCaptureState(1, true);
    EXPECT_EQ(Caption("MpPause"), "QX_MainWin.CapturePause  (F7)");
    EXPECT_EQ(win.LensPan->Hint(), "QX_MainWin.CaptureStart  (F5)");
}

TEST_F(LanguageSwitchTest, NothingChangesOutsideTheIdleState)
{
    // The log is emptied before each click, so an entry could only come from that click. A refused
    // switch must leave both the captions and the stored settings alone.
    for (int32_t state : {2, 3, 4, 5}) {
        CapStateCode = state;
        rig.registry.ClearWriteLog();
        LanguageItem("Testlang.ini")->Click();
        EXPECT_EQ(Caption("MpStart"), "Start  (F5)") << state;
        EXPECT_TRUE(rig.registry.WriteLog().empty()) << state;
    }
    CapStateCode = 1;

    // The same language again re-applies and saves.
    const std::string before = LanguageFile;
    rig.registry.ClearWriteLog();
    // Takes the part after the last slash, so ".../Language/English.ini" gives "English.ini", the
    // data LanguageItem looks for.
    LanguageItem(before.substr(before.rfind('/') + 1))->Click();
    EXPECT_EQ(LanguageFile, before);
    // The caption could not show whether anything happened, since the language is the same. The
    // write log does: choosing the current language is not skipped.
    EXPECT_FALSE(rig.registry.WriteLog().empty());
}

TEST_F(LanguageSwitchTest, AVanishedFileFallsBackToTheDefault)
{
    // The menu was filled when the window was built, so the item is still there to be clicked
    // after its file has gone.
    std::filesystem::remove(folder.exe + "Language/Testlang.ini");
    LanguageItem("Testlang.ini")->Click();
    EXPECT_EQ(LanguageFile, folder.exe + "Language/English.ini");
    // The default is saved in place of the vanished file, so the next start does not look for a
    // path that no longer exists.
    EXPECT_EQ(StoredLanguageFile(), LanguageFile);
    EXPECT_EQ(Caption("MpStart"), "Start  (F5)");
}

// The shipped texts show as laid out; long texts get the room they need;
// either way nothing of the main window is cut or overlaps (a status line
// cut at its limit shows its whole text as its hint).
TEST(LanguageSwitch, TextsFitTheMainWindow)
{
    // Each round builds its own window, so sizes stretched by long texts cannot carry over into
    // another round.
    for (const bool longTexts : {false, true}) {
        testsupport::LongTextsFolder texts;
        MainWinRig rig(longTexts ? texts.Exe() : std::string());
        if (longTexts) {
            // Makes sure that the long texts are really in use. If the window had fallen back to
            // another file, the check below would pass on short texts and prove nothing.
            ASSERT_EQ(LanguageFile, texts.LanguagePath());
        }
        testsupport::ExpectTextsFit(*rig.win, longTexts);
    }
}

} // namespace
