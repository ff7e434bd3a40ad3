#pragma once

#include "HttpConnection.h"
#include "WebOptions.h"

#include <QList>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTimer>

#include <optional>

// The listening socket of the web view and the limits that keep a few clients from
// holding it. Connections besides the event stream's are limited in total and per
// address; when a new one finds no room, the one that has waited longest for a request
// (an incomplete request, a TLS handshake, an idle keep-alive) gives way. When none can,
// the new one is let in only to be answered that there is no room (over TLS after the
// handshake: nothing goes out in clear text), within a few spare places; beyond those
// it is closed at once. Connections slow to send a request, idle too long, or that take
// nothing of their answer are closed.
class HttpListener : public QTcpServer {
    Q_OBJECT
public:
    static constexpr int SpareConnections = 16;
    static constexpr int Backlog = 256;

    HttpListener(const WebLimits &limits, std::optional<QSslConfiguration> tls, QObject *parent = nullptr);

    // The address the limits count a peer under: an IPv4 address (also when mapped into
    // IPv6), or an IPv6 address's /64 network, which one machine may fill.
    static QHostAddress clientOf(const QHostAddress &peer);

    const WebLimits &limits() const { return m_limits; }
    qint64 droppedConnections() const { return m_dropped; }
    qint64 refusedConnections() const { return m_refused; }

signals:
    void requestReceived(HttpConnection *connection, const HttpRequest &request);
    void connectionDropped(const QHostAddress &peer, const QString &why);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    static bool counted(const HttpConnection *c);
    bool makeRoom(const QHostAddress &client);
    HttpConnection *longestWaiting(const QHostAddress *client) const;
    void sweep();
    void drop(HttpConnection *connection, const QString &why);

    WebLimits m_limits;
    std::optional<QSslConfiguration> m_tls;
    QList<HttpConnection *> m_connections;
    QTimer m_sweep;
    qint64 m_dropped = 0;
    qint64 m_refused = 0;
};
