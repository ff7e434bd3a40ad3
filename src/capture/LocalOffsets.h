#pragma once

#include <QtGlobal>
#include <map>

// The local time zone's offset from UTC for the local times of capture lines and for
// instants, fast enough for a million lines: a day whose offset is the same at its first
// and its last second is asked of the zone once; only the day of a change of summer time
// asks for each time. A local time that comes twice (the hour that summer time ends in)
// takes the zone's answer, the offset of its first coming.
class LocalOffsets {
public:
    // The offset in force at local `secondOfDay` of `day` (days since 1970-01-01).
    int ofLocal(int day, int secondOfDay);
    // The offset in force at an instant, seconds since 1970-01-01 UTC.
    int atUtc(qint64 utc);

private:
    struct Day {
        int first = 0; // the offset at 00:00:00
        int last = 0;  // and at 23:59:59
    };
    const Day &dayOf(int day);

    std::map<int, Day> m_days;
    // The last day asked for whose offset stays the same all day: calls come in runs
    // of a day.
    int m_steadyDay = 0;
    int m_steadyOffset = 0;
    bool m_haveSteadyDay = false;
};
