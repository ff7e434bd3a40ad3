#include "ArrivalPacing.h"

#include "InputWatch.h"

#include <algorithm>

int ArrivalPacing::firstByte(qint64 nowMs)
{
    if (!m_quietSince || nowMs - *m_quietSince >= LongestMs) {
        m_spellSince = nowMs;
        m_gatheringMs = ShortestMs;
    }
    m_quietSince.reset();
    return m_gatheringMs;
}

std::optional<int> ArrivalPacing::looked(qint64 nowMs, qint64 bytes)
{
    if (bytes <= 0) {
        m_quietSince = nowMs;
        return std::nullopt;
    }
    const bool busy = nowMs - m_spellSince >= BusyAfterMs;
    // Part of a message on a line that has only begun: the rest comes within a message's
    // time, and is looked for then.
    if (bytes < InputWatch::MessageBytes && !busy) {
        m_gatheringMs = ShortestMs;
        return ShortestMs;
    }
    m_gatheringMs = std::min(2 * m_gatheringMs, LongestMs);
    return m_gatheringMs;
}
