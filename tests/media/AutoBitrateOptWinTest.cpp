// The automatic bit-rate dialog, loaded from its layout offscreen and driven
// through its controls: what it shows for each format, how a level change
// and the example size update it, and what OK and Cancel store.
#include "media/AutoBitrateOptWin.h"

#include "core/LanguageFile.h"
#include "core/Settings.h"
#include "platform/Platform.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/DialogsFake.h"
#include "platform/vcl/StdControls.h"
#include "platform/system/RecordingSystem.h"
#include "support/LayoutFaults.h"
#include "support/LongTexts.h"

#include <QApplication>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// One line of the list as text, so that a single comparison covers a whole row. The caption fills
// column 0 and the other four fields fill columns 1 to 4 in this order.
struct Row {
    std::string caption, size, key, bitrate, smoothness;
    bool operator==(const Row&) const = default;
};

// gtest prints a Row through this operator when a comparison fails. It has to stay in Row's own
// namespace, where argument-dependent lookup finds it; otherwise a mismatch would show up as raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Row& r)
{
    return os << "{" << r.caption << "|" << r.size << "|" << r.key << "|" << r.bitrate << "|" << r.smoothness << "}";
}

// Sub-items count from 0 after the caption, so a sub-item's index is one less than its column: the
// bit rate is sub-item 2 but column 3 for ColumnWidth.
Row RowOf(const plat::TListView* list, int i)
{
    return {list->ItemCaption(i), list->SubItem(i, 0), list->SubItem(i, 1), list->SubItem(i, 2), list->SubItem(i, 3)};
}

// Reads the width from the Qt widget behind the list. A list that is not backed by a QTreeWidget
// gives -1, which matches no expected width, so the check fails instead of following a null
// pointer.
int ColumnWidth(const plat::TListView* list, int column)
{
    auto* tree = qobject_cast<QTreeWidget*>(list->Widget());
    return tree ? tree->columnWidth(column) : -1;
}

// The dialog takes its levels and the capture size from global settings, so the fixture saves them
// before each test and puts them back afterwards. Without that, a level stored by one test would
// become the starting level of the next.
class AutoBitrateDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TearDown reads these back by index, so the order here and the indexes there must change
        // together.
        m_saved = {AsfAutoBpsLevel, RmAutoBpsLevel, MovAutoBpsLevel, AviAutoBpsLevel, CapAreaWidth, CapAreaHeight};
        // 1280 x 720 is the size of row 8, the row the tests expect to be selected unless they set
        // another capture area before Make.
        CapAreaWidth = 1280;
        CapAreaHeight = 720;
    }
    void TearDown() override
    {
        AsfAutoBpsLevel = m_saved[0];
        RmAutoBpsLevel = m_saved[1];
        MovAutoBpsLevel = m_saved[2];
        AviAutoBpsLevel = m_saved[3];
        CapAreaWidth = m_saved[4];
        CapAreaHeight = m_saved[5];
    }
    // Builds the dialog without showing it. Levels and capture size must be set before this call,
    // because the tests expect them to be in the controls as soon as it returns.
    std::unique_ptr<TAutoBitrateOptWin> Make(int format)
    {
        auto w = std::make_unique<TAutoBitrateOptWin>(nullptr);
        w->InitForFormat(format);
        return w;
    }
    plat::FakeDialogs m_dialogs;
    // Holds the address of m_dialogs, so it is declared after it: members are destroyed in reverse
    // order, and the platform goes before the dialogs it points to.
    plat::ScopedPlatform m_platform{{.dialogs = &m_dialogs}};
    std::array<int32_t, 6> m_saved{};
};

} // namespace

// The shipped texts show as laid out; long texts get the room they need;
// either way nothing is cut and nothing overlaps, for each format's rows.
TEST_F(AutoBitrateDialog, TextsFitTheWindow)
{
    // Declared before the platform that points to it, so that it outlives it. The inner platform
    // names the fixture's dialogs again, next to the system used for the language texts.
    plat::RecordingSystem system;
    plat::ScopedPlatform withTexts{{.system = &system, .dialogs = &m_dialogs}};
    testsupport::InEachLanguage(system, [&](bool longTexts) {
        // A new dialog is made for each format inside the callback, so its texts are loaded under
        // the language just set. The temporary lives until the end of the full expression, which
        // covers the whole check.
        for (int format : {kAutoBpsAvi, kAutoBpsAsf, kAutoBpsRm, kAutoBpsMov})
            testsupport::ExpectTextsFit(*Make(format), longTexts, ", format " + std::to_string(format));
    });
}

TEST_F(AutoBitrateDialog, AviFormatShowsVideoRowsAtItsLevel)
{
    // Any level but 5 leaves the Default button enabled, which is checked further down.
    AviAutoBpsLevel = 3;
    auto w = Make(kAutoBpsAvi);
    EXPECT_EQ(w->Caption(), "AVI Video Auto Options");
    EXPECT_EQ(w->BpsTypeGp->Caption(), "AVI Bitrate");
    EXPECT_EQ(w->ClientWidth(), 586);
    EXPECT_EQ(w->ClientHeight(), 465);
    EXPECT_EQ(w->BorderStyle(), plat::bsSingle);
    EXPECT_EQ(w->Level(), 3);
    ASSERT_EQ(w->AutoOptionList->ItemCount(), 12);
    // The rates are the level 3 column of the video table, 370 for the smallest size and 11100 for
    // the largest. This format has no smoothness, so that sub-item stays empty.
    EXPECT_EQ(RowOf(w->AutoOptionList, 0), (Row{"Video", "~ 320 x 240", "10 sec", "370 kbps", ""}));
    EXPECT_EQ(RowOf(w->AutoOptionList, 8), (Row{"Video", "~ 1280 x 720", "6 sec", "4400 kbps", ""}));
    EXPECT_EQ(RowOf(w->AutoOptionList, 11), (Row{"Video", "~ 1920 x 1200", "5 sec", "11100 kbps", ""}));
    // The capture area is the example, and its row is selected.
    EXPECT_EQ(w->UserSizeWidth->Value(), 1280);
    EXPECT_EQ(w->UserSizeHeight->Value(), 720);
    EXPECT_EQ(w->AutoOptionList->ItemIndex(), 8);
    EXPECT_EQ(w->UserSizeKeyIntervalV->Caption(), "6");
    EXPECT_EQ(w->UserSizeBitrateV->Caption(), "4400");
    // With video rows only there is one value per line, so the screen values and both column
    // headings are hidden.
    for (plat::TLabel* hidden : {w->VideoColLab, w->ScreenColLab, w->UserSizeKeyIntervalS, w->UserSizeBitrateS})
        EXPECT_FALSE(hidden->Visible()) << hidden->Name();
    EXPECT_TRUE(w->DefaultBut->Enabled());
    // Codec and smoothness collapse; size, key frame and bit rate widen.
    const std::vector<int> widths = {1, 120, 110, 105, 1};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(ColumnWidth(w->AutoOptionList, c), widths[size_t(c)]) << "column " << c;
    // The button captions come from the language file.
    EXPECT_EQ(w->DefaultBut->Caption(), LangStr("QX_Update_11", "ButtonDefault"));
    EXPECT_EQ(w->Ok->Caption(), LangStr("Common", "OkButton"));
    EXPECT_EQ(w->Cancel->Caption(), LangStr("Common", "CancelButton"));
}

TEST_F(AutoBitrateDialog, WindowsMediaFormatAddsScreenRowsAndColumns)
{
    AsfAutoBpsLevel = 5;
    // 3000 is the upper limit of the spin edits, so this is the largest example: 9,000,000 pixels
    // against 2,304,000 in the last row.
    CapAreaWidth = 3000;
    CapAreaHeight = 3000;
    auto w = Make(kAutoBpsAsf);
    EXPECT_EQ(w->Caption(), "ASF Video Auto Options");
    EXPECT_EQ(w->BpsTypeGp->Caption(), "ASF Bitrate");
    // The 12 video rows come first and the 12 screen rows follow for the same sizes, so size i is
    // at index i for video and 12 + i for screen.
    ASSERT_EQ(w->AutoOptionList->ItemCount(), 24);
    EXPECT_EQ(RowOf(w->AutoOptionList, 0), (Row{"Video", "~ 320 x 240", "10 sec", "520 kbps", "75"}));
    EXPECT_EQ(RowOf(w->AutoOptionList, 3), (Row{"Video", "~ 640 x 480", "9 sec", "2100 kbps", "85"}));
    EXPECT_EQ(RowOf(w->AutoOptionList, 12), (Row{"Screen", "~ 320 x 240", "4 sec", "90 kbps", "100"}));
    EXPECT_EQ(RowOf(w->AutoOptionList, 23), (Row{"Screen", "~ 1920 x 1200", "3 sec", "950 kbps", "100"}));
    for (plat::TLabel* shown : {w->VideoColLab, w->ScreenColLab, w->UserSizeKeyIntervalS, w->UserSizeBitrateS})
        EXPECT_TRUE(shown->Visible()) << shown->Name();
    // Beyond the last row: its keys, and bit rates that still grow.
    EXPECT_EQ(w->AutoOptionList->ItemIndex(), 11);
    EXPECT_EQ(w->UserSizeKeyIntervalV->Caption(), "5");
    // The example is computed from its own area and not copied from the selected row, which would
    // give 15500. The area is about 3.9 times as large, and so is the rate.
    EXPECT_EQ(w->UserSizeBitrateV->Caption(), "60700");
    EXPECT_EQ(w->UserSizeKeyIntervalS->Caption(), "3");
    EXPECT_EQ(w->UserSizeBitrateS->Caption(), "3600");
    EXPECT_FALSE(w->DefaultBut->Enabled()) << "level 5 is the default";
    EXPECT_EQ(ColumnWidth(w->AutoOptionList, 0), 120);
    EXPECT_EQ(ColumnWidth(w->AutoOptionList, 4), 90); // wide enough for its header
}

TEST_F(AutoBitrateDialog, LevelAndExampleChangesUpdateWhatIsShown)
{
    MovAutoBpsLevel = 5;
    auto w = Make(kAutoBpsMov);
    EXPECT_EQ(w->Caption(), "MOV Video Auto Options");
    ASSERT_EQ(w->AutoOptionList->ItemIndex(), 8);

    // Setting the index is enough to refill the list and recompute the example; nothing else is
    // called before the checks.
    w->BpsTypeGp->SetItemIndex(9);
    EXPECT_EQ(w->AutoOptionList->ItemIndex(), 8) << "the selection survives the refill";
    EXPECT_EQ(RowOf(w->AutoOptionList, 0).bitrate, "2300 kbps");
    EXPECT_EQ(w->UserSizeBitrateV->Caption(), "27600");
    EXPECT_TRUE(w->DefaultBut->Enabled());

    // The example follows either spin edit without moving the selection.
    w->UserSizeWidth->SetValue(640);
    // Both edits are set before the check, since after the first one the example is still 640 x
    // 720. At 640 x 480 and level 9 the rate is 9200, the value of row 3, while row 8 stays
    // selected.
    w->UserSizeHeight->SetValue(480);
    EXPECT_EQ(w->UserSizeKeyIntervalV->Caption(), "9");
    EXPECT_EQ(w->UserSizeBitrateV->Caption(), "9200");
    EXPECT_EQ(w->AutoOptionList->ItemIndex(), 8);
    w->UserSizeWidth->SetValue(50);
    EXPECT_EQ(w->UserSizeWidth->Value(), 100) << "the spin edits keep to 100..3000";

    // Goes back from level 9 to 5, which disables the button again and refills the list: row 0
    // drops from 2300 to 520.
    w->DefaultBut->Click();
    EXPECT_EQ(w->Level(), 5);
    EXPECT_FALSE(w->DefaultBut->Enabled());
    EXPECT_EQ(RowOf(w->AutoOptionList, 0).bitrate, "520 kbps");

    // Enter in a spin edit is swallowed, other keys pass.
    for (plat::TSpinEdit* spin : {w->UserSizeWidth, w->UserSizeHeight}) {
        // The handler is called directly below, so an unset one has to end the test here.
        ASSERT_TRUE(spin->OnKeyPress);
        char enter = 13, digit = '7';
        // The key is passed by reference, and the handler swallows it by setting it to 0.
        spin->OnKeyPress(spin, enter);
        spin->OnKeyPress(spin, digit);
        EXPECT_EQ(enter, 0);
        EXPECT_EQ(digit, '7');
    }
}

TEST_F(AutoBitrateDialog, StoredLevelOutsideTheGroupSelectsTheDefault)
{
    // 42 matches no entry of the group, so the dialog falls back to level 5 and not to an empty
    // selection.
    RmAutoBpsLevel = 42;
    auto w = Make(kAutoBpsRm);
    EXPECT_EQ(w->Caption(), "RM Video Auto Options");
    EXPECT_EQ(w->Level(), 5);
    EXPECT_FALSE(w->DefaultBut->Enabled());

    // A format number without rows of its own still gives a working dialog, with general captions
    // and an empty list.
    auto other = Make(7);
    EXPECT_EQ(other->Caption(), "Video Auto Options");
    EXPECT_EQ(other->BpsTypeGp->Caption(), "Bitrate");
    EXPECT_EQ(other->AutoOptionList->ItemCount(), 0);
}

TEST_F(AutoBitrateDialog, OkStoresTheLevelOfItsFormatAndCancelNothing)
{
    struct Case {
        int format;
        int32_t* setting;
    };
    for (const Case& k : {Case{kAutoBpsAsf, &AsfAutoBpsLevel}, Case{kAutoBpsRm, &RmAutoBpsLevel},
                          Case{kAutoBpsMov, &MovAutoBpsLevel}, Case{kAutoBpsAvi, &AviAutoBpsLevel}}) {
        SCOPED_TRACE(k.format);
        // All four start from the same level, so a 7 found later can only come from this OK.
        AsfAutoBpsLevel = RmAutoBpsLevel = MovAutoBpsLevel = AviAutoBpsLevel = 4;
        // The answer is queued first, because the Show call runs it while the window is open and
        // returns only after a button has closed it.
        m_dialogs.QueueModal([](plat::ModalWindow& window) {
            auto* w = dynamic_cast<TAutoBitrateOptWin*>(&window);
            ASSERT_NE(w, nullptr);
            // The global pointer is set only while the dialog is up; after the call it is null
            // again.
            EXPECT_EQ(AutoBitrateOptWin, w);
            EXPECT_EQ(w->Level(), 4);
            w->BpsTypeGp->SetItemIndex(7);
            w->Ok->Click();
        });
        EXPECT_EQ(ShowAutoBitrateOptWin(nullptr, k.format), plat::mrOk);
        EXPECT_EQ(AutoBitrateOptWin, nullptr);
        EXPECT_EQ(*k.setting, 7);
        // Counts the settings that now hold 7. A count of 1, together with the check above, shows
        // that the other three were left alone.
        int stored = 0;
        for (int32_t v : {AsfAutoBpsLevel, RmAutoBpsLevel, MovAutoBpsLevel, AviAutoBpsLevel})
            stored += v == 7;
        EXPECT_EQ(stored, 1) << "only the format's own setting";

        m_dialogs.QueueModal([](plat::ModalWindow& window) {
            auto* w = dynamic_cast<TAutoBitrateOptWin*>(&window);
            ASSERT_NE(w, nullptr);
            // Picks a level other than the stored 7, so a Cancel that stored it would be noticed.
            w->BpsTypeGp->SetItemIndex(1);
            w->Cancel->Click();
        });
        EXPECT_EQ(ShowAutoBitrateOptWin(nullptr, k.format), plat::mrCancel);
        EXPECT_EQ(*k.setting, 7);
    }
    // Fails if a queued answer was never used, that is, if a dialog did not open.
    EXPECT_TRUE(m_dialogs.AllAnswersUsed());
}
