#pragma once

#include "CaptureLog.h"
#include "Environment.h"
#include "Monitor.h"
#include "SerialLink.h"
#include "Settings.h"

#include <QObject>
#include <optional>

class Clock;
class StreamPrompts;

// One run of the unattended capture: the monitor with its capture file always on, its
// line waited for and taken up again whenever it fails, every call and every change of
// the line reported as a line of text for the journal.
class CaptureService : public QObject {
    Q_OBJECT
public:
    struct Options {
        bool events = false;      // a line per hook change and digit as well
        bool oldFirmware = false; // "-old": the digit in the second data byte
    };

    CaptureService(Environment environment, Options options, StreamPrompts &prompts, const Clock &clock);
    ~CaptureService() override;

    // Settings, capture file and line. An exit status when the program must end at once
    // (the settings, the environment or the device refuse), nothing when it runs on.
    std::optional<int> start();

    Monitor &monitor() { return m_monitor; }

public slots:
    // SIGTERM, SIGINT: the exit sequence, then the program ends with status 0.
    void terminate(int signal);
    // SIGHUP: the settings file is read again; descriptions and delays take effect.
    void reload();

private:
    QString device() const;
    void out(const QString &line);

    Environment m_env;
    Options m_options;
    StreamPrompts &m_prompts;
    Settings m_settings;
    QString m_settingsPath;
    SerialLink m_link;
    CaptureLog m_capture;
    Monitor m_monitor;
};
