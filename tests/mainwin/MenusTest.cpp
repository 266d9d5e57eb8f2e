// The main window's menus: enabling by state, check marks by output type and
// settings, the commands behind the items, tools, help and the hot-key texts.
#include "MainWinRig.h"

#include "core/Folders.h"
#include "core/LanguageFile.h"
#include "core/Settings.h"
#include "mainwin/CaptureStateDisplay.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/Menu.h"
#include "platform/vcl/StdControls.h"
#include "platform/vcl/Timer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using mainwintest::MainWinRig;

// Packs four characters into a codec code with the first one in the lowest byte, so "XVID" becomes
// 0x44495658. The last character is cast before its shift by 24, which keeps the shift out of the
// sign bit of an int. The array type of five counts the closing zero, so a literal of another
// length does not compile.
uint32_t Fcc(const char (&s)[5]) { return s[0] | s[1] << 8 | s[2] << 16 | uint32_t(s[3]) << 24; }

// googletest builds a new fixture, and so a new rig and window, for each test. The settings and
// CapStateCode are variables of the whole program, not members, which is why tests set what they
// depend on and put the state back to 1 at their end.
class MenusTest : public ::testing::Test {
protected:
    MainWinRig rig;
    // Declared after rig because members are built in that order: the window has to exist before
    // the reference is bound to it.
    TOrvantaWin& win = *rig.win;

    // The checked item directly under `parent`, "" when none.
    std::string Checked(const char* parent)
    {
        // Names are joined with commas, so two marks give "A,B" and fail a comparison with a
        // single name. The tests rely on this to catch a stale mark beside the right one.
        std::string found;
        plat::TMenuItem* p = win.Item(parent);
        for (int i = 0; i < p->Count(); ++i)
            if (p->Items(i)->Checked())
                found += (found.empty() ? "" : ",") + p->Items(i)->Name();
        return found;
    }
    // Reads the flag as the last menu handler left it. A test that changes the state has to run
    // the handler again before it asks.
    bool Enabled(const char* item) { return win.Item(item)->Enabled(); }
    void Click(const char* item) { win.Item(item)->Click(); }
};

// State 1 is idle, 2 records, 3 is paused, 4 is the start countdown and 5 the gap between two
// files of one run. Stop is enabled in the four states that are not idle, Pause in 2 and 3.
TEST_F(MenusTest, MainMenuEnablingByState)
{
    const char* idleOnly[] = {"MpCapType", "MpCapFps", "MpSaveSize", "MpVideoCodec", "MpSetAudioSrc",
                              "MpAreaSet", "MpFileSet", "MpSaveIn",   "MpOptSet",     "MpPlayExe",
                              "MpViewExe", "MpFolderOpen", "MpLanguage", "MpAbout"};
    // With this off the drawing item would stay disabled in states 2 and 3 and the table's pause
    // column would not hold for it.
    DrawModeEnabled = true;
    const struct {
        int32_t state;
        bool idle, pause;
    } cases[] = {{1, true, false}, {2, false, true}, {3, false, true}, {4, false, false}, {5, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state));
        // The state goes in before the popup handler runs, because the handler works out the
        // enabling from it at that moment.
        CapStateCode = c.state;
        win.MainPopupPopup(win.MainPopup);
        EXPECT_EQ(Enabled("MpStart"), c.idle);
        EXPECT_EQ(Enabled("MpStop"), !c.idle);
        EXPECT_EQ(Enabled("MpPause"), c.pause);
        EXPECT_EQ(Enabled("MpDrawingMode"), c.pause);
        for (const char* item : idleOnly)
            EXPECT_EQ(Enabled(item), c.idle) << item;
    }
    // Drawing mode also needs its setting.
    DrawModeEnabled = false;
    // State 2 is one in which the loop found the drawing item enabled, so the setting alone
    // accounts for the result here.
    CapStateCode = 2;
    win.MainPopupPopup(win.MainPopup);
    EXPECT_FALSE(Enabled("MpDrawingMode"));
    CapStateCode = 1;
}

// Opening the codec submenu has to pick the settings of the current output type and turn them into
// captions, enabling and marks. The type decides which group of variables counts: Avi, Asf, Rm or
// Mov.
TEST_F(MenusTest, CodecMenuByOutputType)
{
    // AVI speeds are the steps 1 to 4, and 9 reads as custom. The other types store larger numbers
    // that are read in bands: WMV 10 is marked fast although the fast item stores 20, and MOV 29
    // is still fastest. RM 110 lies past the last band and is custom.
    const struct {
        const char* what;
        // The setups capture nothing because they write program-wide variables. A row that leaves
        // a variable out relies on the defaults: "MOV 90 as it is" sets no rate, so its MpVC_B5
        // comes from the default automatic level.
        std::function<void()> setup;
        // The codec or encoding mode decides these. AVI with MJPG offers neither speed nor rate,
        // WMV mode 2 offers speed without rate, and WMV mode 0 offers neither.
        bool setVideo, speed, bitrate;
        // An empty string in the last two columns demands that no item is marked. A null pointer
        // leaves the marks unchecked, as for the audio type, whose codec items are disabled.
        const char *speedCaption, *bitrateCaption, *speedChecked, *bitrateChecked;
    } cases[] = {
        {"AVI XviD", [] { CapTypeCode = 1, AviCompressOptions.fccHandler = Fcc("XVID"), AviCodecSpeed = 3,
                          AviVideoAutoOpt = true, AviAutoBpsLevel = 7; },
         true, true, true, "Speed (AVI)", "Bitrate (AVI)", "MpVC_SGeneral", "MpVC_B7"},
        {"AVI DivX, odd speed, no auto rate", [] { CapTypeCode = 1, AviCompressOptions.fccHandler = Fcc("divx"),
                                                   AviCodecSpeed = 9, AviVideoAutoOpt = false; },
         true, true, true, "Speed (AVI)", "Bitrate (AVI)", "MpVC_SCustom", "MpVC_BCustom"},
        {"AVI other codec", [] { CapTypeCode = 1, AviCompressOptions.fccHandler = Fcc("MJPG"); }, true, false, false,
         "Speed (AVI)", "Bitrate (AVI)", "", ""},
        {"WMV constant rate", [] { CapTypeCode = 3, AsfEncodingModeV = 1, AsfCodecSpeed = 90, AsfVideoAutoOpt = true,
                                   AsfAutoBpsLevel = 0; },
         true, true, true, "Speed (WMV)", "Bitrate (WMV)", "MpVC_SQuality", "MpVC_B0"},
        {"WMV quality mode", [] { CapTypeCode = 3, AsfEncodingModeV = 2, AsfCodecSpeed = 10; }, true, true, false,
         "Speed (WMV)", "Bitrate (WMV)", "MpVC_SFast", ""},
        {"WMV uncompressed", [] { CapTypeCode = 3, AsfEncodingModeV = 0, AsfCodecSpeed = 50; }, true, false, false,
         "Speed (WMV)", "Bitrate (WMV)", "", ""},
        {"TQMX", [] { CapTypeCode = 8; }, true, false, false, "Speed (TQMX)", "Bitrate (TQMX)", "", ""},
        {"RM quality type", [] { CapTypeCode = 11, RmCodecSpeed = 0, RmEncodingTypeV = 2; }, true, true, false,
         "Speed (RM)", "Bitrate (RM)", "MpVC_SFastest", ""},
        {"RM past the steps", [] { CapTypeCode = 11, RmCodecSpeed = 110, RmEncodingTypeV = 0, RmVideoAutoOpt = true,
                                   RmAutoBpsLevel = 9; },
         true, true, true, "Speed (RM)", "Bitrate (RM)", "MpVC_SCustom", "MpVC_B9"},
        {"MOV 60 reads as general", [] { CapTypeCode = 13, MovCodecSpeed = 60, MovVideoAutoOpt = false; }, true, true,
         true, "Speed (MOV)", "Bitrate (MOV)", "MpVC_SGeneral", "MpVC_BCustom"},
        {"MOV 20 reads as fastest", [] { CapTypeCode = 13, MovCodecSpeed = 29, MovVideoAutoOpt = true,
                                         MovAutoBpsLevel = 4; },
         true, true, true, "Speed (MOV)", "Bitrate (MOV)", "MpVC_SFastest", "MpVC_B4"},
        {"MOV 90 as it is", [] { CapTypeCode = 13, MovCodecSpeed = 90; }, true, true, true, "Speed (MOV)",
         "Bitrate (MOV)", "MpVC_SQuality", "MpVC_B5"},
        {"audio type", [] { CapTypeCode = 9; }, false, false, false, "Speed", "Bitrate", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The defaults go in before the row's setup. In the other order they would wipe out the
        // row's values, and without them a row would inherit those of the row before.
        ResetSettingsToDefaults();
        // Marks left from an earlier type must not survive.
        win.Item("MpVC_SQuality")->SetChecked(true);
        // No row expects MpVC_B3, so a handler that sets the new mark without clearing the old one
        // fails wherever the marks are compared.
        win.Item("MpVC_B3")->SetChecked(true);
        c.setup();
        win.MpVideoCodecClick(win.Item("MpVideoCodec"));
        EXPECT_EQ(Enabled("MpVC_SetVideo"), c.setVideo);
        EXPECT_EQ(Enabled("MpVC_Speed"), c.speed);
        EXPECT_EQ(Enabled("MpVC_Bitrate"), c.bitrate);
        EXPECT_EQ(win.Item("MpVC_Speed")->Caption(), c.speedCaption);
        EXPECT_EQ(win.Item("MpVC_Bitrate")->Caption(), c.bitrateCaption);
        // Tests for the null pointer, not for an empty text: the rows with "" still go in and
        // prove that the old marks are gone.
        if (c.speedChecked) {
            EXPECT_EQ(Checked("MpVC_Speed"), c.speedChecked);
            EXPECT_EQ(Checked("MpVC_Bitrate"), c.bitrateChecked);
        }
    }
}

// The way back from the menu to the settings: a click writes to the variable that belongs to the
// current output type, with that type's own number for the step.
TEST_F(MenusTest, CodecItemsStoreByOutputType)
{
    // The same item stores different numbers by type. MpVC_SFastest writes 1 for AVI and 20 for
    // MOV, and MpVC_SGeneral writes 3, 50 or 60 for AVI, WMV and MOV.
    const struct {
        int32_t type;
        const char* item;
        int32_t* setting;
        int32_t value;
    } speeds[] = {{1, "MpVC_SFastest", &AviCodecSpeed, 1}, {1, "MpVC_SFast", &AviCodecSpeed, 2},
                  {1, "MpVC_SGeneral", &AviCodecSpeed, 3}, {1, "MpVC_SQuality", &AviCodecSpeed, 4},
                  {3, "MpVC_SGeneral", &AsfCodecSpeed, 50}, {3, "MpVC_SQuality", &AsfCodecSpeed, 90},
                  {11, "MpVC_SFast", &RmCodecSpeed, 20},    {13, "MpVC_SFastest", &MovCodecSpeed, 20},
                  {13, "MpVC_SFast", &MovCodecSpeed, 50},   {13, "MpVC_SGeneral", &MovCodecSpeed, 60},
                  {13, "MpVC_SQuality", &MovCodecSpeed, 90}};
    for (const auto& s : speeds) {
        // The click handler chooses the variable by this code, so it is set before the click. The
        // -7 written next matches no expected value, which exposes a click that stores nothing or
        // stores elsewhere.
        CapTypeCode = s.type;
        *s.setting = -7;
        Click(s.item);
        EXPECT_EQ(*s.setting, s.value) << s.type << " " << s.item;
    }
    // A sender that is no step item counts as fast.
    CapTypeCode = 3;
    // The last WMV row left 90 in AsfCodecSpeed, so the 20 shows that this call did write.
    win.MpVC_SpeedItemClick(nullptr);
    EXPECT_EQ(AsfCodecSpeed, 20);

    const struct {
        int32_t type;
        bool* autoOpt;
        int32_t* level;
    } rates[] = {{1, &AviVideoAutoOpt, &AviAutoBpsLevel}, {3, &AsfVideoAutoOpt, &AsfAutoBpsLevel},
                 {11, &RmVideoAutoOpt, &RmAutoBpsLevel},  {13, &MovVideoAutoOpt, &MovAutoBpsLevel}};
    // A level item does two things: it stores its number and turns the automatic rate on. The flag
    // starts false so that the second effect can be seen.
    for (const auto& r : rates) {
        CapTypeCode = r.type;
        *r.autoOpt = false;
        Click("MpVC_B8");
        EXPECT_TRUE(*r.autoOpt) << r.type;
        EXPECT_EQ(*r.level, 8) << r.type;
        // A sender that is no level item falls back to level 5. The click before left 8, so the
        // change is visible.
        win.MpVC_BitrateItemClick(nullptr);
        EXPECT_EQ(*r.level, 5) << r.type;
    }
    CapTypeCode = 11;
    // A fixed rate is stored as well, yet the caption has to name the automatic level 2 that the
    // click chose.
    RmAvgBps = 300000;
    Click("MpVC_B2");
    EXPECT_EQ(win.Sta_CapType->Caption(), "RM (c/Auto(2))");
}

// Covers the mark in the frame-rate menu, the call to the engine and the two ends of the range, 1
// and 60.
TEST_F(MenusTest, FrameRateMenu)
{
    CapFps = 30;
    win.MpCapFpsClick(win.Item("MpCapFps"));
    EXPECT_EQ(Checked("MpCapFps"), "MpCapFps30");
    // No item stands for 33, so the mark moves to the custom item, and the one at 30 has to go.
    CapFps = 33;
    win.MpCapFpsClick(win.Item("MpCapFps"));
    EXPECT_EQ(Checked("MpCapFps"), "MpCapFpsCustom");

    // Earlier calls are dropped so that the log can be compared as a whole: the click must reach
    // the engine exactly once.
    rig.engine.ClearCallLog();
    Click("MpCapFps60");
    EXPECT_EQ(CapFps, 60);
    EXPECT_EQ(rig.engine.CallLog(), std::vector<std::string>{"EngineSetFps(60)"});
    EXPECT_EQ(win.Sta_Video1->Caption(), std::to_string(CapColorBits) + "-bit  60 fps");
    // 60 is the upper end: the button leaves the value as it is, and the log size at the end shows
    // that the engine is not called again.
    win.OnFpsUpClick(nullptr);
    EXPECT_EQ(CapFps, 60);
    // Set directly, which bypasses the engine, so this assignment adds nothing to the call log.
    CapFps = 1;
    win.OnFpsDownClick(nullptr);
    EXPECT_EQ(CapFps, 1);
    Click("MpCapFpsCustom"); // opens nothing, changes nothing
    EXPECT_EQ(CapFps, 1);
    // Still the single call of the 60 click. Neither the buttons at the two ends nor the custom
    // item reached the engine.
    EXPECT_EQ(rig.engine.CallLog().size(), 1u);
}

// ResampleType 0 means full size, 1 a percentage and 2 a fixed size. The percentage is kept in
// thousandths, so 33000 is 33 % and the 75 % item stores 75000.
TEST_F(MenusTest, SaveSizeMenu)
{
    const struct {
        int32_t type, percent, width, height;
        // A fixed size is marked when width and height both match an item: 1024 x 768 has one,
        // 1024 x 600 falls to custom. The custom caption names the width alone, so it reads the
        // same for both.
        const char *custom, *checked;
    } cases[] = {
        {0, 0, 0, 0, "Custom : 100 % ...", "MpSizePer100"},
        {1, 33000, 0, 0, "Custom : 33 % ...", "MpSizePer33"},
        {1, 40000, 0, 0, "Custom : 40 % ...", "MpSizeCustom"},
        {2, 0, 1024, 768, "Custom : W = 1024 ...", "MpSizeFix1024x768"},
        {2, 0, 1024, 600, "Custom : W = 1024 ...", "MpSizeCustom"},
    };
    for (const auto& c : cases) {
        // The four values are written together for each row, so a width left by one row cannot
        // decide the mark of the next.
        ResampleType = c.type, ResamplePercent = c.percent, ResampleWidth = c.width, ResampleHeight = c.height;
        win.MpSaveSizeClick(win.Item("MpSaveSize"));
        EXPECT_EQ(win.Item("MpSizeCustom")->Caption(), c.custom);
        EXPECT_EQ(Checked("MpSaveSize"), c.checked) << c.custom;
    }

    CapTypeCode = 1;
    // The area size is the first part of the status text. The part in brackets changes with the
    // resampling: the width for a fixed size, 100 % for none.
    CapAreaWidth = 640, CapAreaHeight = 480;
    Click("MpSizeFix1920x1200");
    EXPECT_EQ(ResampleType, 2);
    EXPECT_EQ(ResampleWidth, 1920);
    EXPECT_EQ(ResampleHeight, 1200);
    EXPECT_EQ(win.Sta_AreaSize->Caption(), "640x480 (W=1920)");
    Click("MpSizePer75");
    EXPECT_EQ(ResampleType, 1);
    EXPECT_EQ(ResamplePercent, 75000);
    // Full size is stored as type 0, not as type 1 with 100000.
    Click("MpSizePer100");
    EXPECT_EQ(ResampleType, 0);
    EXPECT_EQ(win.Sta_AreaSize->Caption(), "640x480 (100%)");
}

// The output types appear in the main menu and again in the popup of the type button. A click in
// either sets the one CapTypeCode, and the marks of both menus follow from it.
TEST_F(MenusTest, OutputTypeItemsAndTheirTwins)
{
    CapTypeCode = 1;
    Click("CtPopCapTypeMov");
    EXPECT_EQ(CapTypeCode, 13);
    // rfind with position 0 can match at the start alone, so this is a test for the prefix. The
    // text inside the brackets depends on codec settings that are of no interest here.
    EXPECT_EQ(win.Sta_CapType->Caption().rfind("MOV (", 0), 0u);
    // One handler serves both menus. It is called with the popup as sender, and the main menu's
    // item has to be marked too.
    win.OnCapTypeClick(win.CapTypePopup);
    EXPECT_TRUE(win.Item("MpCapTypeMov")->Checked());
    EXPECT_TRUE(win.Item("CtPopCapTypeMov")->Checked());
    Click("MpCapTypeImgSqc");
    EXPECT_EQ(CapTypeCode, 6);
    win.OnCapTypeItemClick(nullptr); // unknown sender: the type stays
    EXPECT_EQ(CapTypeCode, 6);
}

// Disabling a menu item does not stop a click from code, so the command handlers have to check the
// state themselves. The checks expect the values set before the click, or no dialog, program or
// folder opened.
TEST_F(MenusTest, SettingCommandsActOnlyWhileIdle)
{
    const struct {
        const char* item;
        // Checks that look into the rig need this; the others read program-wide settings and
        // capture nothing.
        std::function<void()> check;
    } cases[] = {
        {"MpCapTypeWmv", [] { EXPECT_EQ(CapTypeCode, 1); }},
        {"MpCapFps10", [] { EXPECT_EQ(CapFps, 30); }},
        {"MpSizePer50", [] { EXPECT_EQ(ResampleType, 0); }},
        {"MpVC_SQuality", [] { EXPECT_EQ(AviCodecSpeed, 2); }},
        {"MpVC_B1", [] { EXPECT_EQ(AviAutoBpsLevel, 6); }},
        {"MpSaveIn", [this] { EXPECT_TRUE(rig.dialogs.Calls().empty()); }},
        {"MpPlayExe", [this] { EXPECT_TRUE(rig.system.Started().empty()); }},
        {"MpViewExe", [this] { EXPECT_TRUE(rig.system.Opened().empty()); }},
        {"MpFolderOpen", [this] { EXPECT_TRUE(rig.system.Opened().empty()); }},
    };
    for (int32_t state : {2, 3, 4}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.item) + " in state " + std::to_string(state));
            // Starting values that differ from what the items would store: the WMV item would make
            // the type 3, MpCapFps10 would make the rate 10 and MpVC_B1 the level 1.
            CapTypeCode = 1, CapFps = 30, ResampleType = 0, AviCodecSpeed = 2, AviAutoBpsLevel = 6;
            CapStateCode = state;
            win.Item(c.item)->SetEnabled(true); // reached by a key or a button, not the disabled menu
            Click(c.item);
            CapStateCode = 1;
            c.check();
        }
    }
    // The frame-rate buttons follow the same rule.
    CapStateCode = 2;
    CapFps = 30;
    win.OnFpsUpClick(nullptr);
    win.OnFpsDownClick(nullptr);
    EXPECT_EQ(CapFps, 30);
    CapStateCode = 1;
}

// Two directions are tested: from the priority class of the process to the mark, and from a click
// to the stored setting and the class.
TEST_F(MenusTest, PriorityMenu)
{
    // The mark follows the class the process has, whatever the settings say.
    const struct {
        // Six classes share four items: Idle and BelowNormal show as below normal, High and
        // Realtime as high.
        plat::PriorityClass inEffect;
        const char* checked;
    } marks[] = {{plat::PriorityClass::Idle, "MpPPBelow"},     {plat::PriorityClass::BelowNormal, "MpPPBelow"},
                 {plat::PriorityClass::Normal, "MpPPNormal"},  {plat::PriorityClass::AboveNormal, "MpPPAbove"},
                 {plat::PriorityClass::High, "MpPPHigh"},      {plat::PriorityClass::Realtime, "MpPPHigh"}};
    for (const auto& m : marks) {
        // The settings are the same for the whole table while the class changes, so a mark taken
        // from the settings would be wrong in most rows.
        ProcessPriority = 1;
        PriorityBelowNormal = false;
        // Set on the system directly, past the window, as if the class had been changed from
        // outside the program.
        ASSERT_TRUE(rig.system.SetPriorityClass(m.inEffect));
        win.OnPPriorityClick(win.Item("MpPPriority"));
        EXPECT_EQ(Checked("MpPPriority"), m.checked);
        EXPECT_TRUE(win.Item(m.checked)->Visible()) << m.checked;
        for (const char* other : {"MpPPBelow", "MpPPNormal"}) {
            // One side is made a std::string so that the texts are compared. Two plain char
            // pointers would compare addresses.
            if (std::string(other) != m.checked) {
                EXPECT_FALSE(win.Item(other)->Visible()) << other; // hidden unless in effect
            }
        }
    }
    // Choosing a class from the menu has to clear this flag, so it is set first.
    PriorityBelowNormal = true;
    Click("MpPPHigh");
    EXPECT_EQ(ProcessPriority, 2);
    EXPECT_FALSE(PriorityBelowNormal);
    EXPECT_EQ(rig.system.GetPriorityClass(), plat::PriorityClass::High);
    // Normal is applied as above normal: the process never goes below that here.
    Click("MpPPNormal");
    EXPECT_EQ(ProcessPriority, 1);
    EXPECT_EQ(rig.system.GetPriorityClass(), plat::PriorityClass::AboveNormal);
    EXPECT_TRUE(rig.dialogs.MessageBoxes().empty());
}

// As for a normal user: every class above normal is refused.
TEST_F(MenusTest, ARefusedPriorityIsSaidOnceAndTheMenuShowsNormal)
{
    // The process starts at normal, the class it has to be left with when both higher ones are
    // refused. Refusing above normal alone would not do, since high is then tried and taken.
    ASSERT_TRUE(rig.system.SetPriorityClass(plat::PriorityClass::Normal));
    rig.system.RefusePriority(plat::PriorityClass::AboveNormal);
    rig.system.RefusePriority(plat::PriorityClass::High);
    // A message box takes its answer from this queue, so the button is queued before the click
    // that opens the box.
    rig.dialogs.QueueButton(plat::IDOK);
    Click("MpPPHigh");
    // The refused choice is not kept: the setting falls back to 0, normal, in line with the class
    // in effect.
    EXPECT_EQ(ProcessPriority, 0);
    ASSERT_EQ(rig.dialogs.MessageBoxes().size(), 1u);
    EXPECT_EQ(rig.dialogs.MessageBoxes()[0].text, LangStr("QX_System", "PriorityRefused"));
    win.OnPPriorityClick(win.Item("MpPPriority"));
    EXPECT_EQ(Checked("MpPPriority"), "MpPPNormal");
    EXPECT_TRUE(win.Item("MpPPNormal")->Visible());
    // No button is queued for this click, because the refusal has been told once and must stay
    // silent now.
    Click("MpPPAbove");
    CapStateCode = 2; // and never during a capture
    win.ApplyProcessPriority(true);
    CapStateCode = 1;
    EXPECT_EQ(rig.dialogs.MessageBoxes().size(), 1u);
    EXPECT_EQ(rig.system.GetPriorityClass(), plat::PriorityClass::Normal);
    // The next run starts with the normal priority that was stored: quiet.
    win.PriorityRefusalSaid = false;
    // Clearing the flag and storing 0 imitates a fresh start. The higher classes are still
    // refused, and applying the stored normal must neither complain nor change the setting.
    ProcessPriority = 0;
    win.ApplyProcessPriority(false);
    EXPECT_EQ(rig.dialogs.MessageBoxes().size(), 1u);
    EXPECT_EQ(ProcessPriority, 0);
    // A higher choice in that run is refused aloud again.
    rig.dialogs.QueueButton(plat::IDOK);
    Click("MpPPAbove");
    EXPECT_EQ(rig.dialogs.MessageBoxes().size(), 2u);
}

TEST_F(MenusTest, SaveFolderChoice)
{
    // A chosen folder becomes the save folder and the current folder.
    const std::string chosen = rig.home.str() + "/videos/";
    // The folder has to exist, since one that cannot be written to brings up the message tested at
    // the end.
    std::filesystem::create_directories(chosen);
    rig.dialogs.QueueFolder(chosen);
    Click("MpSaveIn");
    EXPECT_EQ(SaveFolder, chosen);
    // current_path gives no closing slash while the settings keep one, so it is added for the
    // comparison.
    EXPECT_EQ(std::filesystem::current_path().string() + "/", chosen);
    ASSERT_EQ(rig.dialogs.Calls().size(), 1u);
    EXPECT_EQ(rig.dialogs.Calls()[0].caption, "Save In ...");
    EXPECT_FALSE(ModalDialogOpen);
    EXPECT_TRUE(rig.dialogs.MessageBoxes().empty());

    // Cancelled: the current folder is taken.
    rig.dialogs.QueueFolder("");
    // An empty answer stands for Cancel. The first choice made this folder current, so taking the
    // current folder gives the same path again.
    Click("MpSaveIn");
    EXPECT_EQ(SaveFolder, chosen);

    // A folder that does not exist is kept, and the user is told.
    const std::string gone = rig.home.str() + "/gone/";
    rig.dialogs.QueueFolder(gone);
    rig.dialogs.QueueButton(plat::IDOK);
    Click("MpSaveIn");
    // The choice is stored even though it cannot be used yet; the message informs and does not
    // undo it.
    EXPECT_EQ(SaveFolder, gone);
    ASSERT_EQ(rig.dialogs.MessageBoxes().size(), 1u);
    EXPECT_NE(rig.dialogs.MessageBoxes()[0].text.find("Files cannot be created in the save folder."),
              std::string::npos);
    // The current folder belongs to the process and not to the fixture. It is moved out of the
    // rig's home so that later tests do not start inside it.
    std::filesystem::current_path(testsupport::BinDir());
}

TEST_F(MenusTest, ToolsHelpAndKeeper)
{
    Click("MpFolderOpen");
    ASSERT_EQ(rig.system.Opened().size(), 1u);
    // The folder is handed to the desktop without its closing slash, which the stored name has.
    EXPECT_EQ(rig.system.Opened()[0] + "/", rig.saveFolder);

    // No recording in the save folder yet: the user is told.
    rig.dialogs.QueueButton(plat::IDOK);
    Click("MpPlayExe");
    EXPECT_TRUE(rig.system.Started().empty());
    ASSERT_EQ(rig.dialogs.MessageBoxes().size(), 1u);
    EXPECT_EQ(rig.dialogs.MessageBoxes()[0].text, LangStr("QX_System", "NoRecordingToPlay"));
    // Still the one folder opened above: with nothing to play, no program is started and nothing
    // else is opened either.
    EXPECT_EQ(rig.system.Opened().size(), 1u);

    // A known start for the toggle: the first click has to switch it on, the second off. The mark
    // is read after MpToolsClick, which the opening of the menu would run.
    KeeperAutoRun = false;
    Click("MpRunQXKeeper");
    win.MpToolsClick(win.Item("MpTools"));
    EXPECT_TRUE(win.Item("MpRunQXKeeper")->Checked());
    Click("MpRunQXKeeper");
    win.MpToolsClick(win.Item("MpTools"));
    EXPECT_FALSE(win.Item("MpRunQXKeeper")->Checked());
    std::filesystem::current_path(testsupport::BinDir());
}

// Help: the page installed beside the program unless a help server is set.
TEST_F(MenusTest, HelpOpensTheInstalledPageOrTheServersAddress)
{
    // The address of the help server is the only switch: empty means the installed page.
    HelpHost = "";
    Click("MpHelp");
    ASSERT_EQ(rig.system.Opened().size(), 1u);
    const std::string page = rig.system.Opened()[0];
    EXPECT_EQ(std::filesystem::path(page).filename(), "ovt_top.html");
    // Going up two levels from the file must lead to the program's folder. canonical resolves
    // links and dots, so different spellings of one folder compare equal, and it throws if a path
    // does not exist.
    EXPECT_EQ(std::filesystem::canonical(std::filesystem::path(page).parent_path().parent_path()),
              std::filesystem::canonical(GetAppDir()));
    // The page is the program's own, drawn from the project's documentation.
    const std::string text = testsupport::ReadFileBytes(page);
    EXPECT_NE(text.find("<h2>Using it</h2>"), std::string::npos);
    EXPECT_NE(text.find("F5 starts"), std::string::npos);

    // The blanks around the address and its closing slash have to go, or the result would contain
    // a space or a double slash.
    HelpHost = " https://help.example.org/ ";
    Click("MpHelp");
    ASSERT_EQ(rig.system.Opened().size(), 2u);
    EXPECT_EQ(rig.system.Opened()[1], "https://help.example.org/root_help/ovt.php?ctnt=ovt_top");

    // A server that is no web address is said, and nothing opens.
    for (const char* bad : {"ftp://help.example.org", "file:///etc/passwd", "help.example.org"}) {
        // The three cases are another scheme, a local file and a name without a scheme. Each gets
        // its own message, so a button is queued on each pass.
        HelpHost = bad;
        rig.dialogs.QueueButton(plat::IDOK);
        Click("MpHelp");
    }
    EXPECT_EQ(rig.system.Opened().size(), 2u);
    ASSERT_EQ(rig.dialogs.MessageBoxes().size(), 3u);
    // Index 2 is the box of the last address, which is quoted on a line of its own under the text.
    EXPECT_EQ(rig.dialogs.MessageBoxes()[2].text, LangStr("QX_System", "HelpHostInvalid") + "\r\nhelp.example.org");
    // Back to the installed page, so that the next message can come from the missing opener alone.
    HelpHost = "";

    // Without the desktop's opener the user is told which program is missing.
    rig.system.FailStartsOf("xdg-open");
    rig.dialogs.QueueButton(plat::IDOK);
    Click("MpHelp");
    ASSERT_EQ(rig.dialogs.MessageBoxes().size(), 4u);
    EXPECT_EQ(rig.dialogs.MessageBoxes()[3].text, LangStr("QX_System", "NoDesktopOpener"));
}

// The message timer shows a box for the codes it knows. For an unknown code it still clears the
// code and switches itself off, so nothing lingers for a later stop.
TEST_F(MenusTest, DeferredStopMessageOnlyForItsCode)
{
    MainMsgCode = 77;
    win.MsgTimer->SetEnabled(true);
    win.MsgTimer->Tick();
    EXPECT_TRUE(rig.dialogs.MessageBoxes().empty());
    EXPECT_EQ(MainMsgCode, 0);
    EXPECT_FALSE(win.MsgTimer->Enabled());
    // A timer that was switched off in between shows nothing.
    MainMsgCode = 1002;
    // The handler is called directly while the timer is off, as a tick already under way would do.
    // It must leave the code in place and show nothing.
    win.MsgTimerTimer(win.MsgTimer);
    EXPECT_TRUE(rig.dialogs.MessageBoxes().empty());
    EXPECT_EQ(MainMsgCode, 1002);
    MainMsgCode = 0;
}

// Modifiers are shown in the order Shift, Ctrl, Alt however they were typed: "Alt+Ctrl+Shift+A"
// comes back as Shift+Ctrl+Alt+A.
TEST_F(MenusTest, HotKeyTextsInTheClassLibraryOrder)
{
    const struct {
        uint16_t* setting;
        const char* key;
        // A function and not a stored string, because the text has to be read after it was rebuilt
        // with the new key.
        std::function<std::string()> text;
        const char* expected;
    } cases[] = {
        {&StartHotKey, "Ctrl+Shift+F4", [this] { return win.MpStart->Caption(); }, "Start  (Shift+Ctrl+F4)"},
        {&StartHotKey, "Alt+Ctrl+Shift+A", [this] { return win.ImageStart->Hint(); }, "Start  (Shift+Ctrl+Alt+A)"},
        {&StopHotKey, "Alt+F12", [this] { return win.MpStop->Caption(); }, "Stop  (Alt+F12)"},
        {&PauseHotKey, "Ctrl+P", [this] { return win.MpPause->Caption(); }, "Pause  (Ctrl+P)"},
        {&PauseHotKey, "Shift+F8", [this] { return win.ImageResume->Hint(); }, "Resume  (Shift+F8)"},
        {&DrawModeHotKey, "F9", [this] { return win.Item("MpDrawingMode")->Caption(); }, "Drawing Mode  (F9)"},
        {&FpsDownHotKey, "Shift+F3", [this] { return win.ImageFpsDown->Hint(); }, "Down FPS  (Shift+F3)"},
        {&FpsUpHotKey, "", [this] { return win.ImageFpsUp->Hint(); }, "Up FPS  ()"},
    };
    for (const auto& c : cases) {
        *c.setting = plat::TextToShortCut(c.key);
        // Changing a key setting does not touch the screen. The captions and hints are put
        // together again here, from the language texts and the current keys.
        win.ApplyLanguageTexts();
        EXPECT_EQ(c.text(), c.expected) << c.key;
    }
}

} // namespace

// ---- the options command: the page by the item, the window's answer

#include "core/OptionWindowServices.h"
#include "core/ProgramServices.h"

namespace {

// Takes the place of the real options window: it notes which page was asked for and returns at
// once, so no dialog blocks the test.
struct RecordingOptionWindow final : IOptionWindowServices {
    std::vector<std::pair<std::string, std::string>> opened;
    int answer = 0;
    // Runs before ShowOptionWindow returns, while the caller still counts the dialog as open. A
    // test can look at the program's state in that moment.
    std::function<void()> whileOpen;
    int ShowOptionWindow(plat::TForm*, const std::string& mainPage, const std::string& subPage) override
    {
        opened.emplace_back(mainPage, subPage);
        if (whileOpen)
            whileOpen();
        return answer;
    }
    // There is no form behind this object, so callers get null from both getters.
    plat::TForm* OptionForm() override { return nullptr; }
    TCompConfig* CompConfig() override { return nullptr; }
};

// The item decides the main page. For the video items the output type adds the sub-page: type 3
// gives TabVideoAsf, 8 gives TabVideoTQMX, and the image type 6 has none.
TEST_F(MenusTest, OptionsCommandOpensThePageOfItsItem)
{
    RecordingOptionWindow options;
    // The bundle keeps a pointer to this local object, so it has to be cleared before the test
    // returns.
    ProgramServicesBundle().optionWindow = &options;
    const struct {
        const char* item;
        int32_t type;
        const char *main, *sub;
    } cases[] = {
        {"MpOptSet", 1, "", ""},          {"MpAbout", 1, "TabAbout", ""},     {"MpSizeCustom", 1, "TabSize", ""},
        {"MpVC_SetVideo", 1, "TabVideo", "TabVideoAvi"}, {"MpVC_BCustom", 3, "TabVideo", "TabVideoAsf"},
        {"MpVC_SCustom", 8, "TabVideo", "TabVideoTQMX"}, {"MpVC_SetVideo", 11, "TabVideo", "TabVideoRm"},
        {"MpVC_SetVideo", 13, "TabVideo", "TabVideoMov"}, {"MpVC_SetVideo", 6, "TabVideo", ""},
        {"MpAS_SetAudio", 1, "TabAudio", ""},
    };
    for (const auto& c : cases) {
        CapTypeCode = c.type;
        win.OnOptSetClick(win.Item(c.item));
        // back on an empty vector is undefined, so the test stops here if nothing was opened.
        ASSERT_FALSE(options.opened.empty());
        EXPECT_EQ(options.opened.back(), (std::pair<std::string, std::string>{c.main, c.sub})) << c.item;
    }
    // While it is open the program counts a modal dialog; a capture in
    // progress opens nothing.
    bool modal = false;
    options.whileOpen = [&] { modal = ModalDialogOpen; };
    win.OnOptSetClick(win.Item("MpOptSet"));
    EXPECT_TRUE(modal);
    EXPECT_FALSE(ModalDialogOpen);
    // The count is taken before the blocked call and not written as a number, so rows can be added
    // to the table freely.
    const size_t count = options.opened.size();
    CapStateCode = 2;
    win.OnOptSetClick(win.Item("MpOptSet"));
    EXPECT_EQ(options.opened.size(), count);
    CapStateCode = 1;
    CapTypeCode = 1;
    ProgramServicesBundle().optionWindow.Clear();
}

} // namespace
