/*
 * Checks the generated office day from three sides: as script text, as steps and as planned wire
 * bytes. Equal seeds must give equal text, noise must leave the calls alone, and dialled numbers
 * must make sense. The last test replays the planned frames for several seeds and keeps its own
 * record of hooks and sources, so a plan that uses a source wrongly fails at the frame concerned.
 */
#include "Scenario.h"

#include <gtest/gtest.h>

#include <map>

using namespace ordelsim;

namespace {

TEST(OfficeDay, IsTheSameDayForTheSameSeed)
{
    const std::string day = formatScenario(officeDay(7, 50));
    EXPECT_EQ(formatScenario(officeDay(7, 50)), day);
    EXPECT_NE(formatScenario(officeDay(8, 50)), day);
    // Batches continue the day rather than repeat it.
    OfficeDay batches(7);
    // The first 50 calls of a fresh generator are the same day as officeDay(7, 50); the next 50
    // must differ, which shows that the generator keeps its state between batches.
    EXPECT_EQ(formatScenario(batches.nextCalls(50)), day);
    EXPECT_NE(formatScenario(batches.nextCalls(50)), day);
}

TEST(OfficeDay, ANoisyDayHasTheCallsOfTheQuietOne)
{
    const Plan quiet = planScenario(officeDay(5, 60));
    // Same seed and number of calls as the quiet day. If noise used up random numbers meant for
    // the calls, or moved the clock, the comparison below would fail.
    const Scenario noisyDay = OfficeDay(5, true).nextCalls(60);
    const Plan noisy = planScenario(noisyDay);
    // Has to stop the test on a mismatch, as the loop indexes both lists by the size of one.
    ASSERT_EQ(noisy.calls.size(), quiet.calls.size());
    for (std::size_t i = 0; i < quiet.calls.size(); ++i) {
        EXPECT_EQ(noisy.calls[i].extension, quiet.calls[i].extension);
        EXPECT_EQ(noisy.calls[i].digits, quiet.calls[i].digits);
        EXPECT_EQ(noisy.calls[i].plannedStart, quiet.calls[i].plannedStart);
    }
    int bursts = 0;
    for (const Step &step : noisyDay.steps) {
        if (step.kind == Step::Kind::Noise) {
            ++bursts;
            EXPECT_GE(step.value, 1);
            EXPECT_LE(step.value, 5);
        }
    }
    EXPECT_GT(bursts, 30) << "most pauses carry noise";
}

TEST(OfficeDay, WritesBackAsAScriptThatReadsTheSame)
{
    const std::string day = formatScenario(officeDay(3, 40));
    EXPECT_EQ(formatScenario(parseScenario(day)), day);
}

TEST(OfficeDay, DialsPlausibleNumbers)
{
    int internal = 0;
    int external = 0;
    for (const Step &s : officeDay(11, 300).steps) {
        if (s.kind != Step::Kind::Call)
            continue;
        ASSERT_GE(s.extension, 21);
        ASSERT_LE(s.extension, 28);
        EXPECT_GT(s.duration.count(), 0);
        // A leading 0 marks an outside number, and it counts in the length: 3 to 12 characters
        // with it.
        if (s.digits[0] == '0') {
            ++external;
            EXPECT_GE(s.digits.size(), 3u) << s.digits;
            EXPECT_LE(s.digits.size(), 12u) << s.digits;
        } else {
            ++internal;
            const int other = std::stoi(s.digits);
            // An inside call goes to one of the eight extensions, but not to the caller's own.
            EXPECT_TRUE(other >= 21 && other <= 28 && other != s.extension) << s.extension << " dials " << s.digits;
        }
    }
    EXPECT_GT(internal, 0);
    EXPECT_GT(external, 0);
}

// Replays the planned wire as the monitor would see it and checks the sources: attached
// only while free, dialled only while attached to a lifted extension, released by the
// extension that had them.
class OfficeDaySources : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(OfficeDaySources, AreReleasedBeforeTheyAreUsedAgain)
{
    const Plan plan = planScenario(officeDay(GetParam(), 300));
    std::map<int, int> attachedRow;  // source 2..4 -> row
    // A row not seen yet reads as 0, on the hook, so its first hook event has to be a lift.
    std::map<int, int> hook;         // row -> state
    std::size_t mostAtOnce = 0;
    for (const PlannedAction &a : plan.actions) {
        ASSERT_EQ(a.bytes.size(), 8u);
        // Bytes 0, 1 and 4 are the fixed 03, DD and 83. Attaching source 2 to row 0 is
        // 03DD020283000100, which gives type 2, param 2, v1 0 and v2 1.
        const int type = a.bytes[2], param = a.bytes[3], v1 = a.bytes[5], v2 = a.bytes[6];
        if (type == 2 && v2 == 1) {
            ASSERT_EQ(attachedRow.count(param), 0u) << "source " << param << " attached twice at " << a.at.count();
            attachedRow[param] = v1;
            mostAtOnce = std::max(mostAtOnce, attachedRow.size());
        } else if (type == 2) {
            ASSERT_EQ(attachedRow.count(param), 1u) << "source " << param << " released while free";
            EXPECT_EQ(attachedRow[param], v1);
            // The hang-up must come first in the plan, even where both have the same time.
            EXPECT_EQ(hook[v1], 0) << "released before the hang-up";
            attachedRow.erase(param);
        } else if (type == 4) {
            ASSERT_NE(hook[param], v2) << "row " << param << " changed to the state it had";
            hook[param] = v2;
        } else if (type == 6) {
            // Digit events count sources from 0 and attach events from 2, so a digit on source 0
            // belongs to attached source 2.
            ASSERT_EQ(attachedRow.count(param + 2), 1u) << "digit on a free source";
            EXPECT_EQ(hook[attachedRow[param + 2]], 1) << "digit on an extension on the hook";
        } else {
            FAIL() << "unexpected event type " << type;
        }
    }
    EXPECT_TRUE(attachedRow.empty());
    EXPECT_EQ(mostAtOnce, 3u) << "a busy day uses all three sources at some time";
    EXPECT_EQ(plan.calls.size(), 300u);
}

// Each seed is a separate day of 300 calls and shows up as its own test.
INSTANTIATE_TEST_SUITE_P(Seeds, OfficeDaySources, ::testing::Values(1u, 2u, 42u, 20240607u));

} // namespace
