#pragma once

#include "CallTally.h"

class PhoneBook;

#include <QString>

// One self-contained page: styles inline, charts as inline SVG, nothing fetched from
// anywhere, so it opens offline and can be mailed as it is.
struct PageFacts {
    qsizetype files = 0;        // capture files read
    qint64 skippedLines = 0;    // lines not in the format
    int top = 10;               // numbers listed, 0 for all (up to PageNumbers)
    QString selection;          // the filter in words, empty when every call counts
    QString version;
    const PhoneBook *book = nullptr;
};

// The most numbers a page lists: a page with a hundred thousand rows helps nobody and
// takes a browser minutes. The full list belongs in --by number or the records.
inline constexpr int PageNumbers = 1000;

QString htmlReport(const CallTally &tally, const PageFacts &facts);

// The colour that stands for the extension in every chart and table, "#rrggbb".
QString extensionColour(int extension);
