#pragma once

#include <QIODevice>
#include <QStringList>

// The whole of daverur-report between its arguments and its outputs: reads the files
// once, in a stream, and writes what was asked for. Returns the exit status: 0 done,
// 1 nothing read or the page not written, 2 bad options.
int runReport(const QStringList &arguments, QIODevice &out, QIODevice &err);

// How many skipped lines are shown one by one before only their count.
inline constexpr int ShownLineProblems = 5;
