// The window's texts: every row against a language whose every value is
// "Section.Key", the fixed pieces without a language file, a missing key,
// copies and the colon cut.
#include "OptionWinRig.h"

#include "options/OptionTexts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

using opttest::OptionWinRig;

// A language file that answers every key of the rows with "Section.Key";
// `override` replaces single values.
std::string EchoLanguage(const std::map<std::string, std::string>& overrides = {})
{
    // Section name to the keys wanted from it. The set drops a key that several rows share, and
    // the map brings the keys of one section together, so the text built below has one header per
    // section with each key once under it.
    std::map<std::string, std::set<std::string>> keys;
    // The keys come from the text table itself, so a new row is answered without a change here.
    // Only Lang pieces name a key, with the section in a and the key in b; fixed and copied pieces
    // need no entry.
    for (const opt::TextRow& row : opt::OptionTextRows())
        for (const opt::TextPiece& p : row.pieces)
            if (p.kind == opt::TextPiece::Kind::Lang)
                keys[p.a].insert(p.b);
    // The window title is checked against this key by the tests, so it goes in whether or not a
    // row of the table names it.
    keys["QX_OptionWin"].insert("WinTitle");
    // The position words are put in by hand as well. If a row already named one of them, the set
    // would swallow the repeat.
    for (const char* k : {"PosLeft", "PosCenter", "PosRight", "PosTop", "PosBottom"})
        keys["QX_Update_7"].insert(k);
    // The text starts with the language's own section, then the collected sections follow as plain
    // ini text.
    std::string ini = "[Information]\nLanguage=Echo\n";
    for (const auto& [section, names] : keys) {
        ini += "[" + section + "]\n";
        for (const std::string& k : names) {
            // Overrides are looked up under the same "Section.Key" spelling that serves as the
            // default value. An override for a key that was not collected above has no effect and
            // gives no error, so a typing mistake in a test's override shows only as the unchanged
            // echo value.
            auto it = overrides.find(section + "." + k);
            ini += k + "=" + (it == overrides.end() ? section + "." + k : it->second) + "\n";
        }
    }
    return ini;
}

std::string Expected(const std::vector<opt::TextPiece>& pieces, plat::TForm& form)
{
    std::string s;
    for (const opt::TextPiece& p : pieces) {
        if (p.kind == opt::TextPiece::Kind::Lang)
            s += std::string(p.a) + "." + p.b;
        else if (p.kind == opt::TextPiece::Kind::Fixed)
            s += p.a;
        else
            s += form.Find<plat::TControl>(p.a)->Caption();
    }
    return s;
}

// Compares the open window with the text table row by row, then checks some finished texts as
// literals. The literals matter because Expected works from the same table as the window: a wrong
// fixed piece in a row would change both sides alike and pass the loop.
TEST(OptionTexts, EveryRowOfTheLayoutsControlsReadsItsKeys)
{
    OptionWinRig rig(EchoLanguage());
    rig.Open();
    plat::TForm& form = *rig.win;
    // The captions of these tabs go through the colon cut, so they may differ from the joined
    // pieces. The loop leaves their text alone; literal checks here and in a later test cover the
    // cut.
    std::set<std::string> colonCut = {"TabAuthor", "TabAuthorCopyright", "TabAuthorLogoText"};
    int checked = 0;
    for (const opt::TextRow& row : opt::OptionTextRows()) {
        // The cast of a null pointer is null again, so a name the window lacks and a component
        // that is no control both end in the skip below.
        auto* c = dynamic_cast<plat::TControl*>(form.FindComponent(row.control));
        if (!c)
            continue; // a control of a page still to come
        // One missing source is enough to drop the whole row, because Expected would otherwise
        // read the caption of a control that is not there.
        bool copiesAbsent = false;
        for (const opt::TextPiece& p : row.pieces)
            copiesAbsent = copiesAbsent || (p.kind == opt::TextPiece::Kind::CopyOf && !form.FindComponent(p.a));
        if (copiesAbsent)
            continue; // copies a control of a page still to come
        SCOPED_TRACE(row.control);
        // Counts the rows that got past both skips, including the colon-cut tabs whose text is not
        // compared in the loop.
        ++checked;
        // In an Items row each piece stands for one whole item, unlike a caption, where the pieces
        // are joined into one text.
        if (row.property == opt::TextProperty::Items) {
            auto* gp = dynamic_cast<plat::TRadioGroup*>(c);
            auto* com = dynamic_cast<plat::TComboBox*>(c);
            // Item lists are read from radio groups and combo boxes only. The assertion ends the
            // test for another control, which keeps the com branch below from using a null
            // pointer.
            ASSERT_TRUE(gp || com);
            const int count = gp ? gp->ItemCount() : com->ItemCount();
            // Has to be an assertion and not an expectation: the loop below uses the item number
            // as an index into the pieces, so a longer item list would read past their end.
            ASSERT_EQ(count, int(row.pieces.size()));
            // The stamp's first two items are joined afterwards (checked below).
            const int first = row.control == std::string("DateStrTypeGp") ? 2 : 0;
            for (int i = first; i < count; ++i)
                EXPECT_EQ(gp ? gp->Item(i) : com->Item(i), Expected({row.pieces[size_t(i)]}, form));
        } else if (dynamic_cast<plat::TMemo*>(c)) {
            // A memo keeps lines, not their "\r\n".
            std::string expected = Expected(row.pieces, form);
            // Removes the "\r" of each pair and leaves the "\n", so "a\r\nb" becomes "a\nb". Each
            // pass shortens the text by one character and destroys the pair it found, so the loop
            // ends; a lone "\r" stays.
            for (size_t at; (at = expected.find("\r\n")) != std::string::npos;)
                expected.erase(at, 1);
            EXPECT_EQ(c->Caption(), expected);
        } else if (!colonCut.count(row.control)) {
            // Other rows are compared as a whole caption, with spaces and punctuation from the
            // fixed pieces included.
            EXPECT_EQ(c->Caption(), Expected(row.pieces, form));
        }
    }
    // Without this lower bound the test would pass with nothing compared if the control names
    // stopped matching, since an absent control is skipped silently. At least 61 rows must be
    // reached.
    EXPECT_GT(checked, 60);
    EXPECT_EQ(form.Caption(), "Orvanta ZQ : QX_OptionWin.WinTitle");
    EXPECT_EQ(rig.C<plat::TButton>("SetSysColor16")->Caption(), "QX_Update_1.SupportSet : 16-bit");
    // A fixed word before and a fixed colon after the translated one: the order of the pieces
    // counts, not just their presence.
    EXPECT_EQ(rig.C<plat::TLabel>("HotKeyAsfMarkerCap")->Caption(), "ASF QX_Update_17.Marker :");
    EXPECT_EQ(rig.C<plat::TLabel>("CapSVer")->Caption(), "Orvanta ZQ 9.0");
    EXPECT_EQ(rig.C<plat::TTabSheet>("TabAuthor")->Caption(), "QX_Update_12.InfoMediaAuthor") << "no colon: whole";
    // The same key as the label in the next check, but here set between two spaces and there
    // followed by " :". The decoration belongs to the row, not to the language file.
    EXPECT_EQ(rig.C<plat::TRadioGroup>("WinAeroOffTypeGp")->Caption(), " QX_Update_34.Composition ");
    EXPECT_EQ(rig.C<plat::TLabel>("Label3")->Caption(), "QX_Update_34.Composition :");
    // Items count from 0, so this is the sixth one. It consists of fixed text and reads the same
    // in any language.
    EXPECT_EQ(rig.C<plat::TRadioGroup>("ResampleSizeGp")->Item(5), "200% (x 2)");
    // One of the two items the loop passed over. It joins two keys and a fixed ending, Date + " "
    // + Time + " (=)", which the rule of one piece per item cannot express.
    EXPECT_EQ(rig.C<plat::TRadioGroup>("DateStrTypeGp")->Item(1), "QX_Update_25.Date QX_Update_25.Time (=)");
}

// The words a new user reads, as the shipped English language file holds
// them, control by control: a row of the text table with a wrong or
// swapped key shows another word here, which the echo language above
// cannot tell.
enum ShippedKind { Caption, Items };
// One expected text. A control with both a caption and items takes two entries, told apart by
// kind, and either may stand alone.
struct ShippedText {
    const char* control;
    ShippedKind kind;
    const char* text; // items joined by "\n"
};

// Written out by hand and not derived from the text table, which is what lets it catch a swapped
// key. The comparison is exact: the spaces around " Capture Method " are part of the expected
// caption. Only controls listed here are compared, so a new control needs its own entry, and a
// changed word in the English language file must be changed here too.
const ShippedText kShippedEnglish[] = {
    {"HelpBut", Caption, "Help"},
    {"DefaultBut", Caption, "Default"},
    {"Ok", Caption, "OK"},
    {"Cancel", Caption, "Cancel"},
    {"TabAbout", Caption, "About"},
    {"TabVideo", Caption, "Video"},
    {"TabVideoCapture", Caption, "Capture"},
    {"TabVideoSystem", Caption, "System"},
    {"TabVideoPresets", Caption, "Presets"},
    {"ColorSetCap", Caption, "Colors"},
    {"FrameCntCap", Caption, "Frames per Second"},
    {"CurrSysColorCap", Caption, "Display colors now :"},
    {"SetSysColor16", Caption, "Set : 16-bit"},
    {"SetSysColor24", Caption, "Set : 24-bit"},
    {"SetSysColor32", Caption, "Set : 32-bit"},
    {"MustSup256ColorChk", Caption, "Support games with 256 colors"},
    {"VideoCapSpeedType", Caption, " Capture Method "},
    {"TestVideoCapSpeed", Caption, "Capture Speed Test ..."},
    {"AVIVCodecAutoSpeedGp", Caption, " Encoding Speed, Quality "},
    {"AVIVCodecAutoSpeedGp", Items, "Not Used\nFastest\nFast\nGeneral\nQuality"},
    {"CompressNameCap", Caption, "Codec"},
    {"CompressQualityCap", Caption, "Quality"},
    {"CompressKeysCap", Caption, "Key Frames"},
    {"CompOptSet", Caption, "Codec Settings ..."},
    {"CompDefaultSet", Caption, "Default Codec"},
    {"CompConfigureSet", Caption, "Configure ..."},
    {"SupportedColorsCap", Caption, "Supported Colors :"},
    {"AVIVideoAutoOptUseChk", Caption, "Automatic, Bitrate"},
    {"SetAVIVideoAutoOptBut", Caption, "Set ..."},
    {"BtnAVIVideoCodecDefault", Caption, "Recommended Codec"},
    {"AviApplyOpenDMLChk", Caption, "Apply OpenDML AVI Extensions"},
    {"ASFVCodecESPresetsCap", Caption, "Encoding Speed & Quality"},
    {"ASFVCodecESSpeedCap", Caption, "Speed"},
    {"ASFVCodecESQualityCap", Caption, "Quality"},
    {"AsfVideoCodecCap", Caption, "Video Codec"},
    {"AsfTotalBitrateVCap", Caption, "Total Bitrate"},
    {"ASFVideoAutoOptUseChk", Caption, "Automatic"},
    {"SetASFVideoAutoOptBut", Caption, "Set ..."},
    {"RMVCodecESPresetsCap", Caption, "Encoding Speed & Quality"},
    {"RMVCodecESSpeedCap", Caption, "Speed"},
    {"RMVCodecESQualityCap", Caption, "Quality"},
    {"RmVideoCodecCap", Caption, "Video Codec"},
    {"RMVideoAutoOptUseChk", Caption, "Automatic"},
    {"SetRMVideoAutoOptBut", Caption, "Set ..."},
    {"MovVCodecESPresetsCap", Caption, "Encoding Speed & Quality"},
    {"MovVCodecESSpeedCap", Caption, "Speed"},
    {"MovVCodecESQualityCap", Caption, "Quality"},
    {"MovVideoCodecCap", Caption, "Video Codec"},
    {"MovVideoAutoOptUseChk", Caption, "Automatic"},
    {"SetMovVideoAutoOptBut", Caption, "Set ..."},
    {"VideoPresetSpdQTitle", Caption, "Speed : Speed <--> Quality"},
    {"VideoPresetSpdCTitle", Caption, "Codec : Speed <--> Latest Codec (Quality)"},
    {"VideoPresetSizeQTitle", Caption, "Size : Small Size <--> Quality"},
    {"VideoPresetPriorityTitle", Caption, "Priority"},
    {"VideoPresetSpdQSetBtn", Caption, "Set"},
    {"VideoPresetSpdQDefault", Caption, "Default"},
    {"VideoPresetSpdCSetBtn", Caption, "Set"},
    {"VideoPresetSpdCDefault", Caption, "Default"},
    {"VideoPresetSizeQSetBtn", Caption, "Set"},
    {"VideoPresetSizeQDefault", Caption, "Default"},
    {"VideoPresetPrioritySpd1Btn", Caption, "Speed"},
    {"VideoPresetPriorityGnrBtn", Caption, "General"},
    {"VideoPresetPriorityQly1Btn", Caption, "Quality"},
    {"TabAudio", Caption, "Audio"},
    {"TabAudioDevice", Caption, "Device"},
    {"AudioRecChk", Caption, "Record Sound"},
    {"AudioSourceBut", Caption, "Audio Source Settings ..."},
    {"WaveInDeviceCap", Caption, "Recording Device"},
    {"AudioBufBlockTypeGp", Caption, "Sound Buffer"},
    {"AudioBufBlockTypeGp", Items, "Small (less delay)\nLarge (steadier)"},
    {"UseMP3InAviChk", Caption, "Use MP3 in AVI files"},
    {"AviAudioSetBut", Caption, "Set ..."},
    {"MP3AudioSetBut", Caption, "Set ..."},
    {"Mp3EncModeGpAVI", Items, "Fast\nGeneral\nQuality"},
    {"AsfAudioCodecCap", Caption, "Audio Codec"},
    {"AsfAudioFormatCap", Caption, "Audio Format"},
    {"AsfTotalBitrateACap", Caption, "Total Bitrate"},
    {"AsfAudioSetBut", Caption, "Set ..."},
    {"RmAudioCodecCap", Caption, "Audio Codec"},
    {"RmAudioFormatCap", Caption, "Audio Format"},
    {"RmAudioSetBut", Caption, "Set ..."},
    {"MovAudioCodecCap", Caption, "Audio Codec"},
    {"MovAudioFormatCap", Caption, "Audio Format"},
    {"MovAudioSetBut", Caption, "Set ..."},
    {"Mp3EncModeGpMOV", Items, "Fast\nGeneral\nQuality"},
    {"MP3AudioSetBut3", Caption, "Set ..."},
    {"Mp3EncModeGpMP3", Items, "Fast\nGeneral\nQuality"},
    {"OggAudioSetBut", Caption, "Set ..."},
    {"TabAsfMarker", Caption, "Marker"},
    {"AsfMarkerScriptCap", Caption, "Marker Name :"},
    {"AddMarkerHotkeyBut", Caption, "Set : Hot Keys (Add Marker)"},
    {"DXPrecTypeGp", Caption, "Time Synchronisation"},
    {"DXKeepStopImageChk", Caption, "Keep the last picture when the game stops drawing"},
    {"DXAllDrawWaitChk", Caption, "Wait until the game has drawn everything"},
    {"VideoCardGp", Caption, "Video Card"},
    {"DXFormatCtlChk", Caption, "Force the color format of the game's surfaces"},
    {"OVTOsdMarginCap", Caption, "Margin"},
    {"TabImage", Caption, "Image"},
    {"ImgSaveFmtGp", Caption, "Image Format"},
    {"Img8BitOptsGp", Caption, "When Saved with 256 Colors"},
    {"ImgOptimizedPaletteChk", Caption, "Optimized palette"},
    {"ImageDitherChk", Caption, "Dither"},
    {"TabSize", Caption, "Size"},
    {"StretchModeTypeGp", Caption, "What Matters Most in the Picture"},
    {"ResampleTypeGp", Caption, "Saved Frame Size"},
    {"ResampleTypeGp", Items, "Original size (100 %)\nReduce or enlarge\nFixed size"},
    {"ResampleSizeGp", Items, "25% (1/4)\n33% (1/3)\n50% (1/2)\n75% (3/4)\n150% (x 1.5)\n200% (x 2)"},
    {"TabSound", Caption, "Sound"},
    {"TabMouse", Caption, "Mouse"},
    {"TabMouseCursor", Caption, "Cursor"},
    {"TabMouseTracking", Caption, "Follow the Mouse"},
    {"TabMouseCurClick", Caption, "Click"},
    {"TabMouseHighlight", Caption, "Highlight"},
    {"TabDrawingMode", Caption, "Drawing Mode"},
    {"MouseTrackingGp", Items, "Fixed Area\nFollow the Mouse"},
    {"MouseTrackingIntervalGp", Caption, "Tracking Interval"},
    {"MouseCursorAddChk", Caption, "Draw the mouse cursor"},
    {"MouseMarkAddChk", Caption, "Mark the clicks"},
    {"MouseSoundAddChk", Caption, "Play a sound on clicks"},
    {"MouseWaveFileSet", Caption, "Click Sound"},
    {"DrawModeEnabledChk", Caption, "Allow drawing on the screen while paused"},
    {"DModeShareOptsChk", Caption, "Share the options"},
    {"DModeTranslucentChk", Caption, "Translucent"},
    {"DModeHotkeyBut", Caption, "Set : Hot Keys"},
    {"TabAuthorLogo", Caption, "Logo"},
    {"TabAuthorDate", Caption, "Date Time"},
    {"TabAuthorLogoImage", Caption, "Image"},
    {"TabAuthorLogoPos", Caption, "Position"},
    {"TabAuthorLogoImgImage", Caption, "Image"},
    {"TabAuthorLogoImgEffect", Caption, "Effect"},
    {"TabAuthorDateFormat", Caption, "Format"},
    {"TabAuthorDateText", Caption, "Font"},
    {"TabAuthorDatePos", Caption, "Position"},
    {"LogoStrAddChk", Caption, "Draw the logo"},
    {"LogoImageFileCap", Caption, "Image :"},
    {"LogoImgOpacityCap", Caption, "Opacity :"},
    {"LogoImgResizeCap", Caption, "Size :"},
    {"LogoImgTransparentChk", Caption, "Transparent"},
    {"LogoImgGrayscaleChk", Caption, "Grayscale"},
    {"LogoImgOutlineChk", Caption, "Outline"},
    {"LogoImgInvertChk", Caption, "Invert"},
    {"LogoImgAccuracyCap", Caption, "Accuracy :"},
    {"LogoStringCap", Caption, "Logo Text :"},
    {"LogoFontSet", Caption, "Font ..."},
    {"LogoStrShadowChk", Caption, "Shadow"},
    {"LogoStrOutlineChk", Caption, "Outline"},
    {"LogoHorzGp", Caption, "Horizontal"},
    {"LogoHorzGp", Items, "Left\nCenter\nRight"},
    {"LogoVertGp", Caption, "Vertical"},
    {"LogoVertGp", Items, "Top\nCenter\nBottom"},
    {"LogoMarginCap", Caption, "Margin"},
    {"DateStrAddChk", Caption, "Draw the date and time"},
    {"DateFormatCap", Caption, "Date Format"},
    {"TimeFormatCap", Caption, "Time Format"},
    {"DateStrTypeGp", Items, "Date Time (-)\nDate Time (=)\nDate\nTime"},
    {"DateFontSet", Caption, "Font ..."},
    {"DateStrShadowChk", Caption, "Shadow"},
    {"DateStrOutlineChk", Caption, "Outline"},
    {"DateHorzGp", Caption, "Horizontal"},
    {"DateHorzGp", Items, "Left\nCenter\nRight"},
    {"DateVertGp", Caption, "Vertical"},
    {"DateVertGp", Items, "Top\nCenter\nBottom"},
    {"DateMarginCap", Caption, "Margin"},
    {"CapTitleCap", Caption, "Title :"},
    {"CapAuthorCap", Caption, "Author :"},
    {"CapCopyrightCap", Caption, "Copyright :"},
    {"CapInformationCap", Caption, "Information :"},
    {"CapDescriptionCap", Caption, "Description :"},
    {"TabTime", Caption, "Time"},
    {"DelayStartChk", Caption, "Start the recording after a countdown"},
    {"StartDelayTimeCap", Caption, "Countdown (seconds) :"},
    {"TimeLenLimitChk", Caption, "Limit the length of a recording"},
    {"TimeLengthLimitCap", Caption, "Length (min : sec) :"},
    {"TimeLimitTotalCap", Caption, "Total length (min : sec) :"},
    {"EndTimeShutdownChk", Caption, "Shut down the computer when the time limit ends the recording"},
    {"ForceShutdownChk", Caption, "Force the shut-down"},
    {"TimeLimitTypeGp", Items, "Stop the recording\nStart a new file until the total length is reached\nStart a new file every time"},
    {"TabControl", Caption, "Control"},
    {"AutoBreakCheckChk", Caption, "Stop the recording when the computer cannot keep up"},
    {"CapAutoHideChk", Caption, "Hide the main window while recording"},
    {"CapRectMoveAbleChk", Caption, "The capture area can be moved"},
    {"QXStayOnTopChk", Caption, "The capture area stays on top"},
    {"TabHotKey", Caption, "Hot Keys"},
    {"HotKeyTitle", Caption, "Keys that work while a game runs:"},
    {"HotKeyStartCap", Caption, "Start :"},
    {"HotKeyStopCap", Caption, "Stop :"},
    {"HotKeyPauseCap", Caption, "Pause :"},
    {"HotKeyRtViewCap", Caption, "View Area :"},
    {"HotKeyAsfMarkerCap", Caption, "ASF Marker :"},
    {"HotKeyDrawModeCap", Caption, "Drawing Mode :"},
    {"TabEtc", Caption, "Other"},
    {"StopScreenSaverChk", Caption, "Keep the screen saver and power saving off while recording"},
    {"AdjustAreaSizeAutoChk", Caption, "Adjust the capture area size automatically"},
    {"QXKAutoRunChk", Caption, "Start the keeper with the program"},
    {"ProcessPriorityGp", Caption, "Process Priority"},
    {"ProcessPriorityGp", Items, "Above Normal\nHigh"},
    {"Tab4VAdmin", Caption, "Superuser"},
    {"RunAsAdminTypeGp", Caption, "Superuser (root) rights"},
    {"RunAsAdminTypeGp", Items, "Ask at start\nDo not ask\nAlways run with superuser (root) rights"},
    {"WinAeroOffTypeGp", Items, "Ask at start\nDo not ask\nAlways switch it off"},
    {"NeedChgAsfAudio", Caption, "Choose another codec or format."},
};

// Returns the English language file as it is stored; binary mode keeps the line ends untouched on
// every platform. A file that cannot be opened gives an empty string rather than an error, so the
// caller has to test for that.
std::string ShippedEnglish()
{
    std::ifstream in(testsupport::SourceDir() + "/data/Language/English.ini", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Walks the hand-written table, not the rows of the program, and reads each named control from a
// window opened with the shipped file.
TEST(OptionTexts, EveryControlShowsTheShippedEnglishWords)
{
    const std::string english = ShippedEnglish();
    // Stops here with a clear reason. Going on with an empty text would run the window without a
    // language, and the table would fail entry after entry with "xxx" in place of the words.
    ASSERT_FALSE(english.empty()) << "no data/Language/English.ini in the source tree";
    OptionWinRig rig(english);
    rig.Open();
    plat::TForm& form = *rig.win;
    for (const ShippedText& row : kShippedEnglish) {
        SCOPED_TRACE(row.control);
        auto* c = dynamic_cast<plat::TControl*>(form.FindComponent(row.control));
        // Stricter than the echo test, which skips absent controls: a name in the table that the
        // window does not have ends the test. Removing or renaming a control therefore means
        // changing its entries too.
        ASSERT_NE(c, nullptr);
        if (row.kind == Caption) {
            EXPECT_EQ(c->Caption(), row.text);
            continue;
        }
        auto* gp = dynamic_cast<plat::TRadioGroup*>(c);
        auto* com = dynamic_cast<plat::TComboBox*>(c);
        ASSERT_TRUE(gp || com);
        std::string items;
        const int count = gp ? gp->ItemCount() : com->ItemCount();
        // The line break goes before each item but the first, so three items become
        // "Left\nCenter\nRight" with none at the end. One comparison then covers the number, the
        // order and the words of the items.
        for (int i = 0; i < count; ++i)
            items += (i ? "\n" : "") + (gp ? gp->Item(i) : com->Item(i));
        EXPECT_EQ(items, row.text);
    }
}

// The fallbacks: "xxx" when no language file is open, "---" when a file is open but lacks the key.
// Each block has its own rig, which is destroyed at the closing brace before the next one is
// built.
TEST(OptionTexts, NoFileMissingKeyColonCutAndTrimmedCopies)
{
    {
        OptionWinRig rig(""); // no language file open
        rig.Open();
        EXPECT_EQ(rig.win->Caption(), "Orvanta ZQ : xxx");
        // Only the language piece falls back; the fixed " : 24-bit" stays.
        EXPECT_EQ(rig.C<plat::TButton>("SetSysColor24")->Caption(), "xxx : 24-bit");
        // This item is a single language piece, so nothing but the fallback is left of it.
        EXPECT_EQ(rig.C<plat::TRadioGroup>("TimeLimitTypeGp")->Item(2), "xxx");
        // Made of fixed text, so it needs no language file.
        EXPECT_EQ(rig.C<plat::TRadioGroup>("ResampleSizeGp")->Item(0), "25% (1/4)");
    }
    {
        // The two overrides put the colon in different places, at the end and at the very start,
        // to show both outcomes of the cut on real tabs.
        OptionWinRig rig(EchoLanguage({{"QX_Update_12.InfoMediaAuthor", "Author :"},
                                       {"QX_Update_12.InfoCopyright", ": Copyright"}}) +
                         "[QX_Update_1]\n");
        rig.Open();
        // The cut takes the colon and also the space before it: "Author :" gives "Author", not
        // "Author ".
        EXPECT_EQ(rig.C<plat::TTabSheet>("TabAuthor")->Caption(), "Author");
        // With the colon as first character nothing would remain in front of it, so the text is
        // kept whole and the tab does not lose its caption.
        EXPECT_EQ(rig.C<plat::TTabSheet>("TabAuthorCopyright")->Caption(), ": Copyright");
    }
    {
        // A language that is present but holds no texts, as opposed to the first block, where
        // there is none.
        OptionWinRig rig("[Information]\nLanguage=Empty\n");
        rig.Open();
        EXPECT_EQ(rig.C<plat::TButton>("SetSysColor16")->Caption(), "--- : 16-bit");
    }
    // The rule without a window: what stands before the colon is kept, and the colon and all after
    // it go.
    EXPECT_EQ(opt::ColonCut("Word:"), "Word");
    // The colon is at index 5, leaving " A b ". Spaces at both ends are trimmed, the one inside
    // stays, and the result is "A b".
    EXPECT_EQ(opt::ColonCut(" A b : c"), "A b");
    EXPECT_EQ(opt::ColonCut(":x"), ":x");
    EXPECT_EQ(opt::ColonCut("none"), "none");
}

} // namespace

namespace {

// With the shipped English texts no caption or item of the window speaks of
// the other system's composition or its administrator account.
TEST(OptionTexts, EnglishHasNoOtherSystemsWords)
{
    // Goes through all components of the window instead of a table, so a control added later is
    // covered without an entry here.
    opttest::OptionWinRig rig(opttest::EnglishTexts());
    rig.Open("Tab4V", "Tab4VWinAero");
    // The control's name is kept only for the failure message; an item is listed as the name, "#"
    // and its number from 0, such as "LogoHorzGp#2" for the third.
    std::vector<std::pair<std::string, std::string>> texts; // control, text
    for (int i = 0; i < rig.win->ComponentCount(); ++i) {
        plat::TComponent* c = rig.win->Components(i);
        if (auto* control = dynamic_cast<plat::TControl*>(c))
            texts.emplace_back(c->Name(), control->Caption());
        // Not an else branch: a radio group has given its caption above and adds its items here.
        if (auto* group = dynamic_cast<plat::TRadioGroup*>(c))
            for (int k = 0; k < group->ItemCount(); ++k)
                texts.emplace_back(c->Name() + "#" + std::to_string(k), group->Item(k));
    }
    // Guards against an empty pass: with few or no texts collected, the search below would find
    // nothing and succeed.
    ASSERT_GT(texts.size(), 100u);
    // Only the text is searched, not the name, since names such as WinAeroOffTypeGp hold one of
    // the words themselves. The search minds upper and lower case, hence both spellings of
    // administrator, and it also finds a word inside a longer one.
    for (const auto& [control, text] : texts)
        for (const char* word : {"Aero", "Administrator", "administrator"})
            EXPECT_EQ(text.find(word), std::string::npos) << control << ": " << text;
}

} // namespace
