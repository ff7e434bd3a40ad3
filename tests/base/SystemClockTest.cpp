// The system clock's two faces: the wall clock, which NTP or a person may step, and the
// steady clock that call durations are measured with, which must not follow it.
//
// This program's own clock_gettime and gettimeofday come before the C library's, so the
// wall clock seen by everything in it (Qt and the standard library included) can be
// stepped by a test.

#include "Clock.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <dlfcn.h>
#include <sys/time.h>

namespace {

std::atomic<long long> wallStepNs{0};

} // namespace

extern "C" int clock_gettime(clockid_t id, struct timespec *ts)
{
    using ClockGetTime = int (*)(clockid_t, struct timespec *);
    static const auto real = reinterpret_cast<ClockGetTime>(dlsym(RTLD_NEXT, "clock_gettime"));
    const int result = real(id, ts);
    if (result == 0 && (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE)) {
        const long long ns = static_cast<long long>(ts->tv_sec) * 1'000'000'000 + ts->tv_nsec + wallStepNs.load();
        ts->tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        ts->tv_nsec = static_cast<long>(ns % 1'000'000'000);
    }
    return result;
}

extern "C" int gettimeofday(struct timeval *tv, void *zone)
{
    using GetTimeOfDay = int (*)(struct timeval *, void *);
    static const auto real = reinterpret_cast<GetTimeOfDay>(dlsym(RTLD_NEXT, "gettimeofday"));
    const int result = real(tv, zone);
    if (result == 0) {
        const long long us = static_cast<long long>(tv->tv_sec) * 1'000'000 + tv->tv_usec + wallStepNs.load() / 1000;
        tv->tv_sec = static_cast<time_t>(us / 1'000'000);
        tv->tv_usec = static_cast<suseconds_t>(us % 1'000'000);
    }
    return result;
}

namespace {

using namespace std::chrono;

struct Step {
    const char *name;
    hours by;
};

class WallClockStepped : public ::testing::TestWithParam<Step> {
protected:
    void TearDown() override { wallStepNs = 0; }
};

TEST_P(WallClockStepped, LeavesTheSteadyClockGoingOnAsBefore)
{
    SystemClock clock;
    const QDateTime wallBefore = clock.now();
    const qint64 steadyBefore = clock.steadyMs();
    wallStepNs = duration_cast<nanoseconds>(GetParam().by).count();
    const QDateTime wallAfter = clock.now();
    const qint64 steadyAfter = clock.steadyMs();

    // Without the step seen, the rest would prove nothing.
    ASSERT_LT(std::abs(wallBefore.secsTo(wallAfter) - duration_cast<seconds>(GetParam().by).count()), 600)
        << "the wall clock was not stepped";
    EXPECT_GE(steadyAfter, steadyBefore) << "the steady clock went back";
    EXPECT_LT(steadyAfter - steadyBefore, duration_cast<milliseconds>(minutes(10)).count())
        << "the steady clock jumped with the wall clock";
}

INSTANTIATE_TEST_SUITE_P(Steps, WallClockStepped,
                         ::testing::Values(Step{"BackAnHour", hours(-1)}, Step{"ForwardADay", hours(24)},
                                           Step{"BackAYear", hours(-24 * 365)}),
                         [](const auto &info) { return std::string(info.param.name); });

// The time stamps' offset is asked of the zone once a minute: it follows summer time as
// it begins and ends, to the millisecond.
class OffsetAcrossAChange : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *tz = std::getenv("TZ");
        m_tz = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    void TearDown() override
    {
        wallStepNs = 0;
        if (m_tz)
            setenv("TZ", m_tz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // The wall clock stepped so that it shows `utc` now.
    static void showUtc(const QDateTime &utc)
    {
        wallStepNs = 0;
        wallStepNs = (utc.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch()) * 1'000'000;
    }

private:
    std::optional<std::string> m_tz;
};

TEST_F(OffsetAcrossAChange, FollowsSummerTimeAsItBeginsAndEnds)
{
    SystemClock clock;
    struct Moment {
        QDateTime utc;
        int offset;
    };
    // 2026: summer time begins 29 March and ends 25 October, at 01:00 UTC.
    const Moment moments[] = {
        {QDateTime(QDate(2026, 3, 29), QTime(0, 59, 59, 500), Qt::UTC), 3600},
        {QDateTime(QDate(2026, 3, 29), QTime(1, 0, 0, 500), Qt::UTC), 7200},
        {QDateTime(QDate(2026, 10, 25), QTime(0, 59, 59, 500), Qt::UTC), 7200},
        {QDateTime(QDate(2026, 10, 25), QTime(1, 0, 0, 500), Qt::UTC), 3600},
    };
    for (const Moment &m : moments) {
        showUtc(m.utc);
        const Clock::Instant instant = clock.instant();
        EXPECT_EQ(instant.offset, m.offset) << m.utc.toString(Qt::ISODateWithMs).toStdString();
        EXPECT_LT(std::abs(instant.epochMs - m.utc.toMSecsSinceEpoch()), 400) << "the instant is not now";
        EXPECT_EQ(instant.offset, clock.now().offsetFromUtc()) << "the stamp's offset is not that of now()";
    }
}
} // namespace
