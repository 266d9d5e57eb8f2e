// The report of where a program's named controls are, which the tests of
// the shipped program read to click controls by name.
#include "platform/vcl/Application.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/LayoutDump.h"
#include "platform/vcl/StdControls.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

// name -> "x y w h visible" of the lines of window `title`, and name ->
// the text each line ends with.
std::map<std::string, std::string> Read(const std::string& file, const std::string& title,
                                        std::map<std::string, std::string>* texts = nullptr)
{
    std::map<std::string, std::string> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // The second tab is what makes a line usable. With no tab at all, `a` is npos and `a + 1`
        // wraps to 0, so the second search fails as well and the line is skipped, like a line with
        // one tab.
        const size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (b == std::string::npos || line.substr(0, a) != title)
            continue;
        // The third tab is optional and starts the text. "Dump test\tOk\t300 260 80 26 1\tOK" has
        // its tabs at 9, 12 and 28, giving the name "Ok", the place "300 260 80 26 1" and the text
        // "OK". If a name comes twice, its last line wins.
        const size_t c = line.find('\t', b + 1);
        const std::string name = line.substr(a + 1, b - a - 1);
        out[name] = line.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
        if (texts && c != std::string::npos)
            (*texts)[name] = line.substr(c + 1);
    }
    return out;
}

// The visible flag of a line; '?' when there is none.
char Flag(std::map<std::string, std::string>& seen, const std::string& name)
{
    // Indexing adds an empty entry for an unknown name, so the map can't be const, and a later
    // `count` of that name would give 1.
    const std::string& v = seen[name];
    return v.empty() ? '?' : v.back();
}

std::string At(const QWidget* w, int visible)
{
    const QPoint p = w->mapToGlobal(QPoint(0, 0));
    std::ostringstream s;
    s << p.x() << ' ' << p.y() << ' ' << w->width() << ' ' << w->height() << ' ' << visible;
    return s.str();
}

TEST(LayoutDump, NamedControlsTabsAndRadioItemsWithTheirScreenPlaces)
{
    testsupport::TempDir dir;
    const std::string file = dir.file("layout.txt");
    plat::Application().InstallMessagePump();
    plat::StartLayoutDump(file);

    plat::TForm form(nullptr);
    form.LoadLayout(R"(
object F: TForm
  Caption = 'Dump test'
  ClientWidth = 400 ClientHeight = 300
  object Pages: TPageControl
    Left = 10 Top = 10 Width = 380 Height = 200
    object One: TTabSheet
      Caption = 'One'
      object Group: TRadioGroup Left = 8 Top = 8 Width = 200 Height = 100 Items = ('a' 'b' 'c') end
    end
    object Two: TTabSheet
      Caption = 'Two'
      object Hidden: TCheckBox Left = 8 Top = 8 Width = 100 Height = 22 Caption = 'x' end
    end
  end
  object Ok: TButton Left = 300 Top = 260 Width = 80 Height = 26 Caption = 'OK' end
end
)",
                    "dump", plat::HandlerTable{});
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
    std::map<std::string, std::string> seen;
    // The report is polled for up to three seconds. Assigning inside the condition keeps the last
    // read in `seen` for the checks below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (seen = Read(file, "Dump test")).count("Ok") > 0; }, 3000));
    EXPECT_EQ(seen["Ok"], At(form.Find<plat::TButton>("Ok")->Widget(), 1));
    std::map<std::string, std::string> texts;
    Read(file, "Dump test", &texts);
    EXPECT_EQ(texts["Ok"], "OK") << "a control's text follows its place";
    EXPECT_EQ(texts["tab:Two"], "Two");
    // '0' also proves that the hidden control has a line, since a missing one would give '?'.
    EXPECT_EQ(Flag(seen, "Hidden"), '0') << "a control of the page not shown";
    EXPECT_EQ(seen.count("tab:One"), 1u);
    EXPECT_EQ(seen.count("tab:Two"), 1u);
    // Radio items are named by their group and an index from 0, so three items end at "Group#2".
    for (const char* item : {"Group#0", "Group#1", "Group#2"})
        EXPECT_EQ(Flag(seen, item), '1') << item;
    EXPECT_EQ(seen.count("Group#3"), 0u);

    // Another page shown: its controls are reported visible at their places.
    form.Find<plat::TPageControl>("Pages")->SetActivePageIndex(1);
    // Each poll replaces `seen`, so the place checked next comes from the same read that showed
    // the flag as '1'.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Flag(seen = Read(file, "Dump test"), "Hidden") == '1'; }, 3000));
    EXPECT_EQ(seen["Hidden"], At(form.Find<plat::TCheckBox>("Hidden")->Widget(), 1));
}

} // namespace
