#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

// The clients that follow the live events (Server-Sent Events over a response that
// stays open). An event is formatted once and written to every client at the end of the
// current pass of the event loop, together with whatever else happened in that pass.
// Writing never waits: what a client has not taken yet is buffered by its socket, and a
// client whose buffer grows past the limit is dropped.
class EventStream : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxClients = 64;
    static constexpr qint64 MaxBuffered = 256 * 1024;
    static constexpr int HeartbeatInterval = 15000; // ms; shows dead connections, keeps proxies open
    static constexpr int ReconnectDelay = 2000;     // ms; the browser's pause before it tries again

    explicit EventStream(QObject *parent = nullptr);

    bool full() const { return m_clients.size() >= MaxClients; }
    int clients() const { return static_cast<int>(m_clients.size()); }
    qint64 droppedClients() const { return m_dropped; }

    // A client whose response head is written; it gets the first event before any other.
    void add(QTcpSocket *socket, const QByteArray &type, const QByteArray &first);

    // `data` is compact JSON, one line.
    static QByteArray format(const QByteArray &type, const QByteArray &data);

public slots:
    void publish(const QByteArray &type, const QByteArray &data);

signals:
    void clientDropped(const QHostAddress &peer, const QString &why);

private:
    void flush();
    void send(QTcpSocket *socket, const QByteArray &bytes);
    void heartbeat();

    QList<QPointer<QTcpSocket>> m_clients;
    QByteArray m_pending;
    bool m_flushQueued = false;
    qint64 m_dropped = 0;
    QTimer m_heartbeat;
};
