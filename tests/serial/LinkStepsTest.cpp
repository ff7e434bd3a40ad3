// The link's steps on the test's clock and a port in memory: which bytes go out, when,
// and how the link shows it meanwhile. No pty, no sleeps: each wait passes at once.

#include "FakeLink.h"
#include "LinkReconfigure.h"
#include "LinkReports.h"
#include "SerialLink.h"
#include "StepClock.h"
#include "TempDir.h"

#include <QMetaEnum>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using State = SerialLink::State;

// Puts a SerialLink on a FakeLink and a StepClock and records what it does with the clock's time:
// writes through the port, states in shown, ends of steps in finished.
class LinkSteps : public ::testing::Test {
protected:
    LinkSteps()
    {
        auto control = std::make_unique<FakeLink>();
        // The link takes over the control, so the plain pointer is fetched before the move. It
        // does not own the port and is valid only as long as the link lives.
        port = control.get();
        link = std::make_unique<SerialLink>(std::move(control));
        clock = std::make_unique<StepClock>(*link);
        // Gives the port the same clock as the link, so that the times of writes and of states can
        // be compared.
        port->now = [this] { return clock->now(); };
        reconfigure(*link, [&](LinkParams &p) { p.AppDir = dir.path(); });
        QObject::connect(link.get(), &SerialLink::stateChanged, link.get(), [this](State state) {
            shown << QStringLiteral("%1@%2").arg(QString::fromLatin1(QMetaEnum::fromType<State>().valueToKey(int(state))))
                         .arg(clock->now());
        });
        QObject::connect(link.get(), &SerialLink::finished, link.get(),
                         [this](SerialLink::Error error) { finished.push_back({clock->now(), error}); });
    }

    // "hex@ms" for every write.
    QStringList writes() const
    {
        // Three bytes 03 DD 00 written at 300 would read 03DD00@300.
        QStringList out;
        for (const FakeLink::Write &w : port->writes)
            out << QStringLiteral("%1@%2").arg(QString::fromLatin1(w.bytes.toHex().toUpper())).arg(w.at);
        return out;
    }

    TempDir dir;
    FakeLink *port = nullptr;
    std::unique_ptr<SerialLink> link;
    // Built on the link, so it is declared after it and destroyed before it.
    std::unique_ptr<StepClock> clock;
    QStringList shown;
    std::vector<std::pair<qint64, SerialLink::Error>> finished;
};

// One row of the table: the delays in seconds, whether the port is open beforehand, the calls to
// make, and what must be seen, with times in milliseconds.
struct StepsCase {
    const char *name;
    float readDelay;
    float writeDelay;
    bool openFirst;
    std::function<void(SerialLink &)> steps;
    QStringList writes;   // hex@ms
    QStringList states;   // State@ms, as the link showed them
    qint64 finishedAt;    // when the last call's steps had run
};

class LinkStepTable : public LinkSteps, public ::testing::WithParamInterface<StepsCase> {};

TEST_P(LinkStepTable, SendTheBytesWithTheirPauses)
{
    const StepsCase &c = GetParam();
    reconfigure(*link, [&](LinkParams &p) {
        p.ReadDelay = c.readDelay;
        p.WriteDelay = c.writeDelay;
    });
    // Rows that start with a closed port show the opening as part of their own steps.
    if (c.openFirst)
        link->OpenPort();
    // Forgets the states shown by the preparation, so that a row lists only what its own calls
    // cause.
    shown.clear();
    c.steps(*link);
    // The calls only start the steps; this carries them through to the end on the test's clock.
    clock->runSteps();
    EXPECT_EQ(writes(), c.writes);
    EXPECT_EQ(shown, c.states);
    ASSERT_FALSE(finished.empty());
    // A row may make several calls, so the last entry is the one that counts.
    EXPECT_EQ(finished.back().first, c.finishedAt);
    for (const auto &f : finished)
        EXPECT_EQ(f.second, SerialLink::Error::NoError);
    EXPECT_FALSE(link->busy());
}

// A switch is two commands, each followed by the write delay, with a further 200 ms between them.
// With a delay of 0.1 the first is sent at 0 and done at 100, the second is sent at 300 and done
// at 400. With 0.9 the same points are 0, 900, 1100 and 2000.
INSTANTIATE_TEST_SUITE_P(
    Steps, LinkStepTable,
    ::testing::Values(
        StepsCase{"DiagSwitch", 0.1f, 0.1f, true, [](SerialLink &l) { l.SwitchToDiagMode(); },
                  {"03DD0069@0", "834F5244@300"},
                  {"Sending@0", "Pausing@100", "Sending@300", "Open@400"}, 400},
        StepsCase{"DiagSwitchOpensAClosedPortFirst", 0.1f, 0.1f, false, [](SerialLink &l) { l.SwitchToDiagMode(); },
                  {"03DD0069@0", "834F5244@300"},
                  {"Open@0", "Sending@0", "Pausing@100", "Sending@300", "Open@400"}, 400},
        StepsCase{"NormalSwitchWithTheLongestDelay", 0.9f, 0.9f, true, [](SerialLink &l) { l.SwitchToNormalMode(); },
                  {"03DD0100@0", "83000000@1100"},
                  {"Sending@0", "Pausing@900", "Sending@1100", "Open@2000"}, 2000},
        StepsCase{"TwoCommandsWithoutThePause", 0.1f, 0.3f, true,
                  [](SerialLink &l) {
                      l.befehlt2ordel(QStringLiteral("03DD0100"), {}, 0);
                      // Called while the first command's pause still runs: it has to wait its turn
                      // and goes out at 300, without the extra 200 ms of a switch.
                      l.befehlt2ordel(QStringLiteral("83000000"), {}, 0);
                  },
                  {"03DD0100@0", "83000000@300"},
                  {"Sending@0", "Open@300", "Sending@300", "Open@600"}, 600},
        StepsCase{"ReopenThenSwitch", 0.9f, 0.9f, true,
                  [](SerialLink &l) {
                      l.ReopenPort();
                      // The switch waits for the reopening: 900 for that, 900 for the first
                      // command, 200 between, so the second command goes out at 2000 and ends at
                      // 2900.
                      l.SwitchToDiagMode();
                  },
                  {"03DD0069@900", "834F5244@2000"},
                  {"Closed@0", "Reopening@0", "Open@900", "Sending@900", "Pausing@1800", "Sending@2000", "Open@2900"},
                  2900},
        StepsCase{"AnOddCommandSendsOneByte", 0.1f, 0.1f, true,
                  [](SerialLink &l) { l.befehlt2ordel(QStringLiteral("03D"), {}, 0); }, {"03@0"},
                  {"Sending@0", "Open@100"}, 100}),
    [](const auto &info) { return std::string(info.param.name); });

// Before a command, what waits is read and kept; it comes once, before what follows.
TEST_F(LinkSteps, WhatWaitsBeforeACommandIsKept)
{
    link->OpenPort();
    port->arrive(QByteArray::fromHex("03DD0402"));
    link->SwitchToDiagMode();
    // Arrives after the switch has taken in the first four bytes, so the two halves reach
    // readWaiting by different ways and must still come in order.
    port->arrive(QByteArray::fromHex("83000100"));
    clock->runSteps();
    EXPECT_EQ(link->readWaiting().bytes.toHex(), "03dd040283000100");
    EXPECT_EQ(port->waiting(), 0);
}

// A command on a port that will not open: one report, the second command is not tried,
// and the failure comes back as the steps' error.
TEST_F(LinkSteps, AFailedCommandEndsItsSwitch)
{
    // Made before the switch, so that it sees the failure even if it is reported during the call.
    LinkReports reports(*link);
    port->deviceThere = false;
    link->SwitchToDiagMode();
    clock->runSteps();
    EXPECT_TRUE(port->writes.empty());
    // One end for the whole switch, although it consists of two commands.
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].second, SerialLink::Error::PortFailed);
    EXPECT_EQ(reports.openFailures, QStringList{"No such file or directory"});
    EXPECT_EQ(link->state(), State::Closed);
}

// The answer wait: five ticks of 600 ms, then the dump; an answer that comes ends it at
// once.
TEST_F(LinkSteps, AnAnswerThatNeverComesTimesOutAfterFiveTicks)
{
    LinkReports reports(*link);
    link->OpenPort();
    link->ReadCommPort(4);
    EXPECT_EQ(link->state(), State::AwaitingAnswer);
    clock->runSteps();
    // 5 x 600 ms; the test's clock makes this exact, where a real timer needs limits.
    EXPECT_EQ(clock->now(), 3000);
    EXPECT_EQ(link->lastResult(), 0);
    EXPECT_EQ(reports.communicationFailures, QStringList{"ReadCommPort"});
    EXPECT_TRUE(QFile::exists(dir.file("serial.dmp")));
}

TEST_F(LinkSteps, AnAnswerThatComesEndsTheWait)
{
    link->OpenPort();
    link->ReadCommPort(4);
    // Lets one tick pass with nothing received, which puts the clock at 600.
    clock->step();
    port->arrive(QByteArray::fromHex("8313"));
    // Two of the four bytes are not enough to end the wait.
    EXPECT_EQ(link->state(), State::AwaitingAnswer);
    port->arrive(QByteArray::fromHex("0000"));
    // The last two bytes end the wait as they arrive. No further tick is needed, so the clock
    // still stands at 600.
    EXPECT_EQ(link->state(), State::Open);
    EXPECT_EQ(clock->now(), 600);
    EXPECT_EQ(link->lastResult(), 4);
    EXPECT_EQ(link->lastReceived().toHex(), "83130000");
}

} // namespace
