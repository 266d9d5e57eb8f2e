#include "platform/vcl/LayoutDump.h"

#include "platform/vcl/PageTabBar.h"

#include <QApplication>
#include <QFile>
#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSaveFile>
#include <QTabBar>
#include <QTabWidget>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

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

void Dump(const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    QTextStream out(&file);
    for (const QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
            DumpWidget(out, top->windowTitle(), *top);
    out.flush();
    file.commit();
}

} // namespace

void StartLayoutDump(const std::string& path)
{
    if (path.empty() || !qApp)
        return;
    auto* timer = new QTimer(qApp);
    const QString file = QString::fromStdString(path);
    QObject::connect(timer, &QTimer::timeout, qApp, [file] { Dump(file); });
    timer->start(200);
}

} // namespace plat
