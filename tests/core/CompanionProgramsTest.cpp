#include "CoreFixture.h"
#include "core/CompanionPrograms.h"

#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

class CompanionTest : public CoreFixture {
protected:
    CompanionTest()
    {
        fs::create_directories(saveDir);
        ::getcwd(m_oldCwd, sizeof m_oldCwd);
        ::chdir(saveDir.c_str());
        WriteLanguage("English.ini", "[Common]\nNoExistQxPlayer=The player is not installed.\n");
        LanguageFile = LangDir() + "English.ini";
        LoadLanguageFile();
    }
    ~CompanionTest() override { ::chdir(m_oldCwd); }
    void Install(const char* name) { testsupport::WriteFileBytes(AppDir() + name, "#!/bin/sh\n"); }

    const std::string saveDir = appDir.str() + "/Capture Data";
    char m_oldCwd[4096] = {};
};

TEST_F(CompanionTest, PlayerGetsTheCurrentFolderAsOneArgument)
{
    Install(kSiblingPlayerName);
    EXPECT_TRUE(RunSiblingPlayer(true));
    const auto started = system.Started();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].argv, (std::vector<std::string>{AppDir() + kSiblingPlayerName, saveDir}));
}

TEST_F(CompanionTest, AMissingPlayerIsReportedOnlyWhenAsked)
{
    EXPECT_FALSE(RunSiblingPlayer(false));
    EXPECT_TRUE(dialogs.Calls().empty());
    dialogs.QueueButton(plat::IDOK);
    EXPECT_FALSE(RunSiblingPlayer(true));
    ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
    EXPECT_EQ(dialogs.MessageBoxes()[0].caption, "Error");
    EXPECT_EQ(dialogs.MessageBoxes()[0].text, "The player is not installed.");
    EXPECT_TRUE(system.Started().empty());
}

TEST_F(CompanionTest, ToolsAndTheirArguments)
{
    EXPECT_FALSE(RunCpuUsageTool());
    EXPECT_FALSE(RunShutdownTool(false));
    Install(kCpuUsageToolName);
    Install(kShutdownToolName);
    EXPECT_TRUE(RunCpuUsageTool());
    EXPECT_TRUE(RunShutdownTool(false));
    EXPECT_TRUE(RunShutdownTool(true));
    // A failed start still counts as "there": the result only says the file exists.
    system.FailStartsOf(AppDir() + kCpuUsageToolName);
    EXPECT_TRUE(RunCpuUsageTool());
    const auto started = system.Started();
    ASSERT_GE(started.size(), 3u);
    EXPECT_EQ(started[0].argv, (std::vector<std::string>{AppDir() + kCpuUsageToolName}));
    EXPECT_EQ(started[1].argv, (std::vector<std::string>{AppDir() + kShutdownToolName, "/autoshutdown"}));
    EXPECT_EQ(started[2].argv, (std::vector<std::string>{AppDir() + kShutdownToolName, "/autoshutdown/force"}));
}

TEST_F(CompanionTest, FindCaptureImagePrefersJpegAndSkipsFolders)
{
    EXPECT_EQ(FindCaptureImage(saveDir), "");
    testsupport::WriteFileBytes(saveDir + "/a.bmp", "x");
    EXPECT_EQ(FindCaptureImage(saveDir), saveDir + "/a.bmp");
    fs::create_directories(saveDir + "/x.jpg");
    EXPECT_EQ(FindCaptureImage(saveDir), saveDir + "/a.bmp");
    testsupport::WriteFileBytes(saveDir + "/B.JPG", "x");
    EXPECT_EQ(FindCaptureImage(saveDir + "/"), saveDir + "/B.JPG");
    EXPECT_EQ(FindFirstFileByExt(saveDir, ".png"), "");
    EXPECT_EQ(FindFirstFileByExt(saveDir + "/missing", ".jpg"), "");
}

TEST(ProgramOfOpenCommand, CutAfterExeAndLeadingQuote)
{
    EXPECT_EQ(ProgramOfOpenCommand("\"C:/Program Files/View/VIEW.EXE\" /f \"%1\""), "c:/program files/view/view.exe");
    EXPECT_EQ(ProgramOfOpenCommand("rundll32.exe shimgvw.dll,ImageView %1"), "rundll32.exe");
    EXPECT_EQ(ProgramOfOpenCommand("/usr/bin/eog %f"), "/usr/bin/eog %f");
    EXPECT_EQ(ProgramOfOpenCommand(""), "");
}

TEST_F(CompanionTest, TheRegisteredViewerOpensTheImageElseTheDesktopOpener)
{
    testsupport::WriteFileBytes(saveDir + "/shot.jpg", "x");
    // No registered viewer: the desktop's opener gets the image.
    ViewLastImage();
    ASSERT_EQ(system.Opened().size(), 1u);
    EXPECT_EQ(system.Opened()[0], saveDir + "/shot.jpg");

    // A viewer whose lower-cased path exists.
    const std::string viewerDir = (fs::temp_directory_path() / ("orvanta-viewer-" + std::to_string(::getpid()))).string();
    fs::create_directories(viewerDir);
    testsupport::WriteFileBytes(viewerDir + "/view.exe", "x");
    registry.PreloadString(plat::RegRoot::ClassesRoot, ".bmp", "", "Paint.Picture");
    registry.PreloadString(plat::RegRoot::ClassesRoot, "Paint.Picture\\shell\\open\\command", "",
                           "\"" + viewerDir + "/VIEW.EXE\" \"%1\"");
    EXPECT_EQ(GetRegisteredOpenCommand(".bmp", "open"), viewerDir + "/view.exe");
    EXPECT_EQ(GetRegisteredOpenCommand(".png", "open"), "");
    EXPECT_EQ(GetRegisteredOpenCommand(".bmp", "edit"), "");
    ViewLastImage();
    ASSERT_EQ(system.Started().size(), 1u);
    EXPECT_EQ(system.Started()[0].argv, (std::vector<std::string>{viewerDir + "/view.exe", saveDir + "/shot.jpg"}));
    fs::remove_all(viewerDir);

    // A viewer that names no existing file: the opener again, on the folder when there is no image.
    fs::remove(saveDir + "/shot.jpg");
    ViewLastImage();
    EXPECT_EQ(system.Opened().back(), saveDir);
}

TEST_F(CompanionTest, OpenSaveFolderOpensTheCurrentFolder)
{
    OpenSaveFolder(true);
    ASSERT_EQ(system.Opened().size(), 1u);
    EXPECT_EQ(system.Opened()[0], saveDir);
}
