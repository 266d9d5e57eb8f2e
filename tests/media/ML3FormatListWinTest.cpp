// The sound format list dialog offscreen: the PCM list and its selection,
// the MP3 list of the encoder, what OK, a double click and Cancel give back,
// and an empty list that keeps the stored format.
#include "media/ML3FormatListWin.h"

#include "media/Mp3VbrEncoderClass.h"
#include "platform/Platform.h"
#include "platform/vcl/DialogsFake.h"
#include "platform/vcl/StdControls.h"

#include "support/BuildTreeSystem.h"
#include "platform/system/RecordingSystem.h"
#include "support/LayoutFaults.h"
#include "support/LongTexts.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <array>
#include <cstring>

namespace {

using plat::riff::WaveFormatEx;

// Derives the dependent fields from the three given ones: 44100 Hz, 2 channels and 16 bits give a
// block of 2 * 16 / 8 = 4 bytes and 176400 bytes a second.
WaveFormatEx Pcm(uint32_t rate, uint16_t channels, uint16_t bits)
{
    WaveFormatEx f;
    f.wFormatTag = 1;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = uint16_t(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

// Compares the whole structure, so a difference in cbSize alone makes two formats unequal.
bool Same(const WaveFormatEx& a, const WaveFormatEx& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Each test queues a lambda that plays the user, then calls the choosing function, which runs the
// lambda on its window. The lambda has to be queued first and has to end the dialog itself through
// OK, a double click or Cancel.
class FormatListDialog : public ::testing::Test {
protected:
    TML3FormatListWin& Shown(plat::ModalWindow& window)
    {
        auto* w = dynamic_cast<TML3FormatListWin*>(&window);
        EXPECT_NE(w, nullptr);
        // The global pointer names the window while it is shown; a later check expects it to be
        // null once the choice is made.
        EXPECT_EQ(ML3FormatListWin, w);
        return *w;
    }
    std::vector<std::string> Texts(const TML3FormatListWin& w)
    {
        std::vector<std::string> out;
        for (int i = 0; i < w.FormatList->ItemCount(); ++i)
            out.push_back(w.FormatList->Item(i));
        return out;
    }
    plat::FakeDialogs m_dialogs;
    testsupport::BuildTreeSystem m_system;
    // Declared last because it takes the addresses of the two members above; it is also destroyed
    // before them.
    plat::ScopedPlatform m_platform{{.system = &m_system, .dialogs = &m_dialogs}};
};

} // namespace

// The shipped texts show as laid out; long texts get the room they need;
// either way nothing is cut and nothing overlaps.
TEST_F(FormatListDialog, TextsFitTheWindow)
{
    plat::RecordingSystem system;
    // Replaces the fixture's system for this test but keeps its dialogs, so lambdas queued on
    // m_dialogs still reach the window.
    plat::ScopedPlatform withTexts{{.system = &system, .dialogs = &m_dialogs}};
    testsupport::InEachLanguage(system, [&](bool longTexts) {
        WaveFormatEx format = Pcm(44100, 2, 16);
        // Queued anew in each pass, since every call of ChoosePcmFormat shows one dialog and uses
        // up one answer.
        m_dialogs.QueueModal([&](plat::ModalWindow& window) {
            TML3FormatListWin& w = Shown(window);
            testsupport::ExpectTextsFit(w, longTexts);
            w.Cancel->Click();
        });
        EXPECT_EQ(ChoosePcmFormat(nullptr, "Sound Format", format), 1);
    });
}

// Three dialogs in a row work on the same format variable, so each starts from what the one before
// left. The result is 0 when a format was taken and 1 after Cancel.
TEST_F(FormatListDialog, PcmListSelectsTheGivenFormatAndOkTakesTheChoice)
{
    WaveFormatEx format = Pcm(44100, 2, 16);
    m_dialogs.QueueModal([&](plat::ModalWindow& window) {
        TML3FormatListWin& w = Shown(window);
        EXPECT_EQ(w.Caption(), "Sound Format") << "the caller's caption, trimmed";
        EXPECT_EQ(w.ClientWidth(), 303);
        EXPECT_EQ(w.ClientHeight(), 285);
        using V = std::vector<std::string>;
        EXPECT_EQ(Texts(w), (V{"PCM, 8000 Hz, 16bit, Stereo", "PCM, 11025 Hz, 16bit, Stereo",
                               "PCM, 22050 Hz, 16bit, Stereo", "PCM, 24000 Hz, 16bit, Stereo",
                               "PCM, 32000 Hz, 16bit, Stereo", "PCM, 44100 Hz, 16bit, Stereo",
                               "PCM, 48000 Hz, 16bit, Stereo"}));
        // Index 5 is the 44100 Hz entry, matching the format passed in.
        EXPECT_EQ(w.FormatList->ItemIndex(), 5);
        w.FormatList->SetItemIndex(2);
        w.Ok->Click();
    });
    EXPECT_EQ(ChoosePcmFormat(nullptr, "  Sound Format ", format), 0);
    EXPECT_TRUE(Same(format, Pcm(22050, 2, 16)));
    // 22050 Hz times 4 bytes a block: the byte rate follows the new choice and is not left over
    // from 44100 Hz.
    EXPECT_EQ(format.nAvgBytesPerSec, 88200u);
    EXPECT_EQ(ML3FormatListWin, nullptr);

    // A double click chooses at once.
    m_dialogs.QueueModal([&](plat::ModalWindow& window) {
        TML3FormatListWin& w = Shown(window);
        w.FormatList->SetItemIndex(6);
        // Calls the handler directly, with no OK click after it, so the handler alone must close
        // the window with the choice taken.
        w.FormatListDblClick(w.FormatList);
    });
    EXPECT_EQ(ChoosePcmFormat(nullptr, "x", format), 0);
    EXPECT_TRUE(Same(format, Pcm(48000, 2, 16)));

    // Cancel after moving the selection changes nothing.
    m_dialogs.QueueModal([&](plat::ModalWindow& window) {
        TML3FormatListWin& w = Shown(window);
        w.FormatList->SetItemIndex(0);
        w.Cancel->Click();
    });
    EXPECT_EQ(ChoosePcmFormat(nullptr, "x", format), 1);
    EXPECT_TRUE(Same(format, Pcm(48000, 2, 16)));
    // Without this a dialog that was not shown would go unnoticed, because the expectations inside
    // its lambda would not run.
    EXPECT_TRUE(m_dialogs.AllAnswersUsed());
}

// The list holds 16 bit stereo at seven rates, so mono, 8 bit and 16000 Hz each miss it by one
// property. The last case has a listed rate, width and channel count but a cbSize of 2, which
// shows that this field takes part in the match.
TEST_F(FormatListDialog, FormatsNotInTheListSelectNothingAndOkWithoutSelectionKeepsThem)
{
    WaveFormatEx extra = Pcm(44100, 2, 16);
    extra.cbSize = 2;
    for (WaveFormatEx given : {Pcm(44100, 1, 16), Pcm(44100, 2, 8), Pcm(16000, 2, 16), extra}) {
        WaveFormatEx format = given;
        m_dialogs.QueueModal([&](plat::ModalWindow& window) {
            TML3FormatListWin& w = Shown(window);
            EXPECT_EQ(w.FormatList->ItemIndex(), -1);
            w.Ok->Click();
            EXPECT_EQ(w.Ok->Tag(), 0) << "OK without a selection does not close";
            // The window is still open after the OK without effect, so Cancel is needed to end it
            // and gives the result 1.
            w.Cancel->Click();
        });
        EXPECT_EQ(ChoosePcmFormat(nullptr, "x", format), 1);
        EXPECT_TRUE(Same(format, given));
    }
}

// The chosen MP3 format comes back in two places: the wave format in the first 18 bytes of the
// block and the bit rate in kbps. Here true means taken, where the PCM function answers 0.
TEST_F(FormatListDialog, Mp3ListOfTheEncoderAndAnEmptyList)
{
    TMp3VbrEncoderClass encoder;
    encoder.BuildMp3FormatList();
    ASSERT_FALSE(encoder.FormatList().empty());
    std::array<uint8_t, 129> block{};
    plat::riff::WriteWaveFormat(block.data(), Pcm(44100, 2, 16), 18);
    uint16_t kbps = 128;
    // Looked up before the dialog opens, so the selection can be compared with the encoder's own
    // index for the same format and bit rate.
    const int stored = encoder.FindFormat(Pcm(44100, 2, 16), 128);
    ASSERT_GE(stored, 0);
    m_dialogs.QueueModal([&](plat::ModalWindow& window) {
        TML3FormatListWin& w = Shown(window);
        EXPECT_EQ(w.Caption(), "MPEG Layer 3 Formats");
        ASSERT_EQ(w.FormatList->ItemCount(), int(encoder.FormatList().size()));
        for (int i = 0; i < w.FormatList->ItemCount(); ++i)
            EXPECT_EQ(w.FormatList->Item(i), encoder.FormatList()[size_t(i)].text);
        EXPECT_EQ(w.FormatList->ItemIndex(), stored);
        EXPECT_EQ(w.FormatList->Item(stored), "44100 Hz, 128 kbps, Stereo");
        // Changes rate, channels and bit rate together, so a part that was not written back would
        // show in the checks after the call.
        w.FormatList->SetItemIndex(encoder.FindFormat(Pcm(22050, 1, 16), 64));
        w.Ok->Click();
    });
    EXPECT_TRUE(ChooseMp3Format(nullptr, encoder, block.data(), kbps));
    EXPECT_EQ(kbps, 64);
    EXPECT_TRUE(Same(plat::riff::ReadWaveFormat(block.data(), 18), Pcm(22050, 1, 16)));

    // No format can be recorded: the list is empty, OK does nothing and
    // the stored format stays.
    TMp3VbrEncoderClass none;
    // Has to be set before the list is built: with each format refused, BuildMp3FormatList leaves
    // nothing to show.
    none.WaveInQuery = [](const WaveFormatEx&) { return false; };
    none.BuildMp3FormatList();
    ASSERT_TRUE(none.FormatList().empty());
    // A copy of all 129 bytes, now holding the 22050 Hz mono choice, so the later comparison also
    // covers the bytes behind the wave format.
    const auto before = block;
    m_dialogs.QueueModal([&](plat::ModalWindow& window) {
        TML3FormatListWin& w = Shown(window);
        EXPECT_EQ(w.FormatList->ItemCount(), 0);
        EXPECT_EQ(w.FormatList->ItemIndex(), -1);
        w.Ok->Click();
        w.FormatListDblClick(w.FormatList);
        // Checked after both the OK click and the double click, so neither may have closed the
        // window on an empty list.
        EXPECT_EQ(w.Ok->Tag(), 0);
        w.Cancel->Click();
    });
    EXPECT_FALSE(ChooseMp3Format(nullptr, none, block.data(), kbps));
    EXPECT_EQ(block, before);
    EXPECT_EQ(kbps, 64);
}
