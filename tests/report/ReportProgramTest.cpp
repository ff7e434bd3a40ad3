/*
 * Checks the daverur-report program from the outside: tests write capture logs into a temporary
 * directory, run the program through report() and compare its exit status, standard output and
 * standard error with values worked out by hand. The grouping and filter tests share the two log
 * files of one fixture, while the others that need input write their own. Table-driven tests cover
 * date bounds, skipped lines and exit statuses, so a new case there is usually one more entry in a
 * list. Cells are picked out with tableRow(), so only the layout test depends on column widths.
 */
#include "ReportTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Two days of calls as the monitor leaves them: the call that began at 23:59:30 on the
// 15th ended after midnight, so it stands in the 16th's file, dated by its start.
class TwoDays : public ::testing::Test {
protected:
    // Runs before every test of the fixture, each with its own object and so its own dir. The
    // expected figures below are sums over these six calls, 65 + 360001 + 55 + 5 + 60 + 20 s;
    // changing one duration changes totals and averages in several tests.
    void SetUp() override
    {
        // Extension 21 calls the same number twice here and once more in the next file, under
        // another description. The call of extension 23 has no digits and lasts over 99 hours,
        // which makes it stand out in sums. Its \xfc is a single byte that has to come out as
        // U+00FC in the report.
        writeFile(dir.file(QStringLiteral("15-12-26.log")),
                  captureFile({callLine(21, "Empfang", "15.12.26", "09:01:02", "00:01:05", "0301234"),
                               callLine(23, "B\xfcro 4 2. OG", "15.12.26", "10:11:12", "100:00:01", ""),
                               callLine(21, "Empfang", "15.12.26", "14:00:00", "00:00:55", "0301234"),
                               callLine(28, "Reception desk #1", "15.12.26", "21:05:09", "00:00:05",
                                        "004930123456789012")}));
        writeFile(dir.file(QStringLiteral("16-12-26.log")),
                  captureFile({callLine(22, "Chef", "15.12.26", "23:59:30", "00:01:00", "27"),
                               callLine(21, "Empfang Neu", "16.12.26", "00:00:40", "00:00:20", "0301234")},
                              "16-12-26.log"));
    }

    QString day15() const { return dir.file(QStringLiteral("15-12-26.log")); }

    TempDir dir;
};

// Extension 21 has calls in both files, so its row shows that files are merged before grouping: 65
// + 55 + 20 = 140 s gives 0:02:20, and 140 / 3 = 46.67 is rounded up to 0:00:47. The description
// comes from its last call, the one of the 16th.
TEST_F(TwoDays, TotalsPerExtensionWithTheLatestDescription)
{
    const ReportOutcome r = report({dir.path()});
    // ASSERT ends the test here on a failed run, so the row checks below don't add a string of
    // follow-on failures; the standard error text tells why.
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, QString());
    EXPECT_EQ(tableRow(r.out, "21"), (QStringList{"21", "Empfang Neu", "3", "0:02:20", "0:00:47", "0:01:05",
                                                  "2026-12-15 09:01:02", "2026-12-16 00:00:40"}));
    EXPECT_EQ(tableRow(r.out, "22"), (QStringList{"22", "Chef", "1", "0:01:00", "0:01:00", "0:01:00",
                                                  "2026-12-15 23:59:30", "2026-12-15 23:59:30"}));
    EXPECT_EQ(tableRow(r.out, "23"), (QStringList{"23", QStringLiteral("B\u00fcro 4 2. OG"), "1", "100:00:01",
                                                  "100:00:01", "100:00:01", "2026-12-15 10:11:12",
                                                  "2026-12-15 10:11:12"}));
    // Only the first three cells are compared, as the times of a single call are already covered
    // by the row of extension 22.
    EXPECT_EQ(tableRow(r.out, "28").mid(0, 3), (QStringList{"28", "Reception desk #1", "1"}));
    // The total row has no description, so it yields one cell fewer than an extension's row.
    // 360206 s in six calls is 100:03:26, and 360206 / 6 = 60034.3 gives the average 16:40:34.
    // Hours run on past 24 and are not turned into days.
    EXPECT_EQ(tableRow(r.out, "All"), (QStringList{"All", "6", "100:03:26", "16:40:34", "100:00:01",
                                                   "2026-12-15 09:01:02", "2026-12-16 00:00:40"}));
    // Extensions without calls get no row.
    EXPECT_TRUE(tableRow(r.out, "24").isEmpty());
}

TEST_F(TwoDays, AMidnightCallCountsOnTheDayAndInTheHourItStarted)
{
    const ReportOutcome days = report({"--by", "day", dir.path()});
    ASSERT_EQ(days.status, 0);
    // Five calls although the first file holds four: 360206 - 20 = 360186 s, or 100:03:06, and
    // 360186 / 5 = 72037.2 gives 20:00:37. Grouping by file instead of by start date would give 4
    // and 2 here.
    EXPECT_EQ(tableRow(days.out, "2026-12-15"),
              (QStringList{"2026-12-15", "Tue", "5", "100:03:06", "20:00:37", "100:00:01"}));
    EXPECT_EQ(tableRow(days.out, "2026-12-16"), (QStringList{"2026-12-16", "Wed", "1", "0:00:20", "0:00:20", "0:00:20"}));
    EXPECT_EQ(tableRow(days.out, "All").value(1), "6");

    const ReportOutcome hours = report({"--by", "hour", dir.path()});
    ASSERT_EQ(hours.status, 0);
    EXPECT_EQ(tableRow(hours.out, "23:00-23:59").value(1), "1");
    EXPECT_EQ(tableRow(hours.out, "23:00-23:59").value(2), "0:01:00");
    EXPECT_EQ(tableRow(hours.out, "00:00-00:59").value(1), "1");
    // Unlike extensions, hours without calls keep their row and show 0.
    EXPECT_EQ(tableRow(hours.out, "01:00-01:59").value(1), "0");
    int rows = 0;
    // Builds the labels 00:00-00:59 to 23:00-23:59; arg() pads the hour to two digits and fills
    // both places of %1. An hour missing from the table gives an empty row and leaves the count
    // below 24.
    for (int h = 0; h < 24; ++h)
        rows += tableRow(hours.out, QStringLiteral("%1:00-%1:59").arg(h, 2, 10, QLatin1Char('0'))).isEmpty() ? 0 : 1;
    EXPECT_EQ(rows, 24);

    // The same call is left out from the 16th on.
    const ReportOutcome from16 = report({"--from", "2026-12-16", dir.path()});
    EXPECT_EQ(tableRow(from16.out, "All").value(1), "1");
    // Extension 22 made only the midnight call, so with that call filtered out its row disappears
    // too.
    EXPECT_TRUE(tableRow(from16.out, "22").isEmpty());
}

// Counting a file twice would silently double its calls, so files have to be recognised as the
// same however they are named: repeated, found again through their directory, or reached by
// another spelling of the path.
TEST_F(TwoDays, AFileNamedTwiceIsCountedOnce)
{
    // Leads up and back down into the same directory, so the text of the path differs while the
    // files are the same.
    const QString sameDir = dir.path() + QStringLiteral("/../") + QFileInfo(dir.path()).fileName();
    // Expected are the calls of the distinct files: 4 for the 15th alone, 6 once the directory
    // adds the 16th. The order of file and directory differs between the cases, as neither may
    // matter.
    const QList<std::pair<QStringList, QString>> cases = {
        {{day15(), day15()}, "4"},
        {{dir.path(), day15()}, "6"},
        {{day15(), dir.path(), sameDir}, "6"},
    };
    for (const auto &[args, calls] : cases) {
        const ReportOutcome r = report(args);
        ASSERT_EQ(r.status, 0);
        // The arguments are printed because a failure inside the loop would not tell which case it
        // was.
        EXPECT_EQ(tableRow(r.out, "All").value(1), calls) << args.join(' ').toStdString();
    }
}

// The list mixes a single extension with a range. Extensions 24 and 25 are asked for but have no
// calls, so the total is 3 calls of 21 and 1 of 23; it counts the chosen extensions only, not the
// whole file.
TEST_F(TwoDays, OnlyTheExtensionsAskedFor)
{
    const ReportOutcome r = report({"--ext", "21,23-25", dir.path()});
    ASSERT_EQ(r.status, 0);
    EXPECT_FALSE(tableRow(r.out, "21").isEmpty());
    EXPECT_FALSE(tableRow(r.out, "23").isEmpty());
    EXPECT_TRUE(tableRow(r.out, "22").isEmpty());
    EXPECT_TRUE(tableRow(r.out, "28").isEmpty());
    EXPECT_EQ(tableRow(r.out, "All").value(1), "4");
}

TEST_F(TwoDays, TopNumbersAndTheRestAddUpToTheTotal)
{
    // With room for one number, 0301234 is kept for its 3 calls. The other three groups are the
    // call without digits, 27 and the long number: 360001 + 60 + 5 = 360066 s is 100:01:06, and a
    // third of that is 33:20:22. The call without digits thus counts as a number of its own.
    const ReportOutcome r = report({"--by", "number", "--top", "1", dir.path()});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(tableRow(r.out, "0301234"),
              (QStringList{"0301234", "3", "0:02:20", "0:00:47", "0:01:05", "2026-12-16 00:00:40"}));
    EXPECT_EQ(tableRow(r.out, "(3 other numbers)"), (QStringList{"(3 other numbers)", "3", "100:01:06", "33:20:22"}));
    EXPECT_EQ(tableRow(r.out, "All").value(1), "6");

    // A top of 0 means no limit, not an empty table: each number gets its row and the line for the
    // rest is gone.
    const ReportOutcome all = report({"--by", "number", "--top", "0", dir.path()});
    EXPECT_EQ(tableRow(all.out, "(no digits)").value(1), "1");
    EXPECT_EQ(tableRow(all.out, "27").value(1), "1");
    EXPECT_EQ(tableRow(all.out, "004930123456789012").value(1), "1");
    EXPECT_FALSE(all.out.contains(QStringLiteral("other numbers")));
}

// The one test that compares the whole table, so a change to headings, spacing or alignment has to
// be made here too. 100:00:01 is wider than the heading above it and sets the width of its column.
// The \xfc byte must take up one column, not two, or the row of extension 23 would shift. The
// average in the last row is 360066 / 2 = 180033 s.
TEST(ReportTable, ColumnsLineUp)
{
    TempDir dir;
    writeFile(dir.file("a.log"), captureFile({callLine(21, "Empfang", "15.12.26", "09:01:02", "00:01:05", "0301234"),
                                              callLine(23, "B\xfcro 4", "15.12.26", "10:00:00", "100:00:01", "")}));
    const ReportOutcome r = report({dir.file("a.log")});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              QStringLiteral("Ext  Description  Calls  Talk time    Average    Longest  First call           Last call\n"
                             "---  -----------  -----  ---------  ---------  ---------  -------------------  -------------------\n"
                             "21   Empfang          1    0:01:05    0:01:05    0:01:05  2026-12-15 09:01:02  2026-12-15 09:01:02\n"
                             "23   B\u00fcro 4           1  100:00:01  100:00:01  100:00:01  2026-12-15 10:00:00  2026-12-15 10:00:00\n"
                             "---  -----------  -----  ---------  ---------  ---------  -------------------  -------------------\n"
                             "All                   2  100:01:06   50:00:33  100:00:01  2026-12-15 09:01:02  2026-12-15 10:00:00\n"));
}

// One set of date options with the number of calls and the talk time that should be left. As the
// durations are powers of two, each sum belongs to exactly one set of calls: 0:00:06 can only be 2
// + 4, the calls of the 15th and the 16th.
struct BoundsCase {
    const char *name;
    QStringList options;
    const char *calls;
    const char *talk; // the calls of the 14th to the 17th last 1, 2, 4 and 8 s
};

class ReportDateBounds : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(ReportDateBounds, AreInclusive)
{
    TempDir dir;
    // The calls start in the last second of a day or the first second of one, so a bound that is
    // off by a second lets in or drops a call.
    writeFile(dir.file("week.log"), captureFile({callLine(21, "a", "14.12.26", "23:59:59", "00:00:01", "1"),
                                                 callLine(21, "a", "15.12.26", "00:00:00", "00:00:02", "1"),
                                                 callLine(21, "a", "16.12.26", "23:59:59", "00:00:04", "1"),
                                                 callLine(21, "a", "17.12.26", "00:00:00", "00:00:08", "1")}));
    const ReportOutcome r = report(GetParam().options + QStringList{dir.file("week.log")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList all = tableRow(r.out, "All");
    // value() gives an empty string when the row is too short or missing, so the check fails
    // instead of reading past the end of the list.
    EXPECT_EQ(all.value(1), GetParam().calls);
    EXPECT_EQ(all.value(2), GetParam().talk);
}

// AfterTheLast still expects a total row, with 0 calls and 0:00:00, and exit status 0: a filter
// that matches nothing is not an error. The last argument takes the test's name from the case,
// which gtest allows only with letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Days, ReportDateBounds,
    ::testing::Values(BoundsCase{"Everything", {}, "4", "0:00:15"},
                      BoundsCase{"FromAndTo", {"--from", "2026-12-15", "--to", "2026-12-16"}, "2", "0:00:06"},
                      BoundsCase{"OneDay", {"--from", "2026-12-16", "--to", "2026-12-16"}, "1", "0:00:04"},
                      BoundsCase{"FromOnly", {"--from", "2026-12-15"}, "3", "0:00:14"},
                      BoundsCase{"ToOnly", {"--to", "2026-12-15"}, "2", "0:00:03"},
                      BoundsCase{"WholeRange", {"--from", "2026-12-14", "--to", "2026-12-17"}, "4", "0:00:15"},
                      BoundsCase{"AfterTheLast", {"--from", "2026-12-18"}, "0", "0:00:00"}),
    [](const auto &info) { return std::string(info.param.name); });

// Nine lines not in the format between two calls, the last one cut off by a crash.
struct SkipCase {
    const char *name;
    QStringList options;
    int status;
    int listed;          // skipped lines shown one by one
    const char *summary; // the last line of standard error, null for none
};

class ReportSkippedLines : public ::testing::TestWithParam<SkipCase> {};

// Both calls must be counted whatever the options and the exit status: too many skipped lines
// change the status to 1 but don't hold back the report.
TEST_P(ReportSkippedLines, AreShownAsAskedAndNeverStopTheReport)
{
    const SkipCase &c = GetParam();
    TempDir dir;
    QByteArray bytes = callLine(21, "Empfang", "15.12.26", "09:01:02", "00:01:05", "0301234") + "\r\n";
    for (int i = 0; i < 8; ++i)
        bytes += "edited " + QByteArray::number(i) + "\r\n";
    bytes += callLine(22, "Chef", "15.12.26", "10:00:00", "00:00:10", "27") + "\r\n21  Empf";
    writeFile(dir.file("x.log"), bytes);
    const ReportOutcome r = report(c.options + QStringList{dir.file("x.log")});
    EXPECT_EQ(r.status, c.status) << r.err.toStdString();
    EXPECT_EQ(tableRow(r.out, "All").value(1), "2");
    const QStringList err = r.errLines();
    // Has to stop the test on a mismatch, since the loop below indexes err and last() needs at
    // least one entry. With a null summary and nothing listed, standard error must be empty.
    ASSERT_EQ(err.size(), c.listed + (c.summary ? 1 : 0)) << r.err.toStdString();
    for (int i = 0; i < c.listed; ++i) {
        const QString expected = i < 8 ? QStringLiteral(":%1: not a capture line").arg(i + 2)
                                       : QStringLiteral(":11: cut off: the file ends inside this line");
        EXPECT_TRUE(err[i].startsWith("daverur-report: " + dir.file("x.log") + expected)) << err[i].toStdString();
    }
    if (c.summary) {
        EXPECT_EQ(err.last(), QString::fromUtf8(c.summary));
    }
}

// The limit is inclusive: 9 skipped lines pass with --max-skipped 9 and fail with 8. By default
// five lines are listed and the other 9 - 5 = 4 are only counted. --quiet drops the summary too,
// unless the limit is exceeded, as status 1 would otherwise go unexplained.
INSTANTIATE_TEST_SUITE_P(
    Verbosity, ReportSkippedLines,
    ::testing::Values(
        SkipCase{"FirstFiveAndTooManyByDefault", {}, 1, 5,
                 "daverur-report: 9 lines not in the capture format skipped (4 not shown above); more than "
                 "--max-skipped allows (0)"},
        SkipCase{"AllowedExactly", {"--max-skipped", "9"}, 0, 5,
                 "daverur-report: 9 lines not in the capture format skipped (4 not shown above)"},
        SkipCase{"OneTooMany", {"--max-skipped", "8"}, 1, 5,
                 "daverur-report: 9 lines not in the capture format skipped (4 not shown above); more than "
                 "--max-skipped allows (8)"},
        SkipCase{"VerboseListsEvery", {"--verbose", "--max-skipped", "100"}, 0, 9,
                 "daverur-report: 9 lines not in the capture format skipped"},
        SkipCase{"QuietListsNone", {"--quiet", "--max-skipped", "9"}, 0, 0, nullptr},
        SkipCase{"QuietStillSaysWhyItFailed", {"--quiet"}, 1, 0,
                 "daverur-report: 9 lines not in the capture format skipped; more than --max-skipped allows (0)"}),
    [](const auto &info) { return std::string(info.param.name); });

// Here the cut off line is the only one skipped, and it still exceeds the default limit of 0,
// giving status 1. The whole line before it, ended by a bare newline rather than CR LF, is
// counted.
TEST(ReportCutOff, ALastLineCutOffIsNamed)
{
    TempDir dir;
    writeFile(dir.file("x.log"), callLine(21, "Empfang", "15.12.26", "09:01:02", "00:01:05", "0301234") + "\n21  Emp");
    const ReportOutcome r = report({dir.file("x.log")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errLines().value(0), "daverur-report: " + dir.file("x.log") + ":2: cut off: the file ends inside this line");
    EXPECT_EQ(tableRow(r.out, "All").value(1), "1");
}

// One run of the program: status 0 is a finished report, 1 one with missing, unreadable or too
// many skipped inputs, 2 options that can't be used.
struct StatusCase {
    const char *name;
    QByteArray file; // written as x.log unless empty
    QStringList options;
    int status;
    const char *message; // part of standard error
};

class ReportExitStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ReportExitStatus, SaysDoneFailedOrBadOptions)
{
    const StatusCase &c = GetParam();
    TempDir dir;
    QStringList args;
    // A null array means that no file is named on the command line. An array that is empty but not
    // null is still written, which is how EmptyFile gets a file of zero bytes.
    if (!c.file.isNull()) {
        writeFile(dir.file("x.log"), c.file);
        args << dir.file("x.log");
    }
    // The options follow the file name on purpose: in MissingValue a trailing --by has nothing
    // after it, whereas in front it would take the file name as its value.
    args += c.options;
    // The table is built before the temporary directory exists, so its entries hold the word
    // MISSING, replaced here by a path in that directory where nothing was written.
    args.replaceInStrings("MISSING", dir.file("missing.log"));
    const ReportOutcome r = report(args);
    EXPECT_EQ(r.status, c.status) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
    if (c.status != 0) {
        EXPECT_TRUE(r.err.startsWith("daverur-report: ")) << r.err.toStdString();
    }
    if (c.status == 2) {
        // One line in the form of every other message, the option first.
        static const QRegularExpression form(
            QStringLiteral("^daverur-report: -[^:\\s]*( and --[^:\\s]+)?: [^\\n]+ \\(see daverur-report --help\\)\\n$"));
        EXPECT_TRUE(form.match(r.err).hasMatch()) << r.err.toStdString();
        // Bad options are refused before any output, so a script reading standard output never
        // gets half a report.
        EXPECT_TRUE(r.out.isEmpty());
    }
}

// Finding no calls is judged by the input: a capture file without calls, or one whose calls are
// all filtered out, gives 0, while a file with nothing in the format gives 1 and "nothing to
// report". A missing file gives 1 even if another one was read. Options that would have no effect,
// such as --top with --by day or --csv-safe without --csv, are refused with 2 rather than ignored.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ReportExitStatus,
    ::testing::Values(
        StatusCase{"Read", OneCall, {}, 0, ""},
        StatusCase{"FilterLeavesNothing", OneCall, {"--from", "2030-01-01"}, 0, ""},
        StatusCase{"OnlyBeginAndEnd", captureFile({}), {}, 0, ""},
        StatusCase{"SomeReadSomeMissing", OneCall, {"MISSING"}, 1, "missing.log: no such file or directory"},
        StatusCase{"OnlyJunk", "#!/bin/sh\necho hello\n", {}, 1, "nothing to report"},
        StatusCase{"EmptyFile", "", {}, 1, "nothing to report"},
        StatusCase{"OnlyMissing", QByteArray(), {"MISSING"}, 1, "no such file or directory"},
        StatusCase{"UnknownOption", OneCall, {"--sum"}, 2, "--sum: unknown option"},
        StatusCase{"UnknownGrouping", OneCall, {"--by", "week"}, 2, "--by: \"week\""},
        StatusCase{"NegativeTop", OneCall, {"--top", "-1"}, 2, "--top"},
        StatusCase{"WordTop", OneCall, {"--top", "ten"}, 2, "--top"},
        StatusCase{"NotADate", OneCall, {"--from", "2026-02-30"}, 2, "--from: \"2026-02-30\""},
        StatusCase{"GermanDate", OneCall, {"--to", "15.12.2026"}, 2, "--to: \"15.12.2026\""},
        StatusCase{"ShortDate", OneCall, {"--from", "2026-1-5"}, 2, "--from"},
        StatusCase{"FromAfterTo", OneCall, {"--from", "2026-12-16", "--to", "2026-12-15"}, 2, "is after"},
        StatusCase{"ExtensionOutOfRange", OneCall, {"--ext", "21,29"}, 2, "\"29\""},
        StatusCase{"OpenRange", OneCall, {"--ext", "21-"}, 2, "--ext"},
        StatusCase{"BackwardRange", OneCall, {"--ext", "25-23"}, 2, "--ext"},
        StatusCase{"EmptyList", OneCall, {"--ext", ""}, 2, "--ext"},
        StatusCase{"CsvAndJson", OneCall, {"--csv", "--json"}, 2, "choose one"},
        StatusCase{"RecordsAndGrouping", OneCall, {"--json", "--by", "day"}, 2, "choose one"},
        StatusCase{"MissingValue", OneCall, {"--by"}, 2, "--by: needs a value"},
        StatusCase{"JunkAllowed", OneCall + "edited\r\n", {"--max-skipped", "1"}, 0, ""},
        StatusCase{"JunkNotAllowed", OneCall + "edited\r\n", {}, 1, "more than --max-skipped allows (0)"},
        StatusCase{"MaxSkippedNotACount", OneCall, {"--max-skipped", "some"}, 2, "--max-skipped: \"some\""},
        StatusCase{"CsvExcelAndJson", OneCall, {"--csv-excel", "--json"}, 2, "--csv-excel and --json: choose one"},
        StatusCase{"CsvSafeAndRaw", OneCall, {"--csv", "--csv-safe", "--csv-raw"}, 2, "choose one"},
        StatusCase{"CsvSafeWithoutCsv", OneCall, {"--csv-safe"}, 2, "--csv-safe: applies to --csv only"},
        StatusCase{"TopForRecords", OneCall, {"--csv", "--top", "3"}, 2, "--top: applies to --by number"},
        StatusCase{"TopForDays", OneCall, {"--by", "day", "--top", "3"}, 2, "--top: applies to --by number"},
        StatusCase{"EmptyOutputName", OneCall, {"--output", ""}, 2, "--output: the file name is empty"},
        StatusCase{"EmptyPhoneBookName", OneCall, {"--phonebook", ""}, 2, "--phonebook: the file name is empty"},
        StatusCase{"StandardInputNotOpen", QByteArray(), {"-"}, 1, "(standard input): not open"}),
    [](const auto &info) { return std::string(info.param.name); });

// The help text is matched piece by piece, so its wording may change around these parts, but a
// renamed option has to be renamed here as well. The rule for years matters to users because the
// logs carry two digits only: 15.12.26 is reported as 2026-12-15.
TEST(ReportHelp, DocumentsEveryOptionAndTheYears)
{
    const ReportOutcome r = report({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.startsWith("Usage: daverur-report [options] [FILE|DIRECTORY...]\n"));
    for (const char *option : {"--by <grouping>", "--top <N>", "--from <yyyy-mm-dd>", "--to <yyyy-mm-dd>",
                               "--ext <list>", "--csv", "--json", "--html <FILE>", "--help", "--version",
                               "--csv-excel", "--csv-safe", "--csv-raw", "-o, --output <FILE>", "--phonebook <FILE>",
                               "--max-skipped <N>", "--verbose", "--quiet"})
        EXPECT_TRUE(r.out.contains(QString::fromLatin1(option))) << option;
    EXPECT_TRUE(r.out.contains("70 to 99 are 1970 to 1999, 00 to 69 are 2000 to 2069"));
    EXPECT_TRUE(r.out.contains("Exit status"));
    EXPECT_TRUE(r.out.contains("--max-skipped allows (default 0)"));

    const ReportOutcome v = report({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^daverur-report \\d+\\.\\d+(\\.\\d+)?\\n$")).match(v.out).hasMatch())
        << v.out.toStdString();
}

TEST(ReportRecords, CsvQuotesAsRfc4180SaysInUtf8)
{
    TempDir dir;
    // The comma in the file name forces quotes around the file column as well, which quotedFile
    // adds to the expected text.
    const QString file = dir.file("a,b.log");
    writeFile(file, captureFile({callLine(21, "Lager \"Nord\", 2", "15.12.26", "09:01:02", "00:01:05", "0301234"),
                                 callLine(25, "B\xfcro", "16.12.26", "23:59:30", "100:00:01", "")}));
    const ReportOutcome r = report({"--csv", file});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QString quotedFile = u'"' + file + u'"';
    EXPECT_EQ(r.out, QStringLiteral("extension,description,date,start,duration_seconds,digits,file,line\r\n"
                                    "21,\"Lager \"\"Nord\"\", 2\",2026-12-15,09:01:02,65,0301234,%1,4\r\n"
                                    "25,B\u00fcro,2026-12-16,23:59:30,360001,,%1,5\r\n")
                         .arg(quotedFile));
}

TEST(ReportRecords, JsonIsOneObjectPerCallInTheOrderRead)
{
    TempDir dir;
    writeFile(dir.file("15-12-26.log"),
              captureFile({callLine(21, "Empfang", "15.12.26", "09:01:02", "00:01:05", "0301234"),
                           callLine(25, "B\xfcro \"4\"", "15.12.26", "10:00:00", "100:00:01", ""),
                           callLine(26, "Lager", "15.12.26", "11:00:00", "00:00:01", "1")}));
    // The range leaves out extension 26, so two of the three calls remain and records prove to
    // obey the same filters as the tables.
    const ReportOutcome r = report({"--json", "--ext", "21-25", dir.path()});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << r.out.toStdString();
    const QJsonArray calls = doc.array();
    ASSERT_EQ(calls.size(), 2);
    const QJsonObject second = calls[1].toObject();
    EXPECT_EQ(second.value("extension").toInt(), 25);
    EXPECT_EQ(second.value("description").toString(), QStringLiteral("B\u00fcro \"4\""));
    // The id is made of the start date and time and the extension, so calls that begin in the same
    // second on different extensions get different ids.
    EXPECT_EQ(second.value("id").toString(), "20261215T100000-25");
    // Local times, with the offset this machine's zone gives them.
    const QDateTime start(QDate(2026, 12, 15), QTime(10, 0, 0));
    // Compared as points in time and not as text, because the offset in the string depends on the
    // time zone of the machine running the test.
    EXPECT_EQ(QDateTime::fromString(second.value("start").toString(), Qt::ISODate), start);
    EXPECT_EQ(QDateTime::fromString(second.value("end").toString(), Qt::ISODate), start.addSecs(360001));
    EXPECT_EQ(second.value("duration_seconds").toInteger(), 360001);
    EXPECT_EQ(second.value("digits").toString(), "");
    EXPECT_EQ(second.value("file").toString(), dir.path() + "/15-12-26.log");
    EXPECT_EQ(second.value("line").toInteger(), 5);
    EXPECT_EQ(calls[0].toObject().value("digits").toString(), "0301234");
    // Guards the set of keys: the nine are the ones read from the second call above, so a key
    // added to the records has to be added here.
    EXPECT_EQ(calls[0].toObject().keys().size(), 9);

    const ReportOutcome none = report({"--json", "--from", "2030-01-01", dir.path()});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(QJsonDocument::fromJson(none.out.toUtf8()).array().size(), 0);
    // Needed beside the size check, since array() also returns an empty array for text that is not
    // JSON or is no array. With no calls left the output must still be a valid, empty array.
    EXPECT_TRUE(QJsonDocument::fromJson(none.out.toUtf8()).isArray()) << none.out.toStdString();
}

} // namespace
