// The status panel's texts by output type, with a fixed 7 px per character
// standing in for the label's font.
#include "mainwin/StatusTexts.h"

#include "core/LanguageFile.h"
#include "core/Settings.h"
#include "platform/Platform.h"
#include "platform/system/RecordingSystem.h"
#include "platform/vfw/FakeVideoCodecs.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// At 7 px per character, 23 characters make 161 px and fit, while 24 make 168 px and do not.
constexpr int kMaxWidth = 162;
int SevenPxPerChar(const std::string& s) { return static_cast<int>(s.size()) * 7; }
int SixPxPerChar(const std::string& s) { return static_cast<int>(s.size()) * 6; }

// Packs the first character into the lowest byte, as a FOURCC is stored: "XVID" gives 0x44495658.
// The array reference of size 5 admits only four-character literals, because the terminator takes
// the fifth place.
uint32_t Fcc(const char (&s)[5]) { return s[0] | s[1] << 8 | s[2] << 16 | uint32_t(s[3]) << 24; }

// Fills the first 16 bytes of a wave format block, so the block must have at least that many. The
// average byte rate is passed separately instead of being computed, which lets a row pick a value
// such as 124 that no real format would give.
void SetWave(uint8_t* block, uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t avgBytes)
{
    // Writes the low bytes first whatever the host's byte order: 44100 is 0xAC44 and is stored as
    // 44 AC 00 00.
    const auto put = [block](int at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            block[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, tag, 2);
    put(2, channels, 2);
    put(4, rate, 4);
    put(8, avgBytes, 4);
    // The block size is derived: 2 channels at 16 bits give 4 bytes. The MP3 rows pass 0 bits and
    // so get 0 here.
    put(12, channels * bits / 8, 2);
    put(14, bits, 2);
}

// Gives each test a fake system and one installed codec, "Xvid MPEG-4". The functions under test
// read global settings and the loaded language file, so both are prepared in the constructor and
// undone in the destructor. The members come first, which means the platform is already in place
// when the constructor body runs and still in place when the destructor body does.
class StatusTextsTest : public ::testing::Test {
protected:
    plat::RecordingSystem system;
    plat::FakeVideoCodecs codecs;
    plat::ScopedPlatform platform{plat::Platform{.system = &system, .videoCodecs = &codecs}};

    StatusTextsTest()
    {
        plat::RecordingSystem::Folders folders;
        folders.exe = testsupport::BinDir() + "/";
        system.SetFolders(folders);
        plat::FakeCodecScript xvid;
        xvid.handler = Fcc("XVID");
        xvid.name = "Xvid MPEG-4";
        codecs.Add(xvid);
        ResetSettingsToDefaults();
        LanguageFile = LanguageDir() + "English.ini";
        LoadLanguageFile();
        AudioRec = false;
    }
    ~StatusTextsTest() override
    {
        CloseLanguageFile();
        ResetSettingsToDefaults();
    }
};

// One row of a table: setup assigns the globals the row depends on, joined by comma operators into
// one statement, and what names the row in a failure message.
struct Case {
    const char* what;
    std::function<void()> setup;
    const char* expected;
};

// Pins the output type text with its rates in brackets, video first and sound after the plus sign.
// The prefix or word shows the rate mode: c/ for constant, v/ for variable, Q for quality, UnC for
// uncompressed, Auto(n) for an automatic level.
TEST_F(StatusTextsTest, OutputTypeAndBitRates)
{
    // Rates are cut to whole kilobits: 124 bytes/s is 992 bits/s, which gives 0 and is shown as
    // User, 125 gives 1, and 176400 gives 1411. Several rows also set a figure that must be
    // ignored: the RM row has RmAudioBps at 99000 but expects 32, and the MOV rows with MP3 sound
    // take Mp3Bitrate over MovAudioBps. The uLaw estimate is half the PCM rate, 705.6 / 2 = 352.8,
    // as its samples take 8 bits instead of 16.
    const Case cases[] = {
        {"AVI auto level with MP3",
         [] { CapTypeCode = 1, AviCompressOptions.fccHandler = Fcc("XVID"), AviVideoAutoOpt = true,
              AviAutoBpsLevel = 5, AudioRec = true, UseMp3InAvi = true, Mp3Bitrate = 128; },
         "AVI (Auto(5)+128)"},
        {"AVI auto level needs DivX or XviD",
         [] { CapTypeCode = 1, AviCompressOptions.fccHandler = Fcc("MJPG"), AviVideoAutoOpt = true; }, "AVI (User)"},
        {"AVI PCM under 125 bytes/s",
         [] { CapTypeCode = 1, AviCompressOptions.fccHandler = Fcc("DIB "), AudioRec = true, UseMp3InAvi = false,
              SetWave(AviWaveFormat, 1, 1, 8, 8, 124); },
         "AVI (User+User)"},
        {"AVI PCM at 125 bytes/s",
         [] { CapTypeCode = 1, AudioRec = true, UseMp3InAvi = false, SetWave(AviWaveFormat, 1, 1, 8, 8, 125); },
         "AVI (User+1)"},
        {"AVI CD audio",
         [] { CapTypeCode = 1, AudioRec = true, UseMp3InAvi = false, SetWave(AviWaveFormat, 1, 2, 44100, 16, 176400); },
         "AVI (User+1411)"},
        {"TQMX", [] { CapTypeCode = 8, AudioRec = true; }, "AVI (TQMX)"},
        {"WMV constant rates",
         [] { CapTypeCode = 3, AsfEncodingModeV = 1, AsfVideoAutoOpt = false, AsfVideoBps = 1000000, AudioRec = true,
              AsfEncodingModeA = 1, AsfAudioBps = 64000; },
         "WMV (c/1000+c/64)"},
        {"WMV auto level, no audio",
         [] { CapTypeCode = 3, AsfEncodingModeV = 1, AsfVideoAutoOpt = true, AsfAutoBpsLevel = 7; }, "WMV (c/Auto(7))"},
        {"WMV uncompressed", [] { CapTypeCode = 3, AsfEncodingModeV = 0; }, "WMV (UnC)"},
        {"WMV quality modes",
         [] { CapTypeCode = 3, AsfEncodingModeV = 2, AsfVbrQuality = 75, AudioRec = true, AsfEncodingModeA = 2,
              AsfAudioFmtQuality = 98; },
         "WMV (Q75+Q98)"},
        {"WMA uncompressed", [] { CapTypeCode = 5, AsfEncodingModeA = 0; }, "WMA (UnC)"},
        {"RM variable auto with audio",
         [] { CapTypeCode = 11, RmEncodingTypeV = 1, RmVideoAutoOpt = true, RmAutoBpsLevel = 3, AudioRec = true,
              RmAudioBitrateType = 2, RmAudioBps = 99000, SetWave(RmWaveFormat, 1, 2, 22050, 16, 88200); },
         "RM (v/Auto(3)+32)"},
        {"RM constant", [] { CapTypeCode = 11, RmEncodingTypeV = 0, RmVideoAutoOpt = false, RmAvgBps = 450000; },
         "RM (c/450)"},
        {"RM quality", [] { CapTypeCode = 11, RmEncodingTypeV = 5, RmVbrQuality = 60; }, "RM (Q60)"},
        // The RealAudio table's rate for the stored choices, not a figure an options page left.
        {"RA stereo music, high", [] { CapTypeCode = 12, RmAudioBps = 20050, RmAudioBitrateType = 2,
                                       SetWave(RmWaveFormat, 1, 2, 44100, 16, 176400); }, "RA (96.0 kbps)"},
        {"RA voice at 16 kHz", [] { CapTypeCode = 12, RmAudioEncodingMode = 1,
                                    SetWave(RmWaveFormat, 1, 1, 16000, 16, 32000); }, "RA (16.0 kbps)"},
        {"RA codec the tables do not know", [] { CapTypeCode = 12, RmAudioCodecId = 3; }, "RA (0.0 kbps)"},
        {"MOV with audio",
         [] { CapTypeCode = 13, MovVideoAutoOpt = false, MovAvgBps = 1500000, AudioRec = true, MovAudioBps = 20000,
              MovAudioCodecType = 0x74616D33 /* tam3 */, Mp3Bitrate = 128; },
         "MOV (1500+128)"},
        {"MOV auto", [] { CapTypeCode = 13, MovVideoAutoOpt = true, MovAutoBpsLevel = 2; }, "MOV (Auto(2))"},
        {"MOV audio only, MP3", [] { CapTypeCode = 14, MovAudioBps = 20000, MovAudioCodecType = 0x74616D33 /* tam3 */,
                                     Mp3Bitrate = 96; }, "MOV(a) (96.0 kbps)"},
        {"MOV audio only, uLaw estimate", [] { CapTypeCode = 14, MovAudioCodecType = 0x756C6177,
                                               SetWave(MovWaveFormat, 1, 2, 22050, 16, 88200); }, "MOV(a) (352.8 kbps)"},
        {"WAVE", [] { CapTypeCode = 4; }, "WAVE"},
        {"MP3", [] { CapTypeCode = 9, Mp3Bitrate = 192; }, "MP3 (192)"},
        {"Ogg", [] { CapTypeCode = 10, OggBitrate = 160; }, "Ogg Vorbis (160)"},
        {"JPEG sequence", [] { CapTypeCode = 6, ImgSaveFmt = 1, JpgQuality = 85; }, "JPG(85)-S"},
        {"single PNG", [] { CapTypeCode = 7, ImgSaveFmt = 2; }, "PNG-1"},
        {"unknown type shows BMP pictures", [] { CapTypeCode = 99, ImgSaveFmt = 0; }, "BMP-1"},
    };
    for (const Case& c : cases) {
        // Rows name only the settings they care about, so each starts from the defaults; otherwise
        // UseMp3InAvi or an automatic level from one row would leak into the next.
        ResetSettingsToDefaults();
        // Rows that expect no sound part, such as the WMV one with automatic level 7, rely on this
        // and do not set it themselves.
        AudioRec = false;
        c.setup();
        EXPECT_EQ(OutputDisplayText(), c.expected) << c.what;
    }
}

// Words are dropped from the front, one at a time, until the text fits or three are gone; a text
// that is still too wide is then left as it is.
TEST_F(StatusTextsTest, LongTextsLoseAtMostThreeLeadingWords)
{
    // "Windows Media Video 9 Screen Codec" is 34 characters or 238 px, 182 px without its first
    // word and 140 px without the second, so two words go. The alphabet row needs 357 px and is
    // still 315 px wide after losing three letters, yet nothing more is cut. A single long word
    // has no blank to cut at, and a width of 0 means no limit.
    const struct {
        const char* text;
        int maxWidth;
        const char* expected;
    } cases[] = {
        {"Windows Media Video 9 Screen Codec", kMaxWidth, "Video 9 Screen Codec"},
        {"a b c d e f g h i j k l m n o p q r s t u v w x y z", kMaxWidth, "d e f g h i j k l m n o p q r s t u v w x y z"},
        {"Averyveryverylongcodecnamewithoutblanks", kMaxWidth, "Averyveryverylongcodecnamewithoutblanks"},
        {"twenty three chars fits", kMaxWidth, "twenty three chars fits"}, // 161 px
        {"twenty four chars drops1", kMaxWidth, "four chars drops1"},      // 168 px
        {"no limit keeps every word of a long text", 0, "no limit keeps every word of a long text"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitByLeadingWords(c.text, c.maxWidth, SevenPxPerChar), c.expected) << c.text;
}

// Pins the codec name and the speed word in brackets, for the types that have a codec to show.
TEST_F(StatusTextsTest, CodecAndSpeedWord)
{
    // The meaning of the speed number depends on the type. AVI uses small steps, where 0 shows no
    // word at all. WMV and RM use a scale with limits, and the rows sit on both sides of them: for
    // WMV 29 is Fast and 30 General, with 70 already Quality, while RM stays General up to 79 and
    // turns to Quality at 80. WMV mode 0 shows no speed word. A codec that is not installed falls
    // back to the four characters of its handler, and the MOV name loses its outer blanks.
    const Case cases[] = {
        {"XviD general", [] { CapTypeCode = 1, AviCompressOptions.fccHandler = Fcc("XVID"), AviCodecSpeed = 3; },
         "Xvid MPEG-4 (General)"},
        {"XviD fastest", [] { CapTypeCode = 1, AviCompressOptions.fccHandler = Fcc("XVID"), AviCodecSpeed = 1; },
         "Xvid MPEG-4 (Fastest)"},
        {"XviD no speed", [] { CapTypeCode = 1, AviCompressOptions.fccHandler = Fcc("XVID"), AviCodecSpeed = 0; },
         "Xvid MPEG-4"},
        {"XviD odd speed", [] { CapTypeCode = 1, AviCompressOptions.fccHandler = Fcc("XVID"), AviCodecSpeed = 7; },
         "Xvid MPEG-4 ()"},
        {"uncompressed", [] { CapTypeCode = 1, AviCompressOptions.fccHandler = Fcc("DIB "); },
         "Full frames (Uncompressed)"},
        {"codec not installed", [] { CapTypeCode = 1, AviCompressOptions.fccHandler = Fcc("ABCD"); }, "ABCD"},
        {"WMV 29", [] { CapTypeCode = 3, AsfVideoCodecName = "WMV8", AsfEncodingModeV = 1, AsfCodecSpeed = 29; },
         "WMV8 (Fast)"},
        {"WMV 30", [] { CapTypeCode = 3, AsfVideoCodecName = "WMV8", AsfEncodingModeV = 1, AsfCodecSpeed = 30; },
         "WMV8 (General)"},
        {"WMV 70", [] { CapTypeCode = 3, AsfVideoCodecName = "WMV8", AsfEncodingModeV = 2, AsfCodecSpeed = 70; },
         "WMV8 (Quality)"},
        {"WMV uncompressed", [] { CapTypeCode = 3, AsfVideoCodecName = "WMV8", AsfEncodingModeV = 0; }, "WMV8"},
        {"RM 79", [] { CapTypeCode = 11, RmVideoCodecName = "RV20", RmCodecSpeed = 79; }, "RV20 (General)"},
        {"RM 80", [] { CapTypeCode = 11, RmVideoCodecName = "RV20", RmCodecSpeed = 80; }, "RV20 (Quality)"},
        {"TQMX lossless", [] { CapTypeCode = 8, TqmxEncType = 1; }, "TQMX (Lossless)"},
        {"TQMX general", [] { CapTypeCode = 8, TqmxEncType = 0; }, "TQMX (General)"},
        {"MOV", [] { CapTypeCode = 13, MovVideoCodecName = " H.264 "; }, "H.264"},
        {"audio type", [] { CapTypeCode = 9; }, ""},
    };
    for (const Case& c : cases) {
        ResetSettingsToDefaults();
        c.setup();
        // At 6 px per character the longest text here, "Full frames (Uncompressed)" with 26
        // characters, needs 156 px and stays whole. At 7 px it would need 182 px and lose a word.
        const StatusText t = CodecDisplayText(kMaxWidth, SixPxPerChar);
        EXPECT_EQ(t.caption, c.expected) << c.what;
        // All rows fit the label, so the caption and the hint must be the same text.
        EXPECT_EQ(t.hint, c.expected) << c.what;
    }

    // A long name is cut on the label only; the hint keeps it whole.
    CapTypeCode = 3;
    // Mode 0 keeps the speed word away, which leaves the bare name to be fitted: 34 characters
    // need 204 px, and without "Windows" the remaining 26 need 156 px.
    AsfEncodingModeV = 0;
    AsfVideoCodecName = "Windows Media Video 9 Screen Codec";
    const StatusText t = CodecDisplayText(kMaxWidth, SixPxPerChar);
    EXPECT_EQ(t.caption, "Media Video 9 Screen Codec");
    EXPECT_EQ(t.hint, "Windows Media Video 9 Screen Codec");
}

TEST_F(StatusTextsTest, FrameRateTextAndColour)
{
    CapColorBits = 32;
    CapFps = 30;
    // The flag chooses between the set rate alone and the measured rate in front of it; with false
    // the second argument does not show.
    EXPECT_EQ(FpsDisplayText(false, 0), "32-bit  30 fps");
    EXPECT_EQ(FpsDisplayText(true, 14), "32-bit  14 / 30 fps");

    // A TColor has red in its lowest byte and blue in the third, so 0x0000FF is red and 0x00FFFF
    // is yellow.
    constexpr plat::TColor white = 0xFFFFFF, yellow = 0x00FFFF, red = 0x0000FF;
    // The colour depends on the percentage reached and on the set rate, because at low rates a few
    // lost frames weigh heavily. At 30 fps the steps are 60 and 80 percent: 59 is red, 79 yellow,
    // 80 white. At 9 fps red ends below 30 percent. At 4 fps white begins at 60 and at 3 fps at
    // 50, and there even 0 percent is only yellow. A negative percentage at 1 fps is yellow as
    // well.
    const struct {
        int32_t fps, percent;
        plat::TColor colour;
    } cases[] = {{30, 59, red},   {30, 60, yellow}, {30, 79, yellow}, {30, 80, white}, {10, 59, red},
                 {9, 29, red},    {9, 30, yellow},  {4, 59, yellow},  {4, 60, white},  {3, 49, yellow},
                 {3, 50, white},  {3, 0, yellow},   {1, -5, yellow}};
    for (const auto& c : cases)
        EXPECT_EQ(FpsDisplayColor(c.fps, c.percent), c.colour) << c.fps << " fps at " << c.percent << " %";

    // Picture sequences and single pictures (6 and 7) count as types with a frame rate, along with
    // the video types.
    for (int32_t type : {1, 3, 6, 7, 8, 11, 13})
        EXPECT_TRUE(ShowsFrameRate(type)) << type;
    // Types 12 and 14 write sound only, although they belong to the same families as the video
    // types 11 and 13.
    for (int32_t type : {4, 5, 9, 10, 12, 14})
        EXPECT_FALSE(ShowsFrameRate(type)) << type;
}

// Pins the two sound texts: the first names the format or codec, the second the source, with
// format words added for some types. The source names come through a callback, and the test also
// checks when that callback is used.
TEST_F(StatusTextsTest, AudioFormatAndSource)
{
    // The first text has the same caption and hint in every row. The second has its own hint,
    // since its caption may use the short source name or lose words.
    struct AudioCase {
        const char* what;
        std::function<void()> setup;
        AudioSourceNames source;
        const char *first, *second, *secondHint;
        bool sourceAsked;
    };
    // The short name goes into a caption that also carries format words, as in "Mic, 64 kbps, 44
    // kHz". The hint, and a caption with the source alone, use the long name.
    const AudioSourceNames mic{"Mic", "Microphone (USB)"};
    // Types that can go without sound need AudioRec, or they show "No audio" and leave the source
    // unasked; types 4, 9, 10, 12 and 14 need no such switch. MP3 sound reads a different step
    // setting for AVI, MP3 and MOV output, so each of these rows sets its own. The monitor row
    // needs 26 * 7 = 182 px and loses its first word, which keeps the "(2)" at the end visible.
    // Empty source names turn into "None".
    const AudioCase cases[] = {
        {"AVI without audio", [] { CapTypeCode = 1; }, mic, "No audio", "", "", false},
        {"AVI PCM", [] { CapTypeCode = 1, AudioRec = true, UseMp3InAvi = false,
                         SetWave(AviWaveFormat, 1, 2, 44100, 16, 176400); },
         mic, "PCM-44100,16,S", "Microphone (USB)", "Microphone (USB)", true},
        {"AVI MP3 step 6", [] { CapTypeCode = 1, AudioRec = true, UseMp3InAvi = true, Mp3Bitrate = 128,
                                Mp3EncModeAvi = 6, SetWave(Mp3WaveFormat, 0x55, 2, 44100, 0, 16000); },
         mic, "MP3-128k,44100,S(General)", "Microphone (USB)", "Microphone (USB)", true},
        {"MP3 type step 3, mono, no AudioRec needed",
         [] { CapTypeCode = 9, Mp3Bitrate = 64, Mp3EncModeMp3 = 3, SetWave(Mp3WaveFormat, 0x55, 1, 22050, 0, 8000); },
         mic, "MP3-64k,22050,M(Quality)", "Microphone (USB)", "Microphone (USB)", true},
        {"WAVE", [] { CapTypeCode = 4, SetWave(AviWaveFormat, 1, 1, 8000, 8, 8000); }, mic, "PCM-8000,8,M",
         "Microphone (USB)", "Microphone (USB)", true},
        {"WMV with format words",
         [] { CapTypeCode = 3, AudioRec = true, AsfAudioCodecName = "WMA 9", AsfAudioFormatName = "64 kbps, 44 kHz"; },
         mic, "WMA 9", "Mic, 64 kbps, 44 kHz", "Microphone (USB), 64 kbps, 44 kHz", true},
        {"WMV without audio", [] { CapTypeCode = 3, AsfAudioCodecName = "WMA 9"; }, mic, "No audio", "", "", false},
        {"TQMX", [] { CapTypeCode = 8, AudioRec = true; }, mic, "PCM-44100,16,S", "Microphone (USB)",
         "Microphone (USB)", true},
        {"Ogg", [] { CapTypeCode = 10, OggBitrate = 160, SetWave(OggWaveFormat, 1, 1, 48000, 16, 96000); }, mic,
         "Ogg-160k,48000,M", "Microphone (USB)", "Microphone (USB)", true},
        {"RM", [] { CapTypeCode = 11, AudioRec = true, RmAudioCodecName = "Cook",
                    SetWave(RmWaveFormat, 1, 2, 44100, 16, 176400); },
         mic, "Cook", "Mic, 44100,16,Stereo", "Microphone (USB), 44100,16,Stereo", true},
        {"MOV as MP3", [] { CapTypeCode = 14, MovAudioCodecType = 0x74616D33 /* tam3 */, Mp3Bitrate = 128, Mp3EncModeMov = 7,
                            SetWave(Mp3WaveFormat, 0x55, 2, 48000, 0, 16000); },
         mic, "MP3-128k,48000,S(Fast)", "Microphone (USB)", "Microphone (USB)", true},
        {"MOV other codec", [] { CapTypeCode = 13, AudioRec = true, MovAudioCodecType = 0x6D703461,
                                 MovAudioCodecName = "AAC", SetWave(MovWaveFormat, 1, 1, 22050, 8, 22050); },
         mic, "AAC", "Mic, 22050,8,Mono", "Microphone (USB), 22050,8,Mono", true},
        {"no source names", [] { CapTypeCode = 12, RmAudioCodecName = "Cook",
                                 SetWave(RmWaveFormat, 1, 2, 44100, 16, 176400); },
         {}, "Cook", "None, 44100,16,Stereo", "None, 44100,16,Stereo", true},
        {"a repeated monitor name keeps its number", [] { CapTypeCode = 4; },
         {"MonitorOfNullOutput(2)", "Monitor of Null Output (2)"}, "PCM-44100,16,S", "of Null Output (2)",
         "Monitor of Null Output (2)", true},
        {"no source, no second text", [] { CapTypeCode = 4; }, {}, "PCM-44100,16,S", "None", "None", true},
        {"pictures have no audio", [] { CapTypeCode = 6, AudioRec = true; }, mic, "", "", "", false},
    };
    for (const AudioCase& c : cases) {
        ResetSettingsToDefaults();
        AudioRec = false;
        // Rows that set no format themselves, such as the repeated monitor name, expect the 44100
        // Hz 16-bit stereo written here.
        SetWave(AviWaveFormat, 1, 2, 44100, 16, 176400);
        c.setup();
        bool asked = false;
        // The callback records that it was called, so a row can demand that the source is not
        // looked up when its name would not be shown.
        const AudioDisplayTexts t = AudioDisplayText(kMaxWidth, SevenPxPerChar, [&] {
            asked = true;
            return c.source;
        });
        EXPECT_EQ(t.first.caption, c.first) << c.what;
        EXPECT_EQ(t.first.hint, c.first) << c.what;
        EXPECT_EQ(t.second.caption, c.second) << c.what;
        EXPECT_EQ(t.second.hint, c.secondHint) << c.what;
        EXPECT_EQ(asked, c.sourceAsked) << c.what;
    }

    // The Windows Media codec name is fitted, for WMA always.
    ResetSettingsToDefaults();
    CapTypeCode = 5;
    AsfAudioCodecName = "Windows Media Audio 9.2 Lossless";
    // The name is 32 characters or 224 px, then 168 px without "Windows", which is still over 162,
    // and 126 px once "Media" is gone too.
    const AudioDisplayTexts t = AudioDisplayText(kMaxWidth, SevenPxPerChar, [] { return AudioSourceNames{}; });
    EXPECT_EQ(t.first.caption, "Audio 9.2 Lossless");
    EXPECT_EQ(t.first.hint, "Windows Media Audio 9.2 Lossless");
}

// Pins the frame size text, its menu counterpart and the record mode word for the various output
// types.
TEST_F(StatusTextsTest, FrameSizeAndRecordMode)
{
    CapAreaWidth = 640;
    CapAreaHeight = 480;
    // Percentages are held in thousandths, so 50000 is 50 %. At 12500 the two texts differ on
    // purpose of the table: the caption cuts 12.5 to 12, the menu rounds it to 13. Resample type 0
    // ignores the percentage and shows 100, type 1 uses it, and type 2 shows the target width. The
    // sound types 4, 5, 9 and 10 have no size text, while type 12 still has one.
    const struct {
        int32_t type, resampleType, percent, width;
        const char* text; // nullptr: the caption is emptied
        const char* menu;
    } cases[] = {
        {1, 0, 0, 0, "640x480 (100%)", "100 %"},    {1, 1, 50000, 0, "640x480 (50%)", "50 %"},
        {6, 1, 40000, 0, "640x480 (40%)", "40 %"},  {13, 1, 12500, 0, "640x480 (12%)", "13 %"},
        {1, 2, 0, 800, "640x480 (W=800)", "W = 800"}, {4, 0, 0, 0, nullptr, "100 %"},
        {5, 0, 0, 0, nullptr, "100 %"},              {9, 0, 0, 0, nullptr, "100 %"},
        {10, 0, 0, 0, nullptr, "100 %"},             {12, 0, 0, 0, "640x480 (100%)", "100 %"},
    };
    for (const auto& c : cases) {
        // All four settings the texts vary by are assigned for each row, so no reset is needed
        // between rows, and the capture area set above stays in force.
        CapTypeCode = c.type;
        ResampleType = c.resampleType;
        ResamplePercent = c.percent;
        ResampleWidth = c.width;
        const std::optional<std::string> text = SaveSizeText();
        EXPECT_EQ(text.has_value(), c.text != nullptr) << c.type;
        // EXPECT_EQ does not end the test on a mismatch, so both sides are checked again before
        // either is dereferenced.
        if (text && c.text) {
            EXPECT_EQ(*text, c.text) << c.type;
        }
        EXPECT_EQ(SaveSizeMenuText(), c.menu) << c.percent;
    }

    // The audio flag matters only where a type can hold both: types 1 and 13 change between V and
    // V:A. Sound types give A even with the flag off, and picture types give V even with it on.
    const struct {
        int32_t type;
        bool audio;
        const char* text;
    } modes[] = {{1, true, "RECORD V:A"}, {1, false, "RECORD V"}, {13, true, "RECORD V:A"}, {8, false, "RECORD V"},
                 {4, false, "RECORD A"},  {14, true, "RECORD A"}, {12, false, "RECORD A"},  {6, true, "RECORD V"},
                 {7, false, "RECORD V"}};
    for (const auto& m : modes)
        EXPECT_EQ(RecordModeText(m.type, m.audio), m.text) << m.type;
}

} // namespace
