#include "platform/vcl/LayoutDump.h"

#include "platform/vcl/PageTabBar.h"

#include <QApplication>
#include <QFile>
#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace plat {

namespace {

// What a control shows as its text, on one line.
QString ShownText(const QWidget& w)
{
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(&w))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(&w))
        text = button->text();
    else if (const auto* edit = qobject_cast<const QLineEdit*>(&w))
        text = edit->text();
    else
        text = w.property("vclCaption").toString();
    for (QChar& c : text)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return text;
}

void Line(QTextStream& out, const QString& window, const QString& name, const QWidget& w, QRect local,
          const QString& text)
{
    const QPoint at = w.mapToGlobal(local.topLeft());
    out << window << '\t' << name << '\t' << at.x() << ' ' << at.y() << ' ' << local.width() << ' ' << local.height()
        << ' ' << (w.isVisible() ? 1 : 0) << '\t' << text << '\n';
}

// Where a tab is drawn: a page control's own bar may lay its tabs in rows.
QRect TabRect(const QTabBar& bar, int index)
{
    if (const auto* rows = dynamic_cast<const PageTabBar*>(&bar))
        return rows->PlacedTabRect(index);
    return bar.tabRect(index);
}

void DumpWidget(QTextStream& out, const QString& window, const QWidget& w)
{
    if (!w.objectName().isEmpty())
        Line(out, window, w.objectName(), w, w.rect(), ShownText(w));
    if (const auto* tabs = qobject_cast<const QTabWidget*>(&w)) {
        const QTabBar* bar = tabs->tabBar();
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i) && !tabs->widget(i)->objectName().isEmpty() && bar->isTabVisible(i))
                Line(out, window, "tab:" + tabs->widget(i)->objectName(), *bar, TabRect(*bar, i), bar->tabText(i));
    }
    if (qobject_cast<const QGroupBox*>(&w) && !w.objectName().isEmpty()) {
        int index = 0;
        for (const QRadioButton* item : w.findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
            if (item->objectName().isEmpty())
                Line(out, window, w.objectName() + "#" + QString::number(index++), *item, item->rect(), item->text());
    }
    for (const QObject* child : w.children())
        if (const auto* cw = qobject_cast<const QWidget*>(child))
            DumpWidget(out, window, *cw);
}

// Put in place whole (a rename), written only when it changed and never
// synced: the tests read it while the program runs, and a sync on the
// user-interface thread every 200 ms waits behind all else the disk is
// writing (100-350 ms beside a 1080p image sequence), which holds up the
// frame ticks.
void Dump(const QString& path, QByteArray& last)
{
    QByteArray text;
    {
        QTextStream out(&text, QIODevice::WriteOnly);
        for (const QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                DumpWidget(out, top->windowTitle(), *top);
    }
    if (text == last && QFile::exists(path))
        return;
    const QString temp = path + ".new";
    QFile file(temp);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
    file.close();
    if (!written || std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temp);
        return;
    }
    last = text;
}

} // namespace

void StartLayoutDump(const std::string& path)
{
    if (path.empty() || !qApp)
        return;
    auto* timer = new QTimer(qApp);
    const QString file = QString::fromStdString(path);
    QObject::connect(timer, &QTimer::timeout, qApp, [file, last = QByteArray()]() mutable { Dump(file, last); });
    timer->start(200);
}

} // namespace plat
