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
        exchange->clearReceived();
    }

    // One tick by hand, with the timer kept still so that no other tick runs meanwhile.
    void tickOnce()
    {
        monitor().tick();
        monitor().Daverur_Timer.stop();
    }

    void arrive(const QByteArray &bytes)
    {
        const int before = program->link().serial().InBufferCount();
        exchange->sendRaw(ordelsim::Bytes(bytes.begin(), bytes.end()));
        ASSERT_TRUE(exchange->waitUntilSent(5s));
        ASSERT_TRUE(waitFor([&] { return program->link().serial().InBufferCount() == before + bytes.size(); }));
    }
};

TEST_F(MonitorEndToEnd, RowsFollowACallFromTheExchange)
{
    play({fr::attach(3, 4), fr::hook(4, 1)});
    ASSERT_TRUE(waitFor([&] { return rowShows(4, 1, ""); }));
    play({fr::digit(1, 0, false), fr::digit(1, 3, false), fr::digit(1, 0, false)});
    ASSERT_TRUE(waitFor([&] { return rowShows(4, 1, "030"); }));
    for (int r = 0; r < 8; ++r) {
        if (r != 4) {
            EXPECT_TRUE(rowShows(r, 0, "")) << "row " << r;
        }
    }
    play({fr::hook(4, 0)});
    ASSERT_TRUE(waitFor([&] { return rowShows(4, 0, ""); }));
    EXPECT_EQ(monitor().CallEnd[4], clock.now());
}

TEST_F(MonitorEndToEnd, HelpShowsTheOptions)
{
    QTest::mouseClick(window().Help_Button, Qt::LeftButton);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, QString::fromLatin1("Options for Daverur: (Build 030)\n\r\n\r"
                                                            "-capture    Start Capture Mode automatically\n\r"
                                                            "-old        old style (if every number = '0') \n\r\n\r"
                                                            "e.g 'daverur -capture -old'\n\r"));
    EXPECT_EQ(prompts.messages[0].title, "DAVERUR");
    EXPECT_EQ(prompts.messages[0].style, 32);
    EXPECT_TRUE(line().isEmpty());
}

TEST_F(MonitorEndToEnd, SleepReturnsTheExchangeToNormalModeAndActivateResumes)
{
    play({fr::hook(1, 1), fr::attach(2, 1), fr::digit(0, 7, false)});
    ASSERT_TRUE(waitFor([&] { return rowShows(1, 1, "7"); }));

    QTest::mouseClick(window().Sleep_Button, Qt::LeftButton);
    EXPECT_EQ(line(), NormalOn);
    EXPECT_FALSE(exchange->inDiagMode());
    EXPECT_EQ(window().Sleep_Button->text(), "Activate");
    EXPECT_EQ(window().windowTitle(), "Doru Doridoz 3.02 '95 (sleep)");
    EXPECT_EQ(monitor().Sleeping, 1);
    EXPECT_FALSE(program->link().serial().PortOpen());
    EXPECT_FALSE(monitor().Daverur_Timer.isActive());
    for (int r = 0; r < 8; ++r)
        EXPECT_TRUE(rowShows(r, 0, "")) << "row " << r;
    // The call records survive sleep.
    EXPECT_EQ(monitor().DigitRowMap[0], 1);

    exchange->clearReceived();
    QTest::mouseClick(window().Sleep_Button, Qt::LeftButton);
    EXPECT_EQ(line(), DiagOn);
    EXPECT_TRUE(exchange->inDiagMode());
    EXPECT_EQ(window().Sleep_Button->text(), "Sleep");
    EXPECT_EQ(window().windowTitle(), "Doru Doridoz 3.02 '95 (active)");
    EXPECT_EQ(monitor().Sleeping, 0);
    EXPECT_FLOAT_EQ(monitor().WatchdogSeconds, 0.0f);
    EXPECT_TRUE(program->link().serial().PortOpen());
    EXPECT_TRUE(monitor().Daverur_Timer.isActive());
    play({fr::digit(0, 8, false)});
    ASSERT_TRUE(waitFor([&] { return rowShows(1, 0, "8"); }));
}

TEST_F(MonitorEndToEnd, ExitReturnsTheExchangeToNormalModeAndCloses)
{
    QTest::mouseClick(window().Command1, Qt::LeftButton);
    EXPECT_EQ(line(), NormalOn);
    EXPECT_FALSE(exchange->inDiagMode());
    EXPECT_FALSE(program->link().hasTools());
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(monitor().Daverur_Timer.isActive());
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(MonitorEndToEnd, ExitWhileAsleepOpensThePortForTheNormalModeCommands)
{
    QTest::mouseClick(window().Sleep_Button, Qt::LeftButton);
    exchange->clearReceived();
    QTest::mouseClick(window().Command1, Qt::LeftButton);
    EXPECT_EQ(line(), NormalOn);
    EXPECT_FALSE(program->link().hasTools());
}

TEST_F(MonitorEndToEnd, ClosingTheWindowRunsTheExitSequence)
{
    window().close();
    EXPECT_EQ(line(), NormalOn);
    EXPECT_FALSE(program->link().hasTools());
    EXPECT_TRUE(monitor().ending());
}

TEST_F(MonitorEndToEnd, ExitWithAnUnusablePortStillCompletes)
{
    QTest::mouseClick(window().Sleep_Button, Qt::LeftButton);
    program->link().params.SerialDevice = config.file("unplugged");
    QTest::mouseClick(window().Command1, Qt::LeftButton);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "No such file or directory");
    EXPECT_FALSE(program->link().hasTools());
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(prompts.endedWith.has_value());
}

TEST_F(MonitorEndToEnd, ABadEventTakesTheErrorPath)
{
    play({fr::hook(9, 1)});
    ASSERT_TRUE(waitFor([&] { return prompts.endedWith.has_value(); }));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Error occured in Timer Module !\r\nDaverur abort...Sorry..");
    EXPECT_EQ(prompts.messages[0].title, "Fatal !");
    EXPECT_EQ(prompts.messages[0].style, 44);
    EXPECT_EQ(prompts.endedWith, 1);
    ASSERT_TRUE(exchange->waitForReceived(8, 5s));
    EXPECT_EQ(line(), NormalOn);
    EXPECT_FALSE(program->link().serial().PortOpen());
    EXPECT_FALSE(monitor().Daverur_Timer.isActive());
}

TEST_F(MonitorEndToEnd, AnUnpluggedLineTakesTheErrorPathAndEndsInOrder)
{
    QTest::mouseClick(window().Capture, Qt::LeftButton); // the dialog is cancelled: today's file
    ASSERT_EQ(program->capture().CaptureOn, -1);
    exchange.reset();
    ASSERT_TRUE(waitFor([&] { return prompts.endedWith.has_value(); }));
    ASSERT_FALSE(prompts.messages.empty());
    EXPECT_EQ(prompts.messages.back().title, "Fatal !");
    EXPECT_EQ(captureLines("15-12-26.log").mid(3),
              QStringList({" ", "==== End (ERROR) 15-12-26.log (12-15-2026/09:30:00)"}));
}

TEST_F(MonitorEndToEnd, AnEventWhoseDataGroupComesWithTheNextReadIsNotLost)
{
    monitor().Daverur_Timer.stop();
    const QByteArray lift = toQBytes(fr::hook(6, 1));
    arrive(lift.left(5));
    tickOnce();
    EXPECT_TRUE(rowShows(6, 0, "")) << "decoded before its data arrived";
    arrive(lift.mid(5));
    tickOnce();
    EXPECT_TRUE(rowShows(6, 1, ""));
}

TEST_F(MonitorEndToEnd, AHeaderWithoutDataIsDroppedWhenTheLineFallsSilent)
{
    monitor().Daverur_Timer.stop();
    const QByteArray lift = toQBytes(fr::hook(6, 1));
    arrive(lift.left(4));
    tickOnce();
    EXPECT_EQ(program->link().keptByteCount(), 4);
    tickOnce();
    EXPECT_EQ(program->link().keptByteCount(), 0);
    arrive(lift.mid(4));
    tickOnce();
    EXPECT_TRUE(rowShows(6, 0, ""));
}

TEST_F(MonitorEndToEnd, ASleepClickInsideATickIsNotUndone)
{
    monitor().Daverur_Timer.stop();
    arrive(toQBytes(fr::hook(2, 1)));
    // Delivered by the read's wait, in the middle of the tick.
    QTimer::singleShot(0, window().Sleep_Button, [this] { window().Sleep_Button->click(); });
    monitor().tick();
    EXPECT_EQ(monitor().Sleeping, 1);
    EXPECT_FALSE(monitor().Daverur_Timer.isActive());
    EXPECT_TRUE(prompts.messages.empty());
    for (int r = 0; r < 8; ++r)
        EXPECT_TRUE(rowShows(r, 0, "")) << "row " << r;
}

TEST_F(MonitorEndToEnd, AnExitClickInsideATickEndsItQuietly)
{
    monitor().Daverur_Timer.stop();
    arrive(toQBytes(fr::hook(2, 1)));
    QTimer::singleShot(0, window().Command1, [this] { window().Command1->click(); });
    monitor().tick();
    EXPECT_TRUE(monitor().ending());
    EXPECT_FALSE(monitor().Daverur_Timer.isActive());
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_FALSE(prompts.endedWith.has_value());
}

class Watchdog : public MonitorEndToEnd {
protected:
    void SetUp() override
    {
        MonitorEndToEnd::SetUp();
        monitor().Daverur_Timer.stop();
    }
    int ticksUntilReinitialised(int limit, const std::function<void(int)> &beforeTick = {})
    {
        for (int tick = 1; tick <= limit; ++tick) {
            if (beforeTick)
                beforeTick(tick);
            monitor().tick();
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
    EXPECT_FLOAT_EQ(monitor().WatchdogSeconds, 1.0f);
    EXPECT_TRUE(monitor().Daverur_Timer.isActive());
}

TEST_F(Watchdog, AfterActivateItCountsFromZero)
{
    QTest::mouseClick(window().Sleep_Button, Qt::LeftButton);
    QTest::mouseClick(window().Sleep_Button, Qt::LeftButton);
    monitor().Daverur_Timer.stop();
    exchange->clearReceived();
    EXPECT_EQ(ticksUntilReinitialised(100), 96);
}

TEST_F(Watchdog, TrafficKeepsItQuiet)
{
    // An event every tenth tick: the line is never silent for long.
    const int reinitialisedAt = ticksUntilReinitialised(200, [&](int tick) {
        if (tick % 10 == 0) {
            exchange->sendEvent(fr::event(3, 0, 0, 0));
            exchange->waitUntilSent(5s);
            waitFor([&] { return program->link().serial().InBufferCount() >= 8; }, 5000);
        }
    });
    EXPECT_EQ(reinitialisedAt, 0);
}

} // namespace
