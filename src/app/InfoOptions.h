/*
 * Looks through the raw arguments for --help and --version, prints the answer to standard output
 * and returns 0 as the result. An empty optional means that neither was given.
 */
#pragma once

#include "DaverurVersion.h"

#include <cstdio>
#include <cstring>
#include <optional>

// --help and --version are answered before any window exists, so that they work without
// a display. Each counts only as a whole argument; the window's own options are still
// found anywhere in the argument text.
inline std::optional<int> answerInfoOption(int argc, char **argv)
{
    // The raw string keeps its line breaks as typed. The options described here are read in
    // DaverurProgram::load(), so a change there needs one here. By the port rule given below, COM1
    // is /dev/ttyS0.
    static const char help[] = R"(Usage: daverur [-capture] [-old] [-reconnect]

Watches the extensions 21 to 28 of an Ordel ISDN exchange over a serial line
(9600 baud, 8N1): whether each handset is lifted and which digits are dialled.
On request it writes one line per finished call to a capture file per day.

Options, found anywhere in the argument text, in any case:
  -capture    start the capture log at once in today's file dd-mm-yy.log in
              the current directory
  -old        for exchanges with old firmware that show every digit as 0
  -reconnect  when the line fails, wait for it and go on (every few seconds,
              pauses growing up to 30 s) instead of ending; a device missing
              at start is waited for too
  --help      show this text and exit
  --version   show the program's name and version and exit

Environment:
  DAVERUR_CONFIG_DIR        the directory of the settings file ordel3.ini
                            (default $XDG_CONFIG_HOME/daverur, ~/.config/daverur)
  DAVERUR_SERIAL_DEVICE     the device to open instead of the port the settings
                            file names (COMn is /dev/ttyS(n-1))
  DAVERUR_DIAG_ACCESS_CODE  the exchange's diagnostic-mode access code, six hex
                            digits (default 4F5244)
  DAVERUR_SCRAMBLE_KEY      the password scrambling constant, 0 to 255 (default 200)
  DAVERUR_ADMIN_PASSWORD    the default administrator password
  DAVERUR_DIAG_PASSWORD     the default diagnostic password

See daverur(1) for the window, the files and the exit status.
)";
    // Starts at 1 to skip the program's name. The first match wins: with --version --help only the
    // version is printed. The comparison is exact, so --Help is passed over.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("daverur %s\n", DaverurVersion);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            // fputs prints the text as it stands, so a percent sign added to it would need no
            // escaping.
            std::fputs(help, stdout);
            return 0;
        }
    }
    return std::nullopt;
}
