#include "support/TestSupport.h"
#include "support/XvfbServer.h"
#include "platform/display/ScreenCopy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// A server that goes away while the copier holds its shared memory ends the
// copies, not the process: every copy after it fails, and the copier goes
// without touching the dead connection.
TEST(X11ScreenCopy, LostServerFailsTheCopiesWithoutEndingTheProcess)
{
    if (!testsupport::HaveProgram("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.Start("640x480x24")) << server.Why();
    std::string why;
    std::unique_ptr<plat::IScreenCopy> copy = plat::OpenX11ScreenCopy(server.Name(), why);
    ASSERT_TRUE(copy) << why;
    EXPECT_EQ(copy->Width(), 640);
    EXPECT_EQ(copy->Height(), 480);
    ASSERT_TRUE(copy->CopyArea(0, 0, 640, 480, 0));
    ASSERT_TRUE(copy->CopyArea(0, 0, 320, 240, 16));

    server.Stop();
    for (const int32_t bandLines : {0, 16, 0})
        EXPECT_FALSE(copy->CopyArea(0, 0, 640, 480, bandLines)) << bandLines;
    copy.reset();
    SUCCEED() << "the process is still here";
}
