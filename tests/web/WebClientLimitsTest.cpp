// daverurd's web view against clients that try to hold it: slow ones, ones that never
// read, one address taking every place, malformed framing, a flood of wrong passwords.
// Other addresses of the loopback network (127.0.0.2 and on) stand for other machines.
#include "HostileClients.h"
#include "WebFixture.h"

#include <QSslSocket>

namespace {

// One row of the slow-client test: how many clients open, how they spread over addresses, and
// which limit the service must apply to them. The number of drops the test waits for is clients
// minus room, so room has to be the smaller of the total limit and what the used addresses may
// hold together.
struct SlowClientsCase {
    const char *name;
    // Divides the client's index, so it must not be 0; 1 puts all clients on 127.0.0.10.
    int addresses; // the slow clients come from so many addresses, 127.0.0.10 on
    int clients;
    int room;        // what the service keeps of them at most
    const char *why; // they were dropped
};

// WebService already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class SlowClientsAgainstTheService : public WebService, public ::testing::WithParamInterface<SlowClientsCase> {};

TEST_P(SlowClientsAgainstTheService, LockNobodyOut)
{
    const SlowClientsCase &c = GetParam();
    ASSERT_TRUE(startWithWebView()) << daverurd.standardError().toStdString();
    SlowClients slow;
    ASSERT_TRUE(slow.open(c.clients, port, [&](int i) { return loopbackAddress(10 + i % c.addresses); }, 2000));
    // They have been at it a while.
    ASSERT_TRUE(eventuallyTrue([&] { return slow.ticks() >= 1; }));

    // Everyone else gets in, one request after another, and so does Prometheus.
    for (int i = 0; i < 20; ++i) {
        const HttpAnswer state = fetch(QStringLiteral("/api/state"));
        EXPECT_EQ(state.status, 200) << i << ": " << state.body.toStdString();
    }
    const HttpAnswer metrics = fetch(QStringLiteral("/metrics"));
    EXPECT_EQ(metrics.status, 200);
    // The slow ones gave way, the longest waiting first.
    EXPECT_TRUE(eventuallyTrue([&] { return slow.closed() >= c.clients - c.room; })) << slow.closed();
    // A metric without an extension label is stored under key 0, and at() throws if the line is
    // missing, which fails the test. The check is "at least" because the fetches above take places
    // too and may push out further connections.
    EXPECT_GE(metric(fetch(QStringLiteral("/metrics")).body, QStringLiteral("daverur_web_connections_dropped_total")).at(0),
              c.clients - c.room);
    // The reason is escaped because it is plain text put into a pattern. The last part of the
    // address stays open, since which of the slow clients is dropped depends on timing.
    const QRegularExpression told(QStringLiteral("web view: dropped a connection from 127\\.0\\.0\\.\\d+: %1")
                                      .arg(QRegularExpression::escape(QLatin1String(c.why))));
    EXPECT_TRUE(told.match(daverurd.standardError()).hasMatch()) << daverurd.standardError().toStdString();
}

// Both rows open 70 clients. Spread over 70 addresses, no address comes near 16, so the total of
// 64 decides and at least 6 must go. From one address the limit of 16 decides and at least 54 must
// go, though the total would have had room for most of them. The lambda turns each row's name into
// the test's name, so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Spread, SlowClientsAgainstTheService,
                         ::testing::Values(SlowClientsCase{"EachFromAnAddressOfItsOwn", 70, 70, 64,
                                                           "a new connection needed its place"},
                                           SlowClientsCase{"AllFromOneAddress", 1, 70, 16,
                                                           "its address opened more than 16 connections"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Shows that the request timeout runs from the request's beginning and is not renewed by each byte
// that arrives.
TEST_F(WebService, ARequestMustBeWholeInTimeHoweverSlowlyItComes)
{
    // Must come before the start, because a process gets its environment when it is launched. The
    // value is in seconds.
    daverurd.setEnvironment(QStringLiteral("DAVERUR_WEB_LIMITS"), QStringLiteral("request-timeout=2"));
    ASSERT_TRUE(startWithWebView()) << daverurd.standardError().toStdString();
    // A byte every 200 ms: never quiet for long, never done.
    SlowClients slow;
    // At 200 ms a byte, about ten bytes have arrived when the 2 s are over, far from a whole
    // request. A timer that measured silence would not fire here.
    ASSERT_TRUE(slow.open(1, port, [](int) { return loopbackAddress(2); }, 200));
    EXPECT_TRUE(eventuallyTrue([&] { return slow.closed() == 1; }, 60000));
    // The log comes through a pipe of its own and may arrive after the client has seen its
    // connection close, so the test waits for the line.
    EXPECT_TRUE(daverurd.waitUntil([&] {
        return daverurd.standardError().contains("from 127.0.0.2: it sent no whole request within 2 s");
    })) << daverurd.standardError().toStdString();
}

// What the service takes of a client's requests while it reads none of the answers is
// bounded (the kernel's buffers on both sides and one request), however long it keeps
// asking; then it is closed.
constexpr qint64 TakenAtMost = 64 << 20;

// The client sends request after request and leaves the answers unread. The service passes if it
// closes the connection before it has taken 64 MiB (67,108,864 bytes) of requests; a service that
// kept reading and storing answers would go past that mark.
TEST_F(WebService, AClientThatNeverReadsIsReadNoFurtherAndClosed)
{
    // Shortens the default of 30 s, so that the close comes soon after the answers stop moving.
    daverurd.setEnvironment(QStringLiteral("DAVERUR_WEB_LIMITS"), QStringLiteral("idle-timeout=2"));
    ASSERT_TRUE(startWithWebView()) << daverurd.standardError().toStdString();
    NonReadingClient client(loopbackAddress(2), port, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
    ASSERT_TRUE(client.connected());
    bool open = true;
    // Ends on either outcome, closed or too much taken, so this check says only that one of them
    // came within two minutes. Which one it was is judged by the check on open below.
    EXPECT_TRUE(eventuallyTrue([&] {
        open = client.ask();
        return !open || client.sent() > TakenAtMost;
    }, 120000));
    EXPECT_FALSE(open) << "the service took " << client.sent() << " bytes of requests";
    EXPECT_TRUE(daverurd.waitUntil([&] {
        return daverurd.standardError().contains("from 127.0.0.2: it took nothing of its answer for 2 s");
    })) << daverurd.standardError().toStdString();
    // Dropping the one client must leave the service answering others.
    EXPECT_EQ(fetch(QStringLiteral("/api/state")).status, 200);
}

// The same rule as in the test before, over HTTPS, where encryption adds buffers of its own
// between the service and the socket. The client is written out here with QSslSocket because it
// has to do a TLS handshake.
TEST_F(WebService, AClientThatNeverReadsIsReadNoFurtherAndClosedOverTlsToo)
{
    QString why;
    // Has to run before the start: it puts the certificate and key into daverurd's environment and
    // also sets expectedCertificate, from which expectedSslErrors() is built. Without openssl the
    // test is skipped, not failed.
    if (!useCertificate(&why))
        GTEST_SKIP() << why.toStdString();
    daverurd.setEnvironment(QStringLiteral("DAVERUR_WEB_LIMITS"), QStringLiteral("idle-timeout=2"));
    ASSERT_TRUE(startWithWebView()) << daverurd.standardError().toStdString();
    // Qt's socket reads no more than a little of what comes: the rest stays with the
    // service.
    QSslSocket client;
    client.setReadBufferSize(4096);
    // Set before connecting, so that it is in place when the handshake reports its errors. It
    // passes over two errors for this one certificate, self-signed and host name mismatch; another
    // error would still end the handshake.
    client.ignoreSslErrors(expectedSslErrors());
    // Binding before the connect sets the source address, which the log line checked at the end
    // has to name.
    ASSERT_TRUE(client.bind(loopbackAddress(2)));
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(client.waitForEncrypted(10000)) << client.errorString().toStdString();
    qint64 sent = 0;
    // Counts encrypted bytes as they are written out, not what write() has merely queued, so sent
    // does not grow while the service refuses to read.
    QObject::connect(&client, &QSslSocket::encryptedBytesWritten, [&](qint64 n) { sent += n; });
    // Each round tops up the queue to 64 KiB, counting both plain and encrypted bytes, so the
    // client's own memory stays bounded when nothing moves. The bytes go out while eventuallyTrue
    // runs the event loop between two rounds.
    EXPECT_TRUE(eventuallyTrue([&] {
        while (client.state() == QAbstractSocket::ConnectedState && client.encryptedBytesToWrite() + client.bytesToWrite() < 65536)
            client.write("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
        return client.state() != QAbstractSocket::ConnectedState || sent > TakenAtMost;
    }, 120000));
    // The verdict: the wait above also ends when too much was taken, and then the socket is still
    // connected.
    EXPECT_NE(client.state(), QAbstractSocket::ConnectedState) << "the service took " << sent << " bytes of requests";
    EXPECT_TRUE(daverurd.waitUntil([&] {
        return daverurd.standardError().contains("from 127.0.0.2: it took nothing of its answer for 2 s");
    })) << daverurd.standardError().toStdString();
}

// With both places held by clients that cannot be pushed out, a newcomer must get a proper HTTP
// answer that says why, not just a closed connection. Once the holders leave, the service must
// serve again.
TEST_F(WebService, AFullListenerSaysTooManyViewers)
{
    // Two places are few enough to fill by hand. The idle timeout of 600 s is far longer than the
    // test's waits, so the holders are not closed for leaving their answers unread.
    daverurd.setEnvironment(QStringLiteral("DAVERUR_WEB_LIMITS"), QStringLiteral("connections=2,idle-timeout=600"));
    ASSERT_TRUE(startWithWebView()) << daverurd.standardError().toStdString();
    // Two clients that take none of their answers hold both places (an idle one would
    // give way, so they are opened again until both hold).
    std::array<std::unique_ptr<NonReadingClient>, 2> holders;
    // Declared outside the wait, so that the checks below look at the very answer that ended it.
    HttpAnswer refused;
    // Each round lets both holders ask again, replaces one that has lost its connection, and then
    // tries an ordinary request. A 200 means a place could still be had, so another round follows;
    // a 503 means both are held.
    ASSERT_TRUE(eventuallyTrue([&] {
        for (std::size_t i = 0; i < holders.size(); ++i) {
            if (!holders[i] || !holders[i]->ask()) {
                holders[i] = std::make_unique<NonReadingClient>(loopbackAddress(2 + static_cast<int>(i)), port,
                                                               "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
                // Asks at once, since a connection without a request is idle and would give way to
                // the fetch below.
                holders[i]->ask();
            }
        }
        refused = fetch(QStringLiteral("/api/state"));
        return refused.status == 503;
    }, 120000)) << refused.status;
    EXPECT_TRUE(refused.body.contains("too many viewers")) << refused.body.toStdString();
    EXPECT_EQ(refused.header("content-type"), "application/json");
    // toInt() gives 0 for a missing or unreadable header, so this also checks that the header is
    // there.
    EXPECT_GE(refused.header("retry-after").toInt(), 1);
    EXPECT_EQ(refused.header("connection"), "close");
    // The page asks this way when its stream is refused.
    EXPECT_EQ(fetch(QStringLiteral("/api/events"), "HEAD").status, 503);

    // Destroying the clients gives their places back.
    for (auto &h : holders)
        h.reset();
    EXPECT_TRUE(eventuallyTrue([&] { return fetch(QStringLiteral("/api/state")).status == 200; }));
    // At least two refusals are certain: the GET that ended the wait and the HEAD after it.
    EXPECT_GE(metric(fetch(QStringLiteral("/metrics")).body, QStringLiteral("daverur_web_connections_refused_total")).at(0), 2);
}

TEST_F(WebService, OneAddressCannotTakeEveryPlaceOnThePushStream)
{
    ASSERT_TRUE(startWithWebView()) << daverurd.standardError().toStdString();
    // Keeps the sockets alive, since a destroyed one would close its stream and free the place.
    // They are held by pointer because a QTcpSocket can be neither copied nor moved.
    std::vector<std::unique_ptr<QTcpSocket>> followers;
    int followed = 0;
    // 64 is the default total of streams. If the limit per address did not hold, the loop would
    // count well past 16 and the check after it would fail.
    for (int i = 0; i < 64; ++i) {
        followers.push_back(std::make_unique<QTcpSocket>());
        const int status = follow(*followers.back(), QHostAddress::LocalHost, port);
        if (status != 200) {
            EXPECT_EQ(status, 503);
            break;
        }
        ++followed;
    }
    EXPECT_EQ(followed, 16);
    const HttpAnswer refused = fetch(QStringLiteral("/api/events"));
    EXPECT_EQ(refused.status, 503);
    EXPECT_TRUE(refused.body.contains("too many viewers from your address")) << refused.body.toStdString();
    EXPECT_EQ(fetch(QStringLiteral("/api/events"), "HEAD").status, 503);
    // Another machine follows.
    QTcpSocket other;
    EXPECT_EQ(follow(other, loopbackAddress(2), port), 200);
    EXPECT_EQ(metric(fetch(QStringLiteral("/metrics")).body, QStringLiteral("daverur_web_event_clients")).at(0), 17);
}

// Bytes that frame requests wrongly or ask for the connection's end, and what comes back.
struct FramingCase {
    const char *name;
    // Sent as it stands; it may hold several requests one behind the other, to show where the
    // service stops reading them.
    QByteArray request;
    QList<int> statuses; // of the answers, in order
};

// HTTP/1.1 keeps a connection open unless told otherwise, so after Next a further request may
// follow, while Last asks for the close. Put behind a bad request, either one acts as a probe: if
// the service still took it for a request, a second status would turn up.
const QByteArray Next = "GET /api/state HTTP/1.1\r\nHost: localhost\r\n\r\n";
const QByteArray Last = "GET /api/state HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";

// Each header passed in must bring its own line end; the one added here is the empty line that
// closes the head.
QByteArray requestWith(const QByteArray &headers)
{
    return "GET /api/state HTTP/1.1\r\nHost: localhost\r\n" + headers + "\r\n";
}

class Framing : public WebService, public ::testing::WithParamInterface<FramingCase> {};

// Sends the bytes over one raw connection and compares the whole sequence of answers, so one too
// many fails just like a wrong status.
TEST_P(Framing, IsAnsweredOnceAsItSaysAndTheConnectionEndsWhereItMust)
{
    const FramingCase &c = GetParam();
    ASSERT_TRUE(startWithWebView()) << daverurd.standardError().toStdString();
    const RawExchange e = rawExchange(port, c.request, true);
    EXPECT_TRUE(e.closed) << "the service kept the connection open";
    QByteArray rest;
    // Splits what came back into answers and puts bytes that belong to none into rest, which must
    // stay empty.
    const QList<RawAnswer> answers = answersIn(e.bytes, &rest);
    QList<int> statuses;
    for (const RawAnswer &a : answers)
        statuses << a.status;
    EXPECT_EQ(statuses, c.statuses) << e.bytes.left(600).toStdString();
    EXPECT_TRUE(rest.isEmpty()) << "not an answer: " << rest.left(300).toStdString();
    // last() must not be called on an empty list; a missing answer has already failed the
    // comparison above.
    if (!answers.isEmpty()) {
        // With the line ends on both sides the text matches one whole header line and not a part
        // of another.
        EXPECT_TRUE(answers.last().head.contains("\r\nConnection: close\r\n")) << answers.last().head.toStdString();
    }
    // Nothing after a refused request was taken for one.
    EXPECT_TRUE(daverurd.running());
}

// Rows that expect a lone 400 mostly carry a valid request behind the bad one, which must stay
// unanswered. The limit on the head lies between 15 KiB, which passes, and 20 KiB, which gets 431.
// The WebSocket upgrade is ignored: the request gets its 200 and the next one is answered too. In
// BodyNotRead the five bytes "GET /" are the announced body; after the 405 neither they nor the
// request behind them may be answered.
INSTANTIATE_TEST_SUITE_P(
    Requests, Framing,
    ::testing::Values(
        FramingCase{"ContentLengthNegative", requestWith("Content-Length: -1\r\n") + Last, {400}},
        FramingCase{"ContentLengthWithExponent", requestWith("Content-Length: 1e3\r\n") + Last, {400}},
        FramingCase{"ContentLengthTooLargeForAnyNumber", requestWith("Content-Length: 99999999999999999999999\r\n") + Last,
                    {400}},
        FramingCase{"ContentLengthList", requestWith("Content-Length: 0, 31\r\n") + Last, {400}},
        FramingCase{"TwoContentLengths", requestWith("Content-Length: 0\r\nContent-Length: 31\r\n") + Last, {400}},
        FramingCase{"ContentLengthThenChunked",
                    requestWith("Content-Length: 5\r\nTransfer-Encoding: chunked\r\n") + "0\r\n\r\n" + Last, {400}},
        FramingCase{"ChunkedThenContentLength",
                    requestWith("Transfer-Encoding: chunked\r\nContent-Length: 5\r\n") + "0\r\n\r\n" + Last, {400}},
        FramingCase{"TransferEncodingNotEndingInChunked", requestWith("Transfer-Encoding: gzip\r\n") + Last, {400}},
        FramingCase{"TwoHosts", requestWith("Host: evil.example\r\n") + Last, {400}},
        FramingCase{"Http11WithoutHost", "GET /api/state HTTP/1.1\r\n\r\n" + Next, {400}},
        FramingCase{"HeadOf20KiB", requestWith("X-Fill: " + QByteArray(20 * 1024, 'a') + "\r\n"), {431}},
        FramingCase{"RequestLineOf20KiB", "GET /" + QByteArray(20 * 1024, 'b') + " HTTP/1.1\r\nHost: localhost\r\n\r\n", {431}},
        FramingCase{"HeadOf15KiBThenClose", requestWith("X-Fill: " + QByteArray(15 * 1024, 'a') + "\r\nConnection: close\r\n"),
                    {200}},
        FramingCase{"ConnectionClose", Last + Next, {200}},
        FramingCase{"Http10", "GET /api/state HTTP/1.0\r\nHost: localhost\r\n\r\n" + Next, {200}},
        FramingCase{"KeptAliveThenClose", Next + Next + Last, {200, 200, 200}},
        FramingCase{"UpgradeToWebSocket",
                    requestWith("Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n")
                        + Last,
                    {200, 200}},
        FramingCase{"BodyNotRead", "POST /api/state HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5\r\n\r\nGET /" + Next,
                    {405}}),
    [](const auto &info) { return std::string(info.param.name); });

// While other addresses keep sending wrong passwords, a client with the right one must be let in
// on each of its ten attempts.
TEST_F(WebService, WrongPasswordsFromManyAddressesDoNotKeepTheRightOneOut)
{
    daverurd.setEnvironment(QStringLiteral("DAVERUR_WEB_PASSWORD"), QStringLiteral("Kasse 3 klemmt"));
    ASSERT_TRUE(startWithWebView()) << daverurd.standardError().toStdString();
    // The flood goes on during the fetches below, so they compete with it for the password checks.
    WrongPasswords flood(48, port);
    flood.start();
    // Their checks fill the worker's queue.
    ASSERT_TRUE(eventuallyTrue([&] { return flood.answered() >= 16; }, 60000)) << flood.answered();
    // Each with a user name of its own, so that each is a password not checked before.
    for (int i = 0; i < 10; ++i) {
        const HttpAnswer state = fetch(QStringLiteral("/api/state"), "GET",
                                       {{"Authorization", basic("office " + QByteArray::number(i), "Kasse 3 klemmt")}});
        EXPECT_EQ(state.status, 200) << i << ": " << state.body.toStdString();
    }
    // With a password set the metrics ask for it too. The user name is empty here and differs in
    // the loop above, so the password alone decides.
    const qint64 wrong = metric(fetch(QStringLiteral("/metrics"), "GET", {{"Authorization", basic("", "Kasse 3 klemmt")}}).body,
                                QStringLiteral("daverur_web_wrong_passwords_total"))
                             .at(0);
    flood.stop();
    // At least 16 attempts had been answered before the first fetch, and the counter must show no
    // fewer.
    EXPECT_GE(wrong, 16);
    // The right address was never slowed down.
    EXPECT_FALSE(daverurd.standardError().contains("wrong passwords from 127.0.0.1;")) << daverurd.standardError().toStdString();
}

} // namespace
