/*
 * Drives the launcher window through its states: waiting for a choice, cancelled, and installing.
 * WindowFixture supplies a small real package whose inner setup leaves a trace on disk, so the
 * tests can compare the window's reported outcome with what happened there.
 */
#include "LauncherWindow.h"

#include "PackageWriter.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace packagewriter;
using testsupport::TempDir;

namespace {

struct WindowFixture {
    TempDir dir;
    InstallContext context;
    WindowFixture()
    {
        context.packagePath = dir.file("launcher");
        context.ownPath = context.packagePath;
        // Keeps the extraction folder inside the fixture's own folder, where
        // CancelEndsWithoutTouchingAnything looks for it.
        context.temp.bases = {dir.str()};
        context.temp.uid = geteuid();
        Package p;
        p.group1 = {{"a.dat", "abc"}};
        // A check program that takes a while, so that a close can arrive.
        p.check = Entry{"check.sh", "#!/bin/sh\nsleep 0.6\nexit 186\n"};
        p.group2 = {{"Setup.exe", "#!/bin/sh\ntouch '" + dir.file("inner-ran") + "'\n"}};
        WriteLauncher(MinimalElf(), Build(p), WithTrailer::Yes, context.packagePath);
    }
};

TEST(SetupWindow, ShowsTitleAndButtons)
{
    WindowFixture fx;
    LauncherWindow w("Orvanta ZQ Setup", fx.context, Attended::Ask);
    w.show();
    EXPECT_EQ(w.objectName(), "VT9ExeSetupWin");
    EXPECT_EQ(w.windowTitle(), "Orvanta ZQ Setup");
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
    QStringList buttons;
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->isVisible())
            buttons << b->text();
    EXPECT_EQ(buttons, QStringList({"Setup", "Cancel"}));
    EXPECT_FALSE(w.findChild<QProgressBar*>()->isVisible());
}

TEST(SetupWindow, CancelEndsWithoutTouchingAnything)
{
    WindowFixture fx;
    LauncherWindow w("x Setup", fx.context, Attended::Ask);
    w.show();
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->text() == "Cancel")
            b->click();
    // click() runs directly connected slots before it returns, so the result can be read without
    // an event loop.
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.outcome(), LaunchOutcome::Cancelled);
    EXPECT_NE(access((fx.dir.file("_vt9exe_tmp-") + std::to_string(geteuid())).c_str(), F_OK), 0);
}

TEST(SetupWindow, CloseRequestsAreIgnoredWhileInstalling)
{
    WindowFixture fx;
    LauncherWindow w("x Setup", fx.context, Attended::Unattended);
    w.show();
    bool refusedClose = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // The timer fires every 50 ms while the check program sleeps for 0.6 s, which gives about
        // a dozen chances to try a close. It works only if the window keeps handling events during
        // the wait.
        if (w.installing()) {
            w.close();
            refusedClose = refusedClose || w.isVisible();
        }
    });
    closer.start(50);
    QTimer::singleShot(20000, qApp, &QCoreApplication::quit); // a guard, never reached when all is well
    // exec() returns when the window closes itself at the end of the install.
    QObject::connect(qApp, &QApplication::lastWindowClosed, qApp, &QCoreApplication::quit);
    qApp->exec();
    EXPECT_TRUE(refusedClose);
    EXPECT_EQ(w.outcome(), LaunchOutcome::Installed);
    EXPECT_EQ(access(fx.dir.file("inner-ran").c_str(), F_OK), 0);
    EXPECT_FALSE(w.isVisible());
}

} // namespace
