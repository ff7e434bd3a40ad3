#pragma once

#include <QDateTime>

// The local date and time of day: capture file names, call times, midnight.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
};
