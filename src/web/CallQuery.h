#pragma once

#include "CallTally.h"

#include <QByteArray>
#include <QString>
#include <QUrlQuery>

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
