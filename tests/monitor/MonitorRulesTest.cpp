/*
 * Feeds hand-made events into a Monitor and checks the row state, digit map and call times that
 * result. The helpers build events, and the fixture supplies a Monitor with its link, capture log,
 * prompts and test clock, built anew for each test. A parameterized fixture on top of it covers
 * values the tables cannot hold, which must end in a DaverurError. Order within a list of events
 * matters, since an attach decides where later digits go.
 */
#include "CaptureLog.h"
#include "DaverurError.h"
#include "Monitor.h"
#include "RecordingPrompts.h"
#include "SerialLink.h"
#include "TestClock.h"

#include <gtest/gtest.h>

namespace {

using EventDecoder::Event;

// Builds an event as type, parameter and two values. A hook event has its row in the parameter and
// the new state in the last value.
Event hook(int row, int state) { return {4, row, 0, state}; }
Event attach(int source, int row) { return {2, source, row, 1}; }
Event release(int source, int row, int value = 0) { return {2, source, row, value}; }
Event digit(int source, int value) { return {6, source, 0, value}; }

class MonitorRules : public ::testing::Test {
protected:
    // With 7 a digit event's number is taken from its last value, which is where digit() puts it.
    void SetUp() override { monitor.DigitCell = 7; }
    void apply(std::initializer_list<Event> events)
    {
        for (const Event &e : events)
            monitor.apply(e);
    }
    // Declaration order matters: the later members take references to the earlier ones, so monitor
    // must come last and is destroyed first.
    RecordingPrompts prompts;
    TestClock clock;
    SerialLink link{prompts};
    CaptureLog capture{prompts, clock};
    Monitor monitor{link, capture, prompts, clock};
};

TEST_F(MonitorRules, LiftingShowsOffHookAndKeepsTheDigits)
{
    apply({attach(2, 2), digit(0, 5), hook(2, 1)});
    EXPECT_EQ(monitor.row(2).hook, 1);
    EXPECT_EQ(monitor.row(2).digits, "5");
}

TEST_F(MonitorRules, DigitsGoToTheRowTheirSourceIsAttachedTo)
{
    // Source 3 fills entry 1 of the map, so digits from source 1 land in row 5. There 10 is
    // written as "0" and 12 as "12", giving 7, 0, 12, 0 as "70120".
    apply({attach(3, 5), digit(1, 7), digit(1, 10), digit(1, 12), digit(1, 0)});
    EXPECT_EQ(monitor.row(5).digits, "70120");
    EXPECT_EQ(monitor.DigitRowMap[1], 5);
    EXPECT_EQ(monitor.CallStart[5], clock.now());
    for (int r = 0; r < 8; ++r) {
        if (r != 5) {
            EXPECT_TRUE(monitor.row(r).digits.isEmpty()) << "row " << r;
        }
    }
}

TEST_F(MonitorRules, OldStyleTakesTheDigitFromTheOtherCell)
{
    // With 6 the number comes from the third value, so 9 and 10 give "90" although the last value
    // is 0.
    monitor.DigitCell = 6;
    apply({attach(4, 1), {6, 2, 9, 0}, {6, 2, 10, 0}});
    EXPECT_EQ(monitor.row(1).digits, "90");
}

TEST_F(MonitorRules, SourcesOutsideTwoToFourAreIgnored)
{
    apply({attach(3, 6), attach(1, 4), attach(5, 4)});
    EXPECT_EQ(monitor.DigitRowMap[1], 6);
    EXPECT_FALSE(monitor.CallStart[4].has_value());
    EXPECT_EQ(monitor.DigitRowMap[3], 0);
}

TEST_F(MonitorRules, AReleasedSourceDialsIntoRowZero)
{
    // The value 7 releases just as 0 would: what is not 1 sets the entry back to row 0. Source 2
    // was never attached, so its entry is still 0 too.
    apply({attach(2, 6), release(2, 6, 7), digit(0, 3), digit(2, 4)});
    EXPECT_EQ(monitor.row(0).digits, "34");
    EXPECT_TRUE(monitor.row(6).digits.isEmpty());
}

TEST_F(MonitorRules, HangingUpWithoutDigitsOnlyChangesThePicture)
{
    apply({hook(3, 1), hook(3, 0)});
    EXPECT_EQ(monitor.row(3).hook, 0);
    EXPECT_FALSE(monitor.CallEnd[3].has_value());
}

TEST_F(MonitorRules, HangingUpEndsTheCallAndClearsTheDigits)
{
    apply({attach(2, 4), hook(4, 1), digit(0, 1), digit(0, 2)});
    // Moves the clock away from the start, so that an end equal to now() cannot be the start time
    // by accident.
    clock.advance(42);
    apply({hook(4, 0)});
    EXPECT_EQ(monitor.row(4).digits, "");
    EXPECT_EQ(monitor.CallEnd[4], clock.now());
    // Capture is off: a call that never had a start keeps none.
    apply({hook(0, 1), digit(1, 9), hook(0, 0)});
    EXPECT_TRUE(monitor.row(0).digits.isEmpty());
    EXPECT_TRUE(monitor.CallEnd[0].has_value());
    EXPECT_FALSE(monitor.CallStart[0].has_value());
}

TEST_F(MonitorRules, TypeThreeAndUnknownTypesChangeNothing)
{
    apply({{3, 2, 1, 1}, {9, 2, 1, 1}, {0, 0, 0, 0}});
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(monitor.row(r).hook, 0);
        EXPECT_TRUE(monitor.row(r).digits.isEmpty());
    }
}

struct BadEvent {
    const char *name;
    std::vector<Event> before;
    Event event;
};

// The parameter comes through WithParamInterface because TestWithParam would bring in a second
// ::testing::Test base.
class MonitorRulesFailure : public MonitorRules, public ::testing::WithParamInterface<BadEvent> {};

TEST_P(MonitorRulesFailure, ValuesOutsideTheTablesFail)
{
    // Applied outside EXPECT_THROW, so a throw from the preparation fails the test instead of
    // passing for the expected one.
    for (const Event &e : GetParam().before)
        monitor.apply(e);
    EXPECT_THROW(monitor.apply(GetParam().event), DaverurError);
}

INSTANTIATE_TEST_SUITE_P(
    Events, MonitorRulesFailure,
    ::testing::Values(BadEvent{"HookRowEight", {}, hook(8, 1)}, BadEvent{"HookRowFarOut", {}, hook(200, 0)},
                      BadEvent{"HookStateTwo", {}, hook(1, 2)}, BadEvent{"AttachRowNine", {}, attach(2, 9)},
                      BadEvent{"DigitSourceSixtyOne", {}, digit(61, 1)},
                      BadEvent{"DigitSourceOnRowEight", {attach(2, 8)}, digit(0, 1)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MonitorRules, RowEightIsAValidAttachTarget)
{
    // The attach table reaches one row further than the hooks: row 8 is accepted here, while
    // hook(8, 1) and a digit dialled into row 8 throw.
    EXPECT_NO_THROW(monitor.apply(attach(2, 8)));
    EXPECT_EQ(monitor.CallStart[8], clock.now());
}

} // namespace
