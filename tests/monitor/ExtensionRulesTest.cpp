/*
 * Feeds exchange events to ExtensionRules and checks the table of extensions they build up.
 * Attachments tie a digit source to a row, digits then collect in that row, and hanging up ends
 * the call and, when recording is on, hands it out as finished. Since the rules keep state between
 * events, the order of events in a test is part of what it checks. A TestClock stands in for the
 * time, so starts, ends and durations are exact.
 */
#include "ExtensionRules.h"
#include "QtPrinters.h"
#include "TestClock.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Type 4 carries the row in its second field and the state in its fourth: 1 lifts, 0 hangs up.
ExchangeEvent hook(int row, int state) { return {4, row, 0, state, {}}; }
// Type 2 ties a source to a row. Sources count from 2 here but from 0 in digit events, so
// attach(2, r) sends the digits of digit(0, ...) to row r, and attach(3, r) those of digit(1,
// ...).
ExchangeEvent attach(int source, int row) { return {2, source, row, 1, {}}; }
// The same event with a value other than 1 undoes the attachment.
ExchangeEvent release(int source, int row, int value = 0) { return {2, source, row, value, {}}; }
// The value sits in the fourth field; the third is left 0, and is read instead only after
// setDigitByte(DigitByte::Second).
ExchangeEvent digit(int source, int value) { return {6, source, 0, value, {}}; }

class Rules : public ::testing::Test {
protected:
    // Applies events in order; returns the last result.
    ExtensionRules::Result apply(std::initializer_list<ExchangeEvent> events)
    {
        // Results of the earlier events are dropped, so a test that needs one of them has to call
        // apply separately at that point.
        ExtensionRules::Result last;
        for (const ExchangeEvent &e : events)
            last = rules.apply(e, recording);
        return last;
    }
    // Has to stay above rules: members are initialised in the order they are declared, and rules
    // is built from the clock.
    TestClock clock;
    ExtensionRules rules{clock};
    // Passed along with each event, so a test sets it before the events it should apply to. While
    // it is false, a call ends without being handed on.
    bool recording = false;
};

TEST_F(Rules, LiftingShowsOffHookAndKeepsTheDigits)
{
    // Source 2 is entry 0, so the 5 lands in row 2 before its receiver is seen lifted. The lift
    // finds the row on hook and keeps it.
    const auto result = apply({attach(2, 2), digit(0, 5), hook(2, 1)});
    EXPECT_EQ(rules.row(2).hook, Hook::OffHook);
    EXPECT_EQ(rules.row(2).digits, "5");
    EXPECT_EQ(result.changedRows, std::vector<int>{2});
    EXPECT_FALSE(result.finished);
}

TEST_F(Rules, DigitsBeforeTheLiftStay)
{
    apply({attach(2, 2), digit(0, 5), hook(2, 1)});
    EXPECT_EQ(rules.row(2).digits, "5");
}

// A hang-up lost on the line must not merge two calls: the next lift starts afresh.
TEST_F(Rules, ALiftWithoutAHangUpBeforeItDropsTheOldDigits)
{
    recording = true;
    apply({attach(2, 2), hook(2, 1), digit(0, 5), digit(0, 5)});
    // Row 2 still counts as off hook with "55" when it is lifted again, so the second lift empties
    // it. The new digits come through source 3, which is entry 1, and only "7" may be left.
    apply({attach(3, 2), hook(2, 1), digit(1, 7)});
    const auto result = apply({hook(2, 0)});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.finished->digits, "7");
}

TEST_F(Rules, DigitsGoToTheRowTheirSourceIsAttachedTo)
{
    // The value 10 is dialled as 0 and 12 is written out as two characters, so 7, 10, 12 and the
    // final 0 give "70120".
    apply({attach(3, 5), digit(1, 7), digit(1, 10), digit(1, 12)});
    const auto last = apply({digit(1, 0)});
    EXPECT_EQ(rules.row(5).digits, "70120");
    EXPECT_EQ(last.digit, "0");
    EXPECT_EQ(last.changedRows, std::vector<int>{5});
    EXPECT_EQ(rules.rowOfSource(1), 5);
    // The call has a start although no hook event came for row 5: a lift is not needed for it.
    EXPECT_EQ(rules.callStart(5), clock.now());
    // Digits must not leak into a neighbour when the source is mapped to its row.
    for (int r = 0; r < 8; ++r) {
        if (r != 5) {
            EXPECT_TRUE(rules.row(r).digits.isEmpty()) << "row " << r;
        }
    }
}

TEST_F(Rules, OldFirmwareTakesTheDigitFromTheSecondByte)
{
    rules.setDigitByte(DigitByte::Second);
    // The fourth field is 0 in both events, so reading the wrong one would give "00"; the third
    // gives 9, and 10 becomes 0.
    apply({attach(4, 1), {6, 2, 9, 0, {}}, {6, 2, 10, 0, {}}});
    EXPECT_EQ(rules.row(1).digits, "90");
}

TEST_F(Rules, SourcesOutsideTwoToFourAreIgnored)
{
    // Only the first attachment counts. The other two name row 4, which therefore gets no start,
    // and source 5 does not become entry 3.
    apply({attach(3, 6), attach(1, 4), attach(5, 4)});
    EXPECT_EQ(rules.rowOfSource(1), 6);
    EXPECT_FALSE(rules.callStart(4).has_value());
    EXPECT_FALSE(rules.rowOfSource(3).has_value());
}

TEST_F(Rules, RowZeroIsARowLikeAnyOther)
{
    // Guards against taking row 0 for "not attached": rowOfSource returns an optional, so 0 is a
    // real answer and only an empty one means no row.
    const auto result = apply({attach(4, 0), digit(2, 8)});
    EXPECT_EQ(rules.rowOfSource(2), 0);
    EXPECT_EQ(rules.row(0).digits, "8");
    EXPECT_EQ(result.changedRows, std::vector<int>{0});
}

// A digit source's attachment may have come before a start or a restart, or it was
// released: its digits belong to no extension, whichever one the exchange means.
struct SourceWithoutRow {
    const char *name;
    // Applied first, to bring the source into the state the row's name describes.
    std::vector<ExchangeEvent> before;
    int source; // of the digits that follow
};

// Takes the parameter through WithParamInterface because Rules already derives from testing::Test;
// TestWithParam would bring in that base a second time.
class DigitsWithoutRow : public Rules, public ::testing::WithParamInterface<SourceWithoutRow> {};

TEST_P(DigitsWithoutRow, GoToNoExtensionAndAreToldOnce)
{
    recording = true;
    for (const ExchangeEvent &e : GetParam().before)
        rules.apply(e, recording);
    // Puts one extension off hook, so digits handed by mistake to whoever is on the phone would
    // show up in row 0.
    rules.apply(hook(0, 1), recording);
    const auto first = rules.apply(digit(GetParam().source, 3), recording);
    const auto second = rules.apply(digit(GetParam().source, 4), recording);
    EXPECT_FALSE(rules.rowOfSource(GetParam().source).has_value());
    EXPECT_TRUE(first.rejected.contains(QStringLiteral("no extension is attached")))
        << first.rejected.toStdString();
    EXPECT_FALSE(first.toldBefore);
    // The refusal is repeated word for word; only toldBefore tells the caller that this spell was
    // already reported.
    EXPECT_EQ(second.rejected, first.rejected);
    EXPECT_TRUE(second.toldBefore);
    for (const auto &result : {first, second}) {
        EXPECT_TRUE(result.changedRows.empty());
        EXPECT_TRUE(result.digit.isEmpty());
    }
    for (int r = 0; r < 8; ++r)
        EXPECT_TRUE(rules.row(r).digits.isEmpty()) << "row " << r;
    // The lifted row 0 hangs up with nothing dialled: no call, no end time.
    const auto hangUp = rules.apply(hook(0, 0), recording);
    // Also shows that the refused digits are not kept anywhere: had row 0 received them, recording
    // is on and this hang-up would hand out a call.
    EXPECT_FALSE(hangUp.finished);
    EXPECT_FALSE(rules.callEnd(0).has_value());
}

// A release with value 7 works like one with 0. In AttachedOnlyAsItsNeighbour source 3 feeds entry
// 1, so entry 0 still has no row.
INSTANTIATE_TEST_SUITE_P(
    Sources, DigitsWithoutRow,
    ::testing::Values(SourceWithoutRow{"NeverAttached", {}, 0},
                      SourceWithoutRow{"Released", {attach(2, 6), release(2, 6)}, 0},
                      SourceWithoutRow{"ReleasedWithAnotherValue", {attach(4, 3), release(4, 3, 7)}, 2},
                      SourceWithoutRow{"AttachedOnlyAsItsNeighbour", {attach(3, 5)}, 0},
                      // Only sources 2..4 are ever attached, as entries 0..2.
                      SourceWithoutRow{"BeyondTheAttachedOnes", {attach(2, 1), attach(3, 2), attach(4, 3)}, 3},
                      SourceWithoutRow{"TheLastOne", {}, 60}),
    [](const auto &info) { return std::string(info.param.name); });

// Once attached again, a source's digits count, and its next spell without a row is told
// anew.
TEST_F(Rules, AnAttachmentEndsTheSilenceAboutItsSource)
{
    // The second digit is already a repeat, so the silence is in force before the attachment
    // arrives.
    apply({digit(0, 1), digit(0, 1)});
    const auto attached = apply({attach(2, 5), digit(0, 2)});
    EXPECT_TRUE(attached.rejected.isEmpty());
    EXPECT_EQ(rules.row(5).digits, "2");
    // The release leaves row 5 its "2", and the 3 that follows is refused as news again, with
    // toldBefore false.
    const auto afterRelease = apply({release(2, 5), digit(0, 3)});
    EXPECT_FALSE(afterRelease.rejected.isEmpty());
    EXPECT_FALSE(afterRelease.toldBefore);
    EXPECT_EQ(rules.row(5).digits, "2");
}

// The digits of a call that was going on across a restart are no one's: the extension
// whose source takes over next does not inherit them.
TEST_F(Rules, DigitsOfAnUnseenAttachmentDoNotRunIntoTheNextCall)
{
    recording = true;
    // Row 4 is seen lifted but its attachment is not, so 3, 4 and 5 are refused. If they were held
    // for entry 0, the next call on row 0 would come out as "345777".
    apply({hook(4, 1), digit(0, 3), digit(0, 4), digit(0, 5), hook(4, 0), release(2, 4)});
    apply({attach(2, 0), hook(0, 1), digit(0, 7), digit(0, 7), digit(0, 7)});
    const auto result = apply({hook(0, 0)});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.finished->row, 0);
    EXPECT_EQ(result.finished->digits, "777");
}

TEST_F(Rules, HangingUpWithoutDigitsOnlyChangesThePicture)
{
    // Recording is on, so the missing call is due to the empty digits and not to the switch.
    recording = true;
    const auto result = apply({hook(3, 1), hook(3, 0)});
    EXPECT_EQ(rules.row(3).hook, Hook::OnHook);
    EXPECT_FALSE(rules.callEnd(3).has_value());
    EXPECT_FALSE(result.finished);
}

TEST_F(Rules, HangingUpEndsTheCallAndClearsTheDigits)
{
    apply({attach(2, 4), hook(4, 1), digit(0, 1), digit(0, 2)});
    // Moves the time on, so that the end checked below can be told from the start.
    clock.advance(42);
    const auto result = apply({hook(4, 0)});
    EXPECT_EQ(rules.row(4).digits, "");
    // The end time is kept even though the digits are gone and the call is not handed on.
    EXPECT_EQ(rules.callEnd(4), clock.now());
    // Calls are not recorded: nothing is handed on.
    EXPECT_FALSE(result.finished);
}

TEST_F(Rules, ARecordedCallCarriesItsStartEndAndDigits)
{
    recording = true;
    // Taken before the events; the clock stands still until the advance, so attachment, lift and
    // digits share this moment.
    const QDateTime start = clock.now();
    apply({attach(2, 4), hook(4, 1), digit(0, 1), digit(0, 2)});
    clock.advance(3725);
    const auto result = apply({hook(4, 0)});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.finished->row, 4);
    EXPECT_EQ(result.finished->start, start);
    EXPECT_EQ(result.finished->end, clock.now());
    EXPECT_EQ(result.finished->seconds, 3725);
    EXPECT_EQ(result.finished->digits, "12");
}

TEST_F(Rules, ACallOverMidnightCountsOverIt)
{
    recording = true;
    // Ten seconds before midnight and twenty after it make 30; a duration worked out from the time
    // of day alone would come out negative.
    clock.set(QDateTime(QDate(2026, 12, 15), QTime(23, 59, 50)));
    apply({attach(2, 1), hook(1, 1), digit(0, 5)});
    clock.set(QDateTime(QDate(2026, 12, 16), QTime(0, 0, 20)));
    const auto result = apply({hook(1, 0)});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.finished->seconds, 30);
}

// The wall clock is stepped or changes to or from summer time during a call: the start
// keeps the wall-clock time it had, the duration is what really passed.
struct ClockCase {
    const char *name;
    QDateTime start;        // on the wall clock
    // Whole seconds are counted and the rest dropped: 8600 ms is expected as 8.
    qint64 passedMs;        // steady time until the hang-up
    QDateTime wallAtTheEnd; // what the wall clock then shows
    qint64 seconds;
};

// Does not build on Rules, since each row needs a clock that begins at its own start time.
class CallDuration : public ::testing::TestWithParam<ClockCase> {};

TEST_P(CallDuration, IsTheTimeThatPassedWhateverTheWallClockDid)
{
    const ClockCase &c = GetParam();
    TestClock clock(c.start);
    ExtensionRules rules(clock);
    rules.apply(attach(2, 3), true);
    rules.apply(hook(3, 1), true);
    rules.apply(digit(0, 7), true);
    clock.advanceMs(c.passedMs);
    // Set last, after the steady time has passed, so the hang-up sees exactly this wall-clock
    // time.
    clock.stepWall(c.wallAtTheEnd);
    const auto result = rules.apply(hook(3, 0), true);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.finished->start, c.start);
    EXPECT_EQ(result.finished->seconds, c.seconds);
}

// A moment of universal time as the clocks in Berlin show it: unambiguous also in the
// hour that comes twice.
QDateTime inBerlin(const QDateTime &utc)
{
    // Going through universal time settles which of the two hours is meant; a local 02:30 on that
    // night could be either. Needs Europe/Berlin in the system's time zone data.
    return utc.toTimeZone(QTimeZone("Europe/Berlin"));
}

// In SteppedBackAnHour the wall clock runs from 09:00:00 to 08:00:08, a difference of -3592 s, yet
// 8 is expected. LongerThanADay is 26 * 3600 + 5 = 93605 s and shows that a duration does not wrap
// at a day.
INSTANTIATE_TEST_SUITE_P(
    Clocks, CallDuration,
    ::testing::Values(
        ClockCase{"SteppedBackAnHour", QDateTime(QDate(2026, 12, 15), QTime(9, 0, 0)), 8600,
                  QDateTime(QDate(2026, 12, 15), QTime(8, 0, 8)), 8},
        ClockCase{"SteppedForwardByNtp", QDateTime(QDate(1970, 1, 1), QTime(0, 0, 40)), 12000,
                  QDateTime(QDate(2026, 12, 15), QTime(9, 30, 0)), 12},
        // 02:59:50 summer time, then 02:00:16 winter time (the hour 2 comes twice).
        ClockCase{"SummerTimeEnds", inBerlin(QDateTime(QDate(2026, 10, 25), QTime(0, 59, 50), Qt::UTC)), 26000,
                  inBerlin(QDateTime(QDate(2026, 10, 25), QTime(1, 0, 16), Qt::UTC)), 26},
        // 01:59:50 winter time, then 03:00:16 summer time.
        ClockCase{"SummerTimeBegins", inBerlin(QDateTime(QDate(2026, 3, 29), QTime(0, 59, 50), Qt::UTC)), 26000,
                  inBerlin(QDateTime(QDate(2026, 3, 29), QTime(1, 0, 16), Qt::UTC)), 26},
        ClockCase{"LongerThanADay", QDateTime(QDate(2026, 12, 15), QTime(9, 0, 0)), (26 * 3600 + 5) * 1000,
                  QDateTime(QDate(2026, 12, 16), QTime(11, 0, 5)), 26 * 3600 + 5},
        ClockCase{"AcrossMidnight", QDateTime(QDate(2026, 12, 15), QTime(23, 59, 50)), 30000,
                  QDateTime(QDate(2026, 12, 16), QTime(0, 0, 20)), 30}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Rules, TypeThreeAndUnknownTypesChangeNothing)
{
    // Their fields would be valid as an attachment or a hook event, so a rule that overlooked the
    // type would change a row. They are passed over without a refusal, unlike known types with
    // values out of range.
    for (const ExchangeEvent &e : {ExchangeEvent{3, 2, 1, 1, {}}, ExchangeEvent{9, 2, 1, 1, {}}, ExchangeEvent{0, 0, 0, 0, {}}}) {
        const auto result = rules.apply(e, true);
        EXPECT_TRUE(result.changedRows.empty());
        EXPECT_TRUE(result.rejected.isEmpty());
    }
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(rules.row(r), ExtensionRow{});
}

TEST_F(Rules, BlankingKeepsSourcesAndTimes)
{
    apply({attach(2, 3), hook(3, 1), digit(0, 4)});
    // Resets the visible row, hook and digits alike, but not the attachment, so later digits of
    // entry 0 would still reach row 3.
    rules.blankRows();
    EXPECT_EQ(rules.row(3), ExtensionRow{});
    EXPECT_EQ(rules.rowOfSource(0), 3);
    EXPECT_TRUE(rules.callStart(3).has_value());
}

struct BadEvent {
    const char *name;
    std::vector<ExchangeEvent> before;
    // The one that must be refused; the events before it are there to give it something it could
    // damage.
    ExchangeEvent event;
};

class RulesRejecting : public Rules, public ::testing::WithParamInterface<BadEvent> {};

// A value outside the tables is refused and changes nothing at all.
TEST_P(RulesRejecting, ValuesOutsideTheTablesAreRefusedWholly)
{
    recording = true;
    for (const ExchangeEvent &e : GetParam().before)
        rules.apply(e, recording);
    // Copied after the preparing events, so the comparisons below see only what the refused event
    // did.
    const ExtensionRules before = rules;
    const auto result = rules.apply(GetParam().event, recording);
    EXPECT_FALSE(result.rejected.isEmpty());
    EXPECT_TRUE(result.changedRows.empty());
    EXPECT_FALSE(result.finished);
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(rules.row(r), before.row(r)) << "row " << r;
    for (int s = 0; s < ExtensionRules::SourceCount; ++s)
        EXPECT_EQ(rules.rowOfSource(s), before.rowOfSource(s)) << "source " << s;
    // One more than the rows above: an attachment may name row 8, so there is a start time for it
    // though there is no row to show.
    for (int r = 0; r < 9; ++r)
        EXPECT_EQ(rules.callStart(r), before.callStart(r)) << "row " << r;
}

// The limits differ by event: hook events take rows 0 to 7, attachments 0 to 8. In
// DigitSourceOnRowEight the attachment is therefore accepted and the digit is what gets refused,
// as row 8 has no place for digits. HookStateTwo has a digit in row 1, so treating state 2 as a
// hang-up would be noticed by its loss.
INSTANTIATE_TEST_SUITE_P(
    Events, RulesRejecting,
    ::testing::Values(BadEvent{"HookRowEight", {}, hook(8, 1)}, BadEvent{"HookRowFarOut", {}, hook(200, 0)},
                      BadEvent{"HookStateTwo", {attach(2, 1), digit(0, 5)}, hook(1, 2)},
                      BadEvent{"AttachRowNine", {attach(2, 3)}, attach(2, 9)},
                      BadEvent{"DigitSourceSixtyOne", {}, digit(61, 1)},
                      BadEvent{"DigitSourceOnRowEight", {attach(2, 8)}, digit(0, 1)},
                      BadEvent{"DigitSourceNeverAttached", {attach(2, 1), digit(0, 5)}, digit(1, 1)},
                      BadEvent{"DigitSourceReleased", {attach(2, 1), digit(0, 5), release(2, 1)}, digit(0, 1)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Rules, RowEightIsAValidAttachTarget)
{
    // The counterpart of AttachRowNine: together they fix the last row an attachment may name.
    const auto result = apply({attach(2, 8)});
    EXPECT_TRUE(result.rejected.isEmpty());
    EXPECT_EQ(rules.callStart(8), clock.now());
}

} // namespace
