#pragma once

class CaptureLog;
class Monitor;

// The capture log follows the monitor: the daily check on every tick, a line per
// finished call, the error End line, the pause and return of a failed line, and the
// close at exit. Both programs wire it the same way.
void recordCallsOf(Monitor &monitor, CaptureLog &capture);
