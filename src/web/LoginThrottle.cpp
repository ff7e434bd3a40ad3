/*
 * Keeps a count of wrong passwords for each address and turns it into a pause. failed() only
 * records and computes, so the caller has to ask waitFor() before each try for the pause to have
 * effect.
 */
#include "LoginThrottle.h"

#include <algorithm>

qint64 LoginThrottle::waitFor(const QHostAddress &address, qint64 now) const
{
    const auto it = m_entries.constFind(address);
    if (it == m_entries.cend())
        return 0;
    return std::max<qint64>(0, it->until - now);
}

qint64 LoginThrottle::failed(const QHostAddress &address, qint64 now)
{
    // Only a new address makes the table grow, so a known one never pushes another out.
    if (!m_entries.contains(address) && m_entries.size() >= MaxAddresses)
        makeRoom(now);
    Entry &entry = m_entries[address];
    if (now - entry.last > Memory)
        entry.failures = 0;
    entry.last = now;
    ++entry.failures;
    if (entry.failures < FreeFailures)
        return 0;
    // The third failure gives 1000 << 0 = 1000 ms, the fourth 2000, the ninth 64000, cut to 60000.
    // The limit of 16 keeps the shift from overflowing however high the count goes.
    const int doublings = std::min(entry.failures - FreeFailures, 16);
    const qint64 pause = std::min(LongestPause, FirstPause << doublings);
    entry.until = now + pause;
    return pause;
}

void LoginThrottle::makeRoom(qint64 now)
{
    m_entries.removeIf([now](const auto &it) { return it.value().until <= now && now - it.value().last > Memory; });
    if (m_entries.size() < MaxAddresses)
        return;
    // Still full: the address heard from longest ago goes.
    auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
                                   [](const Entry &a, const Entry &b) { return a.last < b.last; });
    m_entries.erase(oldest);
}
