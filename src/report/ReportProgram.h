#pragma once

#include <QIODevice>
#include <QStringList>

// The whole of daverur-report between its arguments and its outputs: reads the files
// once, in a stream, and writes what was asked for. Returns the exit status: 0 when all
// that was named was read and all output written, 1 when something failed (an input not
// readable, more lines skipped than allowed, nothing to report, an output not written),
// 2 bad options. `in` is standard input, read for "-"; null when the program has none.
int runReport(const QStringList &arguments, QIODevice &out, QIODevice &err, QIODevice *in = nullptr);

// How many skipped lines are shown one by one before only their count.
inline constexpr int ShownLineProblems = 5;
