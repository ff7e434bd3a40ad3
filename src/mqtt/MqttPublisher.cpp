#include "MqttPublisher.h"

#include "CaptureLine.h"
#include "DaverurVersion.h"
#include "ExchangeVocabulary.h"
#include "HomeAssistantDiscovery.h"
#include "MonitorSession.h"
#include "MqttPayloads.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

// The call lines a capture file holds already (an earlier run of the same day).
int callLinesIn(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    int calls = 0;
    const QByteArray content = file.readAll();
    for (QByteArray line : content.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (parseCaptureLine(std::string_view(line.constData(), static_cast<std::size_t>(line.size()))).kind
            == LineKind::Call)
            ++calls;
    }
    return calls;
}

} // namespace

MqttPublisher::MqttPublisher(MonitorSession &session, const MqttOptions &options, QObject *parent)
    : QObject(parent), m_session(session), m_topics(options.site),
      m_client(options, QStringLiteral("daverurd-") + options.site)
{
    m_client.setWill(m_topics.status(), MqttPayloads::Offline);
    connect(&m_client, &MqttClient::connected, this, [this] {
        publishEverything();
        emit connected(m_client.options().brokerText(), m_topics.site());
    });
    connect(&m_client, &MqttClient::connectionFailed, this, [this](const QString &why, int retryIn) {
        emit connectionFailed(m_client.options().brokerText(), why, retryIn);
    });
    connect(&m_client, &MqttClient::acknowledged, this, [this](int messageId) {
        if (m_inFlight.erase(messageId) != 0)
            sendCalls();
    });

    connect(&session, &MonitorSession::stateChanged, this, &MqttPublisher::publishLine);
    connect(&session, &MonitorSession::rowChanged, this, &MqttPublisher::markRow);
    connect(&session, &MonitorSession::callFinished, this, &MqttPublisher::queueCall);
    connect(&session, &MonitorSession::callRecorded, this, [this] {
        ++m_callsToday;
        publishCallsToday();
    });
    connect(&session, &MonitorSession::captureChanged, this, [this](bool capturing, const QString &fileName) {
        if (capturing && fileName != m_captureFile)
            countCallsToday(fileName);
    });
}

MqttPublisher::~MqttPublisher() = default;

void MqttPublisher::start()
{
    m_client.start();
}

void MqttPublisher::finish(int ms)
{
    const QDeadlineTimer deadline(ms);
    // The calls still waiting go first (the acknowledgements hand on the rest), then
    // the goodbye.
    if (m_client.isConnected() && (!m_queue.empty() || !m_inFlight.empty()))
        m_client.waitForAcknowledgements(static_cast<int>(deadline.remainingTime()));
    publishLine();
    publishRetained(m_topics.status(), MqttPayloads::Offline);
    m_client.close(static_cast<int>(deadline.remainingTime()));
}

void MqttPublisher::publishRetained(const QString &topic, const QByteArray &payload, int qos)
{
    m_client.publish(topic, payload, qos, true);
}

void MqttPublisher::publishEverything()
{
    publishRetained(m_topics.status(), MqttPayloads::Online);
    for (const HomeAssistantDiscovery::Config &config : HomeAssistantDiscovery::configs(
             m_topics, [this](int row) { return m_session.capture().description(row); },
             QString::fromLatin1(DaverurVersion)))
        publishRetained(config.topic, config.payload);
    publishLine();
    for (int row = 0; row < Ordel::ExtensionCount; ++row)
        markRow(row);
    publishMarkedRows();
    publishCallsToday();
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

void MqttPublisher::publishCallsToday()
{
    publishRetained(m_topics.callsToday(), MqttPayloads::callsToday(m_callsToday, m_captureFile));
}

void MqttPublisher::countCallsToday(const QString &captureFile)
{
    m_captureFile = captureFile;
    m_callsToday = callLinesIn(m_session.capture().path());
    publishCallsToday();
}

// ---- Extensions: a row's state goes out once per turn of the event loop, however many
// events of one read changed it; the topic holds the state, not the events.

void MqttPublisher::markRow(int row)
{
    if (row < 0 || row >= Ordel::ExtensionCount)
        return;
    m_markedRows.set(static_cast<std::size_t>(row));
    if (m_rowsScheduled)
        return;
    m_rowsScheduled = true;
    QTimer::singleShot(0, this, &MqttPublisher::publishMarkedRows);
}

void MqttPublisher::publishMarkedRows()
{
    m_rowsScheduled = false;
    for (int row = 0; row < Ordel::ExtensionCount; ++row) {
        if (!m_markedRows.test(static_cast<std::size_t>(row)))
            continue;
        // QoS 0: the next state replaces a lost one, and every connection sends them all.
        publishRetained(m_topics.extension(Ordel::FirstExtension + row),
                        MqttPayloads::extension(row, m_session.monitor().row(row), m_session.capture().description(row)),
                        0);
    }
    m_markedRows.reset();
}

// ---- Calls

QString MqttPublisher::callId(const FinishedCall &call)
{
    const QString stem = m_topics.site() + u':' + call.start.toString(QStringLiteral("yyyyMMdd'T'HHmmss")) + u':'
                         + QString::number(call.row + Ordel::FirstExtension);
    // An extension's calls start one after the other: only its last one can share the second.
    const auto row = static_cast<std::size_t>(call.row);
    if (row >= m_lastStems.size())
        return stem;
    if (stem != m_lastStems[row]) {
        m_lastStems[row] = stem;
        m_sameSecond[row] = 1;
        return stem;
    }
    return stem + u':' + QString::number(++m_sameSecond[row]);
}

void MqttPublisher::queueCall(const FinishedCall &call)
{
    const QString id = callId(call);
    m_queue.push_back({id, MqttPayloads::call(id, call, m_session.capture().description(call.row))});
    if (static_cast<int>(m_queue.size()) > std::max(m_queueLimit, 1)) {
        m_queue.pop_front();
        ++m_dropped;
        if (!m_droppingTold) {
            m_droppingTold = true;
            emit callsDropped(m_dropped, m_queueLimit);
        }
    }
    sendCalls();
}

void MqttPublisher::sendCalls()
{
    while (!m_queue.empty() && static_cast<int>(m_inFlight.size()) < CallWindow) {
        const int messageId = m_client.publish(m_topics.call(), m_queue.front().payload, 1, false);
        if (messageId == 0)
            return;
        m_inFlight.emplace(messageId, m_queue.front().id);
        m_queue.pop_front();
    }
    if (m_queue.empty())
        m_droppingTold = false;
}
