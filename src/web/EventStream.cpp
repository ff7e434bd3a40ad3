/*
 * Sends events to the connected clients in two versions, one of them for the clients listed as
 * elsewhere. publish appends to a buffer for each version and queues a single flush, so events
 * published close together leave in one write per client. Whatever goes out passes through send,
 * which drops a client that has too much unsent. The client list holds guarded pointers, whose
 * null entries flush and heartbeat clear away.
 */
#include "EventStream.h"

#include "HttpConnection.h"

EventStream::EventStream(int maxClients, int maxClientsPerAddress, QObject *parent)
    : QObject(parent), m_maxClients(maxClients), m_maxPerAddress(maxClientsPerAddress)
{
    m_heartbeat.setInterval(HeartbeatInterval);
    connect(&m_heartbeat, &QTimer::timeout, this, &EventStream::heartbeat);
}

// add does not test the limits itself, so room has to be asked first.
EventStream::Room EventStream::room(const QHostAddress &client) const
{
    if (m_clients.size() >= m_maxClients)
        return Room::Full;
    const auto fromClient = std::count_if(m_clients.cbegin(), m_clients.cend(), [&](const QPointer<HttpConnection> &c) {
        return c && c->client() == client;
    });
    return fromClient >= m_maxPerAddress ? Room::FullForAddress : Room::Free;
}

QByteArray EventStream::format(const QByteArray &type, const QByteArray &data)
{
    // Compact JSON has no line breaks, so the data is one line of the event.
    return "event: " + type + "\ndata: " + data + "\n\n";
}

void EventStream::add(HttpConnection *connection, const QByteArray &type, const QByteArray &first, bool elsewhere)
{
    // What happened before this client came is in its first event, not after it.
    flush();
    // Listed before the first send, because send takes a client it drops out of both lists again.
    m_clients.append(connection);
    if (elsewhere)
        m_elsewhere.append(connection);
    connect(connection, &HttpConnection::closed, this, [this](HttpConnection *c) {
        m_clients.removeAll(c);
        m_elsewhere.removeAll(c);
    });
    send(connection, "retry: " + QByteArray::number(ReconnectDelay) + "\n\n" + format(type, first));
    if (!m_heartbeat.isActive())
        m_heartbeat.start();
}

void EventStream::publish(const QByteArray &type, const QByteArray &data, const QByteArray &forElsewhere)
{
    if (m_clients.isEmpty())
        return;
    const QByteArray event = format(type, data);
    // The two buffers must grow together: each client gets just one of them, and flush looks only
    // at the first to see whether anything waits.
    m_pending += event;
    m_pendingElsewhere += forElsewhere == data ? event : format(type, forElsewhere);
    if (m_flushQueued)
        return;
    m_flushQueued = true;
    QMetaObject::invokeMethod(this, &EventStream::flush, Qt::QueuedConnection);
}

void EventStream::flush()
{
    // Cleared before sending, so that an event published meanwhile queues a flush of its own. A
    // queued flush that comes after a direct one finds the buffers empty and returns.
    m_flushQueued = false;
    if (m_pending.isEmpty())
        return;
    const QByteArray bytes = std::exchange(m_pending, {});
    const QByteArray elsewhere = std::exchange(m_pendingElsewhere, {});
    // Sending may drop a client, which changes the list.
    const QList<QPointer<HttpConnection>> clients = m_clients;
    for (const QPointer<HttpConnection> &client : clients)
        if (client)
            send(client, m_elsewhere.contains(client) ? elsewhere : bytes);
    m_clients.removeAll(nullptr);
    m_elsewhere.removeAll(nullptr);
}

void EventStream::send(HttpConnection *connection, const QByteArray &bytes)
{
    if (connection->stream(bytes) <= MaxBuffered)
        return;
    ++m_dropped;
    // Taken out before the signal and the abort, so that nothing they set off sends to this client
    // again.
    m_clients.removeAll(connection);
    m_elsewhere.removeAll(connection);
    emit clientDropped(connection->peer(), QStringLiteral("it took no events for too long"));
    connection->abort();
}

void EventStream::heartbeat()
{
    // Without clients the timer stops; add starts it again.
    m_clients.removeAll(nullptr);
    if (m_clients.isEmpty()) {
        m_heartbeat.stop();
        return;
    }
    // A line that begins with a colon is a comment in an event stream, which browsers ignore. It
    // goes behind the events already waiting, so the order is kept.
    m_pending += ":\n\n";
    m_pendingElsewhere += ":\n\n";
    flush();
}
