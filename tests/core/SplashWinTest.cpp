#include "core/SplashWin.h"
#include "forms/FormResources.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/StdControls.h"
#include "platform/vcl/Timer.h"

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

TEST(SplashTop, AboveTheCentreButNotOffTheScreen)
{
    EXPECT_EQ(SplashTop(768, 242), 83);
    EXPECT_EQ(SplashTop(600, 242), 10);
    EXPECT_EQ(SplashTop(1080, 242), 239);
}

TEST(SplashWin, LayoutTextAndPlace)
{
    EXPECT_EQ(SplashVersionText(), "Orvanta ZQ 9.0");
    ShowSplash();
    ASSERT_NE(QXSplashWin, nullptr);
    TQXSplashWin* splash = QXSplashWin;
    EXPECT_EQ(splash->Width(), 492);
    EXPECT_EQ(splash->Height(), 242);
    EXPECT_EQ(splash->BorderStyle(), plat::bsNone);
    EXPECT_EQ(splash->FormStyle(), plat::fsStayOnTop);
    EXPECT_TRUE(splash->Widget()->isVisible());
    EXPECT_EQ(splash->Top(), SplashTop(plat::Screen().Height(), 242));
    EXPECT_EQ(splash->Left(), (plat::Screen().Width() - 492) / 2);
    EXPECT_EQ(splash->VersionLab->Caption(), "Orvanta ZQ 9.0");
    EXPECT_TRUE(splash->VersionLab->FontStyle() & plat::fsBold);
    EXPECT_EQ(splash->VersionLab->FontSize(), 11);
    EXPECT_FALSE(splash->FamilyIcon->Visible());
    EXPECT_EQ(splash->ProductIcon->Left(), 33);
    EXPECT_EQ(splash->ProductIcon->Top(), 25);
    splash->Free();
    EXPECT_EQ(QXSplashWin, nullptr);
}

TEST(SplashWin, ClosesAndFreesItselfAtTheFourthTick)
{
    ShowSplash();
    ASSERT_NE(QXSplashWin, nullptr);
    plat::TTimer* timer = QXSplashWin->SplashTimer;
    EXPECT_TRUE(timer->Enabled());
    EXPECT_EQ(timer->Interval(), 1000);
    for (int tick = 1; tick <= 3; ++tick) {
        timer->Tick();
        QCoreApplication::processEvents();
        ASSERT_NE(QXSplashWin, nullptr) << tick;
        EXPECT_EQ(timer->Tag(), tick);
        EXPECT_TRUE(timer->Enabled());
    }
    timer->Tick();
    for (int i = 0; i < 5 && QXSplashWin; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(QXSplashWin, nullptr);
}

TEST(SplashWin, ClosingItAnyOtherWayFreesIt)
{
    ShowSplash();
    ASSERT_NE(QXSplashWin, nullptr);
    QXSplashWin->Close();
    for (int i = 0; i < 5 && QXSplashWin; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(QXSplashWin, nullptr);
}

TEST(FormResources, TheSplashLayoutIsCompiledIn)
{
    bool found = false;
    for (const std::string& name : ListFormResources())
        found = found || name == "SplashWin";
    EXPECT_TRUE(found);
}
