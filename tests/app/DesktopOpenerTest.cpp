// The desktop's opener that opens nothing (no program for the item, or one
// that fails): each command that goes through it tells the user, instead of
// leaving a word on stderr only.
#include "ProgramRig.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace apptest;
using namespace std::chrono_literals;

constexpr const char* kNothingOpened = "Nothing could be opened";

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

struct OpenerCommand {
    const char* name;
    std::function<void(ProgramRig&)> give;
};

std::ostream& operator<<(std::ostream& out, const OpenerCommand& c) { return out << c.name; }

// The popup menu's Tools submenu, item `index` (0: the player).
void ToolsItem(ProgramRig& rig, int index)
{
    rig.RaiseMainWindow();
    const std::vector<unsigned long> before = rig.ViewableWindows();
    rig.RightClickMainWindow({75, 190});
    // The keys go once the menu is on the screen.
    ASSERT_TRUE(rig.WaitForAnotherWindow(before)) << "no menu";
    for (int i = 0; i < 9; ++i) // Tools follows Options, the eighth
        rig.Key("Down");
    rig.Key("Right");
    for (int i = 0; i < index; ++i)
        rig.Key("Down");
    rig.Key("Return");
}

class DesktopOpener : public ::testing::TestWithParam<OpenerCommand> {};

TEST_P(DesktopOpener, ThatOpensNothingIsTold)
{
    ProgramRig rig;
    if (const std::string missing = ProgramRig::MissingTools(false); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    if (!rig.StartServers())
        GTEST_SKIP() << "no private display or sound server: " << rig.Why();
    // An opener that finds no program, as xdg-open does on a bare desktop.
    testsupport::TempDir fake;
    const std::string opener = fake.file("xdg-open");
    {
        std::ofstream script(opener);
        script << "#!/bin/sh\necho 'xdg-open: no method available' >&2\nexit 3\n";
    }
    ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
    rig.PutFirstOnPath(fake.path().string());
    rig.WriteSettings({});
    // Something for the player to open.
    std::ofstream(rig.SaveFolder() + "recording.avi") << "RIFF";

    std::unique_ptr<ProgramProcess> app = rig.Launch("app.log");
    ASSERT_TRUE(app->Started());
    ASSERT_TRUE(rig.WaitForMainWindow(kHang)) << rig.Log("app.log");
    GetParam().give(rig);
    ASSERT_TRUE(testsupport::WaitFor([&] { return Count(rig.Log("app.log"), kNothingOpened) > 0; }, kHang))
        << "the user was not told\n" << rig.Log("app.log");
    std::this_thread::sleep_for(1s); // a second word would come at once
    EXPECT_EQ(Count(rig.Log("app.log"), kNothingOpened), 1u) << rig.Log("app.log");
    EXPECT_TRUE(app->Running()) << "the program goes on";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, DesktopOpener,
    ::testing::Values(OpenerCommand{"HelpKey",
                                    [](ProgramRig& rig) {
                                        rig.RaiseMainWindow();
                                        testsupport::RunProgram(
                                            {"xdotool", "windowfocus", std::to_string(rig.MainWindow().id)});
                                        rig.Key("F1");
                                    }},
                      OpenerCommand{"OptionsHelp",
                                    [](ProgramRig& rig) {
                                        ASSERT_TRUE(rig.OpenOptionsWindow());
                                        ASSERT_TRUE(rig.ClickControl(kOptionsTitle, "HelpBut"));
                                    }},
                      OpenerCommand{"Player", [](ProgramRig& rig) { ToolsItem(rig, 0); }},
                      OpenerCommand{"ViewLastImage", [](ProgramRig& rig) { ToolsItem(rig, 1); }},
                      OpenerCommand{"OpenSaveFolder", [](ProgramRig& rig) { ToolsItem(rig, 2); }}),
    [](const ::testing::TestParamInfo<OpenerCommand>& info) { return std::string(info.param.name); });

} // namespace
