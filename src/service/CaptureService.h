#pragma once

#include "DeviceWatch.h"
#include "Environment.h"
#include "Journal.h"
#include "MonitorSession.h"
#include "MqttOptions.h"

#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

class Clock;
class MqttPublisher;

// One run of the unattended capture: a monitoring session with its capture file always
// on, its line waited for and taken up again whenever it fails, every call and every
// change of the line reported as a line of text for the journal.
class CaptureService : public QObject {
    Q_OBJECT
public:
    static constexpr int StillWaitingInterval = 5 * 60 * 1000;
    // The exit status that asks systemd for a new start (EX_TEMPFAIL): a device that the
    // unit's device list, made at its start, does not hold.
    static constexpr int StartAgainStatus = 75;

    struct Options {
        bool events = false;      // a line per hook change and digit as well
        bool oldFirmware = false; // "-old": the digit in the second data byte
        bool madeCaptureDirectory = false; // --capture-dir did not exist and was made
        std::optional<MqttOptions> mqtt; // the session on a broker as well
        bool underSystemd = false; // systemd started it and starts it again when it ends
    };

    CaptureService(Environment environment, Options options, Journal &journal, const Clock &clock);
    ~CaptureService() override;

    // Settings, capture file and line. An exit status when the program must end at once
    // (the settings, the environment, the device or the capture directory refuse),
    // nothing when it runs on.
    std::optional<int> start();

    MonitorSession &session() { return m_session; }
    MqttPublisher *mqtt() { return m_mqtt.get(); }

public slots:
    // SIGTERM, SIGINT: the exit sequence, then the program ends with status 0.
    void terminate(int signal);
    // SIGHUP: the settings file is read again; descriptions and delays take effect.
    void reload();

private:
    void showState(MonitorSession::State state, const QString &reason);
    void out(const QString &line);
    void showMqtt();
    void endForANewStart(const QString &device);

    Options m_options;
    Journal &m_journal;
    MonitorSession m_session;
    MonitorSession::State m_shown = MonitorSession::State::Stopped;
    bool m_outputGone = false;
    // While the line is waited for, a reminder now and then, not at every attempt.
    QTimer m_stillWaiting;
    DeviceWatch m_deviceWatch;
    int m_exitStatus = 0;
    std::unique_ptr<MqttPublisher> m_mqtt;
    QString m_mqttTrouble; // the broker's trouble last told, so that a retry is told once
};
