#include "ProgramFixture.h"

#include "ProcessSignals.h"
#include "SerialControl.h"

#include <QFileInfo>
#include <random>
#include <sys/mount.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace {

namespace fr = ordelsim::frames;

// Faults that must not cost a call: each test plays the program against the simulated
// exchange over a pty and reads the capture file.
class Faults : public ProgramFixture {
protected:
    QString callLine(int row, const QString &digits, const QDateTime &start, qint64 seconds)
    {
        return expectedCallLine(row, fixtureDescription(row), start, seconds, digits);
    }

    // Attach, lift and dial, and wait until the row shows the digits.
    void beginCall(int row, int source, const QString &digits)
    {
        play({fr::attach(source, row), fr::hook(row, 1)});
        for (QChar d : digits)
            play({fr::digit(source - 2, d.digitValue(), false)});
        ASSERT_TRUE(waitFor([&] {
            tickIfStill();
            return monitor().row(row).digits == digits;
        }));
    }

    void endCall(int row, int source)
    {
        play({fr::hook(row, 0), fr::release(source, row)});
        ASSERT_TRUE(waitFor([&] {
            tickIfStill();
            return monitor().row(row).digits.isEmpty();
        }));
    }

    const QStringList beginLines = {" ", "==== Begin  15-12-26.log (12-15-2026/09:30:00)", " "};
};

// A re-initialisation of a silent line keeps a working port open: a hang-up that comes
// while it runs is taken in, not thrown away. Two moments: as it begins (when the port
// used to be closed and opened again) and between the two commands of the switch.
class QuietCallReinitialised : public Faults, public ::testing::WithParamInterface<bool> {};

TEST_P(QuietCallReinitialised, AHangUpArrivingMeanwhileIsKept)
{
    const bool betweenCommands = GetParam();
    ASSERT_TRUE(start("-capture"));
    beginCall(2, 3, "0301");
    session().stopCycle();
    // A long quiet call: the counter runs up until the next idle tick re-initialises.
    while (monitor().watchdogSeconds() <= Monitor::WatchdogLimit - 0.2f) {
        session().tick();
        session().stopCycle();
    }
    exchange->clearReceived();
    std::thread hangUp([&] {
        if (betweenCommands)
            exchange->waitForReceived(4, 10s);
        else
            std::this_thread::sleep_for(20ms);
        exchange->sendEvent(fr::hook(2, 0));
    });
    session().tick();
    hangUp.join();
    EXPECT_EQ(lineOnceItHolds(DiagOn), DiagOn) << "the switch was sent again";
    EXPECT_TRUE(link().serial().PortOpen());
    // Taken in by the switch itself or a later tick; never lost.
    ASSERT_TRUE(exchange->waitUntilSent(5s));
    EXPECT_TRUE(waitFor([&] {
        tickIfStill();
        return monitor().row(2).digits.isEmpty();
    }));
    const QStringList expected = beginLines + QStringList{callLine(2, "0301", clock.now(), 0)};
    EXPECT_EQ(captureLines("15-12-26.log"), expected);
}

INSTANTIATE_TEST_SUITE_P(Moments, QuietCallReinitialised, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "BetweenTheCommands" : "AsItBegins"; });

struct QuietCallRun {
    const char *name;
    int calls;
    bool long_;
};

class QuietCallsReinitialised : public Faults, public ::testing::WithParamInterface<QuietCallRun> {};

// Calls whose talk outlasts the watchdog, each hung up at a random moment of its
// re-initialisation (or just after it): not one hang-up may be lost. The ticks are run by
// hand, so a re-initialisation comes at once instead of after 18 s of silence. The
// thousand calls take about twenty minutes and run with DAVERUR_LONG_TESTS=1.
TEST_P(QuietCallsReinitialised, LoseNoHangUp)
{
    if (GetParam().long_ && qEnvironmentVariable("DAVERUR_LONG_TESTS") != "1")
        GTEST_SKIP() << "set DAVERUR_LONG_TESTS=1 to run it";
    ASSERT_TRUE(start("-capture"));
    std::mt19937 random(20261216);
    QStringList expected = beginLines;
    for (int call = 0; call < GetParam().calls; ++call) {
        const int row = call % 8;
        const int source = 2 + call % 3;
        QString digits = QStringLiteral("0");
        for (int d = 1 + static_cast<int>(random() % 8); d > 0; --d)
            digits += QChar(u'0' + static_cast<char16_t>(random() % 10));
        beginCall(row, source, digits);
        session().stopCycle();
        while (monitor().watchdogSeconds() <= Monitor::WatchdogLimit - 0.2f) {
            session().tick();
            session().stopCycle();
        }
        const auto delay = std::chrono::milliseconds(random() % 500);
        std::thread hangUp([&] {
            std::this_thread::sleep_for(delay);
            exchange->sendEvent(fr::hook(row, 0));
            exchange->sendEvent(fr::release(source, row));
        });
        session().tick(); // the re-initialisation
        hangUp.join();
        ASSERT_TRUE(exchange->waitUntilSent(5s));
        ASSERT_TRUE(waitFor([&] {
            session().tick();
            session().stopCycle();
            return monitor().row(row).digits.isEmpty();
        })) << "call " << call << ": hang-up " << delay.count() << " ms into the re-initialisation was lost";
        expected << callLine(row, digits, clock.now(), 0);
    }
    EXPECT_EQ(captureLines("15-12-26.log"), expected);
    EXPECT_TRUE(prompts.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Calls, QuietCallsReinitialised,
                         ::testing::Values(QuietCallRun{"Ten", 10, false}, QuietCallRun{"Thousand", 1000, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Whatever waits when a mode switch begins is applied before the switch's commands.
TEST_F(Faults, EventsWaitingWhenSleepBeginsAreAppliedFirst)
{
    ASSERT_TRUE(start("-capture"));
    beginCall(5, 4, "77");
    session().stopCycle();
    play({fr::hook(5, 0), fr::release(4, 5)});
    ASSERT_TRUE(exchange->waitUntilSent(5s));
    ASSERT_TRUE(waitFor([&] { return link().serial().InBufferCount() == 16; }));
    clickAndSettle(window().sleepButton());
    EXPECT_TRUE(asleep());
    const QStringList expected = beginLines + QStringList{callLine(5, "77", clock.now(), 0)};
    EXPECT_EQ(captureLines("15-12-26.log"), expected);
}

// With -reconnect a line that fails is waited for: the gap is marked in the capture file
// by an error End line and a new Begin line, the exchange is switched into diagnostic mode
// again on the device that comes back, and the calls on either side are kept.
TEST_F(Faults, WithReconnectALostLineIsWaitedForAndTakenUpAgain)
{
    const QString path = cwd.file("ordel");
    ASSERT_TRUE(QFile::link(QString::fromStdString(exchange->devicePath()), path));
    env.serialDevice = path;
    ASSERT_TRUE(start("-capture -reconnect"));
    ASSERT_TRUE(exchange->waitForDiagMode(true, 10s));
    beginCall(1, 2, "12");
    endCall(1, 2);

    clock.set(QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0)));
    // The device goes with its line, as an unplugged adapter's does: the freed terminal
    // number may meanwhile be handed to a test running alongside.
    ASSERT_TRUE(QFile::remove(path));
    exchange.reset();
    ASSERT_TRUE(waitFor([&] { return !lineUp(); }));
    EXPECT_EQ(window().windowTitle(), "Doru Doridoz 3.02 '95 (no line)");
    EXPECT_TRUE(session().capture().capturing());
    // The first attempt finds no device; the pause then grows.
    ASSERT_TRUE(waitFor([&] { return session().retryPause() > MonitorSession::FirstRetryPause; }, 10000));

    auto comeback = ordelsim::Exchange::createPty();
    ASSERT_TRUE(QFile::link(QString::fromStdString(comeback->devicePath()), path));
    clock.set(QDateTime(QDate(2026, 12, 15), QTime(10, 5, 0)));
    // The program's event loop must run meanwhile: its retries are timed by it.
    ASSERT_TRUE(waitFor([&] { return comeback->inDiagMode(); }, 20000));
    ASSERT_TRUE(waitFor([&] { return lineUp(); }));
    EXPECT_EQ(window().windowTitle(), "Doru Doridoz 3.02 '95 (active)");
    exchange = std::move(comeback);
    beginCall(6, 3, "99");
    endCall(6, 3);

    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_FALSE(prompts.endedWith.has_value());
    const QStringList expected = beginLines
                                 + QStringList{callLine(1, "12", QDateTime(QDate(2026, 12, 15), QTime(9, 30, 0)), 0),
                                               " ", "==== End (ERROR) 15-12-26.log (12-15-2026/10:00:00)", " ",
                                               "==== Begin  15-12-26.log (12-15-2026/10:05:00)", " ",
                                               callLine(6, "99", clock.now(), 0)};
    EXPECT_EQ(captureLines("15-12-26.log"), expected);
}

TEST_F(Faults, WithReconnectADeviceMissingAtStartIsWaitedFor)
{
    const QString path = cwd.file("later");
    env.serialDevice = path;
    ASSERT_TRUE(start("-reconnect"));
    EXPECT_FALSE(lineUp());
    EXPECT_EQ(window().windowTitle(), "Doru Doridoz 3.02 '95 (no line)");
    EXPECT_TRUE(prompts.messages.empty()) << "no box holds up the window";
    ASSERT_TRUE(QFile::link(QString::fromStdString(exchange->devicePath()), path));
    ASSERT_TRUE(waitFor([&] { return exchange->inDiagMode(); }, 20000));
    ASSERT_TRUE(waitFor([&] { return lineUp(); }));
    beginCall(0, 2, "5");
}

// Another program holds the line: the window says who, without a box that waits for a
// person, and takes the line up as soon as it is free.
TEST_F(Faults, WithReconnectALineHeldByAnotherProgramIsNamedAndWaitedFor)
{
    auto holder = std::make_unique<SerialControl>();
    holder->setDeviceOverride(env.serialDevice);
    holder->setPortOpen(true);
    ASSERT_TRUE(start("-reconnect"));
    EXPECT_FALSE(lineUp());
    EXPECT_TRUE(prompts.messages.empty()) << "no box holds up the window";
    ASSERT_EQ(prompts.notices.size(), 1u);
    EXPECT_TRUE(prompts.notices[0].text.contains(
        QStringLiteral("is held by app_test (pid %1)").arg(QCoreApplication::applicationPid())))
        << prompts.notices[0].text.toStdString();
    holder.reset();
    ASSERT_TRUE(waitFor([&] { return exchange->inDiagMode(); }, 20000));
    ASSERT_TRUE(waitFor([&] { return lineUp(); }));
    beginCall(0, 2, "5");
}

// A file-size limit (or a full disk) loses no call line: the lines wait in memory, in
// order, the trouble is told once, and they are written whole as soon as the file takes
// them again.
class FileSizeLimit : public Faults {
protected:
    void SetUp() override
    {
        Faults::SetUp();
        ProcessSignals::ignoreFileSizeLimit();
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &m_before), 0);
    }
    void TearDown() override
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        Faults::TearDown();
    }
    void limitTo(rlim_t bytes)
    {
        rlimit limit = m_before;
        limit.rlim_cur = bytes;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    void unlimit() { ::setrlimit(RLIMIT_FSIZE, &m_before); }

private:
    rlimit m_before{};
};

TEST_F(FileSizeLimit, LinesThatDoNotFitWaitAndFollowWholeInOrder)
{
    ASSERT_TRUE(start("-capture"));
    const QString file = cwd.file("15-12-26.log");
    // Room for a part of a line: a write that does not fit must not leave a piece.
    limitTo(static_cast<rlim_t>(QFileInfo(file).size() + 20));
    beginCall(3, 2, "0301234");
    endCall(3, 2);
    beginCall(4, 3, "55");
    endCall(4, 3);
    EXPECT_EQ(session().capture().keptLines(), 2);
    EXPECT_EQ(captureLines("15-12-26.log"), beginLines) << "nothing cut is left in the file";
    ASSERT_EQ(prompts.notices.size(), 1u) << "told once";
    EXPECT_TRUE(prompts.notices[0].text.contains("File too large")) << prompts.notices[0].text.toStdString();
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_FALSE(prompts.endedWith.has_value());
    EXPECT_TRUE(session().cycleTimer().isActive());

    unlimit();
    ASSERT_TRUE(waitFor([&] { return session().capture().keptLines() == 0; }, 10000));
    const QStringList expected =
        beginLines + QStringList{callLine(3, "0301234", clock.now(), 0), callLine(4, "55", clock.now(), 0)};
    EXPECT_EQ(captureLines("15-12-26.log"), expected);
    EXPECT_EQ(prompts.notices.size(), 2u);
}

// The same on a filesystem that really fills: a small tmpfs as the capture directory,
// where the test may mount one (root); elsewhere the file-size limit above stands in.
class FullDisk : public Faults {
protected:
    void SetUp() override
    {
        Faults::SetUp();
        m_mountPoint = cwd.file(QStringLiteral("small"));
        ASSERT_TRUE(QDir().mkpath(m_mountPoint));
        const QByteArray point = QFile::encodeName(m_mountPoint);
        if (::mount("tmpfs", point.constData(), "tmpfs", 0, "size=16k") != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                         << "); the file-size limit test covers the same";
        m_mounted = true;
        QDir::setCurrent(m_mountPoint);
    }
    void TearDown() override
    {
        if (program)
            session().capture().close();
        Faults::TearDown();
        if (m_mounted)
            ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
    }
    // Fills the filesystem up to a few bytes.
    void fill()
    {
        QFile filler(QDir(m_mountPoint).filePath(QStringLiteral("filler")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(512, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        QFile more(QDir(m_mountPoint).filePath(QStringLiteral("filler2")));
        ASSERT_TRUE(more.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        while (more.write("x", 1) == 1) {
        }
    }
    void freeSpace()
    {
        QFile::remove(QDir(m_mountPoint).filePath(QStringLiteral("filler")));
        QFile::remove(QDir(m_mountPoint).filePath(QStringLiteral("filler2")));
    }
    QString m_mountPoint;
    bool m_mounted = false;
};

TEST_F(FullDisk, CallLinesWaitForRoomAndFollowWholeInOrder)
{
    ASSERT_TRUE(start("-capture"));
    // tmpfs gives room a page at a time: blank lines take the capture file to just short
    // of a page's end, so that the next call line needs room the disk no longer has.
    QFile file(QDir(m_mountPoint).filePath(QStringLiteral("15-12-26.log")));
    ASSERT_TRUE(file.open(QIODevice::Append));
    while (file.size() % 4096 < 4096 - 12)
        file.write(" \r\n");
    file.close();
    const QByteArray before = [&] {
        QFile f(file.fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    fill();
    beginCall(3, 2, "0301234");
    endCall(3, 2);
    beginCall(4, 3, "55");
    endCall(4, 3);
    EXPECT_EQ(session().capture().keptLines(), 2);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before) << "nothing cut is left in the file";
    file.close();
    ASSERT_EQ(prompts.notices.size(), 1u);
    EXPECT_TRUE(prompts.notices[0].text.contains("No space left on device")) << prompts.notices[0].text.toStdString();
    EXPECT_FALSE(prompts.endedWith.has_value());

    freeSpace();
    ASSERT_TRUE(waitFor([&] { return session().capture().keptLines() == 0; }, 10000));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    ASSERT_TRUE(after.startsWith(before));
    const QStringList added = QString::fromLatin1(after.mid(before.size())).split(QStringLiteral("\r\n"));
    EXPECT_EQ(added, QStringList({callLine(3, "0301234", clock.now(), 0), callLine(4, "55", clock.now(), 0), ""}));
}

} // namespace
