#pragma once
// Mouse input as the window system hands it to Qt, with its times, so that
// Qt's own rules apply: the second press of two at one spot within the
// double-click time becomes a double click, which events sent straight to
// a widget never do.
#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace vcltest {

// A left press or release at `at` of `widget`, `ms` after the last mouse
// event (QTest's clock, shared with its own mouse functions).
inline void WindowMouse(QWidget* widget, QPoint at, QEvent::Type type, int ms = 1)
{
    QWindow* window = widget->window()->windowHandle();
    const QPoint local = widget->mapTo(widget->window(), at);
    QTest::lastMouseTimestamp += ms;
    ::qt_handleMouseEvent(window, local, window->mapToGlobal(local),
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::LeftButton, type, {},
                          QTest::lastMouseTimestamp);
    QCoreApplication::processEvents();
}

// A left click at the middle of `widget`.
inline void WindowClick(QWidget* widget, int ms = 1)
{
    const QPoint middle = widget->rect().center();
    WindowMouse(widget, middle, QEvent::MouseButtonPress, ms);
    WindowMouse(widget, middle, QEvent::MouseButtonRelease);
}

// No click made before (by an earlier test) pairs with the next one.
inline void ForgetEarlierClicks() { QTest::lastMouseTimestamp += 2 * QTest::mouseDoubleClickInterval; }

} // namespace vcltest
