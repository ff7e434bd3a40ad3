#pragma once

#include "RawHttp.h"

#include <QTimer>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Clients that try to hold the web view, for its tests and its benchmark: each comes
// from the loopback address it is given, which the service counts as another machine.

// A socket of the system's own, bound to the address before it connects.
inline int connectedSocket(const QHostAddress &from, quint16 port, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(from.toIPv4Address());
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(QHostAddress(QHostAddress::LocalHost).toIPv4Address());
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Asks again and again and reads nothing, with a receive buffer small from the start.
class NonReadingClient {
public:
    NonReadingClient(const QHostAddress &from, quint16 port, QByteArray request)
        : m_fd(connectedSocket(from, port, 4096)), m_request(std::move(request))
    {
        if (m_fd >= 0)
            ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~NonReadingClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    NonReadingClient(const NonReadingClient &) = delete;
    NonReadingClient &operator=(const NonReadingClient &) = delete;

    bool connected() const { return m_fd >= 0; }
    // Sends as much more as the connection takes now, up to `most` bytes (at least one
    // request's worth); false once the service has closed it.
    bool ask(qint64 most = 1 << 20)
    {
        if (m_fd < 0)
            return false;
        for (const qint64 until = m_sent + most; m_sent < until;) {
            const qsizetype from = m_sent % m_request.size();
            const ssize_t n = ::send(m_fd, m_request.constData() + from, static_cast<size_t>(m_request.size() - from),
                                     MSG_NOSIGNAL);
            if (n <= 0)
                return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            m_sent += n;
        }
        return true;
    }
    // What the service has taken of its requests.
    qint64 sent() const { return m_sent; }

private:
    int m_fd;
    QByteArray m_request;
    qint64 m_sent = 0;
};

// Clients that send the start of a request and then a byte every so often, a header
// name that never ends.
class SlowClients {
public:
    // False when one could not connect.
    bool open(int count, quint16 port, const std::function<QHostAddress(int)> &addressOf, int byteEveryMs)
    {
        m_port = port;
        m_addressOf = addressOf;
        m_sockets.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            if (!start(i))
                return false;
        QObject::connect(&m_trickle, &QTimer::timeout, [this] {
            for (const auto &s : m_sockets)
                if (s->state() == QAbstractSocket::ConnectedState)
                    s->write("s");
            ++m_ticks;
        });
        m_trickle.start(byteEveryMs);
        return true;
    }

    // Times they have sent a byte since they began.
    int ticks() const { return m_ticks; }
    // Those the service has closed.
    int closed() const
    {
        return static_cast<int>(std::count_if(m_sockets.begin(), m_sockets.end(), [](const auto &s) {
            s->waitForReadyRead(0);
            return s->state() == QAbstractSocket::UnconnectedState;
        }));
    }
    // Those closed begin again, as a persistent attacker's would; how many did.
    int reopen()
    {
        int reopened = 0;
        for (std::size_t i = 0; i < m_sockets.size(); ++i) {
            m_sockets[i]->waitForReadyRead(0);
            if (m_sockets[i]->state() == QAbstractSocket::UnconnectedState)
                reopened += start(static_cast<int>(i));
        }
        return reopened;
    }

private:
    bool start(int i)
    {
        auto &s = m_sockets[static_cast<std::size_t>(i)];
        s = std::make_unique<QTcpSocket>();
        if (!connectFrom(*s, m_addressOf(i), m_port))
            return false;
        s->write("GET /api/state HTTP/1.1\r\nHo");
        return s->waitForBytesWritten(10000);
    }

    quint16 m_port = 0;
    std::function<QHostAddress(int)> m_addressOf;
    std::vector<std::unique_ptr<QTcpSocket>> m_sockets;
    QTimer m_trickle;
    int m_ticks = 0;
};

// Many machines send wrong passwords without a pause, each as soon as its last one is
// answered, from a thread of their own.
class WrongPasswords {
public:
    WrongPasswords(int addresses, quint16 port) : m_addresses(addresses), m_port(port) {}
    ~WrongPasswords() { stop(); }
    WrongPasswords(const WrongPasswords &) = delete;
    WrongPasswords &operator=(const WrongPasswords &) = delete;

    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int answered() const { return m_answered; }

private:
    struct Guesser {
        int fd = -1;
        QByteArray got;
    };

    void open(Guesser &g, int i)
    {
        g.got.clear();
        g.fd = connectedSocket(loopbackAddress(10 + i), m_port);
        if (g.fd < 0)
            return;
        const QByteArray request = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic "
                                   + ("x:guess " + QByteArray::number(i)).toBase64() + "\r\nConnection: close\r\n\r\n";
        ::send(g.fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL);
    }

    void run()
    {
        std::vector<Guesser> guessers(static_cast<std::size_t>(m_addresses));
        while (!m_stop) {
            std::vector<pollfd> polled;
            for (std::size_t i = 0; i < guessers.size(); ++i) {
                if (guessers[i].fd < 0)
                    open(guessers[i], static_cast<int>(i));
                if (guessers[i].fd >= 0)
                    polled.push_back({guessers[i].fd, POLLIN, 0});
            }
            ::poll(polled.data(), polled.size(), 50);
            for (Guesser &g : guessers) {
                if (g.fd < 0)
                    continue;
                char buffer[4096];
                const ssize_t n = ::recv(g.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) {
                    g.got.append(buffer, n);
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    // Answered and closed: at once the next guess.
                    m_answered += statusOf(g.got) != 0;
                    ::close(g.fd);
                    g.fd = -1;
                }
            }
        }
        for (Guesser &g : guessers)
            if (g.fd >= 0)
                ::close(g.fd);
    }

    int m_addresses;
    quint16 m_port;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answered{0};
};
