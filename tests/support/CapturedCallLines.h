#pragma once

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

// The call lines of the daily capture files in a directory, in the order written (one
// day's file after the other), read as Latin-1 as the tests write their descriptions.
inline QStringList capturedCallLines(const QString &directory)
{
    static const QRegularExpression callLine(QStringLiteral("^2[1-8]  "));
    QStringList calls;
    const QDir dir(directory);
    for (const QString &name : dir.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            calls += QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n")).filter(callLine);
    }
    return calls;
}
