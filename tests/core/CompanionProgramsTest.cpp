#include "CoreFixture.h"
#include "core/CompanionPrograms.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

class CompanionTest : public CoreFixture {
protected:
    // The order counts: the folder must exist before it is entered, the old directory must be
    // noted before it is left, and the language file must be written before it is loaded.
    CompanionTest()
    {
        fs::create_directories(saveDir);
        ::getcwd(m_oldCwd, sizeof m_oldCwd);
        ::chdir(saveDir.c_str());
        WriteLanguage("English.ini", "[QX_System]\nNoRecordingToPlay=QX_System.NoRecordingToPlay\n"
                                     "NoDesktopOpener=QX_System.NoDesktopOpener\n"
                                     "NoSystemMonitor=QX_System.NoSystemMonitor\n"
                                     "SystemMonitorFailed=QX_System.SystemMonitorFailed\n"
                                     "ViewerFailed=QX_System.ViewerFailed\n"
                                     "ShutdownRefused=QX_System.ShutdownRefused\n");
        LanguageFile = LangDir() + "English.ini";
        LoadLanguageFile();
    }
    // Leaves the save folder before the base fixture is destroyed, so the process does not stay in
    // a directory that may be removed.
    ~CompanionTest() override { ::chdir(m_oldCwd); }

    // Built from the base fixture's folder before the constructor body uses it. The blank in the
    // name also tests that paths are passed on whole.
    const std::string saveDir = appDir.str() + "/Capture Data";
    char m_oldCwd[4096] = {};
};

// Files of the save folder, each a given number of seconds old.
void Aged(const std::string& path, int seconds)
{
    // Written first, because writing sets the time to now and would undo the age given next.
    testsupport::WriteFileBytes(path, "x");
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

TEST_F(CompanionTest, TheLastRecordingIsTheNewestFileOfARecordingType)
{
    // An empty folder gives an empty text, and so does a missing one at the end.
    EXPECT_EQ(FindLastRecording(saveDir), "");
    Aged(saveDir + "/old.avi", 300);
    // The extension counts in upper case too, and the name comes back as it is spelled on disk.
    Aged(saveDir + "/new.MOV", 100);
    Aged(saveDir + "/newest.txt", 10);   // not a recording
    Aged(saveDir + "/shot.jpg", 10);     // a picture, not for the player
    // Just made and so newer than the recordings, yet passed over because it is a folder.
    fs::create_directories(saveDir + "/folder.wmv"); // a folder
    EXPECT_EQ(FindLastRecording(saveDir), saveDir + "/new.MOV");
    // A closing slash must not lead to a double one in the result.
    EXPECT_EQ(FindLastRecording(saveDir + "/"), saveDir + "/new.MOV");
    // 50 s old against 100 s, so it takes over as the newest; sound files count as recordings.
    Aged(saveDir + "/later.wav", 50);
    EXPECT_EQ(FindLastRecording(saveDir), saveDir + "/later.wav");
    EXPECT_EQ(FindLastRecording(saveDir + "/missing"), "");
}

TEST_F(CompanionTest, PlayerOpensTheLastRecordingWithTheDesktopsApplication)
{
    Aged(saveDir + "/a.avi", 200);
    Aged(saveDir + "/b.avi", 20);
    EXPECT_TRUE(RunSiblingPlayer(true));
    EXPECT_EQ(system.Opened(), (std::vector<std::string>{saveDir + "/b.avi"}));
    // The file goes to the desktop's opener, not to a player started by name.
    EXPECT_TRUE(system.Started().empty());
    EXPECT_TRUE(dialogs.Calls().empty());
}

TEST_F(CompanionTest, PlayerSaysWhatIsMissingOnlyWhenAsked)
{
    // The argument decides only whether a failure is shown. Each kind of failure is tried both
    // ways, and the result is false in all four calls.
    EXPECT_FALSE(RunSiblingPlayer(false));
    EXPECT_TRUE(dialogs.Calls().empty());
    dialogs.QueueButton(plat::IDOK);
    EXPECT_FALSE(RunSiblingPlayer(true)); // no recording yet
    Aged(saveDir + "/a.avi", 20);
    system.FailStartsOf("xdg-open");
    EXPECT_FALSE(RunSiblingPlayer(false));
    dialogs.QueueButton(plat::IDOK);
    EXPECT_FALSE(RunSiblingPlayer(true)); // the opener cannot start
    const auto boxes = dialogs.MessageBoxes();
    // Four failed calls but two boxes, from the two calls that asked for them.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text, "QX_System.NoRecordingToPlay");
    EXPECT_EQ(boxes[1].text, "QX_System.NoDesktopOpener");
    EXPECT_TRUE(system.Opened().empty());
}

TEST_F(CompanionTest, CpuUsageToolIsTheFirstSystemMonitorOnThePath)
{
    dialogs.QueueButton(plat::IDOK);
    EXPECT_FALSE(RunCpuUsageTool());
    ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
    std::string all;
    // Joined from the program's own list, so the expected text follows when a monitor is added to
    // it.
    for (const char* name : kSystemMonitors)
        all += (all.empty() ? "" : ", ") + std::string(name);
    EXPECT_EQ(dialogs.MessageBoxes()[0].text, "QX_System.NoSystemMonitor\r\n" + all);

    // Installed before the other one but not chosen, so the order of installing does not decide.
    system.InstallProgram("lxtask", "/usr/bin/lxtask");
    system.InstallProgram("xfce4-taskmanager", "/usr/local/bin/xfce4-taskmanager");
    EXPECT_TRUE(RunCpuUsageTool());
    ASSERT_EQ(system.Started().size(), 1u);
    EXPECT_EQ(system.Started()[0].argv, (std::vector<std::string>{"/usr/local/bin/xfce4-taskmanager"}));

    // The failure is set for the full path, since that is what gets started. The other monitor is
    // still installed but is not tried instead; the user is told which one failed.
    system.FailStartsOf("/usr/local/bin/xfce4-taskmanager");
    dialogs.QueueButton(plat::IDOK);
    EXPECT_FALSE(RunCpuUsageTool());
    ASSERT_EQ(dialogs.MessageBoxes().size(), 2u);
    EXPECT_EQ(dialogs.MessageBoxes()[1].text, "QX_System.SystemMonitorFailed\r\n/usr/local/bin/xfce4-taskmanager");
}

TEST_F(CompanionTest, ShutdownAsksTheSystemAndReportsARefusal)
{
    EXPECT_TRUE(RunShutdownTool(false));
    EXPECT_TRUE(RunShutdownTool(true));
    // One request for each call, whichever value the argument has.
    EXPECT_EQ(system.PowerOffRequests(), 2);
    EXPECT_TRUE(dialogs.Calls().empty());
    system.RefusePowerOff("Access denied");
    dialogs.QueueButton(plat::IDOK);
    EXPECT_FALSE(RunShutdownTool(false));
    ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
    EXPECT_EQ(dialogs.MessageBoxes()[0].caption, "Error");
    // The system's own reason follows the program's text on a new line.
    EXPECT_EQ(dialogs.MessageBoxes()[0].text, "QX_System.ShutdownRefused\r\nAccess denied");
    EXPECT_TRUE(system.Started().empty());
}

TEST_F(CompanionTest, FindCaptureImagePrefersJpegAndSkipsFolders)
{
    EXPECT_EQ(FindCaptureImage(saveDir), "");
    testsupport::WriteFileBytes(saveDir + "/a.bmp", "x");
    EXPECT_EQ(FindCaptureImage(saveDir), saveDir + "/a.bmp");
    fs::create_directories(saveDir + "/x.jpg");
    // A folder with a fitting name is no image, so the bitmap remains the answer.
    EXPECT_EQ(FindCaptureImage(saveDir), saveDir + "/a.bmp");
    testsupport::WriteFileBytes(saveDir + "/B.JPG", "x");
    // Once a real JPEG exists it goes before the bitmap, and upper case in its extension does not
    // matter.
    EXPECT_EQ(FindCaptureImage(saveDir + "/"), saveDir + "/B.JPG");
    EXPECT_EQ(FindFirstFileByExt(saveDir, ".png"), "");
    EXPECT_EQ(FindFirstFileByExt(saveDir + "/missing", ".jpg"), "");
}

TEST(ProgramOfOpenCommand, CutAfterExeAndLeadingQuote)
{
    // The leading quote is dropped, the text ends after ".exe" with all arguments gone, and the
    // result is lower case.
    EXPECT_EQ(ProgramOfOpenCommand("\"C:/Program Files/View/VIEW.EXE\" /f \"%1\""), "c:/program files/view/view.exe");
    EXPECT_EQ(ProgramOfOpenCommand("rundll32.exe shimgvw.dll,ImageView %1"), "rundll32.exe");
    // Without ".exe" there is no place to cut, so the arguments stay in the result.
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
    // The file has a lower-case name while the command below says VIEW.EXE. It is found only
    // because the command is lower-cased before the check, which matters on a file system that
    // tells the cases apart.
    testsupport::WriteFileBytes(viewerDir + "/view.exe", "x");
    // The lookup has two steps: the extension names a class, and the class holds the command under
    // its shell key.
    registry.PreloadString(plat::RegRoot::ClassesRoot, ".bmp", "", "Paint.Picture");
    registry.PreloadString(plat::RegRoot::ClassesRoot, "Paint.Picture\\shell\\open\\command", "",
                           "\"" + viewerDir + "/VIEW.EXE\" \"%1\"");
    EXPECT_EQ(GetRegisteredOpenCommand(".bmp", "open"), viewerDir + "/view.exe");
    EXPECT_EQ(GetRegisteredOpenCommand(".png", "open"), "");
    EXPECT_EQ(GetRegisteredOpenCommand(".bmp", "edit"), "");
    ViewLastImage();
    ASSERT_EQ(system.Started().size(), 1u);
    // The viewer registered for .bmp also gets the JPEG, as a plain argument; the "%1" of the
    // command is not passed on.
    EXPECT_EQ(system.Started()[0].argv, (std::vector<std::string>{viewerDir + "/view.exe", saveDir + "/shot.jpg"}));
    fs::remove_all(viewerDir);

    // A viewer that names no existing file: the opener again, on the folder when there is no image.
    fs::remove(saveDir + "/shot.jpg");
    ViewLastImage();
    // The last entry is checked, because the opener's first call is still in the list.
    EXPECT_EQ(system.Opened().back(), saveDir);
}

TEST_F(CompanionTest, AnOpenerOrViewerThatCannotStartSaysSo)
{
    const std::string viewerDir = (fs::temp_directory_path() / ("orvanta-viewer-" + std::to_string(::getpid()))).string();
    fs::create_directories(viewerDir);
    testsupport::WriteFileBytes(viewerDir + "/view.exe", "x");
    // A command and the start that fails under it. For the viewer row the failing path is worked
    // out in the loop, so its own field stays empty.
    struct Case {
        const char* what;
        bool registeredViewer;
        const char* failing;
        void (*command)();
        std::string text;
    } cases[] = {
        {"image through the opener", false, "xdg-open", [] { ViewLastImage(); }, "QX_System.NoDesktopOpener"},
        {"save folder", false, "xdg-open", [] { OpenSaveFolder(false); }, "QX_System.NoDesktopOpener"},
        {"image through the viewer", true, "", [] { ViewLastImage(); },
         "QX_System.ViewerFailed\r\n" + viewerDir + "/view.exe"},
    };
    for (const Case& c : cases) {
        // The viewer row comes last, since its registry entries stay and would send an earlier
        // image row to the viewer.
        system.FailStartsOf(c.registeredViewer ? viewerDir + "/view.exe" : c.failing);
        if (c.registeredViewer) {
            registry.PreloadString(plat::RegRoot::ClassesRoot, ".bmp", "", "Paint.Picture");
            registry.PreloadString(plat::RegRoot::ClassesRoot, "Paint.Picture\\shell\\open\\command", "",
                                   "\"" + viewerDir + "/view.exe\" \"%1\"");
        }
        // The list of boxes grows over the rows, so each one is measured against the count before
        // it.
        const size_t before = dialogs.MessageBoxes().size();
        dialogs.QueueButton(plat::IDOK);
        c.command();
        const auto boxes = dialogs.MessageBoxes();
        ASSERT_EQ(boxes.size(), before + 1) << c.what;
        EXPECT_EQ(boxes.back().text, c.text) << c.what;
        // A viewer that fails to start is reported and not replaced by the desktop's opener.
        EXPECT_TRUE(system.Opened().empty()) << c.what;
    }
    fs::remove_all(viewerDir);
}

TEST_F(CompanionTest, OpenSaveFolderOpensTheCurrentFolder)
{
    OpenSaveFolder(true);
    ASSERT_EQ(system.Opened().size(), 1u);
    EXPECT_EQ(system.Opened()[0], saveDir);
}
