#include "capture/CapType3DClass.h"
#include "capture/CapTypeImageClass.h"
#include "capture/CaptureStart.h"
#include "core/MainWindowServices.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "platform/vcl/Graphics.h"
#include "support/CaptureTypes.h"
#include "support/FakeMainWindow.h"
#include "support/TestSupport.h"

#include "CaptureRig.h"

#include <gtest/gtest.h>

#include <fstream>

using capturetest::CaptureRig;

namespace {

// A codec with no rule of its own here, so the rows using it show what type code and openDml
// decide alone.
constexpr uint32_t kXvid = MakeFourCC('X', 'V', 'I', 'D');

TEST(ChooseCaptureClass, ByTypeCodeAndCodec)
{
    // A row holds the inputs code, openDml and fcc, then the expected results. For type 1, openDml
    // or a DIB or TQMX codec leads to Avi2, in upper or lower case, and TQMX also sets ownCodec.
    // Type 2 stays Avi even with openDml and TQMX. Codes that fall back to AVI still follow
    // openDml, as 12 shows.
    struct Case {
        int32_t code;
        bool openDml;
        uint32_t fcc;
        CaptureClassKind kind;
        int32_t format;
        bool ownCodec;
    } cases[] = {
        {1, false, kXvid, CaptureClassKind::Avi, 1, false},
        {1, true, kXvid, CaptureClassKind::Avi2, 1, false},
        {1, false, MakeFourCC('D', 'I', 'B', ' '), CaptureClassKind::Avi2, 1, false},
        {1, false, MakeFourCC('d', 'i', 'b', ' '), CaptureClassKind::Avi2, 1, false},
        {1, false, MakeFourCC('t', 'q', 'm', 'x'), CaptureClassKind::Avi2, 1, true},
        {1, true, MakeFourCC('T', 'Q', 'M', 'X'), CaptureClassKind::Avi2, 1, true},
        {2, true, MakeFourCC('T', 'Q', 'M', 'X'), CaptureClassKind::Avi, 2, false},
        {3, false, kXvid, CaptureClassKind::Wmv, 3, false},
        {6, false, kXvid, CaptureClassKind::Image, 6, false},
        {7, false, kXvid, CaptureClassKind::Image, 7, false},
        {8, false, kXvid, CaptureClassKind::Avi2, 8, true},
        {11, false, kXvid, CaptureClassKind::Rm, 11, false},
        {13, false, kXvid, CaptureClassKind::Mov, 13, false},
        // audio-only and unknown codes are AVI
        {0, false, kXvid, CaptureClassKind::Avi, 1, false},
        {4, false, kXvid, CaptureClassKind::Avi, 1, false},
        {5, false, kXvid, CaptureClassKind::Avi, 1, false},
        {9, false, kXvid, CaptureClassKind::Avi, 1, false},
        {10, false, kXvid, CaptureClassKind::Avi, 1, false},
        {12, true, kXvid, CaptureClassKind::Avi2, 1, false},
        {14, false, kXvid, CaptureClassKind::Avi, 1, false},
        {99, false, kXvid, CaptureClassKind::Avi, 1, false},
    };
    for (const Case& c : cases) {
        const CaptureClassChoice got = ChooseCaptureClass(c.code, c.openDml, c.fcc);
        EXPECT_EQ(got.kind, c.kind) << c.code;
        EXPECT_EQ(got.formatCode, c.format) << c.code;
        EXPECT_EQ(got.ownCodec, c.ownCodec) << c.code;
    }
}

TEST(EngineArmingValues, ScaleAndCodecMode)
{
    // The percent setting counts thousandths, so 75000 reaches the engine as 75, and only for type
    // 1. Type 2 passes the width 640 on with percent 100. The two rows that scale by percent give
    // the width 320, not the 640 of the settings.
    struct Case {
        int32_t type, percent, width;
        EngineScaleArgs want;
    } cases[] = {
        {1, 75000, 640, {1, 75, 320}},
        {2, 75000, 640, {0, 100, 640}},
        {0, 75000, 640, {1, 100, 320}},
    };
    for (const Case& c : cases) {
        const EngineScaleArgs got = EngineScaleForSettings(c.type, c.percent, c.width);
        EXPECT_EQ(got.scaleByPercent, c.want.scaleByPercent);
        EXPECT_EQ(got.percent, c.want.percent);
        EXPECT_EQ(got.width, c.want.width);
    }
    EXPECT_EQ(EngineCodecModeFor(0), 402);
    EXPECT_EQ(EngineCodecModeFor(1), 102);
    EXPECT_EQ(EngineCodecModeFor(2), 0);
}

// The main window's services as far as the start driver reads them.
using testsupport::FakeMainWindow;

// An AVI type stand-in that records what the driver did to it.
struct FakeAvi : TCapTypeRootClass {
    // Static because a factory makes the objects, out of the test's hands. It points into the
    // running fixture, so TearDown must set it back to null.
    static inline std::vector<std::string>* trace = nullptr;
    bool ownCodec = false;
    void Note(const char* what)
    {
        if (trace)
            trace->push_back(what);
    }
    // This and CalcOutputSize also run the base method, because tests read the file name and
    // output size from the object.
    void SetFileName(const std::string& n) override { TCapTypeRootClass::SetFileName(n), Note("SetFileName"); }
    void CalcOutputSize() override { TCapTypeRootClass::CalcOutputSize(), Note("CalcOutputSize"); }
    void PrepareLensPreview() override { Note("PrepareLensPreview"); }
    void PrepareCursor() override { Note("PrepareCursor"); }
    // Differs from the fixture's CapColorBits of 16, so the engine's arming shows which of the two
    // depths was used.
    void AdjustColorDepth() override { ColorBits = 32, Note("AdjustColorDepth"); }
    void SelectAudioFormat() override { Note("SelectAudioFormat"); }
    void NormalizeAudioFormat() override { Note("NormalizeAudioFormat"); }
    void ApplyAutoBitrate() override { Note("ApplyAutoBitrate"); }
    void StartRecording() override { Note("StartRecording"), Recording = true; }

protected:
    // Plays the stop sound before the base shuts down, so the rig's list of sounds tells whether a
    // discarded object still had one to play.
    void ShutdownCapture() override
    {
        PlayStopSound();
        TCapTypeRootClass::ShutdownCapture();
    }
};

class BeginCaptureTest : public ::testing::Test {
protected:
    // Built before SetUp runs, so the defaults its constructor restores cannot wipe the settings
    // made there.
    CaptureRig rig;
    FakeMainWindow main;
    testsupport::TempDir tmp;
    std::vector<std::string> trace;

    void SetUp() override
    {
        InstallMainWindowServices(&main);
        FakeAvi::trace = &trace;
        for (CaptureClassKind kind : {CaptureClassKind::Avi, CaptureClassKind::Avi2})
            testsupport::SetCaptureTypeFactory(kind, [](const CaptureClassChoice& c) {
                auto object = std::make_unique<FakeAvi>();
                object->ownCodec = c.ownCodec;
                return std::unique_ptr<TCapTypeRootClass>(std::move(object));
            });
        CapColorBits = 16;
        CapFps = 25;
        UseStartSound = UseStopSound = UsePauseSound = true;
        StartSoundFile = MakeFile("start.wav");
        StopSoundFile = MakeFile("stop.wav");
        PauseSoundFile = MakeFile("pause.wav");
    }
    void TearDown() override
    {
        // The current object goes first, while the services, the trace and the stop sound's file
        // are still there for its shutdown.
        DeleteCurrentCapType();
        for (CaptureClassKind kind : {CaptureClassKind::Avi, CaptureClassKind::Avi2})
            testsupport::SetCaptureTypeFactory(kind, {});
        FakeAvi::trace = nullptr;
        InstallMainWindowServices(nullptr);
    }
    std::string MakeFile(const std::string& name)
    {
        // A short PCM sound: a damaged one would be named at Start.
        const std::string path = tmp.file(name);
        // One channel of 16 bits at 44100 Hz (0xAC44), 88200 bytes a second (0x15888), with two
        // silent samples. The size 40 is the array's 48 bytes less the first 8.
        const unsigned char wav[] = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                     16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0,
                                     2, 0, 16, 0, 'd', 'a', 't', 'a', 4, 0, 0, 0, 0, 0, 0, 0};
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wav), sizeof wav);
        return path;
    }
};

TEST_F(BeginCaptureTest, ConfiguresInSlotOrderAndStartsAtOnceWithoutANewRun)
{
    // Type 9 falls back to AVI, so both this setting and the object's format code must come out as
    // 1.
    CapTypeCode = 9;
    BeginCapture(rig.window, tmp.file("Game 01.02.avi"), 9, false);
    auto* cap = dynamic_cast<FakeAvi*>(CurrentCapType());
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(trace, (std::vector<std::string>{"SetFileName", "CalcOutputSize", "PrepareLensPreview", "PrepareCursor",
                                               "AdjustColorDepth", "SelectAudioFormat", "NormalizeAudioFormat",
                                               "ApplyAutoBitrate", "StartRecording"}));
    EXPECT_EQ(CapTypeCode, 1);
    EXPECT_EQ(cap->FormatCode, 1);
    EXPECT_FALSE(cap->ownCodec);
    // Only the last extension is cut off; the dot inside 01.02 stays.
    EXPECT_EQ(cap->FileName, tmp.file("Game 01.02"));
    EXPECT_EQ(cap->OwnerWindow, rig.window);
    EXPECT_NE(cap->CaptureCookie, 0u);
    EXPECT_EQ(cap->StartSoundName, StartSoundFile);
    EXPECT_EQ(cap->StopSoundName, StopSoundFile);
    EXPECT_TRUE(cap->Recording);
    EXPECT_FALSE(rig.engine.Armed());
}

TEST_F(BeginCaptureTest, SoundNamesOnlyForTheSoundsSwitchedOn)
{
    UseStartSound = false;
    UsePauseSound = false;
    BeginCapture(rig.window, tmp.file("a.avi"), 1, false);
    TCapTypeRootClass* cap = CurrentCapType();
    EXPECT_EQ(cap->StartSoundName, "");
    EXPECT_EQ(cap->StopSoundName, StopSoundFile);
    EXPECT_EQ(cap->PauseSoundName, "");
}

TEST_F(BeginCaptureTest, EveryObjectGetsItsOwnCookie)
{
    BeginCapture(rig.window, tmp.file("a.avi"), 1, false);
    const uint32_t first = CurrentCapType()->CaptureCookie;
    // The manual clock stands still between the two calls, so a cookie made from the time alone
    // would repeat.
    BeginCapture(rig.window, tmp.file("b.avi"), 1, false); // same millisecond
    const uint32_t second = CurrentCapType()->CaptureCookie;
    EXPECT_NE(first, second);
    EXPECT_NE(second, 0u);
}

TEST_F(BeginCaptureTest, ANewRunArmsTheEngineAndParksThePlaceholder)
{
    ResampleType = 1;
    ResamplePercent = 75000;
    TqmxEncType = 1;
    MouseCursorAdd = true;
    BeginCapture(rig.window, tmp.file("a.avi"), 8, true);

    const plat::EngineSettings s = rig.engine.Settings();
    EXPECT_EQ(s.codecEnable, 1);
    EXPECT_EQ(s.codecMode, 102);
    EXPECT_TRUE(s.cursor);
    // The configured object's depth (the AVI stand-in chose 32).
    EXPECT_EQ(s.arming, (plat::EngineArming{1, 25, 32, 1, 75, 320, 6, 1}));

    TCapTypeRootClass* cap = CurrentCapType();
    ASSERT_NE(dynamic_cast<TCapType3DClass*>(cap), nullptr);
    // The placeholder keeps the requested format code 8, from which the rig begins the next object
    // when the engine reports a game. Its cookie is 0, a value no recording object in these tests
    // has.
    EXPECT_EQ(cap->TypeCode, 1201);
    EXPECT_EQ(cap->FormatCode, 8);
    EXPECT_EQ(cap->CaptureCookie, 0u);
    EXPECT_TRUE(cap->Recording);
    EXPECT_EQ(cap->StopSoundName, StopSoundFile);
    // The configured object left without its stop sound; the placeholder
    // played the start sound.
    EXPECT_EQ(rig.SoundsPlayed(), std::vector<std::string>{StartSoundFile});
    // The configured object got through every step before StartRecording and was then replaced.
    EXPECT_EQ(trace.back(), "ApplyAutoBitrate");

    DeleteCurrentCapType();
    EXPECT_EQ(rig.SoundsPlayed(), (std::vector<std::string>{StartSoundFile, StopSoundFile}));
}

TEST_F(BeginCaptureTest, CodecModeOffForOtherTypes)
{
    TqmxEncType = 0;
    BeginCapture(rig.window, tmp.file("a.avi"), 1, true);
    EXPECT_EQ(rig.engine.Settings().codecMode, 0);
    // With TQMX as the AVI codec, type 1 switches the engine's codec on, in mode 402 for encoder
    // type 0.
    AviCompressOptions.fccHandler = MakeFourCC('T', 'Q', 'M', 'X');
    BeginCapture(rig.window, tmp.file("a.avi"), 1, true);
    EXPECT_EQ(rig.engine.Settings().codecEnable, 1);
    EXPECT_EQ(rig.engine.Settings().codecMode, 402);
    // The TQMX codec is still set here, yet type 3 leaves the engine's codec off.
    BeginCapture(rig.window, tmp.file("a.wmv"), 3, true);
    EXPECT_EQ(rig.engine.Settings().codecEnable, 0);
    AviCompressOptions.fccHandler = 0;
}

TEST_F(BeginCaptureTest, TheLogoGoesToTheEngineAsThirtyTwoBitRows)
{
    LogoAdd = true;
    plat::TBitmap logo(3, 2, plat::TPixelFormat::pf24bit);
    logo.SetPixel(0, 0, plat::RGBColor(10, 20, 30)); // top-left
    logo.SetPixel(2, 1, plat::RGBColor(200, 100, 50)); // bottom-right
    main.logo.Assign(logo);
    BeginCapture(rig.window, tmp.file("a.avi"), 1, true);
    plat::EngineSettings s = rig.engine.Settings();
    EXPECT_EQ(s.logoBits, 32);
    EXPECT_EQ(s.logoWidth, 3);
    EXPECT_EQ(s.logoHeight, 2);
    // Two rows of three pixels at four bytes each; a shorter vector must stop the test before it
    // is indexed.
    ASSERT_EQ(s.logoPixels.size(), 24u);
    // Bottom row first: its last pixel, then the top row's first.
    EXPECT_EQ(s.logoPixels[8], 50);
    EXPECT_EQ(s.logoPixels[9], 100);
    EXPECT_EQ(s.logoPixels[10], 200);
    EXPECT_EQ(s.logoPixels[12], 30);
    EXPECT_EQ(s.logoPixels[13], 20);
    EXPECT_EQ(s.logoPixels[14], 10);

    // LogoAdd stays on, so the empty picture alone must keep a logo from the engine.
    main.logo.Clear();
    BeginCapture(rig.window, tmp.file("a.avi"), 1, true);
    s = rig.engine.Settings();
    EXPECT_EQ(s.logoBits, 0);
    EXPECT_EQ(s.logoWidth, 0);
    EXPECT_TRUE(s.logoPixels.empty());
}

TEST_F(BeginCaptureTest, TheEngineFrameSizeWinsOverTheSettings)
{
    // Keeps the rig from beginning a capture itself when the engine reports the game; it only
    // acknowledges.
    rig.passive = true;
    CapAreaWidth = 800;
    CapAreaHeight = 600;
    rig.engine.EngineSetCapture(1, 10, 24, 1, 100, 320, 6, 1);
    BeginCapture(rig.window, tmp.file("a.avi"), 1, false);
    EXPECT_EQ(CurrentCapType()->OutWidth, 800); // no format yet
    rig.engine.GameAppears("Game", 640, 360);
    plat::RunUntilIdle();
    BeginCapture(rig.window, tmp.file("a.avi"), 1, false);
    EXPECT_EQ(CurrentCapType()->OutWidth, 640);
    EXPECT_EQ(CurrentCapType()->OutHeight, 360);
}

TEST_F(BeginCaptureTest, ATypeNotBuiltInDoesNotStart)
{
    // An object still becomes current, so only Recording tells that nothing was started.
    BeginCapture(rig.window, tmp.file("a.rm"), 11, false);
    TCapTypeRootClass* cap = CurrentCapType();
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->FormatCode, 11);
    EXPECT_FALSE(cap->Recording);
}

} // namespace
