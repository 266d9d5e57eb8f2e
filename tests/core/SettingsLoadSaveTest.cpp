/*
 * Tests how stored values become the global settings variables and how those go back to the
 * registry. The first table plants values, loads once and checks the variables, with the current
 * version stored so that no migration mixes in. The second table loads twice, resets the variables
 * in between as a new process would, and compares what a save of both results would write. The
 * last tests set variables by hand, save, and read the stored bytes. A test that makes
 * SaveSettings fail must first queue an answer for its message box.
 */
#include "SettingsFixture.h"

#include "core/SettingsStore.h"
#include "platform/Platform.h"
#include "platform/registry/FileRegistry.h"

#include <cstring>
#include <functional>
#include <map>

namespace {

struct LoadCase {
    const char* name;
    std::function<void(SettingsFixture&)> store; // also may adjust the environment
    std::function<void(SettingsFixture&)> expect;
};

// GoogleTest finds this overload through the namespace of LoadCase and prints the case name in
// place of the object's raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsLoadCase : public SettingsFixture, public ::testing::WithParamInterface<LoadCase> {};

// Builds the 44 stored bytes of a compressor record. The handler parameter has five characters
// because a literal such as "xvid" brings its terminating zero, which is not copied.
std::vector<uint8_t> CompressRecord(const char (&handler)[5], uint32_t quality, uint32_t lpFormat = 0)
{
    AVICOMPRESSOPTIONS rec;
    rec.fccType = MakeFourCC('v', 'i', 'd', 's');
    rec.fccHandler = MakeFourCC(handler[0], handler[1], handler[2], handler[3]);
    rec.dwKeyFrameEvery = 30;
    rec.dwQuality = quality;
    rec.dwFlags = 8;
    rec.lpFormat = lpFormat;
    rec.cbFormat = 40;
    std::vector<uint8_t> out(44, 0);
    // The record is written as eleven 32-bit words, not copied from the struct, whose lpParms is a
    // real pointer. Word 8, at byte 32, is the slot of that pointer and gets a non-zero value, so
    // a load that took it over would be noticed.
    const uint32_t f[11] = {rec.fccType, rec.fccHandler, 30, quality, 0, 8, lpFormat, 40, 0xCAFEF00D, 0, 0};
    std::memcpy(out.data(), f, 44); // x86-64 is little-endian
    return out;
}

using F = SettingsFixture;

// Some results depend on the order of the corrections. A stored RmMaxBps of 40000 is first raised
// to 100000, which is no longer below the average of 60000, so it is not doubled to 120000. With
// 200000 against 300000 the doubling does apply and gives 600000. Twice 2000000000 does not fit a
// signed 32-bit value, so the result stops at 2147483647. For the wave device, 999998 stays a
// device number, while 999999, 1000000 and all ones become -1.
const LoadCase kLoadCases[] = {
    {"MistypedValueGivesItsDefaultOnly",
     [](F& f) { f.StoreText("CapFps", "30"), f.Store("JpgQuality", 55); },
     [](F&) { EXPECT_EQ(CapFps, 15); EXPECT_EQ(JpgQuality, 55); }},
    {"BoolAnyNonZeroIsTrue",
     [](F& f) { f.Store("DelayStart", 7), f.Store("AviOpenDml", 0); },
     [](F&) { EXPECT_TRUE(DelayStart); EXPECT_FALSE(AviOpenDml); }},
    {"SixteenBitKeepsLowBits",
     [](F& f) { f.Store("StartHotKey", 0x12345), f.Store("Mp3Bitrate", 0x10080); },
     [](F&) { EXPECT_EQ(StartHotKey, 0x2345); EXPECT_EQ(Mp3Bitrate, 0x80); EXPECT_EQ(FpsUpHotKey, 8307); }},
    {"WaveInDevice999999IsMapper", [](F& f) { f.Store("WaveInDeviceId", 999999); },
     [](F&) { EXPECT_EQ(WaveInDeviceId, -1); }},
    {"WaveInDevice1000000IsMapper", [](F& f) { f.Store("WaveInDeviceId", 1000000); },
     [](F&) { EXPECT_EQ(WaveInDeviceId, -1); }},
    {"WaveInDeviceAllOnesIsMapper", [](F& f) { f.Store("WaveInDeviceId", 0xFFFFFFFF); },
     [](F&) { EXPECT_EQ(WaveInDeviceId, -1); }},
    {"WaveInDeviceBelowStays", [](F& f) { f.Store("WaveInDeviceId", 999998); },
     [](F&) { EXPECT_EQ(WaveInDeviceId, 999998); }},
    {"AudioOnlyTypeBecomesAvi", [](F& f) { f.Store("CapTypeCode", 12); },
     [](F&) { EXPECT_EQ(CapTypeCode, 1); }},
    {"MovTypeStays", [](F& f) { f.Store("CapTypeCode", 13); },
     [](F&) { EXPECT_EQ(CapTypeCode, 13); }},
    {"RmMaxBelowAverageBecomesTwice",
     [](F& f) { f.Store("RmAvgBps", 300000), f.Store("RmMaxBps", 200000); },
     [](F&) { EXPECT_EQ(RmAvgBps, 300000); EXPECT_EQ(RmMaxBps, 600000); }},
    {"RmMaxRaisedToMinimumFirst",
     [](F& f) { f.Store("RmAvgBps", 60000), f.Store("RmMaxBps", 40000); },
     [](F&) { EXPECT_EQ(RmAvgBps, 60000); EXPECT_EQ(RmMaxBps, 100000); }},
    {"RmTwiceAverageStaysInside32Bits",
     [](F& f) { f.Store("RmAvgBps", 2000000000), f.Store("RmMaxBps", 1); },
     [](F&) { EXPECT_EQ(RmMaxBps, 2147483647); }},
    {"BitRateMinimums",
     [](F& f) {
         auto& l = f;
         // Three of these rates are under the floor of 50000, MovAvgBps by just one; the audio
         // rate of 64000 is a valid one and has to survive.
         l.Store("RmAvgBps", 1000), l.Store("MovAvgBps", 49999), l.Store("AsfVideoBps", 10), l.Store("AsfAudioBps", 64000);
         l.Store("AsfAudioCodecId", 1); // a stored codec keeps its stored bit rate
     },
     [](F&) {
         EXPECT_EQ(RmAvgBps, 50000);
         EXPECT_EQ(MovAvgBps, 50000);
         EXPECT_EQ(AsfVideoBps, 50000);
         // The total has to be summed after the video rate was raised: 50000 + 64000 = 114000.
         // Summed before, it would be 64010.
         EXPECT_EQ(AsfTotalBps, 50000 + 64000);
     }},
    {"AreaWindowFlagsAreNeverRead",
     [](F& f) { f.Store("AreaMoveable", 1), f.Store("AreaStayOnTop", 0); },
     [](F&) { EXPECT_FALSE(AreaMoveable); EXPECT_TRUE(AreaStayOnTop); }},
    {"OversizedWaveFormatGivesPcmDefault",
     [](F& f) {
         // 130 bytes is one more than the block holds, so the value is refused as a whole and not
         // cut to fit.
         f.StoreBytes("AsfWaveFormat", std::vector<uint8_t>(130, 7));
         f.StoreBytes("OggWaveFormat", std::vector<uint8_t>(130, 7));
     },
     [](F&) {
         EXPECT_EQ(F::Block(AsfWaveFormat), F::PcmBlock(22050));
         // The default differs from block to block: for Ogg it is all zeros, not a PCM format.
         EXPECT_EQ(F::Block(OggWaveFormat), std::vector<uint8_t>(129, 0));
     }},
    {"MistypedWaveFormatGivesPcmDefault", [](F& f) { f.Store("MovWaveFormat", 1); },
     [](F&) { EXPECT_EQ(F::Block(MovWaveFormat), F::PcmBlock(24000)); }},
    {"ShortWaveFormatKeptRestZero",
     [](F& f) { f.StoreBytes("AviWaveFormat", {0x55, 0, 2, 0, 0x44, 0xAC, 0, 0}); },
     [](F&) {
         // Eight stored bytes stay at the front and the other 121 are zero. A short value is
         // accepted, and its tail is not filled from the PCM default.
         std::vector<uint8_t> want(129, 0);
         const uint8_t head[] = {0x55, 0, 2, 0, 0x44, 0xAC, 0, 0};
         std::memcpy(want.data(), head, sizeof head);
         EXPECT_EQ(F::Block(AviWaveFormat), want);
     }},
    {"MarkerNameOnlyExactlyEmptyIsReplaced", [](F& f) { f.StoreText("AsfMarkerName", " "); },
     [](F&) { EXPECT_EQ(AsfMarkerName, " "); }},
    {"MarkerNameEmpty", [](F& f) { f.StoreText("AsfMarkerName", ""); },
     [](F&) { EXPECT_EQ(AsfMarkerName, "Marker"); }},
    {"MistypedStringGivesDefault", [](F& f) { f.Store("AsfMarkerName", 3); },
     [](F&) { EXPECT_EQ(AsfMarkerName, "Marker"); }},
    {"BlankTargetNameBecomesTest", [](F& f) { f.StoreText("Target3DName", " \t\r\n"); },
     [](F&) { EXPECT_EQ(Target3DName, "3D_Test"); }},
    {"StringEndsAtFirstZero", [](F& f) { f.StoreText("MediaTitle", std::string("ab\0cd", 5)); },
     [](F&) { EXPECT_EQ(MediaTitle, "ab"); }},
    {"TrimKeepsNonAsciiBytes", [](F& f) { f.StoreText("Target3DName", "\xC3\xA9"); },
     [](F&) { EXPECT_EQ(Target3DName, "\xC3\xA9"); }},
    {"LanguageFileOutsideIsEmptied", [](F& f) { f.StoreText("LanguageFile", "/other/English.ini"); },
     [](F&) { EXPECT_EQ(LanguageFile, ""); }},
    {"LanguageFileInsideAnyCaseStays",
     [](F& f) {
         auto& l = f;
         // SetUp creates the folder as "Language", and no Korean.ini is made. The path is kept all
         // the same, so the folder is compared without regard to case and the file need not exist.
         std::string upper = l.app + "LANGUAGE/Korean.ini";
         l.StoreText("LanguageFile", upper);
     },
     [](F& f) { EXPECT_EQ(LanguageFile, f.app + "LANGUAGE/Korean.ini"); }},
    {"LanguageFileEscapingTheFolderIsEmptied",
     [](F& f) {
         auto& l = f;
         // The text begins with the language folder, but the three ".." steps climb out of
         // Language, app and the temp dir. Comparing only the start of the string would let this
         // path through.
         l.StoreText("LanguageFile", l.app + "Language/../../../etc/passwd");
     },
     [](F&) { EXPECT_EQ(LanguageFile, ""); }},
    {"WindowTopNegative", [](F& f) { f.Store("MainWinTop", uint32_t(-5)); },
     [](F& f) { EXPECT_EQ(MainWinTop, 10); EXPECT_EQ(f.form.top, 10); }},
    {"WindowTopBelowScreen", [](F& f) { f.Store("MainWinTop", 2000); },
     [](F& f) { EXPECT_EQ(MainWinTop, 980); EXPECT_EQ(f.form.top, 980); }},
    {"WindowLeftMissing", [](F&) {},
     [](F& f) { EXPECT_EQ(MainWinLeft, 1510); EXPECT_EQ(f.form.left, 1510); }},
    {"WindowLeftNegative", [](F& f) { f.Store("MainWinLeft", uint32_t(-3)); },
     [](F&) { EXPECT_EQ(MainWinLeft, 10); }},
    {"WindowLeftRightOfScreen", [](F& f) { f.Store("MainWinLeft", 5000); },
     [](F&) { EXPECT_EQ(MainWinLeft, 1820); }},
    {"WindowWithoutScreenIsNotClamped",
     [](F& f) {
         auto& l = f;
         // With the 1920 by 1080 screen, a top of 2000 becomes 980 and a left of 5000 becomes
         // 1820, both 100 short of the edge. A missing left becomes 1510, which is 1920 less the
         // form width of 400 and a margin of 10. Without the two callbacks there is no edge to
         // measure from, so 5000 stays and the missing left becomes 10.
         l.env.screenWidth = nullptr, l.env.screenHeight = nullptr;
         l.Store("MainWinTop", 5000);
     },
     [](F&) { EXPECT_EQ(MainWinTop, 5000); EXPECT_EQ(MainWinLeft, 10); }},
    {"EmptySaveFolderIsDocumentsCaptureData", [](F& f) { f.StoreText("SaveFolder", "  "); },
     [](F& f) {
         auto& l = f;
         EXPECT_EQ(SaveFolder, l.docs + "/Capture Data");
         // Comparing the whole list also shows that the folder was asked for exactly once.
         EXPECT_EQ(l.createdDirs, std::vector<std::string>{l.docs + "/Capture Data"});
         EXPECT_EQ(l.currentDirSet, l.docs + "/Capture Data");
     }},
    {"StoredSaveFolderIsCreatedAndEntered", [](F& f) { f.StoreText("SaveFolder", "/data/caps/"); },
     [](F& f) {
         auto& l = f;
         // The trailing slash is kept in the variable, in the folder that is created and in the
         // one that is entered.
         EXPECT_EQ(SaveFolder, "/data/caps/");
         EXPECT_EQ(l.createdDirs, std::vector<std::string>{"/data/caps/"});
         EXPECT_EQ(l.currentDirSet, "/data/caps/");
     }},
    {"NoDocumentsFolderFallsBackToHome",
     [](F& f) { f.env.documentsFolder = [] { return std::string(); }; },
     [](F&) {
         // getenv returns null when HOME is unset, and a std::string must not be built from null.
         // The expected folder is then just "/Capture Data".
         const char* home = std::getenv("HOME");
         EXPECT_EQ(SaveFolder, std::string(home && *home ? home : "") + "/Capture Data");
     }},
    {"CompressOptionsWithoutHandlerGetDefaults",
     [](F& f) { f.StoreBytes("AviCompressOptions", CompressRecord("\0\0\0\0", 5000)); },
     [](F&) {
         EXPECT_EQ(AviCompressOptions.fccType, MakeFourCC('v', 'i', 'd', 's'));
         EXPECT_EQ(AviCompressOptions.fccHandler, MakeFourCC('D', 'I', 'B', ' '));
         // The stored record had an interval of 30, a quality of 5000 and flags of 8. None of them
         // survives: a record without a handler is replaced as a whole, not only in its handler.
         EXPECT_EQ(AviCompressOptions.dwKeyFrameEvery, 15u);
         EXPECT_EQ(AviCompressOptions.dwQuality, 7500u);
         EXPECT_EQ(AviCompressOptions.dwFlags, 4u);
     }},
    {"CompressOptionsKeptPointersNotTaken",
     [](F& f) { f.StoreBytes("AviCompressOptions", CompressRecord("xvid", 9000, 0x1234)); },
     [](F&) {
         EXPECT_EQ(AviCompressOptions.fccHandler, MakeFourCC('x', 'v', 'i', 'd'));
         EXPECT_EQ(AviCompressOptions.dwKeyFrameEvery, 30u);
         EXPECT_EQ(AviCompressOptions.dwQuality, 9000u);
         EXPECT_EQ(AviCompressOptions.dwFlags, 8u);
         // The stored record carries non-zero values in both pointer slots. An address from the
         // process that saved it means nothing in this one, so both must come out as zero while
         // the plain numbers are kept.
         EXPECT_EQ(AviCompressOptions.lpFormat, 0u);
         EXPECT_EQ(AviCompressOptions.lpParms, nullptr);
     }},
    {"CompressOptionsTooLongGetDefaults",
     [](F& f) { f.StoreBytes("AviCompressOptions", std::vector<uint8_t>(45, 1)); },
     [](F&) { EXPECT_EQ(AviCompressOptions.fccHandler, MakeFourCC('D', 'I', 'B', ' ')); }},
    {"CodecStateRead",
     [](F& f) {
         // Size and bytes are two separate registry values, and they can disagree. The size
         // decides how large the block is, and the stored bytes are then copied into it.
         f.Store("AviCodecStateSize", 4);
         f.StoreBytes("AviCodecState", {1, 2, 3, 4});
     },
     [](F&) {
         // The fatal form is needed because the bytes are read through the pointer below.
         ASSERT_NE(AviCodecState, nullptr);
         EXPECT_EQ(AviCodecStateSize, 4u);
         EXPECT_EQ(F::Block(AviCodecState, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
     }},
    {"CodecStateShorterLeavesRestZero",
     [](F& f) {
         f.Store("AviCodecStateSize", 6);
         f.StoreBytes("AviCodecState", {9, 9});
     },
     [](F&) {
         ASSERT_NE(AviCodecState, nullptr);
         // Two stored bytes in a block of six: 9 9 and then four zeros.
         EXPECT_EQ(F::Block(AviCodecState, 6), (std::vector<uint8_t>{9, 9, 0, 0, 0, 0}));
     }},
    {"CodecStateMissingIsAllZero", [](F& f) { f.Store("AviCodecStateSize", 3); },
     [](F&) {
         // A size without stored bytes still gives a block, here three zero bytes, and not a null
         // pointer.
         ASSERT_NE(AviCodecState, nullptr);
         EXPECT_EQ(F::Block(AviCodecState, 3), (std::vector<uint8_t>{0, 0, 0}));
     }},
    {"CodecStateLongerThanSizeIsDropped",
     [](F& f) {
         // Three bytes do not fit a block of two. They are not cut; the state is dropped and the
         // size goes to 0 with it, so that pointer and size still agree.
         f.Store("AviCodecStateSize", 2);
         f.StoreBytes("AviCodecState", {1, 2, 3});
     },
     [](F&) { EXPECT_EQ(AviCodecState, nullptr); EXPECT_EQ(AviCodecStateSize, 0u); }},
    {"CodecStateNegativeSizeIsNone",
     [](F& f) {
         // Stored as 0xFFFFFFF8, which read as unsigned would ask for almost 4 GB. It counts as no
         // state. The two cases after this one mark the upper limit: kMaxCodecStateBytes is still
         // taken, one byte more is not.
         f.Store("AviCodecStateSize", uint32_t(-8));
         f.StoreBytes("AviCodecState", {1, 2, 3});
     },
     [](F&) { EXPECT_EQ(AviCodecState, nullptr); EXPECT_EQ(AviCodecStateSize, 0u); }},
    {"CodecStateOversizedIsNone", [](F& f) { f.Store("AviCodecStateSize", kMaxCodecStateBytes + 1); },
     [](F&) { EXPECT_EQ(AviCodecState, nullptr); EXPECT_EQ(AviCodecStateSize, 0u); }},
    {"CodecStateAtCapIsTaken", [](F& f) { f.Store("AviCodecStateSize", kMaxCodecStateBytes); },
     [](F&) { EXPECT_NE(AviCodecState, nullptr); EXPECT_EQ(AviCodecStateSize, kMaxCodecStateBytes); }},
    {"SoundFileThatExistsStays",
     [](F& f) {
         auto& l = f;
         // The file has to exist before the load, because a stored path that leads to no file is
         // replaced by the default.
         l.StoreText("StopSoundFile", l.MakeFile(l.app + "mine.wav"));
     },
     [](F& f) { EXPECT_EQ(StopSoundFile, f.app + "mine.wav"); }},
    {"SoundFileDeletedBecomesDefault",
     [](F& f) { f.StoreText("StopSoundFile", f.app + "gone.wav"); },
     [](F& f) { EXPECT_EQ(StopSoundFile, f.app + "CapStop.wav"); }},
    {"SoundFileMissingBecomesDefault", [](F&) {},
     [](F& f) {
         auto& l = f;
         // None of these default files exists in the test folder either. The defaults are set as
         // plain paths, without the check that a stored path goes through.
         EXPECT_EQ(StartSoundFile, l.app + "CapStart.wav");
         EXPECT_EQ(PauseSoundFile, l.app + "CapPause.wav");
         EXPECT_EQ(ResumeSoundFile, l.app + "CapResume.wav");
         EXPECT_EQ(ClickSoundFile, l.app + "Click.wav");
     }},
    {"SoundFileThatIsAFolderBecomesDefault",
     [](F& f) { f.StoreText("ClickSoundFile", f.app + "Language"); },
     [](F& f) { EXPECT_EQ(ClickSoundFile, f.app + "Click.wav"); }},
    {"CodecSpeedsMissingLowClass", [](F&) { ProcessorClass = 0; },
     [](F&) {
         // With no stored speed, the processor class picks the default; the next case shows the
         // higher values for class 2.
         EXPECT_EQ(AviCodecSpeed, 2);
         EXPECT_EQ(AsfCodecSpeed, 20);
         EXPECT_EQ(RmCodecSpeed, 20);
         EXPECT_EQ(MovCodecSpeed, 50);
     }},
    {"CodecSpeedsMissingHighClass", [](F&) { ProcessorClass = 2; },
     [](F&) {
         EXPECT_EQ(AviCodecSpeed, 3);
         EXPECT_EQ(AsfCodecSpeed, 50);
         EXPECT_EQ(RmCodecSpeed, 50);
         EXPECT_EQ(MovCodecSpeed, 60);
     }},
    {"CodecSpeedStoredStays",
     [](F& f) {
         // Class 0 would give a default of 50, so 77 can only come from the store.
         ProcessorClass = 0;
         f.Store("MovCodecSpeed", 77);
     },
     [](F&) { EXPECT_EQ(MovCodecSpeed, 77); }},
    {"WindowsMediaDefaultsReplaceNamesAndModes",
     [](F& f) {
         auto& l = f;
         // No codec id is stored, so both choosers run. The old names, the modes 2 and 3 and the
         // rate of 1 are planted to show that the choice overwrites them.
         l.StoreText("AsfVideoCodecName", "old"), l.Store("AsfEncodingModeV", 2), l.Store("AsfEncodingModeA", 3);
         l.StoreText("AsfAudioCodecName", "old"), l.Store("AsfAudioBps", 1);
         l.env.chooseDefaultWmVideo = [] { return SettingsEnv::WmVideoChoice{4, "WMV9"}; };
         l.env.chooseDefaultWmAudio = [] { return SettingsEnv::WmAudioChoice{2, "WMA9", 7, "64 kbps", 64040}; };
     },
     [](F&) {
         EXPECT_EQ(AsfVideoCodecId, 4);
         EXPECT_EQ(AsfVideoCodecName, "WMV9");
         EXPECT_EQ(AsfEncodingModeV, 1);
         EXPECT_EQ(AsfAudioCodecId, 2);
         EXPECT_EQ(AsfAudioCodecName, "WMA9");
         EXPECT_EQ(AsfAudioFormatIndex, 7);
         EXPECT_EQ(AsfAudioFormatName, "64 kbps");
         EXPECT_EQ(AsfAudioBps, 64040);
         EXPECT_EQ(AsfEncodingModeA, 1);
         // No video rate is stored, so its default of 2000000 counts, and the audio part is the
         // chosen 64040. The total must therefore be computed after the chooser has run.
         EXPECT_EQ(AsfTotalBps, 2000000 + 64040);
     }},
    {"WindowsMediaWithoutRuntime",
     [](F& f) { f.StoreText("AsfVideoCodecName", "old"); },
     [](F&) {
         EXPECT_EQ(AsfVideoCodecId, -1);
         // The stored name goes too, since it would otherwise describe a codec that is not
         // selected.
         EXPECT_EQ(AsfVideoCodecName, "");
         EXPECT_EQ(AsfAudioBps, 32000);
     }},
    {"WindowsMediaStoredCodecKept",
     [](F& f) {
         auto& l = f;
         l.Store("AsfVideoCodecId", 3), l.StoreText("AsfVideoCodecName", "mine"), l.Store("AsfEncodingModeV", 2);
         // The return type is spelled out because "return {}" alone gives the compiler nothing to
         // deduce it from.
         l.env.chooseDefaultWmVideo = []() -> SettingsEnv::WmVideoChoice {
             ADD_FAILURE() << "chooser called for a stored codec";
             return {};
         };
     },
     [](F&) {
         EXPECT_EQ(AsfVideoCodecId, 3);
         EXPECT_EQ(AsfVideoCodecName, "mine");
         EXPECT_EQ(AsfEncodingModeV, 2);
     }},
    {"RealMediaMissingCodecsGetNames",
     [](F& f) { f.StoreText("RmVideoCodecName", "mine"); },
     [](F&) {
         EXPECT_EQ(RmVideoCodecId, 1);
         // The name follows the id: with no stored id, the default id brings its own name and
         // "mine" is lost. The next case stores an id, and there the name stays.
         EXPECT_EQ(RmVideoCodecName, "RealVideo 2");
         EXPECT_EQ(RmAudioCodecId, 0);
         EXPECT_EQ(RmAudioCodecName, "Real Audio (Music)");
     }},
    {"RealMediaStoredCodecKeepsName",
     [](F& f) { f.StoreText("RmVideoCodecName", "mine"), f.Store("RmVideoCodecId", 4); },
     [](F&) { EXPECT_EQ(RmVideoCodecId, 4); EXPECT_EQ(RmVideoCodecName, "mine"); }},
    {"QuickTimeMissingCodecsFromEncoder",
     [](F& f) {
         auto& l = f;
         l.StoreText("MovAudioCodecName", "old");
         // Kind 2 asks for the video codec, and the other request made by the load is for audio.
         // The code is the return value, and the display name comes back through the reference.
         l.env.movDefaultCodec = [](int32_t kind, std::string& name) -> uint32_t {
             if (kind == 2) {
                 name = "H.264";
                 return MakeFourCC('a', 'v', 'c', '1');
             }
             name = "MP3";
             return MakeFourCC('t', 'a', 'm', '3');
         };
     },
     [](F&) {
         EXPECT_EQ(uint32_t(MovVideoCodecType), MakeFourCC('a', 'v', 'c', '1'));
         EXPECT_EQ(MovVideoCodecName, "H.264");
         EXPECT_EQ(uint32_t(MovAudioCodecType), MakeFourCC('t', 'a', 'm', '3'));
         EXPECT_EQ(MovAudioCodecName, "MP3");
     }},
    {"QuickTimeWithoutEncoderLeavesNames",
     [](F& f) { f.StoreText("MovVideoCodecName", "kept"); },
     [](F&) { EXPECT_EQ(MovVideoCodecType, 0); EXPECT_EQ(MovVideoCodecName, "kept"); }},
    {"VistaOnlyValuesIgnoredBefore",
     [](F& f) {
         // Set here and not earlier, because SetUp has just made it true; TearDown puts it back
         // for the next test.
         VistaOrLater = false;
         f.Store("WinAeroOffType", 2), f.Store("RunAsAdminType", 1);
     },
     [](F&) { EXPECT_EQ(WinAeroOffType, 0); EXPECT_EQ(RunAsAdminType, 0); }},
    {"VistaOnlyValuesRead",
     [](F& f) { f.Store("WinAeroOffType", 2), f.Store("RunAsAdminType", 1); },
     [](F&) { EXPECT_EQ(WinAeroOffType, 2); EXPECT_EQ(RunAsAdminType, 1); }},
    {"MenuMissingIsRemoved", [](F&) {}, [](F& f) { EXPECT_FALSE(f.form.menu); }},
    {"MenuShownStays", [](F& f) { f.Store("ShowMainMenu", 1); },
     [](F& f) { EXPECT_TRUE(ShowMainMenu); EXPECT_TRUE(f.form.menu); }},
    {"AreaTypeResetAtLoad", [](F&) { CapAreaType = 3; }, [](F&) { EXPECT_EQ(CapAreaType, 0); }},
};

TEST_P(SettingsLoadCase, Load)
{
    StoreVersion(uint32_t(kSettingsVersion)); // keep the migration out of these cases
    // Runs before the load because a case may also change env, the form or the globals that the
    // load reads.
    GetParam().store(*this);
    LoadSettings(env);
    GetParam().expect(*this);
}

// GoogleTest builds the test names from these strings, so a new case needs a unique name made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsLoadCase, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

using SettingsLoad = SettingsFixture;

TEST_F(SettingsLoad, InstallPathCopiedFromMachineKeyWhenNotEmpty)
{
    // The path is planted only under the machine key, so finding it under the user key below
    // proves that the load copied it.
    reg.PreloadString(plat::RegRoot::LocalMachine, kSettingsKey, "InstPath", "/opt/orvanta/");
    LoadSettings(env);
    std::string path;
    ASSERT_EQ(reg.ReadString(plat::RegRoot::CurrentUser, kSettingsKey, "InstPath", path), plat::RegResult::Ok);
    EXPECT_EQ(path, "/opt/orvanta/");
}

TEST_F(SettingsLoad, EmptyInstallPathIsNotCopied)
{
    reg.PreloadString(plat::RegRoot::LocalMachine, kSettingsKey, "InstPath", "");
    // An earlier user value is needed here: if the empty machine value were copied, "/before/"
    // would be gone.
    reg.PreloadString(plat::RegRoot::CurrentUser, kSettingsKey, "InstPath", "/before/");
    LoadSettings(env);
    std::string path;
    ASSERT_EQ(reg.ReadString(plat::RegRoot::CurrentUser, kSettingsKey, "InstPath", path), plat::RegResult::Ok);
    EXPECT_EQ(path, "/before/");
}

TEST_F(SettingsLoad, WritesVersionAfterLoad)
{
    StoreVersion(4000);
    LoadSettings(env);
    plat::RegType type;
    const auto d = Stored(kSettingsVersionValueName, &type);
    EXPECT_EQ(type, plat::RegType::DWord);
    // 9000 is 0x2328, stored lowest byte first as 28 23 00 00. The old 4000 has been replaced.
    EXPECT_EQ(d, (std::vector<uint8_t>{0x28, 0x23, 0, 0}));
}

using SettingsLoadDeathTest = SettingsFixture;

TEST_F(SettingsLoadDeathTest, NoRegistryAtAllNamesTheMissingLayer)
{
    // In this style the child process starts the test program afresh and runs only this test,
    // which is more reliable than a bare fork when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    env.registry = nullptr;
    // The fixture's platform is built with dialogs only. This check makes sure there is no second
    // registry to fall back on, which would keep the calls below from dying.
    ASSERT_EQ(plat::CurrentPlatform().registry, nullptr);
    EXPECT_DEATH(LoadSettings(env), "the registry layer was used before its backend was installed");
    EXPECT_DEATH(SaveSettings(env), "the registry layer was used before its backend was installed");
}

// ---- a load that no save follows ----

// A run can end without its save (killed, a crash, the display gone). The
// next load must then come to the same settings as the first did.
struct ReloadCase {
    const char* name;
    std::function<void(SettingsFixture&)> store;
};

void PrintTo(const ReloadCase& c, std::ostream* os)
{
    *os << c.name;
}

void StoreUncompressed(SettingsFixture& f)
{
    // Only the type and the handler are filled in; the other 36 bytes stay zero.
    std::vector<uint8_t> rec(44, 0);
    std::memcpy(rec.data(), "vids", 4);
    std::memcpy(rec.data() + 4, "DIB ", 4);
    f.StoreBytes("AviCompressOptions", rec);
}

// The version numbers 8799 and 7999 lie one below the limits named in their cases, so they are the
// last ones for which those upgrade steps still apply.
const ReloadCase kReloadCases[] = {
    {"NewUser", [](SettingsFixture&) {}},
    {"OldStoreWithUncompressedVideo",
     [](SettingsFixture& f) {
         f.StoreVersion(7000);
         StoreUncompressed(f);
         f.Store("UseMp3InAvi", 0);
     }},
    {"StoreBefore8800WithBitRateLevels",
     [](SettingsFixture& f) {
         f.StoreVersion(8799);
         f.Store("AviAutoBpsLevel", 1);
         f.Store("MovAutoBpsLevel", 2);
     }},
    {"StoreBefore8000WithMp3InAvi",
     [](SettingsFixture& f) {
         f.StoreVersion(7999);
         std::vector<uint8_t> mp3 = SettingsFixture::PcmBlock(44100);
         // 0x55 is the format tag for MP3. Only the low byte of the tag changes, and the remaining
         // fields stay those of the PCM block.
         mp3[0] = 0x55;
         f.StoreBytes("AviWaveFormat", mp3);
     }},
    {"UpToDateStore",
     [](SettingsFixture& f) {
         // The same kind of data as in the old stores, but under the current version, so that a
         // step which ignores the version would show up.
         f.StoreVersion(uint32_t(kSettingsVersion));
         StoreUncompressed(f);
         f.Store("AviAutoBpsLevel", 1);
     }},
};

class SettingsReload : public SettingsFixture, public ::testing::WithParamInterface<ReloadCase> {
protected:
    void SetUp() override
    {
        // Must come first: the base fills env, and the codec chooser is then added to it.
        SettingsFixture::SetUp();
        // An MPEG-4 compressor is installed.
        env.chooseDefaultCodecIfUncompressed = [](AVICOMPRESSOPTIONS& rec) {
            rec.fccHandler = MakeFourCC('x', 'v', 'i', 'd');
            rec.dwQuality = 10000;
        };
    }

    // Every setting as a save would store it, written into a scratch store.
    std::map<std::string, std::vector<uint8_t>> Saved()
    {
        plat::MemoryRegistry scratch;
        // The store under test is set aside while the save goes to the scratch one, and is put
        // back afterwards. Saving into the real store would supply the very save that these tests
        // say did not happen.
        plat::IRegistry* const store = env.registry.Get();
        env.registry = &scratch;
        EXPECT_TRUE(SaveSettingsTo(env));
        env.registry = store;
        std::map<std::string, std::vector<uint8_t>> values;
        for (const SettingRow& row : SettingsCatalogue()) {
            std::vector<uint8_t> data;
            // A value that was not written leaves data empty, so a setting missing from only one
            // of the two saves still counts as a difference.
            scratch.Peek(plat::RegRoot::CurrentUser, kSettingsKey, row.valueName, &data);
            values[row.setting] = data;
        }
        return values;
    }

    // The variables as a new process has them before its load.
    void NextStart() { ResetSettingsToDefaults(); }

public:
    static void ExpectSame(const std::map<std::string, std::vector<uint8_t>>& first,
                           const std::map<std::string, std::vector<uint8_t>>& again)
    {
        // Both maps are filled from the same catalogue, so at() finds each key of the first map in
        // the second.
        for (const auto& [setting, value] : first)
            EXPECT_EQ(again.at(setting), value) << setting << " differs at the next start";
    }
};

TEST_P(SettingsReload, TheNextLoadWithoutASaveGivesTheSameSettings)
{
    GetParam().store(*this);
    LoadSettings(env);
    // Taken before NextStart, because Saved reads the global variables that the reset clears.
    const auto first = Saved();
    NextStart();
    LoadSettings(env);
    ExpectSame(first, Saved());
    // Whatever version the case began with, even none, the store now holds 9000.
    EXPECT_EQ(Stored(kSettingsVersionValueName), (std::vector<uint8_t>{0x28, 0x23, 0, 0}));
}

TEST_F(SettingsReload, AMigratedValueThatCannotBeStoredLeavesTheUpgradeToTheNextLoad)
{
    StoreVersion(7000);
    StoreUncompressed(*this);
    Store("UseMp3InAvi", 0);
    // Only the compressor record is made to fail; the other migrated value can still be written.
    reg.FailWritesTo(plat::RegRoot::CurrentUser, kSettingsKey, Name("AviCompressOptions"));
    LoadSettings(env);
    // The running program works with the upgraded value even though it could not be stored.
    EXPECT_EQ(AviCompressOptions.fccHandler, MakeFourCC('x', 'v', 'i', 'd'));
    // 7000 is 0x1B58, stored as 58 1B 00 00. Had the version moved on to 9000, the next load would
    // skip the upgrade and keep the old record for good.
    EXPECT_EQ(Stored(kSettingsVersionValueName), (std::vector<uint8_t>{0x58, 0x1B, 0, 0}))
        << "the version claims an upgrade that is not stored";
    EXPECT_EQ(StoredDWord("UseMp3InAvi"), 1u) << "what could be stored is";

    NextStart();
    // Starts again from version 7000 with a store that is already half upgraded, and must still
    // arrive at the same settings.
    LoadSettings(env);
    EXPECT_EQ(AviCompressOptions.fccHandler, MakeFourCC('x', 'v', 'i', 'd'));
    EXPECT_TRUE(UseMp3InAvi);
}

TEST_F(SettingsReload, AnUpToDateStoreGetsOnlyItsVersionWritten)
{
    StoreVersion(uint32_t(kSettingsVersion));
    StoreUncompressed(*this);
    Store("AviAutoBpsLevel", 1);
    // Without this, the log could also hold entries from before the load.
    reg.ClearWriteLog();
    LoadSettings(env);
    std::vector<std::string> written;
    for (const plat::RegWriteRecord& r : reg.WriteLog())
        if (r.op == plat::RegOp::Write)
            written.push_back(r.name);
    EXPECT_EQ(written, std::vector<std::string>{kSettingsVersionValueName});
    // The installed codec chooser would have turned this into xvid. It stays uncompressed because
    // a current store is not migrated: here it is the user's own choice.
    EXPECT_EQ(AviCompressOptions.fccHandler, MakeFourCC('D', 'I', 'B', ' '));
    EXPECT_EQ(AviAutoBpsLevel, 1);
}

// Applies to the TEST_P test only. The two TEST_F tests on this fixture run once each and must not
// call GetParam.
INSTANTIATE_TEST_SUITE_P(Stores, SettingsReload, ::testing::ValuesIn(kReloadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- save ----

using SettingsSave = SettingsFixture;

TEST_F(SettingsSave, WaveMapperStoredAs999999)
{
    WaveInDeviceId = -1;
    SaveSettings(env);
    // The reverse of the load rule that turns 999999 into -1. Only the stored number is
    // translated; the variable keeps -1.
    EXPECT_EQ(StoredDWord("WaveInDeviceId"), 999999u);
    EXPECT_EQ(WaveInDeviceId, -1);
}

TEST_F(SettingsSave, ListedStringsWrittenTrimmedOthersAsTheyAre)
{
    LogoText = " \tlogo \r\n";
    MediaTitle = "  title  ";
    Target3DName = "  game ";
    SaveSettings(env);
    auto text = [&](const char* s) {
        const auto d = Stored(Name(s));
        return std::string(d.begin(), d.end());
    };
    EXPECT_EQ(text("LogoText"), "logo");
    EXPECT_EQ(text("MediaTitle"), "title");
    EXPECT_EQ(text("Target3DName"), "  game ");
    // Trimming works on the written text, not on the variable, which keeps its spaces and line
    // end.
    EXPECT_EQ(LogoText, " \tlogo \r\n");
}

TEST_F(SettingsSave, EmptySaveFolderBecomesCurrentDirectory)
{
    SaveFolder = " ";
    SaveSettings(env);
    // Unlike the trimmed strings, the variable itself changes here, so the running program and the
    // store name the same folder.
    EXPECT_EQ(SaveFolder, "/work/cwd");
    const auto d = Stored(Name("SaveFolder"));
    EXPECT_EQ(std::string(d.begin(), d.end()), "/work/cwd");
}

TEST_F(SettingsSave, FormGeometryAndMenuComeFromTheForm)
{
    form = {123, 456, 400, false};
    // Set to values that differ from the form's, so that 123, 456 and the hidden menu can only
    // have come from the form.
    MainWinTop = MainWinLeft = 1;
    ShowMainMenu = true;
    SaveSettings(env);
    EXPECT_EQ(StoredDWord("MainWinTop"), 123u);
    EXPECT_EQ(StoredDWord("MainWinLeft"), 456u);
    EXPECT_EQ(StoredDWord("ShowMainMenu"), 0u);
}

TEST_F(SettingsSave, CodecStateWrittenWithItsSize)
{
    AviCodecState = static_cast<uint8_t*>(std::calloc(3, 1));
    // The middle byte stays 0 from calloc, which shows that the state is stored as binary data and
    // does not end at a zero.
    AviCodecState[0] = 5, AviCodecState[2] = 7;
    AviCodecStateSize = 3;
    SaveSettings(env);
    EXPECT_EQ(Stored(Name("AviCodecState")), (std::vector<uint8_t>{5, 0, 7}));
    EXPECT_EQ(StoredDWord("AviCodecStateSize"), 3u);
    const auto rec = Stored(Name("AviCompressOptions"));
    ASSERT_EQ(rec.size(), 44u);
    // Bytes 32 to 35 are the slot of lpParms and are written as zero. The size of the state, 3,
    // follows at byte 36.
    EXPECT_EQ(std::vector<uint8_t>(rec.begin() + 32, rec.begin() + 36), std::vector<uint8_t>(4, 0)); // no pointer
    EXPECT_EQ(rec[36], 3);
}

TEST_F(SettingsSave, FailedCodecStateWriteZeroesTheSize)
{
    AviCodecState = static_cast<uint8_t*>(std::calloc(3, 1));
    AviCodecStateSize = 3;
    reg.FailWritesTo(plat::RegRoot::CurrentUser, kSettingsKey, Name("AviCodecState"));
    // The failed save shows a message box, and this is the answer it receives.
    dialogs.QueueButton(plat::IDOK);
    SaveSettings(env);
    EXPECT_TRUE(SettingsSaveFailed());
    EXPECT_EQ(AviCodecStateSize, 0u);
    // A stored size of 3 without its bytes would make the next load build a block of three zeros,
    // so the size must follow the failed write down to 0.
    EXPECT_EQ(StoredDWord("AviCodecStateSize"), 0u);
}

TEST_F(SettingsSave, NoCodecStateBlockStoresSizeZero)
{
    // A size with no block behind it: the pointer is null, so there are not 12 bytes to write, and
    // both the variable and the store go to 0.
    AviCodecStateSize = 12;
    SaveSettings(env);
    EXPECT_EQ(AviCodecStateSize, 0u);
    EXPECT_EQ(StoredDWord("AviCodecStateSize"), 0u);
    EXPECT_TRUE(Stored(Name("AviCodecState")).empty());
}

TEST_F(SettingsSave, FailedWriteIsSkippedAndTheNextFollows)
{
    reg.FailWritesTo(plat::RegRoot::CurrentUser, kSettingsKey, Name("CapFps"));
    dialogs.QueueButton(plat::IDOK);
    SaveSettings(env);
    EXPECT_TRUE(Stored(Name("CapFps")).empty());
    // One failed value does not stop the save; these two are still written.
    EXPECT_EQ(StoredDWord("CapColorBits"), 32u);
    EXPECT_EQ(StoredDWord("RunAsAdminType"), 0u);
}

// A row that cannot be written fails the save as a failed flush does: the
// store on disk stays the previous one, and the user hears of it once.
TEST_F(SettingsSave, ALostRowFailsTheSaveAndTheUserIsToldOnce)
{
    SaveSettings(env); // a store that works: whatever an earlier test told is past
    ASSERT_FALSE(SettingsSaveFailed());
    const int flushes = reg.FlushCount();
    reg.FailWritesTo(plat::RegRoot::CurrentUser, kSettingsKey, Name("CapFps"));
    // Reports the failure through its result alone; no box has been queued yet. The flush is left
    // out, so the count stays as it was.
    EXPECT_FALSE(SaveSettingsTo(env));
    EXPECT_EQ(reg.FlushCount(), flushes);

    // One answer for two failing saves: the second must stay silent.
    dialogs.QueueButton(plat::IDOK);
    SaveSettings(env);
    SaveSettings(env);
    EXPECT_TRUE(SettingsSaveFailed());
    EXPECT_EQ(reg.FlushCount(), flushes);
    const auto boxes = dialogs.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, 1);
    // The message names the place of the user's store, so the user can tell what could not be
    // written.
    EXPECT_NE(boxes[0].text.find(plat::DefaultRegistryPaths().currentUser), std::string::npos) << boxes[0].text;
    EXPECT_TRUE(dialogs.AllAnswersUsed());
}

TEST_F(SettingsSave, VistaOnlyValuesNotWrittenBefore)
{
    VistaOrLater = false;
    SaveSettings(env);
    EXPECT_TRUE(Stored(Name("WinAeroOffType")).empty());
    EXPECT_TRUE(Stored(Name("RunAsAdminType")).empty());
    // A value that does not depend on the Windows version is still written; 60 is what the
    // variable holds after the reset.
    EXPECT_EQ(StoredDWord("MovCodecSpeed"), 60u);
}

TEST_F(SettingsSave, SaveNeverWritesTheVersion)
{
    SaveSettings(env);
    // The version is written by the load, once its upgrades are stored. A save that wrote it could
    // mark a store as upgraded when it is not.
    EXPECT_TRUE(Stored(kSettingsVersionValueName).empty());
}

} // namespace
