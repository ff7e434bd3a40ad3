#pragma once

#include "CallTally.h"

#include <QString>
#include <QStringList>

#include <optional>

// What the user asked daverur-report for.
struct ReportOptions {
    enum class Grouping { Extension, Day, Hour, Number, Month, Weekday };
    enum class Records { None, Csv, Json };
    enum class Verbosity { Quiet, Normal, Verbose };

    QStringList inputs; // files, directories, "-"; the current directory when none
    Grouping by = Grouping::Extension;
    Records records = Records::None;
    CallFilter filter;
    int top = 10; // 0 for all
    QString htmlFile;
    QString outputFile; // what goes to standard output otherwise
    QString phoneBook;
    bool csvSafe = true;
    bool csvExcel = false;
    qint64 maxSkipped = 0;
    Verbosity verbosity = Verbosity::Normal;

    // The filter in words for the page, empty when every call counts.
    QString selectionText() const;
};

struct ParsedReportOptions {
    enum class Outcome { Run, Help, Version, Bad };
    Outcome outcome = Outcome::Bad;
    ReportOptions options;
    QString text; // the help or version text, or what is wrong with the options
};

// The arguments with the program name first, as QCoreApplication::arguments gives them.
ParsedReportOptions parseReportOptions(const QStringList &arguments);

// A day given as exactly yyyy-mm-dd, as days since 1970-01-01 (CapturedCall::day).
std::optional<int> isoDay(const QString &text);

// "21,23-25" as CallFilter::extensions; false with *error set when it is not a list of
// extensions 21 to 28.
bool parseExtensionList(const QString &text, std::uint32_t *extensions, QString *error);
