#include "Clock.h"

#include <chrono>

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

qint64 SystemClock::steadyMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
