#pragma once

#include <QString>

// Whether a path can be a serial line, found out without opening it (opening a serial
// port can raise its modem lines): what may yet come (a USB adapter not plugged in) is
// waited for; what can never be one is refused, with the reason.
struct DeviceCheck {
    enum class Verdict { Usable, Missing, Refused };

    Verdict verdict = Verdict::Usable;
    QString reason; // empty when usable

    static DeviceCheck of(const QString &path);
};

// Who holds a device that could not be had: "daverurd (pid 1234)", or a stale lock file in
// the way and how to remove it. Empty when nobody can be named.
QString deviceHolder(const QString &path);
