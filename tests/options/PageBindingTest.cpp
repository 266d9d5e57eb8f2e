// The binding engine on a small form of its own: the four steps, the
// guard around every row, and what out-of-range values become.
#include "options/PageBinding.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/FormLoader.h"
#include "platform/vcl/StdControls.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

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
    bool box = true;
    int32_t group = 2;
    int32_t rate = 25;
    std::string text = "  name.wav  ";
    int loads = 0;

    void SetUp() override { form.LoadLayout(kLayout, "fixture", plat::HandlerTable{}); }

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
    opt::SaveGroup(g, form, flags); // never loaded: nothing stored
    EXPECT_EQ(rate, 25);
    const int failures = opt::GuardFailures();
    EXPECT_TRUE(opt::LoadGroup(g, form, flags));
    EXPECT_FALSE(opt::LoadGroup(g, form, flags));
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(opt::GuardFailures() - failures, 2); // the throwing row and the missing control
    EXPECT_TRUE(Box()->Checked());
    EXPECT_EQ(Group()->ItemIndex(), 2);
    EXPECT_EQ(Rate()->Value(), 25);
    EXPECT_EQ(form.Find<plat::TEdit>("Edit")->Text(), "name.wav");
    Box()->SetChecked(false);
    Rate()->SetValue(40);
    opt::SaveGroup(g, form, flags);
    EXPECT_FALSE(box);
    EXPECT_EQ(rate, 40);
    EXPECT_EQ(text, "name.wav");
}

TEST_F(PageBindingTest, DamagedValuesReachTheControlsInRange)
{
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
        opt::PageFlags fresh;
        Group()->SetItemIndex(1);
        group = c.stored;
        rate = 999;
        opt::LoadGroup(Table(c.range), form, fresh);
        EXPECT_EQ(Group()->ItemIndex(), c.shown);
        EXPECT_EQ(Rate()->Value(), 60);
    }
}

TEST_F(PageBindingTest, DiffersAndDefaultLookAtTheVisibleSubPageOnly)
{
    const opt::PageGroup g = Table();
    opt::LoadGroup(g, form, flags);
    EXPECT_TRUE(opt::GroupDiffers(g, form, "PageA")); // box checked, default off
    EXPECT_TRUE(opt::GroupDiffers(g, form, "PageB"));
    opt::DefaultGroup(g, form, "PageA");
    EXPECT_FALSE(opt::GroupDiffers(g, form, "PageA"));
    EXPECT_EQ(Group()->ItemIndex(), 2) << "PageB's rows keep their values";
    opt::DefaultGroup(g, form, "PageB");
    EXPECT_FALSE(opt::GroupDiffers(g, form, "PageB"));
    EXPECT_EQ(Rate()->Value(), 15);
    EXPECT_EQ(Group()->ItemIndex(), 0);
}

} // namespace
