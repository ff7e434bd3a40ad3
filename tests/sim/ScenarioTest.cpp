/*
 * Takes scripts through their three stages: parsing into steps, planning into timed frames, and
 * playing over a pseudo terminal. The error, parsing and planning tests need no line and compare
 * steps, times and bytes directly. The tests on the line make a fresh exchange with a monitor at
 * its other end, run a script and compare both the bytes that arrive and the counts in the result.
 * Events go out only in diag mode, so most of these tests turn on whether and when the monitor has
 * switched.
 */
#include "MonitorEnd.h"
#include "Scenario.h"

#include <gtest/gtest.h>

#include <future>

using namespace ordelsim;
using namespace std::chrono_literals;

namespace {

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Joins the frames in planned order and drops their times, for tests where only bytes and order
// count.
Bytes wireOf(const Plan &plan)
{
    Bytes out;
    for (const PlannedAction &a : plan.actions)
        out.insert(out.end(), a.bytes.begin(), a.bytes.end());
    return out;
}

// Parses and plans in one go, so a ScenarioError from either stage reaches the caller.
Plan planOf(const std::string &script, bool oldFirmware = false)
{
    return planScenario(parseScenario(script), oldFirmware);
}

// ---- errors -------------------------------------------------------------------------

struct BadScript {
    // Becomes the gtest name, so letters and digits only, and different in each row.
    const char *name;
    const char *script;
    // Counted from 1, with blank and comment lines included.
    int line;
    // Only a part of the message; the test looks for it anywhere in the text.
    const char *reason;
};

std::ostream &operator<<(std::ostream &out, const BadScript &c)
{
    return out << c.name;
}

class ScenarioErrors : public ::testing::TestWithParam<BadScript> {};

TEST_P(ScenarioErrors, NameTheLineAndItsText)
{
    const BadScript &c = GetParam();
    try {
        planOf(c.script);
        // FAIL records the failure and returns without throwing, so the handler below does not see
        // it.
        FAIL() << "accepted: " << c.script;
    } catch (const ScenarioError &e) {
        EXPECT_EQ(e.line(), c.line);
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("line " + std::to_string(c.line) + ": \"", 0), 0u) << what;
        EXPECT_NE(what.find(c.reason), std::string::npos) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScenarioErrors,
    ::testing::Values(
        BadScript{"UnknownCommand", "wait 10\nfrobnicate 1\n", 2, "unknown command \"frobnicate\""},
        BadScript{"MissingArgument", "\n# morning\nwait\n", 3, "expected wait MS"},
        BadScript{"ExtraArgument", "lift 21 22", 1, "expected lift EXT"},
        BadScript{"ExtensionAboveRange", "lift 29", 1, "extension must be 21..28"},
        BadScript{"RowInsteadOfExtension", "hangup 3", 1, "extension must be 21..28"},
        BadScript{"AttachSourceOutOfRange", "attach 5 21", 1, "source must be 2..4"},
        BadScript{"DigitSourceOutOfRange", "digit 3 1", 1, "source must be 0..2"},
        BadScript{"DigitAboveAByte", "digit 0 256", 1, "digit must be 0..255"},
        BadScript{"NotANumber", "wait 1O0", 1, "time \"1O0\" is not a number"},
        BadScript{"NegativeWait", "wait -5", 1, "time must be 0.."},
        BadScript{"LettersInDigits", "call 21 12a", 1, "digits \"12a\" may hold only 0..9"},
        BadScript{"OddHex", "raw 03D", 1, "odd number of hex digits"},
        BadScript{"EventValueAboveAByte", "event 4 0 0 256", 1, "v2 must be 0..255"},
        BadScript{"RepeatWithoutEnd", "wait 1\nrepeat 2\nwait 5\n", 2, "repeat without end"},
        BadScript{"EndWithoutRepeat", "wait 1\nend", 2, "end without repeat"},
        BadScript{"DialWithoutAttachedSource", "dial 22 123", 1, "no source is attached to extension 22"},
        BadScript{"AttachOfAnAttachedSource", "attach 2 21\nattach 2 22", 2, "source 2 is already attached"},
        BadScript{"AttachOfASourceInACall", "call 21 1 1000\nattach 2 22", 2, "source 2 is in use by a call"},
        BadScript{"NoSourceLeftForACall", "attach 2 21\nattach 3 22\nattach 4 23\ncall 24 1", 4, "no digit source is free"}),
    [](const ::testing::TestParamInfo<BadScript> &info) { return std::string(info.param.name); });

// ---- parsing ------------------------------------------------------------------------

TEST(ScenarioParse, SkipsCommentsAndBlankLinesAndKeepsLineNumbers)
{
    const Scenario s = parseScenario("  # a comment\n\nWAIT 0x10   # sixteen\r\nevent 4 0 0 1\n");
    ASSERT_EQ(s.steps.size(), 2u);
    EXPECT_EQ(s.steps[0].kind, Step::Kind::Wait);
    EXPECT_EQ(s.steps[0].duration, 16ms);
    EXPECT_EQ(s.steps[0].line, 3);
    EXPECT_EQ(s.steps[1].kind, Step::Kind::Event);
    EXPECT_EQ(s.steps[1].line, 4);
}

// Found by fuzzing: a line of only form feeds or vertical tabs has no command.
TEST(ScenarioParse, ALineOfOtherBlanksIsBlank)
{
    const Scenario s = parseScenario("\f\f\n\v \t\nwait 5\n\f");
    ASSERT_EQ(s.steps.size(), 1u);
    EXPECT_EQ(s.steps[0].line, 3);
}

TEST(ScenarioParse, UnrollsNestedRepeats)
{
    // The outer repeat gives twice one lift and three hang-ups, eight steps in all. Repeat 0 is
    // valid and drops its body, so the lift of 28 leaves nothing.
    const Scenario s = parseScenario("repeat 2\nlift 21\nrepeat 3\nhangup 21\nend\nend\nrepeat 0\nlift 28\nend\n");
    std::string kinds;
    for (const Step &step : s.steps)
        kinds += step.kind == Step::Kind::Lift ? 'L' : 'H';
    EXPECT_EQ(kinds, "LHHHLHHH");
}

// ---- planning -----------------------------------------------------------------------

TEST(ScenarioPlan, EventsAtTheSameMomentKeepTheScriptOrder)
{
    // There is no wait in the script, so the hundred actions fall on the same moment. Ordering
    // them by time alone could mix lifts and hang-ups; even places must be lifts and odd ones
    // hang-ups.
    const Plan plan = planOf("repeat 50\nlift 21\nhangup 21\nend\n");
    ASSERT_EQ(plan.actions.size(), 100u);
    for (std::size_t i = 0; i < plan.actions.size(); ++i)
        ASSERT_EQ(plan.actions[i].bytes, frames::hook(0, i % 2 == 0 ? 1 : 0)) << "at " << i;
}

TEST(ScenarioPlan, DialUsesTheSourceAttachedToTheExtension)
{
    // Extension 24 is row 3. The dial line names no source, so the plan must remember the attach:
    // source 3 there is digit source 1.
    const Plan plan = planOf("attach 3 24\ndial 24 105\nrelease 3 24\n");
    EXPECT_EQ(toHex(wireOf(plan)),
              toHex(concat({frames::attach(3, 3), frames::digit(1, 1, false), frames::digit(1, 0, false),
                            frames::digit(1, 5, false), frames::release(3, 3)})));
    // The digits are paced, and the script goes on after the last.
    ASSERT_EQ(plan.actions.size(), 5u);
    EXPECT_EQ(plan.actions[2].at - plan.actions[1].at, kCallTiming.betweenDigits);
    // Strictly later, or the release could take the source away along with the last digit.
    EXPECT_GT(plan.actions[4].at, plan.actions[3].at);
}

TEST(ScenarioPlan, CallsWaitForAFreeSource)
{
    // A call line does not hold up the script, so the four calls ask for a source at the same
    // moment and get them in script order.
    const Plan plan = planOf("call 21 1 1000\ncall 22 2 1000\ncall 23 3 1000\ncall 24 4 1000\n");
    ASSERT_EQ(plan.calls.size(), 4u);
    EXPECT_EQ(plan.calls[0].source, 2);
    EXPECT_EQ(plan.calls[1].source, 3);
    EXPECT_EQ(plan.calls[2].source, 4);
    // Three sources only: the fourth call takes the first one that is given back.
    EXPECT_EQ(plan.calls[3].source, 2);
    // The fourth call has a free extension but no source, so its start moves behind the end of the
    // first.
    EXPECT_GT(plan.calls[3].plannedStart, plan.calls[0].plannedEnd);
}

TEST(ScenarioPlan, CallsOnOneExtensionFollowEachOther)
{
    // Here two sources are still free; it is the busy extension that makes the second call wait.
    const Plan plan = planOf("call 25 1 1000\ncall 25 2 1000\n");
    ASSERT_EQ(plan.calls.size(), 2u);
    EXPECT_GT(plan.calls[1].plannedStart, plan.calls[0].plannedEnd);
}

TEST(ScenarioPlan, SyncWaitsForTheCallsInProgress)
{
    // Without the sync the lift would be planned at the start, next to the first events of the
    // call, and would not be the last action.
    const Plan plan = planOf("call 21 1 1000\nsync\nlift 22\n");
    ASSERT_FALSE(plan.actions.empty());
    EXPECT_EQ(plan.actions.back().bytes, frames::hook(1, 1));
    EXPECT_GE(plan.actions.back().at, plan.calls[0].plannedEnd);
}

TEST(ScenarioPlan, OldFirmwareCarriesTheDigitInTheSecondByte)
{
    // The call gets source 2, digit source 0. The 7 travels as 03DD060083070000 and the 0 as
    // 03DD0600830A0000, so the zero also checks the change to 10.
    const Plan plan = planOf("call 21 70 0\n", true);
    const Bytes wire = wireOf(plan);
    const Bytes seven = frames::digit(0, 7, true);
    const Bytes zero = frames::digit(0, 0, true);
    EXPECT_NE(std::search(wire.begin(), wire.end(), seven.begin(), seven.end()), wire.end());
    EXPECT_NE(std::search(wire.begin(), wire.end(), zero.begin(), zero.end()), wire.end());
}

TEST(ScenarioPlan, NoiseNeverStartsAnEventAndRepeatsForTheSeed)
{
    Scenario s = parseScenario("noise 5000\n");
    const Bytes first = wireOf(planScenario(s));
    ASSERT_EQ(first.size(), 5000u);
    // Looks at each neighbouring pair: 03 followed by DD opens a frame, and noise holding it could
    // be read as an event.
    for (std::size_t i = 1; i < first.size(); ++i)
        ASSERT_FALSE(first[i - 1] == 0x03 && first[i] == 0xDD) << "at " << i;
    // Planning the same scenario twice must not carry random state over from the first time; only
    // another seed changes the bytes.
    EXPECT_EQ(wireOf(planScenario(s)), first);
    s.noiseSeed = 2;
    EXPECT_NE(wireOf(planScenario(s)), first);
}

// ---- playing over the line ------------------------------------------------------------

class ScenarioOnTheLine : public ::testing::Test {
protected:
    // Runs before each test, so none inherits diag mode or unread bytes. The exchange comes first
    // because the monitor opens the device path it provides.
    void SetUp() override
    {
        Options options;
        options.pacing = Pacing::Flood;
        exchange = Exchange::createPty(options);
        monitor = std::make_unique<MonitorEnd>(exchange->devicePath());
    }

    void enterDiagMode()
    {
        monitor->switchToDiagMode(exchange->options().accessCode);
        // Waits until the exchange has taken in the command, since events played before that would
        // be dropped. A failure here ends only this helper, and the test goes on.
        ASSERT_TRUE(exchange->waitForDiagMode(true, 10s));
    }

    // A scale of 0 takes the planned pauses out of the run but keeps the order of the plan.
    static RunOptions fast()
    {
        RunOptions o;
        o.timeScale = 0;
        return o;
    }

    // Members are destroyed in reverse order, so the monitor closes its descriptor before the
    // exchange goes.
    std::unique_ptr<Exchange> exchange;
    std::unique_ptr<MonitorEnd> monitor;
};

TEST_F(ScenarioOnTheLine, TwoOverlappingCallsInterleaveOnTheWire)
{
    enterDiagMode();
    const RunResult r = runScenario(*exchange, parseScenario("waitdiag 10000\n"
                                                             "call 21 12 1000\n"
                                                             "wait 200\n"
                                                             "call 22 05 500\n"),
                                    fast());
    ASSERT_EQ(r.status, RunResult::Status::Finished);
    EXPECT_TRUE(r.allSent);

    // The second call starts while the first dials and ends before the first hangs up.
    const Bytes expected = concat({
        frames::attach(2, 0), frames::hook(0, 1),
        frames::attach(3, 1), frames::hook(1, 1),
        frames::digit(0, 1, false), frames::digit(0, 2, false),
        frames::digit(1, 0, false), frames::digit(1, 5, false),
        frames::hook(1, 0), frames::release(3, 1),
        frames::hook(0, 0), frames::release(2, 0),
    });
    // Reads exactly the twelve expected frames, 96 bytes; the next line then shows that nothing
    // follows them.
    EXPECT_EQ(toHex(monitor->read(expected.size())), toHex(expected));
    EXPECT_TRUE(monitor->readUntilQuiet(200ms).empty());

    ASSERT_EQ(r.calls.size(), 2u);
    EXPECT_EQ(r.calls[0].extension, 21);
    EXPECT_EQ(r.calls[0].digits, "12");
    EXPECT_EQ(r.calls[0].source, 2);
    EXPECT_EQ(r.calls[1].extension, 22);
    EXPECT_EQ(r.calls[1].digits, "05");
    EXPECT_EQ(r.calls[1].source, 3);
    for (const PlayedCall &c : r.calls) {
        EXPECT_TRUE(c.finished);
        EXPECT_EQ(c.droppedEvents, 0);
        // Equal times are allowed, as without pauses a call may start and end at the same instant.
        EXPECT_LE(c.started, c.ended);
    }
    // Six events a call: attach, lift, two digits, hang-up and release.
    EXPECT_EQ(r.eventsQueued, 12u);
    EXPECT_EQ(r.eventsDropped, 0u);
}

TEST_F(ScenarioOnTheLine, OutsideDiagModeOnlyRawBytesGoOut)
{
    const RunResult r = runScenario(*exchange, parseScenario("lift 21\nraw 01 02\ncall 22 1 0\n"), fast());
    // Dropped events do not make a run fail; they only show in the counts. The raw bytes go out
    // but are not counted as queued events.
    ASSERT_EQ(r.status, RunResult::Status::Finished);
    EXPECT_EQ(monitor->readUntilQuiet(), (Bytes{0x01, 0x02}));
    EXPECT_EQ(r.eventsQueued, 0u);
    EXPECT_EQ(r.eventsDropped, 6u); // the lift and the five events of the call
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].droppedEvents, 5);
}

TEST_F(ScenarioOnTheLine, WaitDiagHoldsTheScriptUntilTheMonitorSwitches)
{
    // runScenario blocks until the script is done, so it runs on a thread of its own while the
    // test plays the monitor.
    auto run = std::async(std::launch::async, [&] {
        return runScenario(*exchange, parseScenario("waitdiag\nlift 23\n"));
    });
    std::this_thread::sleep_for(100ms);
    // A wait of 0 ms only asks for the state: the run must still be held by waitdiag.
    EXPECT_EQ(run.wait_for(0ms), std::future_status::timeout);
    monitor->switchToDiagMode(exchange->options().accessCode);

    // The limit turns a run that never wakes into a failed test instead of a hang here.
    ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(run.get().status, RunResult::Status::Finished);
    EXPECT_EQ(monitor->read(8), frames::hook(2, 1));
}

TEST_F(ScenarioOnTheLine, WaitDiagGivesUpAfterItsTime)
{
    const RunResult r = runScenario(*exchange, parseScenario("waitdiag 100\nlift 21\n"));
    EXPECT_EQ(r.status, RunResult::Status::DiagTimeout);
    // The lift after the timeout is not even tried; had it been, it would count as dropped.
    EXPECT_EQ(r.eventsQueued + r.eventsDropped, 0u);
}

TEST_F(ScenarioOnTheLine, StopEndsARunInTheMiddleOfAWait)
{
    enterDiagMode();
    // The run refers to stop and options, so both are declared before its future. That future is
    // destroyed first and waits for the thread.
    std::atomic<bool> stop{false};
    RunOptions options;
    options.stop = &stop;
    auto run = std::async(std::launch::async, [&] {
        return runScenario(*exchange, parseScenario("call 21 123 600000\nwait 600000\nlift 22\n"), options);
    });
    // The first frame proves that the run has begun, so the stop comes in the middle and not
    // before the start.
    ASSERT_EQ(monitor->read(8), frames::attach(2, 0)); // the call is under way
    stop = true;

    // The script would take 600 seconds and more. Ending within 20 shows that stop breaks into a
    // wait and is not only looked at between steps.
    ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
    const RunResult r = run.get();
    EXPECT_EQ(r.status, RunResult::Status::Stopped);
    // A call cut short is still listed, but as unfinished.
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_FALSE(r.calls[0].finished);
}

} // namespace
