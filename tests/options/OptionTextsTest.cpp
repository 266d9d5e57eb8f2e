// The window's texts: every row against a language whose every value is
// "Section.Key", the fixed pieces without a language file, a missing key,
// copies and the colon cut.
#include "OptionWinRig.h"

#include "options/OptionTexts.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using opttest::OptionWinRig;

// A language file that answers every key of the rows with "Section.Key";
// `override` replaces single values.
std::string EchoLanguage(const std::map<std::string, std::string>& overrides = {})
{
    std::map<std::string, std::set<std::string>> keys;
    for (const opt::TextRow& row : opt::OptionTextRows())
        for (const opt::TextPiece& p : row.pieces)
            if (p.kind == opt::TextPiece::Kind::Lang)
                keys[p.a].insert(p.b);
    keys["QX_OptionWin"].insert("WinTitle");
    for (const char* k : {"PosLeft", "PosCenter", "PosRight", "PosTop", "PosBottom"})
        keys["QX_Update_7"].insert(k);
    std::string ini = "[Information]\nLanguage=Echo\n";
    for (const auto& [section, names] : keys) {
        ini += "[" + section + "]\n";
        for (const std::string& k : names) {
            auto it = overrides.find(section + "." + k);
            ini += k + "=" + (it == overrides.end() ? section + "." + k : it->second) + "\n";
        }
    }
    return ini;
}

std::string Expected(const std::vector<opt::TextPiece>& pieces, plat::TForm& form)
{
    std::string s;
    for (const opt::TextPiece& p : pieces) {
        if (p.kind == opt::TextPiece::Kind::Lang)
            s += std::string(p.a) + "." + p.b;
        else if (p.kind == opt::TextPiece::Kind::Fixed)
            s += p.a;
        else
            s += form.Find<plat::TControl>(p.a)->Caption();
    }
    return s;
}

TEST(OptionTexts, EveryRowOfTheLayoutsControlsReadsItsKeys)
{
    OptionWinRig rig(EchoLanguage());
    rig.Open();
    plat::TForm& form = *rig.win;
    std::set<std::string> colonCut = {"TabAuthor", "TabAuthorCopyright", "TabAuthorLogoText"};
    int checked = 0;
    for (const opt::TextRow& row : opt::OptionTextRows()) {
        auto* c = dynamic_cast<plat::TControl*>(form.FindComponent(row.control));
        if (!c)
            continue; // a control of a page still to come
        bool copiesAbsent = false;
        for (const opt::TextPiece& p : row.pieces)
            copiesAbsent = copiesAbsent || (p.kind == opt::TextPiece::Kind::CopyOf && !form.FindComponent(p.a));
        if (copiesAbsent)
            continue; // copies a control of a page still to come
        SCOPED_TRACE(row.control);
        ++checked;
        if (row.property == opt::TextProperty::Items) {
            auto* gp = dynamic_cast<plat::TRadioGroup*>(c);
            auto* com = dynamic_cast<plat::TComboBox*>(c);
            ASSERT_TRUE(gp || com);
            const int count = gp ? gp->ItemCount() : com->ItemCount();
            ASSERT_EQ(count, int(row.pieces.size()));
            // The stamp's first two items are joined afterwards (checked below).
            const int first = row.control == std::string("DateStrTypeGp") ? 2 : 0;
            for (int i = first; i < count; ++i)
                EXPECT_EQ(gp ? gp->Item(i) : com->Item(i), Expected({row.pieces[size_t(i)]}, form));
        } else if (dynamic_cast<plat::TMemo*>(c)) {
            // A memo keeps lines, not their "\r\n".
            std::string expected = Expected(row.pieces, form);
            for (size_t at; (at = expected.find("\r\n")) != std::string::npos;)
                expected.erase(at, 1);
            EXPECT_EQ(c->Caption(), expected);
        } else if (!colonCut.count(row.control)) {
            EXPECT_EQ(c->Caption(), Expected(row.pieces, form));
        }
    }
    EXPECT_GT(checked, 60);
    EXPECT_EQ(form.Caption(), "Orvanta ZQ : QX_OptionWin.WinTitle");
    EXPECT_EQ(rig.C<plat::TButton>("SetSysColor16")->Caption(), "QX_Update_1.SupportSet : 16-bit");
    EXPECT_EQ(rig.C<plat::TLabel>("HotKeyAsfMarkerCap")->Caption(), "ASF QX_Update_17.Marker :");
    EXPECT_EQ(rig.C<plat::TLabel>("CapSVer")->Caption(), "Orvanta ZQ 9.0");
    EXPECT_EQ(rig.C<plat::TTabSheet>("TabAuthor")->Caption(), "QX_Update_12.InfoMediaAuthor") << "no colon: whole";
    EXPECT_EQ(rig.C<plat::TRadioGroup>("WinAeroOffTypeGp")->Caption(), " QX_Update_34.Composition ");
    EXPECT_EQ(rig.C<plat::TLabel>("Label3")->Caption(), "QX_Update_34.Composition :");
    EXPECT_EQ(rig.C<plat::TRadioGroup>("ResampleSizeGp")->Item(5), "200% (x 2)");
    EXPECT_EQ(rig.C<plat::TRadioGroup>("DateStrTypeGp")->Item(1), "QX_Update_25.Date QX_Update_25.Time (=)");
}

TEST(OptionTexts, NoFileMissingKeyColonCutAndTrimmedCopies)
{
    {
        OptionWinRig rig(""); // no language file open
        rig.Open();
        EXPECT_EQ(rig.win->Caption(), "Orvanta ZQ : xxx");
        EXPECT_EQ(rig.C<plat::TButton>("SetSysColor24")->Caption(), "xxx : 24-bit");
        EXPECT_EQ(rig.C<plat::TRadioGroup>("TimeLimitTypeGp")->Item(2), "xxx");
        EXPECT_EQ(rig.C<plat::TRadioGroup>("ResampleSizeGp")->Item(0), "25% (1/4)");
    }
    {
        OptionWinRig rig(EchoLanguage({{"QX_Update_12.InfoMediaAuthor", "Author :"},
                                       {"QX_Update_12.InfoCopyright", ": Copyright"}}) +
                         "[QX_Update_1]\n");
        rig.Open();
        EXPECT_EQ(rig.C<plat::TTabSheet>("TabAuthor")->Caption(), "Author");
        EXPECT_EQ(rig.C<plat::TTabSheet>("TabAuthorCopyright")->Caption(), ": Copyright");
    }
    {
        OptionWinRig rig("[Information]\nLanguage=Empty\n");
        rig.Open();
        EXPECT_EQ(rig.C<plat::TButton>("SetSysColor16")->Caption(), "--- : 16-bit");
    }
    EXPECT_EQ(opt::ColonCut("Word:"), "Word");
    EXPECT_EQ(opt::ColonCut(" A b : c"), "A b");
    EXPECT_EQ(opt::ColonCut(":x"), ":x");
    EXPECT_EQ(opt::ColonCut("none"), "none");
}

} // namespace

namespace {

// With the shipped English texts no caption or item of the window speaks of
// the other system's composition or its administrator account.
TEST(OptionTexts, EnglishHasNoOtherSystemsWords)
{
    opttest::OptionWinRig rig(opttest::EnglishTexts());
    rig.Open("Tab4V", "Tab4VWinAero");
    std::vector<std::pair<std::string, std::string>> texts; // control, text
    for (int i = 0; i < rig.win->ComponentCount(); ++i) {
        plat::TComponent* c = rig.win->Components(i);
        if (auto* control = dynamic_cast<plat::TControl*>(c))
            texts.emplace_back(c->Name(), control->Caption());
        if (auto* group = dynamic_cast<plat::TRadioGroup*>(c))
            for (int k = 0; k < group->ItemCount(); ++k)
                texts.emplace_back(c->Name() + "#" + std::to_string(k), group->Item(k));
    }
    ASSERT_GT(texts.size(), 100u);
    for (const auto& [control, text] : texts)
        for (const char* word : {"Aero", "Administrator", "administrator"})
            EXPECT_EQ(text.find(word), std::string::npos) << control << ": " << text;
}

} // namespace
