// The composition page on a real X display: the state it shows follows
// whether a compositing manager runs there, through the display layer's
// query as the program binds it.
#include "OptionWinRig.h"

#include "core/SystemInfo.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/StdControls.h"
#include "platform/display/XRandrDisplay.h"
#include "support/ServerProcess.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

namespace {

using opttest::OptionWinRig;

std::string StateShown(OptionWinRig& rig)
{
    rig.Open("Tab4V", "Tab4VWinAero");
    const std::string state = rig.C<plat::TLabel>("WinAeroStateMsg")->Caption();
    EXPECT_FALSE(rig.C<plat::TButton>("BtnWinAeroTurnOn")->Enabled());
    EXPECT_FALSE(rig.C<plat::TButton>("BtnWinAeroTurnOff")->Enabled());
    EXPECT_TRUE(rig.C<plat::TLabel>("WinAeroNote")->Visible());
    rig.Close();
    return state;
}

TEST(CompositionPage, ShowsOnWhileACompositingManagerRunsAndOffWithout)
{
    if (!testsupport::HaveProgram("Xvfb") || !testsupport::HaveProgram("xcompmgr"))
        GTEST_SKIP() << "Xvfb or xcompmgr is not installed";
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.Start("640x480x24")) << server.Why();
    plat::XRandrDisplay display(server.Name());
    OptionWinRig rig;
    plat::CurrentPlatform().display = &display; // the real query instead of the recorder
    BindOptionalApis();
    ASSERT_NE(DwmIsCompositionEnabled, nullptr);
    EXPECT_EQ(DwmEnableComposition, nullptr);

    EXPECT_EQ(StateShown(rig), "OFF (by system or other processes)");

    testsupport::TempDir dir;
    testsupport::ServerProcess manager;
    ASSERT_TRUE(manager.Start({"xcompmgr"}, {"DISPLAY=" + server.Name()}, dir.file("xcompmgr.log")));
    int enabled = 0;
    ASSERT_TRUE(testsupport::WaitFor([&] { return DwmIsCompositionEnabled(&enabled) == 0 && enabled == 1; }, 10000))
        << manager.Log();
    EXPECT_EQ(StateShown(rig), "ON");

    manager.Stop();
    ASSERT_TRUE(testsupport::WaitFor([&] { return DwmIsCompositionEnabled(&enabled) == 0 && enabled == 0; }, 10000));
    EXPECT_EQ(StateShown(rig), "OFF (by system or other processes)");
    UnbindOptionalApis();
}

// The page open while a compositing manager comes and goes: the state it
// shows follows without the page being opened again.
TEST(CompositionPage, FollowsACompositingManagerThatComesAndGoesWhileItIsOpen)
{
    if (!testsupport::HaveProgram("Xvfb") || !testsupport::HaveProgram("xcompmgr"))
        GTEST_SKIP() << "Xvfb or xcompmgr is not installed";
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.Start("640x480x24")) << server.Why();
    plat::XRandrDisplay display(server.Name());
    OptionWinRig rig;
    plat::CurrentPlatform().display = &display;
    BindOptionalApis();
    rig.Open("Tab4V", "Tab4VWinAero");
    auto shows = [&](const std::string& state) {
        return testsupport::WaitFor(
            [&] {
                plat::Application().ProcessMessages();
                return rig.C<plat::TLabel>("WinAeroStateMsg")->Caption() == state;
            },
            10000);
    };
    ASSERT_TRUE(shows("OFF (by system or other processes)"));

    testsupport::TempDir dir;
    testsupport::ServerProcess manager;
    ASSERT_TRUE(manager.Start({"xcompmgr"}, {"DISPLAY=" + server.Name()}, dir.file("xcompmgr.log")));
    EXPECT_TRUE(shows("ON")) << rig.C<plat::TLabel>("WinAeroStateMsg")->Caption() << "\n" << manager.Log();
    manager.Stop();
    EXPECT_TRUE(shows("OFF (by system or other processes)")) << rig.C<plat::TLabel>("WinAeroStateMsg")->Caption();
    rig.Close();
    UnbindOptionalApis();
}

// The program has the rights it needs (as on every X desktop), so the start
// never asks for more: the rights choices are disabled and the page says why.
TEST(RightsPage, ChoicesAreDisabledWithTheReason)
{
    OptionWinRig rig;
    ASSERT_TRUE(IsAdminUser());
    rig.Open("Tab4V", "Tab4VAdmin");
    EXPECT_FALSE(rig.C<plat::TRadioGroup>("RunAsAdminTypeGp")->Enabled());
    EXPECT_TRUE(rig.C<plat::TLabel>("RunAsAdminNote")->Visible());
    rig.Close();
}

} // namespace
