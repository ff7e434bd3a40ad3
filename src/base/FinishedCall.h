#pragma once

#include <QDateTime>
#include <QString>

// A call that has ended, as the capture log writes it.
struct FinishedCall {
    int row = 0;
    QDateTime start;
    QDateTime end;
    qint64 seconds = 0; // whole seconds from start to end, over midnight if need be
    QString digits;     // as the row showed them
    bool operator==(const FinishedCall &) const = default;
};
