// The composition page on a real X display: the state it shows follows
// whether a compositing manager runs there, through the display layer's
// query as the program binds it.
#include "OptionWinRig.h"

#include "core/SystemInfo.h"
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

} // namespace
