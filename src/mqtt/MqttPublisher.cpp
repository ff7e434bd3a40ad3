/*
 * Carries a monitor session's state and finished calls to the MQTT broker. State goes out as
 * retained messages, and each new connection sends all of it again, so a state message lost while
 * offline needs no queue. Calls pass from m_queue to m_sent when the client takes them, and leave
 * m_sent once acknowledged in an unbroken run. That run moves m_delivered, which is written to the
 * mark file, so that a restart resumes from the capture files after it.
 */
#include "MqttPublisher.h"

#include "CaptureDisk.h"
#include "DaverurVersion.h"
#include "ExchangeVocabulary.h"
#include "HomeAssistantDiscovery.h"
#include "MonitorSession.h"
#include "MqttPayloads.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

MqttPublisher::MqttPublisher(MonitorSession &session, const MqttOptions &options, QObject *parent)
    : QObject(parent), m_session(session), m_topics(options.site),
      m_client(options, QStringLiteral("daverurd-") + options.site)
{
    // Set here because the client needs its will before start(); the broker then reports the site
    // offline when the connection ends without a goodbye.
    m_client.setWill(m_topics.status(), MqttPayloads::Offline);
    connect(&m_client, &MqttClient::connected, this, [this] {
        publishEverything();
        emit connected(m_client.options().brokerText(), m_topics.site());
    });
    connect(&m_client, &MqttClient::connectionFailed, this, [this](const QString &why, int retryIn) {
        emit connectionFailed(m_client.options().brokerText(), why, retryIn);
    });
    connect(&m_client, &MqttClient::acknowledged, this, &MqttPublisher::callAcknowledged);

    connect(&session, &MonitorSession::stateChanged, this, &MqttPublisher::publishLine);
    connect(&session, &MonitorSession::rowsChanged, this, &MqttPublisher::publishRows);
    connect(&session, &MonitorSession::callFinished, this, &MqttPublisher::queueCall);
    connect(&session, &MonitorSession::todayChanged, this, &MqttPublisher::publishCallsToday);
    connect(&session, &MonitorSession::settingsReloaded, this, &MqttPublisher::republishDescriptions);
}

MqttPublisher::~MqttPublisher() = default;

// The backlog is queued before the client connects, so older calls go out ahead of live ones.
// Without a capture path the mark file has no path, and no mark is kept.
void MqttPublisher::start()
{
    if (!m_session.capturePath().isEmpty())
        takeUpBacklog();
    m_client.start();
}

void MqttPublisher::finish(int ms)
{
    // One deadline covers both waits: close() gets only what the first wait has left of `ms`.
    const QDeadlineTimer deadline(ms);
    // The calls still waiting go first (the acknowledgements hand on the rest), then
    // the goodbye.
    if (m_client.isConnected() && (!m_queue.empty() || !m_sent.empty()))
        m_client.waitForAcknowledgements(static_cast<int>(deadline.remainingTime()));
    // Written now, as the timer that would write it may not fire once the event loop has ended.
    if (m_markDue)
        writeMark();
    if (m_droppedInSpell > 0)
        emit callsDropped(std::exchange(m_droppedInSpell, 0));
    publishLine();
    // A clean disconnect makes the broker drop the will, so the offline status has to be sent
    // explicitly.
    publishRetained(m_topics.status(), MqttPayloads::Offline);
    m_client.close(static_cast<int>(deadline.remainingTime()));
}

// The client's result is ignored: while it is not connected nothing is sent, and
// publishEverything() makes up for it on the next connection.
void MqttPublisher::publishRetained(const QString &topic, const QByteArray &payload, int qos)
{
    m_client.publish(topic, payload, qos, true);
}

void MqttPublisher::publishEverything()
{
    publishRetained(m_topics.status(), MqttPayloads::Online);
    for (const HomeAssistantDiscovery::Config &config : HomeAssistantDiscovery::configs(
             m_topics, [this](int row) { return m_session.extension(row).description; },
             QString::fromLatin1(DaverurVersion)))
        publishRetained(config.topic, config.payload);
    publishLine();
    publishRows({0, 1, 2, 3, 4, 5, 6, 7});
    // Forgetting the last payload gets the count past the check for an unchanged one in
    // publishCallsToday().
    m_callsToday.clear();
    publishCallsToday(m_session.today());
    // Only calls still in m_queue are handed over; those in m_sent stay with the library, which
    // sends them again itself.
    sendCalls();
}

void MqttPublisher::republishDescriptions()
{
    if (m_client.isConnected())
        publishEverything();
}

void MqttPublisher::publishLine()
{
    publishRetained(m_topics.line(), MqttPayloads::line(m_session.state(), m_session.stateReason()));
}

void MqttPublisher::publishCallsToday(const TodaysCalls &today)
{
    const QByteArray payload = MqttPayloads::callsToday(today);
    if (payload == m_callsToday)
        return;
    m_callsToday = payload;
    // QoS 0, as the rows: the next count replaces a lost one, and every connection sends it.
    publishRetained(m_topics.callsToday(), payload, 0);
}

// The topic holds a row's state, not its events: the session tells each changed row once
// per read of the line.
void MqttPublisher::publishRows(const QList<int> &rows)
{
    for (const int row : rows) {
        const ExtensionState extension = m_session.extension(row);
        // QoS 0: the next state replaces a lost one, and every connection sends them all.
        publishRetained(m_topics.extension(extension.extension), MqttPayloads::extension(extension), 0);
    }
}

// ---- Calls

void MqttPublisher::queueCall(const CallRecord &call)
{
    // The capture file's name is taken as the call finishes, since the mark needs the file that
    // holds the call.
    enqueue({call.id(), MqttPayloads::call(call, m_topics.site()), QFileInfo(m_session.capturePath()).fileName()});
    sendCalls();
    publishCallsToday(m_session.today());
}

// Over the limit the oldest waiting call gives way: with a limit of 3, a fourth call pushes out
// the first. A limit below 1 counts as 1. Calls in m_sent do not count towards it.
void MqttPublisher::enqueue(QueuedCall call)
{
    m_queue.push_back(std::move(call));
    if (static_cast<int>(m_queue.size()) <= std::max(m_queueLimit, 1))
        return;
    m_queue.pop_front();
    ++m_dropped;
    // Told once per spell of dropping; the total follows when the queue has emptied or at
    // finish().
    if (m_droppedInSpell++ == 0)
        emit callsDropping(m_queueLimit);
}

void MqttPublisher::sendCalls()
{
    // Acknowledged calls held up behind an unacknowledged one still fill the window, which bounds
    // m_sent.
    while (!m_queue.empty() && static_cast<int>(m_sent.size()) < CallWindow) {
        const QueuedCall &call = m_queue.front();
        const int messageId = m_client.publish(m_topics.call(), call.payload, 1, false);
        // The call stays at the front of the queue and is tried again by the next sendCalls().
        if (messageId == 0)
            return;
        m_sent.push_back({messageId, call.id, call.file, false});
        m_queue.pop_front();
    }
    if (m_queue.empty() && m_droppedInSpell > 0)
        emit callsDropped(std::exchange(m_droppedInSpell, 0));
}

void MqttPublisher::callAcknowledged(int messageId)
{
    // Acknowledgements of other messages, such as the retained ones, find no entry here and are
    // ignored.
    const auto sent = std::find_if(m_sent.begin(), m_sent.end(), [&](const SentCall &call) {
        return call.messageId == messageId && !call.acknowledged;
    });
    if (sent == m_sent.end())
        return;
    sent->acknowledged = true;
    // The mark moves over an unbroken run only: a call acknowledged before an earlier one
    // must not let the earlier one be skipped after a restart.
    while (!m_sent.empty() && m_sent.front().acknowledged) {
        // With calls 1, 2 and 3 sent, an acknowledgement of 2 moves nothing; when 1 follows, both
        // leave and the mark stands at 2.
        m_delivered = {m_sent.front().file, m_sent.front().id};
        m_sent.pop_front();
        // One timer serves all acknowledgements until it fires, so a run of them costs one synced
        // write. It writes nothing if finish() has written the mark already.
        if (!m_markDue && !m_markFile.path().isEmpty()) {
            m_markDue = true;
            QTimer::singleShot(MarkInterval, this, [this] {
                if (m_markDue)
                    writeMark();
            });
        }
    }
    sendCalls();
}

void MqttPublisher::writeMark()
{
    m_markDue = false;
    if (m_markFile.path().isEmpty())
        return;
    QString why;
    if (m_markFile.write(m_delivered, &why)) {
        m_markTroubleTold = false;
        return;
    }
    // A lasting failure is reported once; a successful write arms the report again.
    if (std::exchange(m_markTroubleTold, true))
        return;
    emit backlogTrouble(QStringLiteral("cannot write %1: %2; after a restart, calls the broker has taken may go out "
                                       "again")
                            .arg(m_markFile.path(), why));
}

void MqttPublisher::takeUpBacklog()
{
    const QFileInfo capture(m_session.capturePath());
    const QString directory = capture.absolutePath();
    m_markFile = MqttBacklog::MarkFile(MqttBacklog::markPath(directory, m_topics.site()));
    QString why;
    const std::optional<MqttBacklog::Mark> mark = m_markFile.read(&why);
    if (!why.isEmpty())
        emit backlogTrouble(QStringLiteral("cannot read %1: %2; calls the broker had not taken before the last stop "
                                           "are not sent")
                                .arg(m_markFile.path(), why));

    // The files are read from the mark on, or today's alone.
    QStringList unreadable;
    const std::vector<MqttBacklog::Call> calls =
        MqttBacklog::callsFrom(directory, mark ? mark->file : capture.fileName(), m_topics.site(), &unreadable);
    for (const QString &file : unreadable)
        emit backlogTrouble(QStringLiteral("cannot read %1; its calls are not sent").arg(file));

    // Today's calls so far count as delivered: the mark goes to the last of them, or keeps an
    // empty id if there are none.
    if (!mark) {
        // Nothing was owed before: the broker gets the calls from now on.
        m_delivered = {capture.fileName(), {}};
        for (const MqttBacklog::Call &call : calls) {
            if (call.file == capture.fileName())
                m_delivered.id = call.id;
        }
        writeMark();
        return;
    }
    m_delivered = *mark;
    // An empty id means that none of the marked file's calls was acknowledged, so sending starts
    // at the first call.
    auto next = calls.begin();
    if (!mark->id.isEmpty()) {
        const auto acknowledged = std::find_if(calls.begin(), calls.end(), [&](const MqttBacklog::Call &call) {
            return call.file == mark->file && call.id == mark->id;
        });
        // Not there (the file was changed or is gone): its calls were acknowledged or are
        // lost with it; the later files' calls go out.
        const auto laterFile = [&](const MqttBacklog::Call &call) { return call.file != mark->file; };
        next = acknowledged != calls.end() ? acknowledged + 1 : std::find_if(calls.begin(), calls.end(), laterFile);
    }
    // Counted before the loop moves `next`; calls that enqueue() drops over the limit are
    // included.
    const int waiting = static_cast<int>(calls.end() - next);
    // Only queued here: the client has not started, and its first connection sends them.
    for (; next != calls.end(); ++next)
        enqueue({next->id, next->payload, next->file});
    if (waiting > 0)
        emit backlogQueued(waiting);
}
