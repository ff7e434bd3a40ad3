/*
 * Drives the complete program through its window and its serial line, with a simulated exchange at
 * the far end, and checks rows, line bytes, prompts and files after an action. Events travel from
 * the exchange through the port and the assembler to the rows in the window; button clicks travel
 * the other way as mode commands. Tests either let the cycle timer run and wait for a result, or
 * stop it and tick by hand where the split of bytes between reads matters. Received bytes
 * accumulate, so they are cleared before an action whose own bytes are to be compared.
 */
#include "ProgramFixture.h"

#include "Pictures.h"

namespace {

namespace fr = ordelsim::frames;

class MonitorEndToEnd : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        ASSERT_TRUE(start());
        ASSERT_TRUE(exchange->waitForDiagMode(true, 10s));
        // Start-up has already sent its switch into diagnostic mode; dropping those bytes lets
        // line() hold just what the test itself causes.
        exchange->clearReceived();
    }

    // One tick by hand, with the timer kept still so that no other tick runs meanwhile.
    void tickOnce()
    {
        session().tick();
        // The tick arms the timer again as it ends, so the stop has to follow the tick and not
        // precede it.
        session().stopCycle();
    }

    // Puts bytes into the port's input buffer and returns once they can be read there, so that the
    // next tick meets exactly these. The cycle must be stopped beforehand: a tick in between could
    // drain the buffer, and the count would then not reach before + bytes.size().
    void arrive(const QByteArray &bytes)
    {
        const int before = link().serial().InBufferCount().value_or(-1);
        exchange->sendRaw(ordelsim::Bytes(bytes.begin(), bytes.end()));
        ASSERT_TRUE(exchange->waitUntilSent(5s));
        ASSERT_TRUE(waitFor([&] { return link().serial().InBufferCount() == before + bytes.size(); }));
    }
};

TEST_F(MonitorEndToEnd, RowsFollowACallFromTheExchange)
{
    // The number given to attach is two above the source number that digit takes: attach(3, 4)
    // ties source 1 to row 4, so the digits 0, 3, 0 sent from source 1 line up there as "030".
    play({fr::attach(3, 4), fr::hook(4, 1)});
    ASSERT_TRUE(waitFor([&] { return rowShows(4, 1, ""); }));
    play({fr::digit(1, 0, false), fr::digit(1, 3, false), fr::digit(1, 0, false)});
    ASSERT_TRUE(waitFor([&] { return rowShows(4, 1, "030"); }));
    // Row 4 is left out because it is the one in use; the others must not have picked up its hook
    // state or digits.
    for (int r = 0; r < 8; ++r) {
        if (r != 4) {
            EXPECT_TRUE(rowShows(r, 0, "")) << "row " << r;
        }
    }
    play({fr::hook(4, 0)});
    ASSERT_TRUE(waitFor([&] { return rowShows(4, 0, ""); }));
    EXPECT_EQ(monitor().rules().callEnd(4), clock.now());
}

TEST_F(MonitorEndToEnd, HelpShowsTheOptions)
{
    QTest::mouseClick(window().helpButton(), Qt::LeftButton);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, QString::fromLatin1("Options for Daverur: (Build 030)\n\r\n\r"
                                                            "-capture    Start Capture Mode automatically\n\r"
                                                            "-old        old style (if every number = '0') \n\r\n\r"
                                                            "e.g 'daverur -capture -old'\n\r"));
    EXPECT_EQ(prompts.messages[0].title, "DAVERUR");
    EXPECT_EQ(prompts.messages[0].style, 32);
    // Asking for help must send nothing to the exchange.
    EXPECT_TRUE(line().isEmpty());
}

TEST_F(MonitorEndToEnd, SleepReturnsTheExchangeToNormalModeAndActivateResumes)
{
    play({fr::hook(1, 1), fr::attach(2, 1), fr::digit(0, 7, false)});
    ASSERT_TRUE(waitFor([&] { return rowShows(1, 1, "7"); }));

    clickAndSettle(window().sleepButton());
    // The wait ends on the byte count, but the comparison takes in everything received, so an
    // extra or repeated command would fail here too.
    EXPECT_EQ(lineOnceItHolds(NormalOn), NormalOn);
    EXPECT_FALSE(exchange->inDiagMode());
    EXPECT_EQ(window().sleepButton()->text(), "Activate");
    EXPECT_EQ(window().windowTitle(), "Doru Doridoz 3.02 '95 (sleep)");
    EXPECT_EQ(asleep(), true);
    EXPECT_FALSE(link().serial().PortOpen());
    EXPECT_FALSE(session().cycleTimer().isActive());
    for (int r = 0; r < 8; ++r)
        EXPECT_TRUE(rowShows(r, 0, "")) << "row " << r;
    // The call records survive sleep.
    EXPECT_EQ(monitor().rules().rowOfSource(0), 1);

    exchange->clearReceived();
    clickAndSettle(window().sleepButton());
    EXPECT_EQ(lineOnceItHolds(DiagOn), DiagOn);
    EXPECT_TRUE(exchange->inDiagMode());
    EXPECT_EQ(window().sleepButton()->text(), "Sleep");
    EXPECT_EQ(window().windowTitle(), "Doru Doridoz 3.02 '95 (active)");
    EXPECT_EQ(asleep(), false);
    EXPECT_FLOAT_EQ(monitor().watchdogSeconds(), 0.0f);
    EXPECT_TRUE(link().serial().PortOpen());
    EXPECT_TRUE(session().cycleTimer().isActive());
    // No attach or hook is played again: source 0 still leads to row 1 from before the sleep. The
    // row shows "8" on hook, not "78" off hook, because sleep had put the display back to idle.
    play({fr::digit(0, 8, false)});
    ASSERT_TRUE(waitFor([&] { return rowShows(1, 0, "8"); }));
}

TEST_F(MonitorEndToEnd, ExitReturnsTheExchangeToNormalModeAndCloses)
{
    clickAndSettle(window().exitButton());
    EXPECT_EQ(lineOnceItHolds(NormalOn), NormalOn);
    EXPECT_FALSE(exchange->inDiagMode());
    EXPECT_TRUE(link().released());
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(session().cycleTimer().isActive());
    EXPECT_TRUE(prompts.messages.empty());
}

// Sleep has closed the port, so exit must open it once more to send its commands. The clearing in
// between makes the second NormalOn count by itself; without it the bytes from the sleep would
// satisfy the wait.
TEST_F(MonitorEndToEnd, ExitWhileAsleepOpensThePortForTheNormalModeCommands)
{
    clickAndSettle(window().sleepButton());
    ASSERT_EQ(lineOnceItHolds(NormalOn), NormalOn);
    exchange->clearReceived();
    clickAndSettle(window().exitButton());
    EXPECT_EQ(lineOnceItHolds(NormalOn), NormalOn);
    EXPECT_TRUE(link().released());
}

TEST_F(MonitorEndToEnd, ClosingTheWindowRunsTheExitSequence)
{
    window().close();
    // This must be checked before the event loop runs again, since lineOnceItHolds below lets the
    // exit steps proceed.
    EXPECT_TRUE(window().isVisible()) << "it stays until the exchange is back in normal mode";
    EXPECT_EQ(lineOnceItHolds(NormalOn), NormalOn);
    EXPECT_TRUE(link().released());
    EXPECT_TRUE(ending());
}

TEST_F(MonitorEndToEnd, ExitWithAnUnusablePortStillCompletes)
{
    clickAndSettle(window().sleepButton());
    // The port is closed while asleep, so the device name, for which no file exists, is first
    // tried when exit opens the port. The failure gives one message and does not take the fatal
    // path, hence the empty endedWith.
    reconfigure(link(), [&](LinkParams &p) { p.SerialDevice = config.file("unplugged"); });
    clickAndSettle(window().exitButton());
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "No such file or directory");
    EXPECT_TRUE(link().released());
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(prompts.endedWith.has_value());
}

TEST_F(MonitorEndToEnd, ABadEventIsSkippedAndMonitoringGoesOn)
{
    // Two events are unusable, one for row 9 and one with hook state 7, and a good one comes last:
    // row 2 going off hook shows that decoding stayed in step after both.
    play({fr::hook(9, 1), fr::event(4, 2, 0, 7), fr::hook(2, 1)});
    ASSERT_TRUE(waitFor([&] { return rowShows(2, 1, ""); }));
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_FALSE(prompts.endedWith.has_value());
    EXPECT_TRUE(exchange->inDiagMode());
    EXPECT_TRUE(session().cycleTimer().isActive());
    // Each skipped message is in the dump with its bytes and why it was skipped.
    QFile dump(cwd.file("serial.dmp"));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    const QByteArray text = dump.readAll();
    EXPECT_TRUE(text.contains(" ========== SKIPPED: hook event for row 9, outside 0..7 ==============\r\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("0000:  3 DD 4 9 83 0 1 0\r\n"));
    EXPECT_TRUE(text.contains("SKIPPED: hook state 7 on row 2, neither 0 nor 1"));
}

TEST_F(MonitorEndToEnd, AnUnpluggedLineTakesTheErrorPathAndEndsInOrder)
{
    QTest::mouseClick(window().captureButton(), Qt::LeftButton); // the dialog is cancelled: today's file
    ASSERT_TRUE(session().capture().capturing());
    // Destroying the exchange closes the far end of the line. The pointer is null from here on, so
    // line() and play() must not be used in the rest of this test.
    exchange.reset();
    ASSERT_TRUE(waitFor([&] { return prompts.endedWith.has_value(); }));
    ASSERT_FALSE(prompts.messages.empty());
    EXPECT_EQ(prompts.messages.back().title, "Fatal !");
    // The first three lines belong to the opening of the capture and are dropped. The file name
    // puts the day first, 15-12-26, while the stamp puts the month first, 12-15-2026.
    EXPECT_EQ(captureLines("15-12-26.log").mid(3),
              QStringList({" ", "==== End (ERROR) 15-12-26.log (12-15-2026/09:30:00)"}));
}

TEST_F(MonitorEndToEnd, AnEventWhoseDataGroupComesWithTheNextReadIsNotLost)
{
    session().stopCycle();
    const QByteArray lift = toQBytes(fr::hook(6, 1));
    // A hook message has eight bytes in two groups of four. Five bytes are the whole first group
    // and the opening byte of the second, so the hook state is still to come.
    arrive(lift.left(5));
    tickOnce();
    EXPECT_TRUE(rowShows(6, 0, "")) << "decoded before its data arrived";
    arrive(lift.mid(5));
    tickOnce();
    EXPECT_TRUE(rowShows(6, 1, ""));
}

TEST_F(MonitorEndToEnd, AHeaderWaitsForItsDataOverIdleTicks)
{
    session().stopCycle();
    const QByteArray lift = toQBytes(fr::hook(6, 1));
    arrive(lift.left(4));
    tickOnce();
    tickOnce();
    tickOnce();
    // The two later ticks find nothing new, yet the four header bytes must stay in the assembler
    // and not be given up as noise.
    EXPECT_EQ(monitor().assembler().pendingBytes(), 4);
    arrive(lift.mid(4));
    tickOnce();
    EXPECT_TRUE(rowShows(6, 1, ""));
    EXPECT_EQ(monitor().assembler().pendingBytes(), 0);
}

// Whatever stray bytes lie on the line, the next message is found and every one after it.
class NoiseBetweenMessages : public MonitorEndToEnd, public ::testing::WithParamInterface<int> {};

TEST_P(NoiseBetweenMessages, CostsNothing)
{
    session().stopCycle();
    QByteArray noise;
    // Five bytes at most run from A5 to A9, so none equals the 03, DD or 83 that mark a message's
    // groups.
    for (int i = 0; i < GetParam(); ++i)
        noise.append(static_cast<char>(0xA5 + i));
    arrive(noise);
    tickOnce();
    // One read brings a message, noise and another message, so the search for the next start has
    // to work within a single buffer as well as between ticks.
    arrive(toQBytes(fr::hook(3, 1)) + noise + toQBytes(fr::attach(2, 3)));
    tickOnce();
    arrive(noise.left(1));
    tickOnce();
    arrive(toQBytes(fr::digit(0, 4, false)));
    tickOnce();
    // Needs all three messages: the hook for the state, the attach to tie source 0 to row 3, and
    // the digit for the "4".
    EXPECT_TRUE(rowShows(3, 1, "4"));
    EXPECT_EQ(link().serial().InBufferCount(), 0) << "stray bytes never stay at the port";
}

// The lengths fall short of, match and exceed the four bytes of a group, so a decoder that just
// skipped whole groups would lose its place.
INSTANTIATE_TEST_SUITE_P(Bytes, NoiseBetweenMessages, ::testing::Values(1, 2, 3, 4, 5));

// A click that comes as a tick ends (nothing waits inside a tick any more, so none comes
// in its middle): the tick's re-arming does not undo it.
TEST_F(MonitorEndToEnd, ASleepClickAsATickEndsIsNotUndone)
{
    session().stopCycle();
    arrive(toQBytes(fr::hook(2, 1)));
    // The zero timer fires when the event loop next runs, which is in waitFor, after the direct
    // call of tick() has armed the cycle again.
    QTimer::singleShot(0, window().sleepButton(), [this] { window().sleepButton()->click(); });
    session().tick();
    ASSERT_TRUE(waitFor([&] { return asleep() && !session().busy(); }));
    EXPECT_EQ(asleep(), true);
    EXPECT_FALSE(session().cycleTimer().isActive());
    EXPECT_TRUE(prompts.messages.empty());
    for (int r = 0; r < 8; ++r)
        EXPECT_TRUE(rowShows(r, 0, "")) << "row " << r;
}

TEST_F(MonitorEndToEnd, AnExitClickAsATickEndsEndsItInOrder)
{
    session().stopCycle();
    arrive(toQBytes(fr::hook(2, 1)));
    QTimer::singleShot(0, window().exitButton(), [this] { window().exitButton()->click(); });
    session().tick();
    ASSERT_TRUE(waitFor([&] { return ending(); }));
    EXPECT_TRUE(ending());
    EXPECT_EQ(lineOnceItHolds(NormalOn), NormalOn);
    EXPECT_TRUE(link().released()) << "the port is released";
    EXPECT_FALSE(window().isVisible());
    // The event that waited was taken in before the port closed.
    EXPECT_EQ(monitor().row(2).hook, Hook::OffHook);
    EXPECT_FALSE(session().cycleTimer().isActive());
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_FALSE(prompts.endedWith.has_value());
}

class Watchdog : public MonitorEndToEnd {
protected:
    void SetUp() override
    {
        MonitorEndToEnd::SetUp();
        session().stopCycle();
    }
    // beforeTick returns whether it put traffic on the line for that tick.
    int ticksUntilReinitialised(int limit, const std::function<bool(int)> &beforeTick = {})
    {
        for (int tick = 1; tick <= limit; ++tick) {
            const bool traffic = beforeTick && beforeTick(tick);
            const float before = monitor().watchdogSeconds();
            session().tick();
            // Without traffic the counter only ever goes down when the link is
            // re-initialised; the switch's bytes then reach the exchange a moment later.
            if (!traffic && monitor().watchdogSeconds() < before) {
                EXPECT_EQ(lineOnceItHolds(DiagOn), DiagOn) << "tick " << tick;
                return tick;
            }
            if (line().contains(DiagOn))
                return tick;
        }
        return 0;
    }
};

TEST_F(Watchdog, ASilentLineIsReinitialisedAtTheNinetyFirstTick)
{
    EXPECT_EQ(ticksUntilReinitialised(100), 91);
    EXPECT_TRUE(exchange->waitForDiagMode(true, 5s));
    EXPECT_FLOAT_EQ(monitor().watchdogSeconds(), 1.0f);
    EXPECT_TRUE(session().cycleTimer().isActive());
}

TEST_F(Watchdog, AfterActivateItCountsFromZero)
{
    // The same button does both: the first click sleeps, the second activates.
    clickAndSettle(window().sleepButton());
    clickAndSettle(window().sleepButton());
    session().stopCycle();
    ASSERT_EQ(lineOnceItHolds(NormalOn + DiagOn), NormalOn + DiagOn);
    // The DiagOn that Activate sent must go, or the helper would find it on the line and report
    // the first tick.
    exchange->clearReceived();
    // Activate sets the counter to 0, and from there a silent line lasts 96 ticks, five more than
    // the 91 after start-up.
    EXPECT_EQ(ticksUntilReinitialised(100), 96);
}

TEST_F(Watchdog, TrafficKeepsItQuiet)
{
    // An event every tenth tick: the line is never silent for long.
    const int reinitialisedAt = ticksUntilReinitialised(200, [&](int tick) {
        if (tick % 10 != 0)
            return false;
        exchange->sendEvent(fr::event(3, 0, 0, 0));
        exchange->waitUntilSent(5s);
        // An event is eight bytes; waiting for all of them makes sure this tick, and not a later
        // one, sees the traffic.
        EXPECT_TRUE(waitFor([&] { return link().serial().InBufferCount().value_or(-1) >= 8; }, 5000));
        return true;
    });
    EXPECT_EQ(reinitialisedAt, 0);
}

} // namespace
