// Starts that cannot record say why, in the window's message box, and leave
// no file behind; a Stop ends a capture in any state, also at a split; a
// notice served inside a start's message box never frees the capture under
// its own call.
#include "MainWinRig.h"
#include "platform/vcl/WindowMouse.h"

#include "capture/CapTypeRootClass.h"
#include "capture/CaptureStart.h"
#include "core/LanguageFile.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "mainwin/CaptureStateDisplay.h"
#include "media/CompressOptions.h"
#include "platform/engine/X11Engine.h"
#include "platform/hotkeys/HotKeys.h"
#include "platform/messages/Messages.h"
#include "platform/vfw/VideoCodecs.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/Menu.h"
#include "platform/vcl/StdControls.h"
#include "platform/vcl/Timer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using mainwintest::FilesIn;
using mainwintest::MainWinRig;
namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A capture type of the test's own in the Windows Media slot: it records
// (nothing) until told to fail its next start, and it knows whether it is
// still alive while its own start runs.
struct ScriptedType : TCapTypeRootClass {
    static inline std::set<const TCapTypeRootClass*> alive;
    static inline bool failNextStart = false;
    static inline std::string failReason;
    static inline std::function<void()> afterReport; // runs after the type's own box
    static inline bool aliveAfterItsBox = false;

    ScriptedType() { alive.insert(this); }
    ~ScriptedType() override { alive.erase(this); }

    void StartRecording() override
    {
        if (!failNextStart) {
            Recording = true;
            return;
        }
        failNextStart = false;
        ReportStartError(failReason);
        aliveAfterItsBox = alive.count(this) == 1;
        // Touches the object after its box, as the writers' start does.
        StartError += ".";
    }
};

class CaptureStartStop : public ::testing::Test {
protected:
    MainWinRig rig;
    std::unique_ptr<plat::IVideoCodecs> codecs = plat::CreateAvVideoCodecs(&rig.registry);
    plat::ScopedPlatform withCodecs{plat::Platform{.videoCodecs = codecs.get()}};
    TOrvantaWin& win = *rig.win;

    CaptureStartStop()
    {
        win.Show();
        win.FirstTimer->Tick(); // attaches the engine to the window
        ScriptedType::alive.clear();
        ScriptedType::failNextStart = false;
        ScriptedType::aliveAfterItsBox = false;
        rig.dialogs.SetFailureHandler([](const std::string& what) { ADD_FAILURE() << what; });
    }
    ~CaptureStartStop() override
    {
        testsupport::SetCaptureTypeFactory(CaptureClassKind::Wmv, {});
        rig.dialogs.SetWhileMessageBoxShown({});
    }

    void InstallScriptedWmv()
    {
        testsupport::SetCaptureTypeFactory(CaptureClassKind::Wmv,
                              [](const CaptureClassChoice&) { return std::make_unique<ScriptedType>(); });
        win.ApplyLanguageTexts();
    }

    std::vector<plat::FakeDialogs::Call> Boxes() const { return rig.dialogs.MessageBoxes(); }

    void ExpectIdleWithoutCapture()
    {
        EXPECT_EQ(CapStateCode, csIdle);
        EXPECT_EQ(CurrentCapType(), nullptr);
        EXPECT_TRUE(win.ImageStart->Enabled());
    }
};

// The window's buttons under the mouse, a click right after the one before
// on the same spot (a double click to Qt): after a box or a menu it does its
// command again; without one between, it is the second half of one click.
TEST_F(CaptureStartStop, AClickRightAfterABoxOrMenuCountsADoubleClickIsOne)
{
    auto click = [](plat::TControl* button, int ms) { vcltest::WindowClick(button->Widget(), ms); };
    vcltest::ForgetEarlierClicks();

    // A start refused (no writer for RealMedia here), and Start again at once: told again.
    CapTypeCode = 11;
    rig.dialogs.QueueButton(plat::IDOK);
    rig.dialogs.QueueButton(plat::IDOK);
    click(win.ImageStart, 1);
    click(win.ImageStart, 100);
    EXPECT_EQ(Boxes().size(), 2u);
    ExpectIdleWithoutCapture();

    // Recording: a double click on Pause pauses, though Resume took its
    // place before the second click; Resume later resumes; then Stop.
    InstallScriptedWmv();
    CapTypeCode = 3;
    click(win.ImageStart, 1000);
    ASSERT_EQ(CapStateCode, csRecording);
    click(win.ImagePause, 1000);
    ASSERT_EQ(CapStateCode, csPaused);
    click(win.ImageResume, 100);
    EXPECT_EQ(CapStateCode, csPaused) << "the second click of a double click resumed";
    click(win.ImageResume, 1000);
    EXPECT_EQ(CapStateCode, csRecording);
    click(win.ImageStop, 1000);
    ExpectIdleWithoutCapture();

    // The type button: its menu, closed with Escape, and at once again.
    plat::TControl* type = win.Find<plat::TJImageBtn>(CapTypeButtonFor(CapTypeCode).button);
    for (int ms : {1000, 100}) {
        click(type, ms);
        QWidget* menu = QApplication::activePopupWidget();
        ASSERT_TRUE(menu) << "no menu after the click " << ms << " ms after the last";
        QTest::keyClick(menu, Qt::Key_Escape);
        ASSERT_FALSE(QApplication::activePopupWidget());
    }
}

TEST_F(CaptureStartStop, OutputTypesWithoutTheirWriterSayNotAvailableAndStartNothing)
{
    const std::string mark = "(" + LangStr("QX_Start", "NotAvailable") + ")";
    const struct {
        int32_t code;
        const char* item;
    } types[] = {{3, "MpCapTypeWmv"}, {11, "MpCapTypeRm"}, {13, "MpCapTypeMov"}};
    for (const auto& t : types) {
        SCOPED_TRACE(t.item);
        EXPECT_TRUE(Contains(win.Item(t.item)->Caption(), mark)) << win.Item(t.item)->Caption();
        CapTypeCode = t.code;
        rig.dialogs.ClearCalls();
        rig.dialogs.QueueButton(plat::IDOK);
        win.ImageStart->Click();
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_TRUE(Contains(Boxes()[0].text, mark)) << Boxes()[0].text;
        EXPECT_TRUE(Contains(Boxes()[0].text, LangStr("QX_Start", "TypeNotAvailable"))) << Boxes()[0].text;
        ExpectIdleWithoutCapture();
        EXPECT_FALSE(rig.engine.Armed());
    }
    EXPECT_TRUE(FilesIn(rig.saveFolder).empty());
    // Types that record carry no mark.
    EXPECT_FALSE(Contains(win.Item("MpCapTypeAvi")->Caption(), mark));
    EXPECT_FALSE(Contains(win.Item("CtPopCapTypeImgSqc")->Caption(), mark));

    // Once its factory is installed, the type is offered and starts.
    InstallScriptedWmv();
    EXPECT_FALSE(Contains(win.Item("MpCapTypeWmv")->Caption(), mark));
    EXPECT_FALSE(Contains(win.Item("CtPopCapTypeWmv")->Caption(), mark));
    CapTypeCode = 3;
    rig.dialogs.ClearCalls();
    win.ImageStart->Click();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(CapStateCode, csRecording); // waiting for the game
    win.ImageStop->Click();
}

TEST_F(CaptureStartStop, WhatTheEngineCannotDoHereIsSaidOnceAndTheRecordingGoesOn)
{
    InstallScriptedWmv();
    CapTypeCode = 3;
    const std::string text = "The X server has no XComposite extension: windows above the game are recorded.";
    rig.engine.SetLimitationText(text);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        if (run == 1)
            rig.dialogs.QueueButton(plat::IDOK);
        win.ImageStart->Click();
        ASSERT_EQ(Boxes().size(), 1u); // the second start says nothing more
        EXPECT_EQ(Boxes()[0].text, text);
        EXPECT_EQ(Boxes()[0].kind, 2); // information: the recording is made
        EXPECT_EQ(CapStateCode, csRecording);
        EXPECT_TRUE(rig.engine.Armed());
        win.ImageStop->Click();
        EXPECT_EQ(CapStateCode, csIdle);
    }
}

TEST_F(CaptureStartStop, ACompressorThatCannotOpenShowsItsReasonAndLeavesNoFile)
{
    CapTypeCode = 1;
    AviOpenDml = false;
    AviCompressOptions.fccHandler = MakeFourCC('Z', 'Z', 'Z', 'Z'); // no such compressor
    win.ImageStart->Click();
    ASSERT_EQ(CapStateCode, csRecording);
    rig.dialogs.QueueButton(plat::IDOK);
    rig.engine.GameAppears("Game", 320, 240);
    rig.Run(50);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(Contains(Boxes()[0].text, LangStr("AVIFile", "CompressStreamFail"))) << Boxes()[0].text;
    EXPECT_TRUE(Contains(Boxes()[0].text, "\r\n\r\n")) << "no reason: " << Boxes()[0].text;
    ExpectIdleWithoutCapture();
    EXPECT_TRUE(FilesIn(rig.saveFolder).empty());
    rig.Run(500);
    EXPECT_EQ(Boxes().size(), 1u); // said once
}

TEST_F(CaptureStartStop, AStartErrorTheTypeDidNotShowIsShownByTheWindow)
{
    InstallScriptedWmv();
    CapTypeCode = 3;
    win.ImageStart->Click();
    // The type fails without a box of its own, as the engine's frame
    // format check does.
    testsupport::SetCaptureTypeFactory(CaptureClassKind::Wmv, [](const CaptureClassChoice&) {
        auto object = std::make_unique<TCapTypeRootClass>();
        object->StartError = "The 3D engine reports no frame format.";
        return object;
    });
    rig.dialogs.QueueButton(plat::IDOK);
    rig.engine.GameAppears("Game", 320, 240);
    rig.Run(50);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "The 3D engine reports no frame format.");
    ExpectIdleWithoutCapture();
    EXPECT_FALSE(rig.engine.Armed());
}

TEST_F(CaptureStartStop, WithoutADisplayTheEnginesErrorIsShownAndStartRefused)
{
    plat::X11Engine engine(plat::X11EngineOptions{.display = ":987"});
    const std::string error = engine.EngineStartError();
    ASSERT_FALSE(error.empty());
    plat::ScopedPlatform noDisplay(plat::Platform{.engine = &engine});
    CapTypeCode = 1;
    for (int press = 1; press <= 2; ++press) {
        rig.dialogs.QueueButton(plat::IDOK);
        win.ImageStart->Click();
        ASSERT_EQ(Boxes().size(), size_t(press)); // one box for each Start
        EXPECT_EQ(Boxes().back().text, error);
        ExpectIdleWithoutCapture();
    }
    // The hot key asks the same.
    rig.dialogs.QueueButton(plat::IDOK);
    rig.Press("F5");
    EXPECT_EQ(Boxes().size(), 3u);
    ExpectIdleWithoutCapture();
    EXPECT_TRUE(FilesIn(rig.saveFolder).empty());
}

TEST_F(CaptureStartStop, AnEngineNoticeDuringAStartsMessageBoxDoesNotFreeTheCapture)
{
    InstallScriptedWmv();
    CapTypeCode = 3;
    TimeLenLimit = true;
    TimeLimitType = 2;
    TimeLengthLimit = 60000;
    win.ImageStart->Click();
    rig.engine.GameAppears("Game", 320, 240);
    rig.Run(50);
    ASSERT_NE(CurrentCapType(), nullptr);
    ASSERT_EQ(CurrentCapType()->TypeCode, kTypeCodeRoot); // the scripted type records

    // The next file's start shows a box; the game left just before, so the
    // engine's notice waits in the queue behind the split's start request,
    // and the box's loop serves it: it ends that file.
    ScriptedType::failNextStart = true;
    ScriptedType::failReason = "The disk refused the file";
    bool served = false;
    rig.dialogs.SetWhileMessageBoxShown([&](const plat::FakeDialogs::Call&) {
        if (!std::exchange(served, true))
            plat::RunUntilIdle(); // what the box's own loop serves
    });
    rig.dialogs.QueueButton(plat::IDOK);
    win.SplitAtTimeLimit();
    rig.engine.GameLeaves();
    plat::RunUntilIdle();
    ASSERT_TRUE(served);

    EXPECT_TRUE(ScriptedType::aliveAfterItsBox);
    EXPECT_TRUE(ScriptedType::alive.empty()); // and it went once its start was done
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "The disk refused the file");
    // The notice's own outcome holds: waiting for the game again.
    ASSERT_NE(CurrentCapType(), nullptr);
    EXPECT_EQ(CurrentCapType()->TypeCode, kTypeCode3D);
    win.ImageStop->Click();
    ExpectIdleWithoutCapture();
}

// The Stop key at a split: served before the next file opens it ends the
// capture there; served after, it ends the next file. Either way nothing
// records afterwards.
TEST_F(CaptureStartStop, TheStopKeyAtASplitEndsTheCapture)
{
    for (const bool keyFirst : {true, false}) {
        SCOPED_TRACE(keyFirst ? "key before the next file" : "key after the next file opened");
        for (const std::string& f : FilesIn(rig.saveFolder))
            fs::remove(rig.saveFolder + f);
        CapTypeCode = 1;
        AviOpenDml = true;
        CapFps = 10;
        FileNameType = 1;
        TimeLenLimit = true;
        TimeLimitType = 2;
        TimeLengthLimit = 60000;
        win.ImageStart->Click();
        rig.engine.GameAppears("Split", 320, 240);
        rig.Run(1200);
        ASSERT_EQ(CapStateCode, csRecording);
        ASSERT_NE(CurrentCapType(), nullptr);
        ASSERT_NE(CurrentCapType()->TypeCode, kTypeCode3D);

        if (keyFirst) {
            // The key's message waits in the queue before the split's request.
            rig.hotKeys.PressShortCut(StopHotKey);
            win.SplitAtTimeLimit();
        } else {
            win.SplitAtTimeLimit();
            rig.hotKeys.PressShortCut(StopHotKey);
        }
        EXPECT_EQ(CapStateCode, csBetweenFiles);
        plat::RunUntilIdle();
        ExpectIdleWithoutCapture();
        EXPECT_TRUE(win.NewCaptureRun);
        rig.Run(2000);
        ExpectIdleWithoutCapture();
        EXPECT_EQ(FilesIn(rig.saveFolder).size(), keyFirst ? 1u : 2u);
        rig.engine.GameLeaves();
        rig.Run(20);
    }
}

} // namespace
