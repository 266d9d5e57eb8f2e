// Both dialogs on a private X server with the installed compressors and the
// MP3 encoder's list: a child run of this test draws them on the server and
// saves what the server shows as PNG files beside the build's binaries.
#include "media/AviSelectVideoCodecWin.h"
#include "media/ML3FormatListWin.h"

#include "media/CompressOptions.h"
#include "media/Mp3VbrEncoderClass.h"
#include "platform/Platform.h"
#include "support/BuildTreeSystem.h"
#include "platform/vcl/DialogsFake.h"
#include "platform/vcl/StdControls.h"
#include "platform/vfw/VideoCodecs.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>

namespace {

// Parent and child each work out this folder from the binaries' own folder, so both agree on it
// without passing a path.
std::string ShotDir() { return testsupport::BinDir() + "/screenshots"; }

// Runs the event loop for the whole time instead of sleeping, so the paint and expose events that
// arrive meanwhile are handled. Each pass may take up to about 20 ms, so the wait can overrun
// slightly.
void Settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// What the X server shows inside the form's frame.
bool SaveShot(plat::TForm& form, const std::string& name)
{
    QWidget* w = form.Widget();
    // The grab reads pixels from the server, so the window has to be mapped and painted before it.
    Settle(700);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect r = w->frameGeometry();
    // Window 0 stands for the whole screen, which is why the rectangle is in screen coordinates.
    // Anything lying over the form would be in the picture too.
    const QPixmap shot = screen->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    return shot.save(QString::fromStdString(ShotDir() + "/" + name), "PNG");
}

} // namespace

// Runs only as the child the test below starts.
TEST(CodecDialogShots, DrawOnTheServer)
{
    // An ordinary run of the whole binary skips here. Only the variable's presence counts, not its
    // value.
    if (!std::getenv("ORVANTA_DIALOG_SHOTS"))
        GTEST_SKIP() << "run by CodecDialogShots.BothDialogsUnderXvfb";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    std::unique_ptr<plat::IVideoCodecs> codecs = plat::CreateAvVideoCodecs();
    plat::FakeDialogs dialogs;
    testsupport::BuildTreeSystem system; // the dialogs read their texts from the program's folder
    // The platform gets plain pointers to the objects above, so they are declared first and
    // outlive it.
    plat::ScopedPlatform platform{{.system = &system, .dialogs = &dialogs, .videoCodecs = codecs.get()}};

    AVICOMPRESSOPTIONS target{};
    target.fccHandler = MakeFourCC('m', 'j', 'p', 'g');
    target.dwQuality = 6000;
    target.dwKeyFrameEvery = 30;
    target.dwFlags = 4;
    {
        // Each dialog has its own block, so it is gone before the next one is drawn and grabbed.
        TAviSelectVideoCodecWin w(nullptr);
        w.SetInputFormat(&target);
        w.Show(); // the first show fills the list
        for (int i = 0; i < w.CodecList->ItemCount(); ++i)
            std::cout << "codec " << i << ": " << w.CodecList->Item(i) << "\n";
        EXPECT_GT(w.CodecList->ItemCount(), 1);
        EXPECT_TRUE(SaveShot(w, "SelectVideoCompression.png"));
        w.Hide();
    }
    {
        TMp3VbrEncoderClass encoder;
        encoder.BuildMp3FormatList();
        TML3FormatListWin w(nullptr);
        for (const Mp3FormatItem& item : encoder.FormatList())
            w.FormatList->AddItem(item.text);
        // The format is 16-bit stereo PCM at 44100 Hz: 2 channels of 2 bytes give 4 bytes a frame,
        // and 44100 * 4 = 176400 bytes a second. The index fits the list only because the rows
        // were added in FormatList order.
        w.FormatList->SetItemIndex(encoder.FindFormat(plat::riff::WaveFormatEx{1, 2, 44100, 176400, 4, 16, 0}, 128));
        w.Show();
        std::cout << "mp3 entries: " << w.FormatList->ItemCount() << "\n";
        EXPECT_TRUE(SaveShot(w, "Mp3FormatList.png"));
        w.Hide();
    }
    {
        // The same form serves for PCM formats; just the rows and the caption differ.
        TML3FormatListWin w(nullptr);
        for (const PcmFormatChoice& c : PcmFormatChoices())
            w.FormatList->AddItem(c.text);
        w.FormatList->SetItemIndex(5);
        w.SetCaption("Sound Format");
        w.Show();
        EXPECT_TRUE(SaveShot(w, "PcmFormatList.png"));
        w.Hide();
    }
    // The first dialog was given the address of target, so a state block left there is released
    // only after the dialogs are gone.
    FreeCompressParms(target.lpParms);
}

TEST(CodecDialogShots, BothDialogsUnderXvfb)
{
    // Declared before the child, so the server is still there until the child object is destroyed.
    testsupport::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Start("1024x768x24")) << xvfb.Why();
    std::filesystem::create_directories(ShotDir());
    // A picture left from an earlier run would otherwise pass the checks below even if the child
    // drew nothing. Removing a file that does not exist is no error.
    for (const char* name : {"SelectVideoCompression.png", "Mp3FormatList.png", "PcmFormatList.png"})
        std::filesystem::remove(ShotDir() + "/" + name);
    const std::string log = ShotDir() + "/child.log";
    // Qt settles its platform when the application starts, so drawing through xcb takes a fresh
    // process with its own environment. The filter keeps that process from running this test
    // again.
    testsupport::ChildProcess child({testsupport::BinDir() + "/CodecDialogsScreenshotTest",
                                     "--gtest_filter=CodecDialogShots.DrawOnTheServer"},
                                    testsupport::EnvironmentWith({"DISPLAY=" + xvfb.Name(), "QT_QPA_PLATFORM=xcb",
                                                                  "ORVANTA_DIALOG_SHOTS=1"}),
                                    log);
    ASSERT_TRUE(child.Started());
    // The three shots alone wait 3 * 700 ms, well within the limit. A skipped child also exits
    // with 0, so the pictures are checked as well.
    EXPECT_EQ(child.WaitExit(std::chrono::seconds(60)), 0) << "see " << log;
    struct Shot {
        const char* name;
        int width, height;
    };
    // The sizes are lower bounds: a larger form passes, a smaller one fails.
    for (const Shot& s : {Shot{"SelectVideoCompression.png", 583, 439}, Shot{"Mp3FormatList.png", 303, 285},
                          Shot{"PcmFormatList.png", 303, 285}}) {
        SCOPED_TRACE(s.name);
        QImage image(QString::fromStdString(ShotDir() + "/" + s.name));
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(image.width(), s.width);
        EXPECT_GE(image.height(), s.height);
        // Something is drawn: more than a handful of colours.
        std::set<QRgb> colours;
        // Every third pixel each way is enough: 583 by 439 gives 195 * 147 = 28665 samples.
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 8u);
    }
}
