/*
 * Answers offset queries by local time or by UTC instant, keeping each day's first and last
 * offsets in a map that only grows. Both queries try the last steady day first, but only ofLocal
 * sets it.
 */
#include "LocalOffsets.h"

#include "CaptureLine.h"

#include <QDateTime>

namespace {

constexpr int SecondsPerDay = 86400;

int offsetOf(int day, int secondOfDay)
{
    return QDateTime(dateOfDayNumber(day), QTime::fromMSecsSinceStartOfDay(secondOfDay * 1000)).offsetFromUtc();
}

qint64 floorDiv(qint64 a, qint64 b)
{
    // Rounds down for a positive b, where plain division rounds towards zero: -1 second over 86400
    // gives day -1, not 0.
    return a / b - (a % b < 0 ? 1 : 0);
}

} // namespace

const LocalOffsets::Day &LocalOffsets::dayOf(int day)
{
    const auto it = m_days.find(day);
    if (it != m_days.end())
        return it->second;
    return m_days.emplace(day, Day{offsetOf(day, 0), offsetOf(day, SecondsPerDay - 1)}).first->second;
}

int LocalOffsets::ofLocal(int day, int secondOfDay)
{
    if (m_haveSteadyDay && day == m_steadyDay)
        return m_steadyOffset;
    const Day &d = dayOf(day);
    if (d.first != d.last)
        return offsetOf(day, secondOfDay);
    m_haveSteadyDay = true;
    m_steadyDay = day;
    m_steadyOffset = d.first;
    return d.first;
}

int LocalOffsets::atUtc(qint64 utc)
{
    if (m_haveSteadyDay && floorDiv(utc + m_steadyOffset, SecondsPerDay) == m_steadyDay)
        return m_steadyOffset;
    // Offsets lie within a day either way, so the local date is one of three.
    const qint64 utcDay = floorDiv(utc, SecondsPerDay);
    for (qint64 day = utcDay - 1; day <= utcDay + 1; ++day) {
        const Day &d = dayOf(static_cast<int>(day));
        // The offset must put the instant back on the day it came from; a day of change never
        // matches and leaves the answer to the zone.
        if (d.first == d.last && floorDiv(utc + d.first, SecondsPerDay) == day)
            return d.first;
    }
    return QDateTime::fromSecsSinceEpoch(utc).offsetFromUtc();
}
