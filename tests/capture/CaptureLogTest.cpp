// The daily capture log on a directory and a clock of the test's own: no line, no pty.

#include "CaptureLog.h"
#include "ProcessSignals.h"
#include "QtPrinters.h"
#include "TempDir.h"
#include "TestClock.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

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
    ProcessSignals::ignoreFileSizeLimit();
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limit = before;
    limit.rlim_cur = static_cast<rlim_t>(QFileInfo(dir.file("15-12-26.log")).size());
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    log.setKeptLineLimit(3);
    for (const char *digits : {"1", "22", "333", "4444", "55555"})
        log.record(call(2, QString::fromLatin1(digits)));
    ::setrlimit(RLIMIT_FSIZE, &before);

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

} // namespace
