/*
 * Turns the command line into a ParsedReportOptions: options to run with, a help or version text
 * to print, or a message saying what is wrong. parseReportOptions lets QCommandLineParser take the
 * arguments apart, answers help and version, then checks values and combinations in an order where
 * later checks rely on fields set by earlier ones. The first problem ends the parse through bad,
 * and parserError words those that Qt finds. isoDay and parseExtensionList read single values, and
 * ReportOptions::selectionText puts the resulting filter back into words.
 */
#include "ReportOptions.h"

#include "DaverurVersion.h"
#include "FileAccess.h"

#include <QCommandLineParser>
#include <QDate>

#include <algorithm>
#include <optional>

namespace {

// Names the program in the usage and version lines whatever name it was started under.
const QString ProgramName = QStringLiteral("daverur-report");

// A raw string, so the quotes and the \t and \xHH in the text stand as they are printed. It is
// appended as Latin-1, so a character outside ASCII typed here in UTF-8 would come out garbled.
// The line break right after the opening parenthesis is part of the text and sets it off from the
// option list. Limits and defaults are spelled out in words here and have to be changed by hand
// along with the code.
const char *const Epilogue = R"(
Capture files are what the monitor writes (daverur -capture, or its Capture button):
Windows-1252 text with one line per finished call,
  EXT  DESCRIPTION     dd.mm.yy  hh:mm:ss  hh:mm:ss  DIGITS
that is the extension (21 to 28), its description (padded to 14 characters), the date
and time the call started, the talk time (three or more hour digits from 100 hours
on) and the dialled digits (padded to 17, possibly none), with blank lines and
"==== Begin"/"==== End" lines between. Lines may end in CR LF or LF, and may have lost
their trailing blanks to an editor. A file compressed with gzip (logrotate's .gz) is
read as well, whatever its name.

A directory stands for the capture files in it (not in its subdirectories): the daily
files dd-mm-yy.log (and dd-mm-yy.log.gz) oldest day first, then *.cap files by name;
FIFOs, devices and sockets among them are passed over with a note. A file named on its
own may have any name, and may be a FIFO; "-" reads standard input. Without arguments
the current directory is read. A file named twice, also by another name or hard link,
or reached both through its directory and by name, is read once. A stream that gives no capture line in 1 MiB is
no capture file; it is not read further.

Two-digit years: 70 to 99 are 1970 to 1999, 00 to 69 are 2000 to 2069. A call is
counted on the day and in the hour it started, also when it went on past midnight.

A line that is not in the format (a hand edit, a line cut off by a crash, binary
junk) is skipped and never stops the report: the first 5 are shown on standard error
as daverur-report: FILE:LINE: why (all with --verbose, none with --quiet), followed by
how many were skipped in all. Every message has the form daverur-report: SUBJECT: what
went wrong. File names are shown with control characters and bytes that are not UTF-8
escaped (\t, \n, \r, \xHH).

--html and --output write where the shell's > would, and nowhere else. A regular file
is written to a temporary file beside it that takes its place when everything is
written; it keeps its owner, group and permissions, and links stay links. Where it
cannot be replaced so (its directory is not writable, it has other hard links, or its
owner cannot be kept) it is written in place as > would write it, emptied when the
first byte comes. A FIFO or a character device (/dev/stdout), or the file standard
output goes to, is written into; nothing else is written, nor a file that is one of the
capture files read. Both are checked before anything is read.

Output is UTF-8. Exit status: 0 when everything named was read and all output written
(also when no call passed --from, --to and --ext); 1 when an input could not be read,
more lines were skipped than --max-skipped allows (default 0), no capture line was
found, or an output could not be written; 2 for bad options.

Examples:
  daverur-report ~/calls                      totals per extension
  daverur-report --by hour --from 2026-12-01 --to 2026-12-31 ~/calls
  daverur-report --by number --top 20 --ext 21,23-25 --phonebook book.csv ~/calls
  daverur-report --csv -o calls.csv ~/calls   every call, for a spreadsheet
  zcat old.log.gz | daverur-report -          standard input
  daverur-report --html report.html ~/calls   a page with charts, and the totals
)";

// Starts from a fresh result, so options filled in before the problem was found do not reach the
// caller.
ParsedReportOptions bad(const QString &why)
{
    ParsedReportOptions parsed;
    parsed.outcome = ParsedReportOptions::Outcome::Bad;
    parsed.text = why;
    return parsed;
}

// A value the user typed, in a message.
QString quoted(const QString &value)
{
    return u'"' + shownText(value) + u'"';
}

// The option as the user typed it that Qt names by `name` alone: "-verbose" for the
// unknown "e" of the short options it was taken apart into.
QString typedOption(const QStringList &arguments, const QString &name)
{
    // Index 0 is the program's name, and after "--" everything is a file name, even when it begins
    // with a dash.
    for (qsizetype i = 1; i < arguments.size() && arguments[i] != QLatin1String("--"); ++i) {
        const QString &argument = arguments[i];
        if (argument.startsWith(QLatin1String("--"))) {
            // Only the part before "=" is compared and shown: "--colour=red" is reported as
            // "--colour".
            if (argument.mid(2).section(u'=', 0, 0) == name)
                return shownText(argument.section(u'=', 0, 0));
        } else if (argument.startsWith(u'-') && name.size() == 1 && argument.indexOf(name, 1) > 0) {
            return shownText(argument);
        }
    }
    // Reached when no argument matches; the dashes are then chosen by the length of the name.
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + shownText(name);
}

// What QCommandLineParser found wrong, in the form of every other message: the option
// as typed first. Its own texts ("Unknown option 'x'.") name no subject.
QString parserError(const QCommandLineParser &parser, const QStringList &arguments,
                    const QList<QCommandLineOption> &options)
{
    // Unknown options come first, so the scan further down deals only with options that exist but
    // were used wrongly.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        QStringList typed;
        // Several unknown letters can come from one argument. In "-verbose" Qt knows v, and o with
        // "se" as its value, but not e, r and b; all three lead back to "-verbose", which is named
        // once.
        for (const QString &name : unknown) {
            const QString option = typedOption(arguments, name);
            if (!typed.contains(option))
                typed << option;
        }
        return typed.join(QStringLiteral(", "))
               + (typed.size() == 1 ? QStringLiteral(": unknown option") : QStringLiteral(": unknown options"));
    }
    // Walks the arguments again as Qt did, to find the option that took a value it may not have or
    // lacks one it needs. It has to step over the same values as Qt, or a value beginning with a
    // dash would be taken for an option.
    for (qsizetype i = 1; i < arguments.size() && arguments[i] != QLatin1String("--"); ++i) {
        const QString &argument = arguments[i];
        // A lone "-" means standard input and is no option.
        if (!argument.startsWith(u'-') || argument.size() < 2)
            continue;
        const bool isLong = argument.startsWith(QLatin1String("--"));
        // For short options only the first letter is looked at. A mistake further along in a
        // cluster such as "-ho" is not found here and gets Qt's own text below.
        const QString name = isLong ? argument.mid(2).section(u'=', 0, 0) : argument.mid(1, 1);
        const auto option = std::find_if(options.begin(), options.end(),
                                         [&](const QCommandLineOption &o) { return o.names().contains(name); });
        if (option == options.end())
            continue;
        // A long option carries its value after "=", a short one directly behind the letter:
        // "--output=x" and "-ox" have one, "--output" and "-o" do not.
        const bool valueGiven = isLong ? argument.contains(u'=') : argument.size() > 2;
        // An option without a value name is a plain switch. "--quiet=1" is refused here; letters
        // behind a short switch are further switches, not a value.
        if (option->valueName().isEmpty()) {
            if (isLong && valueGiven)
                return shownText(argument.section(u'=', 0, 0)) + QStringLiteral(": takes no value");
            continue;
        }
        if (valueGiven)
            continue;
        // A value can be missing only at the very end, because otherwise the next argument is
        // taken as the value, whatever it looks like.
        if (i + 1 == arguments.size())
            return shownText(argument) + QStringLiteral(": needs a value (%1)").arg(option->valueName());
        // Skips the value, so that in "--output --html" the second word is not examined as an
        // option.
        ++i;
    }
    // Whatever the scan could not place keeps Qt's words, without the full stop, behind a general
    // subject.
    QString text = reasonText(parser.errorText());
    if (text.endsWith(u'.'))
        text.chop(1);
    return QStringLiteral("options: ") + text;
}

} // namespace

std::optional<int> isoDay(const QString &text)
{
    // Exactly yyyy-mm-dd: a typo must not widen the range silently.
    if (text.size() != 10)
        return std::nullopt;
    // The length check alone would let "2026-02-30" pass; QDate rejects days that the calendar
    // does not have.
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return std::nullopt;
    return dayNumberOf(date);
}

// Reads a list such as "21,23-25" into one bit per extension, bit 0 for the first. That example
// sets bits 0, 2, 3 and 4, which is 0x1D. Items that overlap or repeat merge. An empty list or an
// empty item, as in "21,,23", is refused, and *extensions is written only when the whole list is
// good.
bool parseExtensionList(const QString &text, std::uint32_t *extensions, QString *error)
{
    std::uint32_t bits = 0;
    auto extension = [](const QString &item, int *value) {
        // Trimming allows blanks around each number, as in "23 - 25". Text that is no number and
        // numbers outside the extensions both fail here.
        bool ok = false;
        *value = item.trimmed().toInt(&ok);
        return ok && *value >= FirstExtension && *value < FirstExtension + ExtensionCount;
    };
    for (const QString &item : text.split(u',')) {
        // A single number splits into one part that is both first and last, so "24" is handled as
        // the range 24 to 24. "23-24-25" has three parts and is refused, and so is a backward
        // range like "25-23".
        const QStringList range = item.split(u'-');
        int from = 0, to = 0;
        if (range.size() > 2 || !extension(range.first(), &from) || !extension(range.last(), &to) || from > to) {
            *error = QStringLiteral("--ext: \"") + shownText(item)
                     + QStringLiteral("\" is not an extension 21 to 28 or a range like 23-25");
            return false;
        }
        for (int e = from; e <= to; ++e)
            bits |= 1u << (e - FirstExtension);
    }
    *extensions = bits;
    return true;
}

// Says only what narrows the calls, for example "extensions 21, 23 from 2026-12-01", and is empty
// when nothing does.
QString ReportOptions::selectionText() const
{
    QStringList parts;
    // All eight bits set means every extension, also when the user typed 21-28, and needs no
    // words.
    if (filter.extensions != 0xFF) {
        QStringList list;
        for (int e = FirstExtension; e < FirstExtension + ExtensionCount; ++e) {
            if (filter.extensions & (1u << (e - FirstExtension)))
                list << QString::number(e);
        }
        // Both values go into one arg call, which fills %1 and %2 in a single pass; %1 is empty
        // for one extension and "s" for several.
        parts << QStringLiteral("extension%1 %2").arg(list.size() == 1 ? QString() : QStringLiteral("s"), list.join(QStringLiteral(", ")));
    }
    // A default filter supplies the values that mean no limit, so a bound counts as given only
    // where it differs from them.
    const CallFilter all;
    if (filter.fromDay != all.fromDay)
        parts << QStringLiteral("from %1").arg(dateOfDayNumber(filter.fromDay).toString(Qt::ISODate));
    if (filter.toDay != all.toDay)
        parts << QStringLiteral("to %1").arg(dateOfDayNumber(filter.toDay).toString(Qt::ISODate));
    return parts.join(u' ');
}

// The order of the steps matters: parse errors, then help and version, then the values. So "--help
// --by nonsense" still shows the help, while an unknown option beside --help is an error. Where an
// option is repeated, parser.value gives the last value.
ParsedReportOptions parseReportOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Reports on the calls in the monitor's capture files: how many calls each extension\n"
        "made, how long they talked, when the lines are busiest, which numbers are dialled\n"
        "most; or every call as CSV or JSON, or a page with charts."));
    // The third argument, the value's name, is what makes an option take a value. parserError
    // relies on it to tell switches from the rest and prints it in "needs a value".
    const QCommandLineOption by(QStringLiteral("by"),
                                QStringLiteral("Totals grouped by extension (the default), day (the date the call "
                                               "started), hour (of the day the call started, all 24), weekday (all "
                                               "7, Monday first), month, or number (the dialled digits, most calls "
                                               "first, see --top)."),
                                QStringLiteral("grouping"));
    const QCommandLineOption top(QStringLiteral("top"),
                                 QStringLiteral("With --by number and on the page: the N numbers with the most calls "
                                                "(default 10; 0 for all, on the page up to 1,000). The numbers left "
                                                "out are added up in one row."),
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
                                                "(hh:mm:ss), duration_seconds, digits, name (with --phonebook), file, "
                                                "line. In the order read."));
    const QCommandLineOption csvExcel(QStringLiteral("csv-excel"),
                                      QStringLiteral("CSV for a spreadsheet set to a comma decimal: \";\" between "
                                                     "the fields and a UTF-8 byte order mark. Implies --csv."));
    // Changes nothing by itself, since quoting is on unless --csv-raw is given; it lets a script
    // say so explicitly.
    const QCommandLineOption csvSafe(QStringLiteral("csv-safe"),
                                     QStringLiteral("On by default: a field that begins with =, +, -, @, a tab or a "
                                                    "CR, which a spreadsheet would run as a formula, is quoted with "
                                                    "a leading '."));
    const QCommandLineOption csvRaw(QStringLiteral("csv-raw"),
                                    QStringLiteral("Every CSV field as it is, without the ' of --csv-safe."));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Instead of totals, every call as a JSON array of objects: id, "
                                                 "extension, description, start, end, duration_seconds, digits, as "
                                                 "daverurd sends a call (times with their UTC offset), then name "
                                                 "(with --phonebook), file, line."));
    // The short name stands first and the long one last; the message about an empty file name
    // takes the last.
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("Write the totals, the CSV or the JSON to FILE instead of standard "
                                                   "output (see below for how)."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption html(QStringLiteral("html"),
                                  QStringLiteral("Also write a self-contained HTML page to FILE (opens offline): the "
                                                 "totals per extension, charts of calls per hour of the day stacked by "
                                                 "extension and of calls per day, and the top numbers (see --top)."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption phoneBook(QStringLiteral("phonebook"),
                                       QStringLiteral("Names for numbers, in every output that shows numbers: a CSV "
                                                      "file of number,name rows (UTF-8; \";\" also taken)."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption maxSkipped(QStringLiteral("max-skipped"),
                                        QStringLiteral("How many lines not in the capture format are allowed before "
                                                       "the exit status says failed (default 0)."),
                                        QStringLiteral("N"));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Show every skipped line, not only the first 5."));
    const QCommandLineOption quiet(QStringLiteral("quiet"),
                                   QStringLiteral("Show no skipped line and no note; only what makes the run fail."));
    // Help and version are ordinary options here, so that the parser only records them and the
    // caller gets their text as an outcome.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the program's version."));
    // Both the parser and parserError work from this list. An option missing from it is unknown to
    // Qt, and asking the parser for it finds nothing.
    const QList<QCommandLineOption> options = {by,     top,  from,      to,         ext,        csv,
                                               csvExcel, csvSafe, csvRaw, json,     output,     html,
                                               phoneBook, maxSkipped, verbose, quiet, help,       version};
    parser.addOptions(options);
    parser.addPositionalArgument(QStringLiteral("paths"),
                                 QStringLiteral("Capture files, directories holding capture files, - for standard "
                                                "input. Default: the current directory."),
                                 QStringLiteral("[FILE|DIRECTORY|-...]"));

    // parse only reports a failure, where process would print Qt's own message and end the
    // program.
    if (!parser.parse(arguments))
        return bad(parserError(parser, arguments, options));

    ParsedReportOptions parsed;
    if (parser.isSet(help)) {
        // The first line is cut off at its line break and replaced; the description and the option
        // list after it stay as Qt lays them out.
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

    // The checks below write straight into the result. Fields whose option is not given keep the
    // defaults of ReportOptions.
    ReportOptions &o = parsed.options;
    if (parser.isSet(by)) {
        static const std::pair<const char *, ReportOptions::Grouping> Groupings[] = {
            {"extension", ReportOptions::Grouping::Extension}, {"day", ReportOptions::Grouping::Day},
            {"hour", ReportOptions::Grouping::Hour},           {"number", ReportOptions::Grouping::Number},
            {"month", ReportOptions::Grouping::Month},         {"weekday", ReportOptions::Grouping::Weekday},
        };
        const QString value = parser.value(by);
        // The match is exact: "Day" or "days" is refused, not guessed at.
        const auto *found = std::find_if(std::begin(Groupings), std::end(Groupings),
                                         [&](const auto &g) { return value == QLatin1String(g.first); });
        if (found == std::end(Groupings))
            return bad(QStringLiteral("--by: ") + quoted(value)
                       + QStringLiteral(" is not one of extension, day, hour, weekday, month, number"));
        o.by = found->second;
    }
    if (parser.isSet(top)) {
        bool ok = false;
        // toInt also fails for a number too large for an int, so "3000000000" gets the same
        // message as "ten".
        o.top = parser.value(top).toInt(&ok);
        if (!ok || o.top < 0)
            return bad(QStringLiteral("--top: ") + quoted(parser.value(top)) + QStringLiteral(" is not a count (0 for all)"));
        // Needs o.by, which is why --by is read first. "--top 5 --by day" is refused unless a page
        // is written too, because nothing in the output would use the count.
        if (o.by != ReportOptions::Grouping::Number && !parser.isSet(html))
            return bad(QStringLiteral("--top: applies to --by number and to the --html page only"));
    }
    // Pairs each option with the field it fills, so both bounds go through the same check and the
    // message names the right one.
    for (const auto &[option, day] : {std::pair{&from, &o.filter.fromDay}, std::pair{&to, &o.filter.toDay}}) {
        if (!parser.isSet(*option))
            continue;
        const std::optional<int> value = isoDay(parser.value(*option));
        if (!value)
            return bad(QStringLiteral("--") + option->names().constFirst() + QStringLiteral(": ")
                       + quoted(parser.value(*option)) + QStringLiteral(" is not a date yyyy-mm-dd"));
        *day = *value;
    }
    // Compared only once both bounds are in place. Equal days pass and select that single day.
    if (o.filter.fromDay > o.filter.toDay)
        return bad(QStringLiteral("--from: ") + parser.value(from) + QStringLiteral(" is after --to ")
                   + parser.value(to));
    if (parser.isSet(ext)) {
        QString error;
        if (!parseExtensionList(parser.value(ext), &o.filter.extensions, &error))
            return bad(error);
    }
    if (parser.isSet(csv) && parser.isSet(json))
        return bad(QStringLiteral("--csv and --json: choose one"));
    // Has its own test because --csv-excel works without --csv, and the message should name the
    // option that was typed.
    if (parser.isSet(csvExcel) && parser.isSet(json))
        return bad(QStringLiteral("--csv-excel and --json: choose one"));
    if (parser.isSet(csv) || parser.isSet(csvExcel))
        o.records = ReportOptions::Records::Csv;
    if (parser.isSet(json))
        o.records = ReportOptions::Records::Json;
    // Comes after o.records is settled, so --csv-excel is caught as well. Even "--by extension",
    // which is the default grouping, is refused here, because it is the option's presence that
    // counts.
    if (o.records != ReportOptions::Records::None && parser.isSet(by))
        return bad(QStringLiteral("--by and --%1: --by adds calls up, --%1 lists each call; choose one")
                       .arg(o.records == ReportOptions::Records::Csv ? QStringLiteral("csv") : QStringLiteral("json")));
    if (parser.isSet(csvSafe) && parser.isSet(csvRaw))
        return bad(QStringLiteral("--csv-safe and --csv-raw: choose one"));
    // Tests o.records rather than --csv, so both switches are also accepted with --csv-excel
    // alone.
    for (const QCommandLineOption *csvOnly : {&csvSafe, &csvRaw}) {
        if (parser.isSet(*csvOnly) && o.records != ReportOptions::Records::Csv)
            return bad(QStringLiteral("--") + csvOnly->names().constFirst()
                       + QStringLiteral(": applies to --csv only"));
    }
    o.csvExcel = parser.isSet(csvExcel);
    // Only --csv-raw decides; --csv-safe has been checked for conflicts above and has no further
    // effect.
    o.csvSafe = !parser.isSet(csvRaw);
    // The three file options share one check. It catches "--html=" and an empty argument, such as
    // a script's unset variable in quotes leaves behind.
    for (const auto &[option, file] : {std::pair{&html, &o.htmlFile}, std::pair{&output, &o.outputFile},
                                       std::pair{&phoneBook, &o.phoneBook}}) {
        if (!parser.isSet(*option))
            continue;
        *file = parser.value(*option);
        if (file->isEmpty())
            return bad(QStringLiteral("--") + option->names().constLast() + QStringLiteral(": the file name is empty"));
    }
    if (parser.isSet(maxSkipped)) {
        bool ok = false;
        // Negative counts, text and numbers beyond 64 bits are all refused, so the limit is never
        // below zero.
        o.maxSkipped = parser.value(maxSkipped).toLongLong(&ok);
        if (!ok || o.maxSkipped < 0)
            return bad(QStringLiteral("--max-skipped: ") + quoted(parser.value(maxSkipped))
                       + QStringLiteral(" is not a count of lines"));
    }
    // Without either switch the default verbosity stays.
    if (parser.isSet(verbose) && parser.isSet(quiet))
        return bad(QStringLiteral("--verbose and --quiet: choose one"));
    if (parser.isSet(verbose))
        o.verbosity = ReportOptions::Verbosity::Verbose;
    if (parser.isSet(quiet))
        o.verbosity = ReportOptions::Verbosity::Quiet;
    // Whatever is no option or option value, "-" included, in the order typed. Whether the names
    // exist is not checked here.
    o.inputs = parser.positionalArguments();
    if (o.inputs.isEmpty())
        o.inputs << QStringLiteral(".");
    parsed.outcome = ParsedReportOptions::Outcome::Run;
    return parsed;
}
