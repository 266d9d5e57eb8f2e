/*
 * The window is both the view and the LauncherUi that the installer calls back. Setup, or a timer
 * when unattended, enters runInstall, which stays on the user interface thread until RunInstall
 * returns. During that time the installer reports through the overrides and lets events in through
 * Pump and Wait, so m_installing has to block a second start and any close. The outcome is stored
 * before the window closes itself.
 */
#include "LauncherWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

void ShowLauncherMessage(const std::string& text, Attended attended)
{
    // The line goes to standard error in both modes, so a message that is also shown in a box
    // leaves a trace there.
    std::fprintf(stderr, "%s: %s\n", launchertext::Caption, text.c_str());
    std::fflush(stderr);
    if (attended == Attended::Unattended)
        return;
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(launchertext::Caption), QString::fromUtf8(text),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

// The hints leave a title bar without a close button, but close requests can still come by other
// ways and end in closeEvent.
LauncherWindow::LauncherWindow(const std::string& caption, const InstallContext& context, Attended attended)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_context(context)
    , m_attended(attended)
{
    setObjectName(QString::fromLatin1(launchertext::WindowClass));
    setWindowTitle(QString::fromUtf8(caption));
    move(10, 30);
    setFixedSize(450, 220);

    m_title = new QLabel(QString::fromUtf8(caption), this);
    m_title->setGeometry(30, 30, 390, 60);
    m_title->setTextFormat(Qt::PlainText); // the package's text, never markup
    m_title->setWordWrap(true);
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_progress = new QProgressBar(this);
    m_progress->setGeometry(10, 60, 270, 15);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->hide();

    // Lies over the progress bar's place (57 to 80 against 60 to 75 down), so SetProgress and
    // ShowStatus each hide the other one.
    m_status = new QLabel(QString::fromLatin1(launchertext::StatusAtStart), this);
    m_status->setGeometry(10, 57, 270, 23);
    m_status->setTextFormat(Qt::PlainText);
    m_status->hide();

    m_setup = new QPushButton(QString::fromLatin1(launchertext::SetupButton), this);
    m_setup->setGeometry(100, 94, 100, 25);
    m_cancel = new QPushButton(QString::fromLatin1(launchertext::CancelButton), this);
    m_cancel->setGeometry(250, 94, 100, 25);

    m_notice = new QLabel(QString::fromUtf8(NoticeLine()), this);
    m_notice->setGeometry(10, 160, 410, 23);
    m_notice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    QObject::connect(m_setup, &QPushButton::clicked, this, [this] { runInstall(); });
    QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { close(); });
    // A zero timer fires only once the event loop runs, so the install does not start inside the
    // constructor.
    if (m_attended == Attended::Unattended)
        QTimer::singleShot(0, this, [this] { runInstall(); });
}

void LauncherWindow::runInstall()
{
    // Pump and Wait deliver events in the middle of an install, so this can be entered again while
    // the first call is still running.
    if (m_installing)
        return;
    m_installing = true;
    m_setup->setEnabled(false);
    m_cancel->setEnabled(false);
    m_setup->hide();
    m_cancel->hide();
    m_progress->show();
    // The smaller layout for the install: the title ends at 36, the bar or status at 80, and the
    // notice takes 90 to 113 of the 145 pixels.
    m_title->setGeometry(10, 10, 270, 26);
    m_notice->setGeometry(10, 90, 270, 23);
    setFixedSize(300, 145);
    update();

    m_outcome = RunInstall(m_context, *this);

    // Must be cleared before close(), or closeEvent would refuse the window's own request.
    m_installing = false;
    close();
}

void LauncherWindow::closeEvent(QCloseEvent* event)
{
    // No close while files are being unpacked or a program runs; before
    // Setup a close is a Cancel.
    if (m_installing)
        event->ignore();
    else
        event->accept();
}

void LauncherWindow::ShowMessage(const std::string& text) { ShowLauncherMessage(text, m_attended); }

void LauncherWindow::SetProgress(int percent)
{
    m_status->hide();
    m_progress->show();
    m_progress->setValue(percent);
}

void LauncherWindow::ShowStatus(const std::string& text)
{
    m_progress->hide();
    m_status->setText(QString::fromUtf8(text));
    m_status->show();
    // Paints the label now; update() only queues a paint, which would wait until the installer
    // next lets events through.
    m_status->repaint();
    update();
}

// Returns as soon as no events are pending, and stops taking new ones after about 50 ms so that a
// busy queue cannot hold up the install.
void LauncherWindow::Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }

void LauncherWindow::Wait(int ms)
{
    // A nested loop instead of a sleep keeps the window painting during the wait. The timer is
    // tied to the loop and goes with it.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void LauncherWindow::Log(const std::string& text)
{
    std::fprintf(stderr, "VT9ExeSetup: %s\n", PrintableText(text).c_str());
    std::fflush(stderr);
}
