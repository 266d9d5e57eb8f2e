// The program's main loop, in a process of its own: it runs once.
#include "VclTestForms.h"

#include "platform/vcl/Application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

using namespace plat;
using vcltest::CountingForm;

TEST(AppRun, TerminateEndsTheLoopWhileAFormThatRefusesToCloseIsShown)
{
    Application().InstallMessagePump();
    CountingForm main;
    main.LoadLayout("object F: TForm OnCloseQuery = FormCloseQuery end", "main.form", main.Handlers({}));
    CountingForm stubborn;
    stubborn.LoadLayout("object G: TForm OnCloseQuery = FormCloseQuery end", "other.form", stubborn.Handlers({}));
    stubborn.allowClose = false;
    stubborn.Show();
    Application().SetMainForm(&main);

    bool timedOut = false;
    QTimer::singleShot(50, [] { Application().Terminate(); });
    QTimer::singleShot(5000, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    Application().Run();

    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(Application().Terminated());
    EXPECT_TRUE(stubborn.Widget()->isVisible()); // nobody asked it to close
    Application().SetMainForm(nullptr);
}
