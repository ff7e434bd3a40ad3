#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QTcpSocket>

// Raw bytes to the service, for what a well-behaved client would never send, from any
// address of the loopback network (127.0.0.2 is another machine as far as the
// service's limits per address go), and its answers taken apart as their lengths frame
// them.

inline QHostAddress loopbackAddress(int last)
{
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(last));
}

// Connects the socket from the address to the service on 127.0.0.1.
inline bool connectFrom(QTcpSocket &socket, const QHostAddress &from, quint16 port)
{
    if (!socket.bind(from))
        return false;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(10000);
}

struct RawExchange {
    QByteArray bytes;    // everything the service sent
    bool closed = false; // and then it ended the connection
};

// Sends the bytes and reads until the service closes the connection, or, unless
// untilClosed, until the end of the first answer's head has come; at most timeoutMs.
inline RawExchange rawExchange(quint16 port, const QByteArray &request, bool untilClosed,
                               const QHostAddress &from = QHostAddress::LocalHost, int timeoutMs = 20000)
{
    RawExchange e;
    QTcpSocket socket;
    if (!connectFrom(socket, from, port)) {
        e.bytes = "not connected";
        return e;
    }
    socket.write(request);
    QElapsedTimer waited;
    waited.start();
    while (socket.state() == QAbstractSocket::ConnectedState && waited.elapsed() < timeoutMs) {
        socket.waitForReadyRead(100);
        e.bytes += socket.readAll();
        if (!untilClosed && e.bytes.contains("\r\n\r\n"))
            break;
    }
    e.bytes += socket.readAll();
    e.closed = socket.state() != QAbstractSocket::ConnectedState;
    return e;
}

// The first answer's bytes; all of them when the request asks the service to close.
inline QByteArray raw(quint16 port, const QByteArray &request, const QHostAddress &from = QHostAddress::LocalHost)
{
    return rawExchange(port, request, request.contains("Connection: close"), from, 10000).bytes;
}

inline int statusOf(const QByteArray &answer)
{
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

// Follows /api/events from the address; the status of the answer (200 once the first
// event came).
inline int follow(QTcpSocket &socket, const QHostAddress &from, quint16 port)
{
    if (!connectFrom(socket, from, port))
        return 0;
    socket.write("GET /api/events HTTP/1.1\r\nHost: localhost\r\n\r\n");
    QByteArray got;
    while (!got.contains("event: snapshot") && !(statusOf(got) && statusOf(got) != 200 && got.contains("\r\n\r\n"))
           && socket.waitForReadyRead(10000))
        got += socket.readAll();
    return statusOf(got);
}

struct RawAnswer {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// The answers in the bytes, one after another as their Content-Length frames them (an
// answer without one runs to the end). What does not frame as an answer is left in
// *rest.
inline QList<RawAnswer> answersIn(QByteArray bytes, QByteArray *rest)
{
    QList<RawAnswer> answers;
    while (statusOf(bytes) != 0) {
        const qsizetype end = bytes.indexOf("\r\n\r\n");
        if (end < 0)
            break;
        RawAnswer a;
        a.status = statusOf(bytes);
        a.head = bytes.left(end + 4);
        qsizetype length = bytes.size() - a.head.size();
        for (const QByteArray &line : a.head.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        if (a.head.size() + length > bytes.size())
            break;
        a.body = bytes.mid(a.head.size(), length);
        answers.append(a);
        bytes.remove(0, a.head.size() + length);
    }
    *rest = bytes;
    return answers;
}
