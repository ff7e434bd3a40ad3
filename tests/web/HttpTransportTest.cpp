// The web view's transport in-process: request heads read however the bytes come, the
// address the limits count a client under, and whose slow work goes first.
#include "BackgroundWork.h"
#include "HttpListener.h"
#include "HttpRequestReader.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

using Status = HttpRequestReader::Status;

// Refused heads leave the fields after status at their defaults, since the test compares those
// only for a complete one.
struct HeadCase {
    const char *name;
    QByteArray bytes;
    Status status;
    // When complete:
    const char *method = "";
    // The path as decoded and without its query: /api/%73tate?from=2026-12-01 gives /api/state.
    const char *path = "";
    // HTTP/1.1 keeps the connection unless the head says close; HTTP/1.0 closes it unless the head
    // says keep-alive.
    bool keepAlive = false;
    bool hasBody = false;
};

class RequestHeads : public ::testing::TestWithParam<HeadCase> {};

// Feeds the bytes in pieces of the given size, as a client's packets may bring them;
// returns the last result and how much of the bytes was taken in all.
HttpRequestReader::Result feedInPieces(HttpRequestReader &reader, const QByteArray &bytes, qsizetype piece, qsizetype *taken)
{
    // What the reader has not taken stays here and is offered again with the next piece in front
    // of it, so the reader may take a piece in part or not at all.
    QByteArray pending;
    HttpRequestReader::Result result;
    *taken = 0;
    // The last piece may be shorter, as mid() stops at the end: an 18-byte head in sevens comes as
    // 7, 7 and 4. The piece size has to be above zero, or the loop would not advance.
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        pending += bytes.mid(at, piece);
        result = reader.feed(pending);
        pending.remove(0, result.taken);
        *taken += result.taken;
        // Complete, Malformed and TooLarge are final. Stopping here leaves the later pieces unfed,
        // so taken shows where the head ended.
        if (result.status != Status::NeedMore)
            break;
    }
    return result;
}

TEST_P(RequestHeads, ReadAlikeWholeOrAByteAtATime)
{
    const HeadCase &c = GetParam();
    // Single bytes split each line end and the closing blank line between two feeds; sevens cut at
    // other places, with several bytes on either side.
    for (const qsizetype piece : {c.bytes.size(), qsizetype(1), qsizetype(7)}) {
        SCOPED_TRACE(piece);
        // A new reader for each piece size, so nothing read in one round can help the next.
        HttpRequestReader reader;
        qsizetype taken = 0;
        const HttpRequestReader::Result result = feedInPieces(reader, c.bytes, piece, &taken);
        ASSERT_EQ(result.status, c.status) << reader.error().toStdString();
        // A refused head leaves no request to take.
        if (c.status != Status::Complete)
            continue;
        // The four bytes are the line end and the blank line. BodyByLength has them at 43, so 47
        // of its 50 bytes are taken and abc stays for whoever reads the body.
        EXPECT_EQ(taken, c.bytes.indexOf("\r\n\r\n") + 4) << "the head, and nothing after it";
        const HttpRequest r = reader.take();
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.path, QString::fromUtf8(c.path));
        EXPECT_EQ(r.keepAlive, c.keepAlive);
        EXPECT_EQ(r.hasBody, c.hasBody);
    }
}

// A length is digits only and has to fit; given twice, it has to be the same both times. A length
// together with chunked is refused in either order, because the two could disagree on where the
// body ends and the next request begins. HTTP/1.1 needs exactly one Host, while HTTP/1.0 may do
// without.
INSTANTIATE_TEST_SUITE_P(
    Bytes, RequestHeads,
    ::testing::Values(
        HeadCase{"Get", "GET /api/state HTTP/1.1\r\nHost: x\r\n\r\n", Status::Complete, "GET", "/api/state", true, false},
        HeadCase{"EncodedPath", "GET /api/%73tate?from=2026-12-01 HTTP/1.1\r\nHost: x\r\n\r\n", Status::Complete, "GET",
                 "/api/state", true, false},
        HeadCase{"Head", "HEAD / HTTP/1.1\r\nHost: x\r\n\r\n", Status::Complete, "HEAD", "/", true, false},
        HeadCase{"Close", "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", Status::Complete, "GET", "/", false, false},
        HeadCase{"Http10", "GET / HTTP/1.0\r\n\r\n", Status::Complete, "GET", "/", false, false},
        HeadCase{"Http10KeepAlive", "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", Status::Complete, "GET", "/", true,
                 false},
        HeadCase{"BodyByLength", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", Status::Complete, "POST", "/",
                 true, true},
        HeadCase{"BodyChunked", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", Status::Complete,
                 "POST", "/", true, true},
        HeadCase{"SameLengthTwice", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc",
                 Status::Complete, "POST", "/", true, true},
        HeadCase{"LengthNegative", "GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", Status::Malformed},
        HeadCase{"LengthWithSign", "GET / HTTP/1.1\r\nContent-Length: +1\r\n\r\n", Status::Malformed},
        HeadCase{"LengthExponent", "GET / HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n", Status::Malformed},
        HeadCase{"LengthOverflow", "GET / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", Status::Malformed},
        HeadCase{"LengthList", "GET / HTTP/1.1\r\nContent-Length: 0, 31\r\n\r\n", Status::Malformed},
        HeadCase{"TwoLengths", "GET / HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 31\r\n\r\n", Status::Malformed},
        HeadCase{"LengthAndChunked", "GET / HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n",
                 Status::Malformed},
        HeadCase{"ChunkedAndLength", "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n",
                 Status::Malformed},
        HeadCase{"CodingNotChunked", "GET / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", Status::Malformed},
        HeadCase{"SpaceBeforeColon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", Status::Malformed},
        HeadCase{"Version2", "GET / HTTP/2.0\r\n\r\n", Status::Malformed},
        HeadCase{"TwoHosts", "GET / HTTP/1.1\r\nHost: localhost\r\nHost: evil.example\r\n\r\n", Status::Malformed},
        HeadCase{"Http11WithoutHost", "GET / HTTP/1.1\r\nAccept: */*\r\n\r\n", Status::Malformed},
        HeadCase{"Http10WithoutHost", "GET / HTTP/1.0\r\n\r\n", Status::Complete, "GET", "/", false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// The size is that of the whole head, blank line included, made up by one long header: 100 bytes
// are 28 of start, 68 of a and 4 of end. A size below 32 cannot be met.
QByteArray headOfSize(qsizetype size)
{
    const QByteArray start = "GET / HTTP/1.1\r\nHost: x\r\nX: ";
    const QByteArray end = "\r\n\r\n";
    return start + QByteArray(size - start.size() - end.size(), 'a') + end;
}

// The same size, but with the filling in the request line's path.
QByteArray lineOfSize(qsizetype size)
{
    const QByteArray start = "GET /";
    const QByteArray end = " HTTP/1.1\r\nHost: x\r\n\r\n";
    return start + QByteArray(size - start.size() - end.size(), 'b') + end;
}

// Splits the filling between path and header, so neither reaches the limit alone and only a count
// of both together refuses the head. For 1000 bytes that is 500 of b and 468 of a.
QByteArray lineAndHeadersOfSize(qsizetype size)
{
    const QByteArray start = "GET /" + QByteArray(size / 2, 'b') + " HTTP/1.1\r\nHost: x\r\nX: ";
    const QByteArray end = "\r\n\r\n";
    return start + QByteArray(size - start.size() - end.size(), 'a') + end;
}

TEST(RequestHeadLimit, IsSixteenKiBOfLineAndHeadersTogether)
{
    // The limit itself is still allowed; one byte more is too large.
    for (const auto &[size, status] : {std::pair{HttpRequestReader::MaxHeadBytes, Status::Complete},
                                       std::pair{HttpRequestReader::MaxHeadBytes + 1, Status::TooLarge}}) {
        for (const QByteArray &head : {headOfSize(size), lineOfSize(size), lineAndHeadersOfSize(size)}) {
            SCOPED_TRACE(head.left(20).toStdString() + ", " + std::to_string(size) + " bytes");
            ASSERT_EQ(head.size(), size);
            HttpRequestReader whole;
            EXPECT_EQ(whole.feed(head).status, status);
            // However the bytes come.
            HttpRequestReader inPieces;
            qsizetype taken = 0;
            // feedInPieces stops at the first status other than NeedMore, so a reader that gave
            // its verdict too early on an allowed head would show here.
            EXPECT_EQ(feedInPieces(inPieces, head, 1000, &taken).status, status);
        }
    }
    // A head that never ends is refused at the limit, not held.
    HttpRequestReader endless;
    EXPECT_EQ(endless.feed(QByteArray(HttpRequestReader::MaxHeadBytes + 1, 'G')).status, Status::TooLarge);
}

TEST(RequestHeads, OneAfterAnotherOnAConnection)
{
    const QByteArray first = "GET /a HTTP/1.1\r\nHost: x\r\n\r\n";
    const QByteArray second = "GET /b HTTP/1.1\r\nHost: x\r\n\r\n";
    // Both requests come in one go, 56 bytes, and the reader has to stop after the first 28.
    QByteArray input = first + second;
    HttpRequestReader reader;
    HttpRequestReader::Result result = reader.feed(input);
    ASSERT_EQ(result.status, Status::Complete);
    EXPECT_EQ(result.taken, first.size());
    EXPECT_EQ(reader.take().path, QStringLiteral("/a"));
    // The reader does not shorten the input itself: unless the caller removes what was taken, the
    // first head would be read again.
    input.remove(0, result.taken);
    result = reader.feed(input);
    ASSERT_EQ(result.status, Status::Complete);
    EXPECT_EQ(result.taken, second.size());
    EXPECT_EQ(reader.take().path, QStringLiteral("/b"));
}

struct ClientCase {
    const char *name;
    const char *peer;
    const char *client;
};

class LimitedAs : public ::testing::TestWithParam<ClientCase> {};

TEST_P(LimitedAs, OneMachine)
{
    // An IPv6 address is cut to its first 64 bits, so a machine that changes its address within
    // its network still counts as one. The loopback address gets no exception and becomes ::. An
    // IPv4 address mapped into IPv6 counts as the plain IPv4 one.
    EXPECT_EQ(HttpListener::clientOf(QHostAddress(QString::fromLatin1(GetParam().peer))),
              QHostAddress(QString::fromLatin1(GetParam().client)));
}

INSTANTIATE_TEST_SUITE_P(Addresses, LimitedAs,
                         ::testing::Values(ClientCase{"IPv4", "192.168.1.20", "192.168.1.20"},
                                           ClientCase{"IPv4MappedIntoIPv6", "::ffff:192.168.1.20", "192.168.1.20"},
                                           ClientCase{"IPv6ByItsNetwork", "2001:db8:1:2:a:b:c:d", "2001:db8:1:2::"},
                                           ClientCase{"IPv6Loopback", "::1", "::"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Work that waits until it is let go, so that what queues behind it can be watched.
class WorkOrder : public ::testing::Test {
protected:
    // The work blocks until orderOfAll() releases it, so it has to run in another thread than the
    // test's. The second function adds to finished without the mutex, so it has to be called in
    // the thread whose event loop orderOfAll() runs.
    void run(const char *client, const QString &name, BackgroundWork::Lane lane = BackgroundWork::Lane::First)
    {
        work.run(
            QHostAddress(QString::fromLatin1(client)),
            [this, name] {
                std::unique_lock lock(mutex);
                started << name;
                // Waiting gives the mutex up, so the test can set released. The condition is
                // checked again at each waking, and once released is true later pieces pass
                // without waiting.
                letGo.wait(lock, [this] { return released; });
                return name;
            },
            [this](const QString &done) { finished << done; }, lane);
    }

    // Lets the first piece finish, then the rest run one after another.
    QStringList orderOfAll(int count)
    {
        {
            // Set under the mutex, so the change cannot fall between a worker's check and its
            // wait, where the notification would be lost.
            std::lock_guard lock(mutex);
            released = true;
        }
        letGo.notify_all();
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (finished.size() >= count)
                loop.quit();
        });
        poll.start(5);
        // Gives up after 30 seconds and returns what has finished, so work that never ends fails
        // the comparison and does not hang the test.
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        return finished;
    }

    std::mutex mutex;
    std::condition_variable letGo;
    // Guarded by the mutex and never set back, so work can be held only until the first
    // orderOfAll() of a test.
    bool released = false;
    QStringList started;
    QStringList finished;
    // Declared last and so destroyed first, while the mutex, the condition and the lists its work
    // refers to still exist.
    BackgroundWork work;
};

TEST_F(WorkOrder, AddressesTakeTurns)
{
    for (int i = 1; i <= 4; ++i)
        run("10.0.0.1", QStringLiteral("a%1").arg(i));
    run("10.0.0.2", QStringLiteral("b1"));
    run("10.0.0.3", QStringLiteral("c1"));
    // Nothing can have finished yet, so the count takes in the piece already running as well as
    // the three waiting.
    EXPECT_EQ(work.pending(QHostAddress(QStringLiteral("10.0.0.1"))), 4);
    // a1 runs at once. Of those waiting, each address then gives one piece a turn: a2, b1, c1, and
    // after that a3 and a4, as only the first address has any left.
    EXPECT_EQ(orderOfAll(6), QStringList({"a1", "a2", "b1", "c1", "a3", "a4"}));
    EXPECT_EQ(work.pending(QHostAddress(QStringLiteral("10.0.0.1"))), 0);
}

// Running work is not interrupted, but right and calls overtake the waiting guesses though they
// came later and from other addresses. The guesses follow once the first lane is empty.
TEST_F(WorkOrder, WorkPutBehindWaitsUntilNoOtherDoes)
{
    run("10.0.0.1", QStringLiteral("guess 1"), BackgroundWork::Lane::Behind);
    run("10.0.0.1", QStringLiteral("guess 2"), BackgroundWork::Lane::Behind);
    run("10.0.0.2", QStringLiteral("guess 3"), BackgroundWork::Lane::Behind);
    run("10.0.0.3", QStringLiteral("right"));
    run("10.0.0.4", QStringLiteral("calls"));
    // The first guess was running already.
    EXPECT_EQ(orderOfAll(5), QStringList({"guess 1", "right", "calls", "guess 2", "guess 3"}));
}

} // namespace
