#include "ProgramFixture.h"

#include "CaptureLog.h"
#include "Scenario.h"

#include <QProcessEnvironment>
#include <algorithm>
#include <thread>

namespace {

struct NoLossRun {
    const char *name;
    ordelsim::Pacing pacing;
    int calls;
    bool long_;
    bool noisy = false;
};

// An office day of random calls played into the running program: every finished call
// must come out as its capture line, none lost, none misdecoded, and the rows must end
// idle. Flooding fills the read buffer on most ticks; line rate splits frames at the
// tick boundaries, byte by byte or in a FIFO's groups; a noisy day puts stray bytes
// between the messages, also while calls dial. The thousand calls at line rate take
// two minutes and run with DAVERUR_LONG_TESTS=1.
class NoLoss : public ProgramFixture, public ::testing::WithParamInterface<NoLossRun> {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        ordelsim::Options options;
        options.pacing = GetParam().pacing;
        exchange = ordelsim::Exchange::createPty(options);
        env.serialDevice = QString::fromStdString(exchange->devicePath());
    }
};

TEST_P(NoLoss, EveryCallComesOutAsItWasPlayed)
{
    if (GetParam().long_ && qEnvironmentVariable("DAVERUR_LONG_TESTS") != "1")
        GTEST_SKIP() << "set DAVERUR_LONG_TESTS=1 to run it";
    const int calls = GetParam().calls;

    ASSERT_TRUE(start("-capture"));
    ASSERT_TRUE(exchange->waitForDiagMode(true, 10s));

    const ordelsim::Scenario day = ordelsim::OfficeDay(20261215, GetParam().noisy).nextCalls(calls);
    ordelsim::RunOptions run;
    run.timeScale = 0;
    run.sendTimeout = std::chrono::minutes(10);
    ordelsim::RunResult result;
    std::atomic<bool> played = false;
    // The program runs on this thread; the scenario plays on its own.
    std::thread player([&] {
        result = ordelsim::runScenario(*exchange, day, run);
        played = true;
    });
    const bool done = waitFor([&] { return played && takenInEverything(); }, 15 * 60 * 1000);
    player.join();
    ASSERT_TRUE(done);

    ASSERT_EQ(result.status, ordelsim::RunResult::Status::Finished);
    EXPECT_TRUE(result.allSent);
    EXPECT_EQ(result.eventsDropped, 0u);
    ASSERT_EQ(result.calls.size(), static_cast<std::size_t>(calls));

    QStringList expected;
    for (const ordelsim::PlayedCall &call : result.calls) {
        ASSERT_TRUE(call.finished);
        if (call.digits.empty() || call.digits == "-")
            continue; // a call without digits leaves no line
        const int row = call.extension - 21;
        expected << expectedCallLine(row, fixtureDescription(row), clock.now(), 0, QString::fromStdString(call.digits));
    }
    QStringList written = captureLines("15-12-26.log").mid(3);
    ASSERT_GT(expected.size(), calls * 9 / 10);
    // Calls on different extensions overlap, so lines come in the order the calls ended.
    std::sort(expected.begin(), expected.end());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, expected);
    for (int r = 0; r < 8; ++r)
        EXPECT_TRUE(rowShows(r, 0, "")) << "row " << r;
    EXPECT_TRUE(prompts.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Days, NoLoss,
                         ::testing::Values(NoLossRun{"ThousandCallsFlooded", ordelsim::Pacing::Flood, 1000, false},
                                           NoLossRun{"ThousandNoisyCallsFlooded", ordelsim::Pacing::Flood, 1000, false, true},
                                           NoLossRun{"HundredFiftyCallsAtLineRate", ordelsim::Pacing::LineRate, 150, false},
                                           NoLossRun{"HundredFiftyNoisyCallsAtLineRate", ordelsim::Pacing::LineRate, 150, false, true},
                                           NoLossRun{"HundredFiftyNoisyCallsFromAFifo", ordelsim::Pacing::Fifo, 150, false, true},
                                           NoLossRun{"ThousandCallsAtLineRate", ordelsim::Pacing::LineRate, 1000, true},
                                           NoLossRun{"ThousandNoisyCallsAtLineRate", ordelsim::Pacing::LineRate, 1000, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
