#include "ProgramFixture.h"

#include "CaptureLog.h"
#include "Scenario.h"

#include <QRegularExpression>

namespace {

// Stray bytes on the line, played by the simulated exchange into the running program
// that captures: between messages they cost nothing, inside a message at most that
// message, and never a call after it or the program.
class NoiseOnTheLine : public ProgramFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        ASSERT_TRUE(start("-capture"));
        ASSERT_TRUE(exchange->waitForDiagMode(true, 10s));
    }

    // Plays the script, replacing N by the burst's length, and waits until the program
    // has taken in everything.
    void playScript(QString script)
    {
        script.replace(QStringLiteral("N"), QString::number(GetParam()));
        const ordelsim::Scenario scenario = ordelsim::parseScenario(script.toStdString());
        ordelsim::RunOptions run;
        run.timeScale = 0.05;
        std::atomic<bool> played = false;
        ordelsim::RunResult result;
        std::thread player([&] {
            result = ordelsim::runScenario(*exchange, scenario, run);
            played = true;
        });
        const bool done = waitFor([&] { return played && takenInEverything(); }, 60000);
        player.join();
        ASSERT_TRUE(done);
        ASSERT_EQ(result.status, ordelsim::RunResult::Status::Finished);
    }

    QString lineOf(int row, const QString &digits)
    {
        return expectedCallLine(row, fixtureDescription(row), clock.now(), 0, digits);
    }

    QStringList calls() { return captureLines("15-12-26.log").mid(3); }

    void expectStillMonitoring()
    {
        EXPECT_TRUE(prompts.messages.empty());
        EXPECT_FALSE(prompts.endedWith.has_value());
        EXPECT_TRUE(session().cycleTimer().isActive());
        for (int r = 0; r < 8; ++r)
            EXPECT_EQ(monitor().row(r).digits, "") << "row " << r;
    }
};

TEST_P(NoiseOnTheLine, BetweenMessagesCostsNothing)
{
    playScript("noise N\n"
               "call 23 0301234 100\n"
               "sync\n"
               "noise N\n"
               // By hand, with noise between the digits of a number being dialled.
               "attach 2 24\nlift 24\ndigit 0 5\nnoise N\ndigit 0 5\nnoise N\nnoise N\ndigit 0 7\n"
               "hangup 24\nnoise N\nrelease 2 24\n"
               "call 25 12 100\n"
               "sync\n");
    EXPECT_EQ(calls(), QStringList({lineOf(2, "0301234"), lineOf(3, "557"), lineOf(4, "12")}));
    expectStillMonitoring();
}

TEST_P(NoiseOnTheLine, InsideADigitCostsAtMostThatDigit)
{
    playScript("attach 2 25\nlift 25\ndigit 0 1\n"
               "raw 03DD0600\nnoise N\nraw 83000900\n"
               "digit 0 2\nhangup 25\nrelease 2 25\n"
               "call 26 777 100\n"
               "sync\n");
    const QStringList got = calls();
    ASSERT_EQ(got.size(), 2);
    // The broken message is lost, or misread as another digit; the call keeps its line.
    EXPECT_EQ(got[0].left(50), lineOf(4, "").left(50));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^1\\d?2$")).match(got[0].mid(50).trimmed()).hasMatch())
        << got[0].toStdString();
    EXPECT_EQ(got[1], lineOf(5, "777"));
    expectStillMonitoring();
}

TEST_P(NoiseOnTheLine, InsideAHangUpCostsAtMostThatCallsLine)
{
    playScript("attach 2 25\nlift 25\ndigit 0 4\n"
               "raw 03DD0404\nnoise N\nraw 83000000\n"
               "release 2 25\n"
               "call 25 88 100\n"
               "sync\n"
               "call 26 777 100\n"
               "sync\n");
    const QStringList got = calls();
    ASSERT_GE(got.size(), 2);
    // The next call on the same extension comes out whole, without the lost call's digits.
    EXPECT_EQ(got.mid(got.size() - 2), QStringList({lineOf(4, "88"), lineOf(5, "777")}));
    expectStillMonitoring();
}

INSTANTIATE_TEST_SUITE_P(Bytes, NoiseOnTheLine, ::testing::Values(1, 2, 3, 4, 5));

} // namespace
