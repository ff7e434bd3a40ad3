#pragma once

#include "DeviceWatch.h"
#include "Environment.h"
#include "Journal.h"
#include "MonitorSession.h"
#include "ServiceOptions.h"

#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

class Clock;
class MqttPublisher;
class WebServer;

// One run of the unattended capture, built in one place: a monitoring session with its
// capture file always on, its line waited for and taken up again whenever it fails, and
// its front ends plugged in the same way: the journal (every call and every change of the
// line as a line of text), the web view and MQTT when asked for. Each front end hears the
// session's signals only, a reload of the settings among them when it succeeded.
class CaptureService : public QObject {
    Q_OBJECT
public:
    static constexpr int StillWaitingInterval = 5 * 60 * 1000;
    // The exit status that asks systemd for a new start (EX_TEMPFAIL): a device that the
    // unit's device list, made at its start, does not hold.
    static constexpr int StartAgainStatus = 75;

    // `madeCaptureDirectory`: it did not exist and was made at this start.
    CaptureService(Environment environment, const ServiceOptions &options, bool madeCaptureDirectory,
                   Journal &journal, const Clock &clock);
    ~CaptureService() override;

    // Makes the directory (when missing) and the current directory; an empty name keeps
    // the current one. The reason when it cannot be used.
    static QString useCaptureDirectory(const QString &directory, bool *made);

    // The web view's address, then settings, capture file and line, then MQTT. An exit
    // status when the program must end at once (the address, the settings, the
    // environment, the device or the capture directory refuse), nothing when it runs on.
    std::optional<int> start();

    MonitorSession &session() { return m_session; }

public slots:
    // SIGTERM, SIGINT: the exit sequence, then the program ends with status 0.
    void terminate(int signal);
    // SIGHUP: the settings file is read again; descriptions and delays take effect.
    void reload();

private:
    void showState(MonitorSession::State state, const QString &reason);
    void out(const QString &line);
    void showMqtt();
    void showWeb();
    void endForANewStart(const QString &device);

    ServiceOptions m_options;
    bool m_madeCaptureDirectory;
    Journal &m_journal;
    MonitorSession m_session;
    MonitorSession::State m_shown = MonitorSession::State::Stopped;
    bool m_outputGone = false;
    // While the line is waited for, a reminder now and then, not at every attempt.
    QTimer m_stillWaiting;
    DeviceWatch m_deviceWatch;
    int m_exitStatus = 0;
    std::unique_ptr<WebServer> m_web;
    std::unique_ptr<MqttPublisher> m_mqtt;
    QString m_mqttTrouble; // the broker's trouble last told, so that a retry is told once
};
