/*
 * Checks how collectCaptureFiles turns a list of arguments into the files to read, and how file
 * names are recognised and shown. The collection tests lay out real files, links or FIFOs in a
 * temporary directory, then look at the lists in the result: files in reading order, problems for
 * what cannot be used, and notes for what was passed over. Arguments are handled in the order
 * given, and that order shows in the results.
 */
#include "CaptureFiles.h"
#include "ReportTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class CaptureFileCollection : public ::testing::Test {
protected:
    // Four daily names, one .cap file and three near misses: the text file, the .bak ending and
    // the date with single digits must stay out of a directory listing. That leaves five files,
    // the number the tests below count on.
    void SetUp() override
    {
        for (const char *name : {"05-01-27.log", "15-12-26.log", "31-12-99.log", "01-01-00.log", "notes.txt",
                                 "15-12-26.log.bak", "calls.cap", "1-1-26.log"})
            writeFile(logs(name), "x");
        QDir().mkpath(logs("16-12-26.log")); // a directory with a daily name is not a file
    }

    QString logs(const QString &name = QString()) const
    {
        return name.isEmpty() ? dir.file(QStringLiteral("logs")) : dir.file(QStringLiteral("logs/") + name);
    }

    TempDir dir;
};

TEST_F(CaptureFileCollection, ADirectoryGivesItsDailyFilesOldestFirstThenItsCapFiles)
{
    const CaptureFiles got = collectCaptureFiles({logs()});
    // Sorting goes by the date in the name, not by its text: 05-01-27 comes before 15-12-26 as
    // text but after it by date, and 99 is 1999, ahead of 00 as 2000.
    EXPECT_EQ(got.files, (QStringList{logs("31-12-99.log"), logs("01-01-00.log"), logs("15-12-26.log"),
                                       logs("05-01-27.log"), logs("calls.cap")}));
    EXPECT_TRUE(got.problems.isEmpty());
}

TEST_F(CaptureFileCollection, AFileByNameMayHaveAnyName)
{
    const CaptureFiles got = collectCaptureFiles({logs("calls.cap"), logs("notes.txt")});
    EXPECT_EQ(got.files, (QStringList{logs("calls.cap"), logs("notes.txt")}));
}

TEST_F(CaptureFileCollection, AFileReachedTwiceIsReadOnce)
{
    // The link sits beside logs, not in it, so it is met only as an argument and the directory
    // listing stays the same.
    ASSERT_TRUE(QFile::link(logs("15-12-26.log"), dir.file(QStringLiteral("today.log"))));
    const QString viaDot = dir.path() + QStringLiteral("/./logs/../logs/15-12-26.log");
    const CaptureFiles got = collectCaptureFiles(
        {logs("15-12-26.log"), logs(), viaDot, logs("15-12-26.log"), dir.file(QStringLiteral("today.log")),
         logs() + u'/'});
    // The first mention fixes the place: 15-12-26.log leads because it was named before the
    // directory, whose listing then adds the other four in their own order. The dotted path, the
    // link and the trailing slash add nothing.
    EXPECT_EQ(got.files, (QStringList{logs("15-12-26.log"), logs("31-12-99.log"), logs("01-01-00.log"),
                                       logs("05-01-27.log"), logs("calls.cap")}));
}

TEST_F(CaptureFileCollection, SaysWhatItCannotUse)
{
    QDir().mkpath(dir.file(QStringLiteral("empty")));
    const CaptureFiles got =
        collectCaptureFiles({dir.file(QStringLiteral("missing.log")), dir.file(QStringLiteral("empty")), logs()});
    EXPECT_EQ(got.files.size(), 5);
    ASSERT_EQ(got.problems.size(), 2);
    EXPECT_TRUE(got.problems[0].contains(QStringLiteral("missing.log"))) << got.problems[0].toStdString();
    EXPECT_TRUE(got.problems[0].contains(QStringLiteral("no such file"))) << got.problems[0].toStdString();
    EXPECT_TRUE(got.problems[1].contains(QStringLiteral("no capture files (dd-mm-yy.log)")))
        << got.problems[1].toStdString();
}

// logrotate compresses old days; the window's dialog offers *.cap.
TEST(CaptureFileListing, TakesCompressedDaysInTheirPlaceAndCapFilesAfter)
{
    TempDir dir;
    for (const char *name : {"b.CAP", "16-12-26.log.gz", "a.cap.gz", "15-12-26.log", "01-01-27.LOG.GZ", "x.gz",
                             "15-12-26.log.1", ".cap"})
        writeFile(dir.file(name), "x");
    const CaptureFiles got = collectCaptureFiles({dir.path()});
    // Plain and compressed days are ordered together by date, and the case of the ending does not
    // matter. x.gz, the rotated .log.1 and a bare .cap with nothing before the dot are left out
    // without a problem entry.
    EXPECT_EQ(got.files, (QStringList{dir.file("15-12-26.log"), dir.file("16-12-26.log.gz"), dir.file("01-01-27.LOG.GZ"),
                                       dir.file("a.cap.gz"), dir.file("b.CAP")}));
    EXPECT_TRUE(got.problems.isEmpty());
}

// Opening a FIFO without a writer waits for ever; a broken link is something the user
// will want to know about, each one.
TEST(CaptureFileListing, PassesOverSpecialFilesAndNamesEveryBrokenLink)
{
    TempDir dir;
    writeFile(dir.file("15-12-26.log"), "x");
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file("16-12-26.log")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(dir.file("gone"), dir.file("17-12-26.log")));
    ASSERT_TRUE(QFile::link(dir.file("gone-too"), dir.file("18-12-26.log")));
    ASSERT_TRUE(QFile::link(dir.file("15-12-26.log"), dir.file("19-12-26.log")));
    const CaptureFiles got = collectCaptureFiles({dir.path()});
    // The link to a file read anyway is that file.
    EXPECT_EQ(got.files, QStringList{dir.file("15-12-26.log")});
    // Found in a directory, a FIFO is only a note; named as an argument it is taken, as the next
    // test shows.
    EXPECT_EQ(got.notes, QStringList{dir.file("16-12-26.log") + ": a FIFO, passed over"});
    EXPECT_EQ(got.problems, (QStringList{dir.file("17-12-26.log") + ": broken symbolic link",
                                         dir.file("18-12-26.log") + ": broken symbolic link"}));
}

TEST(CaptureFileListing, NamedOnTheirOwnSpecialFilesAndStandardInputAreRead)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file("calls.fifo")).constData(), 0600), 0);
    // A link to itself never resolves, which has a message different from the one for a missing
    // target.
    ASSERT_TRUE(QFile::link(dir.file("loop"), dir.file("loop")));
    const CaptureFiles got = collectCaptureFiles({"-", dir.file("calls.fifo"), "-", dir.file("loop")});
    EXPECT_EQ(got.files, (QStringList{"-", dir.file("calls.fifo")}));
    EXPECT_EQ(got.problems, QStringList{dir.file("loop") + ": too many levels of symbolic links"});
}

// Names come from outside: a control character must not break a CSV row or drive a
// terminal.
TEST(CaptureFileNames, AreShownWithControlCharactersEscaped)
{
    EXPECT_EQ(shownFileName("calls/15-12-26.log"), "calls/15-12-26.log");
    // Tab, line feed and carriage return get their letter escapes, other control characters \x and
    // two hex digits, U+0085 above ASCII included. The u-umlaut is printable and stays.
    EXPECT_EQ(shownFileName(QStringLiteral("a\tb\nc\rd\x1b[2Je\x7f\u0085B\u00fcro")),
              QStringLiteral("a\\tb\\nc\\rd\\x1b[2Je\\x7f\\x85B\u00fcro"));
    EXPECT_EQ(shownFileName("-"), "(standard input)");
}

TEST(CaptureFileNames, DailyNamesAreTwoDigitsEach)
{
    EXPECT_TRUE(isDailyCaptureName(QStringLiteral("15-12-26.log")));
    EXPECT_TRUE(isDailyCaptureName(QStringLiteral("15-12-26.LOG")));
    EXPECT_FALSE(isDailyCaptureName(QStringLiteral("15-12-2026.log")));
    EXPECT_FALSE(isDailyCaptureName(QStringLiteral("15.12.26.log")));
    EXPECT_FALSE(isDailyCaptureName(QStringLiteral("15-12-26.cap")));
    EXPECT_FALSE(isDailyCaptureName(QStringLiteral("a15-12-26.log")));
}

} // namespace
