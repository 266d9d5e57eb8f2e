/*
 * Checks where a form is placed beside its owner, how far a list scrolls to show an item, and how
 * font styles turn into flag bits and back. The placement arithmetic is tested on plain numbers
 * first, then through real form objects. The remaining tests call small helpers directly.
 */
#include "core/FormPlacement.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/Graphics.h"

#include <gtest/gtest.h>

TEST(PlaceNearPosition, OffsetCentreAndScreenClamps)
{
    // Inputs are the owner's left, top, width and height, the form's width and height, then the
    // screen's. Uncentred, the form goes 30 right and 50 down from the owner. At the lower right,
    // 1830 is cut to 1920 - 300 - 10 = 1610, and 1050 to 1080 - 200 - 40 = 840. The minimum of 20
    // wins over those limits, so an oversized form still shows its top left corner.
    struct Case {
        const char* name;
        FormPlaceInput in;
        bool centreH, centreV;
        int x, y;
    } cases[] = {
        {"offset", {100, 100, 400, 300, 200, 100, 1920, 1080}, false, false, 130, 150},
        {"centred", {100, 100, 400, 300, 200, 100, 1920, 1080}, true, true, 200, 200},
        {"centre rounds toward zero", {0, 0, 401, 301, 200, 100, 1920, 1080}, true, true, 100, 100},
        {"owner at lower right", {1800, 1000, 100, 60, 300, 200, 1920, 1080}, false, false, 1610, 840},
        {"owner off the top left", {-500, -500, 100, 100, 300, 200, 1920, 1080}, false, false, 20, 20},
        {"larger than the screen", {0, 0, 100, 100, 3000, 2000, 1920, 1080}, false, false, 20, 20},
    };
    for (const Case& c : cases) {
        const QPoint p = PlaceNearPosition(c.in, c.centreH, c.centreV);
        EXPECT_EQ(p.x(), c.x) << c.name;
        EXPECT_EQ(p.y(), c.y) << c.name;
    }
}

TEST(PlaceFormNear, MovesTheFormAndIgnoresMissingForms)
{
    plat::TForm owner(nullptr);
    plat::TForm form(nullptr);
    owner.SetBounds(100, 120, 400, 300);
    form.SetBounds(0, 0, 200, 100);
    form.SetPosition(plat::poScreenCenter);
    PlaceFormNear(&form, &owner, false, false);
    EXPECT_EQ(form.Left(), 130);
    EXPECT_EQ(form.Top(), 170);
    EXPECT_EQ(form.Position(), plat::poDesigned);
    PlaceFormNear(nullptr, &owner, true, true);
    PlaceFormNear(&form, nullptr, true, true);
    // Centring would have moved the form to 200, so 130 shows that the calls with a missing form
    // did nothing.
    EXPECT_EQ(form.Left(), 130);
}

TEST(ScrollToSelectedDelta, BringsTheItemIntoView)
{
    // An item out of view is brought to 50 from the nearer edge: -40 + 90 = 50, and 171 - 21 = 150
    // in a height of 200. Up to 170 it counts as visible and nothing scrolls.
    EXPECT_EQ(ScrollToSelectedDelta(-40, 200), -90);
    EXPECT_EQ(ScrollToSelectedDelta(100, 200), 0);
    EXPECT_EQ(ScrollToSelectedDelta(170, 200), 0);
    EXPECT_EQ(ScrollToSelectedDelta(171, 200), 21);
}

TEST(FontStyleFlags, RoundTripAndClearFirst)
{
    plat::TFont font;
    font.Style = plat::TFont::Bold | plat::TFont::StrikeOut;
    EXPECT_EQ(FontStyleToFlags(font), 9);
    // The bit 0x100 matches no style and is dropped. Bold and strikeout from before must go too,
    // or the flags would not read back as 6.
    FlagsToFontStyle(font, 2 | 4 | 0x100);
    EXPECT_EQ(font.Style, plat::TFont::Italic | plat::TFont::Underline);
    EXPECT_EQ(FontStyleToFlags(font), 6);
}

TEST(SetDefaultFormFont, NinePointsInTheDesktopFace)
{
    plat::TFont font;
    font.Size = 20;
    font.Name = "Nonesuch";
    SetDefaultFormFont(font);
    EXPECT_EQ(font.Size, 9);
    EXPECT_NE(font.Name, "Nonesuch");
}
