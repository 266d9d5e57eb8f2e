/*
 * Runs the real main window on the rig's fake engine, dialogs, system, clock and hot keys, and
 * checks its layout, state display, start and stop paths, limits and closing. Captures come about
 * in two ways: through the window's own buttons and keys, or as an object the test installs and
 * whose elapsed time and frames it sets before calling UpdateCaptureStatistics. Stop and start
 * requests are posted to the window, so RunUntilIdle has to run before their effect shows. Timers
 * are ticked by hand, and answers to message boxes are queued before the box opens. The settings
 * and CapStateCode are shared by the whole program.
 */
#include "MainWinRig.h"

#include "capture/CapTypeRootClass.h"
#include "capture/HotKeys.h"
#include "core/Folders.h"
#include "core/LanguageFile.h"
#include "core/SettingsCatalogue.h"
#include "mainwin/CaptureStateDisplay.h"
#include "mainwin/SkinDrag.h"
#include "platform/hotkeys/HotKeys.h"
#include "platform/messages/Messages.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/StdControls.h"
#include "platform/vcl/Timer.h"
#include "platform/vcl/TrayIcon.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cstdlib>

#include <fstream>
#include <thread>

namespace {

using mainwintest::MainWinRig;

class OrvantaWinTest : public ::testing::Test {
protected:
    // Declared before the rig, so it is in place when the rig builds the window and goes away
    // after the rig.
    mainwintest::EveryCaptureTypeInstalled everyType;
    MainWinRig rig;
    // Refers to the rig's first window. It must not be used once a test has freed that window.
    TOrvantaWin& win = *rig.win;

    // A capture object of the test's own, made current as BeginCapture would.
    TCapTypeRootClass* FakeCapture(int32_t elapsedMs = 0, int32_t frames = 0)
    {
        // Allocated with new because the capture outlives this function: once installed it belongs
        // to the list of captures, and the stop deletes it.
        auto* object = new TCapTypeRootClass();
        // A tick message carries the number of the capture it was meant for. One that carries
        // another number is ignored.
        object->CaptureCookie = 4242;
        object->Recording = true;
        object->ElapsedMs = elapsedMs;
        object->FramesWritten = frames;
        Captures().Install(object);
        return object;
    }

    // Counts the requests the form posts to itself instead of running them.
    int stopRequests = 0, startRequests = 0;
    // Replaces the two handlers, so after this call a posted request is counted and not carried
    // out. Tests that need the stop itself call OnStopClick directly.
    void CountRequests()
    {
        win.SetMessageHandler(WM_CAPTURE_STOPREQUEST, [this](plat::TMessage&) { ++stopRequests; });
        win.SetMessageHandler(WM_CAPTURE_STARTREQUEST, [this](plat::TMessage&) { ++startRequests; });
    }
};

// Checks the loaded form before anything has happened: the parts are found by name, the
// unavailable items are hidden and the timers are off.
TEST_F(OrvantaWinTest, LayoutLoadsWithEveryPartBound)
{
    EXPECT_EQ(plat::GetWindowClassName(win.Handle()), "TORVANTAWIN");
    EXPECT_EQ(win.Services().MainWindowHandle(), win.Handle());
    // Compares pointers: the services have to hand out the very panel of the form.
    EXPECT_EQ(win.Services().LensPan(), win.LensPan);
    EXPECT_EQ(win.Services().LogoPicture(), win.LogoPicture());
    for (const char* item :
         {"MpStart", "MpPause", "MpStop", "MpDrawingMode", "MpCapType", "MpCapTypeAvi", "MpCapTypeWmv", "MpCapTypeTQMX",
          "MpCapTypeWave", "MpCapTypeWma", "MpCapTypeImgSqc", "MpCapTypeImgOne", "MpCapTypeMP3", "MpCapTypeOgg",
          "MpCapTypeRm", "MpCapTypeRa", "MpCapTypeMov", "MpCapTypeMovA", "MpCapTypeAudioLine", "CtPopCapTypeAvi",
          "CtPopCapTypeMovA", "CtPopCapTypeAudioLine", "MpCapFps", "MpCapFps4", "MpCapFps60", "MpCapFpsCustom",
          "MpSaveSize", "MpSizePer25", "MpSizePer100", "MpSizeFix1920x1200", "MpSizeCustom", "MpVideoCodec",
          "MpVC_SetVideo", "MpVC_Speed", "MpVC_SFastest", "MpVC_SQuality", "MpVC_SCustom", "MpVC_Bitrate", "MpVC_B0",
          "MpVC_B9", "MpVC_BCustom", "MpAudioSource", "MpAS_SetAudio", "MpSetAudioSrc", "MpLineAudioSrcSubStart",
          "MpAreaSet", "MpAreaView", "N6", "MpFileSet", "MpSaveIn", "MpOptSet", "MpTools", "MpPlayExe", "MpViewExe",
          "MpFolderOpen", "MpQxCPUusageExe", "MpRunQXKeeper", "MpPPriority", "MpPPBelow", "MpPPNormal", "MpPPAbove",
          "MpPPHigh", "MpLanguage", "MpHelp", "MpAbout", "MpMin", "MpQuit", "TyPmRecStart", "TyPmRecPause",
          "TyPmRecResume", "TyPmRecStop", "TyPmExit"})
        EXPECT_NO_THROW(win.Item(item)) << item;
    // The tag marks the place from which the audio sources are listed in the menu, so the layout
    // has to carry the value the code looks for.
    EXPECT_EQ(win.Item("MpLineAudioSrcSubStart")->Tag(), kAudioSourceMenuMarkerTag);
    EXPECT_EQ(win.Item("MpHelp")->ShortCut(), plat::TextToShortCut("F1"));
    // Offered items stay, the others are hidden.
    for (const char* hidden : {"MpFileSet", "MpAreaView", "N6", "MpAreaSet", "MpPPBelow", "MpPPNormal",
                               "MpCapTypeWave", "CtPopCapTypeOgg", "MpCapTypeAudioLine", "MpRunQXKeeper",
                               "MpDrawingMode"})
        EXPECT_FALSE(win.Item(hidden)->Visible()) << hidden;
    for (const char* shown : {"MpCapTypeAvi", "MpCapTypeTQMX", "CtPopCapTypeMov", "MpPPAbove", "MpPPHigh",
                              "MpQxCPUusageExe"})
        EXPECT_TRUE(win.Item(shown)->Visible()) << shown;

    // The timers as the layout gives them.
    EXPECT_EQ(win.FirstTimer->Interval(), 20);
    EXPECT_EQ(win.MsgTimer->Interval(), 20);
    EXPECT_EQ(win.DelayTimer->Interval(), 1000);
    // An enabled timer in the layout would fire before the window has a reason for it. The code
    // arms each one when it is needed.
    for (plat::TTimer* t : {win.FirstTimer, win.MsgTimer, win.DelayTimer, win.CapResumeTimer})
        EXPECT_FALSE(t->Enabled());
    EXPECT_TRUE(win.TrayIcon->Visible());
    EXPECT_EQ(win.TrayIcon->PopupMenu(), win.PopupMenuTray);
    EXPECT_EQ(win.TrayImgList->Count(), 4);
    EXPECT_TRUE(win.NewCaptureRun);
    // True while idle; the capture start switches it off and the stop switches it on again.
    EXPECT_TRUE(win.DoubleBuffered());
    EXPECT_EQ(CapStateCode, 1);
}

// The captions combine a text from the language file with the key from the settings. The panel's
// hint is the same text as the start button's, since a click on it starts a capture while idle.
TEST_F(OrvantaWinTest, TextsComeFromTheLanguageFileWithTheHotKeys)
{
    EXPECT_EQ(win.MpStart->Caption(), "Start  (F5)");
    EXPECT_EQ(win.MpStop->Caption(), "Stop  (F6)");
    EXPECT_EQ(win.LensPan->Hint(), "Start  (F5)");
    EXPECT_EQ(win.ImageFpsUp->Hint(), "Up FPS  (Shift+F4)");
    EXPECT_EQ(win.ImageResume->Hint(), "Resume  (F7)");
    EXPECT_EQ(win.Item("MpCapTypeTQMX")->Caption(), "Original (AVI : TQMX)");
    EXPECT_EQ(win.Item("CtPopCapTypeTQMX")->Caption(), "Original (AVI : TQMX)");
    EXPECT_EQ(win.Item("MpAbout")->Caption(), "Orvanta ZQ About");

    // A changed key shows after the texts are applied again; no key, empty brackets.
    StartHotKey = plat::TextToShortCut("Ctrl+F9");
    // Zero is the shortcut value for no key.
    StopHotKey = 0;
    win.ApplyLanguageTexts();
    EXPECT_EQ(win.ImageStart->Hint(), "Start  (Ctrl+F9)");
    EXPECT_EQ(win.LensPan->Hint(), "Start  (Ctrl+F9)");
    EXPECT_EQ(win.MpStop->Caption(), "Stop  ()");
}

// The stored 0 is tried as above normal. When that is refused the next try is high, which
// succeeds, so the setting becomes 2 and the call returns 0x80, the Windows value of the high
// class.
TEST_F(OrvantaWinTest, PriorityFallsBackToHighWhenAboveNormalIsRefused)
{
    rig.system.RefusePriority(plat::PriorityClass::AboveNormal);
    ProcessPriority = 0;
    EXPECT_EQ(win.ApplyProcessPriority(false), 0x80u);
    EXPECT_EQ(ProcessPriority, 2);
}

// Positions come from the skin. A few controls of different kinds are compared, so a shift in one
// group of the layout shows.
TEST_F(OrvantaWinTest, SkinLayout)
{
    EXPECT_EQ(win.Width(), 236);
    EXPECT_EQ(win.Height(), 451);
    const struct {
        // Pause and Resume share one place because one of them is visible at a time.
        plat::TControl* control;
        int left, top;
    } places[] = {{win.ImageStart, 120, 283}, {win.ImagePause, 147, 271}, {win.ImageResume, 147, 271},
                  {win.ImageStop, 174, 285},  {win.LensPan, 72, 245},     {win.CaptureState, 75, 216},
                  {win.ImageCapType_Mov, 28, 280}, {win.Sta_AreaSize, 40, 170}, {win.ImageFpsUp, 42, 310}};
    for (const auto& p : places) {
        EXPECT_EQ(p.control->Left(), p.left) << p.control->Name();
        EXPECT_EQ(p.control->Top(), p.top) << p.control->Name();
    }
    EXPECT_EQ(win.LensPan->Width(), 42);
    EXPECT_EQ(win.ProgVerCap->Caption(), "Orvanta ZQ 9.0");
    // The bar of the right channel lies six pixels under that of the left, wherever the skin puts
    // the pair.
    EXPECT_EQ(win.AudioProgressRight->Top(), win.AudioProgressLeft->Top() + 6);
    // Image buttons take their pictures' size.
    EXPECT_EQ(win.ImageStart->Width(), 26);
    EXPECT_FALSE(win.ImageStart->PicOver().Empty());
    EXPECT_FALSE(win.ImageStart->PicDis().Empty());
    // The window is cut to the body's outline: the corners are outside.
    const QRegion mask = win.Widget()->mask();
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(235, 450)));
    EXPECT_TRUE(mask.contains(QPoint(118, 225)));
    // Idle: no level bars, the audio text instead.
    EXPECT_TRUE(win.Sta_Audio2->Visible());
    EXPECT_FALSE(win.AudioProgressLeft->Visible());
}

// SetCaptureState writes the state and, when its second argument is true, brings buttons, tray
// menu, texts and colours in line with it.
TEST_F(OrvantaWinTest, StateDisplayByState)
{
    PauseHotKey = plat::TextToShortCut("F7");
    // State 4 shows the seconds still to wait, so this value is the "10" in the table.
    StartDelaySecs = 10;
    const struct {
        // State 3 has to stay the last row: the checks after the loop read the pause display it
        // leaves.
        int32_t state;
        bool start, stop, pauseShown, trayPause, trayResume;
        const char* text;
        // The colours have blue in the highest byte and red in the lowest, so 0xFF00FF is magenta
        // and 0x00FF00 green.
        plat::TColor lens;
        const char* pauseCaption;
    } cases[] = {
        {1, true, false, true, false, false, "STOP", 0xCEF0ED, "Pause  (F7)"},
        {4, false, true, true, false, false, "10", 0xFF00FF, "Pause  (F7)"},
        {3, false, true, false, false, true, "PAUSE", 0x00FF00, "Resume  (F7)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state));
        win.SetCaptureState(c.state, true);
        EXPECT_EQ(win.ImageStart->Enabled(), c.start);
        EXPECT_EQ(win.ImageCapType_Avi->Enabled(), c.start);
        EXPECT_EQ(win.TyPmRecStart->Enabled(), c.start);
        EXPECT_EQ(win.ImageStop->Enabled(), c.stop);
        EXPECT_EQ(win.TyPmRecStop->Enabled(), c.stop);
        EXPECT_EQ(win.ImagePause->Visible(), c.pauseShown);
        EXPECT_EQ(win.ImageResume->Visible(), !c.pauseShown);
        // Resume is enabled by the rule for Stop even while it is hidden, so in state 4 it is
        // enabled but cannot be seen.
        EXPECT_EQ(win.ImageResume->Enabled(), c.stop);
        EXPECT_EQ(win.TyPmRecPause->Enabled(), c.trayPause);
        EXPECT_EQ(win.TyPmRecResume->Enabled(), c.trayResume);
        EXPECT_EQ(win.CaptureState->Caption(), c.text);
        EXPECT_EQ(win.LensPan->Color(), c.lens);
        EXPECT_EQ(win.MpPause->Caption(), c.pauseCaption);
        EXPECT_FALSE(win.TrayIcon->Animate());
    }
    EXPECT_EQ(win.CaptureState->FontColor(), 0x00FF00); // the pause text takes the panel's colour
    EXPECT_EQ(win.LensPan->Hint(), "Resume  (F7)");

    // Without a refresh nothing on screen changes.
    win.SetCaptureState(1, false);
    EXPECT_EQ(CapStateCode, 1);
    EXPECT_EQ(win.CaptureState->Caption(), "PAUSE");
    EXPECT_FALSE(win.ImageStart->Enabled());
}

TEST_F(OrvantaWinTest, OutputTypeButtonComesToTheFront)
{
    // childAt finds visible widgets, so the window has to be shown before the front button can be
    // looked up.
    win.Show();
    for (int32_t code : {1, 3, 8, 6, 7, 11, 12, 13}) {
        CapTypeCode = code;
        win.SelectCaptureType();
        // The type buttons lie on top of each other, the MOV one at 28, 280. The point is inside
        // that shared place, so the child found there is the one in front.
        QWidget* front = win.Widget()->childAt(30, 290);
        const std::string expected = CapTypeButtonFor(code).button;
        ASSERT_NE(front, nullptr);
        // The button is looked up by the name in the program's own table, so this compares the
        // stacking with the table and not with a second list.
        EXPECT_EQ(front, win.Find<plat::TJImageBtn>(expected)->Widget()) << code;
    }
    EXPECT_EQ(win.ImageCapType_Mov->Hint(), "MOV");
    // Type 12 uses the Rm button and gives it another hint, so the hint has to be rewritten
    // whenever a type is selected.
    CapTypeCode = 12;
    win.SelectCaptureType();
    EXPECT_EQ(win.ImageCapType_Rm->Hint(), "RealAudio");
}

// The second argument says whether the mouse button is down. HTCAPTION makes a press act as if it
// were on a title bar, which drags the window; HTCLIENT leaves the press to the control.
TEST_F(OrvantaWinTest, HitTestDragsByTheBodyOnly)
{
    win.Show();
    // The centre of a control in screen coordinates, the form in which the hit test takes its
    // point.
    const auto screen = [&](plat::TControl* c) { return c->ClientToScreen(QPoint(c->Width() / 2, c->Height() / 2)); };
    EXPECT_EQ(win.HitTest(screen(win.ImageStart), false), HTCLIENT);
    EXPECT_EQ(win.HitTest(screen(win.LensPan), false), HTCLIENT);
    EXPECT_EQ(win.HitTest(screen(win.ImageStart), true), HTCLIENT);
    EXPECT_EQ(win.HitTest(screen(win.ImageCapType_Wmv), true), HTCLIENT); // shares the tested button's place
    for (plat::TControl* body : std::initializer_list<plat::TControl*>{win.LensPan, win.CaptureState, win.Sta_Video1, win.ImageMain})
        EXPECT_EQ(win.HitTest(screen(body), true), HTCAPTION) << body->Name();
    // A disabled button has no use for the press, so its area counts as body and drags.
    win.ImageStart->SetEnabled(false);
    EXPECT_EQ(win.HitTest(screen(win.ImageStart), true), HTCAPTION);

    // The message form of the same test, with the point packed into lParam.
    plat::TMessage msg;
    msg.Msg = WM_NCHITTEST;
    const QPoint p = screen(win.ImageStop);
    // y goes into the upper half and x into the lower: (300, 200) becomes 0x00C8012C. x is masked
    // because a negative one would otherwise fill the upper half with ones and destroy y.
    msg.LParam = (p.y() << 16) | (p.x() & 0xFFFF);
    win.Dispatch(msg);
    EXPECT_EQ(msg.Result, HTCLIENT); // no button is down
}

// The panel is both a button and a handle. The drag filter watches the press and decides by the
// distance moved whether it becomes a click or a move of the window.
TEST_F(OrvantaWinTest, LensPanTakesItsClickAndDragsPastTheThreshold)
{
    win.Show();
    // With a delay the click ends in the countdown, state 4, so the command shows without a
    // capture being started.
    DelayStart = true;
    StartDelaySecs = 5;
    QWidget* pan = win.LensPan->Widget();
    // The event needs local and global positions that agree, so the global one is worked out from
    // the panel. It goes straight to the panel and no real pointer is moved.
    const auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
        QMouseEvent e(type, local, pan->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(pan, &e);
    };
    // A press and release without moving is the toggle command (idle: start).
    send(QEvent::MouseButtonPress, QPoint(21, 21), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(21, 21), Qt::NoButton);
    EXPECT_EQ(CapStateCode, 4);
    EXPECT_EQ(win.DragFilter()->MovesStarted(), 0);

    // A small wobble stays a click; going past the drag distance moves the window.
    send(QEvent::MouseButtonPress, QPoint(21, 21), Qt::LeftButton);
    // One pixel is less than the drag distance, so the press still counts as a click.
    send(QEvent::MouseMove, QPoint(22, 21), Qt::LeftButton);
    EXPECT_EQ(win.DragFilter()->MovesStarted(), 0);
    // The panel is 42 wide, and 21 + 30 is already past its edge whatever the drag distance is.
    // With a distance of 10 the point is at x = 61.
    send(QEvent::MouseMove, QPoint(21 + QApplication::startDragDistance() + 30, 21), Qt::LeftButton);
    EXPECT_EQ(win.DragFilter()->MovesStarted(), 1);
    send(QEvent::MouseButtonRelease, QPoint(21 + QApplication::startDragDistance() + 30, 21), Qt::NoButton);
    EXPECT_EQ(CapStateCode, 4); // released off the panel: no command

    // A press on a button never drags.
    QWidget* start = win.ImageStop->Widget();
    QMouseEvent press(QEvent::MouseButtonPress, QPoint(5, 5), start->mapToGlobal(QPoint(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(start, &press);
    // The filter must not arm for a button, or a small movement during the click would carry the
    // window off.
    EXPECT_FALSE(win.DragFilter()->Armed());
}

// While the delay runs there is no capture object, just state 4 and the timer. A stop then has
// nothing to shut down and goes straight back to idle.
TEST_F(OrvantaWinTest, DelayedStartCountsDownAndStopCancelsIt)
{
    DelayStart = true;
    StartDelaySecs = 3;
    win.ImageStart->Click();
    EXPECT_EQ(CapStateCode, 4);
    EXPECT_EQ(win.CaptureState->Caption(), "3");
    EXPECT_TRUE(win.DelayTimer->Enabled());
    // Tick calls the timer's handler at once, so the second between two ticks is not waited for.
    win.DelayTimer->Tick();
    EXPECT_EQ(win.CaptureState->Caption(), "2");
    EXPECT_TRUE(win.DelayTimer->Enabled());

    // The Start hot key does nothing while the countdown runs; Stop cancels it.
    EXPECT_TRUE(rig.Press("F5"));
    EXPECT_EQ(CapStateCode, 4);
    EXPECT_TRUE(rig.Press("F6"));
    EXPECT_EQ(CapStateCode, 1);
    EXPECT_FALSE(win.DelayTimer->Enabled());
    EXPECT_EQ(CurrentCapType(), nullptr);
}

// With two seconds the first tick leaves 1, and the second ends the wait and starts the capture.
TEST_F(OrvantaWinTest, CountdownEndStartsTheCapture)
{
    DelayStart = true;
    StartDelaySecs = 2;
    win.MpStart->Click();
    win.DelayTimer->Tick();
    win.DelayTimer->Tick();
    EXPECT_FALSE(win.DelayTimer->Enabled());
    ASSERT_NE(CurrentCapType(), nullptr);
    // No game is running in the rig, so the object is the one that waits for a 3D picture. The
    // state is 2 all the same, and a stop is possible.
    EXPECT_EQ(CurrentCapType()->TypeCode, kTypeCode3D); // the engine waits for a game
    EXPECT_EQ(CapStateCode, 2);
    EXPECT_EQ(win.Sta_FileName->Caption(), "Waiting for 3D ...");
    EXPECT_FALSE(win.DoubleBuffered());
    win.MpStop->Click();
    EXPECT_EQ(CurrentCapType(), nullptr);
    EXPECT_EQ(CapStateCode, 1);
    EXPECT_TRUE(win.DoubleBuffered());
}

// Resuming with a sound is split in two: the click starts the sound and arms a timer, and the
// timer's tick resumes the capture. The capture stays paused in between.
TEST_F(OrvantaWinTest, ResumeWaitsForTheResumeSound)
{
    win.ImageStart->Click();
    ASSERT_EQ(CapStateCode, 2);
    win.ImagePause->Click();
    EXPECT_EQ(CapStateCode, 3);
    EXPECT_TRUE(CurrentCapType()->Paused);

    UseResumeSound = true;
    // The file does not exist, so the test needs no sound device, and it shows that the delay runs
    // even without a length to read.
    ResumeSoundFile = "/nonexistent/resume.wav";
    win.ImageResume->Click();
    EXPECT_EQ(CapStateCode, 3); // still paused: the delay runs
    EXPECT_TRUE(win.CapResumeTimer->Enabled());
    // The tag is set while a resume is pending and is 0 again once the tick has carried it out.
    EXPECT_EQ(win.CapResumeTimer->Tag(), 111);
    EXPECT_GE(win.CapResumeTimer->Interval(), 160);
    win.CapResumeTimer->Tick();
    EXPECT_EQ(CapStateCode, 2);
    EXPECT_FALSE(CurrentCapType()->Paused);
    EXPECT_EQ(win.CapResumeTimer->Tag(), 0);

    // Quit while paused stops the capture first.
    win.ImagePause->Click();
    // Quit has to end a running capture before the window closes, and this holds while it is
    // paused too.
    win.ImageQuit->Click();
    EXPECT_EQ(CurrentCapType(), nullptr);
    EXPECT_EQ(CapStateCode, 1);
}

// A start asks for two holds, against the screen saver and against power saving. Each may be
// refused on its own, and the stop must give back just those that were granted.
TEST_F(OrvantaWinTest, ScreenSaverHoldsGoBackExactlyAsGranted)
{
    CapTypeCode = 1;
    // Refuses the first hold, so the two flags below have to differ.
    rig.inhibit.SetAvailable(plat::InhibitKind::ScreenSaver, false);
    win.ImageStart->Click();
    ASSERT_EQ(CapStateCode, 2);
    EXPECT_FALSE(win.ScreenSaverSuspended);
    EXPECT_TRUE(win.PowerSchemeSwitched);
    win.ImageStop->Click();
    EXPECT_TRUE(rig.inhibit.Holds().empty());
    // A stray release is one without a matching hold. It would appear here if the stop released
    // the refused one too.
    EXPECT_EQ(rig.inhibit.StrayReleases(), 0);

    // Switched off in the settings: nothing is asked for.
    StopScreenSaver = false;
    // The counter already includes the calls of the first run, so it is compared before and after
    // and not with zero.
    const int calls = rig.inhibit.InhibitCalls();
    win.ImageStart->Click();
    win.ImageStop->Click();
    EXPECT_EQ(rig.inhibit.InhibitCalls(), calls);
    EXPECT_EQ(rig.inhibit.StrayReleases(), 0);
}

// Keys are accepted by the time since the last accepted one, read from the rig's clock. The
// frame-rate keys wait 200 ms, start and pause longer.
TEST_F(OrvantaWinTest, HotKeysAndTheirDebounce)
{
    // The five default keys are registered for the window and the engine;
    // the marker key waits for a capture type that uses markers.
    EXPECT_EQ(rig.hotKeys.Grabbed().size(), 5u);
    // Two accepted presses take the rate from 15 to 17, one step each.
    CapFps = 15;
    rig.Press("Shift+F4"); // frame rate up
    rig.clock.Advance(300);
    rig.Press("Shift+F4"); // 300 ms later: acts, the window is 200 ms
    EXPECT_EQ(CapFps, 17);
    rig.clock.Advance(100);
    rig.Press("Shift+F3");
    EXPECT_EQ(CapFps, 17); // within 200 ms of the last key

    // No time has passed since the frame-rate key, and the start is accepted, so the two groups do
    // not hold each other up.
    rig.Press("F5"); // start
    ASSERT_EQ(CapStateCode, 2);
    rig.clock.Advance(600);
    rig.Press("F7"); // pause
    EXPECT_EQ(CapStateCode, 3);
    rig.clock.Advance(300);
    rig.Press("F7"); // 300 ms later: ignored
    EXPECT_EQ(CapStateCode, 3);
    // Now 600 ms after the accepted pause but 300 ms after the ignored press. That it works shows
    // that an ignored press does not start the wait again.
    rig.clock.Advance(300);
    rig.Press("F7");
    EXPECT_EQ(CapStateCode, 2);
    rig.Press("F6"); // stop is never debounced
    EXPECT_EQ(CapStateCode, 1);

    // A message of another id passes the hook untouched.
    plat::TMsg other{win.Handle(), plat::WM_HOTKEY, 0xBEEF, 0};
    bool handled = false;
    win.OnAppMessage(other, handled);
    EXPECT_FALSE(handled);
}

// A type that keeps a marker list while it records.
// A capture whose file cannot be finished: it reports as it shuts down,
// when the stop has already ended Recording.
class UnfinishableCapture : public TCapTypeRootClass {
protected:
    // The report goes out between clearing Recording and the base class's shutdown, so the window
    // must accept a reason from a capture that no longer records. The base call comes last and
    // finishes the shutdown.
    void ShutdownCapture() override
    {
        Recording = false;
        ReportFileStop(FileStopReason::DiskFull, ENOSPC, "/saved/game.mov");
        TCapTypeRootClass::ShutdownCapture();
    }
};

// The reason of a file that failed as it was finished comes with the stop
// and is shown once the window is idle, each capture's reason its own.
TEST_F(OrvantaWinTest, AFinishThatFailsIsShownAfterTheStop)
{
    // Two runs with new captures show that the first reason is used up: each stop brings exactly
    // one more box.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto* capture = new UnfinishableCapture();
        capture->CaptureCookie = 4242;
        capture->Recording = true;
        // The window's receiver for stop reasons. It is set before Install because the report
        // comes from inside the stop.
        capture->OnStopped = win.StopReasonTaker();
        Captures().Install(capture);
        win.OnStopClick(nullptr);
        // The box waits for the timer, so the stop itself returns without opening a dialog.
        ASSERT_TRUE(win.MsgTimer->Enabled());
        rig.dialogs.QueueButton(plat::IDOK);
        win.MsgTimer->Tick();
        ASSERT_EQ(rig.dialogs.MessageBoxes().size(), size_t(run + 1));
        const std::string text = rig.dialogs.MessageBoxes().back().text;
        EXPECT_NE(text.find(LangStr("QX_Faults", "FileStopDiskFull")), std::string::npos) << text;
        EXPECT_NE(text.find("/saved/game.mov"), std::string::npos) << text;
    }
    // Held by one of its own calls while the stop came, it is finished once
    // that call is done, with the window idle already.
    CaptureStopRequested = false; // as the next start leaves it
    auto* capture = new UnfinishableCapture();
    capture->CaptureCookie = 4242;
    capture->Recording = true;
    capture->OnStopped = win.StopReasonTaker();
    Captures().Install(capture);
    {
        // A hold keeps the capture from being shut down while one of its own calls is still
        // running. The stop makes the window idle, and the shutdown with its report follows when
        // the hold ends with this block.
        TCapTypeRootClass::Hold hold(*capture);
        win.OnStopClick(nullptr);
        EXPECT_FALSE(win.MsgTimer->Enabled()) << "nothing to tell before the file is finished";
    }
    // Checked after the block, since it is the end of the hold that delivers the reason and arms
    // the timer.
    ASSERT_TRUE(win.MsgTimer->Enabled());
    rig.dialogs.QueueButton(plat::IDOK);
    win.MsgTimer->Tick();
    ASSERT_EQ(rig.dialogs.MessageBoxes().size(), 3u);
    EXPECT_NE(rig.dialogs.MessageBoxes().back().text.find("/saved/game.mov"), std::string::npos);
}

// Differs from the plain capture in one answer, and that answer makes the window take the marker
// key.
class MarkerCapture : public TCapTypeRootClass {
public:
    bool UsesMarkers() const override { return true; }
};

// A grabbed key is lost to other programs, so it is held just for the length of a recording that
// can use it. The system's registration and the engine's key list are checked separately, as the
// key has to enter and leave both.
TEST_F(OrvantaWinTest, TheMarkerKeyIsTakenOnlyWhileAMarkerTypeRecords)
{
    const uint16_t marker = AsfMarkerHotKey;
    // Without a key set, the checks that it is not grabbed would prove nothing.
    ASSERT_NE(marker, 0);
    auto grabbed = [&] {
        const plat::HotKeyCombo want = plat::SplitShortCut(marker);
        for (const plat::HotKeyCombo& c : rig.hotKeys.Grabbed())
            if (c.vk == want.vk && c.modifiers == want.modifiers)
                return true;
        return false;
    };
    auto inEngine = [&] {
        // The slot holds 0 while the key is not registered. Without the test for 0 an empty entry
        // of the engine would match it.
        for (const plat::EngineHotKey& k : rig.engine.Settings().hotKeys)
            if (k.atom == HotKeyAtoms[kHotKeySlotAsfMarker] && k.atom != 0)
                return true;
        return false;
    };
    EXPECT_FALSE(grabbed());

    // A type without markers records: the key stays with the other programs.
    FakeCapture();
    // The window's step after a successful start. Called by hand here, it sets state 2 and decides
    // about the marker key from the installed capture.
    win.AfterCaptureStart("");
    ASSERT_EQ(CapStateCode, 2);
    EXPECT_FALSE(grabbed());
    win.OnStopClick(nullptr);

    // A marker type: taken at the recording's start, kept while paused,
    // reaches the engine, and goes at the stop.
    auto* capture = new MarkerCapture();
    capture->CaptureCookie = 4242;
    capture->Recording = true;
    Captures().Install(capture);
    win.AfterCaptureStart("");
    ASSERT_EQ(CapStateCode, 2);
    EXPECT_TRUE(grabbed());
    EXPECT_TRUE(inEngine());
    // The five default keys and the marker key.
    EXPECT_EQ(rig.hotKeys.Grabbed().size(), 6u);
    // Pausing goes through the same state change as the stop, which must release the key at idle
    // but not here.
    win.SetCaptureState(3, true);
    EXPECT_TRUE(grabbed());
    win.OnStopClick(nullptr);
    EXPECT_EQ(CapStateCode, 1);
    EXPECT_FALSE(grabbed());
    EXPECT_FALSE(inEngine());
    EXPECT_EQ(rig.engine.Settings().hotKeys.size(), 5u); // the others stay in the engine
    EXPECT_EQ(rig.hotKeys.Grabbed().size(), 5u);
    EXPECT_FALSE(rig.hotKeys.PressShortCut(marker));
}

// Another program has the key, so registering it fails. That costs the user the marker key but
// must not cost the recording.
TEST_F(OrvantaWinTest, AMarkerKeyHeldElsewhereIsToldAndTheRecordingGoesOn)
{
    const plat::HotKeyCombo combo = plat::SplitShortCut(AsfMarkerHotKey);
    rig.hotKeys.SetHeldElsewhere(combo.vk, combo.modifiers);
    auto* capture = new MarkerCapture();
    capture->CaptureCookie = 4242;
    capture->Recording = true;
    Captures().Install(capture);
    win.AfterCaptureStart("");
    EXPECT_EQ(CapStateCode, 2);
    // A zero in the slot says that the key was not obtained, so there is nothing to release at the
    // stop.
    EXPECT_EQ(HotKeyAtoms[kHotKeySlotAsfMarker], 0u);
    // Shown after the state change, not inside it.
    EXPECT_TRUE(rig.dialogs.MessageBoxes().empty());
    // The message was posted, not shown. The answer is queued first, because RunPosted opens the
    // box.
    rig.dialogs.QueueButton(1);
    EXPECT_GE(rig.dialogs.RunPosted(), 1);
    const auto boxes = rig.dialogs.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("Key : ASF Marker"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(CapStateCode, 2);
    win.OnStopClick(nullptr);
    EXPECT_EQ(CapStateCode, 1);
}

// The engine may report a game when no capture waits for one. The window answers 0 and creates
// nothing, and the state stays idle.
TEST_F(OrvantaWinTest, EngineNotificationWithoutCaptureDisarms)
{
    plat::TMessage msg{plat::WM_ENGINE_NOTIFY, plat::ENGINE_NOTIFY_GAME_FOUND, 0, 0};
    win.Dispatch(msg);
    EXPECT_EQ(msg.Result, 0);
    EXPECT_EQ(CurrentCapType(), nullptr);
    EXPECT_EQ(CapStateCode, 1);
}

TEST_F(OrvantaWinTest, TickOfAnOlderCaptureIsIgnored)
{
    FakeCapture(5000, 60);
    // The tick names capture 1111 while 4242 is installed, as happens when a message is still
    // queued after a new file began.
    plat::TMessage tick{WM_CAPTURE_TICK, 1111, 0, 0};
    win.Dispatch(tick);
    EXPECT_EQ(tick.Result, 1);
    // The capture stands at 5000 ms, so a statistics step would have moved this value.
    EXPECT_EQ(win.StatElapsedMs, 0); // no statistics step ran
}

// 14 of 30 frames is 46.7 %, shown as 47 and below half. Five such seconds in a row make the
// program ask for a stop and remember code 1002 for the message.
TEST_F(OrvantaWinTest, SlowCaptureStopsAfterFiveSecondsAndShowsTheRate)
{
    CountRequests();
    AutoBreakCheck = true;
    CapFps = 30;
    TCapTypeRootClass* capture = FakeCapture();
    for (int second = 1; second <= 5; ++second) {
        // Both values are totals since the start of the file. The rate is taken from the growth
        // since the last call, which stays at 14 a second.
        capture->ElapsedMs = second * 1000;
        capture->FramesWritten = second * 14;
        win.UpdateCaptureStatistics();
        // The request is posted, so the count changes when the queue is worked off.
        plat::RunUntilIdle();
        EXPECT_EQ(win.CapturePercent, 47);
        EXPECT_EQ(stopRequests, second == 5 ? 1 : 0) << second;
    }
    EXPECT_EQ(win.Sta_Video1->Caption(), "32-bit  14 / 30 fps");
    // Red, since the colour has its red part in the lowest byte.
    EXPECT_EQ(win.Sta_Video1->FontColor(), 0x0000FF);
    EXPECT_TRUE(CaptureStopRequested);
    EXPECT_EQ(MainMsgCode, 1002);

    // The stop arms the message timer, which shows the rate.
    win.OnStopClick(nullptr);
    EXPECT_TRUE(win.MsgTimer->Enabled());
    rig.dialogs.QueueButton(plat::IDOK);
    win.MsgTimer->Tick();
    ASSERT_EQ(rig.dialogs.MessageBoxes().size(), 1u);
    EXPECT_NE(rig.dialogs.MessageBoxes()[0].text.find(" 47 %"), std::string::npos);
    EXPECT_EQ(MainMsgCode, 0);
}

// Exactly half, 15 of 30, is not slow. Four slow seconds, one at half and four slow ones leave the
// count at 4, one short of a stop.
TEST_F(OrvantaWinTest, HalfTheRateResetsTheSlowCount)
{
    CountRequests();
    AutoBreakCheck = true;
    CapFps = 30;
    TCapTypeRootClass* capture = FakeCapture();
    const int frames[] = {14, 14, 14, 14, 15, 14, 14, 14, 14};
    int total = 0;
    for (int i = 0; i < 9; ++i) {
        capture->ElapsedMs = (i + 1) * 1000;
        // Adds the second's frames to the running total and hands over the total, which is what a
        // capture reports.
        capture->FramesWritten = total += frames[i];
        win.UpdateCaptureStatistics();
    }
    plat::RunUntilIdle();
    EXPECT_EQ(stopRequests, 0);
    EXPECT_EQ(win.SlowSeconds, 4);
}

// Type 1 splits at the file limit until the total is used up. 1500000 ms in files of 600000 gives
// two full files and a last one of 300000.
TEST_F(OrvantaWinTest, TimeLimitWithTotalSplitsThenEnds)
{
    CountRequests();
    TimeLenLimit = true;
    TimeLimitType = 1;
    TimeLengthLimit = 600000;
    TimeLimitTotal = 1500000;
    win.SegmentTimeLimit = 600000;
    win.SegmentTimeLimited = true; // as the run's start copies TimeLenLimit
    win.TotalTimeLeft = 1500000;
    std::vector<uint32_t> fileLimits{win.SegmentTimeLimit};
    for (int file = 0; file < 3; ++file) {
        TCapTypeRootClass* capture = FakeCapture(0, 0);
        // Stands for the new file's start: its time begins at 0 again, and the step measures from
        // here.
        win.StatElapsedMs = 0;
        // The file is exactly at its limit, which is enough to end it.
        capture->ElapsedMs = static_cast<int32_t>(win.SegmentTimeLimit);
        win.UpdateCaptureStatistics();
        plat::RunUntilIdle();
        if (file < 2) {
            // A split removes the finished capture at once and leaves state 5. The next start is
            // posted, and NewCaptureRun stays false so that it continues the run.
            EXPECT_EQ(CurrentCapType(), nullptr) << file;
            EXPECT_EQ(CapStateCode, 5);
            EXPECT_FALSE(win.NewCaptureRun);
            fileLimits.push_back(win.SegmentTimeLimit);
        }
    }
    EXPECT_EQ(fileLimits, (std::vector<uint32_t>{600000, 600000, 300000}));
    EXPECT_EQ(startRequests, 2);
    // The third file finds nothing left of the total, so it asks for a stop and not for another
    // start.
    EXPECT_EQ(stopRequests, 1);
    EXPECT_TRUE(win.LimitEnded);
}

// Type 2 has no total, so a file at its limit leads to the next one however many there were.
TEST_F(OrvantaWinTest, EndlessTimeLimitOnlySplits)
{
    CountRequests();
    TimeLenLimit = true;
    TimeLimitType = 2;
    TimeLengthLimit = 60000;
    win.SegmentTimeLimit = 60000;
    win.SegmentTimeLimited = true; // as the run's start copies TimeLenLimit
    for (int file = 0; file < 4; ++file) {
        FakeCapture(60000, 900);
        win.StatElapsedMs = 0;
        win.UpdateCaptureStatistics();
    }
    plat::RunUntilIdle();
    EXPECT_EQ(startRequests, 4);
    EXPECT_EQ(stopRequests, 0);
    EXPECT_FALSE(win.LimitEnded);
}

// A capture can have a limit of its own, here 200000 ms, which ends a file early and normally
// leads to a split. In the last file there is no next one, so the run has to end.
TEST_F(OrvantaWinTest, SegmentSplitInTheLastFileEndsTheCapture)
{
    CountRequests();
    TimeLenLimit = true;
    TimeLimitType = 1;
    TimeLengthLimit = 600000;
    win.SegmentTimeLimit = 500000; // the last file: nothing left of the total
    win.SegmentTimeLimited = true; // as the run's start copies TimeLenLimit
    win.TotalTimeLeft = 0;
    // At 200000 ms the window's limit of 500000 is still far off, so it is the capture's own limit
    // that acts.
    TCapTypeRootClass* capture = FakeCapture(200000, 3000);
    capture->SegmentLimitMs = 200000;
    win.UpdateCaptureStatistics();
    plat::RunUntilIdle();
    EXPECT_EQ(stopRequests, 1);
    EXPECT_EQ(startRequests, 0);
    EXPECT_TRUE(win.LimitEnded);
    // The value is unsigned. Taking a further file's time from 0 would wrap it to a huge remainder
    // and keep the run going.
    EXPECT_EQ(win.TotalTimeLeft, 0u);
    EXPECT_EQ(CurrentCapType(), capture); // the stop deletes it, on the UI thread
}

// Sound buffers arrive on a thread of their own, where the window must not be touched and the
// capture must not be deleted. The limit is noticed there and posted, and the UI thread acts on
// it.
TEST_F(OrvantaWinTest, AudioThreadLimitIsPostedToTheUiThread)
{
    TimeLenLimit = true;
    TimeLimitType = 0;
    win.SegmentTimeLimit = 1000;
    win.SegmentTimeLimited = true; // as the run's start copies TimeLenLimit
    TCapTypeRootClass* capture = FakeCapture(5000, 0);
    capture->IsVideo = false;
    // The address for the posted request: the audio thread reaches the window through this handle.
    capture->OwnerWindow = win.Handle();
    capture->Recording = false; // nothing to write
    // The capture's own sound path hands the buffer to it; it asks the form.
    std::thread audio([&] { capture->OnWaveBufferDone(nullptr); });
    audio.join();
    // The thread has finished, and the capture and the flag are as before, so nothing was done
    // outside the UI thread.
    EXPECT_EQ(CurrentCapType(), capture);
    EXPECT_FALSE(win.LimitEnded);
    plat::RunUntilIdle(); // the limit, then the stop it asks for
    EXPECT_TRUE(win.LimitEnded);
    EXPECT_EQ(CurrentCapType(), nullptr);
    EXPECT_EQ(CapStateCode, 1);

    // A stop the capture side asked for is taken up the same way.
    FakeCapture(500, 0)->IsVideo = false;
    // Installed this late because the first half needs the real stop handler; from here on
    // counting is enough.
    CountRequests();
    TCapTypeRootClass* next = CurrentCapType();
    next->OwnerWindow = win.Handle();
    CaptureStopRequested = true;
    std::thread again([&] { next->OnWaveBufferDone(nullptr); });
    again.join();
    plat::RunUntilIdle();
    EXPECT_EQ(stopRequests, 1);
    EXPECT_EQ(win.StopPercent, 3);
    CaptureStopRequested = false;
}

// Type 2 has no end of its own, so LimitEnded must not lead to a shutdown there. With type 0 it
// must, which makes one request for the two stops.
TEST_F(OrvantaWinTest, AfterCaptureShutdownOnlyWhenTheLimitEndedIt)
{
    EndTimeShutdown = true;
    TimeLenLimit = true;
    ForceShutdown = true;
    for (int32_t type : {2, 0}) {
        TimeLimitType = type;
        // Each stop deletes its capture, so each pass needs a new one.
        FakeCapture(1000, 10);
        // Set by hand in place of a limit that was really reached.
        win.LimitEnded = true;
        win.OnStopClick(nullptr);
    }
    EXPECT_EQ(rig.system.PowerOffRequests(), 1);
    EXPECT_TRUE(rig.dialogs.MessageBoxes().empty());
    EXPECT_TRUE(plat::Application().Terminated());
}

// The system may refuse to power off. The program then has to stay open and pass on the system's
// own words along with its message.
TEST_F(OrvantaWinTest, ARefusedShutdownIsShownAndTheProgramStaysOpen)
{
    rig.system.RefusePowerOff("Interactive authentication required.");
    EndTimeShutdown = true;
    TimeLenLimit = true;
    TimeLimitType = 0;
    FakeCapture(1000, 10);
    win.LimitEnded = true;
    rig.dialogs.QueueButton(plat::IDOK);
    win.OnStopClick(nullptr);
    // Asked once: a refusal is not followed by a second try.
    EXPECT_EQ(rig.system.PowerOffRequests(), 1);
    ASSERT_EQ(rig.dialogs.MessageBoxes().size(), 1u);
    EXPECT_NE(rig.dialogs.MessageBoxes()[0].text.find("Interactive authentication required."), std::string::npos);
    EXPECT_NE(rig.dialogs.MessageBoxes()[0].text.find(LangStr("QX_System", "ShutdownRefused")), std::string::npos);
    EXPECT_FALSE(plat::Application().Terminated());
    EXPECT_EQ(CapStateCode, 1);
}

// The first timer puts off the start work until the window is on screen. Hiding and showing it
// again must not repeat that work.
TEST_F(OrvantaWinTest, FirstShowRunsTheFirstTimerOnce)
{
    win.Show();
    EXPECT_TRUE(win.FirstTimer->Enabled());
    win.FirstTimer->Tick();
    EXPECT_FALSE(win.FirstTimer->Enabled());
    win.Hide();
    win.Show();
    EXPECT_FALSE(win.FirstTimer->Enabled());
    EXPECT_TRUE(rig.dialogs.MessageBoxes().empty()); // no administrator question on Linux
}

// Freeing the window deletes the left-over speed test file. The second name differs by its prefix
// and has to survive, so the match must be on the whole name.
TEST_F(OrvantaWinTest, ExitRemovesTheSpeedTestFilesOfTheChainOnly)
{
    const std::string dir = GetTempDir();
    // With an empty folder name the files below would end up in the current folder.
    ASSERT_FALSE(dir.empty());
    for (const char* name : {"QXTempTest.avi", "CCQXTempTest.avi"})
        std::ofstream(dir + name) << "x";
    ASSERT_TRUE(std::filesystem::exists(dir + "QXTempTest.avi"));
    // The services are part of the window, so they are taken out of the program before it is
    // freed.
    InstallMainWindowServices(nullptr);
    rig.win->Free();
    // The window is gone, so the rig must not keep a pointer to it.
    rig.win = nullptr;
    EXPECT_FALSE(std::filesystem::exists(dir + "QXTempTest.avi"));
    EXPECT_TRUE(std::filesystem::exists(dir + "CCQXTempTest.avi"));
    std::filesystem::remove(dir + "CCQXTempTest.avi");
}

// The form's menu bar follows ShowMainMenu: missing or false removes it at
// the load, true keeps it, and the save stores whether the form has it. The
// kept bar opens the main menu itself, enabled by state as the popup is.
TEST_F(OrvantaWinTest, TheMenuBarFollowsShowMainMenu)
{
    // The name under which the value is stored is taken from the catalogue, so the test reads and
    // writes the same entry as the program.
    const SettingRow* row = FindSetting("ShowMainMenu");
    ASSERT_NE(row, nullptr);
    auto barsOf = [](TOrvantaWin& w) { return w.Widget()->findChildren<QMenuBar*>().size(); };
    // Reads the saved number back: a DWORD is four bytes with the lowest first, so 0 or 1 is in
    // data[0]. A missing value or one of another size gives -1.
    auto stored = [&] {
        std::vector<uint8_t> data;
        rig.registry.Peek(plat::RegRoot::CurrentUser, kSettingsKey, row->valueName, &data);
        return data.size() == 4 ? int(data[0]) : -1;
    };
    // Freeing the window is what saves the settings, so stored() has a meaning after this. A
    // second call does nothing, which lets reopen follow an explicit close.
    auto close = [&] {
        if (!rig.win)
            return;
        InstallMainWindowServices(nullptr);
        rig.win->Free();
        rig.win = nullptr;
    };
    auto reopen = [&](uint32_t setting) {
        close();
        // Written after close and before the new window: closing saves the settings and would
        // overwrite it, and the window reads it while it is built.
        rig.registry.PreloadDWord(plat::RegRoot::CurrentUser, kSettingsKey, row->valueName, setting);
        rig.win = new TOrvantaWin(nullptr);
        InstallMainWindowServices(&rig.win->Services());
        return rig.win;
    };

    // The fixture's window read an empty store: the value was missing.
    EXPECT_FALSE(win.HasMenuBar());
    EXPECT_EQ(barsOf(win), 0);

    // The fixture's win was freed by this call, so from here on the test uses the returned
    // pointers.
    TOrvantaWin* off = reopen(0);
    EXPECT_FALSE(off->HasMenuBar());
    EXPECT_EQ(barsOf(*off), 0);

    close();
    EXPECT_EQ(stored(), 0) << "the form without a bar saved the setting off";
    TOrvantaWin* on = reopen(1);
    ASSERT_TRUE(on->HasMenuBar());
    EXPECT_EQ(barsOf(*on), 1);
    QMenuBar* bar = on->MenuBar();
    // Asks whether the bar would be visible once the window is shown, since the window itself is
    // still hidden.
    EXPECT_TRUE(bar->isVisibleTo(on->Widget()));
    // On the skin, clear of its title and of the other texts and buttons.
    EXPECT_TRUE(on->Widget()->rect().contains(bar->geometry())) << "outside the window";
    for (plat::TControl* c : std::initializer_list<plat::TControl*>{on->Game3DCap, on->ProgVerCap, on->CompanyCap,
                                                                    on->ImageMin, on->ImageQuit, on->ImageStart})
        EXPECT_FALSE(bar->geometry().intersects(c->Widget()->geometry())) << "over " << c->Name();
    // Saves a picture when the environment names a folder. Without the variable the test runs the
    // same checks and does not show the window.
    if (const char* dir = std::getenv("ORVANTA_SCREENSHOT_DIR")) {
        on->Show();
        QApplication::processEvents();
        EXPECT_TRUE(on->Widget()->grab().save(QString(dir) + "/main-menu-bar.png"));
    }
    ASSERT_EQ(bar->actions().size(), 1);
    QMenu* menu = bar->actions()[0]->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title().toStdString(), on->Caption());
    // The bar's menu holds the same action objects as the popup, so enabling an item for one
    // changes it in the other.
    EXPECT_EQ(menu->actions(), on->MainPopup->Menu()->actions());
    CapStateCode = csRecording;
    // Qt sends this signal just before a menu opens. Sending it by hand runs the enabling without
    // opening a menu that would wait for the user.
    Q_EMIT menu->aboutToShow();
    EXPECT_FALSE(on->MpStart->Enabled());
    EXPECT_TRUE(on->MpStop->Enabled());
    CapStateCode = csIdle;
    Q_EMIT menu->aboutToShow();
    EXPECT_TRUE(on->MpStart->Enabled());
    EXPECT_FALSE(on->MpStop->Enabled());

    close();
    EXPECT_EQ(stored(), 1) << "the form with its bar saved the setting on";
    // The setting was loaded as 1 and the bar is then removed, so a stored 0 can come from the
    // form's actual bar alone.
    reopen(1)->RemoveMenuBar();
    close();
    EXPECT_EQ(stored(), 0) << "the bar's removal is what the save stores";
    // Leaves the rig with a window again for its own clean-up.
    reopen(0);
}

} // namespace
