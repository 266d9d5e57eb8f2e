// The options window as a whole: which groups an immediate OK stores, the
// Default/Differs invariant over every page, Cancel, the hot keys, the
// first-show timer, help and links, and the pages' own conversions.
#include "OptionWinRig.h"
#include "support/LayoutFaults.h"
#include "support/LongTexts.h"

#include "core/SystemInfo.h"
#include "mainwin/CheckProcWin.h"
#include "mainwin/OrvantaWin.h"
#include "options/ActivePages.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/PageTabBar.h"
#include "platform/vcl/Menu.h"
#include "platform/vcl/Timer.h"
#include "platform/acm/WaveFormat.h"
#include "platform/riff/RiffFormats.h"
#include "platform/vfw/VideoCodecs.h"
#include "platform/wmformat/WmFormat.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace {

using opttest::OptionWinRig;

// One probe setting per group: set to a value no control can show after the
// window loaded its groups; a group that OK stores overwrites it.
struct Probe {
    // Ties the probe to the `stored` sets of the start-page cases: a probe whose name is in the
    // set must be overwritten by OK, and one whose name is missing must keep its spoilt value.
    const char* group;
    // Writes the global setting directly and leaves the controls alone, so a later OK can undo it
    // just by storing what the group's controls show.
    std::function<void()> spoil;
    std::function<bool()> spoilt;
};

// The lambdas capture nothing and work on the global settings, so the list built for spoiling and
// the one built again for checking speak of the same values.
std::vector<Probe> Probes()
{
    // Two probes depend on what their page stores. The control probe flips AutoBreakCheck, which
    // StoreNonDefaults set to true, so an OK that stores the group brings true back. The etc probe
    // sets PriorityBelowNormal, which storing the etc page clears.
    return {
        {"video", [] { CapFps = 999; }, [] { return CapFps == 999; }},
        {"image", [] { JpgQuality = 999; }, [] { return JpgQuality == 999; }},
        {"size", [] { ResampleType = 99; }, [] { return ResampleType == 99; }},
        {"control", [] { AutoBreakCheck = !AutoBreakCheck; }, [] { return AutoBreakCheck != true; }},
        {"hotkey", [] { PauseHotKey = 0x1234; }, [] { return PauseHotKey == 0x1234; }},
        {"etc", [] { PriorityBelowNormal = true; }, [] { return PriorityBelowNormal; }},
        {"dx", [] { DxPrecType = 99; }, [] { return DxPrecType == 99; }},
        {"3d", [] { OsdMarginX = 999; }, [] { return OsdMarginX == 999; }},
        {"4v", [] { WinAeroOffType = 99; }, [] { return WinAeroOffType == 99; }},
        {"sound", [] { StartSoundFile = "spoilt"; }, [] { return StartSoundFile == "spoilt"; }},
        {"time", [] { StartDelaySecs = 999; }, [] { return StartDelaySecs == 999; }},
    };
}

// Stored values that all differ from the defaults.
void StoreNonDefaults()
{
    CapFps = 25;
    CapColorBits = 16;
    JpgQuality = 55;
    ResampleType = 2;
    ResampleWidth = 640;
    // Has to be true for the control probe: its `spoilt` takes any value other than true as the
    // spoilt one.
    AutoBreakCheck = true;
    // With auto-hide on, OK would raise a message box that needs a scripted answer, so the cases
    // that load the control group keep it off.
    CapAutoHide = false;
    StartHotKey = 0x2041;
    PauseHotKey = 0x0078;
    StopScreenSaver = false;
    ProcessPriority = 2;
    DxPrecType = 3;
    OsdMarginX = 33;
    OsdPos = 3;
    WinAeroOffType = 2;
    RunAsAdminType = 1;
    StartSoundFile = "a.wav";
    StartDelaySecs = 20;
    DelayStart = true;
}

TEST(OptionWinLazy, ImmediateOkStoresTheGroupsOfTheStartPage)
{
    // The start page as the window remembers it: main page index, the
    // nested page's index in the high byte.
    const struct {
        // Index of the main page, written to the registry as ActivePage_999.
        uint32_t main;
        // Index of the nested page, or -1 when the case writes no value for one.
        int sub;
        // Names of the probes whose groups OK must store. The cases for pages 7 and 13 both list
        // control and hotkey, because loading either of these groups brings in the other.
        std::set<std::string> stored;
    } cases[] = {
        {0, 0, {"video"}},          // capture
        {0, 2, {"video"}},          // lossless codec
        {0, 7, {}},                 // presets: the four codec groups, whose pages come later
        {1, -1, {}},                // audio
        {6, -1, {"image"}},         {11, -1, {"size"}},       {13, -1, {"control", "hotkey"}},
        {7, -1, {"control", "hotkey"}},
        {14, -1, {"etc"}},          {4, 1, {"3d"}},           {5, 1, {"4v"}},
        {8, -1, {"sound"}},         {12, -1, {"time"}},       {15, -1, {}},
    };
    // Each case gets a rig of its own, since which groups are loaded is a matter of the single
    // window and the registry must hold just this case's pages.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.main) + "/" + std::to_string(c.sub));
        OptionWinRig rig;
        // Comes after the rig is built, because its constructor resets the settings to their
        // defaults, and before Open, because the controls take their values when their group
        // loads.
        StoreNonDefaults();
        const auto user = plat::RegRoot::CurrentUser;
        ASSERT_TRUE(rig.registry.CreateKey(user, opt::kActivePagesKey));
        ASSERT_EQ(rig.registry.WriteDWord(user, opt::kActivePagesKey, "ActivePage_999", c.main), plat::RegResult::Ok);
        if (c.sub >= 0) {
            // For case 0/2 this writes 2 << 24, that is 0x02000000, under ActivePage_0. The cast
            // comes before the shift so that the shift is done unsigned.
            ASSERT_EQ(rig.registry.WriteDWord(user, opt::kActivePagesKey, "ActivePage_" + std::to_string(c.main),
                                              uint32_t(c.sub) << 24),
                      plat::RegResult::Ok);
        }
        // No page names are passed, so the page that opens is the one remembered in the registry
        // values above.
        rig.Open();
        // Spoiling has to wait until the window has loaded its start page; done earlier, the
        // controls would pick up the spoilt values and OK would write them back.
        for (const Probe& p : Probes())
            p.spoil();
        // A refused OK stores nothing and would leave every probe spoilt, so the case stops here
        // instead of reporting each group.
        ASSERT_TRUE(rig.Ok());
        // Checks both directions: a listed group that was not stored fails, and so does a group
        // that was stored although its page was never loaded.
        for (const Probe& p : Probes())
            EXPECT_EQ(!p.spoilt(), c.stored.count(p.group) == 1) << p.group;
    }
}

// Every (main, sub) page of the groups built so far.
const std::pair<const char*, const char*> kPages[] = {
    {"TabVideo", "TabVideoCapture"}, {"TabVideo", "TabVideoSystem"}, {"TabVideo", "TabVideoTQMX"},
    {"TabImage", ""},                {"TabSize", ""},                {"TabControl", ""},
    {"TabHotKey", ""},               {"TabEtc", ""},                 {"TabDX", ""},
    {"Tab3D", "Tab3DOsd"},           {"Tab3D", "Tab3DFileName"},     {"Tab4V", "Tab4VAdmin"},
    {"Tab4V", "Tab4VWinAero"},       {"TabSound", ""},               {"TabTime", ""},
    {"TabAbout", ""},
};

TEST(OptionWinDefault, AfterDefaultNoPageDiffers)
{
    OptionWinRig rig;
    StoreNonDefaults();
    // Replaces the 25 of StoreNonDefaults. 25 lies inside the default range 15..30 and would not
    // count as a difference, while 60 lies above it and has to be brought down.
    CapFps = 60;
    CapAutoHide = true;
    MustSup256Color = true;
    TqmxEncType = 1;
    FileNameType = 3;
    OsdPos = 4;
    TimeLenLimit = true;
    rig.Open();
    // Default and VisibleDiffers work on the visible page, so each page is shown, reset and
    // checked in turn before the next one is chosen.
    for (const auto& [main, sub] : kPages) {
        SCOPED_TRACE(std::string(main) + "/" + sub);
        rig.Show(main, sub);
        rig.win->DefaultButClick(rig.win->DefaultBut);
        EXPECT_FALSE(rig.win->VisibleDiffers());
        EXPECT_FALSE(rig.win->DefaultBut->Enabled());
    }
    // The frame rate's default is a range: 60 came down to 30.
    EXPECT_EQ(rig.C<plat::TSpinEdit>("CapFpsEdit")->Value(), 30);
}

TEST(OptionWinDefault, DefaultButtonFollowsTheVisiblePage)
{
    OptionWinRig rig;
    StoreNonDefaults();
    // Set before Open, since a page fills its controls from the settings when its group loads.
    UseStartSound = true;
    rig.Open("TabEtc");
    EXPECT_TRUE(rig.win->DefaultBut->Enabled()) << "screen saver off, high priority";
    rig.Show("TabSound");
    EXPECT_FALSE(rig.win->DefaultBut->Enabled()) << "the sound page never differs";
    rig.Show("Tab4V", "Tab4VAdmin");
    // RunAsAdminType is 1 from StoreNonDefaults, so the page differs until the radio group goes
    // back to item 0. The button has to follow that click without a change of page.
    EXPECT_TRUE(rig.win->DefaultBut->Enabled());
    rig.C<plat::TRadioGroup>("RunAsAdminTypeGp")->SetItemIndex(0); // a click: the handler refreshes
    EXPECT_FALSE(rig.win->DefaultBut->Enabled());
}

TEST(OptionWinCancel, LeavesEveryValueAsItWas)
{
    OptionWinRig rig;
    StoreNonDefaults();
    // Taken before the window exists, because merely loading some pages already changes settings
    // live.
    const std::vector<std::string> before = opttest::SettingsRecord();
    rig.Open();
    for (const auto& [main, sub] : kPages)
        rig.Show(main, sub);
    // Controls changed on every kind of page...
    rig.C<plat::TSpinEdit>("CapFpsEdit")->SetValue(40);
    // These controls belong to pages loaded by the loop above. Their changes stay in the controls
    // until OK, which this test never presses.
    rig.C<plat::TCheckBox>("DelayStartChk")->SetChecked(false);
    rig.C<plat::THotKey>("HotKeyStart")->SetHotKey(0x0041);
    rig.C<plat::TRadioGroup>("ProcessPriorityGp")->SetItemIndex(0);
    // ...and the values the audio pages change live.
    AviWaveFormat[0] ^= 0xFF;
    // XOR with 0xFF alters the byte whatever it held. The pages are loaded by now, so the window
    // has had its chance to remember the formats it must put back.
    OggWaveFormat[128] ^= 0xFF;
    Mp3Bitrate = 1;
    OggBitrate = 2;
    OggQuality = 3;
    RmAudioBps = -1;
    // Close frees the window without going through OkClick. The record is compared afterwards, so
    // whatever the window restores while it is destroyed counts too.
    rig.Close(); // Cancel
    EXPECT_EQ(opttest::SettingsRecord(), before);
}

// A new user opens the presets page (which loads the four codec groups), then
// every other group, and cancels: every setting is as the first start left it,
// the sound formats the codec pages correct live among them.
TEST(OptionWinCancel, AfterEveryGroupLoadedANewUsersSettingsStay)
{
    OptionWinRig rig;
    std::unique_ptr<plat::wm::IWmFormat> wm = plat::wm::CreateAvWmFormat();
    // Starts from the rig's platform and replaces just the Windows Media part, so the registry,
    // dialogs and other recorders stay in use.
    plat::Platform p = plat::CurrentPlatform();
    p.wmFormat = wm.get();
    // Stacked on the ScopedPlatform inside the rig, so it must be taken off first, and `wm` must
    // outlive it because the platform holds a bare pointer. The order of the declarations gives
    // both even when an assertion leaves the test early.
    auto withWm = std::make_unique<plat::ScopedPlatform>(p);
    // Loads every setting anew, so the RM format and encoding mode the test needs are written
    // after it.
    rig.FreshInstall();
    // 44.1 kHz stereo with voice content: the RM page corrects it to mono live.
    plat::riff::WriteWaveFormat(RmWaveFormat, plat::MakePcmFormat(44100, 2, 16), kWaveFormatBlockBytes);
    RmAudioEncodingMode = 1;
    // The decoded format before the window opens: 44100 Hz, 2 channels, 16 bits. It is compared
    // with the format left after Cancel.
    const auto rm = plat::riff::ReadWaveFormat(RmWaveFormat, kWaveFormatBlockBytes);
    const std::vector<std::string> before = opttest::SettingsRecord();
    rig.Open("TabVideo", "TabVideoPresets");
    rig.Show("TabVideo", "TabVideoPresets");
    // This loop and the next need the group constants to run without a gap from kGroupVideo to
    // kGroup4V.
    for (int g = kGroupVideo; g <= kGroup4V; ++g)
        rig.win->LoadGroupOf(g);
    for (int g = kGroupVideo; g <= kGroup4V; ++g)
        EXPECT_TRUE(rig.win->Loaded(g)) << g;
    // Makes sure the live correction from 2 channels to 1 really took place; without it the
    // comparison after Cancel would pass with nothing to restore.
    EXPECT_EQ(plat::riff::ReadWaveFormat(RmWaveFormat, kWaveFormatBlockBytes).nChannels, 1) << "corrected live";
    rig.Close(); // Cancel
    const std::vector<std::string> after = opttest::SettingsRecord();
    // The loop below indexes both records by the same `i`, so different lengths must stop the test
    // first.
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        // The colours the AVI compressor takes are measured when its page
        // loads; they follow the compressor, which the page sets at once.
        if (!before[i].starts_with("AviCodecColorMask=")) {
            EXPECT_EQ(before[i], after[i]);
        }
    }
    // The record loop has compared the raw bytes already; decoding the block names the field that
    // moved, for example nChannels left at 1 instead of 2.
    const auto kept = plat::riff::ReadWaveFormat(RmWaveFormat, kWaveFormatBlockBytes);
    EXPECT_EQ(kept.wFormatTag, rm.wFormatTag);
    EXPECT_EQ(kept.nSamplesPerSec, rm.nSamplesPerSec);
    EXPECT_EQ(kept.nChannels, rm.nChannels);
    // Takes the inner platform off while `wm` and the rig's own platform are both still alive.
    withWm.reset();
}

// Every group of the shipped layout walked as the frame walks it: loaded on
// its first page, compared and reset on each of its pages, stored. A guard
// that catches anything here is a row that reaches for a control the layout
// does not have (or of another kind), or a value a control refuses on the
// settings of a new user; both were swallowed silently before.
struct GroupWalk {
    // Failures the guards caught during this walk alone: the running counter at the end less its
    // value at the start.
    int caught = 0;
    int saveFailures = 0; // rows whose save said it failed
    // Text of the latest guard failure when the walk ends. It belongs to this walk only if
    // `caught` is above 0.
    std::string last;
    // Groups whose rows were driven directly. The presets page counts as Video, and kGroupNone
    // never enters.
    std::set<int> walked;
};

// Walks in two passes. The first calls the load, compare, default and save functions on a copy of
// each group, which shows the rows a save failed on. The second goes through the window's own
// Show, Default and OK. `adjust` may change the copy before the first pass; the window's own
// groups, which the second pass uses, stay as they were.
GroupWalk WalkEveryGroup(OptionWinRig& rig, const std::function<void(int, opt::PageGroup&)>& adjust = {})
{
    TOptionWin& win = *rig.win;
    GroupWalk walk;
    const int before = opt::GuardFailures();
    // Every (main, sub) page by the group it selects; the presets page
    // compares and resets through the Video group.
    std::map<int, std::vector<std::pair<std::string, std::string>>> pages;
    // A page's group is found by choosing the page and asking the window which group is visible,
    // so the map follows the shipped layout and needs no table here.
    for (int i = 0; i < win.PageCtl->PageCount(); ++i) {
        plat::TTabSheet* main = win.PageCtl->Pages(i);
        std::vector<std::string> subs;
        if (plat::TPageControl* nested = opt::NestedPageControl(*main))
            for (int j = 0; j < nested->PageCount(); ++j)
                subs.push_back(nested->Pages(j)->Name());
        // A main page without nested pages still needs one visit, so it gets a single empty sub
        // name.
        if (subs.empty())
            subs.push_back({});
        for (const std::string& sub : subs) {
            win.ChoosePage(main->Name(), sub);
            const int g = win.VisibleGroup();
            pages[g == kGroupPresets ? kGroupVideo : g].emplace_back(main->Name(), sub);
        }
    }
    for (auto& [flag, where] : pages) {
        // Pages without a group have no rows to drive; they are still shown and reset in the
        // second pass.
        if (flag == kGroupNone)
            continue;
        // A copy, so rows added by `adjust` last for this turn of the loop and never reach the
        // window.
        opt::PageGroup group = win.Group(flag);
        if (adjust)
            adjust(flag, group);
        // One set of flags for each group, handed from LoadGroup to SaveGroup and kept apart from
        // what the window itself has loaded.
        opt::PageFlags flags;
        for (const auto& [main, sub] : where) {
            win.ChoosePage(main, sub);
            // GroupDiffers runs once on the loaded values and once after the reset, so the
            // comparison of each row meets both states. Its answers are dropped, as the walk looks
            // for guard failures and not for differences.
            opt::LoadGroup(group, win, flags);
            (void)opt::GroupDiffers(group, win, sub);
            opt::DefaultGroup(group, win, sub);
            (void)opt::GroupDiffers(group, win, sub);
        }
        // SaveGroup hands back the rows that failed. They are counted apart from `caught`, so a
        // test can tell that a failure was reported to the caller as well as caught.
        const std::vector<std::string> failed = opt::SaveGroup(group, win, flags);
        walk.saveFailures += int(failed.size());
        walk.walked.insert(flag);
    }
    // And the frame's own path over the same pages, then OK.
    for (const auto& [flag, where] : pages)
        for (const auto& [main, sub] : where) {
            rig.Show(main, sub);
            win.DefaultButClick(win.DefaultBut);
        }
    // The answer is not looked at here; anything the guards catch while OK stores the groups still
    // enters the count taken next.
    rig.Ok();
    walk.caught = opt::GuardFailures() - before;
    walk.last = opt::LastGuardFailure();
    return walk;
}

// The codec backends the program installs; without the Windows Media
// runtime the WMV lists stay empty.
struct ShippedCodecs {
    // Declared before `scope` on purpose of lifetime: members are destroyed in reverse order, so
    // the platform pointing at `video` and `wm` is taken off before they go.
    std::unique_ptr<plat::IVideoCodecs> video;
    std::unique_ptr<plat::wm::IWmFormat> wm;
    std::unique_ptr<plat::ScopedPlatform> scope;
    // Needs a living rig, whose registry the video backend gets and whose platform is copied
    // below. It has to be declared after the rig, so that it is gone before the rig is.
    ShippedCodecs(OptionWinRig& rig, bool withWm)
        : video(plat::CreateAvVideoCodecs(&rig.registry)), wm(withWm ? plat::wm::CreateAvWmFormat() : nullptr)
    {
        plat::Platform p = plat::CurrentPlatform();
        p.videoCodecs = video.get();
        // Without `withWm` this is a null pointer, which also replaces the rig's NoWmCodecList:
        // the window then meets a platform with no Windows Media object at all.
        p.wmFormat = wm.get();
        scope = std::make_unique<plat::ScopedPlatform>(p);
    }
};

// The parameter says whether the Windows Media backend is installed.
class EveryGroup : public ::testing::TestWithParam<bool> {};

TEST_P(EveryGroup, LoadsDefaultsAndSavesWithNothingCaught)
{
    OptionWinRig rig;
    // Installed before the settings are loaded and the window is built, so both already run with
    // the shipped backends.
    ShippedCodecs codecs(rig, GetParam());
    rig.FreshInstall();
    rig.Open();
    // Every page object's group is one the frame walks (the presets' rows
    // are the Video group's), with the rows the page builds.
    std::set<int> ofPages;
    // Collects the flag of each page object to compare with the walk further down. Flags must be
    // unique, except that the presets page is entered as Video.
    for (opt::GroupPage* page : rig.win->Pages()) {
        const opt::PageGroup rows = page->Rows();
        const int flag = rows.flag == kGroupPresets ? kGroupVideo : rows.flag;
        // The presets page finds kGroupVideo taken and is excused by the second half. It therefore
        // has to follow the Video page in Pages(); the other way round, the Video page's own
        // insert would fail here.
        EXPECT_TRUE(ofPages.insert(flag).second || rows.flag == kGroupPresets) << rows.name << " shares a flag";
        EXPECT_FALSE(rows.rows.empty()) << rows.name;
        // At least as many, not equally many, because the window's Video group holds the rows of
        // the presets page besides its own.
        EXPECT_GE(rig.win->Group(flag).rows.size(), rows.rows.size()) << rows.name;
    }
    const GroupWalk walk = WalkEveryGroup(rig);
    // Without this loop a group that no page reaches would be skipped unnoticed, and the walk
    // would report nothing caught for it.
    for (int g = kGroupVideo; g <= kGroup4V; ++g) {
        EXPECT_EQ(walk.walked.count(g), 1u) << "group " << g << " has no page";
        EXPECT_EQ(ofPages.count(g), 1u) << "group " << g << " is no page object's";
    }
    EXPECT_EQ(walk.caught, 0) << "last caught: " << walk.last;
    rig.Close();
}

// Bool() runs the test twice, without and with the Windows Media backend.
INSTANTIATE_TEST_SUITE_P(OptionWinGroups, EveryGroup, ::testing::Bool());

TEST(OptionWinGroups, AMisspeltControlInARowIsCaughtByTheWalk)
{
    // A group of the first page classes and groups of later ones.
    const std::pair<int, const char*> cases[] = {
        {kGroupMouse, "MouseCursorAddChkk"},
        {kGroupVideo, "TqmxEnTypeGpp"},
        {kGroupLogo, "LogoStrAddChkk"},
        {kGroupHotKey, "CapAutoHideChkk"},
    };
    // Proves that the clean result of EveryGroup means something: one row with a control name the
    // layout does not have must show up in all three results of the walk.
    for (const auto& [misspeltGroup, control] : cases) {
        SCOPED_TRACE(control);
        OptionWinRig rig;
        ShippedCodecs codecs(rig, true);
        rig.Open();
        // The setting behind the added row. It stands outside the lambda, so it is still there
        // when the walk loads, resets and saves the row after `adjust` has returned.
        bool shown = false;
        const GroupWalk walk = WalkEveryGroup(rig, [&](int flag, opt::PageGroup& group) {
            if (flag == misspeltGroup)
                group.rows.push_back(opt::Check(control, shown, false));
        });
        EXPECT_GT(walk.caught, 0);
        EXPECT_GT(walk.saveFailures, 0) << "the failed save was not handed back";
        // The second pass runs after the copy with the bad row is gone. It has to add no failure
        // of its own, or `last` would name something else.
        EXPECT_NE(walk.last.find(control), std::string::npos) << walk.last;
        rig.Close();
    }
}

TEST(OptionWinHotKeys, ReleasedWhileTheirPageIsLoadedAndBackAfterEitherButton)
{
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        OptionWinRig rig;
        rig.Open();
        // The rig opens on the first page, and loading the video group must leave the program's
        // hot keys registered.
        EXPECT_EQ(rig.unregistered, 0) << "the video page does not touch the keys";
        rig.Show("TabHotKey");
        EXPECT_EQ(rig.unregistered, 1);
        rig.Show("TabControl");
        // The first of the two pages has loaded both groups, so showing the second releases
        // nothing again.
        EXPECT_EQ(rig.unregistered, 1) << "loaded once";
        rig.C<plat::THotKey>("HotKeyStart")->SetHotKey(0x2041);
        if (ok) {
            ASSERT_TRUE(rig.Ok());
        }
        // OK alone does not bring the keys back; that waits until the window closes, on the OK
        // path as on the Cancel path.
        EXPECT_EQ(rig.registered, 0);
        rig.Close();
        EXPECT_EQ(rig.registered, 1);
        // With OK the new key 0x2041 is stored; with Cancel the default 116 stays.
        EXPECT_EQ(StartHotKey, ok ? 0x2041 : 116);
    }
}

TEST(OptionWinHotKeys, AutoHideWithoutAStartKeyRefusesOk)
{
    OptionWinRig rig;
    rig.Open("TabControl");
    rig.Show("TabTime");
    // A change on a page unrelated to hot keys. It shows below that a refused OK stores no group
    // at all, not merely that it skips the hot keys.
    rig.C<plat::TCheckBox>("DelayStartChk")->SetChecked(true);
    rig.C<plat::TCheckBox>("CapAutoHideChk")->SetChecked(true);
    rig.C<plat::THotKey>("HotKeyStart")->SetHotKey(0);
    // The answer has to be queued before OK, because the message box is shown and answered inside
    // that call.
    rig.dialogs.QueueButton(1);
    EXPECT_FALSE(rig.Ok());
    // The refusal takes the user to the page where the missing start key can be entered.
    EXPECT_EQ(rig.win->PageCtl->ActivePage()->Name(), "TabHotKey");
    EXPECT_FALSE(DelayStart) << "nothing of any group is stored";
    EXPECT_FALSE(CapAutoHide);
    ASSERT_EQ(rig.dialogs.MessageBoxes().size(), 1u);
    // With a start key the warning names the keys, once.
    rig.C<plat::THotKey>("HotKeyStart")->SetHotKey(116);
    // 116 is F5, the name looked for in the warning below. This box also needs its own queued
    // answer, and the message count goes from 1 to 2.
    rig.dialogs.QueueButton(1);
    EXPECT_TRUE(rig.Ok());
    ASSERT_EQ(rig.dialogs.MessageBoxes().size(), 2u);
    EXPECT_NE(rig.dialogs.MessageBoxes().back().text.find("F5"), std::string::npos);
    EXPECT_TRUE(CapAutoHide);
    EXPECT_TRUE(DelayStart);
}

TEST(OptionWinFrame, PageChosenByTheOpenerLoadsWithTheFirstTimer)
{
    OptionWinRig rig;
    // Built step by step instead of through Open, to look at the state between the steps. Storing
    // the pointer in the rig lets the rig's destructor free the window.
    rig.win = new TOptionWin(nullptr, rig.Hooks());
    EXPECT_TRUE(rig.win->Loaded(kGroupVideo)) << "the page visible while building";
    // Choosing a page before the window is shown selects it without loading its group; the first
    // timer does the loading.
    rig.win->ChoosePage("TabTime", "");
    EXPECT_FALSE(rig.win->Loaded(kGroupTime));
    rig.win->FormShow(rig.win);
    EXPECT_TRUE(rig.win->FirstTimer->Enabled());
    // The handler is called directly, so the test does not wait for the timer.
    rig.win->FirstTimerTimer(nullptr);
    EXPECT_TRUE(rig.win->Loaded(kGroupTime));
    EXPECT_TRUE(rig.win->FirstTimerDone);
    EXPECT_FALSE(rig.win->FirstTimer->Enabled());
    // FirstTimerDone is set by now, so showing the window again must not arm the timer.
    rig.win->FormShow(rig.win);
    EXPECT_FALSE(rig.win->FirstTimer->Enabled()) << "once per window";
}

TEST(OptionWinFrame, HelpAndLinksGoToTheDesktopOpener)
{
    OptionWinRig rig;
    // The help server a user set (without one the installed page opens).
    HelpHost = "https://help.example.org";
    rig.Open("TabTime");
    rig.win->HelpButClick(nullptr);
    rig.Show("Tab4V");
    rig.win->HelpButClick(nullptr);
    rig.win->HomePageLinkClick(rig.C<plat::TLabel>("HomePageLink"));
    rig.win->MasterMailLinkClick(rig.C<plat::TLabel>("MasterMailLink"));
    // The four clicks arrive in order: help on the time page with that page's topic, help on Tab4V
    // with the general topic, the home page link, and the mail link.
    ASSERT_EQ(rig.opened.size(), 4u);
    EXPECT_NE(rig.opened[0].find("/root_help/ovt.php?ctnt=opttime"), std::string::npos) << rig.opened[0];
    EXPECT_EQ(rig.opened[0].rfind("https://", 0), 0u);
    EXPECT_NE(rig.opened[1].find("ctnt=ovt_top"), std::string::npos);
    EXPECT_EQ(rig.opened[2].rfind("https://", 0), 0u);
    EXPECT_EQ(rig.opened[3].rfind("mailto:", 0), 0u);
    EXPECT_EQ(rig.opened[0].rfind("https://help.example.org/", 0), 0u) << rig.opened[0];
}

// The speed test's recommendation becomes the page's copy method; a test
// that recommends nothing leaves the method shown.
TEST(OptionWinPages, TheSpeedTestChoosesTheCopyMethod)
{
    OptionWinRig rig;
    rig.Open("TabVideo", "TabVideoSystem");
    auto* method = rig.C<plat::TRadioGroup>("VideoCapSpeedType");
    // Starts at item 0, so the recommended 1 shows as a change.
    method->SetItemIndex(0);
    // Queued before the click, because TestVideoCapSpeedClick returns only once the modal window
    // has ended; the handler plays the user inside it.
    rig.dialogs.QueueModal([](plat::ModalWindow&) {
        // A failed ASSERT leaves just this lambda, not the test, but it still keeps the next lines
        // from using a null window.
        ASSERT_NE(CheckProcWin, nullptr);
        CheckProcWin->result = 1;
        CheckProcWin->Ok->Click();
    });
    rig.win->Video().TestVideoCapSpeedClick(nullptr);
    EXPECT_EQ(method->ItemIndex(), 1);
    // This time `result` is left as the new window has it, so OK carries no recommendation and
    // item 1 must stay.
    rig.dialogs.QueueModal([](plat::ModalWindow&) { CheckProcWin->Ok->Click(); });
    rig.win->Video().TestVideoCapSpeedClick(nullptr);
    EXPECT_EQ(method->ItemIndex(), 1) << "no run, no change";
}

TEST(OptionWinPages, DamagedStoredValuesLoadWithoutHarm)
{
    OptionWinRig rig;
    // Damaged values go in after the rig has reset the settings and before the window reads them.
    CapFps = 999;
    FileNameType = 9;
    FileDateTimeSym = -4;
    WinAeroOffType = 7;
    RunAsAdminType = -1;
    JpgQuality = -50;
    TimeLimitType = 5;
    ImgSaveFmt = 5;
    rig.Open();
    for (const auto& [main, sub] : kPages)
        rig.Show(main, sub);
    // Controls treat bad values in different ways. Spin edits clamp to their limits, 999 to 60 and
    // -50 to 5; the file name, separator and image format groups fall back to item 0;
    // WinAeroOffType 7 becomes the last item, 2; RunAsAdminType -1 selects nothing.
    EXPECT_EQ(rig.C<plat::TSpinEdit>("CapFpsEdit")->Value(), 60);
    EXPECT_EQ(rig.C<plat::TRadioGroup>("OVTFileNameTypeGp")->ItemIndex(), 0);
    EXPECT_EQ(rig.C<plat::TRadioGroup>("OVTFileDateTimeSymGp")->ItemIndex(), 0);
    EXPECT_EQ(rig.C<plat::TRadioGroup>("WinAeroOffTypeGp")->ItemIndex(), 2);
    EXPECT_EQ(rig.C<plat::TRadioGroup>("RunAsAdminTypeGp")->ItemIndex(), -1);
    EXPECT_EQ(rig.C<plat::TSpinEdit>("JpgCompQuality")->Value(), 5);
    EXPECT_EQ(rig.C<plat::TRadioGroup>("ImgSaveFmtGp")->ItemIndex(), 0);
    // All pages were shown, so OK stores what their controls now hold: CapFps becomes 60 and
    // ImgSaveFmt 0, while an empty selection writes its -1 back.
    ASSERT_TRUE(rig.Ok());
    EXPECT_EQ(CapFps, 60);
    EXPECT_EQ(ImgSaveFmt, 0);
    EXPECT_EQ(RunAsAdminType, -1);
}

TEST(OptionWinPages, TimeLimitsInMinutesAndSeconds)
{
    OptionWinRig rig;
    // Limits are kept in milliseconds, 100 short of the time shown: 59900 + 100 = 60000, which the
    // page shows as 1 minute 0 seconds.
    TimeLengthLimit = 59900;
    rig.Open("TabTime");
    EXPECT_EQ(rig.C<plat::TSpinEdit>("TimeLengthLimitMin")->Value(), 1);
    EXPECT_EQ(rig.C<plat::TSpinEdit>("TimeLengthLimitSec")->Value(), 0);
    EXPECT_EQ(rig.C<plat::TSpinEdit>("TimeLimitTotalMin")->Value(), 120);
    rig.C<plat::TSpinEdit>("TimeLengthLimitMin")->SetValue(90);
    rig.C<plat::TSpinEdit>("TimeLimitTotalMin")->SetValue(60);
    ASSERT_TRUE(rig.Ok());
    // 90 minutes are 5400000 ms, less 100. The total was set to 60 minutes, less than a single
    // recording's 90, so it is raised to the same 5399900.
    EXPECT_EQ(TimeLengthLimit, 5399900);
    EXPECT_EQ(TimeLimitTotal, 5399900);
    EXPECT_FALSE(EndTimeShutdown);
}

TEST(OptionWinPages, FrameRateTrackAndGroupsFollowTheSpinEdit)
{
    OptionWinRig rig;
    CapFps = 12;
    rig.Open();
    auto* spin = rig.C<plat::TSpinEdit>("CapFpsEdit");
    auto* track = rig.C<plat::TTrackBar>("CapFpsEdit_TBar");
    auto* gp = rig.C<plat::TRadioGroup>("CapFpsGp");
    auto* high = rig.C<plat::TRadioGroup>("CapFpsHighGp");
    // Traces three inputs. Typing 50 moves the track to 50, selects item 7 and shows the high-rate
    // group on item 1; dragging the track to 25 brings the edit to 25 and item 5; clicking item 6
    // sets 30. Each change must settle without overwriting the control it came from.
    EXPECT_EQ(gp->ItemIndex(), 0);
    EXPECT_FALSE(high->Visible());
    spin->SetValue(50);
    EXPECT_EQ(track->Position(), 50);
    EXPECT_EQ(gp->ItemIndex(), 7);
    EXPECT_EQ(high->ItemIndex(), 1);
    EXPECT_TRUE(high->Visible());
    track->SetPosition(25);
    EXPECT_EQ(spin->Value(), 25);
    EXPECT_EQ(gp->ItemIndex(), 5);
    gp->SetItemIndex(6); // "30"
    EXPECT_EQ(spin->Value(), 30);
}

TEST(OptionWinPages, OsdCornerMovesTheEngineAtOnce)
{
    OptionWinRig rig;
    OsdPos = 0;
    rig.Open("Tab3D", "Tab3DOsd");
    // The engine is told the corner as soon as the page loads. The ASSERT also protects the back()
    // calls below from an empty list.
    ASSERT_FALSE(rig.osd.empty());
    EXPECT_EQ(rig.osd.back(), (std::array<int32_t, 3>{4, 10, 10})) << "a stored 0 loads as right bottom";
    EXPECT_TRUE(rig.win->DefaultBut->Enabled());
    EXPECT_EQ(rig.C<plat::TButton>("OVTOsdPosRB")->Caption(), "O");
    rig.win->DefaultButClick(nullptr);
    // Each entry holds the corner, then the x and y margins. Default moves the corner from 4 to 2,
    // and a new margin is sent at once with the corner unchanged.
    EXPECT_EQ(rig.osd.back(), (std::array<int32_t, 3>{2, 10, 10}));
    rig.C<plat::TSpinEdit>("OVTOsdMarginX")->SetValue(20);
    EXPECT_EQ(rig.osd.back(), (std::array<int32_t, 3>{2, 20, 10}));
    ASSERT_TRUE(rig.Ok());
    EXPECT_EQ(OsdPos, 2);
    EXPECT_EQ(OsdMarginX, 20);
}

TEST(OptionWinPages, ExampleFileNameAndEtcPriority)
{
    OptionWinRig rig;
    FileNameType = 4;
    FileDateTimeSym = 1;
    ProcessPriority = 0;
    PriorityBelowNormal = true;
    rig.Open("Tab3D", "Tab3DFileName");
    // The example name uses a fixed date and time, so the text can be compared whole. Symbol 1
    // puts underscores between the parts; symbol 3 leaves them out and keeps the space between
    // date and time.
    EXPECT_EQ(rig.C<plat::TLabel>("OVTFileNameExample")->Caption(), "OVT 3DName 99_12_31 23_59_59.avi");
    rig.C<plat::TRadioGroup>("OVTFileDateTimeSymGp")->SetItemIndex(3);
    EXPECT_EQ(rig.C<plat::TLabel>("OVTFileNameExample")->Caption(), "OVT 3DName 991231 235959.avi");
    rig.Show("TabEtc");
    ASSERT_TRUE(rig.Ok());
    EXPECT_EQ(ProcessPriority, 1) << "normal is not offered: it is stored as above normal";
    EXPECT_FALSE(PriorityBelowNormal);
}

TEST(OptionWinPages, SizeEditsClampAndKeepWhatIsNotANumber)
{
    OptionWinRig rig;
    ResamplePercent = 60000;
    rig.Open("TabSize");
    EXPECT_EQ(rig.C<plat::TRadioGroup>("ResampleSizeGp")->ItemIndex(), 2);
    rig.C<plat::TEdit>("ResampleFixWidth")->SetText("2000");
    rig.C<plat::TEdit>("ResampleFixHeight")->SetText("abc");
    // Set after the page has loaded, to show where the kept value comes from: "abc" is no number,
    // so OK falls back on the setting's current 10 and then raises it to the lower limit 28. The
    // width 2000 is a number and comes down to 1024.
    ResampleHeight = 10;
    ASSERT_TRUE(rig.Ok());
    EXPECT_EQ(ResampleWidth, 1024);
    EXPECT_EQ(ResampleHeight, 28);
    EXPECT_EQ(ResamplePercent, 50000);
}

// The composition state comes from the display layer's query; the buttons
// work only where a switch is bound, and the note says why they do not.
namespace composition {
// The composition state that Query reports and Switch changes. Tests set it themselves, as Bound
// does not reset it.
int g_running = 0;
std::vector<unsigned> g_switched;
long Query(int* enabled)
{
    *enabled = g_running;
    return 0;
}
// Fails and yet writes 1, so a caller that ignores the return value would show ON where the test
// expects OFF.
long FailingQuery(int* enabled)
{
    *enabled = 1;
    return -1;
}
// Records the request and changes the state, so the window's next query sees the effect of its own
// switch.
long Switch(unsigned on)
{
    g_switched.push_back(on);
    g_running = int(on);
    return 0;
}
// Binds the two composition functions for one test. Declare it before the rig, so that the window
// is gone before the functions are unbound.
struct Bound {
    Bound(plat::CompositionQueryFn q, plat::CompositionEnableFn e)
    {
        DwmIsCompositionEnabled = q;
        DwmEnableComposition = e;
        // This flag outlives a window, so one left over from an earlier test would change the text
        // shown for a stopped composition.
        AeroOffByUs = false;
        g_switched.clear();
    }
    ~Bound()
    {
        DwmIsCompositionEnabled = nullptr;
        DwmEnableComposition = nullptr;
        AeroOffByUs = false;
    }
};
} // namespace composition

struct CompositionCase {
    const char* name;
    plat::CompositionQueryFn query;
    // Has an effect only with Query; FailingQuery answers without reading it, and the case without
    // a query has nothing to ask.
    int running;
    const char* state;
};

class CompositionPage : public ::testing::TestWithParam<CompositionCase> {};

TEST_P(CompositionPage, ShowsTheManagersStateAndNoSwitchItCannotMake)
{
    const CompositionCase& c = GetParam();
    // No switch function in any case, so both buttons stay disabled and the note stays visible
    // whatever the query says.
    composition::Bound bound(c.query, nullptr);
    composition::g_running = c.running;
    OptionWinRig rig;
    rig.Open("Tab4V", "Tab4VWinAero");
    EXPECT_EQ(rig.C<plat::TLabel>("WinAeroStateMsg")->Caption(), c.state);
    EXPECT_FALSE(rig.C<plat::TButton>("BtnWinAeroTurnOn")->Enabled());
    EXPECT_FALSE(rig.C<plat::TButton>("BtnWinAeroTurnOff")->Enabled());
    EXPECT_TRUE(rig.C<plat::TLabel>("WinAeroNote")->Visible());
    EXPECT_EQ(rig.C<plat::TLabel>("WinAeroNote")->Caption(), LangStr("QX_Update_34", "CompositionNoSwitch"));
    EXPECT_EQ(rig.C<plat::TTabSheet>("Tab4VWinAero")->Caption(), LangStr("QX_Update_34", "Composition"));
    // A click on the disabled button must neither claim the switch as ours nor change the text.
    rig.C<plat::TButton>("BtnWinAeroTurnOff")->Click();
    EXPECT_FALSE(AeroOffByUs);
    EXPECT_EQ(rig.C<plat::TLabel>("WinAeroStateMsg")->Caption(), c.state);
}

// The lambda turns each case's name into the suffix of its test name, so names must be unique and
// hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    States, CompositionPage,
    ::testing::Values(CompositionCase{"ManagerRunning", composition::Query, 1, "ON"},
                      CompositionCase{"NoManager", composition::Query, 0, "OFF (by system or other processes)"},
                      CompositionCase{"QueryFails", composition::FailingQuery, 1, "OFF (by system or other processes)"},
                      CompositionCase{"NoQuery", nullptr, 0, "OFF (by system or other processes)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OptionWinPages, CompositionButtonsSwitchWhereASwitchIsBound)
{
    composition::Bound bound(composition::Query, composition::Switch);
    composition::g_running = 1;
    {
        OptionWinRig rig;
        rig.Open("Tab4V", "Tab4VWinAero");
        EXPECT_EQ(rig.C<plat::TLabel>("WinAeroStateMsg")->Caption(), "ON");
        EXPECT_FALSE(rig.C<plat::TLabel>("WinAeroNote")->Visible());
        EXPECT_FALSE(rig.C<plat::TButton>("BtnWinAeroTurnOn")->Enabled());
        ASSERT_TRUE(rig.C<plat::TButton>("BtnWinAeroTurnOff")->Enabled());
        rig.C<plat::TButton>("BtnWinAeroTurnOff")->Click();
        // A single request of 0, switching off. Switch has set the state to 0, and the window
        // marks it as made by this process and swaps which button is enabled.
        EXPECT_EQ(composition::g_switched, std::vector<unsigned>{0});
        EXPECT_EQ(rig.C<plat::TLabel>("WinAeroStateMsg")->Caption(), "OFF (by this process)");
        EXPECT_TRUE(rig.C<plat::TButton>("BtnWinAeroTurnOn")->Enabled());
        EXPECT_FALSE(rig.C<plat::TButton>("BtnWinAeroTurnOff")->Enabled());
        rig.Close();
    }
    // The switch outlives Cancel: a later window still shows it as ours.
    OptionWinRig rig;
    // A new rig has reset the settings, but g_running and AeroOffByUs keep their values, and from
    // these the text is made again.
    rig.Open("Tab4V", "Tab4VWinAero");
    EXPECT_EQ(rig.C<plat::TLabel>("WinAeroStateMsg")->Caption(), "OFF (by this process)");
    rig.C<plat::TButton>("BtnWinAeroTurnOn")->Click();
    EXPECT_EQ(composition::g_switched, (std::vector<unsigned>{0, 1}));
    EXPECT_EQ(rig.C<plat::TLabel>("WinAeroStateMsg")->Caption(), "ON");
    EXPECT_FALSE(AeroOffByUs);
}

} // namespace

namespace {

TEST(OptionWinPages, SoundFilesAreTrimmedChosenAndPlayed)
{
    OptionWinRig rig;
    // Blanks around a stored name are removed on loading, and OK then stores the trimmed name.
    StopSoundFile = "  /snd/stop.wav  ";
    rig.Open("TabSound");
    EXPECT_EQ(rig.C<plat::TEdit>("SndFileStop")->Text(), "/snd/stop.wav");
    rig.dialogs.QueueOpenFile("/snd/new start.wav");
    rig.win->Mouse().MouseWaveFileSetClick(rig.C<plat::TButton>("SndStartSet"));
    ASSERT_EQ(rig.dialogs.Calls().size(), 1u);
    EXPECT_EQ(rig.dialogs.Calls()[0].file.title, "Open (Start)");
    EXPECT_EQ(rig.dialogs.Calls()[0].file.filter, "Wave Files (*.wav)|*.wav");
    rig.win->Mouse().MouseWavePalyButClick(rig.C<plat::TButton>("SndStartPlay"));
    // One press of play makes two calls: first a purge that stops a sound still running, then the
    // file itself.
    const auto sounds = rig.wave.Sounds();
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_TRUE(sounds[0].flags & plat::SND_PURGE);
    EXPECT_EQ(sounds[1].name, "/snd/new start.wav");
    // The handler tells the sounds apart by the button that sent the click; another sender must
    // play nothing, so the count stays at 2.
    rig.win->Mouse().MouseWavePalyButClick(rig.C<plat::TButton>("Ok")); // not a play button
    EXPECT_EQ(rig.wave.Sounds().size(), 2u);
    ASSERT_TRUE(rig.Ok());
    EXPECT_EQ(StartSoundFile, "/snd/new start.wav");
    EXPECT_EQ(StopSoundFile, "/snd/stop.wav");
}

} // namespace

namespace {

// The pictures drawn by scripts/make-pictures.py, as the program folder
// holds them beside the program.
void ShipPictures(OptionWinRig& rig)
{
    // The target's parent folder exists already, since the rig's constructor creates app/Language.
    // Call this before Open, as the window takes its pictures from the program folder.
    std::filesystem::copy(testsupport::BinDir() + "/Bitmaps", rig.home.file("app/Bitmaps"));
}

TEST(OptionWinPictures, SizeAndAboutPagesShowTheShippedPictures)
{
    OptionWinRig rig;
    ShipPictures(rig);
    rig.Open("TabSize");
    auto* type = rig.C<plat::TImage>("ImageResampleType");
    ASSERT_FALSE(type->Picture().Empty());
    EXPECT_EQ(type->Picture().Width(), 145);
    EXPECT_EQ(type->Picture().Height(), 75);
    EXPECT_EQ(type->Picture().Bitmap().PixelFormat(), plat::TPixelFormat::pf8bit);
    EXPECT_TRUE(type->Transparent());
    // Each save size has its own picture.
    std::vector<std::vector<uint8_t>> seen;
    for (int item : {0, 1, 2}) {
        rig.C<plat::TRadioGroup>("ResampleTypeGp")->SetItemIndex(item);
        seen.push_back(type->Picture().Bitmap().ToDib());
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    EXPECT_NE(seen[0], seen[2]);
    EXPECT_NE(rig.C<plat::TImage>("ImageKeepRatio")->Picture().Bitmap().ToDib(),
              rig.C<plat::TImage>("ImageFill")->Picture().Bitmap().ToDib());
    EXPECT_EQ(rig.C<plat::TImage>("ImageKeepRatio")->Picture().Width(), 145);
    // Filled although the about page was never shown in this test.
    auto* about = rig.C<plat::TImage>("ProgImageOVT");
    EXPECT_EQ(about->Picture().Width(), 64);
    EXPECT_EQ(about->Picture().Height(), 64);
}

TEST(OptionWinPictures, MissingPicturesLeaveTheirPlacesEmpty)
{
    OptionWinRig rig;
    rig.Open("TabSize");
    rig.C<plat::TRadioGroup>("ResampleTypeGp")->SetItemIndex(1);
    EXPECT_TRUE(rig.C<plat::TImage>("ImageResampleType")->Picture().Empty());
    EXPECT_TRUE(rig.C<plat::TImage>("ProgImageOVT")->Picture().Empty());
    // The choice still turns the notebook to its page when there is no picture to show.
    EXPECT_EQ(rig.C<plat::TNotebook>("NoteResamplePages")->ActivePage(), "Resize");
}

} // namespace

namespace {

// The eleven lists the window draws itself: each item's text 2 pixels in
// from the left on the list's brush, centred vertically; the first-tool
// list puts the tool's picture (image list index item + 1) before it.
const char* const kDrawnLists[] = {"ColorSetCom",   "AsfVideoCodec", "RmVideoCodec",      "MovVideoCodec",
                                   "WaveInDevice",  "AsfAudioCodec", "AsfAudioFormat",    "RmAudioCodec",
                                   "MovAudioCodec", "DModeBeginToolCom", "LogoStrVertPosCom"};

struct Ink {
    // -1 means that no differing pixel was found.
    int left = -1, top = -1, bottom = -1;
};

// Where a drawn item differs from its background colour.
Ink InkOf(const QImage& img, QRgb background, int fromX = 0)
{
    // Rows are scanned downwards, so the first hit gives `top` and the latest one `bottom`. `left`
    // needs a minimum over all rows, because glyph rows begin at different columns. The mask
    // leaves alpha out of the comparison.
    Ink ink;
    for (int y = 0; y < img.height(); ++y)
        for (int x = fromX; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF)) {
                if (ink.left < 0 || x < ink.left)
                    ink.left = x;
                if (ink.top < 0)
                    ink.top = y;
                ink.bottom = y;
            }
    return ink;
}

TEST(OptionWinDrawnLists, TextSitsTwoPixelsInAndCentredOnTheSelectionBrush)
{
    OptionWinRig rig;
    rig.Open("TabVideo");
    for (const char* name : kDrawnLists) {
        auto* com = rig.C<plat::TComboBox>(name);
        EXPECT_TRUE(com->OwnerDraw()) << name;
        EXPECT_TRUE(bool(com->OnDrawItem)) << name;
    }

    auto* com = rig.C<plat::TComboBox>("LogoStrVertPosCom");
    ASSERT_GT(com->ItemCount(), 0);
    for (int state : {0, int(plat::odSelected)}) {
        QImage img(160, 24, QImage::Format_RGB32);
        // Magenta shows up any part the item leaves unpainted, either in the two corner checks or
        // as ink.
        img.fill(Qt::magenta);
        {
            // The painter's own block ends it before the image's pixels are read.
            QPainter p(&img);
            com->DrawOwnerItem(p, img.rect(), 0, state);
        }
        const QPalette& pal = com->Widget()->palette();
        const QRgb brush = pal.color(state ? QPalette::Highlight : QPalette::Base).rgb();
        EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, brush & 0xFFFFFF) << "state " << state;
        EXPECT_EQ(img.pixel(159, 23) & 0xFFFFFF, brush & 0xFFFFFF) << "the whole item is filled";
        const Ink ink = InkOf(img, brush);
        ASSERT_GE(ink.left, 0) << "no text drawn";
        // The text starts at 2, and up to two more columns are allowed for the blank space before
        // its first glyph. Vertically the middle of 24 pixels is 12, with room for letters that do
        // not fill the line.
        EXPECT_GE(ink.left, 2);
        EXPECT_LE(ink.left, 4);
        EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 12.0, 4.0) << "text centred vertically";
    }
}

TEST(OptionWinDrawnLists, FirstToolListShowsThePictureBeforeTheText)
{
    OptionWinRig rig;
    rig.Open("TabMouse");
    auto* com = rig.C<plat::TComboBox>("DModeBeginToolCom");
    auto* images = rig.win->Find<plat::TImageList>("ImageList");
    // Item 0 is drawn with image 1, so the list needs at least two images.
    ASSERT_GT(images->Count(), 1);
    QImage img(190, 24, QImage::Format_RGB32);
    {
        QPainter p(&img);
        com->DrawOwnerItem(p, img.rect(), 0, 0);
    }
    const QRgb brush = com->Widget()->palette().color(QPalette::Base).rgb();
    QImage expected(images->Width(), images->Height(), QImage::Format_RGB32);
    // The reference starts from the same brush, so transparent parts of the image match the item
    // behind them.
    expected.fill(brush);
    {
        QPainter p(&expected);
        images->Draw(p, 0, 0, 1);
    }
    bool same = true;
    // The second condition stops at the item's lower edge, where a taller image is cut.
    for (int y = 0; y < images->Height() && 2 + y < img.height(); ++y)
        for (int x = 0; x < images->Width(); ++x)
            same = same && (img.pixel(2 + x, 2 + y) & 0xFFFFFF) == (expected.pixel(x, y) & 0xFFFFFF);
    EXPECT_TRUE(same) << "image 1 of the image list at (2, 2)";
    const int textFrom = 2 + images->Width() + 2;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 2 + images->Width(); x < textFrom; ++x)
            EXPECT_EQ(img.pixel(x, y) & 0xFFFFFF, brush & 0xFFFFFF) << "gap at " << x << "," << y;
    // InkOf searches from `textFrom`, so this fails just when no text is found and `left` stays
    // -1.
    EXPECT_GE(InkOf(img, brush, textFrom).left, textFrom) << "the text after the picture";
}

// With a language whose tab texts are long, the main page control wraps its
// tabs into rows: every main page keeps a tab inside the window's width
// that a click chooses.
TEST(OptionWinTabs, LongTextsWrapIntoRowsAndEveryPageStaysReachable)
{
    std::string language = "[Information]\nLanguage=Test\n[QX_OptionWin]\n";
    for (const char* key : {"TabVideo", "TabAudio", "TabImage", "TabHotKey", "TabMouse", "TabTime", "TabControl",
                            "TabEtc", "TabAbout"})
        language += std::string(key) + "=A much longer caption for " + key + "\n";
    OptionWinRig rig(language);
    TOptionWin& win = rig.Open();
    win.Show();
    // Tab rectangles and real mouse clicks need a window that is on screen and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.Widget()));
    auto* pages = rig.C<plat::TPageControl>("PageCtl");
    plat::PageTabBar* bar = pages->TabBar();
    ASSERT_TRUE(bar->MultiRow());
    EXPECT_GT(bar->RowCount(), 1);
    for (int i = 0; i < pages->PageCount(); ++i) {
        plat::TTabSheet* sheet = pages->Pages(i);
        if (!sheet->TabVisible())
            continue;
        // Read anew in each turn, since the click of the turn before has changed the active page.
        // The rectangle is in the bar's coordinates and is mapped to the window's for the check.
        const QRect r = bar->PlacedTabRect(i);
        ASSERT_FALSE(r.isEmpty()) << sheet->Name();
        const QRect onForm(bar->mapTo(win.Widget(), r.topLeft()), r.size());
        EXPECT_TRUE(win.Widget()->rect().contains(onForm)) << sheet->Name() << " is outside the window";
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->PlacedTabRect(i).center());
        EXPECT_EQ(pages->ActivePage(), sheet) << sheet->Name();
    }
    win.Hide();
}

using testsupport::LongerTexts;

// The controls of every page of a page control lie inside the page, the
// pages of the page controls inside it too.
void ExpectPagesWhole(plat::TPageControl& pages)
{
    for (int i = 0; i < pages.PageCount(); ++i) {
        plat::TTabSheet* sheet = pages.Pages(i);
        if (!sheet->TabVisible())
            continue;
        // The page is made active and the events are run before measuring, so the layout has
        // settled at its final size.
        pages.SetActivePageIndex(i);
        QApplication::processEvents();
        const QRect page = sheet->Widget()->rect();
        for (int c = 0; c < sheet->ControlCount(); ++c) {
            plat::TControl* control = sheet->Controls(c);
            if (!control->Visible())
                continue;
            // A control's position is relative to its page, so it can be compared with the page's
            // own rectangle, which starts at 0, 0.
            const QRect r(control->Left(), control->Top(), control->Width(), control->Height());
            EXPECT_TRUE(page.contains(r)) << sheet->Name() << ": " << control->Name() << " at " << r.x() << "," << r.y()
                                          << " " << r.width() << "x" << r.height() << " is cut by the page's "
                                          << page.width() << "x" << page.height();
            if (auto* inner = dynamic_cast<plat::TPageControl*>(control))
                ExpectPagesWhole(*inner);
        }
    }
}

// With a language whose texts are long the tabs take more rows: the pages
// grow with them, so nothing of a page is cut, and the buttons below fit
// their captions.
TEST(OptionWinTabs, LongTextsLeaveEveryPageWholeAndTheButtonsTheirCaptions)
{
    OptionWinRig rig(LongerTexts(opttest::EnglishTexts()));
    TOptionWin& win = rig.Open();
    win.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.Widget()));
    auto* pages = rig.C<plat::TPageControl>("PageCtl");
    EXPECT_GT(pages->TabBar()->RowCount(), 1);
    ExpectPagesWhole(*pages);
    for (const char* name : {"HelpBut", "DefaultBut", "Ok", "Cancel"}) {
        QWidget* button = rig.C<plat::TControl>(name)->Widget();
        // The size hint is the width the button asks for with its present caption; anything
        // narrower cuts the text.
        EXPECT_GE(button->width(), button->sizeHint().width()) << name << " clips \"" << button->property("text").toString().toStdString() << "\"";
        EXPECT_TRUE(win.Widget()->rect().contains(button->mapTo(win.Widget(), button->rect().bottomRight()))) << name;
    }
    for (const std::string& fault : testsupport::LayoutFaults(win))
        ADD_FAILURE() << fault;
    // OK and Cancel stay at the right edge of the grown window.
    EXPECT_EQ(rig.C<plat::TControl>("Cancel")->Left() + rig.C<plat::TControl>("Cancel")->Width(), win.ClientWidth() - 8);
    win.Hide();
}

// The shipped texts fit the layout as it is: showing the window moves and
// grows nothing, and nothing is cut or overlaps.
TEST(OptionWinTabs, EnglishTextsKeepTheLayout)
{
    OptionWinRig rig(opttest::EnglishTexts());
    TOptionWin& win = rig.Open();
    for (const std::string& fault : testsupport::ShowAndCheck(win, true))
        ADD_FAILURE() << fault;
    win.Hide();
}

} // namespace

namespace {

// The capture sub-page's default frame rate is the range 15..30: a rate in
// it keeps Default disabled (with the 32-bit colour set), one outside
// enables it, as typed into the edit.
class CaptureRateDefault : public ::testing::TestWithParam<std::pair<int, bool>> {};

TEST_P(CaptureRateDefault, FollowsTheRangeRule)
{
    OptionWinRig rig;
    rig.Open("TabVideo", "TabVideoCapture");
    // Must start disabled, or the rates outside the range would prove nothing.
    ASSERT_FALSE(rig.win->DefaultBut->Enabled());
    rig.C<plat::TSpinEdit>("CapFpsEdit")->SetValue(GetParam().first);
    EXPECT_EQ(rig.win->DefaultBut->Enabled(), GetParam().second) << GetParam().first << " fps";
}

// Tests both edges from both sides: 14 and 31 enable the button, 15 and 30 do not.
INSTANTIATE_TEST_SUITE_P(Rates, CaptureRateDefault,
                         ::testing::Values(std::pair{14, true}, std::pair{15, false}, std::pair{25, false},
                                           std::pair{30, false}, std::pair{31, true}, std::pair{60, true}));

} // namespace

namespace {

// For a person to look at: with ORVANTA_SCREENSHOT_DIR set, the pages whose
// layout or texts the window's own code sets, as PNG, in English and with a
// language whose tab texts are long.
TEST(OptionWinShots, Screenshots)
{
    const char* out = std::getenv("ORVANTA_SCREENSHOT_DIR");
    if (!out)
        GTEST_SKIP() << "ORVANTA_SCREENSHOT_DIR is not set";
    const std::string dir = out;
    OptionWinRig rig(opttest::EnglishTexts());
    rig.wave.SetWaveInDevices({{.name = "Built-in Audio Analog Stereo"}, {.name = "USB Headset Microphone"}});
    rig.Open("TabVideo", "TabVideoCapture");
    rig.win->Show();
    const std::pair<const char*, const char*> pages[] = {
        {"TabVideo", "TabVideoCapture"}, {"TabVideo", "TabVideoAsf"}, {"TabVideo", "TabVideoRm"},
        {"TabVideo", "TabVideoMov"},     {"TabAudio", "TabAudioDevice"}, {"TabAudio", "TabAudioAvi"},
        {"TabAudio", "TabAudioAsf"},     {"TabAudio", "TabAudioRm"},  {"TabAudio", "TabAudioMov"},
        {"Tab4V", "Tab4VWinAero"},       {"Tab4V", "Tab4VAdmin"},     {"TabAuthor", ""},
    };
    for (const auto& [main, sub] : pages) {
        rig.Show(main, sub);
        if (std::string(main) == "Tab4V")
            rig.win->ChoosePage(main, sub);
        // Runs the event loop for a while, so that layout and painting are done before the picture
        // is taken.
        opttest::PumpFor(300);
        // The sub page joins the name only when there is one: options-TabVideo-TabVideoRm, but
        // plain options-TabAuthor.
        const std::string name = std::string(main) + (*sub ? std::string("-") + sub : std::string());
        EXPECT_TRUE(rig.win->Widget()->grab().save(QString::fromStdString(dir + "/options-" + name + ".png")));
    }
    rig.Show("TabVideo", "TabVideoRm");
    // Runs while the dialog is open, which is the one moment it can be pictured. The cancel result
    // then ends the modal call, so the click below returns.
    rig.dialogs.QueueModal([&](plat::ModalWindow& w) {
        opttest::PumpFor(300);
        EXPECT_TRUE(w.ModalWidget()->grab().save(QString::fromStdString(dir + "/autobitrate-rm.png")));
        w.SetModalResult(plat::mrCancel);
    });
    rig.C<plat::TCheckBox>("RMVideoAutoOptUseChk")->SetChecked(true);
    rig.win->Rm().SetRMVideoAutoOptButClick(nullptr);
    rig.Show("TabVideo", "TabVideoAsf");
    rig.dialogs.QueueModal([&](plat::ModalWindow& w) {
        opttest::PumpFor(300);
        EXPECT_TRUE(w.ModalWidget()->grab().save(QString::fromStdString(dir + "/autobitrate-wmv.png")));
        w.SetModalResult(plat::mrCancel);
    });
    rig.C<plat::TCheckBox>("ASFVideoAutoOptUseChk")->SetChecked(true);
    rig.win->Asf().SetASFVideoAutoOptButClick(nullptr);
    // Closed before the next rig is built, whose constructor resets the global settings and loads
    // another language file.
    rig.Close();

    std::string language = opttest::EnglishTexts();
    for (const char* key : {"TabVideo=", "TabAudio=", "TabEtc=", "TabAbout=", "TabControl=", "TabTime="}) {
        const auto at = language.find(std::string("\n") + key);
        // `at` is the line break before the key, so the text goes in right after the equals sign:
        // for "TabEtc=", 7 characters long, at `at` + 8. Searching with the line break finds the
        // key only at the start of a line, and a missing key is left alone.
        if (at != std::string::npos)
            language.insert(at + 1 + std::string(key).size(), "A longer name for ");
    }
    OptionWinRig longRig(language);
    longRig.Open("TabAbout");
    longRig.win->Show();
    opttest::PumpFor(300);
    EXPECT_TRUE(longRig.win->Widget()->grab().save(QString::fromStdString(dir + "/options-long-tabs.png")));
    longRig.Close();

    // Every page with every text twice as long.
    OptionWinRig longer(LongerTexts(opttest::EnglishTexts()));
    longer.Open();
    longer.win->Show();
    // A std::function, because the lambda calls itself for nested page controls.
    std::function<void(plat::TPageControl&, const std::string&)> shoot = [&](plat::TPageControl& pages,
                                                                             const std::string& prefix) {
        for (int i = 0; i < pages.PageCount(); ++i) {
            plat::TTabSheet* sheet = pages.Pages(i);
            if (!sheet->TabVisible())
                continue;
            pages.SetActivePageIndex(i);
            // Setting the index alone is not relied on: the change handler is run as for a click,
            // so the page's group is loaded before its picture is taken.
            longer.win->PageCtlChange(&pages);
            bool nested = false;
            for (int c = 0; c < sheet->ControlCount(); ++c)
                if (auto* inner = dynamic_cast<plat::TPageControl*>(sheet->Controls(c)); inner && inner->Visible()) {
                    // A page that holds a visible page control gets no picture of its own; its
                    // inner pages are taken instead, with the outer name in front, as in
                    // long-TabVideo-TabVideoCapture.
                    nested = true;
                    shoot(*inner, prefix + sheet->Name() + "-");
                }
            if (nested)
                continue;
            opttest::PumpFor(100);
            EXPECT_TRUE(longer.win->Widget()->grab().save(
                QString::fromStdString(dir + "/long-" + prefix + sheet->Name() + ".png")));
        }
    };
    shoot(*longer.C<plat::TPageControl>("PageCtl"), "");
}

} // namespace
