#pragma once

#include "ReportProgram.h"
#include "TempDir.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

// A call line in the monitor's columns: description padded to 14, digits to 17, longer
// ones uncut. Bytes, so that tests can put Windows-1252 in them.
inline QByteArray callLine(int extension, const QByteArray &description, const QByteArray &date,
                           const QByteArray &start, const QByteArray &duration, const QByteArray &digits)
{
    return QByteArray::number(extension) + "  " + description.leftJustified(14, ' ') + "  " + date + "  " + start
           + "  " + duration + "  " + digits.leftJustified(17, ' ');
}

// A daily file as the monitor leaves it: Begin lines, the calls, End lines, CR LF.
inline QByteArray captureFile(const QList<QByteArray> &calls, const QByteArray &name = "15-12-26.log")
{
    QByteArray text = " \r\n==== Begin  " + name + " (12-15-2026/08:00:00)\r\n \r\n";
    for (const QByteArray &call : calls)
        text += call + "\r\n";
    return text + " \r\n==== End  " + name + " (12-15-2026/18:00:00)\r\n";
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

struct ReportOutcome {
    int status = -1;
    QString out;
    QString err;

    QStringList errLines() const { return err.split(u'\n', Qt::SkipEmptyParts); }
};

// daverur-report in-process, its outputs caught.
inline ReportOutcome report(const QStringList &arguments)
{
    QBuffer out, err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    ReportOutcome outcome;
    outcome.status = runReport(QStringList{QStringLiteral("daverur-report")} + arguments, out, err);
    outcome.out = QString::fromUtf8(out.data());
    outcome.err = QString::fromUtf8(err.data());
    return outcome;
}

// The cells of the table row whose first cell is `first`, split at runs of two or
// more blanks (descriptions hold single blanks).
inline QStringList tableRow(const QString &table, const QString &first)
{
    for (const QString &line : table.split(u'\n')) {
        QStringList cells;
        for (const QString &cell : line.split(QStringLiteral("  "), Qt::SkipEmptyParts))
            cells << cell.trimmed();
        if (!cells.isEmpty() && cells.first() == first)
            return cells;
    }
    return {};
}
