// The binding engine on a small form of its own: the four steps, the
// guard around every row, and what out-of-range values become.
#include "options/PageBinding.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/FormLoader.h"
#include "platform/vcl/StdControls.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// Runs binding rows through load, save, compare and reset, checking the controls and the variables
// behind them. The first fixture builds a whole group and passes it to the group functions. The
// second wraps one row in a group to load and save it, and calls the row's own compare and default
// functions directly. Rows refer to the caller's variables, so a test sets a variable before a
// load and reads it after a save. PageFlags remembers which group ids were loaded: a second load
// with the same flags does nothing, and a save without a load stores nothing.
constexpr const char* kLayout = R"(
object Fixture: TForm
  object Box: TCheckBox Caption = 'Box' end
  object Group: TRadioGroup Items = ('a' 'b' 'c') end
  object Rate: TCSpinEdit MinValue = 1 MaxValue = 60 end
  object Edit: TEdit end
end
)";

class PageBindingTest : public ::testing::Test {
protected:
    plat::TForm form{nullptr};
    opt::PageFlags flags;
    // These starting values differ from the defaults given in Table (false, 0 and 15), so both
    // sub-pages count as changed right after a load.
    bool box = true;
    int32_t group = 2;
    int32_t rate = 25;
    std::string text = "  name.wav  ";
    int loads = 0;

    void SetUp() override { form.LoadLayout(kLayout, "fixture", plat::HandlerTable{}); }

    // The range choice reaches the Group row alone. The rows refer to this fixture's members, so
    // the returned group must not outlive the fixture.
    opt::PageGroup Table(opt::OutOfRange range = opt::OutOfRange::Fallback)
    {
        opt::PageGroup g{3, "fixture", {}};
        g.rows.push_back(opt::OnLoad([this](plat::TForm&) { ++loads; }));
        g.rows.push_back(opt::Check("Box", box, false, "PageA"));
        // A row that fails does not stop the rows after it.
        g.rows.push_back(opt::OnLoad([](plat::TForm&) { throw std::runtime_error("refused"); }));
        g.rows.push_back(opt::Radio("Group", group, 0, range, "PageB"));
        g.rows.push_back(opt::Spin("Rate", rate, 15, true, "PageB"));
        g.rows.push_back(opt::TrimmedText("Edit", text));
        g.rows.push_back(opt::Check("Missing", box, false)); // no such control
        return g;
    }
    plat::TCheckBox* Box() { return form.Find<plat::TCheckBox>("Box"); }
    plat::TRadioGroup* Group() { return form.Find<plat::TRadioGroup>("Group"); }
    plat::TSpinEdit* Rate() { return form.Find<plat::TSpinEdit>("Rate"); }
};

TEST_F(PageBindingTest, LoadsOnceGuardedAndSavesOnlyWhenLoaded)
{
    const opt::PageGroup g = Table();
    EXPECT_TRUE(opt::SaveGroup(g, form, flags).empty()); // never loaded: nothing stored
    EXPECT_EQ(rate, 25);
    // The failure count is not reset between tests, so the test measures the increase across its
    // own two loads.
    const int failures = opt::GuardFailures();
    EXPECT_TRUE(opt::LoadGroup(g, form, flags));
    EXPECT_FALSE(opt::LoadGroup(g, form, flags));
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(opt::GuardFailures() - failures, 2); // the throwing row and the missing control
    EXPECT_TRUE(Box()->Checked());
    EXPECT_EQ(Group()->ItemIndex(), 2);
    EXPECT_EQ(Rate()->Value(), 25);
    // The row trims on load: the stored text has two blanks at each end, and the control gets none
    // of them.
    EXPECT_EQ(form.Find<plat::TEdit>("Edit")->Text(), "name.wav");
    Box()->SetChecked(false);
    Rate()->SetValue(40);
    // The missing control's row could not store its value: the caller hears of it.
    const std::vector<std::string> failed = opt::SaveGroup(g, form, flags);
    // The throwing row is not reported here, because it acts on load and has nothing to store.
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_NE(failed[0].find("Missing"), std::string::npos) << failed[0];
    // The Missing row is bound to the same variable, but it fails without storing, so the value
    // seen here came from the Box control.
    EXPECT_FALSE(box);
    EXPECT_EQ(rate, 40);
    EXPECT_EQ(text, "name.wav");
}

TEST_F(PageBindingTest, DamagedValuesReachTheControlsInRange)
{
    // The group has items 0 to 2. Fallback turns both 7 and -3 into the row's default 0. Clamp
    // turns 7 into 2 and -3 into -1, which means no item chosen. Keep leaves the control as it
    // was.
    struct Case {
        opt::OutOfRange range;
        int32_t stored;
        int shown;
    } cases[] = {
        {opt::OutOfRange::Fallback, 7, 0}, {opt::OutOfRange::Fallback, -3, 0}, {opt::OutOfRange::Clamp, 7, 2},
        {opt::OutOfRange::Clamp, -3, -1},  {opt::OutOfRange::Keep, 9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // New flags for each case; with shared ones the second case would not load at all.
        opt::PageFlags fresh;
        // Gives Keep a known choice to preserve: stored 9 must leave item 1 selected.
        Group()->SetItemIndex(1);
        group = c.stored;
        rate = 999;
        opt::LoadGroup(Table(c.range), form, fresh);
        EXPECT_EQ(Group()->ItemIndex(), c.shown);
        // 999 is above the layout's MaxValue, so the control ends at 60 whatever the radio row's
        // range choice.
        EXPECT_EQ(Rate()->Value(), 60);
    }
}

TEST_F(PageBindingTest, DiffersAndDefaultLookAtTheVisibleSubPageOnly)
{
    const opt::PageGroup g = Table();
    opt::LoadGroup(g, form, flags);
    EXPECT_TRUE(opt::GroupDiffers(g, form, "PageA")); // box checked, default off
    // Group shows 2 against default 0, and Rate shows 25 against 15.
    EXPECT_TRUE(opt::GroupDiffers(g, form, "PageB"));
    opt::DefaultGroup(g, form, "PageA");
    EXPECT_FALSE(opt::GroupDiffers(g, form, "PageA"));
    EXPECT_EQ(Group()->ItemIndex(), 2) << "PageB's rows keep their values";
    opt::DefaultGroup(g, form, "PageB");
    EXPECT_FALSE(opt::GroupDiffers(g, form, "PageB"));
    EXPECT_EQ(Rate()->Value(), 15);
    EXPECT_EQ(Group()->ItemIndex(), 0);
}

// The row kinds of the irregular pages, on a form of their own.
constexpr const char* kKindsLayout = R"(
object Kinds: TForm
  object Kbps: TCSpinEdit MinValue = 1 MaxValue = 100000 end
  object Speed: TTrackBar Min = 0 Max = 10 end
  object Mode: TRadioGroup Items = ('seven' 'six' 'three') end
  object Codec: TComboBox end
  object Auto: TCheckBox Caption = 'Auto' end
  object Setup: TButton Caption = 'Set' end
  object Rate: TCSpinEdit MinValue = 1 MaxValue = 100000 end
end
)";

class PageRowKindsTest : public ::testing::Test {
protected:
    plat::TForm form{nullptr};
    void SetUp() override
    {
        form.LoadLayout(kKindsLayout, "kinds", plat::HandlerTable{});
        // The numbers are the items' data, which the ComboData rows match against. Spelling out
        // the first pair's type is what lets the braced list be deduced.
        for (auto [text, data] : {std::pair{"first", 40}, {"second", 17}, {"third", 5}})
            Codec()->AddItem(text, data);
    }
    plat::TComboBox* Codec() { return form.Find<plat::TComboBox>("Codec"); }
    // One step of one row, guarded as the engine runs it.
    static opt::PageGroup One(opt::BindingRow row) { return opt::PageGroup{1, "kinds", {std::move(row)}}; }
    void Load(const opt::BindingRow& row)
    {
        // A fresh flag set lets the same row be loaded again and again.
        opt::PageFlags fresh;
        opt::LoadGroup(One(row), form, fresh);
    }
    void Save(const opt::BindingRow& row)
    {
        opt::PageFlags loaded;
        // The id must equal the one given in One. Otherwise the save would be skipped and still
        // return an empty list, so the check would pass with nothing stored.
        loaded.Set(1);
        EXPECT_TRUE(opt::SaveGroup(One(row), form, loaded).empty());
    }
};

TEST_F(PageRowKindsTest, ScaledSpinShowsUnitsAndStoresNeverBelowItsFloor)
{
    int32_t bps = 2000000;
    const opt::BindingRow row = opt::SpinScaled("Kbps", bps, 1000, 50000);
    Load(row);
    EXPECT_EQ(form.Find<plat::TSpinEdit>("Kbps")->Value(), 2000);
    EXPECT_FALSE(row.differs) << "not compared";
    // Shown units are multiplied by 1000, then raised to the floor of 50000: 30 gives 30000 and is
    // stored as 50000, while 51 is stored as 51000.
    for (auto [shown, stored] : {std::pair{30, 50000}, {50, 50000}, {51, 51000}, {640, 640000}}) {
        form.Find<plat::TSpinEdit>("Kbps")->SetValue(shown);
        Save(row);
        EXPECT_EQ(bps, stored) << shown;
    }
}

TEST_F(PageRowKindsTest, TrackRefusesAPositionOffItsRange)
{
    // The position is the stored value divided by 10. 110 gives 11 and -10 gives -1, both outside
    // the track's 0 to 10, so the fallback 4 is shown instead.
    struct Case {
        int32_t stored;
        int shown;
    } cases[] = {{70, 7}, {0, 0}, {100, 10}, {110, 4}, {-10, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        int32_t speed = c.stored;
        const opt::BindingRow row = opt::Track("Speed", speed, 10, [] { return 4; });
        Load(row);
        EXPECT_EQ(form.Find<plat::TTrackBar>("Speed")->Position(), c.shown);
        EXPECT_EQ(row.differs(form), c.shown != 4);
        Save(row);
        // Saving writes back what is shown, so a stored 110 becomes 40.
        EXPECT_EQ(speed, c.shown * 10);
        row.setDefault(form);
        EXPECT_EQ(form.Find<plat::TTrackBar>("Speed")->Position(), 4);
    }
}

TEST_F(PageRowKindsTest, RadioItemsStandForTheirValues)
{
    // Items stand for 7, 6 and 3 in that order. 5 and 0 match none of them, so item 0 is chosen
    // and the save replaces them with 7.
    struct Case {
        uint16_t stored;
        int item;
        uint16_t saved;
    } cases[] = {{7, 0, 7}, {6, 1, 6}, {3, 2, 3}, {5, 0, 7}, {0, 0, 7}};
    auto* mode = form.Find<plat::TRadioGroup>("Mode");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        uint16_t step = c.stored;
        const opt::BindingRow row = opt::RadioItems("Mode", step, {7, 6, 3}, 0);
        Load(row);
        EXPECT_EQ(mode->ItemIndex(), c.item);
        EXPECT_EQ(row.differs(form), c.item != 0);
        Save(row);
        EXPECT_EQ(step, c.saved);
    }
    // A flag as two items; no item chosen stores the default item's value.
    bool tracking = true;
    const opt::BindingRow flag = opt::RadioItems("Mode", tracking, {0, 1}, 0, {}, false);
    Load(flag);
    EXPECT_EQ(mode->ItemIndex(), 1);
    // The last argument, false, leaves the row without a compare function, so callers must test
    // for one before calling it.
    EXPECT_FALSE(flag.differs);
    mode->SetItemIndex(-1);
    Save(flag);
    EXPECT_FALSE(tracking);
}

TEST_F(PageRowKindsTest, ComboDataSelectsByTheItemsValues)
{
    // The items' data are 40, 17 and 5, so stored 5 selects item 2. 99 matches nothing and ends on
    // item 1, be it the default 17 or the choice made before the load.
    struct Case {
        std::optional<int32_t> def;
        int32_t stored;
        int item; // -1: the list keeps its choice (the second item)
    } cases[] = {{17, 5, 2}, {17, 99, 1}, {std::nullopt, 99, 1}, {std::nullopt, 40, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Codec()->SetItemIndex(1);
        int32_t id = c.stored;
        const opt::BindingRow row = opt::ComboData("Codec", id, {.valueOf = {}, .def = c.def});
        Load(row);
        EXPECT_EQ(Codec()->ItemIndex(), c.item);
        // Without a default there is nothing to compare with, so the row has no compare function.
        EXPECT_EQ(bool(row.differs), c.def.has_value());
        Save(row);
        EXPECT_EQ(id, int32_t(Codec()->ItemData(c.item)));
    }
    // Through a key of the data; nothing chosen stores `none`; an empty list keeps the setting.
    int32_t id = 10;
    // The key doubles each item's data to 80, 34 and 10, so id 10 selects item 2 and default 34
    // selects item 1.
    const opt::BindingRow keyed =
        opt::ComboData("Codec", id, {.valueOf = [](std::int64_t d) { return std::optional<int32_t>(int32_t(d) * 2); },
                                     .def = 34, .none = -7});
    Load(keyed);
    EXPECT_EQ(Codec()->ItemIndex(), 2);
    EXPECT_TRUE(keyed.differs(form));
    keyed.setDefault(form);
    EXPECT_EQ(Codec()->ItemIndex(), 1);
    EXPECT_FALSE(keyed.differs(form));
    Codec()->SetItemIndex(-1);
    Save(keyed);
    EXPECT_EQ(id, -7);
    Codec()->ClearItems();
    id = 3;
    Save(keyed);
    EXPECT_EQ(id, 3);
}

TEST_F(PageRowKindsTest, EnablingCheckEnablesAndGreysItsControls)
{
    // Setup is enabled while Auto is checked, and Rate while it is unchecked.
    const opt::Enabling e{"Auto", {"Setup"}, {"Rate"}};
    auto* setup = form.Find<plat::TControl>("Setup");
    auto* rate = form.Find<plat::TControl>("Rate");
    int followed = 0;
    for (bool stored : {true, false}) {
        SCOPED_TRACE(stored);
        bool automatic = stored;
        const opt::BindingRow row = opt::EnablingCheck(e, automatic, true, [&] { ++followed; });
        Load(row);
        EXPECT_EQ(setup->Enabled(), stored);
        EXPECT_EQ(rate->Enabled(), !stored);
        // Rate's colour has to change together with its enabled state.
        EXPECT_EQ(rate->Color(), stored ? static_cast<int32_t>(0xFF00000Fu) : static_cast<int32_t>(0xFF000005u));
        EXPECT_EQ(row.differs(form), !stored);
        row.setDefault(form);
        EXPECT_TRUE(setup->Enabled());
        EXPECT_FALSE(rate->Enabled());
        form.Find<plat::TCheckBox>("Auto")->SetChecked(false);
        Save(row);
        EXPECT_FALSE(automatic);
    }
    // Two passes with one load and one default each make four calls; unchecking the box in code
    // and saving add none.
    EXPECT_EQ(followed, 4) << "after each load and each default";
}

} // namespace
