// daverur-report as a careless or hostile user runs it: outputs pointed at its inputs,
// at FIFOs, directories and links; inputs that are FIFOs, link loops, endless streams,
// cut-off gzip; standard output that cannot take a byte. Each case says the exit status,
// the exact messages, what reached standard output, and that no file changed that
// should not have. FIFOs and regular files stand in for devices: no real device is
// written.

#include "ReportTestSupport.h"

#include <QDirIterator>
#include <QMap>
#include <QThread>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Every entry of a directory as it stands: its kind, a link's target, a file's bytes and
// mode. FIFOs are never opened.
QMap<QString, QString> snapshot(const QString &dir)
{
    // Keyed and sorted by name, so two snapshots compare equal whatever order the file system
    // lists its entries in. An entry made, removed or renamed shows up as a differing key, a
    // changed one as a differing value.
    QMap<QString, QString> entries;
    // By default the iterator goes into real directories but does not follow links to directories,
    // so a link loop made by a case cannot send the walk round in circles.
    for (const auto &entry : fs::recursive_directory_iterator(dir.toStdString())) {
        const fs::path path = entry.path();
        // Relative to the directory, such as "copies/calls.txt", so entries in subdirectories
        // cannot collide with those of the same name above them.
        const QString name = QString::fromStdString(path.lexically_relative(dir.toStdString()).string());
        // The link itself is asked about, not what it leads to. Following it would throw for a
        // link that points to itself, and would report a broken link as an entry that does not
        // exist.
        const fs::file_status status = fs::symlink_status(path);
        // For a directory or a FIFO the kind is the whole state. That is enough to notice a FIFO
        // that has been replaced by a regular file.
        QString state = QString::number(static_cast<int>(status.type()));
        if (fs::is_symlink(status)) {
            // The target as it is stored in the link, which needs no target to exist: a broken
            // link and a loop are recorded like any other link.
            state += u' ' + QString::fromStdString(fs::read_symlink(path).string());
        } else if (fs::is_regular_file(status)) {
            QFile f(QString::fromStdString(path.string()));
            // The permissions in octal, so a file with mode 0644 contributes " 644 " before its
            // bytes.
            state += QStringLiteral(" %1 ").arg(static_cast<int>(status.permissions()), 0, 8);
            // A file that cannot be opened keeps its kind and mode in the state, without contents.
            // Hex keeps gzip data and other binary bytes distinct inside a QString: the two bytes
            // 1f 8b become "1f8b".
            if (f.open(QIODevice::ReadOnly))
                state += QString::fromLatin1(f.readAll().toHex());
        }
        entries[name] = state;
    }
    return entries;
}

bool makeFifo(const QString &path)
{
    // mkfifo fails when the path exists already, so the result also says that the name was free.
    // The mode lets the owner both read and write, which the test that puts a reader on the other
    // end needs.
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// The cases are written as positional lists, so a new field belongs at the end, or each row of the
// table has to change with it.
struct HostileCase {
    const char *name;
    // Runs before the first snapshot, so what it makes belongs to the state that must survive the
    // run. A nullptr in the table gives an empty function, which stands for no preparation.
    std::function<void(const QString &dir)> setUp; // beside 15-12-26.log with OneCall
    // DIR is replaced wherever it occurs in an argument, so no other part of an argument may
    // contain these three capitals.
    QStringList arguments;                         // DIR stands for the directory
    QByteArray input;                              // standard input
    int status;
    // Compared as a whole, not searched for: one message too many, or two in another order, fails
    // the case.
    const char *err; // all of standard error, DIR for the directory
    const char *out; // all of standard output, DIR likewise
};

class ReportHostile : public ::testing::TestWithParam<HostileCase> {};

// One run of the real program per case: prepare the directory, take a snapshot, run, compare
// status and both output streams, then take the snapshot again. The checks are EXPECTs, so one
// wrong case shows all its differences at once.
TEST_P(ReportHostile, FailsAsItShouldAndTouchesNothingElse)
{
    const HostileCase &c = GetParam();
    TempDir dir;
    // Written before setUp runs, because several cases make a hard link to this file, and a hard
    // link needs an existing one.
    writeFile(dir.file("15-12-26.log"), OneCall);
    // Calling an empty std::function throws, so cases without preparation have to be left out
    // here.
    if (c.setUp)
        c.setUp(dir.path());
    // Taken after the preparation and before the program starts, so that only the program's own
    // doing can make a difference.
    const QMap<QString, QString> before = snapshot(dir.path());

    QStringList arguments = c.arguments;
    // A textual replacement inside each argument: "DIR/./x" keeps its "./", which is how one file
    // gets two spellings in PageAndOutputOneFile.
    arguments.replaceInStrings(QStringLiteral("DIR"), dir.path());
    // The empty third field names no file for standard output, so what the program prints comes
    // back in r.out.
    const ReportOutcome r = runProgram(ProgramRun{arguments, c.input, {}, false});

    EXPECT_EQ(r.status, c.status) << r.err.toStdString();
    EXPECT_EQ(r.err, QString::fromUtf8(c.err).replace(QStringLiteral("DIR"), dir.path()));
    EXPECT_EQ(r.out, QString::fromUtf8(c.out).replace(QStringLiteral("DIR"), dir.path()));
    // Holds for the successful cases too, as no case in the table is meant to leave a file behind.
    // It catches a page that was made after all, a temporary file left over, a link replaced by a
    // file, and a changed mode. In PhoneBookWithBadRows it shows that numbers.txt was not created.
    EXPECT_EQ(snapshot(dir.path()), before);
}

// Each row reads: name, preparation, arguments, standard input, status, standard error, standard
// output. Two patterns recur among the failures. An input that cannot be read is named and the
// others are still summed up, so status 1 comes with a table. A page, output file or phone book
// that cannot be used ends the run with status 1 and nothing on standard output.
const HostileCase Cases[] = {
    {"PageOverAnInput", nullptr, {"--html", "DIR/15-12-26.log", "DIR"}, {}, 1,
     "daverur-report: DIR/15-12-26.log: is the capture file DIR/15-12-26.log, which is read; not overwritten\n", ""},
    {"PageOverAnInputThroughALink",
     [](const QString &d) { QFile::link(d + "/15-12-26.log", d + "/page.html"); },
     {"--html", "DIR/page.html", "DIR"}, {}, 1,
     "daverur-report: DIR/page.html: is the capture file DIR/15-12-26.log, which is read; not overwritten\n", ""},
    {"PageOverAnInputByAHardLink",
     [](const QString &d) { ::link(QFile::encodeName(d + "/15-12-26.log"), QFile::encodeName(d + "/page.html")); },
     {"--html", "DIR/page.html", "DIR"}, {}, 1,
     "daverur-report: DIR/page.html: is the capture file DIR/15-12-26.log, which is read; not overwritten\n", ""},
    {"OutputOverAFileNamedOnItsOwn", [](const QString &d) { writeFile(d + "/calls.txt", OneCall); },
     {"--csv", "-o", "DIR/calls.txt", "DIR/calls.txt"}, {}, 1,
     "daverur-report: DIR/calls.txt: is the capture file DIR/calls.txt, which is read; not overwritten\n", ""},
    {"PageIntoADirectory", [](const QString &d) { QDir(d).mkdir("pages"); }, {"--html", "DIR/pages", "DIR"}, {}, 1,
     "daverur-report: DIR/pages: cannot write: is a directory\n", ""},
    {"PageIntoAMissingDirectory", nullptr, {"--html", "DIR/no/page.html", "DIR"}, {}, 1,
     "daverur-report: DIR/no/page.html: cannot write: no such directory: DIR/no\n", ""},
    {"PageThroughALinkLoop", [](const QString &d) { QFile::link(d + "/loop.html", d + "/loop.html"); },
     {"--html", "DIR/loop.html", "DIR"}, {}, 1,
     "daverur-report: DIR/loop.html: cannot write: too many levels of symbolic links\n", ""},
    {"PageAndOutputOneFile", nullptr, {"--html", "DIR/x", "--output", "DIR/./x", "DIR"}, {}, 1,
     "daverur-report: DIR/./x: named for both --html and --output\n", ""},
    {"InputLinkLoop", [](const QString &d) { QFile::link(d + "/loop.log", d + "/loop.log"); },
     {"DIR/loop.log", "DIR"}, {}, 1, "daverur-report: DIR/loop.log: too many levels of symbolic links\n",
     OneCallTable},
    {"BrokenLinksInADirectoryEachSaid",
     [](const QString &d) {
         // The targets are not created, so both links lead nowhere, yet they carry names like
         // those of daily files. Two of them show that the first does not stop the scan; the
         // messages come in the order of the names.
         QFile::link(d + "/gone-1", d + "/16-12-26.log");
         QFile::link(d + "/gone-2", d + "/17-12-26.log");
     },
     {"DIR"}, {}, 1,
     "daverur-report: DIR/16-12-26.log: broken symbolic link\n"
     "daverur-report: DIR/17-12-26.log: broken symbolic link\n",
     OneCallTable},
    // Opening it would wait for a writer for ever.
    {"FifoInADirectoryPassedOver", [](const QString &d) { makeFifo(d + "/16-12-26.log"); }, {"DIR"}, {}, 0,
     "daverur-report: DIR/16-12-26.log: a FIFO, passed over\n", OneCallTable},
    {"FifoInADirectoryQuietly", [](const QString &d) { makeFifo(d + "/16-12-26.log"); }, {"--quiet", "DIR"}, {}, 0,
     "", OneCallTable},
    // One file by two hard links, through its directory and by name: read once.
    {"HardLinkInTheSameDirectory",
     [](const QString &d) { ::link(QFile::encodeName(d + "/15-12-26.log"), QFile::encodeName(d + "/16-12-26.log")); },
     {"DIR"}, {}, 0, "", OneCallTable},
    {"HardLinkNamedBesideItsDirectory",
     [](const QString &d) {
         // The second name lies in another directory and does not end in .log, so neither path nor
         // name tells that it is the same file. Reading it twice would double the one call in the
         // table.
         QDir(d).mkdir("copies");
         ::link(QFile::encodeName(d + "/15-12-26.log"), QFile::encodeName(d + "/copies/calls.txt"));
     },
     {"DIR", "DIR/copies/calls.txt"}, {}, 0, "", OneCallTable},
    {"MissingBesideGood", nullptr, {"DIR/16-12-26.log", "DIR"}, {}, 1,
     "daverur-report: DIR/16-12-26.log: no such file or directory\n", OneCallTable},
    {"EndlessZerosOnStandardInput", nullptr, {"-", "DIR"}, QByteArray(3 << 20, '\0'), 1,
     "daverur-report: (standard input):1: too long for a capture line (binary data?)\n"
     "daverur-report: (standard input): no capture line in 1 MiB: not a capture file, not read further\n"
     "daverur-report: 1 line not in the capture format skipped; more than --max-skipped allows (0)\n",
     OneCallTable},
    {"CaptureLinesOnStandardInput", nullptr, {"-"}, OneCall, 0, "", OneCallTable},
    {"CompressedOnStandardInput", nullptr, {"-"}, gzipped(OneCall), 0, "", OneCallTable},
    {"RecordsFromStandardInput", nullptr, {"--csv", "-"}, OneCall, 0, "",
     "extension,description,date,start,duration_seconds,digits,file,line\r\n"
     "21,Empfang,2026-12-15,09:01:02,65,0301234,(standard input),3\r\n"},
    // A name can neither break a CSV row nor drive the terminal that shows a message.
    {"ControlCharactersInAName", [](const QString &d) { writeFile(d + "/a\tb\x1b[2J.log", OneCall + "junk\r\n"); },
     {"--csv", "--max-skipped", "1", "DIR/a\tb\x1b[2J.log"}, {}, 0,
     "daverur-report: DIR/a\\tb\\x1b[2J.log:6: not a capture line (expected EXT  DESCRIPTION  dd.mm.yy  hh:mm:ss  "
     "hh:mm:ss  DIGITS)\n"
     "daverur-report: 1 line not in the capture format skipped\n",
     "extension,description,date,start,duration_seconds,digits,file,line\r\n"
     "21,Empfang,2026-12-15,09:01:02,65,0301234,DIR/a\\tb\\x1b[2J.log,3\r\n"},
    // Cut inside the trailer: every line came through, the end did not.
    {"CompressedCutOff",
     [](const QString &d) {
         // Two identical calls here and one in 15-12-26.log make the three calls of the table: 3 x
         // 65 s = 195 s, shown as 0:03:15. Equal calls are added up; only files are recognised as
         // being the same.
         const QByteArray whole = gzipped(OneCall + OneCall);
         // A gzip stream ends with eight bytes, four of CRC-32 and four of length. Taking off the
         // last four leaves the compressed data and the check whole, so both calls can be unpacked
         // and counted although the file is reported as incomplete.
         writeFile(d + "/16-12-26.log.gz", whole.left(whole.size() - 4));
     },
     {"DIR"}, {}, 1, "daverur-report: DIR/16-12-26.log.gz: the compressed data ends early (a file cut off?)\n",
     "Ext  Description  Calls  Talk time  Average  Longest  First call           Last call\n"
     "---  -----------  -----  ---------  -------  -------  -------------------  -------------------\n"
     "21   Empfang          3    0:03:15  0:01:05  0:01:05  2026-12-15 09:01:02  2026-12-15 09:01:02\n"
     "---  -----------  -----  ---------  -------  -------  -------------------  -------------------\n"
     "All                   3    0:03:15  0:01:05  0:01:05  2026-12-15 09:01:02  2026-12-15 09:01:02\n"},
    {"CompressedWithAWrongCheck",
     [](const QString &d) {
         // The data itself stays intact, so its one call is counted beside the one in the log: 2 x
         // 65 s = 130 s, or 0:02:10. The wrong check costs the exit status, not the call.
         QByteArray bytes = gzipped(OneCall);
         // The CRC-32 begins eight bytes before the end. An exclusive or with a value other than
         // zero changes the byte whatever it was, so the check cannot match by chance.
         bytes[bytes.size() - 8] = static_cast<char>(bytes[bytes.size() - 8] ^ 0x55); // the CRC-32
         writeFile(d + "/16-12-26.log.gz", bytes);
     },
     {"DIR"}, {}, 1, "daverur-report: DIR/16-12-26.log.gz: not readable as gzip data: incorrect data check\n",
     "Ext  Description  Calls  Talk time  Average  Longest  First call           Last call\n"
     "---  -----------  -----  ---------  -------  -------  -------------------  -------------------\n"
     "21   Empfang          2    0:02:10  0:01:05  0:01:05  2026-12-15 09:01:02  2026-12-15 09:01:02\n"
     "---  -----------  -----  ---------  -------  -------  -------------------  -------------------\n"
     "All                   2    0:02:10  0:01:05  0:01:05  2026-12-15 09:01:02  2026-12-15 09:01:02\n"},
    // What editors, mail and copy tools do: every trailing blank gone.
    {"TrailingBlanksStripped",
     [](const QString &d) {
         // The first line still has its digits. The second ends right after the duration, because
         // an empty digits column consists of blanks only, and must count as a call all the same.
         // Both lines end in a bare LF.
         writeFile(d + "/16-12-26.log", "21  Empfang         16.12.26  09:01:02  00:01:05  0301234\n"
                                        "21  Empfang         16.12.26  10:01:02  00:01:05\n");
     },
     {"--by", "day", "DIR/16-12-26.log"}, {}, 0, "",
     "Date        Day  Calls  Talk time  Average  Longest\n"
     "----------  ---  -----  ---------  -------  -------\n"
     "2026-12-16  Wed      2    0:02:10  0:01:05  0:01:05\n"
     "----------  ---  -----  ---------  -------  -------\n"
     "All                  2    0:02:10  0:01:05  0:01:05\n"},
    {"PhoneBookWithBadRows",
     [](const QString &d) { writeFile(d + "/book.csv", "0301234,Anna\n+49 30 1234,Bert\n0301234,Carl\nonly one field\n"); },
     {"--by", "number", "--phonebook", "DIR/book.csv", "--output", "DIR/numbers.txt", "DIR"}, {}, 1,
     "daverur-report: DIR/book.csv:2: the number is not digits as dialled (blanks, - and / allowed)\n"
     "daverur-report: DIR/book.csv:3: the number is named already on line 1\n"
     "daverur-report: DIR/book.csv:4: expected a number and a name, found 1 fields\n",
     "" },
    {"PhoneBookMissing", nullptr, {"--by", "number", "--phonebook", "DIR/book.csv", "DIR"}, {}, 1,
     "daverur-report: DIR/book.csv: no such file or directory\n", ""},
};

// The case's name becomes the last part of the test's name, so it must be unique in the table and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, ReportHostile, ::testing::ValuesIn(Cases),
                         [](const auto &info) { return std::string(info.param.name); });

struct BadOptionsCase {
    const char *name;
    // Bytes rather than strings, because some cases pass arguments that are not valid UTF-8, such
    // as "d\xe4y", and these must reach the program unchanged.
    QList<QByteArray> arguments;
    // Without the closing hint to --help, which the test appends to each message itself.
    const char *message; // after "daverur-report: "
};

class BadOptions : public ::testing::TestWithParam<BadOptionsCase> {};

// Every message about the options in the form of all the others, the option as typed
// first, with what the user typed shown safely; nothing read, nothing written.
TEST_P(BadOptions, AreSaidInTheFormOfEveryMessage)
{
    const ReportOutcome r = runProgramWithBytes(GetParam().arguments);
    // Status 2 is for a command line that makes no sense; the cases with unusable files expect 1,
    // so a script can tell the two apart.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "daverur-report: " + QString::fromUtf8(GetParam().message) + " (see daverur-report --help)\n");
    // No input is named in these cases, and nothing may be printed before the options have been
    // found good.
    EXPECT_EQ(r.out, QString());
}

// Unknown options are gathered into one message in the order typed, without their values: --sum
// --frob=1 gives "--sum, --frob: unknown options". Of a list only the part that fails is quoted:
// of "21,2\xfc" the message shows "2\xfc", with the odd byte escaped.
INSTANTIATE_TEST_SUITE_P(
    Options, BadOptions,
    ::testing::Values(
        BadOptionsCase{"UnknownOption", {"--frob"}, "--frob: unknown option"},
        BadOptionsCase{"UnknownOptions", {"--sum", "--frob=1"}, "--sum, --frob: unknown options"},
        BadOptionsCase{"LongOptionWithOneDash", {"-verbose"}, "-verbose: unknown option"},
        BadOptionsCase{"UnknownShortOptions", {"-x", "-y"}, "-x, -y: unknown options"},
        BadOptionsCase{"MissingValue", {"--by"}, "--by: needs a value (grouping)"},
        BadOptionsCase{"MissingShortValue", {"--csv", "-o"}, "-o: needs a value (FILE)"},
        BadOptionsCase{"ValueForAFlag", {"--csv=3"}, "--csv: takes no value"},
        BadOptionsCase{"UnknownGrouping", {"--by", "week"},
                       "--by: \"week\" is not one of extension, day, hour, weekday, month, number"},
        BadOptionsCase{"GroupingNotUtf8", {"--by", "d\xe4y"},
                       "--by: \"d\\xe4y\" is not one of extension, day, hour, weekday, month, number"},
        BadOptionsCase{"ControlCharactersInAValue", {"--top", "1\x1b[2J"}, "--top: \"1\\x1b[2J\" is not a count (0 for all)"},
        BadOptionsCase{"ExtensionNotUtf8", {"--ext", "21,2\xfc"},
                       "--ext: \"2\\xfc\" is not an extension 21 to 28 or a range like 23-25"},
        BadOptionsCase{"FromAfterTo", {"--from", "2026-12-31", "--to", "2026-12-01"},
                       "--from: 2026-12-31 is after --to 2026-12-01"},
        BadOptionsCase{"TotalsAndRecords", {"--by", "day", "--csv"},
                       "--by and --csv: --by adds calls up, --csv lists each call; choose one"},
        BadOptionsCase{"TopWhereThereAreNoNumbers", {"--top", "3"},
                       "--top: applies to --by number and to the --html page only"},
        BadOptionsCase{"CsvRawForJson", {"--json", "--csv-raw"}, "--csv-raw: applies to --csv only"},
        BadOptionsCase{"VerboseAndQuiet", {"--verbose", "--quiet"}, "--verbose and --quiet: choose one"},
        BadOptionsCase{"EmptyFileName", {"--html="}, "--html: the file name is empty"}),
    [](const auto &info) { return std::string(info.param.name); });

// --output gets what standard output would have, and standard output nothing.
TEST(ReportOutputFile, HoldsWhatStandardOutputWould)
{
    TempDir dir;
    writeFile(dir.file("15-12-26.log"), OneCall);
    for (const char *name : {"totals.txt", "totals.txt"}) { // new, then replaced
        const ReportOutcome r = runProgram({"--output", dir.file(name), dir.path()});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, QString());
        // In the second round the file already holds this table, so appending instead of replacing
        // would show it twice. It also lies in the directory being read by then, and must not
        // change the result.
        EXPECT_EQ(dir.read(name), QByteArray(OneCallTable));
    }
}

// A shell's >> onto a capture file the report reads: it would read what it appends, for
// ever. The file stays as it was.
TEST(ReportStandardOutput, ThatIsAnInputIsRefused)
{
    TempDir dir;
    writeFile(dir.file("15-12-26.log"), OneCall);
    // The last field asks for appending. Plain truncation would empty the capture file before the
    // program had a chance to look at it, and there would be nothing left to protect.
    const ReportOutcome r = runProgram(ProgramRun{{"--csv", dir.path()}, {}, dir.file("15-12-26.log"), true});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "daverur-report: standard output: is the capture file " + dir.file("15-12-26.log")
                         + ", which is read; nothing written\n");
    EXPECT_EQ(dir.read("15-12-26.log"), OneCall);
}

// ReportFilesTest.cpp has a FullCase with other fields. The unnamed namespaces keep the two apart
// as long as the files are compiled as separate translation units.
struct FullCase {
    const char *name;
    QStringList options;
};

class ReportOnAFullDisk : public ::testing::TestWithParam<FullCase> {};

// /dev/full takes nothing: every output says so and fails, small or large.
TEST_P(ReportOnAFullDisk, SaysSoAndFails)
{
    // The device is not found on every Unix system; without it the shell-like redirection below
    // would have nothing to fail on.
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    TempDir dir;
    writeFile(dir.file("15-12-26.log"), OneCall);
    // A short output such as that of --version can fit into a buffer whole, so the failure may
    // come to light only when the buffer is flushed at the end. The small cases are there for
    // that.
    const ReportOutcome r = runProgram(ProgramRun{GetParam().options + QStringList{dir.path()}, {}, "/dev/full", false});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "daverur-report: standard output: no space left on device\n");
}

INSTANTIATE_TEST_SUITE_P(Outputs, ReportOnAFullDisk,
                         ::testing::Values(FullCase{"Totals", {}}, FullCase{"Csv", {"--csv"}},
                                           FullCase{"Json", {"--json"}}, FullCase{"Version", {"--version"}}),
                         [](const auto &info) { return std::string(info.param.name); });

// Named on the command line, a device that never ends is read only until it is plainly
// no capture file.
TEST(ReportEndlessDevice, IsNotReadForEver)
{
    if (!QFile::exists("/dev/zero"))
        GTEST_SKIP() << "no /dev/zero here";
    TempDir dir;
    writeFile(dir.file("15-12-26.log"), OneCall);
    // The endless device comes first, so the directory's table appears only if the program gives
    // the device up and goes on to the next input.
    const ReportOutcome r = runProgram({"/dev/zero", dir.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "daverur-report: /dev/zero:1: too long for a capture line (binary data?)\n"
                     "daverur-report: /dev/zero: no capture line in 1 MiB: not a capture file, not read further\n"
                     "daverur-report: 1 line not in the capture format skipped; more than --max-skipped allows (0)\n");
    EXPECT_EQ(r.out, QString::fromUtf8(OneCallTable));
}

// A FIFO as the page's target is written into, as the shell's > would, and stays a FIFO.
TEST(ReportPageTarget, AFifoIsWrittenIntoNotReplaced)
{
    TempDir dir;
    writeFile(dir.file("15-12-26.log"), OneCall);
    const QString fifo = dir.file("page.fifo");
    // Without the FIFO the program would simply make a regular page file, and the reader would
    // have nothing to wait for.
    ASSERT_TRUE(makeFifo(fifo));
    // The reader: the report's open waits for it, as a shell's would.
    QByteArray page;
    // Opening a FIFO blocks each side until the other one is there, and runProgram returns only
    // when the program has ended. Reading in this same thread would therefore leave both waiting
    // for good.
    QThread *reader = QThread::create([&] {
        QFile f(fifo);
        // Reads until the program closes its end, so page then holds all that was written.
        if (f.open(QIODevice::ReadOnly))
            page = f.readAll();
    });
    reader->start();
    const ReportOutcome r = runProgram({"--html", fifo, dir.path()});
    // Once the wait succeeds the thread has ended, and page can be used here without a lock. The
    // time limit turns a program that does not open the FIFO into a failed test instead of one
    // that hangs.
    ASSERT_TRUE(reader->wait(60000));
    // QThread::create leaves the thread object to the caller. It may be deleted only after the
    // thread has finished, which the line above has made sure of.
    delete reader;
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // A page put in place by renaming a new file over the name would have left a regular file
    // here.
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo.toStdString())));
    // Start and end together show that the page came through whole; a failure prints only its
    // first 200 bytes.
    EXPECT_TRUE(page.startsWith("<!DOCTYPE html>")) << page.left(200).toStdString();
    EXPECT_TRUE(page.endsWith("</html>\n"));
}

// Through a link to a regular file: the file the link leads to gets the page, whole, with
// its permissions; the link stays a link.
TEST(ReportPageTarget, ALinkStaysALinkAndTheFileKeepsItsMode)
{
    TempDir dir;
    writeFile(dir.file("15-12-26.log"), OneCall);
    QDir(dir.path()).mkdir("www");
    writeFile(dir.file("www/report.html"), "old page");
    // Mode 0640, which a newly made file would not have under the usual umask of 022, so a mode
    // that was not carried over is noticed.
    ASSERT_TRUE(QFile::setPermissions(dir.file("www/report.html"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    // The target is relative and counts from the link's directory, not from the program's current
    // one. A program that resolves it wrongly would look for www in the wrong place.
    ASSERT_TRUE(QFile::link("www/report.html", dir.file("latest.html")));

    const ReportOutcome r = runProgram({"--html", dir.file("latest.html"), dir.file("15-12-26.log")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // The stored text must be unchanged, still relative. If the link had been replaced by a file,
    // read_symlink would throw and fail the test.
    EXPECT_EQ(fs::read_symlink(dir.file("latest.html").toStdString()), "www/report.html");
    const QByteArray page = dir.read("www/report.html");
    EXPECT_TRUE(page.startsWith("<!DOCTYPE html>"));
    EXPECT_TRUE(page.contains("1 call on 2026-12-15"));
    // Qt reports the rights of the current user beside those of the owner, so the three flags set
    // above come back as five.
    EXPECT_EQ(QFile::permissions(dir.file("www/report.html")),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser
                  | QFileDevice::ReadGroup);
    // No temporary file left beside it.
    EXPECT_EQ(QDir(dir.file("www")).entryList(QDir::Files | QDir::Hidden), QStringList{"report.html"});
}

// Without write permission the page fails at once, before any input is read. Root
// writes into any directory, so as root the program runs as nobody.
TEST(ReportPageTarget, AnUnwritableDirectoryFailsBeforeReading)
{
    TempDir dir;
    writeFile(dir.file("15-12-26.log"), OneCall);
    QDir(dir.path()).mkdir("locked");
    // Mode 0705. The rights for others let the program in when it runs as nobody, so that the
    // locked directory is the only obstacle it meets.
    const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(dir.path(), open));
    ASSERT_TRUE(QFile::setPermissions(dir.file("15-12-26.log"), QFileDevice::ReadOwner | QFileDevice::ReadOther));
    // Mode 0505: the directory can be entered and listed but not written to, so what is refused is
    // making the page, not reaching its path.
    QFile::setPermissions(dir.file("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                  | QFileDevice::ExeOther);
    ProgramRun run{{"--html", dir.file("locked/page.html"), dir.path()}, {}, {}, false};
    if (isRoot()) {
        if (!Nobody::canRunTheProgram())
            GTEST_SKIP() << "root writes into any directory, and nobody cannot reach " << DAVERUR_REPORT_BIN;
        // Set for the child process only; the test itself stays root and can change the
        // permissions back afterwards.
        run.inChild = Nobody().asThem();
    }
    const ReportOutcome r = runProgram(run);
    // Done right after the run and ahead of the checks, so the scratch directory can be cleared
    // whatever they find.
    QFile::setPermissions(dir.file("locked"), open);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "daverur-report: " + dir.file("locked/page.html") + ": cannot write: permission denied\n");
    // The log is readable and would have given a table. That none was printed shows the page's
    // target was tried before the report was put out.
    EXPECT_EQ(r.out, QString());
    EXPECT_FALSE(QFile::exists(dir.file("locked/page.html")));
}

} // namespace
