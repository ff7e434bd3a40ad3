// The monitoring session's states and verbs on a line in memory: no pty, no waits. Each
// test drives the session's verbs, its tick, its retries and the link's steps by hand (on
// the test's clock) and reads what went on the line, the state it reported and the
// capture file.

#include "CallRecord.h"
#include "CaptureLine.h"
#include "Cp1252.h"
#include "LocalOffsets.h"
#include "FakeLink.h"
#include "MonitorSession.h"
#include "QtPrinters.h"
#include "SimBytes.h"
#include "StepClock.h"
#include "TempDir.h"
#include "TestClock.h"
#include "OrdelExchange.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <memory>

namespace {

using State = MonitorSession::State;
using Policy = MonitorSession::LinePolicy;
namespace fr = ordelsim::frames;

const QStringList DiagOn = {"03DD0069", "834F5244"};
const QStringList NormalOn = {"03DD0100", "83000000"};

QByteArray bytes(const ordelsim::Bytes &b)
{
    return toQBytes(b);
}

// Public, so that a table's cases can bring the session into their state.
class Session : public ::testing::Test {
public:
    void SetUp() override
    {
        m_previousDir = QDir::currentPath();
        QDir::setCurrent(cwd.path());
        env.configDir = config.path();
        env.currentDir = cwd.path();
        env.executableBaseName = QStringLiteral("daverur");
        env.serialDevice = QStringLiteral("/dev/ttyFake0");
        env.diagAccessCode = Environment::DefaultDiagAccessCode;
        env.locale = QLocale::c();
        writeSettings("#\r\n[Settings]\r\nPORT=COM2:\r\nRDELAY=1\r\nWDELAY=1\r\n[Basics]\r\nLANG=GERMAN\r\n"
                      "[Devices]\r\nDEVICE-0;=Empfang\r\nDEVICE-1;=Chef\r\nDEVICE-2;=Fax\r\nDEVICE-3;=Lager\r\n"
                      "[Version]\r\nVERSION=3.02 '95\r\n[End]\r\n");
        auto link = std::make_unique<FakeLink>();
        fake = link.get();
        session = std::make_unique<MonitorSession>(env, clock, std::move(link));
        steps = std::make_unique<StepClock>(session->link());
        fake->now = [this] { return steps->now(); };
        QObject::connect(session.get(), &MonitorSession::stateChanged, session.get(),
                         [this](State state, const QString &reason) { states.push_back({state, reason}); });
        QObject::connect(session.get(), &MonitorSession::failed, session.get(),
                         [this](const Outcome &failure) { failures.push_back(failure); });
        QObject::connect(session.get(), &MonitorSession::openFailed, session.get(),
                         [this](const QString &why) { openFailures << why; });
        QObject::connect(session.get(), &MonitorSession::eventSkipped, session.get(),
                         [this](const QString &why) { skipsTold << why; });
        QObject::connect(session.get(), &MonitorSession::eventsSkippedQuietly, session.get(),
                         [this](int count) { skipsCounted.push_back(count); });
    }

    void TearDown() override
    {
        session.reset();
        QDir::setCurrent(m_previousDir);
    }

    void writeSettings(const QByteArray &content)
    {
        QFile f(config.file(QStringLiteral("ordel3.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    Outcome start(Policy policy, bool capture = false)
    {
        MonitorSession::Options options;
        options.linePolicy = policy;
        options.captureAtStart = capture;
        options.captureAtExit = MonitorSession::CaptureAtExit::WriteEndLine;
        options.reading = reading;
        const Outcome started = session->start(options);
        steps->runSteps();
        return started;
    }

    // A turn of the cycle with the link's steps it starts, its timer kept still.
    void tick()
    {
        session->tick();
        steps->runSteps();
        session->stopCycle();
    }

    void retry()
    {
        session->retryLine();
        steps->runSteps();
        session->stopCycle();
    }

    // A verb, and the link's steps it starts.
    Outcome verb(const std::function<Outcome()> &call)
    {
        const Outcome outcome = call();
        steps->runSteps();
        return outcome;
    }
    Outcome sleep() { return verb([this] { return session->sleep(); }); }
    Outcome activate() { return verb([this] { return session->activate(); }); }
    void exit()
    {
        session->exit();
        steps->runSteps();
    }

    State state() const { return session->state(); }

    QStringList lines(const QString &name)
    {
        QFile f(cwd.file(name));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList all = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
        all.removeLast();
        return all;
    }

    QString begin(const char *stamp) { return QStringLiteral("==== Begin  15-12-26.log (12-15-2026/%1)").arg(stamp); }

    TempDir config;
    TempDir cwd;
    Environment env;
    TestClock clock;
    FakeLink *fake = nullptr;
    MonitorSession::Reading reading = MonitorSession::Reading::AtTick;
    std::unique_ptr<MonitorSession> session;
    std::unique_ptr<StepClock> steps;
    std::vector<std::pair<State, QString>> states;
    std::vector<Outcome> failures;
    QStringList openFailures;
    QStringList skipsTold;         // eventSkipped, in order
    std::vector<int> skipsCounted; // eventsSkippedQuietly

private:
    QString m_previousDir;
};

TEST_F(Session, StartsSwitchingTheExchangeAndRunsItsCycle)
{
    ASSERT_TRUE(start(Policy::EndOnFailure).ok());
    EXPECT_EQ(state(), State::Up);
    EXPECT_EQ(fake->commands, DiagOn);
    EXPECT_TRUE(session->cycleTimer().isActive());
    EXPECT_EQ(session->cycleTimer().interval(), MonitorSession::TickInterval);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].first, State::Starting);
    EXPECT_EQ(states[1].first, State::Up);
    EXPECT_TRUE(openFailures.isEmpty());
}

TEST_F(Session, WithoutItsLineAStartThatMayNotWaitEnds)
{
    fake->deviceThere = false;
    const Outcome started = start(Policy::EndOnFailure);
    EXPECT_EQ(started.failure, Outcome::Failure::Line);
    EXPECT_EQ(state(), State::Ended);
    EXPECT_EQ(session->failure().failure, Outcome::Failure::Line);
    EXPECT_EQ(openFailures, QStringList{"No such file or directory"}) << "told once, by the port that did not open";
    EXPECT_TRUE(fake->commands.isEmpty());
    EXPECT_FALSE(session->cycleTimer().isActive());
}

TEST_F(Session, ACorruptedSettingsFileEndsTheStartBeforeTheLineIsTouched)
{
    writeSettings("RDELAY=\r\n");
    EXPECT_EQ(start(Policy::WaitForLine).failure, Outcome::Failure::SettingsCorrupted);
    EXPECT_EQ(state(), State::Ended);
    EXPECT_TRUE(fake->steps.isEmpty());
    EXPECT_TRUE(fake->commands.isEmpty());
}

// The pause between attempts doubles up to 30 s and no further; the reason is that of the
// last attempt; the line that comes back is switched and monitored.
TEST_F(Session, AMissingLineIsTriedAgainWithGrowingPauses)
{
    fake->deviceThere = false;
    ASSERT_TRUE(start(Policy::WaitForLine).ok());
    EXPECT_EQ(state(), State::WaitingForLine);
    EXPECT_EQ(session->stateReason(), "No such file or directory");
    EXPECT_TRUE(openFailures.isEmpty()) << "waiting is quiet: no report that would hold up a window";
    std::vector<int> pauses{session->retryPause()};
    for (int attempt = 0; attempt < 6; ++attempt) {
        retry();
        pauses.push_back(session->retryPause());
    }
    EXPECT_EQ(pauses, std::vector<int>({2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    EXPECT_EQ(state(), State::WaitingForLine);

    fake->deviceThere = true;
    session->retryLine();
    steps->runSteps();
    EXPECT_EQ(state(), State::Up);
    EXPECT_EQ(fake->commands, DiagOn);
    EXPECT_TRUE(session->cycleTimer().isActive());
    session->stopCycle();
}

// A message cut in two by a lost line: the half from before the loss must not be joined
// with what the port brings once it is open again, and what it brings is not lost.
TEST_F(Session, ALineOpenedAgainStartsDecodingAfresh)
{
    ASSERT_TRUE(start(Policy::WaitForLine).ok());
    const QByteArray lift = bytes(fr::hook(2, 1));
    fake->arrive(lift.left(4)); // the header of "row 2 off hook"; its data frame is lost
    tick();
    EXPECT_EQ(session->monitor().assembler().pendingBytes(), 4);
    fake->lose();
    tick();
    ASSERT_EQ(state(), State::WaitingForLine);

    retry();
    ASSERT_EQ(state(), State::Up);
    // A data frame that would complete the old header, then a whole message.
    fake->arrive(lift.mid(4) + bytes(fr::hook(5, 1)));
    tick();
    EXPECT_EQ(session->monitor().row(2).hook, Hook::OnHook) << "a false event from two halves";
    EXPECT_EQ(session->monitor().row(5).hook, Hook::OffHook) << "the message after the open was lost";
}

// What waited at the port from before it was opened (a restart after a crash) cannot be
// dated: it is not decoded, so no call is stamped with the moment of the open.
TEST_F(Session, WhatWaitedBeforeTheOpenIsNotTakenForNow)
{
    fake->waitingAtNextOpen = bytes(fr::attach(2, 3)) + bytes(fr::hook(3, 1)) + bytes(fr::digit(0, 4, false));
    ASSERT_TRUE(start(Policy::WaitForLine, true).ok());
    tick();
    clock.advance(10);
    fake->arrive(bytes(fr::hook(3, 0)));
    tick();
    EXPECT_EQ(session->link().discardedAtOpen(), 24);
    EXPECT_EQ(session->monitor().row(3).digits, "");
    EXPECT_EQ(lines("15-12-26.log"), QStringList({" ", begin("09:30:00"), " "})) << "no call with a false start";
}

TEST_F(Session, SleepAndActivateWithAWaitedForLine)
{
    ASSERT_TRUE(start(Policy::WaitForLine, true).ok());
    fake->arrive(bytes(fr::hook(1, 1)));
    tick();
    ASSERT_EQ(session->monitor().row(1).hook, Hook::OffHook);
    fake->commands.clear();

    ASSERT_TRUE(sleep().ok());
    EXPECT_EQ(state(), State::Asleep);
    EXPECT_EQ(fake->commands, NormalOn);
    EXPECT_FALSE(fake->PortOpen());
    EXPECT_EQ(session->monitor().row(1).hook, Hook::OnHook) << "asleep, the rows are blank";
    EXPECT_FALSE(session->cycleTimer().isActive());

    fake->commands.clear();
    ASSERT_TRUE(activate().ok());
    EXPECT_EQ(state(), State::Up);
    EXPECT_EQ(fake->commands, DiagOn);
    EXPECT_FLOAT_EQ(session->monitor().watchdogSeconds(), 0.0f);
    EXPECT_TRUE(session->cycleTimer().isActive());
    EXPECT_EQ(lines("15-12-26.log"), QStringList({" ", begin("09:30:00"), " "})) << "sleep writes no line";
}

// The line does not come back from a sleep: it is waited for, and the capture file says
// where the gap is.
TEST_F(Session, ALineThatDoesNotComeBackFromSleepIsWaitedFor)
{
    ASSERT_TRUE(start(Policy::WaitForLine, true).ok());
    ASSERT_TRUE(sleep().ok());
    fake->deviceThere = false;
    clock.set(QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0)));
    ASSERT_TRUE(activate().ok());
    EXPECT_EQ(state(), State::WaitingForLine);
    EXPECT_EQ(session->stateReason(), "No such file or directory");

    fake->deviceThere = true;
    clock.set(QDateTime(QDate(2026, 12, 15), QTime(10, 5, 0)));
    retry();
    EXPECT_EQ(state(), State::Up);
    EXPECT_EQ(lines("15-12-26.log"),
              QStringList({" ", begin("09:30:00"), " ", " ", "==== End (ERROR) 15-12-26.log (12-15-2026/10:00:00)", " ",
                           begin("10:05:00"), " "}));
}

struct ExitCase {
    const char *name;
    std::function<void(Session &)> into; // brings the session into the state to exit from
    State from;
    QStringList commands;               // what the exit sends
    const char *lastLine;               // of the capture file
};

// An unattended run ends its file with an End line; a file already ended by the lost
// line gets none.
const char *const Ended = "==== End  15-12-26.log (12-15-2026/09:30:00)";
const char *const EndedByTheLoss = "==== End (ERROR) 15-12-26.log (12-15-2026/09:30:00)";

class SessionExit : public Session, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(SessionExit, SendsNormalModeOnlyToALineThatIsThere)
{
    ASSERT_TRUE(start(Policy::WaitForLine, true).ok());
    GetParam().into(*this);
    ASSERT_EQ(state(), GetParam().from);
    fake->commands.clear();
    fake->steps.clear();
    exit();
    EXPECT_EQ(state(), State::Ended);
    EXPECT_TRUE(session->failure().ok());
    EXPECT_EQ(fake->commands, GetParam().commands);
    ASSERT_GE(fake->steps.size(), 2);
    EXPECT_EQ(fake->steps.mid(fake->steps.size() - 3), QStringList({"discard input", "discard output", "close"}));
    EXPECT_TRUE(session->link().released());
    EXPECT_EQ(lines("15-12-26.log").last(), GetParam().lastLine);
    EXPECT_FALSE(session->cycleTimer().isActive());
}

INSTANTIATE_TEST_SUITE_P(
    States, SessionExit,
    ::testing::Values(ExitCase{"Up", [](Session &) {}, State::Up, NormalOn, Ended},
                      ExitCase{"Asleep", [](Session &t) { t.sleep(); }, State::Asleep, NormalOn, Ended},
                      ExitCase{"WaitingForLine",
                               [](Session &t) {
                                   t.fake->lose();
                                   t.fake->deviceThere = false;
                                   t.tick();
                               },
                               State::WaitingForLine, {}, EndedByTheLoss},
                      ExitCase{"AsleepWithoutLine",
                               [](Session &t) {
                                   t.fake->lose();
                                   t.fake->deviceThere = false;
                                   t.tick();
                                   t.sleep();
                               },
                               State::Asleep, {}, EndedByTheLoss}),
    [](const auto &info) { return std::string(info.param.name); });

// SIGHUP's verb: descriptions and both delays take effect; the port the line was opened on
// is kept; a file that cannot be used changes nothing.
TEST_F(Session, AReloadTakesTheNewDelaysAndDescriptionsAndKeepsThePort)
{
    int reloadsTold = 0;
    QObject::connect(session.get(), &MonitorSession::settingsReloaded, [&] { ++reloadsTold; });
    ASSERT_TRUE(start(Policy::WaitForLine).ok());
    const QByteArray changed = "#\r\n[Settings]\r\nPORT=COM5:\r\nRDELAY=3\r\nWDELAY=2\r\n[Devices]\r\n"
                               "DEVICE-0;=Empfang\r\nDEVICE-1;=Chef\r\nDEVICE-2;=Telefax\r\nDEVICE-3;=Lager\r\n"
                               "[End]\r\n";
    // Cut short, it would lose the last device line and the last line: it is not taken.
    writeSettings(changed.left(changed.indexOf("DEVICE-3")));
    const Outcome cut = session->reload();
    EXPECT_EQ(cut.failure, Outcome::Failure::SettingsCorrupted);
    EXPECT_TRUE(cut.reason.contains(QStringLiteral("describes 3 extensions where it described 4")))
        << cut.reason.toStdString();
    EXPECT_EQ(session->capture().description(2), "Fax");
    writeSettings(changed.left(changed.indexOf("[End]")));
    EXPECT_TRUE(session->reload().reason.contains(QStringLiteral("[End]")));
    EXPECT_EQ(session->capture().description(2), "Fax");

    EXPECT_EQ(reloadsTold, 0) << "the front ends hear of no reload that was not taken";
    writeSettings(changed);
    ASSERT_TRUE(session->reload().ok());
    EXPECT_EQ(reloadsTold, 1);
    EXPECT_EQ(session->extension(2).description, "Telefax");
    EXPECT_FLOAT_EQ(session->link().params().ReadDelay, 0.3f);
    EXPECT_FLOAT_EQ(session->link().params().WriteDelay, 0.2f);
    EXPECT_EQ(session->link().params().PortNumber, 2);
    EXPECT_EQ(session->capture().description(2), "Telefax");
    EXPECT_EQ(state(), State::Up);

    writeSettings("RDELAY=\r\n");
    EXPECT_EQ(session->reload().failure, Outcome::Failure::SettingsCorrupted);
    EXPECT_FLOAT_EQ(session->link().params().ReadDelay, 0.3f);
    EXPECT_EQ(session->capture().description(2), "Telefax");

    QFile::remove(config.file(QStringLiteral("ordel3.ini")));
    EXPECT_EQ(session->reload().failure, Outcome::Failure::SettingsCorrupted);
    EXPECT_FALSE(QFile::exists(config.file(QStringLiteral("ordel3.ini")))) << "a reload creates no file";
    EXPECT_EQ(reloadsTold, 1);
}

// Without reconnection a failed line ends the session in order: normal mode is tried, the
// capture file gets its error End line, and the failure is told before the end.
TEST_F(Session, AFailedLineThatMayNotBeWaitedForEndsTheSession)
{
    ASSERT_TRUE(start(Policy::EndOnFailure, true).ok());
    clock.set(QDateTime(QDate(2026, 12, 15), QTime(9, 40, 0)));
    fake->lose();
    tick();
    EXPECT_EQ(state(), State::Ended);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].failure, Outcome::Failure::Internal);
    EXPECT_EQ(lines("15-12-26.log").mid(3),
              QStringList({" ", "==== End (ERROR) 15-12-26.log (12-15-2026/09:40:00)"}));
    EXPECT_FALSE(session->cycleTimer().isActive());
}

// The line goes at midnight's eve and comes back the next day: the old day's file ends
// with its error line, the new day's begins when the line is back.
TEST_F(Session, MidnightWhileTheLineIsAway)
{
    clock.set(QDateTime(QDate(2026, 12, 15), QTime(23, 58, 0)));
    ASSERT_TRUE(start(Policy::WaitForLine, true).ok());
    clock.set(QDateTime(QDate(2026, 12, 15), QTime(23, 59, 0)));
    fake->lose();
    fake->deviceThere = false;
    tick();
    ASSERT_EQ(state(), State::WaitingForLine);

    clock.set(QDateTime(QDate(2026, 12, 16), QTime(0, 10, 0)));
    retry();
    fake->deviceThere = true;
    retry();
    ASSERT_EQ(state(), State::Up);
    fake->arrive(bytes(fr::attach(2, 3)) + bytes(fr::hook(3, 1)) + bytes(fr::digit(0, 4, false)));
    tick();
    clock.advance(7);
    fake->arrive(bytes(fr::hook(3, 0)));
    tick();

    EXPECT_EQ(lines("15-12-26.log"),
              QStringList({" ", "==== Begin  15-12-26.log (12-15-2026/23:58:00)", " ", " ",
                           "==== End (ERROR) 15-12-26.log (12-15-2026/23:59:00)"}));
    EXPECT_EQ(lines("16-12-26.log"),
              QStringList({" ", "==== Begin  16-12-26.log (12-16-2026/00:10:00)", " ",
                           "24  Lager           16.12.26  00:10:00  00:00:07  4                "}));
}

// A line sending junk: at most ten skipped messages a minute are dumped and told; the
// rest are counted and told as a number once the minute is over.
TEST_F(Session, SkippedMessagesAreToldAtMostTenAMinute)
{
    ASSERT_TRUE(start(Policy::WaitForLine).ok());
    QByteArray junk;
    for (int i = 0; i < 25; ++i)
        junk += bytes(fr::hook(9, 1));
    fake->arrive(junk);
    tick();
    EXPECT_EQ(skipsTold.size(), 10);
    EXPECT_EQ(QString::fromLatin1(cwd.read("serial.dmp")).count("SKIPPED END"), 10);
    EXPECT_TRUE(skipsCounted.empty());
    clock.advance(61);
    tick();
    EXPECT_EQ(skipsCounted, std::vector<int>{15});
    fake->arrive(bytes(fr::hook(9, 1)));
    tick();
    EXPECT_EQ(skipsTold.size(), 11) << "a new minute tells again";
}

// Digits from a source whose attachment was not seen (it came before the start) belong to
// no extension: told once while the source stays without one, the rest counted.
TEST_F(Session, DigitsWithoutAnAttachedSourceAreToldOnceAndCounted)
{
    ASSERT_TRUE(start(Policy::WaitForLine).ok());
    fake->arrive(bytes(fr::hook(4, 1)) + bytes(fr::digit(0, 3, false)) + bytes(fr::digit(0, 4, false))
                 + bytes(fr::digit(0, 5, false)) + bytes(fr::hook(4, 0)));
    tick();
    EXPECT_EQ(skipsTold, QStringList{"digit from source 0, which no extension is attached to"});
    for (int r = 0; r < 8; ++r)
        EXPECT_TRUE(session->monitor().row(r).digits.isEmpty()) << "row " << r;
    clock.advance(61);
    tick();
    EXPECT_EQ(skipsCounted, std::vector<int>{2});
}

// Summer time ends during a call: the line keeps the start as the clock showed it, and the
// duration is the 26 seconds that passed, not 23 hours.
TEST_F(Session, ACallAcrossTheEndOfSummerTimeLastsWhatPassed)
{
    // 02:59:00 summer time, given in universal time: the hour 2 comes twice that night.
    clock.stepWall(QDateTime(QDate(2026, 10, 25), QTime(0, 59, 0), Qt::UTC).toTimeZone(QTimeZone("Europe/Berlin")));
    ASSERT_TRUE(start(Policy::WaitForLine, true).ok());
    clock.advance(50);
    fake->arrive(bytes(fr::attach(2, 1)) + bytes(fr::hook(1, 1)) + bytes(fr::digit(0, 9, false)));
    tick();
    clock.advance(26); // 02:59:50 summer time, then 02:00:16 winter time
    fake->arrive(bytes(fr::hook(1, 0)));
    tick();
    EXPECT_EQ(lines("25-10-26.log").value(3), "22  Chef            25.10.26  02:59:50  00:00:26  9                ");
}

TEST_F(Session, VerbsThatDoNotApplySayNotNow)
{
    EXPECT_EQ(sleep().failure, Outcome::Failure::NotNow);
    EXPECT_EQ(session->reload().failure, Outcome::Failure::NotNow);
    ASSERT_TRUE(start(Policy::EndOnFailure).ok());
    EXPECT_EQ(activate().failure, Outcome::Failure::NotNow);
    EXPECT_EQ(start(Policy::EndOnFailure).failure, Outcome::Failure::NotNow);
    exit();
    EXPECT_EQ(sleep().failure, Outcome::Failure::NotNow);
    EXPECT_EQ(session->startCapture(QStringLiteral("x.cap"), true).failure, Outcome::Failure::NotNow);
    EXPECT_FALSE(QFile::exists(cwd.file(QStringLiteral("x.cap"))));
}

} // namespace

namespace {

// "hex@ms" for every write the session made.
QStringList writesOf(const FakeLink &fake)
{
    QStringList out;
    for (const FakeLink::Write &w : fake.writes)
        out << QStringLiteral("%1@%2").arg(QString::fromLatin1(w.bytes.toHex().toUpper())).arg(w.at);
    return out;
}

// A verb that arrives while the link's steps run is kept and runs after them: the
// commands never interleave, and the pauses stay whole.
TEST_F(Session, SleepInTheMiddleOfTheStartsSwitchWaitsForIt)
{
    MonitorSession::Options options;
    options.linePolicy = Policy::EndOnFailure;
    ASSERT_TRUE(session->start(options).ok());
    ASSERT_EQ(state(), State::Starting);
    steps->step(); // the first command's write delay
    ASSERT_EQ(session->link().state(), SerialLink::State::Pausing);
    EXPECT_TRUE(session->busy());
    EXPECT_TRUE(session->sleep().ok()) << "kept";
    EXPECT_EQ(session->activate().failure, Outcome::Failure::NotNow) << "not asleep yet";
    EXPECT_EQ(state(), State::Starting);
    steps->runSteps();
    EXPECT_EQ(state(), State::Asleep);
    EXPECT_EQ(writesOf(*fake), QStringList({"03DD0069@0", "834F5244@300", "03DD0100@400", "83000000@700"}));
    EXPECT_FALSE(fake->PortOpen());
    EXPECT_FALSE(session->cycleTimer().isActive());
}

// Exit while the line is re-opened after a loss: the re-open and its switch run whole,
// then the exit sequence; the capture file ends in order.
TEST_F(Session, ExitInTheMiddleOfAReopenWaitsForIt)
{
    writeSettings("[Settings]\r\nPORT=COM2:\r\nRDELAY=9\r\nWDELAY=9\r\n[Devices]\r\nDEVICE-0;=Empfang\r\n");
    ASSERT_TRUE(start(Policy::WaitForLine, true).ok());
    fake->lose();
    tick();
    ASSERT_EQ(state(), State::WaitingForLine);
    fake->writes.clear();
    const qint64 retryAt = steps->now();
    session->retryLine();
    ASSERT_EQ(session->link().state(), SerialLink::State::Reopening);
    session->exit();
    EXPECT_EQ(state(), State::WaitingForLine) << "the exit waits for the re-open";
    steps->runSteps();
    EXPECT_EQ(state(), State::Ended);
    EXPECT_TRUE(session->failure().ok());
    const auto at = [retryAt](qint64 ms) { return QString::number(retryAt + ms); };
    EXPECT_EQ(writesOf(*fake), QStringList({"03DD0069@" + at(900), "834F5244@" + at(2000), "03DD0100@" + at(2900),
                                            "83000000@" + at(4000)}));
    EXPECT_EQ(lines("15-12-26.log").last(), "==== End  15-12-26.log (12-15-2026/09:30:00)");
    EXPECT_TRUE(session->link().released());
}

// Two verbs during the steps: exit wins over a sleep kept before it; a second sleep is
// not kept.
TEST_F(Session, OnlyOneVerbIsKeptAndExitGoesFirst)
{
    ASSERT_TRUE(start(Policy::EndOnFailure).ok());
    ASSERT_TRUE(sleep().ok());
    fake->writes.clear();
    ASSERT_TRUE(session->activate().ok());
    ASSERT_TRUE(session->busy());
    EXPECT_EQ(session->activate().failure, Outcome::Failure::NotNow);
    session->exit();
    steps->runSteps();
    EXPECT_EQ(state(), State::Ended);
    QStringList sent;
    for (const FakeLink::Write &w : fake->writes)
        sent << QString::fromLatin1(w.bytes.toHex().toUpper());
    EXPECT_EQ(sent, QStringList({"03DD0069", "834F5244", "03DD0100", "83000000"}));
}

// The idle re-initialisation comes at the 91st tick without bytes; bytes that arrive
// between ticks (read as they come) count as traffic as the tick's own read does.
struct WatchdogCase {
    const char *name;
    MonitorSession::Reading reading;
    int arrivalEvery; // ticks; 0: never
    int reinitialisedAt;
};

class SessionWatchdog : public Session, public ::testing::WithParamInterface<WatchdogCase> {};

TEST_P(SessionWatchdog, CountsOnlyIdleTicks)
{
    reading = GetParam().reading;
    ASSERT_TRUE(start(Policy::WaitForLine).ok());
    fake->commands.clear();
    int reinitialisedAt = 0;
    for (int tick = 1; tick <= 150 && reinitialisedAt == 0; ++tick) {
        if (GetParam().arrivalEvery > 0 && tick % GetParam().arrivalEvery == 0)
            fake->arrive(bytes(fr::event(3, 0, 0, 0)));
        session->tick();
        if (session->busy())
            reinitialisedAt = tick;
        steps->runSteps();
        session->stopCycle();
    }
    EXPECT_EQ(reinitialisedAt, GetParam().reinitialisedAt);
    if (reinitialisedAt > 0) {
        EXPECT_EQ(fake->commands, DiagOn);
    }
    EXPECT_EQ(fake->waiting(), 0) << "every byte was taken";
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, SessionWatchdog,
    ::testing::Values(WatchdogCase{"SilentAtTheTick", MonitorSession::Reading::AtTick, 0, 91},
                      WatchdogCase{"SilentAsTheyArrive", MonitorSession::Reading::OnArrival, 0, 91},
                      WatchdogCase{"TrafficAtTheTick", MonitorSession::Reading::AtTick, 10, 0},
                      WatchdogCase{"TrafficAsItArrives", MonitorSession::Reading::OnArrival, 10, 0},
                      WatchdogCase{"LastTrafficAtTickSixty", MonitorSession::Reading::OnArrival, 60, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// Read as they arrive, the bytes are decoded at once, between ticks.
TEST_F(Session, ArrivingBytesAreDecodedAtOnce)
{
    reading = MonitorSession::Reading::OnArrival;
    ASSERT_TRUE(start(Policy::WaitForLine, true).ok());
    fake->arrive(bytes(fr::attach(2, 3)) + bytes(fr::hook(3, 1)));
    EXPECT_EQ(session->monitor().row(3).hook, Hook::OffHook);
    fake->arrive(bytes(fr::digit(0, 4, false)) + bytes(fr::hook(3, 0)));
    EXPECT_EQ(lines("15-12-26.log").value(3), "24  Lager           15.12.26  09:30:00  00:00:00  4                ");
}

// ---- What the front ends are told

// A call that ends is told as the one call value, after its line is in the file; a hook
// flash that begins the next call within the same second gives that one the next id.
TEST_F(Session, TellsEachFinishedCallAsTheOneCallValue)
{
    std::vector<CallRecord> told;
    QObject::connect(session.get(), &MonitorSession::callFinished, [&](const CallRecord &call) {
        EXPECT_TRUE(lines("15-12-26.log").last().startsWith("24  Lager")) << "the line is written first";
        told.push_back(call);
    });
    ASSERT_TRUE(start(Policy::WaitForLine, true).ok());
    fake->arrive(bytes(fr::attach(2, 3)) + bytes(fr::hook(3, 1)) + bytes(fr::digit(0, 4, false)));
    tick();
    clock.advanceMs(300);
    fake->arrive(bytes(fr::hook(3, 0)) + bytes(fr::hook(3, 1)) + bytes(fr::digit(0, 5, false)));
    tick();
    clock.advance(65);
    fake->arrive(bytes(fr::hook(3, 0)));
    tick();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].id(), "20261215T093000-24");
    EXPECT_EQ(told[0].description, "Lager");
    EXPECT_EQ(told[0].seconds, 0);
    EXPECT_EQ(told[0].digits, "4");
    EXPECT_EQ(told[0].startTime(), QDateTime(QDate(2026, 12, 15), QTime(9, 30, 0)));
    EXPECT_EQ(told[1].id(), "20261215T093000-24-2") << "the flash's call starts in the second the first did";
    EXPECT_EQ(told[1].seconds, 65);
    EXPECT_EQ(told[1].digits, "5");
    // The session makes what the report reads from the line.
    LocalOffsets offsets;
    const QByteArray line = toCp1252(lines("15-12-26.log").last());
    const ParsedLine parsed = parseCaptureLine(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
    ASSERT_EQ(parsed.kind, LineKind::Call);
    EXPECT_EQ(CallRecord::fromCaptured(parsed.call, offsets, 2), told[1]);
}

// Today's calls: read from the day's file at the start (the calls that began today, not
// the one that began the day before and ended after midnight), then each call counted;
// the ids go on from the file.
TEST_F(Session, CountsTheCallsThatBeganToday)
{
    QFile file(cwd.file("15-12-26.log"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("24  Lager           14.12.26  23:59:50  00:00:30  1                \r\n"
               "21  Empfang         15.12.26  08:00:00  00:01:00  2                \r\n"
               "24  Lager           15.12.26  09:30:00  00:00:00  3                \r\n");
    file.close();
    std::vector<qint64> toldCounts;
    QObject::connect(session.get(), &MonitorSession::todayChanged,
                     [&](const TodaysCalls &today) { toldCounts.push_back(today.count()); });
    std::vector<QString> ids;
    QObject::connect(session.get(), &MonitorSession::callFinished,
                     [&](const CallRecord &call) { ids.push_back(call.id()); });
    ASSERT_TRUE(start(Policy::WaitForLine, true).ok());
    EXPECT_EQ(toldCounts, std::vector<qint64>{2});
    EXPECT_EQ(session->today().count(), 2);
    EXPECT_EQ(session->today().totals(24).calls, 1);
    EXPECT_EQ(session->today().totals(21).seconds, 60);

    fake->arrive(bytes(fr::attach(2, 3)) + bytes(fr::hook(3, 1)) + bytes(fr::digit(0, 4, false)) + bytes(fr::hook(3, 0)));
    tick();
    EXPECT_EQ(ids, std::vector<QString>{"20261215T093000-24-2"}) << "the file's call of that second came first";
    const TodaysCalls today = session->today();
    EXPECT_EQ(today.count(), 3);
    EXPECT_EQ(today.totals(24).calls, 2);
    ASSERT_EQ(today.calls().size(), 3u);
    EXPECT_EQ(today.calls().front().id(), "20261215T093000-24-2") << "newest first";
    EXPECT_EQ(toldCounts.size(), 1u) << "a counted call is told by the call itself";

    // A new day begins empty, told once.
    clock.set(QDateTime(QDate(2026, 12, 16), QTime(0, 0, 1)));
    tick();
    EXPECT_EQ(session->today().date(), QDate(2026, 12, 16));
    EXPECT_EQ(session->today().count(), 0);
    EXPECT_EQ(toldCounts, (std::vector<qint64>{2, 0}));
}

// Several events of one read change rows: each changed row is told once, after the read.
TEST_F(Session, TellsTheChangedRowsOncePerRead)
{
    std::vector<QList<int>> told;
    QObject::connect(session.get(), &MonitorSession::rowsChanged, [&](const QList<int> &rows) { told.push_back(rows); });
    ASSERT_TRUE(start(Policy::WaitForLine).ok());
    QCoreApplication::processEvents();
    told.clear();
    fake->arrive(bytes(fr::attach(2, 3)) + bytes(fr::hook(3, 1)) + bytes(fr::digit(0, 4, false))
                 + bytes(fr::digit(0, 5, false)) + bytes(fr::hook(1, 1)));
    tick();
    EXPECT_TRUE(told.empty()) << "told when the read is over";
    QCoreApplication::processEvents();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], (QList<int>{1, 3}));
    EXPECT_EQ(session->extension(3).digits, "45");
    EXPECT_TRUE(session->extension(3).lifted);
    EXPECT_EQ(session->extension(3).extension, 24);
}

} // namespace
