#include "MqttClient.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <mosquitto.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#ifdef Q_OS_WIN
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif
#include <optional>
#include <thread>
#include <vector>

namespace {

Q_LOGGING_CATEGORY(lcMqtt, "daverur.mqtt", QtWarningMsg)

void initialiseLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// Errors for which mosquitto_publish kept nothing; after any other the library has
// stored a QoS 1 message and sends it once connected.
bool publishKeptNothing(int rc)
{
    switch (rc) {
    case MOSQ_ERR_INVAL:
    case MOSQ_ERR_NOMEM:
    case MOSQ_ERR_NOT_SUPPORTED:
    case MOSQ_ERR_PAYLOAD_SIZE:
    case MOSQ_ERR_MALFORMED_UTF8:
    case MOSQ_ERR_QOS_NOT_SUPPORTED:
    case MOSQ_ERR_OVERSIZE_PACKET:
        return true;
    default:
        return false;
    }
}

} // namespace

// What the library's callbacks report, kept for the client to take after each turn of
// the library. It is the library's user data, so it lives as long as the handle does:
// a helper thread still connecting when the client goes keeps both, and frees them.
struct MqttClient::Shared {
    std::mutex mutex;
    bool connecting = false; // a helper thread holds the handle
    bool abandoned = false;  // the client has gone; the helper thread frees the handle
    std::optional<int> connack;
    std::optional<int> disconnect;
    std::vector<int> published;
    QString lastError; // the library's last error message (OpenSSL's among them)

    static Shared &of(void *userData) { return *static_cast<Shared *>(userData); }
};

MqttClient::MqttClient(const MqttOptions &options, const QString &clientId, QObject *parent)
    : QObject(parent), m_options(options), m_clientId(clientId), m_shared(std::make_shared<Shared>())
{
    initialiseLibrary();
    m_handle = mosquitto_new(clientId.toUtf8().constData(), true, m_shared.get());
    if (!m_handle)
        throw std::bad_alloc();
    mosquitto_int_option(m_handle, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(m_handle, [](mosquitto *, void *data, int rc) {
        Shared &shared = Shared::of(data);
        std::lock_guard lock(shared.mutex);
        shared.connack = rc;
    });
    mosquitto_disconnect_callback_set(m_handle, [](mosquitto *, void *data, int rc) {
        Shared &shared = Shared::of(data);
        std::lock_guard lock(shared.mutex);
        shared.disconnect = rc;
    });
    mosquitto_publish_callback_set(m_handle, [](mosquitto *, void *data, int mid) {
        Shared &shared = Shared::of(data);
        std::lock_guard lock(shared.mutex);
        shared.published.push_back(mid);
    });
    mosquitto_log_callback_set(m_handle, [](mosquitto *, void *data, int level, const char *text) {
        if (level != MOSQ_LOG_ERR)
            return;
        Shared &shared = Shared::of(data);
        std::lock_guard lock(shared.mutex);
        shared.lastError = QString::fromUtf8(text);
    });
    if (!options.user.isEmpty())
        mosquitto_username_pw_set(m_handle, options.user.toUtf8().constData(),
                                  options.password.isEmpty() ? nullptr : options.password.toUtf8().constData());
    if (options.tls) {
        if (options.caFile.isEmpty())
            mosquitto_int_option(m_handle, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        else
            mosquitto_tls_set(m_handle, options.caFile.toLocal8Bit().constData(), nullptr, nullptr, nullptr, nullptr);
    }

    m_misc.setInterval(MiscInterval);
    connect(&m_misc, &QTimer::timeout, this, &MqttClient::pump);
    m_answer.setSingleShot(true);
    connect(&m_answer, &QTimer::timeout, this, [this] {
        if (m_state != State::AwaitingAnswer)
            return;
        mosquitto_disconnect(m_handle);
        connectionEnded(QStringLiteral("no MQTT answer within %1 s").arg(AnswerTimeout / 1000));
    });
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MqttClient::beginConnect);
}

MqttClient::~MqttClient()
{
    stopWatching();
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->connecting) {
            m_shared->abandoned = true;
            return;
        }
    }
    mosquitto_destroy(m_handle);
}

void MqttClient::setWill(const QString &topic, const QByteArray &payload)
{
    mosquitto_will_set(m_handle, topic.toUtf8().constData(), static_cast<int>(payload.size()), payload.constData(), 1,
                       true);
}

void MqttClient::start()
{
    if (m_state == State::Idle)
        beginConnect();
}

void MqttClient::beginConnect()
{
    if (m_state == State::Closed)
        return;
    m_state = State::Connecting;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->connecting = true;
        m_shared->connack.reset();
        m_shared->disconnect.reset();
        m_shared->lastError.clear();
    }
    qCDebug(lcMqtt) << "connecting to" << m_options.brokerText();
    // The name lookup inside may take as long as the resolver likes; this thread waits
    // for nothing. The handle is the helper's until it reports back.
    std::thread([shared = m_shared, handle = m_handle, host = m_options.host.toUtf8(), port = int(m_options.port),
                 client = this] {
        const int rc = mosquitto_connect_async(handle, host.constData(), port, KeepAlive);
        const int error = errno;
        std::lock_guard lock(shared->mutex);
        shared->connecting = false;
        if (shared->abandoned) {
            mosquitto_destroy(handle);
            return;
        }
        // The client is alive: its destructor would have abandoned the handle under
        // this lock. Should it go before the call arrives, the call is dropped with it.
        QMetaObject::invokeMethod(client, [client, rc, error] { client->connectReturned(rc, error); },
                                  Qt::QueuedConnection);
    }).detach();
}

void MqttClient::connectReturned(int rc, int error)
{
    if (m_state == State::Closed)
        return;
    if (rc != MOSQ_ERR_SUCCESS) {
        connectionEnded(failureText(rc, error));
        return;
    }
    m_state = State::AwaitingAnswer;
    watchSocket();
    m_answer.start(AnswerTimeout);
    pump();
}

QString MqttClient::failureText(int rc, int error) const
{
    QString lastError;
    {
        std::lock_guard lock(m_shared->mutex);
        lastError = m_shared->lastError;
    }
    const QString systemError = error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QString();
    // Connected, but the peer went before it answered the CONNECT as a broker would.
    if (m_state == State::AwaitingAnswer && (rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_ERRNO))
        return QStringLiteral("the peer closed the connection without an MQTT answer%1 (is it an MQTT broker?)")
            .arg(systemError.isEmpty() ? QString() : QStringLiteral(": ") + systemError);
    switch (rc) {
    case MOSQ_ERR_EAI:
        return QStringLiteral("cannot find %1: %2").arg(m_options.host, QString::fromLocal8Bit(gai_strerror(error)));
    case MOSQ_ERR_ERRNO:
        if (error == EAFNOSUPPORT)
            return systemError + QStringLiteral(" (is the network closed to the program, as systemd's "
                                                "RestrictAddressFamilies= does? See daverurd(8))");
        return systemError.isEmpty() ? QStringLiteral("the connection failed") : systemError;
    case MOSQ_ERR_TLS:
        return QStringLiteral("TLS failed%1").arg(lastError.isEmpty() ? QString() : QStringLiteral(": ") + lastError);
    case MOSQ_ERR_PROTOCOL:
    case MOSQ_ERR_MALFORMED_PACKET:
        return QStringLiteral("the peer does not speak MQTT");
    case MOSQ_ERR_CONN_LOST:
        return QStringLiteral("the connection was lost");
    case MOSQ_ERR_KEEPALIVE:
        return QStringLiteral("the broker stopped answering");
    default:
        return QString::fromUtf8(mosquitto_strerror(rc)).remove(QRegularExpression(QStringLiteral("\\.$")));
    }
}

void MqttClient::watchSocket()
{
    stopWatching();
    m_watchedSocket = mosquitto_socket(m_handle);
    if (m_watchedSocket < 0)
        return;
    m_readNotifier = std::make_unique<QSocketNotifier>(m_watchedSocket, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &MqttClient::pump);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_watchedSocket, QSocketNotifier::Write);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &MqttClient::pump);
    updateWriteNotifier();
    updateReadNotifier();
    m_misc.start();
}

void MqttClient::stopWatching()
{
    m_segmentsHeld = false;
    m_readNotifier.reset();
    m_writeNotifier.reset();
    m_watchedSocket = -1;
    m_misc.stop();
    m_answer.stop();
}

void MqttClient::updateWriteNotifier()
{
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(mosquitto_want_write(m_handle));
}

void MqttClient::updateReadNotifier()
{
    // The answer to the connect, and the acknowledgements waited for at the end, are
    // read as they come.
    if (m_readNotifier)
        m_readNotifier->setEnabled(m_state != State::Connected || m_closing);
}

void MqttClient::pump()
{
    if (m_state != State::AwaitingAnswer && m_state != State::Connected)
        return;
    // Reads what has arrived, writes what waits and the socket takes, keeps the
    // connection alive; waits for nothing.
    const int rc = mosquitto_loop(m_handle, 0, 1);
    afterLoop(rc, errno);
}

void MqttClient::afterLoop(int rc, int error)
{
    std::optional<int> connack;
    std::optional<int> disconnect;
    std::vector<int> published;
    {
        std::lock_guard lock(m_shared->mutex);
        connack = std::exchange(m_shared->connack, std::nullopt);
        disconnect = std::exchange(m_shared->disconnect, std::nullopt);
        published.swap(m_shared->published);
    }
    for (int mid : published)
        if (m_unacked.erase(mid) != 0)
            emit acknowledged(mid);
    if (m_closing && m_unacked.empty())
        m_closing->quit();

    QString refusal;
    if (connack && m_state == State::AwaitingAnswer) {
        if (*connack == 0) {
            m_state = State::Connected;
            m_answer.stop();
            m_pause = FirstRetryPause;
            qCDebug(lcMqtt) << "connected to" << m_options.brokerText();
            updateReadNotifier();
            emit connected();
        } else {
            refusal = QStringLiteral("refused: %1").arg(QString::fromUtf8(mosquitto_connack_string(*connack)));
        }
    }
    if (m_state != State::AwaitingAnswer && m_state != State::Connected)
        return; // a slot has closed the client
    const bool socketGone = mosquitto_socket(m_handle) < 0;
    if (rc != MOSQ_ERR_SUCCESS || socketGone || !refusal.isEmpty()) {
        if (!refusal.isEmpty())
            connectionEnded(refusal);
        else if (rc != MOSQ_ERR_SUCCESS)
            connectionEnded(failureText(rc, error));
        else
            connectionEnded(failureText(disconnect.value_or(MOSQ_ERR_CONN_LOST), error));
        return;
    }
    if (mosquitto_socket(m_handle) != m_watchedSocket)
        watchSocket();
    else
        updateWriteNotifier();
}

void MqttClient::connectionEnded(const QString &why)
{
    stopWatching();
    if (m_closing) {
        m_state = State::Waiting;
        m_closing->quit();
        return;
    }
    m_state = State::Waiting;
    const int pause = m_pause;
    m_pause = std::min(2 * m_pause, LongestRetryPause);
    m_retry.start(pause);
    qCDebug(lcMqtt) << "connection to" << m_options.brokerText() << "ended:" << why << "- next attempt in" << pause << "ms";
    emit connectionFailed(why, pause);
}

void MqttClient::holdSegments()
{
    if (m_passEndQueued || m_watchedSocket < 0)
        return;
    m_passEndQueued = true;
    QMetaObject::invokeMethod(this, &MqttClient::passEnded, Qt::QueuedConnection);
#ifdef TCP_CORK
    // Each message would otherwise be a segment of its own, sent, received and
    // acknowledged on its own: a busy line hands over several per read.
    const int on = 1;
    m_segmentsHeld = ::setsockopt(m_watchedSocket, IPPROTO_TCP, TCP_CORK, &on, sizeof on) == 0;
#endif
}

void MqttClient::releaseSegments()
{
#ifdef TCP_CORK
    if (!std::exchange(m_segmentsHeld, false) || m_watchedSocket < 0)
        return;
    const int off = 0;
    if (::setsockopt(m_watchedSocket, IPPROTO_TCP, TCP_CORK, &off, sizeof off) != 0)
        qCDebug(lcMqtt) << "cannot release the held messages:" << std::strerror(errno);
#endif
}

void MqttClient::passEnded()
{
    m_passEndQueued = false;
    releaseSegments();
    // What the broker has sent since (the acknowledgements of earlier messages).
    pump();
}

int MqttClient::publish(const QString &topic, const QByteArray &payload, int qos, bool retain)
{
    if (m_state != State::Connected)
        return 0;
    holdSegments();
    int mid = 0;
    const int rc = mosquitto_publish(m_handle, &mid, topic.toUtf8().constData(), static_cast<int>(payload.size()),
                                     payload.constData(), qos, retain);
    if (rc != MOSQ_ERR_SUCCESS)
        qCDebug(lcMqtt) << "publish on" << topic << "returned" << mosquitto_strerror(rc);
    // A lost connection is found by the next turn of the library; the message waits in it.
    if (qos == 0 ? rc != MOSQ_ERR_SUCCESS : publishKeptNothing(rc))
        return 0;
    if (qos > 0)
        m_unacked.insert(mid);
    updateWriteNotifier();
    return mid;
}

bool MqttClient::waitForAcknowledgements(int ms)
{
    if (m_state == State::Connected && !m_unacked.empty() && ms > 0) {
        // The program's own loop may have ended: a local one turns the library until the
        // broker has acknowledged everything, the connection ends, or the time is up.
        QEventLoop waiting;
        m_closing = &waiting;
        updateReadNotifier();
        QTimer::singleShot(ms, &waiting, &QEventLoop::quit);
        waiting.exec();
        m_closing = nullptr;
        updateReadNotifier();
    }
    return m_unacked.empty();
}

void MqttClient::close(int ms)
{
    m_retry.stop();
    releaseSegments();
    waitForAcknowledgements(ms);
    if (m_state == State::Connected) {
        // Written at once when the socket takes it: the broker then drops the will.
        mosquitto_disconnect(m_handle);
        mosquitto_loop(m_handle, 0, 1);
    }
    m_state = State::Closed;
    stopWatching();
}
