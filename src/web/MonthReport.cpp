/*
 * Turns a request's month into a finished report page in two steps: monthOf() checks the query and
 * yields the first day of the month, and page() reads that month's calls from the capture
 * directory, adds them up and renders them. page() relies on being given a first of the month,
 * since it derives the last day from it.
 */
#include "MonthReport.h"

#include "CallQuery.h"
#include "CaptureLine.h"
#include "DaverurVersion.h"
#include "HtmlReport.h"
#include "ReportOptions.h"

#include <QRegularExpression>

namespace MonthReport {

bool monthOf(const QUrlQuery &query, const QDate &today, QDate *first, QString *error)
{
    const QString key = QStringLiteral("month");
    if (!query.hasQueryItem(key)) {
        *first = QDate(today.year(), today.month(), 1);
        return true;
    }
    const QStringList values = query.allQueryItemValues(key, QUrl::FullyDecoded);
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})$"));
    // A month given twice, or more often, is refused like a malformed one, rather than one of the
    // values being picked.
    const QRegularExpressionMatch m = values.size() == 1 ? form.match(values.first()) : QRegularExpressionMatch();
    // The pattern checks only the digits; QDate checks the range. 2026-02 becomes 1 February 2026,
    // while 2026-13 fits the pattern but gives an invalid date.
    const QDate date = m.hasMatch() ? QDate(m.captured(1).toInt(), m.captured(2).toInt(), 1) : QDate();
    if (!date.isValid()) {
        *error = QStringLiteral("month: \"%1\" is not a month YYYY-MM").arg(values.join(QStringLiteral("\", \"")));
        return false;
    }
    *first = date;
    return true;
}

QByteArray page(const QString &captureDirectory, const QDate &first)
{
    // What daverur-report takes for its page: every part of the totals, the default top
    // ten numbers, the period as its filter.
    ReportOptions options;
    options.filter.fromDay = dayNumberOf(first);
    // Going through the next month finds the length of this one: 2028-02-01 leads to 2028-03-01
    // and back to 2028-02-29.
    options.filter.toDay = dayNumberOf(first.addMonths(1).addDays(-1));
    CallTally tally(CallTally::Days | CallTally::Hours | CallTally::Numbers);
    // The tally is filled call by call during this read, so the page can be rendered only after
    // it.
    const CaptureFigures figures = readCapturedCalls(captureDirectory, options.filter,
                                                     [&](const CapturedCall &call, const QString &, qint64) { tally.add(call); });
    PageFacts facts;
    facts.files = figures.files;
    facts.skippedLines = figures.skippedLines;
    facts.top = options.top;
    facts.selection = options.selectionText();
    facts.version = QString::fromLatin1(DaverurVersion);
    return htmlReport(tally, facts).toUtf8();
}

} // namespace MonthReport
