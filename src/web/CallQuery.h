#pragma once

#include "CallTally.h"

#include <QByteArray>
#include <QString>
#include <QUrlQuery>

#include <functional>

struct CapturedCall;

// What reading the capture files came to.
struct CaptureFigures {
    qint64 files = 0;        // read to their end
    qint64 skippedLines = 0; // not in the capture format, in every file read
};

// The calls of the capture files in the directory that the filter takes, as the report
// reads them (a call counts on the day it started), each with its file's name and line.
// Everything the web view shows of past calls comes through here. Reads the disk: run it
// away from the event loop.
using CallTaker = std::function<void(const CapturedCall &call, const QString &fileName, qint64 line)>;
CaptureFigures readCapturedCalls(const QString &captureDirectory, const CallFilter &filter, const CallTaker &take);

// GET /api/calls?from=YYYY-MM-DD&to=YYYY-MM-DD[&ext=21,23-25]: the finished calls read
// from the capture files with the report's reader, by the report's rules (a call counts
// on the day it started). Without from and to: today.
struct CallQuery {
    static constexpr int LongestRange = 366; // days in one answer

    CallFilter filter;
    QString error; // for the client; empty when the query can be answered

    static CallQuery parse(const QUrlQuery &query, int today);

    // {"from": ..., "to": ..., "calls": [records as daverur-report --json writes them,
    // the file by its name only], "files": N, "skipped_lines": N}. Reads the disk: run
    // it away from the event loop.
    QByteArray answer(const QString &captureDirectory) const;
};
