#include "WebListener.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>

WebListener::WebListener(std::optional<QSslConfiguration> tls, QObject *parent) : QTcpServer(parent), m_tls(std::move(tls))
{
    m_clock.start();
    m_sweep.setInterval(SweepInterval);
    connect(&m_sweep, &QTimer::timeout, this, &WebListener::sweep);
    m_sweep.start();
}

void WebListener::incomingConnection(qintptr descriptor)
{
    QTcpSocket *socket = m_tls ? new QSslSocket(this) : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const qsizetype ordinary = std::count_if(m_connections.cbegin(), m_connections.cend(),
                                             [](const Connection &c) { return c.phase != Phase::Streaming; });
    if (ordinary >= MaxConnections && !makeRoom()) {
        refuse(socket, "503 Service Unavailable", "too many connections; try again later\n");
        return;
    }
    track(socket);
    if (!m_tls) {
        m_connections[socket].handedOver = true;
        addPendingConnection(socket);
        return;
    }
    auto *ssl = static_cast<QSslSocket *>(socket);
    ssl->setSslConfiguration(*m_tls);
    connect(ssl, &QSslSocket::encrypted, this, [this, ssl] {
        if (Connection *c = find(ssl)) {
            c->handedOver = true;
            addPendingConnection(ssl);
        }
    });
    connect(ssl, &QSslSocket::sslErrors, ssl, [ssl] { ssl->abort(); });
    ssl->startServerEncryption();
}

void WebListener::track(QTcpSocket *socket)
{
    Connection c;
    c.since = now();
    m_connections.insert(socket, c);
    // Small answers and events go out at once, not after the last one's acknowledgement.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Read no more than one request's worth ahead: the server keeps a partial request in
    // the socket's buffer, so this bounds what a client can make the service hold.
    socket->setReadBufferSize(MaxRequestBytes + 1);
    // Connected before the server's own handler, so it sees each read first.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { received(socket); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
        if (Connection *c = find(socket); c && c->phase == Phase::Idle)
            c->since = now();
    });
    connect(socket, &QObject::destroyed, this, [this, socket] { m_connections.remove(socket); });
    // Every handler here has this listener as its context, so none runs once it is gone.
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        // Until the server has it, the socket is ours to delete.
        if (Connection *c = find(socket); c && !c->handedOver)
            socket->deleteLater();
    });
}

WebListener::Connection *WebListener::find(QTcpSocket *socket)
{
    const auto it = m_connections.find(socket);
    return it == m_connections.end() ? nullptr : &*it;
}

void WebListener::received(QTcpSocket *socket)
{
    Connection *c = find(socket);
    if (!c)
        return;
    if (c->phase == Phase::Idle) {
        c->phase = Phase::Reading;
        c->since = now();
    }
    // The server reads everything that has come each time, so what is available now is
    // what came since the last look.
    c->requestBytes += socket->bytesAvailable();
    if (c->requestBytes <= MaxRequestBytes)
        return;
    ++m_dropped;
    emit connectionDropped(socket->peerAddress(), QStringLiteral("its request was larger than %1 KiB").arg(MaxRequestBytes / 1024));
    refuse(socket, "431 Request Header Fields Too Large",
           "the request line and headers are limited to " + QByteArray::number(MaxRequestBytes / 1024) + " KiB\n");
}

void WebListener::refuse(QTcpSocket *socket, const QByteArray &status, const QByteArray &text)
{
    // The server must not go on reading what this client sends.
    disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    m_connections.remove(socket);
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                  + QByteArray::number(text.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + text);
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
    else
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    // A client that takes nothing must not keep the socket either.
    QTimer::singleShot(RequestTimeout, socket, [socket] { socket->abort(); });
}

bool WebListener::makeRoom()
{
    // The connection that has waited longest without asking for anything goes first.
    QTcpSocket *oldest = nullptr;
    qint64 oldestSince = 0;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        const Connection &c = it.value();
        if (c.phase != Phase::Idle && !(c.phase == Phase::Reading && c.requestBytes == 0))
            continue;
        if (!oldest || c.since < oldestSince) {
            oldest = it.key();
            oldestSince = c.since;
        }
    }
    if (!oldest)
        return false;
    drop(oldest, QStringLiteral("a new connection needed its place"));
    return true;
}

void WebListener::requestTaken(QTcpSocket *socket)
{
    if (Connection *c = find(socket)) {
        c->requestBytes = 0;
        if (c->phase != Phase::Streaming)
            c->phase = Phase::Reading;
    }
}

void WebListener::answered(QTcpSocket *socket)
{
    if (Connection *c = find(socket); c && c->phase != Phase::Streaming) {
        c->phase = Phase::Idle;
        c->since = now();
    }
}

void WebListener::setBusy(QTcpSocket *socket)
{
    if (Connection *c = find(socket))
        c->phase = Phase::Busy;
}

void WebListener::setStreaming(QTcpSocket *socket)
{
    if (Connection *c = find(socket))
        c->phase = Phase::Streaming;
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, StreamSendBuffer);
}

bool WebListener::busy(QTcpSocket *socket) const
{
    const auto it = m_connections.constFind(socket);
    return it != m_connections.cend() && it->phase == Phase::Busy;
}

bool WebListener::streaming(QTcpSocket *socket) const
{
    const auto it = m_connections.constFind(socket);
    return it != m_connections.cend() && it->phase == Phase::Streaming;
}

void WebListener::sweep()
{
    const qint64 t = now();
    QList<QPair<QTcpSocket *, QString>> late;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        const Connection &c = it.value();
        if (c.phase == Phase::Reading && t - c.since > RequestTimeout)
            late.append({it.key(), c.requestBytes == 0 && !c.handedOver && m_tls
                                       ? QStringLiteral("its TLS handshake took too long")
                                       : QStringLiteral("it sent no whole request within %1 s").arg(RequestTimeout / 1000)});
        else if (c.phase == Phase::Idle && t - c.since > IdleTimeout)
            late.append({it.key(), it.key()->bytesToWrite() > 0
                                       ? QStringLiteral("it took nothing of its answer for %1 s").arg(IdleTimeout / 1000)
                                       : QString()});
    }
    for (const auto &[socket, why] : late)
        drop(socket, why);
}

void WebListener::drop(QTcpSocket *socket, const QString &why)
{
    // An idle keep-alive connection closed after a while is the normal course.
    if (!why.isEmpty()) {
        ++m_dropped;
        emit connectionDropped(socket->peerAddress(), why);
    }
    m_connections.remove(socket);
    socket->abort();
    socket->deleteLater();
}
