#pragma once

#include "ExchangeVocabulary.h"
#include "MqttBacklog.h"
#include "MqttClient.h"
#include "MqttOptions.h"
#include "MqttTopics.h"

#include <QObject>
#include <QString>
#include <deque>

class MonitorSession;
class TodaysCalls;
struct CallRecord;

// The monitoring session on MQTT: a front end like the window or the journal, which
// only listens to the session's signals and reads its getters.
//
// Under daverur/<site>/: status ("online", "offline" also as the will), line (the
// session's state and why), extension/<21..28> (the row as it is), all retained;
// calls_today (the session's count), retained; and call, one JSON message per finished
// call (the session's call value and the site), QoS 1, not retained. Home Assistant's
// discovery configs are published with every connection.
//
// Finished calls wait in memory, in order, while the broker is away (up to a limit; the
// oldest go first beyond it, as the capture file has them all) and go out with QoS 1
// once it is back. Every sending of a call carries its one id: a subscriber drops an id
// it has seen (on the site's topic), which is how it sees each call once even when the
// library sends again what was in flight when a connection was lost.
//
// What the broker has acknowledged is kept beside the capture files (the last call of an
// unbroken run of acknowledged ones, synced): a start after a stop, a crash or a power cut
// queues the calls of the capture files that follow it, with the ids and messages they had,
// before the calls of the new run.
class MqttPublisher : public QObject {
    Q_OBJECT
public:
    static constexpr int QueueLimit = 10000; // calls waiting for the broker: days of a busy office
    static constexpr int CallWindow = 100;   // calls handed to the library and not yet acknowledged
    static constexpr int FinishTimeout = 5000;
    // The acknowledged mark goes to disk at most this often (and at the end): each write
    // syncs a file and its directory, which wakes the service several times over, and on
    // a busy line the broker acknowledges several calls a second. After a crash, what was
    // acknowledged since goes out again, with the same ids.
    static constexpr int MarkInterval = 10000;

    MqttPublisher(MonitorSession &session, const MqttOptions &options, QObject *parent = nullptr);
    ~MqttPublisher() override;

    // Queues what the capture files hold beyond the broker's last acknowledgement (when
    // capturing), then connects; calls finished before are queued already.
    void start();
    // The session has ended: what waits goes out, then "offline" and a clean goodbye,
    // all within `ms` at most.
    void finish(int ms = FinishTimeout);

    const MqttTopics &topics() const { return m_topics; }
    const MqttClient &client() const { return m_client; }
    int queuedCalls() const { return static_cast<int>(m_queue.size()); }
    qint64 droppedCalls() const { return m_dropped; }
    void setQueueLimit(int calls) { m_queueLimit = calls; }

    // The last call of the unbroken run the broker has acknowledged, as kept on disk.
    const MqttBacklog::Mark &deliveredMark() const { return m_delivered; }

signals:
    void connected(const QString &broker, const QString &site);
    void connectionFailed(const QString &broker, const QString &why, int retryIn);
    // More calls wait than the limit allows: from now on the oldest are given up.
    void callsDropping(int limit);
    // Nothing waits any more, or the end has come: so many calls were given up since
    // callsDropping.
    void callsDropped(qint64 count);
    // At the start: so many calls of the capture files wait for the broker's
    // acknowledgement from before.
    void backlogQueued(int calls);
    // The record of what the broker has acknowledged, or a capture file, cannot be read or
    // written: what and why.
    void backlogTrouble(const QString &what);

private:
    struct QueuedCall {
        QString id;
        QByteArray payload;
        QString file; // the capture file that has its line
    };
    struct SentCall {
        int messageId = 0;
        QString id;
        QString file;
        bool acknowledged = false;
    };

    void publishEverything();
    // The settings were read again: the descriptions in the topics and in Home Assistant
    // follow.
    void republishDescriptions();
    void publishRetained(const QString &topic, const QByteArray &payload, int qos = 1);
    void publishLine();
    void publishRows(const QList<int> &rows);
    void publishCallsToday(const TodaysCalls &today);
    void queueCall(const CallRecord &call);
    void enqueue(QueuedCall call);
    void sendCalls();
    void takeUpBacklog();
    void callAcknowledged(int messageId);
    void writeMark();

    MonitorSession &m_session;
    MqttTopics m_topics;
    MqttClient m_client;
    std::deque<QueuedCall> m_queue;
    std::deque<SentCall> m_sent; // handed to the library, in the order of the capture files
    int m_queueLimit = QueueLimit;
    qint64 m_dropped = 0;
    qint64 m_droppedInSpell = 0;
    MqttBacklog::MarkFile m_markFile; // none while no capture directory is known
    MqttBacklog::Mark m_delivered;
    bool m_markDue = false;       // m_delivered is ahead of the file
    bool m_markTroubleTold = false;
    QByteArray m_callsToday; // as last published
};
