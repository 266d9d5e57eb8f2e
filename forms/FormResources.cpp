/*
 * Lists and reads the form layouts compiled into the program as Qt resources under ":/forms",
 * using names without the ".form" ending.
 */
#include "forms/FormResources.h"

#include <QDir>
#include <QFile>

#include <algorithm>

std::vector<std::string> ListFormResources()
{
    std::vector<std::string> names;
    const QDir dir(QStringLiteral(":/forms"));
    // Five characters are the length of ".form": "OrvantaWin.form" gives "OrvantaWin".
    for (const QString& entry : dir.entryList({QStringLiteral("*.form")}, QDir::Files))
        names.push_back(entry.chopped(5).toStdString());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFormResource(const std::string& name)
{
    QFile file(QStringLiteral(":/forms/") + QString::fromStdString(name) + QStringLiteral(".form"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}
