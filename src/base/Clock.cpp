#include "Clock.h"

#include <chrono>
#include <limits>

QDateTime SystemClock::now() const
{
    // Each local time Qt makes asks the C library for the zone again, which looks at the
    // zone file each time: a busy line asks for the time many times a millisecond, and the
    // same millisecond has the same local time.
    thread_local qint64 lastMs = -1;
    thread_local QDateTime last;
    const qint64 ms = epochMs();
    if (ms != lastMs) {
        last = QDateTime::fromMSecsSinceEpoch(ms);
        lastMs = ms;
    }
    return last;
}

qint64 SystemClock::epochMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

Clock::Instant SystemClock::instant() const
{
    // The local offset changes on a whole minute (summer time begins or ends; a new zone
    // setting is seen within the minute): it is asked of the zone once a minute.
    constexpr qint64 MinuteMs = 60 * 1000;
    thread_local qint64 lastMinute = std::numeric_limits<qint64>::min();
    thread_local int offset = 0;
    const qint64 ms = epochMs();
    const qint64 minute = ms / MinuteMs - (ms % MinuteMs < 0 ? 1 : 0);
    if (minute != lastMinute) {
        offset = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
        lastMinute = minute;
    }
    return {ms, offset};
}

qint64 SystemClock::steadyMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
