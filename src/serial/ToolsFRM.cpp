/*
 * Ties a serial control to a repeating timer whose timeouts each lower TimeoutTicks by one, past
 * zero too, until the interval is set to 0.
 */
#include "ToolsFRM.h"

ToolsFRM::ToolsFRM(QObject *parent) : QObject(parent), Serial(this), Timer0(this)
{
    setObjectName(QStringLiteral("ToolsFRM"));
    Serial.setObjectName(QStringLiteral("Serial"));
    Timer0.setObjectName(QStringLiteral("Timer0"));
    connect(&Timer0, &QTimer::timeout, this, [this] { --TimeoutTicks; });
}

void ToolsFRM::setTimer0Interval(int milliseconds)
{
    if (milliseconds <= 0)
        Timer0.stop();
    else
        Timer0.start(milliseconds);
}
