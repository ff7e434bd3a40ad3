#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QUrlQuery>

// The report page of one month, as `daverur-report --html PAGE --from FIRST --to LAST
// DIRECTORY` writes it for the capture directory: the same reading, totals and page.
namespace MonthReport {

// month=YYYY-MM, or this month without it; false with *error when it is no month.
bool monthOf(const QUrlQuery &query, const QDate &today, QDate *first, QString *error);

// Reads the disk: run it away from the event loop.
QByteArray page(const QString &captureDirectory, const QDate &first);

} // namespace MonthReport
