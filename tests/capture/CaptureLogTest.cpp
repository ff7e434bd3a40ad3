// The daily capture log on a directory and a clock of the test's own: no line, no pty.

#include "CaptureLog.h"
#include "ProcessSignals.h"
#include "QtPrinters.h"
#include "TempDir.h"
#include "TestClock.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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

// A call that ends after midnight, recorded before the cycle has looked at the date, still
// goes to the new day's file, dated by its start; the old file ends.
TEST_F(CaptureLogFile, ACallRecordedJustAfterMidnightGoesToTheNewDaysFile)
{
    clock.set(QDateTime(QDate(2026, 12, 15), QTime(23, 59, 50)));
    ASSERT_TRUE(log.start(QStringLiteral("15-12-26.log"), false).ok());
    const FinishedCall acrossMidnight = call(1, "8", 30);
    clock.set(QDateTime(QDate(2026, 12, 16), QTime(0, 0, 20)));
    log.record(acrossMidnight);
    EXPECT_EQ(lines("15-12-26.log"), QStringList({" ", "==== Begin  15-12-26.log (12-15-2026/23:59:50)", " ", " ",
                                                  "==== End  15-12-26.log (12-16-2026/00:00:20)"}));
    EXPECT_EQ(lines("16-12-26.log"), QStringList({" ", "==== Begin  16-12-26.log (12-16-2026/00:00:20)", " ",
                                                  "22  Chef            15.12.26  23:59:50  00:00:30  8                "}));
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

// A size limit on one day's file holds up only that file: the next day's file takes its
// lines, and the calls the full file never got are counted as calls, without the blank
// and marker lines around them.
TEST_F(CaptureLogFile, AFullFileDoesNotHoldUpTheNextDaysFile)
{
    std::vector<std::pair<int, QString>> lost;
    QObject::connect(&log, &CaptureLog::linesLost, &log,
                     [&](int calls, const QString &path) { lost.emplace_back(calls, path); });
    ASSERT_TRUE(log.start(QStringLiteral("15-12-26.log"), false).ok());
    for (const char *digits : {"1", "2", "3"})
        log.record(call(0, QString::fromLatin1(digits)));
    whileTheFileIsFull([&] {
        log.record(call(1, "44"));
        clock.set(QDateTime(QDate(2026, 12, 16), QTime(0, 0, 5)));
        log.dailyCheck();
        log.record(call(2, "55"));
        log.writeKept();
        EXPECT_EQ(log.keptLines(), 3) << "yesterday's call and End lines wait";
        log.close();
    });
    EXPECT_EQ(lines("16-12-26.log"),
              QStringList({" ", "==== Begin  16-12-26.log (12-16-2026/00:00:05)", " ",
                           "23  Fax             16.12.26  00:00:05  00:00:05  55               "}));
    EXPECT_EQ(lines("15-12-26.log").size(), 6) << "nothing after the limit";
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0], std::make_pair(1, dir.file("15-12-26.log")));
}

// Lines that only frame a file are not counted as lost calls.
TEST_F(CaptureLogFile, LostLinesCountOnlyCalls)
{
    std::vector<int> lost;
    QObject::connect(&log, &CaptureLog::linesLost, &log, [&](int calls, const QString &) { lost.push_back(calls); });
    ASSERT_TRUE(log.start(QStringLiteral("15-12-26.log"), false).ok());
    whileTheFileIsFull([&] {
        for (const char *digits : {"1", "2"})
            log.record(call(0, QString::fromLatin1(digits)));
        log.finish();
    });
    EXPECT_EQ(lost, std::vector<int>{2});

    lost.clear();
    CaptureLog quiet(clock);
    ASSERT_TRUE(quiet.start(QStringLiteral("16-12-26.log"), false).ok());
    QObject::connect(&quiet, &CaptureLog::linesLost, &quiet,
                     [&](int calls, const QString &) { lost.push_back(calls); });
    whileTheFileIsFull([&] { quiet.finish(); });
    EXPECT_TRUE(lost.empty()) << "only the End lines were not written";
}

// What can stand at a capture file's name besides a file; made in `dir`, named `name`.
struct NotAFile {
    const char *name;
    std::function<void(TempDir &, const QString &)> make;
    const char *kind;
};

int unixSocketAt(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    const std::size_t length = std::min(static_cast<std::size_t>(name.size()), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path, name.constData(), length);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(fd, 1);
    return fd;
}

class CaptureNameNotAFile : public CaptureLogFile, public ::testing::WithParamInterface<NotAFile> {
protected:
    void TearDown() override
    {
        if (m_reader >= 0)
            ::close(m_reader);
        if (m_socket >= 0)
            ::close(m_socket);
        CaptureLogFile::TearDown();
    }
    void make(const QString &name)
    {
        const QString path = dir.file(name);
        const QByteArray encoded = QFile::encodeName(path);
        const std::string kind = GetParam().name;
        if (kind == "Fifo" || kind == "FifoWithAReader") {
            ASSERT_EQ(::mkfifo(encoded.constData(), 0600), 0);
        }
        if (kind == "FifoWithAReader")
            m_reader = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK);
        if (kind == "Socket")
            m_socket = unixSocketAt(path);
        if (GetParam().make)
            GetParam().make(dir, name);
    }
    // Nothing went into a FIFO that had a reader.
    void expectNothingRead()
    {
        if (m_reader < 0)
            return;
        char byte = 0;
        EXPECT_LE(::read(m_reader, &byte, 1), 0);
    }

private:
    int m_reader = -1;
    int m_socket = -1;
};

// Only a regular file holds call lines. Anything else at the name is refused at once
// (opening a FIFO would wait for a reader, and the monitor, the web view and the end of the
// program with it), with a message that says what stands there.
TEST_P(CaptureNameNotAFile, IsRefusedAtTheStart)
{
    make(QStringLiteral("15-12-26.log"));
    const Outcome started = log.start(QStringLiteral("15-12-26.log"), false);
    EXPECT_EQ(started.failure, Outcome::Failure::CaptureFile);
    const QString refusal = QStringLiteral("it is %1, not a regular file").arg(QLatin1String(GetParam().kind));
    EXPECT_TRUE(started.reason.contains(refusal)) << started.reason.toStdString();
    EXPECT_FALSE(log.capturing());
    expectNothingRead();
}

// Found at the next day's name, the lines wait in memory as for a full disk, and go into
// the file once a regular one can be made there.
TEST_P(CaptureNameNotAFile, AtTheNextDaysNameKeepsTheLinesUntilAFileCanBeMade)
{
    ASSERT_TRUE(log.start(QStringLiteral("15-12-26.log"), false).ok());
    make(QStringLiteral("16-12-26.log"));
    clock.set(QDateTime(QDate(2026, 12, 16), QTime(0, 0, 5)));
    log.dailyCheck();
    log.record(call(3, "77"));
    EXPECT_EQ(log.keptLines(), 4) << "the Begin block and the call";
    ASSERT_EQ(troubles.size(), 1);
    EXPECT_TRUE(troubles[0].contains(QStringLiteral("not a regular file"))) << troubles[0].toStdString();
    expectNothingRead();

    const QString path = dir.file(QStringLiteral("16-12-26.log"));
    if (QFileInfo(path).isDir()) {
        ASSERT_TRUE(QDir().rmdir(path));
    } else {
        ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
    }
    log.writeKept();
    EXPECT_EQ(log.keptLines(), 0);
    EXPECT_EQ(lines("16-12-26.log"),
              QStringList({" ", "==== Begin  16-12-26.log (12-16-2026/00:00:05)", " ",
                           "24  Lager           16.12.26  00:00:05  00:00:05  77               "}));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CaptureNameNotAFile,
    ::testing::Values(NotAFile{"Fifo", nullptr, "a FIFO"}, NotAFile{"FifoWithAReader", nullptr, "a FIFO"},
                      NotAFile{"Socket", nullptr, "a socket"},
                      NotAFile{"LinkToTheNullDevice",
                               [](TempDir &d, const QString &name) {
                                   ASSERT_TRUE(QFile::link("/dev/null", d.file(name)));
                               },
                               "a character device"},
                      NotAFile{"Directory",
                               [](TempDir &d, const QString &name) { ASSERT_TRUE(QDir().mkdir(d.file(name))); },
                               "a directory"}),
    [](const auto &info) { return std::string(info.param.name); });

// A link to a file that is not there yet is followed: the file is made where it points.
TEST_F(CaptureLogFile, ALinkToAFileNotThereYetIsFollowed)
{
    ASSERT_TRUE(QDir().mkdir(dir.file("real")));
    ASSERT_TRUE(QFile::link(dir.file("real/calls.cap"), dir.file("15-12-26.log")));
    ASSERT_TRUE(log.start(QStringLiteral("15-12-26.log"), false).ok());
    log.record(call(0, "9"));
    EXPECT_EQ(lines("real/calls.cap").size(), 4);
}

} // namespace
