// The settings and about windows of the libavcodec compressors, worked as a
// user works them (through the scripted dialog services): an option changed
// in the MPEG-4 and H.264 settings windows reaches the recorded file, as
// ffprobe reads it, and survives the compressor-state store's file.
#include "media/CodecConfigureWin.h"

#include "core/CompConfig.h"
#include "core/LanguageFile.h"
#include "media/AVIFileWriterClass.h"
#include "media/AviSelectVideoCodecWin.h"
#include "media/CompressOptions.h"
#include "platform/Platform.h"
#include "platform/riff/RiffBytes.h"
#include "platform/system/RecordingSystem.h"
#include "platform/vcl/DialogsFake.h"
#include "platform/vcl/StdControls.h"
#include "platform/vfw/CodecState.h"
#include "platform/vfw/VideoCodecs.h"
#include "support/LayoutFaults.h"
#include "support/LongTexts.h"
#include "support/TestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <QApplication>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace avi = plat::avi;
using Bytes = std::vector<uint8_t>;

namespace {

// A 24-bit row takes 64 * 3 = 192 bytes, already a multiple of 4, so there is no padding; the 192
// in Picture is this row size.
constexpr int32_t kWidth = 64, kHeight = 48;

Bytes Format24()
{
    Bytes f(40, 0);
    // The fields written here end at byte 24; the rest of the header stays zero from the vector.
    plat::riff::FieldWriter(f.data())
        .u32(40)
        .i32(kWidth)
        .i32(kHeight)
        .u16(1)
        .u16(24)
        .u32(0)
        .u32(uint32_t(plat::DibImageSize(kWidth, kHeight, 24)));
    return f;
}

// A picture whose content moves from frame to frame.
Bytes Picture(int n)
{
    Bytes p(plat::DibImageSize(kWidth, kHeight, 24));
    // The row number times n shifts lower rows further, so the picture changes shape and not just
    // brightness. Byte 192, the start of row 1, is 64 in frame 0 and (1344 + 13 + 1) & 0xFF = 78
    // in frame 1. The content depends on n alone, so files recorded with different settings hold
    // the same pictures.
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = uint8_t((i * 7 + size_t(n) * 13 + (i / 192) * size_t(n)) & 0xFF);
    return p;
}

// Packets of the video stream as ffprobe reads them: how many, how many keys.
struct Packets {
    int count = 0, keys = 0;
};
Packets ReadPackets(const std::string& file)
{
    // ffprobe prints one line of flags for each packet, and a key frame's line begins with K.
    const testsupport::ProcessResult r = testsupport::RunProgram(
        {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags", "-of", "csv=p=0", file});
    Packets p;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) {
            ++p.count;
            p.keys += line[0] == 'K';
        }
    return p;
}

// The array reference accepts four-letter literals only. No state block is set, so the compressor
// starts from its own defaults. Key frames are on with an interval of 300, which 20 test frames
// never reach.
AVICOMPRESSOPTIONS Record(const char (&handler)[5])
{
    AVICOMPRESSOPTIONS o{};
    o.fccType = plat::MakeFourCC("vids");
    o.fccHandler = plat::MakeFourCC(handler);
    o.dwQuality = 7500;
    o.dwKeyFrameEvery = 300;
    o.dwFlags = 4 | 8;
    return o;
}

class CodecSettingsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::RecordingSystem::Folders folders;
        folders.exe = testsupport::BinDir() + "/";
        m_system.SetFolders(folders);
        LanguageFile = LanguageDir() + "English.ini";
        LoadLanguageFile();
    }
    void TearDown() override
    {
        // These records do not free their blocks themselves. Doing it here also covers a test that
        // an assertion ended early.
        for (AVICOMPRESSOPTIONS* o : {&m_first, &m_again})
            FreeCompressParms(o->lpParms);
        CloseLanguageFile();
    }

    // The settings window of the record's compressor: `work` runs while it shows.
    CodecConfigureResult Configure(AVICOMPRESSOPTIONS& record, std::function<void(TCodecConfigureWin&)> work)
    {
        // Queued first because ConfigureCompressor returns only after the window closes; the work
        // passed in therefore has to end with a click on OK or Cancel.
        m_dialogs.QueueModal([work](plat::ModalWindow& window) {
            auto* w = dynamic_cast<TCodecConfigureWin*>(&window);
            ASSERT_NE(w, nullptr);
            work(*w);
        });
        return ConfigureCompressor(record, nullptr);
    }

    // 20 frames through the AVIFile writer; the file's name.
    std::string RecordFile(const AVICOMPRESSOPTIONS& record, const std::string& name)
    {
        const std::string path = m_dir.file(name);
        const Bytes format = Format24();
        TAVIFileWriterClass w;
        // These are EXPECT checks because ASSERT returns without a value and cannot be used in a
        // function that returns the name.
        EXPECT_EQ(w.Open(path), avi::AVIERR_OK);
        EXPECT_EQ(w.CreateVideoStream(&record, format.data(), format.size(), 30000, kWidth, kHeight), avi::AVIERR_OK);
        for (int i = 0; i < 20; ++i) {
            const Bytes p = Picture(i);
            EXPECT_EQ(w.WriteVideoFrame(p.data(), uint32_t(p.size())), avi::AVIERR_OK) << i;
        }
        // The file is closed before its name is handed out, so ffprobe reads a finished one.
        EXPECT_TRUE(w.Close().Ok());
        return path;
    }

    // The state kept in the store's file, read back by a new store (a restart).
    void StoreAndReload(const AVICOMPRESSOPTIONS& from, AVICOMPRESSOPTIONS& into)
    {
        {
            // The first store is gone before the second is created, so what the second one
            // remembers can only have come from the file.
            TCompConfig store(m_dir.str());
            ASSERT_EQ(store.StoreState(from.fccHandler, from.cbParms, from.lpParms), TCompConfig::StoreResult::Done);
        }
        TCompConfig restarted(m_dir.str());
        ASSERT_TRUE(restarted.LoadFromFile());
        const TCompConfig::Entry* e = restarted.Remembered(from.fccHandler);
        ASSERT_NE(e, nullptr);
        // Record takes a literal only, so a placeholder is passed and replaced by the real handler
        // on the next line.
        into = Record("xxxx");
        into.fccHandler = from.fccHandler;
        // The block is allocated at the remembered size first, because RecallState fills memory
        // the caller provides.
        AllocCompressParms(into.lpParms, e->Size);
        into.cbParms = e->Size;
        ASSERT_EQ(restarted.RecallState(into.fccHandler, into.cbParms, into.lpParms), TCompConfig::StoreResult::Done);
    }

    CodecDialogsWin m_windows;
    plat::RecordingSystem m_system;
    plat::FakeDialogs m_dialogs;
    // These are the real libavcodec compressors and not a script, which is why the recorded files
    // can be checked with ffprobe.
    std::unique_ptr<plat::IVideoCodecs> m_codecs = plat::CreateAvVideoCodecs(nullptr);
    // Last of the platform members, so it is destroyed before the services it points to.
    plat::ScopedPlatform m_platform{{.system = &m_system, .dialogs = &m_dialogs, .videoCodecs = m_codecs.get(),
                                    .codecDialogs = &m_windows}};
    testsupport::TempDir m_dir;
    AVICOMPRESSOPTIONS m_first{}, m_again{};
};

} // namespace

// The shipped texts show as laid out; long texts get the room they need;
// either way nothing is cut and nothing overlaps, an option with a list of
// choices chosen.
TEST_F(CodecSettingsWindow, TextsFitTheWindow)
{
    for (const bool longTexts : {false, true}) {
        testsupport::LongTextsFolder texts;
        if (longTexts)
            texts.Use(m_system);
        // The record can be overwritten in the second round without losing a block, because the
        // first round ended with Cancel and left it without one.
        m_first = Record("xvid");
        ASSERT_EQ(Configure(m_first,
                            [&](TCodecConfigureWin& w) {
                                // motion_est is an option with a list of choices, so the layout is
                                // checked with that list in place.
                                ASSERT_TRUE(w.SelectOption("motion_est"));
                                testsupport::ExpectTextsFit(w, longTexts);
                                w.CancelBtn->Click();
                            }),
                  CodecConfigureResult::Cancelled);
    }
}

TEST_F(CodecSettingsWindow, AnMpeg4OptionSetInTheWindowReachesTheFileAndSurvivesARestart)
{
    m_first = Record("xvid");
    const Packets plain = ReadPackets(RecordFile(m_first, "plain.avi"));
    ASSERT_EQ(plain.count, 20);
    // The reference value: without the option only the first of the 20 pictures is a key frame, so
    // the 20 found later are the option's doing.
    EXPECT_EQ(plain.keys, 1);

    // A scene-change threshold far below zero: every picture a key frame.
    ASSERT_EQ(Configure(m_first,
                        [](TCodecConfigureWin& w) {
                            ASSERT_TRUE(w.SelectOption("sc_threshold"));
                            EXPECT_EQ(w.DefaultLabel->Caption(), LangStr("CodecConfigure", "Default") + " 0");
                            EXPECT_NE(w.RangeLabel->Caption().find("-2147483648 .. 2147483647"), std::string::npos)
                                << w.RangeLabel->Caption();
                            w.EnterValue("-1000000000");
                            // The entered text becomes the option's value with this click, which
                            // the next line confirms.
                            w.BtnSetValue->Click();
                            EXPECT_EQ(w.SelectedOption()->value, "-1000000000");
                            w.OkBtn->Click();
                        }),
              CodecConfigureResult::Done);
    // The block is longer than the fixed state size because it now carries the option as well.
    ASSERT_GT(m_first.cbParms, plat::kCodecStateSize);
    const Packets keyed = ReadPackets(RecordFile(m_first, "keyed.avi"));
    EXPECT_EQ(keyed.count, 20);
    EXPECT_EQ(keyed.keys, 20);

    StoreAndReload(m_first, m_again);
    // This recording uses the reloaded record, so the option has passed through the store's file
    // before it reaches the encoder.
    const Packets again = ReadPackets(RecordFile(m_again, "again.avi"));
    EXPECT_EQ(again.keys, 20) << "the reloaded state carries the option";
    EXPECT_TRUE(m_dialogs.AllAnswersUsed());
}

TEST_F(CodecSettingsWindow, AnH264ProfileChosenInTheWindowReachesTheFileAndSurvivesARestart)
{
    // The encoder depends on how libavcodec was built, so the test is skipped where it is missing.
    if (!avcodec_find_encoder_by_name("libx264"))
        GTEST_SKIP() << "no libx264";
    m_first = Record("h264");
    // The default must differ from the profile chosen below, otherwise the later check would pass
    // without the setting having any effect.
    EXPECT_NE(testsupport::FfprobeEntry(RecordFile(m_first, "plain.avi"), "v:0", "stream=profile"), "Constrained Baseline");
    ASSERT_EQ(Configure(m_first,
                        [](TCodecConfigureWin& w) {
                            ASSERT_TRUE(w.SelectOption("profile"));
                            w.EnterValue("baseline");
                            w.OkBtn->Click(); // entered, not set yet: OK takes it
                        }),
              CodecConfigureResult::Done);
    const std::string file = RecordFile(m_first, "baseline.avi");
    // The option's value is "baseline", while ffprobe reports the stream that results as
    // Constrained Baseline.
    EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=profile"), "Constrained Baseline");
    EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=codec_name"), "h264");

    StoreAndReload(m_first, m_again);
    EXPECT_EQ(testsupport::FfprobeEntry(RecordFile(m_again, "again.avi"), "v:0", "stream=profile"),
              "Constrained Baseline");
}

// A refused value is said and keeps the window open; Cancel gives the
// compressor back what it had, so the record stays as it was.
TEST_F(CodecSettingsWindow, ARefusedValueIsSaidAndCancelKeepsTheRecord)
{
    m_first = Record("xvid");
    // One answer for the one message expected; the valid value entered later must not raise
    // another.
    m_dialogs.QueueButton(plat::IDOK);
    ASSERT_EQ(Configure(m_first,
                        [](TCodecConfigureWin& w) {
                            ASSERT_TRUE(w.SelectOption("mpeg_quant"));
                            w.EnterValue("7");
                            w.OkBtn->Click();
                            // A modal result of 0 means that OK did not close the window, so the
                            // refused entry can still be corrected.
                            EXPECT_EQ(w.ModalResult(), 0) << "still open";
                            // The refused 7 has not replaced the value the option had before.
                            EXPECT_EQ(w.SelectedOption()->value, "0");
                            ASSERT_TRUE(w.SelectOption("sc_threshold"));
                            // This value is accepted and set, so the Cancel that follows has a
                            // real change to throw away.
                            w.EnterValue("-5");
                            w.BtnSetValue->Click();
                            w.CancelBtn->Click();
                        }),
              CodecConfigureResult::Cancelled);
    // The record never had a block and still has none: neither the refused nor the accepted value
    // has reached it.
    EXPECT_EQ(m_first.cbParms, 0u);
    EXPECT_EQ(m_first.lpParms, nullptr);
    ASSERT_EQ(m_dialogs.MessageBoxes().size(), 1u);
    EXPECT_NE(m_dialogs.MessageBoxes()[0].text.find(LangStr("CodecConfigure", "Refused")), std::string::npos);
    EXPECT_NE(m_dialogs.MessageBoxes()[0].text.find("mpeg_quant = 7"), std::string::npos);
}

// The codec dialog offers Configure and About for the libavcodec
// compressors; About names the encoder, the library's version and licence.
TEST_F(CodecSettingsWindow, TheCodecDialogOffersConfigureAndAbout)
{
    AVICOMPRESSOPTIONS target = Record("xvid");
    TAviSelectVideoCodecWin dialog(nullptr);
    dialog.SetInputFormat(&target);
    dialog.FillAndSelect();
    ASSERT_NE(dialog.SelectedItem(), nullptr);
    EXPECT_EQ(dialog.SelectedItem()->handler, plat::MakeFourCC("xvid"));
    EXPECT_TRUE(dialog.BtnConfigure->Enabled());
    EXPECT_TRUE(dialog.BtnAbout->Enabled());
    // About shows a message box, which needs a queued answer.
    m_dialogs.QueueButton(plat::IDOK);
    dialog.BtnAbout->Click();
    ASSERT_EQ(m_dialogs.MessageBoxes().size(), 1u);
    const std::string about = m_dialogs.MessageBoxes()[0].text;
    EXPECT_NE(about.find("XviD MPEG-4 Codec"), std::string::npos) << about;
    EXPECT_NE(about.find("mpeg4"), std::string::npos) << about;
    // The licence text is asked from the linked library itself, so the check holds for whichever
    // build is in use.
    EXPECT_NE(about.find(avcodec_license()), std::string::npos) << about;
    // The dot ends the major number, so a longer number that starts with the same digits cannot
    // match.
    EXPECT_NE(about.find("libavcodec " + std::to_string(LIBAVCODEC_VERSION_MAJOR) + "."), std::string::npos) << about;
    // The uncompressed entry has neither.
    dialog.CodecList->SetItemIndex(dialog.ItemCount() - 1);
    // The last entry is the uncompressed one. The handler is called directly to refresh the
    // buttons after the index was set in code.
    dialog.CodecListClick(dialog.CodecList);
    EXPECT_FALSE(dialog.BtnConfigure->Enabled());
    EXPECT_FALSE(dialog.BtnAbout->Enabled());
    // This record is local to the test, so TearDown does not cover it.
    FreeCompressParms(target.lpParms);
}
