/*
 * Checks that file paths are cut down to their last component before they leave for a viewer
 * elsewhere. Two tables feed JSON events and plain texts through the rewriting functions of
 * LiveState and compare the results. The last test runs a server and two clients over loopback, in
 * one thread, and looks at the bytes that arrive on the event stream. Nothing moves there unless
 * the polling helper runs the event loop, so a wait follows the steps that depend on the other
 * side.
 */
#include "EventStream.h"
#include "HttpConnection.h"
#include "LiveState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The name becomes part of the test's name, so it must be unique in its table and made of letters,
// digits or underscores. Both JSON texts must parse to objects: QJsonDocument gives an empty
// object for a broken text, without failing the test. They are compared as objects, so spacing and
// line breaks in them don't matter.
struct PathsCase {
    const char *name;
    // Decides which members are rewritten: "file" is shortened in a "capture" event but stays
    // "/x/y" in a "call" event.
    const char *type;     // of the event
    const char *given;    // JSON
    const char *expected; // JSON
};

class PathsForOthers : public ::testing::TestWithParam<PathsCase> {};

// What a viewer on another machine is told in place of the service's paths: the names.
TEST_P(PathsForOthers, BecomeNames)
{
    const QJsonObject given = QJsonDocument::fromJson(GetParam().given).object();
    const QJsonObject expected = QJsonDocument::fromJson(GetParam().expected).object();
    EXPECT_EQ(LiveState::withoutPaths(GetParam().type, given), expected);
}

// An empty file, as when nothing is captured, stays empty. Paths are also replaced inside the
// line's reason, not just in members that hold a path alone. ReasonInTheSnapshot needs the
// delimiter j because its text contains a closing parenthesis followed by a quote, which would end
// a plain raw string early.
INSTANTIATE_TEST_SUITE_P(
    Views, PathsForOthers,
    ::testing::Values(
        PathsCase{"Snapshot", "snapshot",
                  R"({"capture":{"file":"/var/lib/daverurd/17-12-26.log","waiting_lines":0},
                      "line":{"state":"up","reason":"","device":"/dev/serial/by-id/usb-FTDI-if00-port0"},"rows":[]})",
                  R"({"capture":{"file":"17-12-26.log","waiting_lines":0},
                      "line":{"state":"up","reason":"","device":"usb-FTDI-if00-port0"},"rows":[]})"},
        PathsCase{"CaptureEvent", "capture", R"({"file":"/srv/calls/17-12-26.log","waiting_lines":2,"time":"t"})",
                  R"({"file":"17-12-26.log","waiting_lines":2,"time":"t"})"},
        PathsCase{"NotCapturing", "snapshot", R"({"capture":{"file":"","waiting_lines":0}})",
                  R"({"capture":{"file":"","waiting_lines":0}})"},
        PathsCase{"LineEvent", "line",
                  R"({"state":"waiting_for_line","reason":"The connection to /dev/serial/by-id/usb-FTDI-if00-port0 was lost: the device was closed or unplugged.","time":"t"})",
                  R"({"state":"waiting_for_line","reason":"The connection to usb-FTDI-if00-port0 was lost: the device was closed or unplugged.","time":"t"})"},
        PathsCase{"ReasonInTheSnapshot", "snapshot",
                  R"j({"line":{"state":"waiting_for_line","reason":"/home/office/ordel is held by minicom (pid 812)","device":"/home/office/ordel"}})j",
                  R"j({"line":{"state":"waiting_for_line","reason":"ordel is held by minicom (pid 812)","device":"ordel"}})j"},
        // Other events carry no paths and pass unchanged, whatever their texts look like.
        PathsCase{"RowEvent", "row", R"({"extension":21,"description":"/etc/x","state":"lifted","digits":""})",
                  R"({"extension":21,"description":"/etc/x","state":"lifted","digits":""})"},
        PathsCase{"CallEvent", "call", R"({"extension":21,"description":"a/b","file":"/x/y"})",
                  R"({"extension":21,"description":"a/b","file":"/x/y"})"}),
    [](const auto &info) { return std::string(info.param.name); });

// Plain text in UTF-8 here, not JSON.
struct ReasonCase {
    const char *name;
    const char *given;
    const char *expected;
};

class ReasonsForOthers : public ::testing::TestWithParam<ReasonCase> {};

// Each path in a text becomes its name; what only looks like one stays.
TEST_P(ReasonsForOthers, NameNoPath)
{
    EXPECT_EQ(LiveState::namesForPaths(QString::fromUtf8(GetParam().given)), QString::fromUtf8(GetParam().expected));
}

// A slash inside a word, as in "3/4", starts no path. A path ends before a space, a colon, a
// closing parenthesis, a quote or the full stop of a sentence, yet dots within a name stay:
// "/var/lock/LCK..ttyS0:" gives "LCK..ttyS0:". Letters outside ASCII belong to the path, so
// "/home/büro/leitung" becomes "leitung".
INSTANTIATE_TEST_SUITE_P(
    Texts, ReasonsForOthers,
    ::testing::Values(ReasonCase{"NoPath", "there is no such device (yet)", "there is no such device (yet)"},
                      ReasonCase{"WordsWithSlashes", "read/write failed, 3/4 done", "read/write failed, 3/4 done"},
                      ReasonCase{"AtTheEndOfASentence", "Lost /dev/ttyS0.", "Lost ttyS0."},
                      ReasonCase{"TwoPaths", "/dev/ttyUSB0 (/dev/serial/by-id/usb-1) is gone",
                                 "ttyUSB0 (usb-1) is gone"},
                      ReasonCase{"BeforeAColon", "/var/lock/LCK..ttyS0: stale lock", "LCK..ttyS0: stale lock"},
                      ReasonCase{"InQuotes", "cannot open \"/dev/ttyS1\"", "cannot open \"ttyS1\""},
                      ReasonCase{"Umlauts", "/home/büro/leitung fehlt", "leitung fehlt"}),
    [](const auto &info) { return std::string(info.param.name); });

// Polls until the condition holds, or gives up after 20 seconds. The condition is called many
// times, so one with side effects must build on what earlier calls did.
template <typename Condition> bool eventually(Condition condition)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > 20000)
            return false;
        // Server and clients share this thread; without this call no connection, request or event
        // would get through.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Compact JSON has no line breaks, so it fits one data line of the stream, and no space after a
// colon, which the searches at the end of the test rely on.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Two clients follow the events, one on this machine and one elsewhere: each gets its
// event's form, from its first event on.
TEST(EventsForOthers, TakeTheirOwnForm)
{
    QTcpServer server;
    // No port is given, so the system picks a free one and the clients ask the server for it.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    EventStream events(8, 8);
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    // Clients join one at a time, so index 0 is the local one and index 1 the one elsewhere. Both
    // really connect over loopback; this flag, not the peer address, makes the difference.
    for (const bool elsewhere : {false, true}) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(server.serverAddress(), server.serverPort());
        ASSERT_TRUE(eventually([&] { return server.hasPendingConnections(); }));
        QTcpSocket *accepted = server.nextPendingConnection();
        auto *connection = new HttpConnection(accepted, false, accepted->peerAddress(), &server);
        // The flag is captured by value, so each connection keeps its own.
        QObject::connect(connection, &HttpConnection::requestReceived, &server,
                         [&events, elsewhere](HttpConnection *c, const HttpRequest &) {
                             HttpResponse head;
                             head.contentType = "text/event-stream; charset=utf-8";
                             // The response head has to go out before the first event.
                             c->startStream(head);
                             const QJsonObject state = QJsonDocument::fromJson(
                                 R"({"capture":{"file":"/srv/calls/17-12-26.log","waiting_lines":0}})").object();
                             // The snapshot is handed over already in the client's form; the last
                             // argument settles which form of later events it gets.
                             events.add(c, "snapshot",
                                        compact(elsewhere ? LiveState::withoutPaths("snapshot", state) : state), elsewhere);
                         });
        clients.back()->write("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // Waits for a count of 1, then 2, so both clients are following before the event is
        // published.
        ASSERT_TRUE(eventually([&] { return events.clients() == static_cast<int>(clients.size()); }));
    }
    const QJsonObject capture = QJsonDocument::fromJson(R"({"file":"/srv/calls/18-12-26.log","waiting_lines":0})").object();
    // One call carries both forms, the full one first. The file is named 18-12-26 here and
    // 17-12-26 in the snapshot, so the two events can be told apart in the received bytes.
    events.publish("capture", compact(capture), compact(LiveState::withoutPaths("capture", capture)));

    // Collects across polls, since readAll empties the socket and the stream may arrive in pieces.
    std::vector<QByteArray> received(2);
    ASSERT_TRUE(eventually([&] {
        for (std::size_t i = 0; i < clients.size(); ++i)
            received[i] += clients[i]->readAll();
        return received[0].contains("18-12-26") && received[1].contains("18-12-26");
    }));
    EXPECT_TRUE(received[0].contains(R"("file":"/srv/calls/17-12-26.log")")) << received[0].toStdString();
    EXPECT_TRUE(received[0].contains(R"("file":"/srv/calls/18-12-26.log")")) << received[0].toStdString();
    // The quote right before the name makes this match only a value without any directory.
    EXPECT_TRUE(received[1].contains(R"("file":"17-12-26.log")")) << received[1].toStdString();
    EXPECT_TRUE(received[1].contains(R"("file":"18-12-26.log")")) << received[1].toStdString();
    EXPECT_FALSE(received[1].contains("/srv")) << received[1].toStdString();
}

} // namespace
