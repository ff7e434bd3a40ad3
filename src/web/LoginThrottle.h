#pragma once

#include <QHash>
#include <QHostAddress>

// Slows down guessing: after a few wrong passwords from one address, that address must
// wait before it may try again, twice as long after each further wrong one (up to a
// minute). A right password, or an hour without a wrong one, forgets the address.
// Times are milliseconds of a steady clock, given by the caller.
class LoginThrottle {
public:
    static constexpr int FreeFailures = 3;
    static constexpr qint64 FirstPause = 1000;
    static constexpr qint64 LongestPause = 60000;
    static constexpr qint64 Memory = 3600 * 1000;
    static constexpr int MaxAddresses = 4096;

    // How long the address must still wait; 0 when it may try now.
    qint64 waitFor(const QHostAddress &address, qint64 now) const;
    // A wrong password: returns the pause that begins now (0 while still free).
    qint64 failed(const QHostAddress &address, qint64 now);
    void succeeded(const QHostAddress &address) { m_entries.remove(address); }
    int failures(const QHostAddress &address) const { return m_entries.value(address).failures; }

private:
    struct Entry {
        int failures = 0;
        qint64 until = 0; // may try again from then on
        qint64 last = 0;  // the latest wrong password
    };
    void makeRoom(qint64 now);

    QHash<QHostAddress, Entry> m_entries;
};
