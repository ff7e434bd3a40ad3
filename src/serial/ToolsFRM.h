#pragma once

#include "SerialControl.h"

#include <QObject>
#include <QTimer>

// Never shown: it only holds the serial control and the timer that times out input waits.
class ToolsFRM : public QObject {
    Q_OBJECT
public:
    explicit ToolsFRM(QObject *parent = nullptr);

    // Interval 0 stops the timer.
    void setTimer0Interval(int milliseconds);

    SerialControl Serial;
    QTimer Timer0;
    // Counted down by Timer0 while an input wait runs.
    qint16 TimeoutTicks = 0;
};
