// The daily capture log on a directory and a clock of the test's own: no line, no pty.

#include "CaptureLog.h"
#include "ProcessSignals.h"
#include "QtPrinters.h"
#include "TempDir.h"
#include "TestClock.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>

#include <sys/resource.h>

namespace {

class CaptureLogFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousDir = QDir::currentPath();
        QDir::setCurrent(dir.path());
        log.setDescriptions({"Empfang", "Chef", "Fax", "Lager"});
        QObject::connect(&log, &CaptureLog::writeTrouble, &log,
                         [this](const QString &, const QString &why) { troubles << why; });
        QObject::connect(&log, &CaptureLog::writesRecovered, &log,
                         [this](const QString &, qint64 dropped) { recoveries.push_back(dropped); });
    }
    void TearDown() override { QDir::setCurrent(m_previousDir); }

    FinishedCall call(int row, const QString &digits, int seconds = 5)
    {
        return {row, clock.now(), clock.now().addSecs(seconds), seconds, digits};
    }

    // The day's file takes no byte more while the writes run: a file-size limit at its
    // present size.
    void whileTheFileIsFull(const std::function<void()> &writes)
    {
        ProcessSignals::ignoreFileSizeLimit();
        rlimit before{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit limit = before;
        limit.rlim_cur = static_cast<rlim_t>(QFileInfo(dir.file("15-12-26.log")).size());
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        writes();
        ::setrlimit(RLIMIT_FSIZE, &before);
    }

    QStringList lines(const QString &name)
    {
        QFile f(dir.file(name));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList all = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
        all.removeLast();
        return all;
    }

    TempDir dir;
    TestClock clock;
    CaptureLog log{clock};
    QStringList troubles;
    std::vector<qint64> recoveries;

private:
    QString m_previousDir;
};

const QStringList Begun = {" ", "==== Begin  15-12-26.log (12-15-2026/09:30:00)", " "};

// Past the limit of lines kept in memory the oldest go first: the newest calls are the
// ones still to be written, and the user is told how many were given up.
TEST_F(CaptureLogFile, PastItsLimitTheOldestKeptLineGoesFirst)
{
    ASSERT_TRUE(log.start(QStringLiteral("15-12-26.log"), false).ok());
    log.setKeptLineLimit(3);
    whileTheFileIsFull([&] {
        for (const char *digits : {"1", "22", "333", "4444", "55555"})
            log.record(call(2, QString::fromLatin1(digits)));
    });

    EXPECT_EQ(log.keptLines(), 3);
    EXPECT_EQ(log.droppedLines(), 2);
    EXPECT_EQ(troubles.size(), 1) << "told once";
    log.writeKept();
    EXPECT_EQ(log.keptLines(), 0);
    EXPECT_EQ(lines("15-12-26.log"), Begun + QStringList({"23  Fax             15.12.26  09:30:00  00:00:05  333              ",
                                                          "23  Fax             15.12.26  09:30:00  00:00:05  4444             ",
                                                          "23  Fax             15.12.26  09:30:00  00:00:05  55555            "}));
    EXPECT_EQ(recoveries, std::vector<qint64>{2});
}

TEST_F(CaptureLogFile, AFileThatCannotBeOpenedChangesNothing)
{
    const Outcome started = log.start(dir.file("no/such/dir/calls.cap"), true);
    EXPECT_EQ(started.failure, Outcome::Failure::CaptureFile);
    EXPECT_FALSE(log.capturing());
    EXPECT_TRUE(log.fileName().isEmpty());
    log.record(call(1, "12"));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// A chosen file takes the day's calls; the next day the daily file takes over.
TEST_F(CaptureLogFile, AChosenFileIsKeptUntilTheDateChanges)
{
    ASSERT_TRUE(log.start(QStringLiteral("calls.cap"), true).ok());
    clock.set(QDateTime(QDate(2026, 12, 15), QTime(23, 59, 59)));
    log.dailyCheck();
    log.record(call(0, "7"));
    clock.set(QDateTime(QDate(2026, 12, 16), QTime(0, 0, 1)));
    log.dailyCheck();
    log.record(call(1, "8"));
    EXPECT_EQ(lines("calls.cap"), QStringList({" ", "==== Begin  calls.cap (12-15-2026/09:30:00)", " ",
                                               "21  Empfang         15.12.26  23:59:59  00:00:05  7                ",
                                               " ", "==== End  calls.cap (12-16-2026/00:00:01)"}));
    EXPECT_EQ(lines("16-12-26.log"), QStringList({" ", "==== Begin  16-12-26.log (12-16-2026/00:00:01)", " ",
                                                  "22  Chef            16.12.26  00:00:01  00:00:05  8                "}));
}

// Every write through the disk, and every sync, in the order they happened.
class RecordingDisk final : public CaptureDisk {
public:
    std::unique_ptr<QFile> open(const QString &path, bool *created, QString *why) override
    {
        auto file = CaptureDisk::open(path, created, why);
        steps << (file ? QStringLiteral("open %1%2").arg(QFileInfo(path).fileName(), *created ? " (new)" : "")
                       : QStringLiteral("cannot open %1").arg(QFileInfo(path).fileName()));
        return file;
    }
    bool append(QFile &file, const QByteArray &bytes, QString *why) override
    {
        const bool written = CaptureDisk::append(file, bytes, why);
        steps << ((written ? "write " : "cannot write ") + QString::fromLatin1(bytes)).trimmed();
        return written;
    }
    bool sync(QFile &file, QString *why) override
    {
        steps << QStringLiteral("sync");
        return CaptureDisk::sync(file, why);
    }
    bool syncDirectory(const QString &directory, QString *why) override
    {
        steps << QStringLiteral("sync directory");
        return CaptureDisk::syncDirectory(directory, why);
    }
    QStringList steps;
};

// Each line is on stable storage before the next is written; a new file's directory is
// synced once, when the file is made.
TEST_F(CaptureLogFile, EveryLineIsSyncedBeforeTheNextAndANewFilesDirectoryOnce)
{
    RecordingDisk disk;
    log.useDisk(disk);
    ASSERT_TRUE(log.start(QStringLiteral("15-12-26.log"), false).ok());
    log.record(call(0, "12"));
    clock.set(QDateTime(QDate(2026, 12, 16), QTime(0, 0, 1)));
    log.dailyCheck();
    log.finish();
    EXPECT_EQ(disk.steps,
              QStringList({"open 15-12-26.log (new)", "sync directory", "write", "sync",
                           "write ==== Begin  15-12-26.log (12-15-2026/09:30:00)", "sync", "write", "sync",
                           "write 21  Empfang         15.12.26  09:30:00  00:00:05  12", "sync", "write", "sync",
                           "write ==== End  15-12-26.log (12-16-2026/00:00:01)", "sync", "open 16-12-26.log (new)",
                           "sync directory", "write", "sync", "write ==== Begin  16-12-26.log (12-16-2026/00:00:01)",
                           "sync", "write", "sync", "write", "sync", "write ==== End  16-12-26.log (12-16-2026/00:00:01)",
                           "sync"}));
}

// Lines that waited in memory are synced as they reach the file.
TEST_F(CaptureLogFile, KeptLinesAreSyncedAsTheyAreWrittenBack)
{
    RecordingDisk disk;
    log.useDisk(disk);
    ASSERT_TRUE(log.start(QStringLiteral("15-12-26.log"), false).ok());
    whileTheFileIsFull([&] { log.record(call(1, "5")); });
    disk.steps.clear();
    log.writeKept();
    EXPECT_EQ(disk.steps, QStringList({"write 22  Chef            15.12.26  09:30:00  00:00:05  5", "sync"}));
}

struct VanishCase {
    const char *name;
    std::function<void(TempDir &)> takeAway;
};

class CaptureFileTakenAway : public CaptureLogFile, public ::testing::WithParamInterface<VanishCase> {};

// The file that is written is the file that is named: a call after the file was removed or
// renamed goes to a new file of that name, which begins as a capture file does.
TEST_P(CaptureFileTakenAway, TheNextLineGoesToANewFileOfThatName)
{
    QStringList vanished;
    QObject::connect(&log, &CaptureLog::fileVanished, &log, [&](const QString &path) { vanished << path; });
    ASSERT_TRUE(log.start(QStringLiteral("15-12-26.log"), false).ok());
    log.record(call(0, "1"));
    GetParam().takeAway(dir);
    clock.set(QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0)));
    log.record(call(1, "2"));
    log.record(call(2, "3"));
    EXPECT_EQ(vanished, QStringList{dir.file("15-12-26.log")}) << "told once";
    EXPECT_EQ(lines("15-12-26.log"), QStringList({" ", "==== Begin  15-12-26.log (12-15-2026/10:00:00)", " ",
                                                  "22  Chef            15.12.26  10:00:00  00:00:05  2                ",
                                                  "23  Fax             15.12.26  10:00:00  00:00:05  3                "}));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CaptureFileTakenAway,
    ::testing::Values(VanishCase{"Removed", [](TempDir &d) { ASSERT_TRUE(QFile::remove(d.file("15-12-26.log"))); }},
                      VanishCase{"Renamed",
                                 [](TempDir &d) {
                                     ASSERT_TRUE(QFile::rename(d.file("15-12-26.log"), d.file("old.log")));
                                 }},
                      VanishCase{"ReplacedByAnotherFile",
                                 [](TempDir &d) {
                                     ASSERT_TRUE(QFile::remove(d.file("15-12-26.log")));
                                     QFile other(d.file("15-12-26.log"));
                                     ASSERT_TRUE(other.open(QIODevice::WriteOnly));
                                 }}),
    [](const auto &info) { return std::string(info.param.name); });

// Its directory gone, the lines wait in memory until it is back; a directory the program
// made at its start it makes again at once.
TEST_F(CaptureLogFile, ADirectoryThatIsGoneKeepsTheLinesUntilItIsBack)
{
    QDir().mkpath(dir.file("calls"));
    ASSERT_TRUE(log.start(dir.file("calls/15-12-26.log"), false).ok());
    ASSERT_TRUE(QDir(dir.file("calls")).removeRecursively());
    log.record(call(3, "44"));
    EXPECT_EQ(log.keptLines(), 4) << "a new Begin block and the call wait";
    ASSERT_EQ(troubles.size(), 1);

    ASSERT_TRUE(QDir().mkpath(dir.file("calls")));
    log.writeKept();
    EXPECT_EQ(log.keptLines(), 0);
    EXPECT_EQ(lines("calls/15-12-26.log").mid(3),
              QStringList({"24  Lager           15.12.26  09:30:00  00:00:05  44               "}));
}

TEST_F(CaptureLogFile, ADirectoryItMadeItMakesAgain)
{
    log.setMayMakeDirectory(true);
    QDir().mkpath(dir.file("calls"));
    ASSERT_TRUE(log.start(dir.file("calls/15-12-26.log"), false).ok());
    ASSERT_TRUE(QDir(dir.file("calls")).removeRecursively());
    log.record(call(3, "44"));
    EXPECT_EQ(log.keptLines(), 0);
    EXPECT_TRUE(troubles.isEmpty());
    EXPECT_EQ(lines("calls/15-12-26.log").mid(3),
              QStringList({"24  Lager           15.12.26  09:30:00  00:00:05  44               "}));
}

} // namespace
