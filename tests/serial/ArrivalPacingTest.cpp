// When a line read as it arrives is looked at: an event on a quiet line reported whole
// within milliseconds, a line that stays busy looked at only now and then. Times are a
// fake steady clock's; nothing waits.

#include "ArrivalPacing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// What happens on the line, and when the pacing says to look next (-1: wait for a byte).
struct Step {
    enum Kind { FirstByte, Look } kind;
    qint64 at;
    qint64 bytes = 0; // found by a look
    int next;
};

struct PacingCase {
    const char *name;
    std::vector<Step> steps;
};

class Pacing : public ::testing::TestWithParam<PacingCase> {};

TEST_P(Pacing, LooksWhenTheLineNeedsIt)
{
    ArrivalPacing pacing;
    for (const Step &s : GetParam().steps) {
        const std::optional<int> next =
            s.kind == Step::FirstByte ? std::optional<int>(pacing.firstByte(s.at)) : pacing.looked(s.at, s.bytes);
        EXPECT_EQ(next.value_or(-1), s.next) << "at " << s.at << " ms";
    }
}

using S = Step;
constexpr auto First = Step::FirstByte;
constexpr auto Look = Step::Look;

INSTANTIATE_TEST_SUITE_P(
    Lines, Pacing,
    ::testing::Values(
        // One message: its first byte at once, the rest 10 ms later, then quiet.
        PacingCase{"OneMessage", {S{First, 0, 0, 10}, S{Look, 10, 7, 10}, S{Look, 20, 0, -1}}},
        // A message begins just as a look is due: the look takes part of it, and the rest
        // is looked for 10 ms later, not after a gathering twice as long.
        PacingCase{"APartOfAMessageIsFinishedSoon",
                   {S{First, 0, 0, 10}, S{Look, 10, 12, 20}, S{Look, 30, 3, 10}, S{Look, 40, 5, 10},
                    S{Look, 50, 0, -1}}},
        // Without pause: twice as long each time, up to the longest.
        PacingCase{"ABusyLineIsGatheredUpToTheLongest",
                   {S{First, 0, 0, 10}, S{Look, 10, 9, 20}, S{Look, 30, 19, 40}, S{Look, 70, 38, 80},
                    S{Look, 150, 77, 80}, S{Look, 230, 77, 80}}},
        // A message every 25 ms: after a while the line counts as busy, and parts of
        // messages no longer bring the looks closer.
        PacingCase{"MessagesWithShortGapsBecomeABusyLine",
                   [] {
                       std::vector<Step> steps;
                       for (qint64 t = 0; t < 200; t += 25)
                           steps.insert(steps.end(), {S{First, t, 0, 10}, S{Look, t + 10, 7, 10}, S{Look, t + 20, 0, -1}});
                       steps.insert(steps.end(), {S{First, 200, 0, 10}, S{Look, 210, 7, 20}, S{Look, 230, 5, 40},
                                                  S{Look, 270, 11, 80}, S{Look, 350, 26, 80}});
                       return steps;
                   }()},
        // A quiet spell as long as the longest gathering ends the spell: the next message is
        // a new beginning.
        PacingCase{"AQuietSpellBeginsAfresh",
                   {S{First, 0, 0, 10}, S{Look, 10, 9, 20}, S{Look, 30, 19, 40}, S{Look, 70, 0, -1},
                    S{First, 150, 0, 10}, S{Look, 160, 7, 10}, S{Look, 170, 0, -1}, S{First, 300, 0, 10},
                    S{Look, 310, 3, 10}}},
        // A short gap within a busy spell keeps the spell's gathering.
        PacingCase{"AShortGapKeepsTheGathering",
                   {S{First, 0, 0, 10}, S{Look, 10, 9, 20}, S{Look, 30, 19, 40}, S{Look, 70, 0, -1},
                    S{First, 100, 0, 40}, S{Look, 140, 38, 80}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Pacing, AResetForgetsTheSpell)
{
    ArrivalPacing pacing;
    pacing.firstByte(0);
    pacing.looked(10, 9);
    pacing.looked(30, 19);
    EXPECT_EQ(pacing.looked(70, 0), std::nullopt);
    pacing.reset();
    EXPECT_EQ(pacing.firstByte(80), ArrivalPacing::ShortestMs) << "a new port is a new line";
}

} // namespace
