#pragma once

#include <QString>

// What a verb of the monitoring session did: done, or what failed and why. The front end
// decides what to show and whether to end; the core never does.
struct Outcome {
    enum class Failure {
        None,
        NotNow,             // the verb does not apply in the session's present state
        Environment,        // a value from the environment or the settings directory cannot be used
        SettingsCorrupted,  // the settings file cannot be read
        SettingsScrambling, // a password could not be (un)scrambled; detail names the routine
        Line,               // the serial line failed
        DeviceRefused,      // the device is there but refuses access: waiting will not change that
        CaptureFile,        // the capture file cannot be opened or written
        Internal,           // anything else that went wrong inside the monitor cycle
    };

    Failure failure = Failure::None;
    QString reason; // the failing layer's own description
    QString detail; // for SettingsScrambling: "PW_Crypt" or "PW_decrypt"

    bool ok() const { return failure == Failure::None; }
    static Outcome done() { return {}; }
    static Outcome failed(Failure failure, QString reason, QString detail = {})
    {
        return Outcome{failure, std::move(reason), std::move(detail)};
    }
};
