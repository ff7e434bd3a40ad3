#pragma once

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

// The call lines of the daily capture files in a directory, in the order written (the
// files by name, which is by day within a month), read as Latin-1 without the program's
// code.
inline QStringList capturedCallLines(const QString &directory)
{
    QStringList calls;
    const QDir dir(directory);
    const QRegularExpression callLine(QStringLiteral("^2[1-8]  "));
    for (const QString &name : dir.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QString &line : QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n")))
            if (callLine.match(line).hasMatch())
                calls << line;
    }
    return calls;
}
