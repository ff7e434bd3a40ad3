#pragma once

#include "CallTally.h"

#include <QString>

// One self-contained page: styles inline, charts as inline SVG, nothing fetched from
// anywhere, so it opens offline and can be mailed as it is.
struct PageFacts {
    qsizetype files = 0;        // capture files read
    qint64 skippedLines = 0;    // lines not in the format
    int top = 10;               // numbers listed, 0 for all
    QString selection;          // the filter in words, empty when every call counts
    QString version;
};

QString htmlReport(const CallTally &tally, const PageFacts &facts);

// The colour that stands for the extension in every chart and table, "#rrggbb".
QString extensionColour(int extension);
