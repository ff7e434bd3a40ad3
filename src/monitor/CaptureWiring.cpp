/*
 * Connects the monitor's signals to the capture log and, the other way round, tells the monitor
 * whether finished calls are to be recorded.
 */
#include "CaptureWiring.h"

#include "CaptureLog.h"
#include "Monitor.h"

void recordCallsOf(Monitor &monitor, CaptureLog &capture)
{
    QObject::connect(&monitor, &Monitor::tickStarted, &capture, &CaptureLog::dailyCheck);
    QObject::connect(&monitor, &Monitor::callFinished, &capture, &CaptureLog::record);
    QObject::connect(&monitor, &Monitor::failing, &capture, &CaptureLog::errorEnd);
    QObject::connect(&monitor, &Monitor::lineLost, &capture, &CaptureLog::lineLost);
    QObject::connect(&monitor, &Monitor::lineBack, &capture, &CaptureLog::lineBack);
    QObject::connect(&monitor, &Monitor::closingCapture, &capture, &CaptureLog::close);
    QObject::connect(&capture, &CaptureLog::capturingChanged, &monitor, &Monitor::setRecordingCalls);
    // The signal reports changes only, so a capture already running when the two are connected has
    // to be passed on here.
    monitor.setRecordingCalls(capture.capturing());
}
