/*
 * Accepts connections, wraps each in an HttpConnection and holds their number within the limits,
 * passing their requests on as its own signal. A new socket goes through makeRoom() first, which
 * may close a waiting connection in its favour; a socket left without a place is marked refused,
 * or closed when the spare places are taken too. A timer runs sweep() over the same list and
 * closes connections that overran their time. Both ways end in drop(), which takes the connection
 * off the list before aborting it.
 */
#include "HttpListener.h"

#include <QSslSocket>

#include <algorithm>

HttpListener::HttpListener(const WebLimits &limits, std::optional<QSslConfiguration> tls, QObject *parent)
    : QTcpServer(parent), m_limits(limits), m_tls(std::move(tls))
{
    // A burst of connections waits in the kernel instead of having its SYNs dropped.
    setListenBacklogSize(Backlog);
    // Timeouts of 2000 and 8000 ms give a sweep every 500 ms; 10000 and 60000 would give 2500,
    // which is cut to 1000.
    m_sweep.setInterval(std::clamp(std::min(m_limits.requestTimeout, m_limits.idleTimeout) / 4, 100, 1000));
    connect(&m_sweep, &QTimer::timeout, this, &HttpListener::sweep);
    m_sweep.start();
}

QHostAddress HttpListener::clientOf(const QHostAddress &peer)
{
    bool v4 = false;
    const quint32 address = peer.toIPv4Address(&v4);
    if (v4)
        return QHostAddress(address);
    Q_IPV6ADDR network = peer.toIPv6Address();
    // Keeps the first 8 of the 16 bytes: 2001:db8:1:2:a:b:c:d is counted as 2001:db8:1:2::.
    std::fill(std::begin(network.c) + 8, std::end(network.c), quint8(0));
    return QHostAddress(network);
}

bool HttpListener::counted(const HttpConnection *c)
{
    // Such a connection takes no place in makeRoom(), and longestWaiting() does not offer it up to
    // free one.
    return c->phase() != HttpConnection::Phase::Streaming && !c->refused();
}

void HttpListener::incomingConnection(qintptr descriptor)
{
    QTcpSocket *socket = m_tls ? new QSslSocket : new QTcpSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const QHostAddress client = clientOf(socket->peerAddress());
    const bool room = makeRoom(client);
    if (!room) {
        ++m_refused;
        const auto refused = std::count_if(m_connections.cbegin(), m_connections.cend(),
                                           [](const HttpConnection *c) { return c->refused(); });
        // The new connection is not in the list yet: with 16 refused ones there, it would be the
        // 17th. No HttpConnection owns the socket so far, hence the delete by hand.
        if (refused >= SpareConnections) {
            emit connectionDropped(socket->peerAddress(), QStringLiteral("no room was left, not even to say so"));
            socket->abort();
            delete socket;
            return;
        }
    }
    auto *connection = new HttpConnection(socket, m_tls.has_value(), client, this);
    if (!room)
        connection->setRefused();
    m_connections.append(connection);
    connect(connection, &HttpConnection::requestReceived, this, &HttpListener::requestReceived);
    connect(connection, &HttpConnection::closed, this, [this](HttpConnection *c) { m_connections.removeOne(c); });
    // The handshake starts only now that the connection listens to the socket's encrypted and
    // sslErrors signals.
    if (m_tls) {
        auto *ssl = static_cast<QSslSocket *>(socket);
        ssl->setSslConfiguration(*m_tls);
        ssl->startServerEncryption();
    }
}

bool HttpListener::makeRoom(const QHostAddress &client)
{
    int total = 0;
    int fromClient = 0;
    for (const HttpConnection *c : std::as_const(m_connections)) {
        if (!counted(c))
            continue;
        ++total;
        fromClient += c->client() == client;
    }
    // The address's own share is tested first, so a client at its limit gives up one of its own
    // connections, not another client's. The total needs no test after that: one goes as one
    // comes.
    if (fromClient >= m_limits.connectionsPerAddress) {
        HttpConnection *own = longestWaiting(&client);
        if (!own)
            return false;
        drop(own, QStringLiteral("its address opened more than %1 connections").arg(m_limits.connectionsPerAddress));
        return true;
    }
    if (total < m_limits.connections)
        return true;
    HttpConnection *any = longestWaiting(nullptr);
    if (!any)
        return false;
    drop(any, QStringLiteral("a new connection needed its place"));
    return true;
}

HttpConnection *HttpListener::longestWaiting(const QHostAddress *client) const
{
    HttpConnection *longest = nullptr;
    for (HttpConnection *c : m_connections) {
        const bool waiting = c->phase() == HttpConnection::Phase::Waiting || c->phase() == HttpConnection::Phase::Handshake;
        if (!waiting || !counted(c) || (client && c->client() != *client))
            continue;
        // The smallest since() has waited longest. Connections working on an answer were skipped
        // above, so none of them is given up for a new one.
        if (!longest || c->since() < longest->since())
            longest = c;
    }
    return longest;
}

void HttpListener::sweep()
{
    using Phase = HttpConnection::Phase;
    const qint64 t = HttpConnection::now();
    const int requestSeconds = m_limits.requestTimeout / 1000;
    const int idleSeconds = m_limits.idleTimeout / 1000;
    QList<QPair<HttpConnection *, QString>> late;
    for (HttpConnection *c : std::as_const(m_connections)) {
        const qint64 waited = t - c->since();
        switch (c->phase()) {
        case Phase::Handshake:
            if (waited > m_limits.requestTimeout)
                late.append({c, QStringLiteral("its TLS handshake took more than %1 s").arg(requestSeconds)});
            break;
        case Phase::Waiting:
            // requestStarted() is true from the outset on a new connection, so one that sends
            // nothing gets the request timeout; the idle timeout applies once an answer has been
            // taken.
            if (c->requestStarted() && waited > m_limits.requestTimeout)
                late.append({c, QStringLiteral("it sent no whole request within %1 s").arg(requestSeconds)});
            else if (!c->requestStarted() && waited > m_limits.idleTimeout)
                late.append({c, QString()}); // an idle keep-alive connection closed after a while: the normal course
            break;
        case Phase::Working:
        case Phase::Closing:
            // While the answer is still being made the delay is not the client's, and with nothing
            // untaken there is nothing it could take.
            if (!c->awaitingAnswer() && c->untaken() > 0 && waited > m_limits.idleTimeout)
                late.append({c, QStringLiteral("it took nothing of its answer for %1 s").arg(idleSeconds)});
            break;
        case Phase::Streaming:
            if (c->untaken() > 0 && waited > m_limits.idleTimeout)
                late.append({c, QStringLiteral("it took no events for %1 s").arg(idleSeconds)});
            break;
        }
    }
    // Closed only after the loop, since drop() removes entries from the list the loop walks over.
    for (const auto &[connection, why] : late)
        drop(connection, why);
}

void HttpListener::drop(HttpConnection *connection, const QString &why)
{
    if (!why.isEmpty()) {
        ++m_dropped;
        emit connectionDropped(connection->peer(), why);
    }
    // abort() emits closed() at once, and its handler then finds nothing left to remove. The
    // object goes by deleteLater(), so the pointer holds until the event loop comes back.
    m_connections.removeOne(connection);
    connection->abort();
}
