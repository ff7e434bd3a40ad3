#pragma once

#include "Clock.h"

// A clock that stands still until a test moves it. Moving it forward lets as much steady
// time pass; stepping the wall clock (as NTP or a daylight-saving change does) leaves the
// steady clock where it is.
class TestClock final : public Clock {
public:
    explicit TestClock(QDateTime start = QDateTime(QDate(2026, 12, 15), QTime(9, 30, 0)))
        : m_now(std::move(start)) {}
    QDateTime now() const override { return m_now; }
    qint64 steadyMs() const override { return m_steadyMs; }

    // Time passes until the wall clock shows t (never backwards for the steady clock).
    void set(const QDateTime &t)
    {
        m_steadyMs += std::max<qint64>(0, m_now.msecsTo(t));
        m_now = t;
    }
    void advance(qint64 seconds) { set(m_now.addSecs(seconds)); }
    void advanceMs(qint64 ms) { set(m_now.addMSecs(ms)); }
    // The wall clock jumps to t; no time passes.
    void stepWall(const QDateTime &t) { m_now = t; }

private:
    QDateTime m_now;
    qint64 m_steadyMs = 1'000'000;
};
