#pragma once

#include "CallTally.h"

class PhoneBook;

#include <QLocale>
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

// The words of a chart, as the report's page has them; the web view's page gives those
// of its language. calls takes the count as %1, hourSpan the hour in two digits.
struct ChartWords {
    QLocale locale{QLocale::English, QLocale::UnitedStates}; // how counts are written
    QString valueTitle = QStringLiteral("Calls");
    QString hourTitle = QStringLiteral("Hour of the day the call started");
    QString hourSpan = QStringLiteral("%1:00 to %1:59");
    QString oneCall = QStringLiteral("1 call");
    QString calls = QStringLiteral("%1 calls");
    QString noCalls = QStringLiteral("No calls");
};

// A chart's size in the units of its viewBox, which hours get a label under their bar,
// and the chart's name for assistive technology where no heading beside it gives one.
struct ChartFrame {
    int width = 920;
    int height = 300;
    int hourLabelEvery = 1;
    QString label;
};

// The calls per hour of the day, stacked by extension in their colours: an inline SVG
// with a value axis, its title and a tooltip per piece of a bar. Styled by the classes
// tick, title, empty, grid and axis.
QString hourChartSvg(const CallTally &tally, const ChartWords &words = {}, const ChartFrame &frame = {});

