#include "ReportOptions.h"

#include "DaverurVersion.h"

#include <QCommandLineParser>
#include <QDate>

namespace {

const QString ProgramName = QStringLiteral("daverur-report");

const char *const Epilogue = R"(
Capture files are what the monitor writes (daverur -capture, or its Capture button):
Windows-1252 text with one line per finished call,
  EXT  DESCRIPTION     dd.mm.yy  hh:mm:ss  hh:mm:ss  DIGITS
that is the extension (21 to 28), its description (padded to 14 characters), the date
and time the call started, the talk time (hours in three or more digits from 100 h
on) and the dialled digits (padded to 17, possibly none), with blank lines and
"==== Begin"/"==== End" lines between. Lines may end in CR LF or LF.

A directory stands for the daily files dd-mm-yy.log in it (not in its subdirectories),
read oldest day first; a file named on its own may have any name. Without arguments
the current directory is read. A file named twice, or reached both through its
directory and by name, is read once.

Two-digit years: 70 to 99 are 1970 to 1999, 00 to 69 are 2000 to 2069. A call is
counted on the day and in the hour it started, also when it went on past midnight.

A line that is not in the format (a hand edit, a line cut off by a crash, binary
junk) is skipped and never stops the report: the first 5 are shown on standard error
as FILE:LINE: why, followed by how many were skipped in all.

Output is UTF-8. Exit status: 0 when capture lines were read (also when none of them
passed --from, --to and --ext), 1 when nothing could be read or the page could not be
written, 2 for bad options.

Examples:
  daverur-report ~/calls                      totals per extension
  daverur-report --by hour --from 2026-12-01 --to 2026-12-31 ~/calls
  daverur-report --by number --top 20 --ext 21,23-25 ~/calls
  daverur-report --csv ~/calls > calls.csv    every call, for a spreadsheet
  daverur-report --html report.html ~/calls   a page with charts, and the totals
)";

ParsedReportOptions bad(const QString &why)
{
    ParsedReportOptions parsed;
    parsed.outcome = ParsedReportOptions::Outcome::Bad;
    parsed.text = why;
    return parsed;
}

} // namespace

std::optional<int> isoDay(const QString &text)
{
    // Exactly yyyy-mm-dd: a typo must not widen the range silently.
    if (text.size() != 10)
        return std::nullopt;
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return std::nullopt;
    return dayNumberOf(date);
}

bool parseExtensionList(const QString &text, std::uint32_t *extensions, QString *error)
{
    std::uint32_t bits = 0;
    auto extension = [](const QString &item, int *value) {
        bool ok = false;
        *value = item.trimmed().toInt(&ok);
        return ok && *value >= FirstExtension && *value < FirstExtension + ExtensionCount;
    };
    for (const QString &item : text.split(u',')) {
        const QStringList range = item.split(u'-');
        int from = 0, to = 0;
        if (range.size() > 2 || !extension(range.first(), &from) || !extension(range.last(), &to) || from > to) {
            *error = QStringLiteral("--ext: \"%1\" is not an extension 21 to 28 or a range like 23-25").arg(item);
            return false;
        }
        for (int e = from; e <= to; ++e)
            bits |= 1u << (e - FirstExtension);
    }
    *extensions = bits;
    return true;
}

QString ReportOptions::selectionText() const
{
    QStringList parts;
    if (filter.extensions != 0xFF) {
        QStringList list;
        for (int e = FirstExtension; e < FirstExtension + ExtensionCount; ++e) {
            if (filter.extensions & (1u << (e - FirstExtension)))
                list << QString::number(e);
        }
        parts << QStringLiteral("extension%1 %2").arg(list.size() == 1 ? QString() : QStringLiteral("s"), list.join(QStringLiteral(", ")));
    }
    const CallFilter all;
    if (filter.fromDay != all.fromDay)
        parts << QStringLiteral("from %1").arg(dateOfDayNumber(filter.fromDay).toString(Qt::ISODate));
    if (filter.toDay != all.toDay)
        parts << QStringLiteral("to %1").arg(dateOfDayNumber(filter.toDay).toString(Qt::ISODate));
    return parts.join(u' ');
}

ParsedReportOptions parseReportOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Reports on the calls in the monitor's capture files: how many calls each extension\n"
        "made, how long they talked, when the lines are busiest, which numbers are dialled\n"
        "most; or every call as CSV or JSON, or a page with charts."));
    const QCommandLineOption by(QStringLiteral("by"),
                                QStringLiteral("Totals grouped by extension (the default), day (the date the call "
                                               "started), hour (of the day the call started, all 24) or number (the "
                                               "dialled digits, most calls first, see --top)."),
                                QStringLiteral("grouping"));
    const QCommandLineOption top(QStringLiteral("top"),
                                 QStringLiteral("With --by number and on the page: the N numbers with the most calls "
                                                "(default 10; 0 for all). The numbers left out are added up in one "
                                                "row."),
                                 QStringLiteral("N"));
    const QCommandLineOption from(QStringLiteral("from"),
                                  QStringLiteral("Only calls that started on this day or later."),
                                  QStringLiteral("yyyy-mm-dd"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("Only calls that started on this day or earlier."),
                                QStringLiteral("yyyy-mm-dd"));
    const QCommandLineOption ext(QStringLiteral("ext"),
                                 QStringLiteral("Only calls of these extensions: numbers 21 to 28 and ranges, "
                                                "separated by commas, e.g. 21,23-25."),
                                 QStringLiteral("list"));
    const QCommandLineOption csv(QStringLiteral("csv"),
                                 QStringLiteral("Instead of totals, every call as a CSV record (RFC 4180, UTF-8, CR "
                                                "LF, a header row): extension, description, date (yyyy-mm-dd), start "
                                                "(hh:mm:ss), duration_seconds, digits, file, line. In the order "
                                                "read."));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Instead of totals, every call as a JSON array of objects with the "
                                                 "fields of --csv."));
    const QCommandLineOption html(QStringLiteral("html"),
                                  QStringLiteral("Also write a self-contained HTML page to FILE (opens offline): the "
                                                 "totals per extension, charts of calls per hour of the day stacked by "
                                                 "extension and of calls per day, and the top numbers (see --top)."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the program's version."));
    parser.addOptions({by, top, from, to, ext, csv, json, html, help, version});
    parser.addPositionalArgument(QStringLiteral("paths"),
                                 QStringLiteral("Capture files, and directories holding daily capture files "
                                                "dd-mm-yy.log. Default: the current directory."),
                                 QStringLiteral("[FILE|DIRECTORY...]"));

    if (!parser.parse(arguments))
        return bad(parser.errorText());

    ParsedReportOptions parsed;
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // The usage line names the program as typed; the help names it by its name.
        text = QStringLiteral("Usage: %1 [options] [FILE|DIRECTORY...]").arg(ProgramName)
               + text.mid(text.indexOf(u'\n'));
        parsed.outcome = ParsedReportOptions::Outcome::Help;
        parsed.text = text + QLatin1String(Epilogue);
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.outcome = ParsedReportOptions::Outcome::Version;
        parsed.text = ProgramName + u' ' + QString::fromLatin1(DaverurVersion) + u'\n';
        return parsed;
    }

    ReportOptions &o = parsed.options;
    if (parser.isSet(by)) {
        const QString value = parser.value(by);
        if (value == QLatin1String("extension"))
            o.by = ReportOptions::Grouping::Extension;
        else if (value == QLatin1String("day"))
            o.by = ReportOptions::Grouping::Day;
        else if (value == QLatin1String("hour"))
            o.by = ReportOptions::Grouping::Hour;
        else if (value == QLatin1String("number"))
            o.by = ReportOptions::Grouping::Number;
        else
            return bad(QStringLiteral("--by: \"%1\" is not one of extension, day, hour, number").arg(value));
    }
    if (parser.isSet(top)) {
        bool ok = false;
        o.top = parser.value(top).toInt(&ok);
        if (!ok || o.top < 0)
            return bad(QStringLiteral("--top: \"%1\" is not a count (0 for all)").arg(parser.value(top)));
    }
    for (const auto &[option, day] : {std::pair{&from, &o.filter.fromDay}, std::pair{&to, &o.filter.toDay}}) {
        if (!parser.isSet(*option))
            continue;
        const std::optional<int> value = isoDay(parser.value(*option));
        if (!value)
            return bad(QStringLiteral("--%1: \"%2\" is not a date yyyy-mm-dd")
                           .arg(option->names().constFirst(), parser.value(*option)));
        *day = *value;
    }
    if (o.filter.fromDay > o.filter.toDay)
        return bad(QStringLiteral("--from %1 is after --to %2").arg(parser.value(from), parser.value(to)));
    if (parser.isSet(ext)) {
        QString error;
        if (!parseExtensionList(parser.value(ext), &o.filter.extensions, &error))
            return bad(error);
    }
    if (parser.isSet(csv) && parser.isSet(json))
        return bad(QStringLiteral("--csv and --json: choose one"));
    if (parser.isSet(csv))
        o.records = ReportOptions::Records::Csv;
    if (parser.isSet(json))
        o.records = ReportOptions::Records::Json;
    if (o.records != ReportOptions::Records::None && parser.isSet(by))
        return bad(QStringLiteral("--by adds calls up, --%1 lists each call: choose one")
                       .arg(o.records == ReportOptions::Records::Csv ? QStringLiteral("csv") : QStringLiteral("json")));
    if (parser.isSet(html)) {
        o.htmlFile = parser.value(html);
        if (o.htmlFile.isEmpty())
            return bad(QStringLiteral("--html: the file name is empty"));
    }
    o.inputs = parser.positionalArguments();
    if (o.inputs.isEmpty())
        o.inputs << QStringLiteral(".");
    parsed.outcome = ParsedReportOptions::Outcome::Run;
    return parsed;
}
