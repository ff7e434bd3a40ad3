#pragma once

class CaptureLog;
class Monitor;

// How the capture file ends when the monitor's exit sequence closes it.
enum class AtExit {
    Close,           // as the window does: closed, no End line
    WriteEndLine,    // as the unattended program does: an End line, then closed
};

// The capture log follows the monitor: the daily check on every tick, a line per
// finished call, the error End line, the pause and return of a failed line, and the
// close at exit. Both programs wire it the same way.
void recordCallsOf(Monitor &monitor, CaptureLog &capture, AtExit atExit = AtExit::Close);
