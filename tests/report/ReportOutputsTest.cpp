// Every output of daverur-report on one fixed set of capture files, through the real
// program, against what a person works out from the lines by hand: the tables, the CSV
// in its three dialects, the JSON with its keys in their order, and the page's tables.
// The set holds what the monitor writes and what happens to its files afterwards: a call
// of 0 s, a line whose trailing blanks an editor stripped, a call without digits, one of
// 100 hours, one across midnight, a day compressed by logrotate, a *.cap file from the
// window's dialog, descriptions a spreadsheet or a page could take for code.

#include "ReportTestSupport.h"
#include "SchemaCheck.h"

#include <gtest/gtest.h>

namespace {

// Windows-1252, CR LF, as the monitor writes them; the fourth call lost its padding.
const QByteArray December15 =
    " \r\n"
    "==== Begin  15-12-26.log (12-15-2026/08:00:00)\r\n"
    " \r\n"
    "21  Empfang         15.12.26  09:01:02  00:01:05  0301234          \r\n"
    "22  =SUM(A1)        15.12.26  09:30:00  00:00:00  27               \r\n"
    "23  B\xfcro %1<script>&  15.12.26  10:11:12  100:00:01                   \r\n"
    "21  Empfang         15.12.26  14:00:00  00:00:55  0301234\r\n"
    "28  Reception desk #1  15.12.26  23:59:30  00:01:00  23               \r\n"
    " \r\n"
    "==== End  15-12-26.log (12-15-2026/18:00:00)\r\n";
const QByteArray December16 =
    "21  Empfang         16.12.26  00:00:40  00:00:20  0301234          \r\n"
    "24  -Lager          16.12.26  08:15:00  00:02:30  004930123456     \r\n";
// The only call outside December 2026. It gives the tables a second month and a gap of weeks
// between days, and its number is one that extension 21 called as well, so totals by number have
// to join calls across extensions and files.
const QByteArray Chosen = "25  Fax             31.01.27  12:00:00  00:00:07  0301234          \r\n";
// UTF-8, unlike the capture lines. The first number is written with a space and still has to match
// the digits 0301234; its name holds a comma, so it needs the quotes. 27 is left out on purpose of
// the expected texts: its name stays empty there. In these literals a \x escape runs on over any
// hex digits that follow, so a letter from a to f straight after one would change the byte.
const QByteArray Book = "number,name\r\n030 1234,\"M\xc3\xbcller, Hans\"\r\n004930123456,=Berlin\r\n23,B\xc3\xbcro intern\r\n";

// GoogleTest builds a new fixture object for each test, so each test and each parameter gets its
// own directory with the same four files. The expected texts below are all worked out from these
// files: a changed or added line changes nearly every one of them.
class FixedCaptureSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(dir.file("15-12-26.log"), December15);
        // The name keeps the .gz ending, and the records must name the file that way, while their
        // line numbers count the lines of the unpacked text.
        writeFile(dir.file("16-12-26.log.gz"), gzipped(December16));
        writeFile(dir.file("calls.cap"), Chosen);
        // The book lies in the directory that is read, yet must not count as a capture file: the
        // page expects 3 of them.
        writeFile(dir.file("book.csv"), Book);
    }

    // The expected text with the directory filled in ("%1" stands in a description).
    QString expected(const char *text) const
    {
        // Replaces every DIR in capitals, so an expected text must not hold those three letters
        // for anything else. The literals are read as UTF-8, which the umlauts depend on.
        return QString::fromUtf8(text).replace(QStringLiteral("DIR"), dir.path());
    }

    TempDir dir;
};

// What the program prints when no option is given, one row for each extension in rising order.
// Averages are rounded to the nearest second: extension 21 has 65 + 55 + 20 = 140 s in 3 calls,
// 46.67 s, shown as 0:00:47. The last row averages over calls, not over rows: 360358 s / 8 =
// 45044.75 s, shown as 12:30:45. Hours run on past 24 instead of turning into days.
const char *const ExtensionTable =
    "Ext  Description        Calls  Talk time    Average    Longest  First call           Last call\n"
    "---  -----------------  -----  ---------  ---------  ---------  -------------------  -------------------\n"
    "21   Empfang                3    0:02:20    0:00:47    0:01:05  2026-12-15 09:01:02  2026-12-16 00:00:40\n"
    "22   =SUM(A1)               1    0:00:00    0:00:00    0:00:00  2026-12-15 09:30:00  2026-12-15 09:30:00\n"
    "23   Büro %1<script>&       1  100:00:01  100:00:01  100:00:01  2026-12-15 10:11:12  2026-12-15 10:11:12\n"
    "24   -Lager                 1    0:02:30    0:02:30    0:02:30  2026-12-16 08:15:00  2026-12-16 08:15:00\n"
    "25   Fax                    1    0:00:07    0:00:07    0:00:07  2027-01-31 12:00:00  2027-01-31 12:00:00\n"
    "28   Reception desk #1      1    0:01:00    0:01:00    0:01:00  2026-12-15 23:59:30  2026-12-15 23:59:30\n"
    "---  -----------------  -----  ---------  ---------  ---------  -------------------  -------------------\n"
    "All                         8  100:05:58   12:30:45  100:00:01  2026-12-15 09:01:02  2027-01-31 12:00:00\n"
    ;
// Only days with calls get a row. A call belongs wholly to the day it starts on, so the one from
// 23:59:30 and the one of 100 hours count in full on the 15th: 65 + 0 + 360001 + 55 + 60 = 360181
// s, which is 100:03:01. Columns are as wide as their widest entry, so Average is narrower here
// than in the table by extension.
const char *const DayTable =
    "Date        Day  Calls  Talk time   Average    Longest\n"
    "----------  ---  -----  ---------  --------  ---------\n"
    "2026-12-15  Tue      5  100:03:01  20:00:36  100:00:01\n"
    "2026-12-16  Wed      2    0:02:50   0:01:25    0:02:30\n"
    "2027-01-31  Sun      1    0:00:07   0:00:07    0:00:07\n"
    "----------  ---  -----  ---------  --------  ---------\n"
    "All                  8  100:05:58  12:30:45  100:00:01\n"
    ;
// All 24 hours are listed, and one without calls shows a dash, since there is nothing to divide
// by. That differs from a call of 0 s, which has an average of 0:00:00. The hour from 09:00
// settles how halves are rounded: 65 s and 0 s give 32.5 s, shown as 0:00:33. Calls count in the
// hour they start in, whatever their length.
const char *const HourTable =
    "Hour         Calls  Talk time    Average    Longest\n"
    "-----------  -----  ---------  ---------  ---------\n"
    "00:00-00:59      1    0:00:20    0:00:20    0:00:20\n"
    "01:00-01:59      0    0:00:00          -          -\n"
    "02:00-02:59      0    0:00:00          -          -\n"
    "03:00-03:59      0    0:00:00          -          -\n"
    "04:00-04:59      0    0:00:00          -          -\n"
    "05:00-05:59      0    0:00:00          -          -\n"
    "06:00-06:59      0    0:00:00          -          -\n"
    "07:00-07:59      0    0:00:00          -          -\n"
    "08:00-08:59      1    0:02:30    0:02:30    0:02:30\n"
    "09:00-09:59      2    0:01:05    0:00:33    0:01:05\n"
    "10:00-10:59      1  100:00:01  100:00:01  100:00:01\n"
    "11:00-11:59      0    0:00:00          -          -\n"
    "12:00-12:59      1    0:00:07    0:00:07    0:00:07\n"
    "13:00-13:59      0    0:00:00          -          -\n"
    "14:00-14:59      1    0:00:55    0:00:55    0:00:55\n"
    "15:00-15:59      0    0:00:00          -          -\n"
    "16:00-16:59      0    0:00:00          -          -\n"
    "17:00-17:59      0    0:00:00          -          -\n"
    "18:00-18:59      0    0:00:00          -          -\n"
    "19:00-19:59      0    0:00:00          -          -\n"
    "20:00-20:59      0    0:00:00          -          -\n"
    "21:00-21:59      0    0:00:00          -          -\n"
    "22:00-22:59      0    0:00:00          -          -\n"
    "23:00-23:59      1    0:01:00    0:01:00    0:01:00\n"
    "-----------  -----  ---------  ---------  ---------\n"
    "All              8  100:05:58   12:30:45  100:00:01\n"
    ;
// All seven days from Monday on, with dashes where there were no calls, as in the table by hour.
// Each day of the set falls on a weekday of its own, so the filled rows equal those of the table
// by day.
const char *const WeekdayTable =
    "Weekday  Calls  Talk time   Average    Longest\n"
    "-------  -----  ---------  --------  ---------\n"
    "Mon          0    0:00:00         -          -\n"
    "Tue          5  100:03:01  20:00:36  100:00:01\n"
    "Wed          2    0:02:50   0:01:25    0:02:30\n"
    "Thu          0    0:00:00         -          -\n"
    "Fri          0    0:00:00         -          -\n"
    "Sat          0    0:00:00         -          -\n"
    "Sun          1    0:00:07   0:00:07    0:00:07\n"
    "-------  -----  ---------  --------  ---------\n"
    "All          8  100:05:58  12:30:45  100:00:01\n"
    ;
const char *const MonthTable =
    "Month    Calls  Talk time   Average    Longest\n"
    "-------  -----  ---------  --------  ---------\n"
    "2026-12      7  100:05:51  14:17:59  100:00:01\n"
    "2027-01      1    0:00:07   0:00:07    0:00:07\n"
    "-------  -----  ---------  --------  ---------\n"
    "All          8  100:05:58  12:30:45  100:00:01\n"
    ;
// The number with the most calls comes first, even though the call without digits talked far
// longer; the numbers with one call each follow in falling talk time. 0301234 gathers calls of
// extensions 21 and 25: 65 + 55 + 20 + 7 = 147 s, on average 36.75 s, shown as 0:00:37. Calls
// without digits form one row of their own.
const char *const NumberTable =
    "Number        Calls  Talk time    Average    Longest  Last call\n"
    "------------  -----  ---------  ---------  ---------  -------------------\n"
    "0301234           4    0:02:27    0:00:37    0:01:05  2027-01-31 12:00:00\n"
    "(no digits)       1  100:00:01  100:00:01  100:00:01  2026-12-15 10:11:12\n"
    "004930123456      1    0:02:30    0:02:30    0:02:30  2026-12-16 08:15:00\n"
    "23                1    0:01:00    0:01:00    0:01:00  2026-12-15 23:59:30\n"
    "27                1    0:00:00    0:00:00    0:00:00  2026-12-15 09:30:00\n"
    "------------  -----  ---------  ---------  ---------  -------------------\n"
    "All               8  100:05:58   12:30:45  100:00:01  2027-01-31 12:00:00\n"
    ;
// The same rows in the same order with a Name column added. It stays blank for a number the book
// lacks and for the row without digits. The name =Berlin stands as it is: the guard against
// formulas belongs to the CSV only.
const char *const NumberTableWithNames =
    "Number        Name          Calls  Talk time    Average    Longest  Last call\n"
    "------------  ------------  -----  ---------  ---------  ---------  -------------------\n"
    "0301234       Müller, Hans      4    0:02:27    0:00:37    0:01:05  2027-01-31 12:00:00\n"
    "(no digits)                     1  100:00:01  100:00:01  100:00:01  2026-12-15 10:11:12\n"
    "004930123456  =Berlin           1    0:02:30    0:02:30    0:02:30  2026-12-16 08:15:00\n"
    "23            Büro intern       1    0:01:00    0:01:00    0:01:00  2026-12-15 23:59:30\n"
    "27                              1    0:00:00    0:00:00    0:00:00  2026-12-15 09:30:00\n"
    "------------  ------------  -----  ---------  ---------  ---------  -------------------\n"
    "All                             8  100:05:58   12:30:45  100:00:01  2027-01-31 12:00:00\n"
    ;
// The numbers past the limit are summed in one row: 150 + 60 + 0 = 210 s in 3 calls, on average 70
// s. Its longest and last call stay empty, and the line ends without trailing blanks. The last row
// still counts all 8 calls, and the text in brackets sets the width of the first column.
const char *const NumberTableTopTwo =
    "Number             Calls  Talk time    Average    Longest  Last call\n"
    "-----------------  -----  ---------  ---------  ---------  -------------------\n"
    "0301234                4    0:02:27    0:00:37    0:01:05  2027-01-31 12:00:00\n"
    "(no digits)            1  100:00:01  100:00:01  100:00:01  2026-12-15 10:11:12\n"
    "(3 other numbers)      3    0:03:30    0:01:10\n"
    "-----------------  -----  ---------  ---------  ---------  -------------------\n"
    "All                    8  100:05:58   12:30:45  100:00:01  2027-01-31 12:00:00\n"
    ;

// An output of the program on the fixed set: BOOK stands for the phone book, DIR for the
// directory (in the expected text too); the directory is read unless a file is named.
struct OutputCase {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores and
    // must be unique within its instantiation.
    const char *name;
    // BOOK and DIR are replaced anywhere inside an option, so DIR/calls.cap works as well as BOOK
    // alone.
    QStringList options;
    // The whole of standard output, compared character for character, line ends included.
    const char *expected;
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ReportOutputs : public FixedCaptureSet, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(ReportOutputs, AreWhatTheLinesAddUpTo)
{
    // A copy, because the parameter is const and the placeholders are replaced in place.
    QStringList arguments = GetParam().options;
    arguments.replaceInStrings(QStringLiteral("BOOK"), dir.file("book.csv"));
    arguments.replaceInStrings(QStringLiteral("DIR"), dir.path());
    // This runs after the replacing, as it looks for the real path of calls.cap. A case that names
    // that file reads it alone; the others read the whole directory.
    if (!arguments.contains(dir.file("calls.cap")))
        arguments << dir.path();
    // The JSON's times carry the offset of the zone the lines were written in.
    ProgramRun run{arguments, {}, {}, false};
    // Set explicitly so that the expected offsets do not depend on the machine. All calls of the
    // set lie in winter, hence +01:00 throughout.
    run.timeZone = QStringLiteral("Europe/Berlin");
    const ReportOutcome r = runProgram(run);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // Blank lines, the Begin and End lines, the stripped padding and the missing digits must not
    // cause a message either.
    EXPECT_EQ(r.err, QString());
    EXPECT_EQ(r.out, expected(GetParam().expected));
}

// Both this instantiation and the one named Records run the same test body; only options and
// expected text differ. The lambda turns the case's name into the test's name, so a failure shows
// which output broke.
INSTANTIATE_TEST_SUITE_P(
    Tables, ReportOutputs,
    ::testing::Values(OutputCase{"Extension", {}, ExtensionTable}, OutputCase{"Day", {"--by", "day"}, DayTable},
                      OutputCase{"Hour", {"--by", "hour"}, HourTable},
                      OutputCase{"Weekday", {"--by", "weekday"}, WeekdayTable},
                      OutputCase{"Month", {"--by", "month"}, MonthTable},
                      OutputCase{"Number", {"--by", "number"}, NumberTable},
                      OutputCase{"NumberTopTwo", {"--by", "number", "--top", "2"}, NumberTableTopTwo},
                      OutputCase{"NumberWithNames", {"--by", "number", "--phonebook", "BOOK"}, NumberTableWithNames}),
    [](const auto &info) { return std::string(info.param.name); });

// Calls in order of time across the files, with the length in plain seconds: 100:00:01 is 360001.
// Descriptions that begin with = or - get an apostrophe in front and quotes around them. Missing
// digits leave an empty field, and leading zeros of a number are kept.
const char *const Csv =
    "extension,description,date,start,duration_seconds,digits,file,line\r\n"
    "21,Empfang,2026-12-15,09:01:02,65,0301234,DIR/15-12-26.log,4\r\n"
    "22,\"'=SUM(A1)\",2026-12-15,09:30:00,0,27,DIR/15-12-26.log,5\r\n"
    "23,Büro %1<script>&,2026-12-15,10:11:12,360001,,DIR/15-12-26.log,6\r\n"
    "21,Empfang,2026-12-15,14:00:00,55,0301234,DIR/15-12-26.log,7\r\n"
    "28,Reception desk #1,2026-12-15,23:59:30,60,23,DIR/15-12-26.log,8\r\n"
    "21,Empfang,2026-12-16,00:00:40,20,0301234,DIR/16-12-26.log.gz,1\r\n"
    "24,\"'-Lager\",2026-12-16,08:15:00,150,004930123456,DIR/16-12-26.log.gz,2\r\n"
    "25,Fax,2027-01-31,12:00:00,7,0301234,DIR/calls.cap,1\r\n";

// Differs from the text above in two fields only, the descriptions of 22 and 24, which stand here
// without apostrophe and quotes.
const char *const CsvRaw =
    "extension,description,date,start,duration_seconds,digits,file,line\r\n"
    "21,Empfang,2026-12-15,09:01:02,65,0301234,DIR/15-12-26.log,4\r\n"
    "22,=SUM(A1),2026-12-15,09:30:00,0,27,DIR/15-12-26.log,5\r\n"
    "23,Büro %1<script>&,2026-12-15,10:11:12,360001,,DIR/15-12-26.log,6\r\n"
    "21,Empfang,2026-12-15,14:00:00,55,0301234,DIR/15-12-26.log,7\r\n"
    "28,Reception desk #1,2026-12-15,23:59:30,60,23,DIR/15-12-26.log,8\r\n"
    "21,Empfang,2026-12-16,00:00:40,20,0301234,DIR/16-12-26.log.gz,1\r\n"
    "24,-Lager,2026-12-16,08:15:00,150,004930123456,DIR/16-12-26.log.gz,2\r\n"
    "25,Fax,2027-01-31,12:00:00,7,0301234,DIR/calls.cap,1\r\n";

// Starts with the UTF-8 byte order mark and separates by semicolons, so the comma in a name needs
// no quotes. The apostrophe guards names as well as descriptions, as =Berlin shows. The mark must
// stay a literal of its own: joined to the next one, its last escape would take in the e of
// "extension" as a hex digit.
const char *const CsvExcelWithNames =
    "\xEF\xBB\xBF"
    "extension;description;date;start;duration_seconds;digits;name;file;line\r\n"
    "21;Empfang;2026-12-15;09:01:02;65;0301234;Müller, Hans;DIR/15-12-26.log;4\r\n"
    "22;\"'=SUM(A1)\";2026-12-15;09:30:00;0;27;;DIR/15-12-26.log;5\r\n"
    "23;Büro %1<script>&;2026-12-15;10:11:12;360001;;;DIR/15-12-26.log;6\r\n"
    "21;Empfang;2026-12-15;14:00:00;55;0301234;Müller, Hans;DIR/15-12-26.log;7\r\n"
    "28;Reception desk #1;2026-12-15;23:59:30;60;23;Büro intern;DIR/15-12-26.log;8\r\n"
    "21;Empfang;2026-12-16;00:00:40;20;0301234;Müller, Hans;DIR/16-12-26.log.gz;1\r\n"
    "24;\"'-Lager\";2026-12-16;08:15:00;150;004930123456;\"'=Berlin\";DIR/16-12-26.log.gz;2\r\n"
    "25;Fax;2027-01-31;12:00:00;7;0301234;Müller, Hans;DIR/calls.cap;1\r\n";

// One record on each line, with a comma after all but the last; the test of the zones splits the
// output by lines because of that. The id is made of start and extension. The end is the start
// plus the length: 100 hours and 1 s after the 15th, 10:11:12 is the 19th, 14:11:13. Descriptions
// carry no apostrophe here, and without a phone book there is no name key.
const char *const Json =
    "[\n"
    "{\"id\":\"20261215T090102-21\",\"extension\":21,\"description\":\"Empfang\",\"start\":\"2026-12-15T09:01:02+01:00\",\"end\":\"2026-12-15T09:02:07+01:00\",\"duration_seconds\":65,\"digits\":\"0301234\",\"file\":\"DIR/15-12-26.log\",\"line\":4},\n"
    "{\"id\":\"20261215T093000-22\",\"extension\":22,\"description\":\"=SUM(A1)\",\"start\":\"2026-12-15T09:30:00+01:00\",\"end\":\"2026-12-15T09:30:00+01:00\",\"duration_seconds\":0,\"digits\":\"27\",\"file\":\"DIR/15-12-26.log\",\"line\":5},\n"
    "{\"id\":\"20261215T101112-23\",\"extension\":23,\"description\":\"Büro %1<script>&\",\"start\":\"2026-12-15T10:11:12+01:00\",\"end\":\"2026-12-19T14:11:13+01:00\",\"duration_seconds\":360001,\"digits\":\"\",\"file\":\"DIR/15-12-26.log\",\"line\":6},\n"
    "{\"id\":\"20261215T140000-21\",\"extension\":21,\"description\":\"Empfang\",\"start\":\"2026-12-15T14:00:00+01:00\",\"end\":\"2026-12-15T14:00:55+01:00\",\"duration_seconds\":55,\"digits\":\"0301234\",\"file\":\"DIR/15-12-26.log\",\"line\":7},\n"
    "{\"id\":\"20261215T235930-28\",\"extension\":28,\"description\":\"Reception desk #1\",\"start\":\"2026-12-15T23:59:30+01:00\",\"end\":\"2026-12-16T00:00:30+01:00\",\"duration_seconds\":60,\"digits\":\"23\",\"file\":\"DIR/15-12-26.log\",\"line\":8},\n"
    "{\"id\":\"20261216T000040-21\",\"extension\":21,\"description\":\"Empfang\",\"start\":\"2026-12-16T00:00:40+01:00\",\"end\":\"2026-12-16T00:01:00+01:00\",\"duration_seconds\":20,\"digits\":\"0301234\",\"file\":\"DIR/16-12-26.log.gz\",\"line\":1},\n"
    "{\"id\":\"20261216T081500-24\",\"extension\":24,\"description\":\"-Lager\",\"start\":\"2026-12-16T08:15:00+01:00\",\"end\":\"2026-12-16T08:17:30+01:00\",\"duration_seconds\":150,\"digits\":\"004930123456\",\"file\":\"DIR/16-12-26.log.gz\",\"line\":2},\n"
    "{\"id\":\"20270131T120000-25\",\"extension\":25,\"description\":\"Fax\",\"start\":\"2027-01-31T12:00:00+01:00\",\"end\":\"2027-01-31T12:00:07+01:00\",\"duration_seconds\":7,\"digits\":\"0301234\",\"file\":\"DIR/calls.cap\",\"line\":1}\n"
    "]\n";

// With a phone book the name key stands between digits and file. A single record has no comma
// after it.
const char *const JsonWithNamesOfTheCap =
    "[\n"
    "{\"id\":\"20270131T120000-25\",\"extension\":25,\"description\":\"Fax\",\"start\":\"2027-01-31T12:00:00+01:00\",\"end\":\"2027-01-31T12:00:07+01:00\",\"duration_seconds\":7,\"digits\":\"0301234\",\"name\":\"Müller, Hans\",\"file\":\"DIR/calls.cap\",\"line\":1}\n"
    "]\n";

// The first two cases share one expected text, which pins that the guarded form is the default.
// The last case names its file and so does not read the directory.
INSTANTIATE_TEST_SUITE_P(
    Records, ReportOutputs,
    ::testing::Values(OutputCase{"CsvSafeByDefault", {"--csv"}, Csv},
                      OutputCase{"CsvSafeAsAsked", {"--csv", "--csv-safe"}, Csv},
                      OutputCase{"CsvRaw", {"--csv", "--csv-raw"}, CsvRaw},
                      OutputCase{"CsvExcelWithNames", {"--csv-excel", "--phonebook", "BOOK"}, CsvExcelWithNames},
                      OutputCase{"Json", {"--json"}, Json},
                      OutputCase{"JsonWithNames", {"--json", "--phonebook", "BOOK", "DIR/calls.cap"},
                                 JsonWithNamesOfTheCap}),
    [](const auto &info) { return std::string(info.param.name); });

// Checked by a real validator against the schema that is published for it.
TEST_F(FixedCaptureSet, JsonFitsThePublishedSchema)
{
    // Once without and once with the phone book, because the name key appears only with it and the
    // schema has to accept both forms.
    for (const QStringList &options : {QStringList{"--json"}, QStringList{"--json", "--phonebook", dir.file("book.csv")}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        ProgramRun run{options + QStringList{dir.path()}, {}, {}, false};
        // An offset with a half hour, -03:30 in winter, so that the schema's rule for times is not
        // tried with full hours alone.
        run.timeZone = QStringLiteral("America/St_Johns");
        const ReportOutcome r = runProgram(run);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(schemaFailures("report-calls.schema.json", r.out.toUtf8()), QString());
        // An array with calls missing could still fit a schema, so the eight records of the set
        // are counted as well.
        EXPECT_EQ(r.out.count(QStringLiteral("\"id\":")), 8);
    }
}

// The JSON's times in the zone the lines were written in, summer time and its changes
// included, and the ids of calls that start in the same second.
struct ZoneCase {
    // Used as the end of the test's name, under the same limits as in OutputCase.
    const char *name;
    const char *zone;
    // The bytes of the capture file as they are, CR LF included.
    QByteArray lines;
    QStringList calls; // each record as far as its file
};

// Stands apart from the fixed set: each case writes one file of its own, so lines can be added
// here without touching the tables above.
class JsonTimes : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(JsonTimes, CarryTheZonesOffsets)
{
    TempDir dir;
    writeFile(dir.file("calls.cap"), GetParam().lines);
    ProgramRun run{{"--json", dir.file("calls.cap")}, {}, {}, false};
    run.timeZone = QString::fromLatin1(GetParam().zone);
    const ReportOutcome r = runProgram(run);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    QStringList records = r.out.split(u'\n', Qt::SkipEmptyParts);
    // The output must have at least the lines with the two brackets; otherwise the length given to
    // mid() below would be negative, which Qt takes as "all the rest".
    ASSERT_GE(records.size(), 2);
    // Drops the first and the last line, the brackets of the array, and leaves one record on each
    // line.
    records = records.mid(1, records.size() - 2);
    // Has to stop the test when the counts differ, as the loop uses one index for both lists.
    ASSERT_EQ(records.size(), GetParam().calls.size()) << r.out.toStdString();
    // Each record is cut before its file key. That drops the path of the temporary directory, the
    // line number, the closing brace and the comma that all but the last record carry.
    for (qsizetype i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i].section(QStringLiteral(",\"file\""), 0, 0), GetParam().calls[i]);
}

// Builds a record up to its digits and leaves it open, just as the test cuts the real ones.
// Description and digits are fixed, so the capture lines of every case must say Fax and 0301.
QString callJson(const char *id, int extension, const char *start, const char *end, int seconds)
{
    return QStringLiteral("{\"id\":\"%1\",\"extension\":%2,\"description\":\"Fax\",\"start\":\"%3\",\"end\":\"%4\","
                          "\"duration_seconds\":%5,\"digits\":\"0301\"")
        .arg(QString::fromLatin1(id))
        .arg(extension)
        .arg(QString::fromLatin1(start), QString::fromLatin1(end))
        .arg(seconds);
}

// The length is added to the instant, not to the clock's reading. On 25.10.26 two hours from
// 01:30+02:00 end at 02:30+01:00, because an hour is repeated; on 28.03.27 one hour from
// 01:30+01:00 ends at 03:30+02:00, because one is skipped. UTC is written as Z. In the last case
// the ids of extension 23 go on with -2 and -3 within the same second, even though their lengths
// differ; extension 24 in between needs no suffix, and ten seconds later 23 has none again.
INSTANTIATE_TEST_SUITE_P(
    Zones, JsonTimes,
    ::testing::Values(
        ZoneCase{"Utc", "UTC", "23  Fax             17.06.26  09:44:33  00:00:13  0301\r\n",
                 {callJson("20260617T094433-23", 23, "2026-06-17T09:44:33Z", "2026-06-17T09:44:46Z", 13)}},
        ZoneCase{"BerlinSummer", "Europe/Berlin", "23  Fax             17.06.26  09:44:33  00:00:13  0301\r\n",
                 {callJson("20260617T094433-23", 23, "2026-06-17T09:44:33+02:00", "2026-06-17T09:44:46+02:00", 13)}},
        ZoneCase{"SummerTimeEndsDuringTheCall", "Europe/Berlin",
                 "23  Fax             25.10.26  01:30:00  02:00:00  0301\r\n",
                 {callJson("20261025T013000-23", 23, "2026-10-25T01:30:00+02:00", "2026-10-25T02:30:00+01:00", 7200)}},
        ZoneCase{"SummerTimeBeginsDuringTheCall", "Europe/Berlin",
                 "23  Fax             28.03.27  01:30:00  01:00:00  0301\r\n",
                 {callJson("20270328T013000-23", 23, "2027-03-28T01:30:00+01:00", "2027-03-28T03:30:00+02:00", 3600)}},
        ZoneCase{"HalfHourBehind", "America/St_Johns", "23  Fax             15.12.26  23:59:59  00:00:01  0301\r\n",
                 {callJson("20261215T235959-23", 23, "2026-12-15T23:59:59-03:30", "2026-12-16T00:00:00-03:30", 1)}},
        ZoneCase{"OneSecondThreeCalls", "UTC",
                 "23  Fax             15.12.26  10:00:00  00:00:00  0301\r\n"
                 "24  Fax             15.12.26  10:00:00  00:00:05  0301\r\n"
                 "23  Fax             15.12.26  10:00:00  00:00:00  0301\r\n"
                 "23  Fax             15.12.26  10:00:00  00:00:09  0301\r\n"
                 "23  Fax             15.12.26  10:00:10  00:00:01  0301\r\n",
                 {callJson("20261215T100000-23", 23, "2026-12-15T10:00:00Z", "2026-12-15T10:00:00Z", 0),
                  callJson("20261215T100000-24", 24, "2026-12-15T10:00:00Z", "2026-12-15T10:00:05Z", 5),
                  callJson("20261215T100000-23-2", 23, "2026-12-15T10:00:00Z", "2026-12-15T10:00:00Z", 0),
                  callJson("20261215T100000-23-3", 23, "2026-12-15T10:00:00Z", "2026-12-15T10:00:09Z", 9),
                  callJson("20261215T100010-23", 23, "2026-12-15T10:00:10Z", "2026-12-15T10:00:11Z", 1)}}),
    [](const auto &info) { return std::string(info.param.name); });

// Takes what follows the opening tag up to the next closing one, so the section must not contain
// another and its tag must carry the id alone. If the id is missing the result is empty, and the
// checks on it fail.
QString pageSection(const QString &html, const QString &id)
{
    return html.section(QStringLiteral("<section id=\"") + id + QStringLiteral("\">"), 1)
        .section(QStringLiteral("</section>"), 0, 0);
}

TEST_F(FixedCaptureSet, ThePageHoldsTheSameTotalsAndNumbers)
{
    // Both rounds use one directory, so the second finds the page of the first there and
    // overwrites it. The page must still speak of 3 capture files.
    for (const bool names : {false, true}) {
        SCOPED_TRACE(names ? "with the phone book" : "without a phone book");
        QStringList arguments{"--html", dir.file("page.html"), dir.path()};
        if (names)
            arguments << "--phonebook" << dir.file("book.csv");
        const ReportOutcome r = runProgram(arguments);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        // The table also goes to standard output when a page is written, and it is the same with
        // and without the phone book.
        EXPECT_EQ(r.out, QString::fromUtf8(ExtensionTable));
        const QString html = QString::fromUtf8(dir.read("page.html"));
        EXPECT_TRUE(html.contains(QString::fromUtf8(
            "<p class=\"facts\">8 calls from 2026-12-15 to 2027-01-31, talk time 100:05:58, from 3 capture "
            "files.</p>")));
        const QString totals = pageSection(html, "totals");
        // Chosen rows only: a formula, which a page shows unchanged, a description with markup,
        // which must come out escaped, and the totals with their empty description cell.
        for (const char *row :
             {"<tr><td><i class=\"swatch\" style=\"background:#f28e2b\"></i>22</td><td>=SUM(A1)</td><td "
              "class=\"n\">1</td><td class=\"n\">0:00:00</td><td class=\"n\">0:00:00</td><td class=\"n\">0:00:00</td>"
              "<td>2026-12-15 09:30:00</td><td>2026-12-15 09:30:00</td></tr>",
              "<tr><td><i class=\"swatch\" style=\"background:#e15759\"></i>23</td><td>Büro "
              "%1&lt;script&gt;&amp;</td><td class=\"n\">1</td><td class=\"n\">100:00:01</td><td "
              "class=\"n\">100:00:01</td><td class=\"n\">100:00:01</td><td>2026-12-15 10:11:12</td><td>2026-12-15 "
              "10:11:12</td></tr>",
              "<tr class=\"total\"><td>All</td><td></td><td class=\"n\">8</td><td class=\"n\">100:05:58</td><td "
              "class=\"n\">12:30:45</td><td class=\"n\">100:00:01</td><td>2026-12-15 09:01:02</td><td>2027-01-31 "
              "12:00:00</td></tr>"})
            EXPECT_TRUE(totals.contains(QString::fromUtf8(row))) << row << "\n" << totals.toStdString();

        const QString numbers = pageSection(html, "numbers");
        // Builds one row exactly as the page writes it, line end included, so any change to the
        // page's markup for this table has to be made here too.
        auto row = [](const char *rank, const char *number, const char *calls, const char *talk, const char *last,
                      const char *width) {
            // Beginning with a QString makes each + join text; two plain literals could not be
            // added.
            return QString::fromUtf8("<tr><td class=\"n\">") + rank + "</td><td class=\"number\">"
                   + QString::fromUtf8(number) + "</td><td class=\"n\">" + calls + "</td><td class=\"n\">" + talk
                   + "</td><td>" + last + "</td><td class=\"barcell\"><div class=\"bar\" style=\"width:" + width
                   + "%\"></div></td></tr>\n";
        };
        // The bars measure calls against the top number, not talk time: 1 of 4 is 25.0, even for
        // the call of 100 hours. 23 is also an extension of the set, so without a phone book its
        // description stands in brackets, escaped; a name from the book takes its place. 27 has
        // neither and stands alone.
        const QString expectedRows =
            row("1", names ? "0301234 <span class=\"name\">Müller, Hans</span>" : "0301234", "4", "0:02:27",
                "2027-01-31 12:00:00", "100.0")
            + row("2", "(no digits)", "1", "100:00:01", "2026-12-15 10:11:12", "25.0")
            + row("3", names ? "004930123456 <span class=\"name\">=Berlin</span>" : "004930123456", "1", "0:02:30",
                  "2026-12-16 08:15:00", "25.0")
            + row("4",
                  names ? "23 <span class=\"name\">Büro intern</span>"
                        : "23 <span class=\"internal\">(Büro %1&lt;script&gt;&amp;)</span>",
                  "1", "0:01:00", "2026-12-15 23:59:30", "25.0")
            + row("5", "27", "1", "0:00:00", "2026-12-15 09:30:00", "25.0");
        // The heading gives the limit, not the count: it says 10 though there are five rows.
        EXPECT_TRUE(numbers.contains("<h2>Top 10 numbers</h2>")) << numbers.toStdString();
        // Joined with both tbody tags, the text proves that these five rows are the whole table,
        // in this order.
        EXPECT_TRUE(numbers.contains("<tbody>\n" + expectedRows + "</tbody>")) << numbers.toStdString();
        // Text, never markup, whatever a description holds.
        EXPECT_FALSE(html.contains("<script", Qt::CaseInsensitive));
    }
}

} // namespace
