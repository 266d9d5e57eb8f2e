// The presets page: the track arithmetic with its worked numbers, the
// priority buttons, the memo, and the page in the window over the real codec
// pages from a new user's settings: Set and Default per track, the priority
// buttons, codecs not written here left as they were, the levels written at
// once and kept after Cancel, the AVI codec touched only by the codec Default.
#include "options/pages/PresetPages.h"

#include "OptionWinRig.h"
#include "core/TextTrim.h"
#include "media/QtEncoderClass.h"
#include "platform/wmformat/WmFormat.h"

#include "platform/vcl/Application.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace opt::presets;
using opttest::OptionWinRig;

TEST(PresetRules, SpeedTrackSetsAndReadsTheFourControls)
{
    struct Case {
        int p, avi, mov;
    };
    const Case cases[] = {{0, 1, 2}, {1, 1, 3}, {2, 2, 5}, {3, 2, 5}, {4, 2, 6},  {5, 3, 6},
                          {6, 3, 7}, {7, 3, 7}, {8, 3, 8}, {9, 4, 9}, {10, 4, 10}};
    for (const Case& c : cases) {
        const SpeedState s = SpeedFor(c.p);
        EXPECT_EQ(s.aviItem, c.avi) << c.p;
        EXPECT_EQ(s.wmv, c.p);
        EXPECT_EQ(s.rm, c.p);
        EXPECT_EQ(s.mov, c.mov) << c.p;
    }
    // 5 + 6 + 6 + 6 = 23 -> 6; 9 + 10 + 10 + 10 = 39 -> 9.75 + 0.3 -> 10.
    EXPECT_EQ(ReadSpeed(SpeedFor(6)), 6);
    EXPECT_EQ(ReadSpeed(SpeedFor(10)), 10);
    // The defaults come back unchanged: 5+5+5+4 = 19 -> 5; 2+2+2+2 = 8 -> 2.
    EXPECT_EQ(ReadSpeed(DefaultSpeed(1)), 5);
    EXPECT_EQ(ReadSpeed(DefaultSpeed(0)), 2);
    EXPECT_FALSE(SpeedChanged(DefaultSpeed(2), 2));
    EXPECT_FALSE(SpeedChanged({2, 2, 2, 5}, 0));
    EXPECT_TRUE(SpeedChanged({2, 2, 2, 5}, 1));
    EXPECT_TRUE(SpeedChanged({3, 5, 5, 5}, 1));
    // No AVI selection scores as "fast".
    EXPECT_EQ(ReadSpeed({-1, 2, 2, 5}), 2);
}

TEST(PresetRules, CodecAndSizeTracksAverageWhatIsThere)
{
    EXPECT_EQ(ReadCodec({kWmv3, 0, true}), 2);
    // WMV empty, RV9, avc1: (1 + 2) / 2 + 0.3 = 1.8 -> 1.
    EXPECT_EQ(ReadCodec({std::nullopt, 1, true}), 1);
    EXPECT_EQ(ReadCodec({kWmv1, 2, false}), 0) << "(0 + 0 + 1) / 3 + 0.3";
    EXPECT_EQ(ReadCodec({kWmvOther, 7, false}), 1);
    EXPECT_EQ(ReadCodec({}), 1) << "nothing selected anywhere: the middle";
    EXPECT_EQ(WmvCodecFor(0), kWmv1);
    EXPECT_EQ(WmvCodecFor(2), kWmv3);
    EXPECT_EQ(RmCodecIdFor(0), 2);
    EXPECT_EQ(RmCodecIdFor(2), 0);

    EXPECT_EQ(ReadSize({7, 7, 7, 7}), 7);
    EXPECT_EQ(ReadSize({3, 5, 5, 5}), 4) << "18 / 4 + 0.3 = 4.8";
    EXPECT_EQ(ReadSize({5, 5, 5, 6}), 5) << "21 / 4 + 0.3 = 5.55";
    EXPECT_EQ(ReadSize({6, 6, 6, 5}), 6) << "23 / 4 + 0.3 = 6.05";
    EXPECT_FALSE(SizeChanged({true, true, true, true}, {5, 5, 5, 5}));
    EXPECT_TRUE(SizeChanged({true, false, true, true}, {5, 5, 5, 5}));
    EXPECT_TRUE(SizeChanged({true, true, true, true}, {5, 5, 7, 5}));
}

TEST(PresetRules, PriorityButtonsAndMemoTexts)
{
    EXPECT_TRUE(IsPriority(3, {5, 1, 5}));
    EXPECT_FALSE(IsPriority(3, {5, 1, 6}));
    EXPECT_TRUE(IsPriority(0, {0, 0, 5}));
    EXPECT_TRUE(IsPriority(6, {10, 2, 9}));
    EXPECT_FALSE(IsPriority(6, {10, 1, 9}));
    EXPECT_EQ(PriorityTarget(6, {10, 0, 3}), (Positions{10, 2, 8}));
    EXPECT_EQ(PriorityTarget(4, {10, 2, 9}), (Positions{7, 1, 6}));
    for (int k = 0; k < 7; ++k)
        EXPECT_TRUE(IsPriority(k, PriorityTarget(k, {0, 0, 0}))) << k;

    EXPECT_EQ(SizeLine({true, true, true, true}, {7, 7, 7, 7}), "    AVI(7:High)  ASF(7:High)  RM(7:High)  MOV(7:High)");
    EXPECT_EQ(SizeLine({true, false, true, true}, {3, 3, 5, 4}), "    AVI(3:Low)  ASF(User)  RM(5:Default)  MOV(4)");
    EXPECT_EQ(SpeedLine(std::string(" General "), SpeedFor(6)), "    AVI(General)  ASF(6)  RM(6)  MOV(7)");
    EXPECT_EQ(SpeedLine(std::nullopt, std::nullopt), "    ");
    EXPECT_EQ(WmvCodecName(kWmv3, "x"), "WMV9");
    EXPECT_EQ(WmvCodecName(kWmvOther, " Screen "), "Screen");
    EXPECT_EQ(RmCodecName(2, ""), "RV8");
    EXPECT_EQ(RmCodecName(1, " RealVideo 2 "), "RealVideo 2") << "the memo names what is written";
    EXPECT_EQ(MovCodecName(plat::qt::Fcc("mp4v"), "MPEG-4 Video"), "MP4V");
    EXPECT_EQ(MovCodecName(plat::qt::Fcc("avc1"), " H.264 "), "H.264");
    EXPECT_EQ(DescribeOrder(0), (std::array<int, 3>{0, 1, 2}));
    EXPECT_EQ(DescribeOrder(1), (std::array<int, 3>{1, 0, 2}));
    EXPECT_EQ(DescribeOrder(2), (std::array<int, 3>{2, 0, 1}));
}

// The presets page over the real codec pages, from a new user's settings.
// What the lists hold depends on what encodes here (the WMV list offers only
// WMV7/WMV8, the RM list only "RealVideo 2"); the fixture finds the items
// by what they carry.
class PresetPage : public ::testing::Test {
protected:
    PresetPage() = default;
    explicit PresetPage(const std::string& language) : rig(language) {}
    void SetUp() override
    {
        ProcessorClass = 1;
        plat::Platform p = plat::CurrentPlatform();
        p.wmFormat = wm.get();
        withWm = std::make_unique<plat::ScopedPlatform>(p);
        rig.FreshInstall();
        fresh = opttest::SettingsRecord();
        rig.Open("TabVideo", "TabVideoCapture");
        rig.Show("TabVideo", "TabVideoPresets");
        // The recommended AVI codec is counted, not chosen; the button greys
        // as the page's does once an MPEG-4 codec is in place.
        rig.C<plat::TButton>("BtnAVIVideoCodecDefault")->OnClick = [this](plat::TObject*) {
            ++recommended;
            rig.C<plat::TButton>("BtnAVIVideoCodecDefault")->SetEnabled(false);
        };
        wmv2 = ItemWith("AsfVideoCodec", [this](int i) { return rig.win->Asf().AsfVideoCodecFourCC(i) == plat::wm::Fcc("WMV2"); });
        avc1 = ItemWith("MovVideoCodec", [this](int i) { return rig.win->Mov().MovVideoCodecCodeOf(i) == plat::qt::Fcc("avc1"); });
        movDefault = rig.win->Mov().MovDefaultVideoCodecIndex();
    }
    void TearDown() override
    {
        rig.Close();
        withWm.reset();
    }
    std::string AviItem(int i) { return TrimBlanks(rig.C<plat::TRadioGroup>("AVIVCodecAutoSpeedGp")->Item(i)); }
    std::string MovName(int i)
    {
        return MovCodecName(rig.win->Mov().MovVideoCodecCodeOf(i), rig.C<plat::TComboBox>("MovVideoCodec")->Item(i));
    }
    template <class Pred>
    int ItemWith(const char* list, Pred pred)
    {
        for (int i = 0; i < rig.C<plat::TComboBox>(list)->ItemCount(); ++i)
            if (pred(i))
                return i;
        return -1;
    }
    int Track(const char* name) { return rig.C<plat::TTrackBar>(name)->Position(); }
    int Pos(const char* name) { return rig.C<plat::TTrackBar>(name)->Position(); }
    int Item(const char* name) { return rig.C<plat::TRadioGroup>(name)->ItemIndex(); }
    int Selected(const char* name) { return rig.C<plat::TComboBox>(name)->ItemIndex(); }
    bool On(const char* name) { return rig.C<plat::TControl>(name)->Enabled(); }
    void Press(const char* name) { rig.C<plat::TButton>(name)->Click(); }
    std::vector<std::string> Memo()
    {
        std::vector<std::string> out;
        auto* m = rig.C<plat::TMemo>("VideoPresetsMemo");
        for (int i = 0; i < m->LineCount(); ++i)
            out.push_back(m->Line(i));
        return out;
    }
    std::string Title(const char* name) { return "* " + rig.C<plat::TControl>(name)->Caption(); }

    OptionWinRig rig;
    // The WMV runtime the program writes with.
    std::unique_ptr<plat::wm::IWmFormat> wm = plat::wm::CreateAvWmFormat();
    std::unique_ptr<plat::ScopedPlatform> withWm;
    std::vector<std::string> fresh;
    int recommended = 0;
    int wmv2 = -1, avc1 = -1, movDefault = -1;
};

TEST_F(PresetPage, FreshInstallStandsAtGeneral)
{
    ASSERT_GE(wmv2, 0) << "the WMV list offers WMV8";
    EXPECT_EQ(Selected("AsfVideoCodec"), wmv2);
    EXPECT_EQ(Selected("RmVideoCodec"), 0);
    EXPECT_EQ(Track("VideoPresetSpdQTrack"), 5);
    EXPECT_EQ(Track("VideoPresetSpdCTrack"), 1);
    EXPECT_EQ(Track("VideoPresetSizeQTrack"), 5);
    for (const char* b : {"VideoPresetSpdQSetBtn", "VideoPresetSpdCSetBtn", "VideoPresetSizeQSetBtn",
                          "VideoPresetSpdQDefault", "VideoPresetSizeQDefault", "VideoPresetPriorityGnrBtn"})
        EXPECT_FALSE(On(b)) << b;
    for (const char* b : {"VideoPresetPrioritySpd2Btn", "VideoPresetPrioritySpd1Btn", "VideoPresetPrioritySpd0Btn",
                          "VideoPresetPriorityQly0Btn", "VideoPresetPriorityQly1Btn", "VideoPresetPriorityQly2Btn"})
        EXPECT_TRUE(On(b)) << b;
    // A new user records AVI uncompressed where no MPEG-4 codec was found:
    // the codec track's Default offers the recommended one.
    EXPECT_TRUE(On("VideoPresetSpdCDefault"));
    EXPECT_TRUE(rig.win->DefaultBut->Enabled());
    EXPECT_EQ(Memo(), (std::vector<std::string>{
                          Title("VideoPresetSpdQTitle"), "    AVI(" + AviItem(3) + ")  ASF(5)  RM(5)  MOV(6)", " ",
                          Title("VideoPresetSpdCTitle"),
                          "    AVI(Full frames (Uncompressed))  ASF(WMV8)  RM(RealVideo 2)  MOV(" + MovName(movDefault) + ")",
                          " ", Title("VideoPresetSizeQTitle"),
                          "    AVI(5:Default)  ASF(5:Default)  RM(5:Default)  MOV(5:Default)"}));
    // "General" from the defaults changes nothing.
    rig.win->Presets().VideoPresetPriorityGnrBtnClick(rig.C<plat::TButton>("VideoPresetPriorityGnrBtn"));
    EXPECT_EQ(Item("AVIVCodecAutoSpeedGp"), 3);
    EXPECT_EQ(Pos("MovVCodecAutoSpeedTrack"), 6);
    EXPECT_FALSE(On("VideoPresetPriorityGnrBtn"));
    EXPECT_EQ(recommended, 0);
    // The codec track's Default takes the recommended AVI codec; then the
    // whole window stands at its defaults.
    Press("VideoPresetSpdCDefault");
    EXPECT_EQ(recommended, 1);
    EXPECT_FALSE(On("VideoPresetSpdCDefault"));
    EXPECT_FALSE(rig.win->DefaultBut->Enabled());
}

TEST_F(PresetPage, SpeedTrackSetAndReadBack)
{
    rig.C<plat::TTrackBar>("VideoPresetSpdQTrack")->SetPosition(6);
    EXPECT_TRUE(On("VideoPresetSpdQSetBtn")) << "moving a track enables its Set button";
    EXPECT_EQ(Pos("ASFVCodecAutoSpeedTrack"), 5) << "nothing happens before Set";
    Press("VideoPresetSpdQSetBtn");
    EXPECT_FALSE(On("VideoPresetSpdQSetBtn"));
    EXPECT_EQ(Item("AVIVCodecAutoSpeedGp"), 3);
    EXPECT_EQ(Pos("ASFVCodecAutoSpeedTrack"), 6);
    EXPECT_EQ(Pos("RMVCodecAutoSpeedTrack"), 6);
    EXPECT_EQ(Pos("MovVCodecAutoSpeedTrack"), 7);
    EXPECT_EQ(Memo().at(1), "    AVI(" + AviItem(3) + ")  ASF(6)  RM(6)  MOV(7)");
    EXPECT_TRUE(On("VideoPresetSpdQDefault"));
    EXPECT_TRUE(On("VideoPresetPriorityGnrBtn"));
    EXPECT_TRUE(rig.win->DefaultBut->Enabled());

    // Read back when the page shows again: 5 + 6 + 6 + 6 = 23 -> 6.
    rig.C<plat::TTrackBar>("VideoPresetSpdQTrack")->SetPosition(0);
    rig.Show("TabVideo", "TabVideoCapture");
    rig.Show("TabVideo", "TabVideoPresets");
    EXPECT_EQ(Track("VideoPresetSpdQTrack"), 6);
    EXPECT_FALSE(On("VideoPresetSpdQSetBtn"));

    // 10: AVI "Quality", speeds 10, reads back 10; ">>" keeps it there.
    rig.C<plat::TTrackBar>("VideoPresetSpdQTrack")->SetPosition(10);
    Press("VideoPresetSpdQSetBtn");
    EXPECT_EQ(Item("AVIVCodecAutoSpeedGp"), 4);
    EXPECT_EQ(Pos("MovVCodecAutoSpeedTrack"), 10);
    Press("VideoPresetPriorityQly2Btn");
    EXPECT_EQ(Track("VideoPresetSpdQTrack"), 10);
    EXPECT_EQ(Track("VideoPresetSpdCTrack"), 2);
    EXPECT_EQ(Track("VideoPresetSizeQTrack"), 8);
    EXPECT_FALSE(On("VideoPresetPriorityQly2Btn"));
    // WMV9 and RV10 are not written here: those lists keep their codec;
    // MOV takes H.264 where it encodes (else no selection: OK stores the default).
    EXPECT_EQ(Selected("AsfVideoCodec"), wmv2);
    EXPECT_EQ(Selected("RmVideoCodec"), 0);
    EXPECT_EQ(Selected("MovVideoCodec"), avc1);
    EXPECT_EQ(Memo().at(4), "    AVI(Full frames (Uncompressed))  ASF(WMV8)  RM(RealVideo 2)" +
                                (avc1 >= 0 ? "  MOV(" + MovName(avc1) + ")" : std::string()));
    EXPECT_EQ(recommended, 0) << "a priority button never changes the AVI codec";
    rig.Show("TabVideo", "TabVideoCapture");
    rig.Show("TabVideo", "TabVideoPresets");
    EXPECT_EQ(Track("VideoPresetSpdQTrack"), 10);
    // Read back from what the lists hold: WMV8, RealVideo 2 (1 + 1) and
    // H.264 (2) -> 4 / 3 + 0.3 -> 1; without H.264 (1 + 1) / 2 + 0.3 -> 1.
    EXPECT_EQ(Track("VideoPresetSpdCTrack"), 1);
    EXPECT_TRUE(On("VideoPresetPriorityQly2Btn")) << "the codec track did not reach the top";

    // The window's Default puts every track back.
    rig.win->DefaultButClick(rig.win->DefaultBut);
    EXPECT_EQ(Track("VideoPresetSpdQTrack"), 5);
    EXPECT_EQ(Pos("MovVCodecAutoSpeedTrack"), 6);
    EXPECT_EQ(recommended, 1) << "the window's Default recommends the AVI codec";
    EXPECT_EQ(Selected("AsfVideoCodec"), wmv2);
    EXPECT_EQ(Selected("MovVideoCodec"), movDefault);
    EXPECT_EQ(AsfAutoBpsLevel, 5);
    EXPECT_FALSE(rig.win->DefaultBut->Enabled());
}

TEST_F(PresetPage, CodecTrackReadsTheListsWithASelection)
{
    if (avc1 < 0)
        GTEST_SKIP() << "no H.264 encoder here";
    rig.C<plat::TComboBox>("AsfVideoCodec")->ClearItems();
    rig.C<plat::TComboBox>("MovVideoCodec")->SetItemIndex(avc1);
    rig.Show("TabVideo", "TabVideoCapture");
    rig.Show("TabVideo", "TabVideoPresets");
    EXPECT_EQ(Track("VideoPresetSpdCTrack"), 1) << "(1 + 2) / 2 + 0.3 = 1.8";
    EXPECT_EQ(Memo().at(4).find("ASF("), std::string::npos) << "an empty list is not described";

    // The codec Default recommends the AVI codec while a non-MPEG-4 one is chosen.
    ASSERT_TRUE(On("BtnAVIVideoCodecDefault"));
    rig.win->Presets().VideoPresetPriorityGnrBtnClick(rig.C<plat::TButton>("VideoPresetPrioritySpd2Btn"));
    EXPECT_EQ(recommended, 0);
    EXPECT_EQ(Selected("RmVideoCodec"), 0) << "RV8 is not written here: RealVideo 2 stays";
    EXPECT_EQ(Selected("MovVideoCodec"), movDefault) << "the fastest takes the MOV default";
    EXPECT_TRUE(On("VideoPresetSpdCDefault"));
    Press("VideoPresetSpdCDefault");
    EXPECT_EQ(recommended, 1);
    EXPECT_EQ(Selected("RmVideoCodec"), 0);
}

TEST_F(PresetPage, SizeLevelsAreWrittenAtOnceAndSurviveCancel)
{
    rig.C<plat::TCheckBox>("ASFVideoAutoOptUseChk")->SetChecked(false);
    rig.C<plat::TTrackBar>("VideoPresetSizeQTrack")->SetPosition(7);
    Press("VideoPresetSizeQSetBtn");
    for (int32_t level : {AviAutoBpsLevel, AsfAutoBpsLevel, RmAutoBpsLevel, MovAutoBpsLevel})
        EXPECT_EQ(level, 7);
    EXPECT_TRUE(rig.C<plat::TCheckBox>("ASFVideoAutoOptUseChk")->Checked());
    EXPECT_EQ(Memo().at(0), Title("VideoPresetSizeQTitle")) << "the track set last is on top";
    EXPECT_EQ(Memo().at(1), "    AVI(7:High)  ASF(7:High)  RM(7:High)  MOV(7:High)");
    rig.C<plat::TCheckBox>("ASFVideoAutoOptUseChk")->SetChecked(false);
    rig.win->Presets().FillPresetMemo(2);
    EXPECT_EQ(Memo().at(1), "    AVI(7:High)  ASF(User)  RM(7:High)  MOV(7:High)");

    rig.Close(); // Cancel
    EXPECT_EQ(AviAutoBpsLevel, 7);
    EXPECT_EQ(MovAutoBpsLevel, 7);
    // Nothing else of the settings moved from before the window opened (the
    // colours the AVI compressor takes are measured when its page loads).
    const auto after = opttest::SettingsRecord();
    ASSERT_EQ(fresh.size(), after.size());
    for (size_t i = 0; i < fresh.size(); ++i) {
        if (fresh[i].find("AutoBpsLevel=") == std::string::npos && !fresh[i].starts_with("AviCodecColorMask=")) {
            EXPECT_EQ(fresh[i], after[i]);
        }
    }
}

// For a person to look at: with ORVANTA_SCREENSHOT_DIR set (and a real
// display), the presets page after "Quality" was pressed, as PNG.
class PresetPageShots : public PresetPage {
protected:
    PresetPageShots() : PresetPage(opttest::EnglishTexts()) {}
};

TEST_F(PresetPageShots, Screenshots)
{
    const char* out = std::getenv("ORVANTA_SCREENSHOT_DIR");
    if (!out)
        GTEST_SKIP() << "ORVANTA_SCREENSHOT_DIR is not set";
    rig.win->Show();
    opttest::PumpFor(300);
    EXPECT_TRUE(rig.win->Widget()->grab().save(QString::fromStdString(std::string(out) + "/presets-defaults.png")));
    Press("VideoPresetPriorityQly1Btn");
    rig.C<plat::TTrackBar>("VideoPresetSizeQTrack")->SetPosition(3);
    opttest::PumpFor(300);
    EXPECT_TRUE(rig.win->Widget()->grab().save(QString::fromStdString(std::string(out) + "/presets-quality.png")));
}

} // namespace
