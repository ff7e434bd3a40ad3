#pragma once

#include "MqttOptions.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <set>

struct mosquitto;
class QEventLoop;
class QSocketNotifier;

// One connection to an MQTT broker on libmosquitto, driven from the Qt event loop.
//
// The socket's read and write readiness and a one-second timer each let the library do
// what is due (mosquitto_loop without waiting), so nothing here blocks the thread that
// runs the monitor's cycle. The one call that can block, the connect with its name
// lookup, runs on a short-lived helper thread, and the handle is not touched here
// meanwhile. A connection that fails, is refused, or answers nothing within 10 s is
// tried again, the pause doubling from 1 s up to 30 s, for as long as the client lives.
//
// QoS 1 messages that the broker has not acknowledged when a connection ends stay with
// the library, which sends them again, in order, as soon as a connection is back.
//
// The messages handed over in one pass of the event loop (a call, the count today, the
// rows it changed) leave in one TCP segment where the system can hold them back for it.
// While connected, what the broker sends (acknowledgements, the answer to a ping) is read
// when the library is turned anyway: after each pass that handed messages over and with
// the one-second timer. A busy line is then not woken again for every acknowledgement.
class MqttClient : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Connecting, AwaitingAnswer, Connected, Waiting, Closed };
    Q_ENUM(State)

    static constexpr int FirstRetryPause = 1000; // ms
    static constexpr int LongestRetryPause = 30000;
    static constexpr int AnswerTimeout = 10000; // ms for the CONNACK after the connect
    static constexpr int KeepAlive = 30;        // s
    static constexpr int MiscInterval = 1000;   // ms between the library's keep-alive checks

    MqttClient(const MqttOptions &options, const QString &clientId, QObject *parent = nullptr);
    ~MqttClient() override;

    // The retained message the broker publishes for us when the connection ends without
    // a goodbye (a crash, SIGKILL, a cut cable). Before start().
    void setWill(const QString &topic, const QByteArray &payload);
    // Begins connecting; from here on it reconnects by itself until close().
    void start();
    State state() const { return m_state; }
    bool isConnected() const { return m_state == State::Connected; }
    const MqttOptions &options() const { return m_options; }

    // Hands a message to the library while connected: its id, or 0 when it was not taken.
    int publish(const QString &topic, const QByteArray &payload, int qos, bool retain);
    // QoS 1 messages handed over and not yet acknowledged by the broker.
    int unacknowledged() const { return static_cast<int>(m_unacked.size()); }

    // Waits at most `ms`, in a local event loop (so also after the program's own has
    // ended), until the broker has acknowledged every QoS 1 message handed over, also
    // those handed over meanwhile. True when it has.
    bool waitForAcknowledgements(int ms);
    // Waits as above, then disconnects cleanly, so that the will is not published.
    // Nothing is tried again afterwards.
    void close(int ms);

signals:
    void connected();
    // An attempt failed, or the connection was lost; the next attempt is in `retryIn` ms.
    void connectionFailed(const QString &why, int retryIn);
    void acknowledged(int messageId);

private:
    struct Shared;

    void beginConnect();
    void connectReturned(int rc, int error);
    void pump();
    void afterLoop(int rc, int error);
    void watchSocket();
    void stopWatching();
    void updateWriteNotifier();
    void updateReadNotifier();
    void holdSegments();
    void releaseSegments();
    void passEnded();
    void connectionEnded(const QString &why);
    QString failureText(int rc, int error) const;

    MqttOptions m_options;
    QString m_clientId;
    std::shared_ptr<Shared> m_shared;
    mosquitto *m_handle = nullptr;
    State m_state = State::Idle;
    std::set<int> m_unacked;
    int m_pause = FirstRetryPause;
    int m_watchedSocket = -1;
    bool m_segmentsHeld = false; // the socket is corked until the event loop's pass ends
    bool m_passEndQueued = false;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QTimer m_misc;
    QTimer m_answer;
    QTimer m_retry;
    QEventLoop *m_closing = nullptr; // the local loop of waitForAcknowledgements()
};
