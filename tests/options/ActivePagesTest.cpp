// The remembered pages: the packing with its own example, a stop at a
// hidden tab, the presets page never remembered, and a restore that loads
// no group.
#include "OptionWinRig.h"

#include "options/ActivePages.h"

#include <gtest/gtest.h>

namespace {

using opttest::OptionWinRig;

// A failed read comes back as 0xDEAD, so that a value that was not written can be told from a
// stored 0.
uint32_t Stored(OptionWinRig& rig, const std::string& name)
{
    uint32_t v = 0;
    if (rig.registry.ReadDWord(plat::RegRoot::CurrentUser, opt::kActivePagesKey, name, v) != plat::RegResult::Ok)
        return 0xDEAD;
    return v;
}

TEST(ActivePages, AuthorPageThreeLevelsDeepPacksTo256)
{
    OptionWinRig rig;
    rig.Open();
    EXPECT_EQ(rig.C<plat::TTabSheet>("TabAuthor")->PageIndex(), 10);
    rig.win->ChoosePage("TabAuthor", "TabAuthorLogo");
    rig.win->ChoosePage("", "TabAuthorLogoImage");
    rig.win->ChoosePage("", "TabAuthorLogoImgEffect");
    // One byte holds one level, the first nested level in the top byte. 256 is 0x00000100: page 0,
    // then page 0, then page 1 for the effect tab.
    EXPECT_EQ(opt::PackActivePages(*rig.C<plat::TTabSheet>("TabAuthor")), 256u);
    rig.Close();
    // The name ending in 999 holds the index of the main page. The other names end in a main
    // page's index and hold its nested levels, so 10 is TabAuthor.
    EXPECT_EQ(Stored(rig, "ActivePage_999"), 10u);
    EXPECT_EQ(Stored(rig, "ActivePage_10"), 256u);
    EXPECT_EQ(Stored(rig, "ActivePage_8"), 0u) << "a page without a nested control";
    EXPECT_EQ(Stored(rig, "ActivePage_3"), 0xDEADu) << "hidden tabs are not written";

    // The next window opens there, with no group loaded by the restore.
    rig.win = new TOptionWin(nullptr, rig.Hooks());
    EXPECT_EQ(rig.win->PageCtl->ActivePage()->Name(), "TabAuthor");
    EXPECT_EQ(rig.C<plat::TPageControl>("PageCtlAuthorLogoImg")->ActivePage()->Name(), "TabAuthorLogoImgEffect");
    for (int g = 1; g <= 18; ++g)
        if (g != kGroupLogo) {
            EXPECT_FALSE(rig.win->Loaded(g)) << g;
        }
}

// The values are written before the window opens, since opening is what restores them.
TEST(ActivePages, HiddenTabStopsTheLevelsAndPresetsAreNotRemembered)
{
    OptionWinRig rig;
    const auto user = plat::RegRoot::CurrentUser;
    ASSERT_TRUE(rig.registry.CreateKey(user, opt::kActivePagesKey));
    ASSERT_EQ(rig.registry.WriteDWord(user, opt::kActivePagesKey, "ActivePage_999", 0), plat::RegResult::Ok);
    // TabVideoSystem: hidden
    ASSERT_EQ(rig.registry.WriteDWord(user, opt::kActivePagesKey, "ActivePage_0", 1u << 24), plat::RegResult::Ok);
    // beyond: stays
    ASSERT_EQ(rig.registry.WriteDWord(user, opt::kActivePagesKey, "ActivePage_9", 2u << 24), plat::RegResult::Ok);
    // Index 1 on the video page is a hidden tab, so the capture page stays. Index 2 on the mouse
    // page is past its tabs, so the cursor page stays.
    rig.Open();
    EXPECT_EQ(rig.win->VisibleSubPage(), "TabVideoCapture");
    EXPECT_EQ(rig.C<plat::TPageControl>("PageCtlMouse")->ActivePage()->Name(), "TabMouseCursor");
    rig.Show("TabVideo", "TabVideoPresets");
    rig.Close();
    EXPECT_EQ(Stored(rig, "ActivePage_999"), 0u);
    // The value was 1 << 24 before, so a 0 here also shows that closing wrote it anew.
    EXPECT_EQ(Stored(rig, "ActivePage_0"), 0u) << "the capture page in place of the presets";
}

TEST(ActivePages, GarbageMainIndexKeepsTheStartingPage)
{
    OptionWinRig rig;
    const auto user = plat::RegRoot::CurrentUser;
    ASSERT_TRUE(rig.registry.CreateKey(user, opt::kActivePagesKey));
    // 999 is an index no main page has; the restore must drop it and leave the first page open.
    ASSERT_EQ(rig.registry.WriteDWord(user, opt::kActivePagesKey, "ActivePage_999", 999), plat::RegResult::Ok);
    rig.Open();
    EXPECT_EQ(rig.win->PageCtl->ActivePage()->Name(), "TabVideo");
}

} // namespace
