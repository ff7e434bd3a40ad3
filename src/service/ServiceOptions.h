#pragma once

#include "MqttOptions.h"
#include "WebOptions.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

// What daverurd is asked to do, from its command line and environment, in one value.
struct ServiceOptions {
    QString captureDirectory; // --capture-dir; empty: the current directory
    bool events = false;      // a line per hook change and digit as well
    bool oldFirmware = false; // "-old": the digit in the second data byte
    std::optional<WebOptions> web;
    std::optional<MqttOptions> mqtt;
    bool removeMqttSite = false; // --mqtt-remove-site instead of a capture
    // systemd started it (INVOCATION_ID) and starts it again when it ends.
    bool underSystemd = false;

    // The options, or what to print and with which exit status instead.
    struct Parsed;
    // `arguments` with the program first, as QCoreApplication::arguments() has them.
    static Parsed parse(const QStringList &arguments, const QProcessEnvironment &environment, const QString &hostName);
};

struct ServiceOptions::Parsed {
    enum class Outcome {
        Run,            // options hold the run
        Print,          // text goes to standard output (--help, --version), status 0
        BadUsage,       // text is a bad option: "daverurd: text" and how to get help
        BadOption,      // "daverurd: text" alone
        Refused,        // text goes to the journal as an error, with exitStatus
    };
    Outcome outcome = Outcome::Run;
    ServiceOptions options;
    QString text;
    int exitStatus = 0;
};
