#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTimer>

#include <optional>

class QTcpSocket;

// The listening socket of the web view and the limits that keep a client from holding
// the service: it hands the HTTP server only connections that are set up (TLS
// handshake done), caps what a client may send for one request, drops connections that
// are slow to send a request or idle too long, and keeps the number of connections
// bounded by closing the longest-waiting idle one when a new one comes.
class WebListener : public QTcpServer {
    Q_OBJECT
public:
    static constexpr qint64 MaxRequestBytes = 16 * 1024; // request line and headers (a GET has no body)
    static constexpr int RequestTimeout = 10000;         // ms from the connection or the first byte to the whole request
    static constexpr int IdleTimeout = 30000;            // ms without a request, or without taking any of the answer
    static constexpr int MaxConnections = 64;            // besides the event stream's clients
    static constexpr int SweepInterval = 1000;
    static constexpr int Backlog = 256;
    static constexpr int StreamSendBuffer = 64 * 1024; // bytes the kernel may hold for an event client

    explicit WebListener(std::optional<QSslConfiguration> tls, QObject *parent = nullptr);

    // The server takes a request from the socket: a new one may follow from now.
    void requestTaken(QTcpSocket *socket);
    // The answer is written: idle from now.
    void answered(QTcpSocket *socket);
    // The answer comes later (work done away from the event loop): no timeout meanwhile.
    void setBusy(QTcpSocket *socket);
    // The socket carries the event stream from now on: the stream looks after it. Its
    // send buffer in the kernel gets a fixed size, so that a client that takes nothing
    // soon shows in the socket's own buffer, where the stream drops it.
    void setStreaming(QTcpSocket *socket);
    bool busy(QTcpSocket *socket) const;
    bool streaming(QTcpSocket *socket) const;

    int connections() const { return static_cast<int>(m_connections.size()); }
    qint64 droppedConnections() const { return m_dropped; }

signals:
    void connectionDropped(const QHostAddress &peer, const QString &why);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    enum class Phase { Reading, Idle, Busy, Streaming };
    struct Connection {
        Phase phase = Phase::Reading;
        qint64 since = 0;        // when the phase began, or the answer last moved
        qint64 requestBytes = 0; // of the request being read
        bool handedOver = false; // to the HTTP server
    };

    void track(QTcpSocket *socket);
    void received(QTcpSocket *socket);
    void refuse(QTcpSocket *socket, const QByteArray &status, const QByteArray &text);
    bool makeRoom();
    void sweep();
    void drop(QTcpSocket *socket, const QString &why);
    Connection *find(QTcpSocket *socket);
    qint64 now() const { return m_clock.elapsed(); }

    std::optional<QSslConfiguration> m_tls;
    QHash<QTcpSocket *, Connection> m_connections;
    QElapsedTimer m_clock;
    QTimer m_sweep;
    qint64 m_dropped = 0;
};
