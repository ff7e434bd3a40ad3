#include "EventStream.h"


EventStream::EventStream(QObject *parent) : QObject(parent)
{
    m_heartbeat.setInterval(HeartbeatInterval);
    connect(&m_heartbeat, &QTimer::timeout, this, &EventStream::heartbeat);
}

QByteArray EventStream::format(const QByteArray &type, const QByteArray &data)
{
    // Compact JSON has no line breaks, so the data is one line of the event.
    return "event: " + type + "\ndata: " + data + "\n\n";
}

void EventStream::add(QTcpSocket *socket, const QByteArray &type, const QByteArray &first)
{
    // What happened before this client came is in its first event, not after it.
    flush();
    m_clients.append(socket);
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { m_clients.removeAll(socket); });
    send(socket, "retry: " + QByteArray::number(ReconnectDelay) + "\n\n" + format(type, first));
    if (!m_heartbeat.isActive())
        m_heartbeat.start();
}

void EventStream::publish(const QByteArray &type, const QByteArray &data)
{
    if (m_clients.isEmpty())
        return;
    m_pending += format(type, data);
    if (m_flushQueued)
        return;
    m_flushQueued = true;
    QMetaObject::invokeMethod(this, &EventStream::flush, Qt::QueuedConnection);
}

void EventStream::flush()
{
    m_flushQueued = false;
    if (m_pending.isEmpty())
        return;
    const QByteArray bytes = std::exchange(m_pending, {});
    // Sending may drop a client, which changes the list.
    const QList<QPointer<QTcpSocket>> clients = m_clients;
    for (const QPointer<QTcpSocket> &client : clients)
        if (client)
            send(client, bytes);
    m_clients.removeAll(nullptr);
}

void EventStream::send(QTcpSocket *socket, const QByteArray &bytes)
{
    if (socket->state() != QAbstractSocket::ConnectedState) {
        m_clients.removeAll(socket);
        return;
    }
    socket->write(bytes);
    if (socket->bytesToWrite() <= MaxBuffered)
        return;
    ++m_dropped;
    m_clients.removeAll(socket);
    emit clientDropped(socket->peerAddress(), QStringLiteral("it took no events for too long"));
    socket->abort();
}

void EventStream::heartbeat()
{
    m_clients.removeAll(nullptr);
    if (m_clients.isEmpty()) {
        m_heartbeat.stop();
        return;
    }
    m_pending += ":\n\n";
    flush();
}
