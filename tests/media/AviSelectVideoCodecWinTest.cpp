// The compressor choice dialog over a scripted set of compressors, driven
// offscreen through its controls: which compressors it lists, what it shows
// for the record it was given, what OK writes field by field and that Cancel
// writes nothing, and how failing compressors and foreign state blocks are
// handled.
#include "media/AviSelectVideoCodecWin.h"

#include "core/LanguageFile.h"
#include "media/CompressOptions.h"
#include "platform/Platform.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/DialogsFake.h"
#include "platform/system/RecordingSystem.h"
#include "platform/vcl/StdControls.h"
#include "platform/vfw/CodecState.h"
#include "platform/vfw/FakeVideoCodecs.h"
#include "support/LayoutFaults.h"
#include "support/LongTexts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>
#include <functional>
#include <memory>

namespace {

using plat::FakeCodecScript;
using plat::MakeFourCC;

// Owns the state block its options point to and frees it at the end. Copying is deleted because
// two records would free the same block. The values 1234 and 5 are markers that the OK test looks
// for again after the dialog has written the record.
struct Record {
    AVICOMPRESSOPTIONS o{};
    Record() = default;
    Record(uint32_t handler, uint32_t quality, uint32_t keyEvery, uint32_t flags, std::vector<uint8_t> state = {})
    {
        o.fccType = MakeFourCC("vids");
        o.fccHandler = handler;
        o.dwQuality = quality;
        o.dwKeyFrameEvery = keyEvery;
        o.dwFlags = flags;
        o.dwBytesPerSecond = 1234;
        o.dwInterleaveEvery = 5;
        // An empty state leaves the pointer null and the size 0, the form a record without a
        // compressor state has.
        if (!state.empty()) {
            AllocCompressParms(o.lpParms, uint32_t(state.size()));
            std::memcpy(o.lpParms, state.data(), state.size());
            o.cbParms = uint32_t(state.size());
        }
    }
    // Frees whatever block the record holds by now, which after OK can be one the dialog put
    // there.
    ~Record() { FreeCompressParms(o.lpParms); }
    Record(const Record&) = delete;
    // Returns a copy of the bytes, so tests compare contents and not pointers; no block gives an
    // empty vector.
    std::vector<uint8_t> State() const { return o.lpParms ? std::vector<uint8_t>(o.lpParms, o.lpParms + o.cbParms) : std::vector<uint8_t>{}; }
};

// State blocks made here for one handler differ in the bitrate alone, which lets a test tell the
// stored block (600000) from the one left by configuring (900000).
std::vector<uint8_t> Vcst(const char* handler, uint32_t bitrate)
{
    plat::CodecSettings s;
    s.bitrate = bitrate;
    return plat::EncodeCodecState(MakeFourCC(handler[0], handler[1], handler[2], handler[3]), s);
}

// Sets up five scripted compressors of which two reach the dialog's list; the others are there to
// be filtered out. XVID is added first, so it is both scripts[0] and entry 0 of the list, and
// several tests rely on that.
class CodecDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::RecordingSystem::Folders folders;
        folders.exe = testsupport::BinDir() + "/";
        m_system.SetFolders(folders);
        // The English texts are loaded because captions and messages are compared with them.
        LanguageFile = LanguageDir() + "English.ini";
        LoadLanguageFile();

        FakeCodecScript x;
        x.handler = MakeFourCC("XVID");
        x.description = "XviD MPEG-4 Codec";
        // Quality and temporal support enable the quality bar and the key-frame controls; MJPG
        // below has the first flag only, so its key-frame controls stay off.
        x.flags = plat::VIDCF_QUALITY | plat::VIDCF_TEMPORAL;
        x.defaultQuality = 7500;
        x.defaultKeyRate = 300;
        x.hasConfigure = true;
        x.hasAbout = true;
        x.stateSize = uint32_t(plat::kCodecStateSize);
        // The fake reports this block once it has been configured.
        x.stateAfterConfigure = Vcst("xvid", 900000);
        m_codecs.Add(x);

        // Nothing but handler and description is set here, and the list test expects the entry to
        // be left out.
        FakeCodecScript asv;
        asv.handler = MakeFourCC("ASV1");
        asv.description = "ASUS Video";
        m_codecs.Add(asv);

        FakeCodecScript yuvOnly;
        yuvOnly.handler = MakeFourCC("yv12");
        yuvOnly.description = "Planar only";
        // No bit depth is accepted, so no sample frame can be compressed and the entry must not be
        // listed.
        yuvOnly.compressBits = {};
        m_codecs.Add(yuvOnly);

        FakeCodecScript closed;
        closed.handler = MakeFourCC("gone");
        closed.description = "Does not open";
        // A compressor that cannot be opened must be skipped without spoiling the rest of the
        // list.
        closed.opens = false;
        m_codecs.Add(closed);

        FakeCodecScript mjpg;
        mjpg.handler = MakeFourCC("MJPG");
        mjpg.description = "Motion JPEG";
        mjpg.flags = plat::VIDCF_QUALITY;
        mjpg.defaultQuality = 8500;
        mjpg.compressBits = {16}; // the last of the three sample frames
        m_codecs.Add(mjpg);
    }

    // Builds the dialog without showing it. The record is handed over before the list is filled,
    // because filling also selects the entry that matches it. OK writes into the target, so it
    // must outlive the window; null means there is no record to start from.
    std::unique_ptr<TAviSelectVideoCodecWin> Make(AVICOMPRESSOPTIONS* target)
    {
        auto w = std::make_unique<TAviSelectVideoCodecWin>(nullptr);
        w->SetInputFormat(target);
        w->FillAndSelect();
        return w;
    }
    std::vector<std::string> Texts(const TAviSelectVideoCodecWin& w)
    {
        std::vector<std::string> out;
        for (int i = 0; i < w.CodecList->ItemCount(); ++i)
            out.push_back(w.CodecList->Item(i));
        return out;
    }

    void TearDown() override { CloseLanguageFile(); }

    plat::RecordingSystem m_system;
    plat::FakeVideoCodecs m_codecs;
    plat::FakeDialogs m_dialogs;
    // Declared last because it holds the addresses of the fakes above: members are destroyed in
    // reverse order, so this one goes before the objects it points to.
    plat::ScopedPlatform m_platform{{.system = &m_system, .dialogs = &m_dialogs, .videoCodecs = &m_codecs}};
};

} // namespace

// The shipped texts show as laid out; long texts get the room they need;
// either way nothing is cut and nothing overlaps.
TEST_F(CodecDialog, TextsFitTheWindow)
{
    for (const bool longTexts : {false, true}) {
        // A fresh folder for each round, so the first round sees the shipped texts and the second
        // one the long texts.
        testsupport::LongTextsFolder texts;
        if (longTexts)
            texts.Use(m_system);
        Record target(MakeFourCC("XVID"), 7500, 300, 0);
        std::unique_ptr<TAviSelectVideoCodecWin> w = Make(&target.o);
        testsupport::ExpectTextsFit(*w, longTexts);
    }
}

TEST_F(CodecDialog, ListsWhatCompressesASampleFramePlusUncompressed)
{
    auto w = Make(nullptr);
    EXPECT_EQ(w->Caption(), "Select Video Compression");
    EXPECT_EQ(w->ClientWidth(), 583);
    EXPECT_EQ(w->ClientHeight(), 439);
    using V = std::vector<std::string>;
    // Three of the five scripted compressors are missing, and the uncompressed entry comes last
    // although no script provides it.
    EXPECT_EQ(Texts(*w), (V{"XviD MPEG-4 Codec", "Motion JPEG", "Uncompressed (Full Frames)"}));
    ASSERT_EQ(w->ItemCount(), 3);
    EXPECT_EQ(w->Item(0)->handler, MakeFourCC("xvid")) << "handlers are lower case";
    EXPECT_EQ(w->Item(1)->handler, MakeFourCC("mjpg"));
    EXPECT_EQ(w->Item(2)->handler, MakeFourCC("DIB ")) << "except the uncompressed one";
    EXPECT_EQ(m_codecs.openInstances, 0) << "every compressor is closed again";

    // No target: the first entry with its compressor's defaults.
    EXPECT_EQ(w->SelectedIndex(), 0);
    EXPECT_TRUE(w->QualityBar->Enabled());
    // The bar runs on hundredths of the record's scale: 7500 / 100 = 75.
    EXPECT_EQ(w->QualityBar->Position(), 75);
    EXPECT_EQ(w->QualityValue->Caption(), "75");
    EXPECT_TRUE(w->KeyframeChk->Enabled());
    EXPECT_TRUE(w->KeyframeChk->Checked());
    EXPECT_TRUE(w->KeyframeValue->Enabled());
    EXPECT_EQ(w->KeyframeValue->Caption(), "300");
    EXPECT_TRUE(w->BtnCodecDefault->Enabled());
    EXPECT_TRUE(w->BtnConfigure->Enabled());
    EXPECT_TRUE(w->BtnAbout->Enabled());

    // Quality only: key frames off; no configure or about.
    w->CodecList->SetItemIndex(1);
    // The click handler is called by hand because it is what refreshes the controls for the newly
    // chosen entry.
    w->CodecListClick(w->CodecList);
    EXPECT_TRUE(w->QualityBar->Enabled());
    EXPECT_EQ(w->QualityBar->Position(), 85);
    EXPECT_FALSE(w->KeyframeChk->Enabled());
    EXPECT_FALSE(w->KeyframeValue->Enabled());
    EXPECT_FALSE(w->BtnConfigure->Enabled());
    EXPECT_FALSE(w->BtnAbout->Enabled());

    w->CodecList->SetItemIndex(2);
    w->CodecListClick(w->CodecList);
    for (plat::TControl* off : std::initializer_list<plat::TControl*>{w->QualityBar, w->KeyframeChk, w->KeyframeValue,
                                                                      w->BtnCodecDefault, w->BtnConfigure, w->BtnAbout})
        EXPECT_FALSE(off->Enabled()) << off->Name();
}

TEST_F(CodecDialog, TargetSelectsItsEntryAndOkWritesTheRecordFieldByField)
{
    // Bit 4 in the flags stands for key frames: the second round clears the box and finds 8 left
    // of 4 | 8.
    Record target(MakeFourCC("xvid"), 9999, 40, 4 | 8, Vcst("xvid", 600000));
    // The steps are queued before the dialog is shown, since the call that shows it returns only
    // once the window has been closed.
    m_dialogs.QueueModal([](plat::ModalWindow& window) {
        auto* w = dynamic_cast<TAviSelectVideoCodecWin*>(&window);
        ASSERT_NE(w, nullptr);
        // The global points to the window while it is open and is null again after the call.
        EXPECT_EQ(AviSelectVideoCodecWin, w);
        EXPECT_EQ(w->SelectedIndex(), 0);
        // The division by 100 drops the remainder, so 9999 is not rounded up to 100.
        EXPECT_EQ(w->QualityBar->Position(), 99) << "9999 shows as 99";
        EXPECT_EQ(w->KeyframeValue->Caption(), "40");
        w->QualityBar->SetPosition(60);
        w->KeyframeValue->SetCaption("30");
        w->OkBtn->Click();
    });
    EXPECT_EQ(ShowAviSelectVideoCodecWin(nullptr, target.o), plat::mrOk);
    EXPECT_EQ(AviSelectVideoCodecWin, nullptr);
    EXPECT_EQ(target.o.fccType, MakeFourCC("vids"));
    EXPECT_EQ(target.o.fccHandler, MakeFourCC("xvid"));
    // The bar's 60 is written back as 60 * 100.
    EXPECT_EQ(target.o.dwQuality, 6000u);
    EXPECT_EQ(target.o.dwKeyFrameEvery, 30u);
    EXPECT_EQ(target.o.dwFlags, 4u | 8u);
    EXPECT_EQ(target.o.dwBytesPerSecond, 1234u) << "copied from the target, not touched";
    EXPECT_EQ(target.o.dwInterleaveEvery, 5u);
    EXPECT_EQ(target.State(), Vcst("xvid", 600000)) << "the state block travels with the choice";

    // Key frames off and a key-frame text that is no number.
    m_dialogs.QueueModal([](plat::ModalWindow& window) {
        auto* w = dynamic_cast<TAviSelectVideoCodecWin*>(&window);
        w->KeyframeChk->SetChecked(false);
        w->KeyframeValue->SetCaption("3x");
        w->OkBtn->Click();
    });
    EXPECT_EQ(ShowAviSelectVideoCodecWin(nullptr, target.o), plat::mrOk);
    EXPECT_EQ(target.o.dwFlags, 8u);
    // A text that is not a number gives 15, and the interval is written even though key frames are
    // switched off.
    EXPECT_EQ(target.o.dwKeyFrameEvery, 15u);
    EXPECT_TRUE(m_dialogs.AllAnswersUsed());
}

TEST_F(CodecDialog, OtherChoicesAndCancelWritesNothing)
{
    struct Case {
        const char* what;
        uint32_t handler;
        int selected;
    };
    // The comparison is exact, so "XVID" does not match the listed "xvid", and "yv12" exists but
    // was filtered out. Both fall back to the first entry, while "DIB " finds the uncompressed one
    // at index 2.
    for (const Case& k : {Case{"upper case matches nothing", MakeFourCC("XVID"), 0},
                          Case{"unlisted compressor", MakeFourCC("yv12"), 0},
                          Case{"uncompressed", MakeFourCC("DIB "), 2}}) {
        SCOPED_TRACE(k.what);
        Record target(k.handler, 5000, 12, 4);
        m_dialogs.QueueModal([&](plat::ModalWindow& window) {
            auto* w = dynamic_cast<TAviSelectVideoCodecWin*>(&window);
            EXPECT_EQ(w->SelectedIndex(), k.selected);
            w->CancelBtn->Click();
        });
        EXPECT_EQ(ShowAviSelectVideoCodecWin(nullptr, target.o), plat::mrCancel);
        // The target's 5000, 12 and 4 differ from the first entry's defaults of 7500 and 300, so
        // an unwanted write would show.
        EXPECT_EQ(target.o.fccHandler, k.handler);
        EXPECT_EQ(target.o.dwQuality, 5000u);
        EXPECT_EQ(target.o.dwKeyFrameEvery, 12u);
        EXPECT_EQ(target.o.dwFlags, 4u);
        EXPECT_EQ(target.o.lpParms, nullptr);
    }
    // Uncompressed with OK gives the target's own values back.
    Record raw(MakeFourCC("DIB "), 5000, 12, 4);
    // Even with OK, the uncompressed entry brings no settings of its own, so the record's quality,
    // interval and flags come back unchanged.
    m_dialogs.QueueModal([](plat::ModalWindow& window) { dynamic_cast<TAviSelectVideoCodecWin&>(window).OkBtn->Click(); });
    EXPECT_EQ(ShowAviSelectVideoCodecWin(nullptr, raw.o), plat::mrOk);
    EXPECT_EQ(raw.o.fccHandler, MakeFourCC("DIB "));
    EXPECT_EQ(raw.o.dwQuality, 5000u);
    EXPECT_EQ(raw.o.dwKeyFrameEvery, 12u);
    EXPECT_EQ(raw.o.dwFlags, 4u);
}

TEST_F(CodecDialog, ConfigureHandsTheStoredStateOverAndKeepsTheNewOne)
{
    Record target(MakeFourCC("xvid"), 7500, 300, 4, Vcst("xvid", 600000));
    auto w = Make(&target.o);
    w->BtnConfigureClick(w->BtnConfigure);
    auto given = m_codecs.CallsOf("setstate");
    // Exactly one call: the block is handed over once for one press of Configure.
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0].data, Vcst("xvid", 600000)) << "the stored state reaches the compressor first";
    w->OkBtnClick(w->OkBtn);
    // The new block reaches the record only through OK; until then it belongs to the dialog's
    // entry.
    EXPECT_EQ(target.State(), Vcst("xvid", 900000)) << "the state after configuring";
    EXPECT_TRUE(m_dialogs.MessageBoxes().empty());

    // Configuring opens the compressor again, and it has to be closed afterwards as well.
    EXPECT_EQ(m_codecs.openInstances, 0);
}

TEST_F(CodecDialog, AFailedConfigureKeepsTheEntrysStateAndSaysSo)
{
    struct Case {
        const char* what;
        std::function<void(FakeCodecScript&)> script;
        bool said;
        const char* key;
    };
    // ICERR_UNSUPPORTED counts as the user cancelling and stays silent. The other three show a
    // message, each under its own language key.
    for (const Case& k : {Case{"cancelled", [](FakeCodecScript& s) { s.configureResult = plat::ICERR_UNSUPPORTED; }, false, ""},
                          Case{"does not open", [](FakeCodecScript& s) { s.opens = false; }, true, "OpenFailed"},
                          Case{"configure fails", [](FakeCodecScript& s) { s.configureResult = plat::ICERR_ERROR; }, true, "ConfigureFailed"},
                          Case{"reports no state", [](FakeCodecScript& s) { s.stateSize = 0; s.stateAfterConfigure.clear(); }, true, "StateFailed"}}) {
        SCOPED_TRACE(k.what);
        Record target(MakeFourCC("xvid"), 7500, 300, 4, Vcst("xvid", 600000));
        // The window is built while the script still works, otherwise the compressor would not be
        // listed. The script is changed for the Configure click alone and restored before OK.
        auto w = Make(&target.o);
        const FakeCodecScript saved = m_codecs.scripts[0];
        k.script(m_codecs.scripts[0]);
        // The fake keeps its messages across the cases, so the check compares with the count
        // before the click.
        const size_t boxes = m_dialogs.MessageBoxes().size();
        // An answer is queued only when a message is due, because one left over would fail the
        // AllAnswersUsed check at the end.
        if (k.said)
            m_dialogs.QueueButton(plat::IDOK);
        w->BtnConfigure->Click();
        m_codecs.scripts[0] = saved;
        w->OkBtn->Click();
        // Whatever went wrong, OK still writes the block the record came with, not an empty or
        // half-changed one.
        EXPECT_EQ(target.State(), Vcst("xvid", 600000));
        ASSERT_EQ(m_dialogs.MessageBoxes().size(), boxes + (k.said ? 1 : 0));
        if (k.said) {
            EXPECT_EQ(m_dialogs.MessageBoxes().back().text,
                      "XviD MPEG-4 Codec\n" + LangStr("CodecDialog", k.key));
        }
    }
    EXPECT_TRUE(m_dialogs.AllAnswersUsed());
    EXPECT_EQ(m_codecs.openInstances, 0);
}

TEST_F(CodecDialog, StoredStateThatDoesNotFitIsNotHandedOver)
{
    // One byte more and one byte less than the right size show that the length must match exactly.
    // The third case has the right length but belongs to another handler.
    std::vector<uint8_t> tooLong = Vcst("xvid", 600000);
    tooLong.push_back(0);
    std::vector<uint8_t> tooShort = Vcst("xvid", 600000);
    tooShort.pop_back();
    struct Case {
        const char* what;
        std::vector<uint8_t> state;
    };
    for (const Case& k : {Case{"too long", tooLong}, Case{"too short", tooShort},
                          Case{"another compressor's", Vcst("divx", 600000)}}) {
        SCOPED_TRACE(k.what);
        // Calls from the previous case are cleared, so an empty list below speaks for this case
        // alone.
        m_codecs.calls.clear();
        Record target(MakeFourCC("xvid"), 7500, 300, 4, k.state);
        auto w = Make(&target.o);
        EXPECT_EQ(w->Item(0)->options.cbParms, 0u) << "dropped when the entry takes the record";
        w->BtnConfigureClick(w->BtnConfigure);
        EXPECT_TRUE(m_codecs.CallsOf("setstate").empty());
        // OK without configuring writes the choice without the foreign block.
        Record again(MakeFourCC("xvid"), 7500, 300, 4, k.state);
        auto d = Make(&again.o);
        d->OkBtnClick(d->OkBtn);
        EXPECT_EQ(again.o.cbParms, 0u);
        EXPECT_EQ(again.o.lpParms, nullptr);
    }
    // The counterpart to the refusals: the right handler with the exact size does fit. The
    // temporary vector lives until the end of the whole expression, so its data pointer stays
    // valid during the call.
    EXPECT_TRUE(CodecStateFits(*m_codecs.Open(MakeFourCC("vidc"), MakeFourCC("xvid"), plat::CodecMode::Compress),
                               MakeFourCC("xvid"), Vcst("xvid", 1).data(), uint32_t(plat::kCodecStateSize)));
}

TEST_F(CodecDialog, DefaultBringsBackTheCompressorsOwnSettings)
{
    // The flags are 0, so the key-frame box starts cleared although the record has an interval of
    // 10.
    Record target(MakeFourCC("xvid"), 2000, 10, 0, Vcst("xvid", 600000));
    auto w = Make(&target.o);
    EXPECT_EQ(w->QualityBar->Position(), 20);
    EXPECT_FALSE(w->KeyframeChk->Checked());
    w->BtnCodecDefault->Click();
    EXPECT_EQ(w->QualityBar->Position(), 75);
    EXPECT_TRUE(w->KeyframeChk->Checked());
    EXPECT_EQ(w->KeyframeValue->Caption(), "300");
    // The stored block goes too, otherwise the old bitrate would survive a return to the defaults.
    EXPECT_EQ(w->Item(0)->options.cbParms, 0u);
    w->BtnAbout->Click();
    EXPECT_EQ(m_codecs.CallsOf("about").size(), 1u);
}
