#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class HttpConnection;

// The clients that follow the live events (Server-Sent Events over a response that
// stays open), at most so many in all and from one address. An event is formatted once
// and written to every client at the end of the current pass of the event loop,
// together with whatever else happened in that pass. Writing never waits: what a client
// has not taken yet is buffered by its connection, and a client whose buffer grows past
// the limit is dropped.
class EventStream : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 MaxBuffered = 256 * 1024;
    static constexpr int HeartbeatInterval = 15000; // ms; shows dead connections, keeps proxies open
    static constexpr int ReconnectDelay = 2000;     // ms; the browser's pause before it tries again

    EventStream(int maxClients, int maxClientsPerAddress, QObject *parent = nullptr);

    enum class Room { Free, Full, FullForAddress };
    // Whether a client under this address may follow now.
    Room room(const QHostAddress &client) const;
    int maxClients() const { return m_maxClients; }
    int maxClientsPerAddress() const { return m_maxPerAddress; }
    int clients() const { return static_cast<int>(m_clients.size()); }
    qint64 droppedClients() const { return m_dropped; }

    // A client whose response head is written; it gets the first event before any other.
    // A client elsewhere (not on this machine) gets the events' forms for elsewhere.
    void add(HttpConnection *connection, const QByteArray &type, const QByteArray &first, bool elsewhere = false);

    // `data` is compact JSON, one line.
    static QByteArray format(const QByteArray &type, const QByteArray &data);

public slots:
    // An event, in the form for the clients on this machine and in that for the others.
    void publish(const QByteArray &type, const QByteArray &data, const QByteArray &forElsewhere);

signals:
    void clientDropped(const QHostAddress &peer, const QString &why);

private:
    void flush();
    void send(HttpConnection *connection, const QByteArray &bytes);
    void heartbeat();

    int m_maxClients;
    int m_maxPerAddress;
    QList<QPointer<HttpConnection>> m_clients;
    QList<QPointer<HttpConnection>> m_elsewhere; // of the clients, those not on this machine
    QByteArray m_pending;
    QByteArray m_pendingElsewhere;
    bool m_flushQueued = false;
    qint64 m_dropped = 0;
    QTimer m_heartbeat;
};
