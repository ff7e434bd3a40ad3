#pragma once

#include "HttpRequest.h"
#include "HttpRequestReader.h"
#include "HttpResponse.h"

#include <QHostAddress>
#include <QObject>

class QTcpSocket;

// One client's connection: requests are read from it one at a time, and the next one
// only once the answer to the last has been taken by the client; what it sends
// meanwhile waits in the socket, which holds at most one request head. So a client that
// keeps asking and never reads holds one answer here, whatever it sends. Writing never
// waits.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    enum class Phase {
        Handshake, // TLS not set up yet
        Waiting,   // for a request's head
        Working,   // on an answer, or the answer waits to be taken
        Streaming, // an answer that lasts until the connection ends
        Closing,   // the last answer goes out, then the connection ends
    };
    static constexpr qint64 StreamSendBuffer = 64 * 1024; // bytes the kernel may hold for a stream's client

    // Takes the socket; a TLS socket has its server handshake started already. The
    // client is the address the limits count it under.
    HttpConnection(QTcpSocket *socket, bool tls, const QHostAddress &client, QObject *parent);
    ~HttpConnection() override;

    QHostAddress peer() const;
    const QHostAddress &client() const { return m_client; }
    Phase phase() const { return m_phase; }
    // Handshake and Waiting: when the wait for the head began (the connection, a
    // request's first byte, or the end of the last answer). Otherwise: when the answer
    // last moved.
    qint64 since() const { return m_since; }
    // Waiting: some of a request has come (or the first request is due).
    bool requestStarted() const { return m_requestStarted; }
    // Working on an answer that is not written yet (work away from the event loop).
    bool awaitingAnswer() const { return m_phase == Phase::Working && !m_answered; }
    // Bytes of an answer the client has not taken yet.
    qint64 untaken() const;

    // Let in only to be told there is no room: its request gets that answer, then it ends.
    bool refused() const { return m_refused; }
    void setRefused() { m_refused = true; }

    // The answer to the request being worked on. The connection closes after it when
    // the client asked so, spoke HTTP/1.0, or sent a body, and when it was refused.
    void respond(const HttpResponse &response);
    // An answer whose body lasts until the connection ends: the event stream.
    void startStream(const HttpResponse &head);
    // More of that body; returns what waits for the client now.
    qint64 stream(const QByteArray &bytes);
    // Ends the connection now, whatever waits.
    void abort();

    static qint64 now();

signals:
    void requestReceived(HttpConnection *connection, const HttpRequest &request);
    // The connection is over; the object goes when the event loop comes back.
    void closed(HttpConnection *connection);

private:
    void encrypted();
    void readRequests();
    void written();
    void answerTaken();
    void transportAnswer(int status, const QByteArray &text);
    void finish();

    QTcpSocket *m_socket;
    bool m_tls;
    QHostAddress m_client;
    Phase m_phase;
    qint64 m_since;
    bool m_requestStarted = true;
    bool m_refused = false;
    bool m_closeAfter = false; // after the answer being worked on
    bool m_headOnly = false;   // that answer goes without its body
    bool m_answered = false;   // that answer is written
    bool m_finished = false;
    HttpRequestReader m_reader;
    QByteArray m_input; // of the next request, not taken by the reader yet
};
