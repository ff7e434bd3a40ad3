// The calls that wait for the broker, read back from the capture files after a restart,
// and the record of what the broker has taken.

#include "CaptureLine.h"
#include "Cp1252.h"
#include "MqttBacklog.h"
#include "MqttPayloads.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using MqttBacklog::Call;

// A capture file as the capture log writes it: Begin lines, the lines, CR LF after each.
void writeCaptureFile(const TempDir &dir, const QString &name, const QStringList &lines, const QByteArray &tail = {})
{
    // The date in the Begin line is month first, unlike the day-first file names.
    QByteArray bytes = " \r\n==== Begin  " + name.toLatin1() + " (12-15-2026/09:00:00)\r\n \r\n";
    for (const QString &line : lines)
        bytes += toCp1252(line) + "\r\n";
    // The tail is added as it is, without CR LF, so a file can end in the middle of a line.
    bytes += tail;
    QFile file(dir.file(name));
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QString lineOf(const FinishedCall &call, const QString &description)
{
    // Goes through the program's own formatter, so the tests read back the layout it really
    // produces.
    return CaptureFormat::callLine(call.row, description, call.start, call.seconds, call.digits);
}

QStringList idsOf(const std::vector<Call> &calls)
{
    // Order and repeated ids are kept, since the tests check both.
    QStringList ids;
    for (const Call &call : calls)
        ids << call.id;
    return ids;
}

// One finished call with its row's description, from which both the live message and the capture
// line are made.
struct LiveCall {
    const char *name;
    FinishedCall call;
    QString description;
};

class MessageFromTheLine : public ::testing::TestWithParam<LiveCall> {};

// After a restart a call goes out as it would have gone out live: the same id, the same
// message, byte for byte, so that a subscriber that saw it already drops the copy.
TEST_P(MessageFromTheLine, IsTheMessageItHadLive)
{
    const LiveCall &live = GetParam();
    TempDir dir;
    writeCaptureFile(dir, QStringLiteral("15-12-26.log"), {lineOf(live.call, live.description)});
    // The live side is built straight from the call and never sees the file, so any detail lost in
    // the line's text shows up as a different id or payload.
    const CallRecord sent = CallRecord::fromFinished(live.call, live.description);

    QStringList unreadable;
    const std::vector<Call> calls =
        MqttBacklog::callsFrom(dir.path(), QStringLiteral("15-12-26.log"), QStringLiteral("office"), &unreadable);
    // An ASSERT, because calls[0] below needs an element.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, sent.id());
    EXPECT_EQ(calls[0].payload, MqttPayloads::call(sent, QStringLiteral("office")));
    EXPECT_EQ(calls[0].file, QStringLiteral("15-12-26.log"));
    EXPECT_TRUE(unreadable.isEmpty());
}

FinishedCall finished(int row, QTime start, qint64 seconds, const char *digits)
{
    // The end is worked out from the start, so it may fall on the next day: 23:59:50 plus 30
    // seconds ends at 00:00:20 on the 16th.
    const QDateTime at(QDate(2026, 12, 15), start);
    return {row, at, at.addSecs(seconds), seconds, QString::fromLatin1(digits)};
}

// The cases aim at what a text line could lose: the 400 ms in Plain, a 16-character description,
// an empty one, a call ending on the next day, and 360005 seconds, which is 100 hours and 5
// seconds.
INSTANTIATE_TEST_SUITE_P(
    Calls, MessageFromTheLine,
    ::testing::Values(LiveCall{"Plain", finished(2, QTime(9, 30, 5, 400), 13, "0301234"), QStringLiteral("Fax")},
                      LiveCall{"Umlaut", finished(4, QTime(9, 31, 0), 59, "21"), QStringLiteral("B\u00fcro 4")},
                      LiveCall{"LongerThanItsColumn", finished(5, QTime(10, 0, 0), 7, "0"),
                               QStringLiteral("Buchhaltung Nord")},
                      LiveCall{"NoDescription", finished(0, QTime(10, 0, 0), 7, "110"), QString()},
                      LiveCall{"LongDigits", finished(7, QTime(12, 0, 0), 3600, "004930123456789012345"),
                               QStringLiteral("K\u00fcche")},
                      LiveCall{"AcrossMidnight", finished(1, QTime(23, 59, 50), 30, "112"), QStringLiteral("Chef")},
                      LiveCall{"HundredHours", finished(3, QTime(8, 0, 0), 360005, "5"), QStringLiteral("Lager")}),
    [](const auto &info) { return std::string(info.param.name); });

// The daily files in the order of their days (not of their names), each call once, named
// as it was named live (calls of one second counted within their file); nothing but call
// lines, and no other files.
TEST(CallsFrom, TakeTheDailyFilesFromTheMarksDayOnInTheirOrder)
{
    TempDir dir;
    const auto day = [](int d, int m, int y, QTime t) { return QDateTime(QDate(y, m, d), t); };
    const auto line = [](int row, const QDateTime &start, const char *digits) {
        return CaptureFormat::callLine(row, QStringLiteral("Chef"), start, 5, QString::fromLatin1(digits));
    };
    // The day before the mark's file, so its call must not appear in the result.
    writeCaptureFile(dir, QStringLiteral("14-12-26.log"), {line(1, day(14, 12, 2026, QTime(9, 0, 0)), "1")});
    // Two calls of row 1 start in the same second, so the second gets the suffix -2. The call of
    // row 2 in that second has its own number, 23, and needs none. The note and the End line are
    // skipped without being reported as unreadable.
    writeCaptureFile(dir, QStringLiteral("15-12-26.log"),
                     {line(1, day(15, 12, 2026, QTime(9, 0, 0)), "2"), line(1, day(15, 12, 2026, QTime(9, 0, 0)), "3"),
                      QStringLiteral("a hand-written note"),
                      line(2, day(15, 12, 2026, QTime(9, 0, 0)), "4")},
                     " \r\n==== End  15-12-26.log (12-15-2026/23:59:59)\r\n");
    // By name this file would come first, by day it comes last. Its first call starts in the same
    // second and row as the one in 31-12-26.log, yet gets no -2, because the count begins again
    // with each file.
    writeCaptureFile(dir, QStringLiteral("01-01-27.log"),
                     {line(1, day(31, 12, 2026, QTime(23, 0, 0)), "6"), line(1, day(1, 1, 2027, QTime(0, 0, 1)), "6")},
                     "22  Chef            01.01.27  00:0"); // cut off by a crash
    writeCaptureFile(dir, QStringLiteral("31-12-26.log"), {line(1, day(31, 12, 2026, QTime(23, 0, 0)), "5")});
    // A valid call line under a name that is not a day: the digits "7" must not turn up as a call.
    writeCaptureFile(dir, QStringLiteral("calls.cap"), {line(1, day(15, 12, 2026, QTime(9, 0, 0)), "7")});

    QStringList unreadable;
    const std::vector<Call> calls =
        MqttBacklog::callsFrom(dir.path(), QStringLiteral("15-12-26.log"), QStringLiteral("north"), &unreadable);
    // An id is the start time and a number that is 22 for row 1 and 23 for row 2. The repeated
    // 20261231T230000-22 is intended: these are two calls from two files.
    EXPECT_EQ(idsOf(calls), QStringList({"20261215T090000-22", "20261215T090000-22-2", "20261215T090000-23",
                                         "20261231T230000-22", "20261231T230000-22", "20270101T000001-22"}));
    QStringList files;
    for (const Call &call : calls)
        files << call.file;
    // The file name is what tells the two calls with the same id apart.
    EXPECT_EQ(files, QStringList({"15-12-26.log", "15-12-26.log", "15-12-26.log", "31-12-26.log", "01-01-27.log",
                                  "01-01-27.log"}));
    EXPECT_TRUE(unreadable.isEmpty());
}

// What is not a regular file at a daily name is named, not waited for.
TEST(CallsFrom, NameAFifoAtADailyNameAndGoOn)
{
    TempDir dir;
    writeCaptureFile(dir, QStringLiteral("15-12-26.log"),
                     {CaptureFormat::callLine(0, QStringLiteral("Empfang"), QDateTime(QDate(2026, 12, 15), QTime(9, 0)),
                                              5, QStringLiteral("1"))});
    // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here, so
    // a plain open would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file("16-12-26.log")).constData(), 0600), 0);
    QStringList unreadable;
    const std::vector<Call> calls =
        MqttBacklog::callsFrom(dir.path(), QStringLiteral("15-12-26.log"), QStringLiteral("north"), &unreadable);
    // The call of the 15th still comes out: one unreadable entry does not spoil the rest.
    EXPECT_EQ(calls.size(), 1u);
    ASSERT_EQ(unreadable.size(), 1);
    // Only the end is compared, because the entry begins with the path of the temporary directory.
    EXPECT_TRUE(unreadable[0].endsWith("16-12-26.log: it is a FIFO, not a regular file"))
        << unreadable[0].toStdString();
}

TEST(MarkFile, KeepsTheLastAcknowledgedCall)
{
    TempDir dir;
    const MqttBacklog::MarkFile file(MqttBacklog::markPath(dir.path(), QStringLiteral("office")));
    EXPECT_EQ(QFileInfo(file.path()).fileName(), ".daverurd-mqtt-office");
    QString why;
    // Two outcomes give no mark: a missing file leaves the reason empty, a file that is refused
    // fills it. A caller can tell a first run from trouble only by the reason.
    EXPECT_FALSE(file.read(&why).has_value());
    EXPECT_TRUE(why.isEmpty()) << "no file is no trouble";

    // The id has a -2 suffix, so the count within one second must survive the round trip as well.
    const MqttBacklog::Mark mark{QStringLiteral("15-12-26.log"), QStringLiteral("20261215T093005-23-2")};
    ASSERT_TRUE(file.write(mark, &why)) << why.toStdString();
    EXPECT_EQ(file.read(&why), mark);
    // A mark may name a file without a call in it; the empty id must come back as such and not be
    // refused. This write also replaces an existing mark, where the first one created the file.
    const MqttBacklog::Mark none{QStringLiteral("16-12-26.log"), QString()};
    ASSERT_TRUE(file.write(none, &why)) << why.toStdString();
    EXPECT_EQ(file.read(&why), none);
    // The name begins with a dot, so it is listed only with QDir::Hidden. A temporary file left by
    // either write would appear here too.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{".daverurd-mqtt-office"})
        << "nothing left beside it";
}

// Contents of a mark file that read() must refuse.
struct BadMark {
    const char *name;
    QByteArray bytes;
};

class MarkFileRefusing : public ::testing::TestWithParam<BadMark> {};

TEST_P(MarkFileRefusing, SaysWhyAndGivesNoMark)
{
    TempDir dir;
    const MqttBacklog::MarkFile file(MqttBacklog::markPath(dir.path(), QStringLiteral("office")));
    // Written past MarkFile::write, so that the file can hold bytes which are no mark at all.
    QFile written(file.path());
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.write(GetParam().bytes);
    // Closing flushes the bytes, so that read() finds them on disk.
    written.close();
    QString why;
    EXPECT_FALSE(file.read(&why).has_value());
    // Unlike a missing file, a damaged one must give a reason, even when it is empty.
    EXPECT_FALSE(why.isEmpty());
}

// A mark has three lines: the heading, a daily file name and the call's id. CutShort ends before
// the third, and NotADailyFile has all three but names calls.cap.
INSTANTIATE_TEST_SUITE_P(
    Files, MarkFileRefusing,
    ::testing::Values(BadMark{"Empty", {}}, BadMark{"CutShort", "daverurd mqtt delivered\n15-12-26.log\n"},
                      BadMark{"NotADailyFile", "daverurd mqtt delivered\ncalls.cap\nx\n"},
                      BadMark{"Junk", QByteArray(300, '\xA7')}),
    [](const auto &info) { return std::string(info.param.name); });

// A mark kept before calls had their one id names its call in today's form, so that an
// upgrade sends on from the same call.
TEST(MarkFile, AnEarlierIdIsReadInTodaysForm)
{
    TempDir dir;
    const MqttBacklog::MarkFile file(MqttBacklog::markPath(dir.path(), QStringLiteral("office")));
    // In the older form a name and a colon come first, and colons separate the parts. The name is
    // dropped, even with a hyphen of its own as in office-1, and the remaining colons become
    // hyphens: 20261215T093005:28:12 is read as 20261215T093005-28-12. An id already in today's
    // form passes unchanged.
    for (const auto &[kept, read] : {std::pair{"office:20261215T093005:23", "20261215T093005-23"},
                                     std::pair{"office-1:20261215T093005:28:12", "20261215T093005-28-12"},
                                     std::pair{"20261215T093005-23", "20261215T093005-23"}}) {
        QFile written(file.path());
        // The same file serves all three turns, so Truncate removes the previous, possibly longer,
        // mark.
        ASSERT_TRUE(written.open(QIODevice::WriteOnly | QIODevice::Truncate));
        written.write(QByteArray("daverurd mqtt delivered\n15-12-26.log\n") + kept + '\n');
        written.close();
        QString why;
        EXPECT_EQ(file.read(&why), (MqttBacklog::Mark{QStringLiteral("15-12-26.log"), QString::fromLatin1(read)}))
            << kept << ": " << why.toStdString();
    }
}

TEST(MarkFile, AFifoInItsPlaceIsRefusedWithoutWaiting)
{
    TempDir dir;
    const MqttBacklog::MarkFile file(MqttBacklog::markPath(dir.path(), QStringLiteral("office")));
    // With no writer on the FIFO, a read that opened it in the ordinary way would never return.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file.path()).constData(), 0600), 0);
    QString why;
    EXPECT_FALSE(file.read(&why).has_value());
    // The reason stands alone here, without the path that callsFrom puts before the same words.
    EXPECT_EQ(why, "it is a FIFO, not a regular file");
}

} // namespace
