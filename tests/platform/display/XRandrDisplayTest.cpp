#include "support/TestSupport.h"
#include "platform/display/XRandrDisplay.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

extern char** environ;

namespace {

// An Xvfb of our own on a free display number, ended with the object.
class Xvfb {
public:
    explicit Xvfb(const std::string& screen)
    {
        for (int n = 90 + ::getpid() % 50; n < 200 && m_pid <= 0; ++n) {
            if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
                std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            m_name = ":" + std::to_string(n);
            std::vector<std::string> args = {"Xvfb", m_name, "-screen", "0", screen, "-nolisten", "tcp"};
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            if (::posix_spawnp(&m_pid, "Xvfb", nullptr, nullptr, argv.data(), environ) != 0)
                m_pid = 0;
            if (m_pid > 0 && !WaitUp(n)) {
                Stop();
            }
        }
    }
    ~Xvfb() { Stop(); }
    bool Running() const { return m_pid > 0; }
    const std::string& Name() const { return m_name; }

private:
    bool WaitUp(int n)
    {
        for (int i = 0; i < 100; ++i) {
            if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)))
                return true;
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = 0;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void Stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = 0;
    }
    pid_t m_pid = 0;
    std::string m_name;
};

} // namespace

TEST(RefreshHz, FromTheModeLine)
{
    EXPECT_EQ(plat::RefreshHz(148500000, 2200, 1125, false, false), 60);
    EXPECT_EQ(plat::RefreshHz(74250000, 2200, 1125, true, false), 60);
    EXPECT_EQ(plat::RefreshHz(0, 2200, 1125, false, false), 0);
    EXPECT_EQ(plat::RefreshHz(1000, 0, 0, false, false), 0);
}

TEST(XRandrDisplay, ReadsTheScreenAndRefusesAnotherDepth)
{
    if (!testsupport::HaveProgram("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    Xvfb server("1024x768x24");
    ASSERT_TRUE(server.Running()) << "Xvfb did not start";
    plat::XRandrDisplay display(server.Name());

    plat::DisplayMode current;
    ASSERT_TRUE(display.CurrentMode(current));
    EXPECT_EQ(current.width, 1024);
    EXPECT_EQ(current.height, 768);
    EXPECT_EQ(current.bitsPerPixel, 32); // depth 24 is stored in 32 bits per pixel

    plat::DisplayMode first;
    ASSERT_TRUE(display.ModeAt(0, first));
    bool listed = false;
    plat::DisplayMode m;
    for (int i = 0; display.ModeAt(i, m); ++i) {
        EXPECT_EQ(m.bitsPerPixel, 32); // only the server's depth
        listed = listed || (m.width == 1024 && m.height == 768);
    }
    EXPECT_TRUE(listed);
    EXPECT_FALSE(display.ModeAt(-1, m));

    plat::DisplayMode other = current;
    other.bitsPerPixel = 16;
    EXPECT_EQ(display.ChangeMode(other), plat::DisplayChange::Failed);
    EXPECT_EQ(display.ChangeMode(current), plat::DisplayChange::Successful); // already so
    EXPECT_EQ(display.BindComposition().isCompositionEnabled, nullptr);
}

TEST(XRandrDisplay, NoServerMeansNoMode)
{
    plat::XRandrDisplay display(":4999");
    plat::DisplayMode m;
    EXPECT_FALSE(display.CurrentMode(m));
    EXPECT_FALSE(display.ModeAt(0, m));
    EXPECT_EQ(display.ChangeMode(m), plat::DisplayChange::Failed);
}
