#include "HttpConnection.h"

#include <QDeadlineTimer>
#include <QSslSocket>
#include <QTcpSocket>

HttpConnection::HttpConnection(QTcpSocket *socket, bool tls, const QHostAddress &client, QObject *parent)
    : QObject(parent), m_socket(socket), m_tls(tls), m_client(client), m_phase(tls ? Phase::Handshake : Phase::Waiting),
      m_since(now())
{
    m_socket->setParent(this);
    // Small answers and events go out at once, not after the last one's acknowledgement.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Qt reads no further ahead than one request head; beyond it the client waits.
    m_socket->setReadBufferSize(HttpRequestReader::MaxHeadBytes);
    connect(m_socket, &QIODevice::readyRead, this, &HttpConnection::readRequests);
    connect(m_socket, &QIODevice::bytesWritten, this, &HttpConnection::written);
    connect(m_socket, &QAbstractSocket::disconnected, this, &HttpConnection::finish);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this] {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            finish();
    });
    if (tls) {
        auto *ssl = static_cast<QSslSocket *>(m_socket);
        connect(ssl, &QSslSocket::encrypted, this, &HttpConnection::encrypted);
        connect(ssl, &QSslSocket::encryptedBytesWritten, this, &HttpConnection::written);
        connect(ssl, &QSslSocket::sslErrors, this, [this] { abort(); });
    }
}

HttpConnection::~HttpConnection()
{
    // The socket goes with this object; none of its signals may reach a half-gone one.
    m_socket->disconnect(this);
}

qint64 HttpConnection::now()
{
    return QDeadlineTimer::current().deadline();
}

QHostAddress HttpConnection::peer() const
{
    return m_socket->peerAddress();
}

qint64 HttpConnection::untaken() const
{
    // A TLS socket encrypts what it is given at once: what waits for the client is then
    // in its encrypted buffer.
    const qint64 encrypted = m_tls ? static_cast<const QSslSocket *>(m_socket)->encryptedBytesToWrite() : 0;
    return m_socket->bytesToWrite() + encrypted;
}

void HttpConnection::encrypted()
{
    if (m_phase != Phase::Handshake)
        return;
    // The first request is due within the time counted from the connection.
    m_phase = Phase::Waiting;
    readRequests();
}

void HttpConnection::readRequests()
{
    if (m_phase != Phase::Waiting)
        return; // the rest waits in the socket until the answer is taken
    if (!m_requestStarted && m_socket->bytesAvailable() > 0) {
        m_requestStarted = true;
        m_since = now();
    }
    m_input += m_socket->read(HttpRequestReader::MaxHeadBytes + 1 - m_input.size());
    if (m_input.isEmpty())
        return;
    const HttpRequestReader::Result result = m_reader.feed(m_input);
    m_input.remove(0, result.taken);
    switch (result.status) {
    case HttpRequestReader::Status::NeedMore:
        return;
    case HttpRequestReader::Status::TooLarge:
        transportAnswer(HttpResponse::RequestHeaderFieldsTooLarge,
                        "the request line and headers are limited to "
                            + QByteArray::number(HttpRequestReader::MaxHeadBytes / 1024) + " KiB\n");
        return;
    case HttpRequestReader::Status::Malformed:
        transportAnswer(HttpResponse::BadRequest, "malformed request: " + m_reader.error().toUtf8() + '\n');
        return;
    case HttpRequestReader::Status::Complete:
        break;
    }
    const HttpRequest request = m_reader.take();
    m_phase = Phase::Working;
    m_since = now();
    m_answered = false;
    m_headOnly = request.head();
    m_closeAfter = m_refused || !request.keepAlive || request.version < 11 || request.hasBody;
    emit requestReceived(this, request);
}

void HttpConnection::transportAnswer(int status, const QByteArray &text)
{
    // Where the request ends cannot be told: nothing after it can be read.
    m_phase = Phase::Working;
    m_answered = false;
    m_headOnly = false;
    m_closeAfter = true;
    m_input.clear();
    HttpResponse r;
    r.status = status;
    r.body = text;
    r.headers.emplace_back("Cache-Control", "no-store");
    respond(r);
}

void HttpConnection::respond(const HttpResponse &response)
{
    if (m_phase != Phase::Working || m_answered || m_finished)
        return;
    m_answered = true;
    m_since = now();
    QByteArray bytes = response.head(HttpResponse::Length::Framed, m_closeAfter, QDateTime::currentDateTimeUtc());
    if (!m_headOnly && response.status != HttpResponse::NotModified)
        bytes += response.body;
    m_socket->write(bytes);
    if (m_closeAfter) {
        m_phase = Phase::Closing;
        // Whatever else it sent is not read.
        m_socket->readAll();
        m_socket->disconnectFromHost();
        return;
    }
    if (untaken() == 0)
        QMetaObject::invokeMethod(this, &HttpConnection::written, Qt::QueuedConnection);
}

void HttpConnection::startStream(const HttpResponse &head)
{
    if (m_phase != Phase::Working || m_answered || m_finished)
        return;
    m_answered = true;
    m_phase = Phase::Streaming;
    m_since = now();
    // A client that takes nothing soon shows in the socket's own buffer, where the
    // stream drops it.
    m_socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, StreamSendBuffer);
    m_socket->write(head.head(HttpResponse::Length::UntilClose, true, QDateTime::currentDateTimeUtc()));
}

qint64 HttpConnection::stream(const QByteArray &bytes)
{
    if (m_phase == Phase::Streaming && !m_finished)
        m_socket->write(bytes);
    return untaken();
}

void HttpConnection::written()
{
    if (m_finished)
        return;
    if (m_phase != Phase::Waiting && m_phase != Phase::Handshake)
        m_since = now(); // the answer moved
    if (m_phase == Phase::Working && m_answered && untaken() == 0)
        answerTaken();
}

void HttpConnection::answerTaken()
{
    m_phase = Phase::Waiting;
    m_since = now();
    m_requestStarted = !m_input.isEmpty();
    // A request that came meanwhile is read now.
    readRequests();
}

void HttpConnection::abort()
{
    if (m_finished)
        return;
    m_socket->abort();
    finish();
}

void HttpConnection::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_phase = Phase::Closing;
    emit closed(this);
    deleteLater();
}
