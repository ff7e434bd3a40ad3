#pragma once

#include <QDateTime>

// The local date and time of day (capture file names, call start times, midnight), and a
// steady clock for how long things take: the wall clock may be stepped (NTP on a box
// without a real-time clock) or jump at a daylight-saving change; the steady one never
// does.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // The same instant as now(), as milliseconds since 1970 UTC: cheap where now() is not.
    virtual qint64 epochMs() const { return now().toMSecsSinceEpoch(); }
    // Now as milliseconds since 1970 UTC and the local offset from UTC in seconds: what a
    // time stamp needs, cheap where now() is not.
    struct Instant {
        qint64 epochMs = 0;
        int offset = 0;
        bool operator==(const Instant &) const = default;
    };
    virtual Instant instant() const
    {
        const QDateTime t = now();
        return {t.toMSecsSinceEpoch(), t.offsetFromUtc()};
    }
    // Milliseconds from an arbitrary start; only differences mean something.
    virtual qint64 steadyMs() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    qint64 epochMs() const override;
    Instant instant() const override;
    qint64 steadyMs() const override;
};
