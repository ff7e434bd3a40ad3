#pragma once

#include <QDateTime>
#include <QString>
#include <cstdio>

// A call line as the file format describes it, built here with printf's own padding and
// not with the program's code, so that a change of the format fails the tests instead of
// moving along with them. Descriptions are Latin-1, as the files are read back in tests.
inline QString expectedCallLine(int row, const QString &description, const QDateTime &start, qint64 seconds,
                                const QString &digits)
{
    const QByteArray text = description.toLatin1();
    const QByteArray dialled = digits.trimmed().toLatin1();
    char line[512];
    std::snprintf(line, sizeof line, "%d  %-14s  %02d.%02d.%02d  %02d:%02d:%02d  %02lld:%02lld:%02lld  %-17s",
                  21 + row, text.constData(), start.date().day(), start.date().month(), start.date().year() % 100,
                  start.time().hour(), start.time().minute(), start.time().second(),
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60), dialled.constData());
    return QString::fromLatin1(line);
}
