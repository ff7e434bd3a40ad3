/*
 * Tests the web view as a client meets it, with daverurd running and calls played on the exchange.
 * The capture file is the yardstick: fromCaptureLine and withIds read it without the program's own
 * code, and expectSameCall holds each view's calls against the result. Further tests cover a
 * restart, settings that must end the service before it addresses the exchange, passwords, TLS and
 * clients that misbehave. Work in the service shows only after a while, so the tests wait with
 * eventuallyTrue for a sign of it before they compare.
 */
#include "RawHttp.h"
#include "WebFixture.h"

#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QSslSocket>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A call as its capture line records it, read here by column, without the program's
// code: extension, description, date, start, duration, digits.
struct LineCall {
    int extension = 0;
    QString description;
    QString date;  // yyyy-mm-dd
    QString start; // hh:mm:ss
    // The line's hh:mm:ss duration, turned into seconds.
    qint64 seconds = 0;
    QString digits;
    QString id; // filled by withIds
};

// Reads by fixed columns, counted from 0: extension at 0, description at 4, date at 20, start at
// 30, duration at 40, and the digits from 50 to the end. The date "27.02.26" becomes 2026-02-27,
// with the century taken as 2000. A line that is too short gives empty or zero fields and not a
// crash, so the comparison that follows is what fails.
LineCall fromCaptureLine(const QString &line)
{
    LineCall c;
    c.extension = line.left(2).toInt();
    c.description = line.mid(4, 14).trimmed();
    const QStringList dmy = line.mid(20, 8).split(u'.');
    c.date = QDate(2000 + dmy.value(2).toInt(), dmy.value(1).toInt(), dmy.value(0).toInt()).toString(Qt::ISODate);
    c.start = line.mid(30, 8);
    const QStringList hms = line.mid(40, 8).split(u':');
    // For example, 01:02:03 gives 3600 + 120 + 3 = 3723.
    c.seconds = hms.value(0).toLongLong() * 3600 + hms.value(1).toLongLong() * 60 + hms.value(2).toLongLong();
    c.digits = line.mid(50).trimmed();
    return c;
}

// The calls' ids as the published rule makes them: the local start and the extension, and
// -2, -3 ... for the calls after the first that start in the same second on one extension.
QList<LineCall> withIds(QList<LineCall> calls)
{
    // Only the last stem of each extension is kept, so the calls have to come in the order of the
    // file. Calls on other extensions may stand between two that share a second.
    std::map<int, std::pair<QString, int>> last; // extension -> stem, calls with it
    for (LineCall &c : calls) {
        const QString stem = QString(c.date).remove(u'-') + u'T' + QString(c.start).remove(u':') + u'-'
                             + QString::number(c.extension);
        // A new extension starts with an empty stem and a count of 0. No real stem is empty, so
        // its first call gets count 1 and an id without a number. Two calls on 21 at 09:01:02 on
        // 2026-02-27 become 20260227T090102-21 and 20260227T090102-21-2.
        auto &[lastStem, count] = last[c.extension];
        count = stem == lastStem ? count + 1 : 1;
        lastStem = stem;
        c.id = count == 1 ? stem : stem + u'-' + QString::number(count);
    }
    return calls;
}

// One line for failure messages, such as "21 Empfang 2026-02-27 09:01:02 65s 0301234".
std::string describe(const LineCall &c)
{
    return QStringLiteral("%1 %2 %3 %4 %5s %6").arg(c.extension).arg(c.description, c.date, c.start).arg(c.seconds).arg(c.digits).toStdString();
}

// The fields every view shares with the capture line.
void expectSameCall(const QJsonObject &got, const LineCall &expected, const char *view)
{
    // The checks below do not say which call they are about. The trace adds the view and the call
    // to each of their failures.
    SCOPED_TRACE(std::string(view) + ": " + describe(expected));
    EXPECT_EQ(got.value(QStringLiteral("extension")).toInt(), expected.extension);
    EXPECT_EQ(got.value(QStringLiteral("description")).toString(), expected.description);
    EXPECT_EQ(got.value(QStringLiteral("duration_seconds")).toInteger(), expected.seconds);
    EXPECT_EQ(got.value(QStringLiteral("digits")).toString(), expected.digits);
    // The line's local time, with the offset the zone gives it.
    const QDateTime start(QDate::fromString(expected.date, Qt::ISODate), QTime::fromString(expected.start));
    // The two are compared as moments in time, so the offset in the JSON may be written in any
    // form. The expected one is read in the test's own time zone, which therefore has to be the
    // service's too.
    EXPECT_EQ(QDateTime::fromString(got.value(QStringLiteral("start")).toString(), Qt::ISODate), start);
    // A view that gives no id passes; one that gives it must give the right one.
    if (got.contains(QStringLiteral("id"))) {
        EXPECT_EQ(got.value(QStringLiteral("id")).toString(), expected.id);
    }
}

// One event of the stream; data stays an empty object until its data line has been read.
struct StreamEvent {
    QString type;
    QJsonObject data;
};

// Server-Sent Events as they came: blocks of "event:" and "data:" lines.
QList<StreamEvent> parseEvents(const QByteArray &stream)
{
    // Works line by line, and each data line belongs to the event line last seen. Data before any
    // event is ignored. If the stream stops in the middle of a data line, the JSON does not parse
    // and the event keeps an empty object.
    QList<StreamEvent> events;
    for (const QByteArray &block : stream.split('\n')) {
        if (block.startsWith("event: "))
            events.append({QString::fromUtf8(block.mid(7)), {}});
        else if (block.startsWith("data: ") && !events.isEmpty())
            events.last().data = QJsonDocument::fromJson(block.mid(6)).object();
    }
    return events;
}

// Plays one day of calls and compares every view with the capture file: the pushed events, the
// state, the calls from the files, daverur-report's JSON and the metrics. The event stream stays
// open to the end, because the metrics are expected to count it as the one client.
TEST_F(WebService, AnOfficeDayShowsInEveryViewAsTheCaptureFileHasIt)
{
    ASSERT_TRUE(startWithWebView()) << daverurd.standardError().toStdString();

    // Followed from before the day begins, as a terminal would.
    QNetworkReply *events = network.get(QNetworkRequest(QUrl(url(QStringLiteral("/api/events")))));
    QByteArray stream;
    QObject::connect(events, &QNetworkReply::readyRead, [&] { stream += events->readAll(); });
    // Nothing is played until the snapshot has come. Otherwise the first hooks or calls could be
    // missed, and the counts further down would not come out.
    ASSERT_TRUE(eventuallyTrue([&] { return stream.contains("event: snapshot"); })) << stream.toStdString();
    EXPECT_EQ(events->header(QNetworkRequest::ContentTypeHeader).toString(), "text/event-stream; charset=utf-8");

    std::vector<ordelsim::PlayedCall> played;
    ASSERT_TRUE(play(ordelsim::officeDay(11, 30), &played));
    // Calls without digits, or with only "-", leave no line in the capture file, so they are left
    // out of this count. They still lift and hang up a handset, which is why the hooks are counted
    // from all the calls played.
    const auto dialled = std::count_if(played.begin(), played.end(),
                                       [](const ordelsim::PlayedCall &c) { return !c.digits.empty() && c.digits != "-"; });
    // Keeps the comparisons below from passing on a day with next to no calls.
    ASSERT_GT(dialled, 10);
    ASSERT_TRUE(eventuallyTrue([&] { return printedCalls() == dialled; })) << daverurd.standardError().toStdString();
    // The printed calls and the pushed events reach the test by different ways, so each is waited
    // for on its own.
    ASSERT_TRUE(eventuallyTrue([&] { return stream.count("event: call\n") == dialled; })) << stream.toStdString();

    QList<LineCall> inFile;
    for (const QString &line : capturedCalls())
        inFile << fromCaptureLine(line);
    // The ids can be given only once all lines are in the list, as they depend on the calls
    // before.
    inFile = withIds(inFile);
    ASSERT_EQ(inFile.size(), dialled);

    // The push stream: a hook event for every lift and hang-up, every call once, in order.
    const QList<StreamEvent> pushed = parseEvents(stream);
    ASSERT_FALSE(pushed.isEmpty());
    EXPECT_EQ(pushed.first().type, "snapshot");
    QList<QJsonObject> callEvents;
    qsizetype hooks = 0;
    for (const StreamEvent &e : pushed) {
        // Every event has to carry a valid time, the snapshot too.
        EXPECT_TRUE(QDateTime::fromString(e.data.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs).isValid())
            << e.type.toStdString();
        if (e.type == QLatin1String("call"))
            callEvents << e.data;
        hooks += e.type == QLatin1String("hook");
    }
    // Two for each call played, one for the lift and one for the hang-up: 40 calls would make 80.
    EXPECT_EQ(hooks, static_cast<qsizetype>(2 * played.size()));
    ASSERT_EQ(callEvents.size(), inFile.size());
    for (qsizetype i = 0; i < inFile.size(); ++i)
        expectSameCall(callEvents[i], inFile[i], "event");

    // The snapshot: today's calls newest first, the totals per extension.
    const HttpAnswer state = fetch(QStringLiteral("/api/state"));
    ASSERT_EQ(state.status, 200) << state.error.toStdString();
    EXPECT_EQ(state.header("content-type"), "application/json");
    EXPECT_EQ(state.header("cache-control"), "no-store");
    const QJsonObject today = state.json().value(QStringLiteral("today")).toObject();
    const QJsonArray todaysCalls = today.value(QStringLiteral("calls")).toArray();
    ASSERT_EQ(todaysCalls.size(), inFile.size());
    // The file has the oldest call first and this list the newest, so the index runs backwards:
    // with 30 calls, the file's first is compared with entry 29.
    for (qsizetype i = 0; i < inFile.size(); ++i)
        expectSameCall(todaysCalls[inFile.size() - 1 - i].toObject(), inFile[i], "state");
    std::map<int, std::pair<qint64, qint64>> perExtension; // calls, seconds
    for (const LineCall &c : inFile) {
        ++perExtension[c.extension].first;
        perExtension[c.extension].second += c.seconds;
    }
    // An extension without calls is looked up here as well. The map then makes an entry of zeros,
    // which is just what its totals should say.
    for (const QJsonValue &t : today.value(QStringLiteral("totals")).toArray()) {
        const int ext = t.toObject().value(QStringLiteral("extension")).toInt();
        EXPECT_EQ(t.toObject().value(QStringLiteral("calls")).toInteger(), perExtension[ext].first) << ext;
        EXPECT_EQ(t.toObject().value(QStringLiteral("seconds")).toInteger(), perExtension[ext].second) << ext;
    }
    EXPECT_EQ(state.json().value(QStringLiteral("line")).toObject().value(QStringLiteral("state")).toString(), "up");
    EXPECT_TRUE(state.json().value(QStringLiteral("capture")).toObject().value(QStringLiteral("file")).toString().startsWith(captureDir()));

    // The calls from the files: what daverur-report --json reads from them, and the lines.
    const QString day = inFile.first().date;
    // The one argument fills both places marked %1, so the period is that single day.
    const HttpAnswer calls = fetch(QStringLiteral("/api/calls?from=%1&to=%1").arg(day));
    ASSERT_EQ(calls.status, 200) << calls.error.toStdString() << calls.body.toStdString();
    const QJsonArray records = calls.json().value(QStringLiteral("calls")).toArray();
    ASSERT_EQ(records.size(), inFile.size());
    // Here the oldest call comes first, as in the file and unlike the state's list.
    for (qsizetype i = 0; i < inFile.size(); ++i)
        expectSameCall(records[i].toObject(), inFile[i], "calls");
    QProcess report;
    report.start(QStringLiteral(DAVERUR_REPORT_PROGRAM), {QStringLiteral("--json"), QStringLiteral("--from"), day,
                                                           QStringLiteral("--to"), day, captureDir()});
    ASSERT_TRUE(report.waitForFinished(30000));
    const QJsonArray reported = QJsonDocument::fromJson(report.readAllStandardOutput()).array();
    ASSERT_EQ(reported.size(), records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        // The service gives the bare name of the file, the report program its path. Both are taken
        // out and compared by name, and what is left has to be equal field for field, including
        // any field this test does not know of.
        QJsonObject mine = records[i].toObject();
        QJsonObject theirs = reported[i].toObject();
        EXPECT_EQ(mine.take(QStringLiteral("file")).toString(), QFileInfo(theirs.take(QStringLiteral("file")).toString()).fileName());
        EXPECT_EQ(mine, theirs);
    }

    // The figures: counted as the file has the calls.
    const HttpAnswer metrics = fetch(QStringLiteral("/metrics"));
    ASSERT_EQ(metrics.status, 200);
    EXPECT_EQ(metrics.header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
    // The figures come as a map from extension to value; one without an extension stands under 0.
    // Asking for a missing one with at() throws, which fails the test.
    const auto callsTotal = metric(metrics.body, QStringLiteral("daverur_calls_total"));
    const auto talkTotal = metric(metrics.body, QStringLiteral("daverur_talk_seconds_total"));
    // All eight extensions are listed, 21 to 28, whether or not they had a call.
    ASSERT_EQ(callsTotal.size(), 8u) << metrics.body.toStdString();
    for (int ext = 21; ext <= 28; ++ext) {
        EXPECT_EQ(callsTotal.at(ext), perExtension[ext].first) << ext;
        EXPECT_EQ(talkTotal.at(ext), perExtension[ext].second) << ext;
        EXPECT_EQ(metric(metrics.body, QStringLiteral("daverur_handset_lifted")).at(ext), 0) << ext;
    }
    EXPECT_EQ(metric(metrics.body, QStringLiteral("daverur_line_up")).at(0), 1);
    EXPECT_EQ(metric(metrics.body, QStringLiteral("daverur_capture_lines_waiting")).at(0), 0);
    // The one client is the stream opened at the beginning, so it may be ended only after this.
    EXPECT_EQ(metric(metrics.body, QStringLiteral("daverur_web_event_clients")).at(0), 1);
    events->abort();
}

// A service restarted later the same day shows the calls from before it in its list.
TEST_F(WebService, TodaysCallsFromBeforeAStartAreRead)
{
    // The first run has no web view. Its only purpose is to leave two calls in the capture file,
    // so the test waits for both to be printed and for the process to end before the same
    // directory is used again.
    ASSERT_TRUE(daverurd.start({QStringLiteral("--capture-dir"), captureDir()}));
    ASSERT_TRUE(eventuallyTrue([&] { return exchange->inDiagMode(); }));
    ASSERT_TRUE(play("call 22 0301234 50\nsync\ncall 25 555 50\nsync\n"));
    ASSERT_TRUE(eventuallyTrue([&] { return printedCalls() == 2; }));
    daverurd.signal(SIGTERM);
    ASSERT_TRUE(daverurd.waitForEnd());

    ASSERT_TRUE(startWithWebView()) << daverurd.standardError().toStdString();
    const QJsonObject today = fetch(QStringLiteral("/api/state")).json().value(QStringLiteral("today")).toObject();
    const QJsonArray calls = today.value(QStringLiteral("calls")).toArray();
    ASSERT_EQ(calls.size(), 2);
    // Newest first: 555 was dialled second.
    EXPECT_EQ(calls[0].toObject().value(QStringLiteral("digits")).toString(), "555");
    EXPECT_EQ(calls[1].toObject().value(QStringLiteral("digits")).toString(), "0301234");
    EXPECT_EQ(today.value(QStringLiteral("call_count")).toInt(), 2);
}

// One start that has to fail. A null variable means that nothing is set in the environment. The
// status is the exit code, and the report is a piece of text that must turn up in the standard
// error output.
struct RefusedCase {
    const char *name;
    QStringList arguments;
    const char *variable;
    const char *value;
    int status;
    const char *report;
};

class WebServiceRefusing : public WebService, public ::testing::WithParamInterface<RefusedCase> {};

// Refused at start, before anything is sent to the exchange.
TEST_P(WebServiceRefusing, EndsBeforeTheExchangeIsAddressed)
{
    if (GetParam().variable)
        daverurd.setEnvironment(QString::fromLatin1(GetParam().variable), QString::fromLatin1(GetParam().value));
    ASSERT_TRUE(daverurd.start(QStringList{QStringLiteral("--capture-dir"), captureDir()} + GetParam().arguments));
    ASSERT_TRUE(daverurd.waitForEnd());
    EXPECT_EQ(daverurd.exitCode(), GetParam().status);
    EXPECT_TRUE(daverurd.standardError().contains(QString::fromLatin1(GetParam().report)))
        << daverurd.standardError().toStdString();
    // Not one byte has reached the exchange, so the settings were checked before the line was
    // used.
    EXPECT_TRUE(exchange->receivedBytes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Causes, WebServiceRefusing,
    ::testing::Values(
        RefusedCase{"NetworkAddressWithoutPassword", {"--listen", "0.0.0.0:0"}, nullptr, nullptr, 2,
                    "daverurd: --listen 0.0.0.0:0: the web view would be open to the network without a password"},
        RefusedCase{"EveryAddressFromTheEnvironment", {}, "DAVERUR_LISTEN", "*:0", 2, "without a password"},
        RefusedCase{"NotAnAddress", {"--listen", "office:80"}, nullptr, nullptr, 2, "not an IP address"},
        RefusedCase{"PasswordFileMissing", {"--listen", "127.0.0.1:0"}, "DAVERUR_WEB_PASSWORD_FILE", "/nonexistent", 1,
                    "DAVERUR_WEB_PASSWORD_FILE: cannot read /nonexistent"},
        RefusedCase{"AddressNotOfThisMachine", {"--listen", "192.0.2.1:0"}, "DAVERUR_WEB_PASSWORD", "x", 1,
                    "the web view cannot listen on 192.0.2.1"}),
    [](const auto &info) { return std::string(info.param.name); });

// Under a unit that allows only AF_UNIX (RestrictAddressFamilies), the message says how
// to open the web view.
TEST_F(WebService, WithoutInternetSocketsItSaysWhatTheUnitNeeds)
{
    // A library loaded ahead of the others plays the part of the unit's restriction, so the test
    // needs no systemd.
    daverurd.setEnvironment(QStringLiteral("LD_PRELOAD"), QStringLiteral(NO_INTERNET_SOCKETS));
    // A sanitizer's runtime would otherwise insist on coming first.
    daverurd.setEnvironment(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0"));
    // Started directly and not with startWithWebView, since the service is expected to end instead
    // of listening.
    ASSERT_TRUE(daverurd.start({QStringLiteral("--capture-dir"), captureDir(), QStringLiteral("--listen"),
                                QStringLiteral("127.0.0.1:0")}));
    ASSERT_TRUE(daverurd.waitForEnd());
    EXPECT_EQ(daverurd.exitCode(), 1);
    EXPECT_TRUE(daverurd.standardError().contains("the web view cannot listen on 127.0.0.1 port 0"))
        << daverurd.standardError().toStdString();
    EXPECT_TRUE(daverurd.standardError().contains("must allow the address families AF_INET and AF_INET6"))
        << daverurd.standardError().toStdString();
    EXPECT_TRUE(exchange->receivedBytes().empty());
}

// The steps build on each other: wrong passwords are counted for each address, and all requests
// here come from 127.0.0.1. A further wrong guess put in earlier would change both the moment of
// the 429 and the total of 3.
TEST_F(WebService, ANetworkAddressAsksForThePasswordAndSlowsDownGuessing)
{
    QFile secret(daverurd.config.file(QStringLiteral("web-password")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("Kasse 3 klemmt\n");
    secret.close();
    daverurd.setEnvironment(QStringLiteral("DAVERUR_WEB_PASSWORD_FILE"), secret.fileName());
    ASSERT_TRUE(startWithWebView(QStringLiteral("0.0.0.0:0"))) << daverurd.standardError().toStdString();
    // With a certificate this warning must be absent, which the HTTPS test checks.
    EXPECT_TRUE(daverurd.standardError().contains("the web view's password travels unencrypted"))
        << daverurd.standardError().toStdString();

    const HttpAnswer none = fetch(QStringLiteral("/api/state"));
    EXPECT_EQ(none.status, 401);
    EXPECT_EQ(none.header("www-authenticate"), "Basic realm=\"daverur\", charset=\"UTF-8\"");
    EXPECT_FALSE(none.body.contains("rows"));
    // Another scheme is answered like no login at all. Neither of these two refusals counts as a
    // wrong password, as the total further down is still 3.
    EXPECT_EQ(fetch(QStringLiteral("/"), "GET", {{"Authorization", "Bearer nonsense"}}).status, 401);

    // Only the password decides. The user name differs from request to request here, and is even
    // empty once.
    const HttpAnswer right = fetch(QStringLiteral("/api/state"), "GET", {{"Authorization", basic("office", "Kasse 3 klemmt")}});
    EXPECT_EQ(right.status, 200);
    EXPECT_TRUE(right.json().contains(QStringLiteral("rows")));

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fetch(QStringLiteral("/api/state"), "GET", {{"Authorization", basic("office", "Kasse 3")}}).status, 401) << i;
    // Now even the right password waits.
    const HttpAnswer slowed = fetch(QStringLiteral("/api/state"), "GET", {{"Authorization", basic("x", "Kasse 3 klemmt")}});
    EXPECT_EQ(slowed.status, 429);
    // The wait is given in seconds. It is read from the answer and not assumed, and used below to
    // know how long to try.
    const int wait = slowed.header("retry-after").toInt();
    EXPECT_GE(wait, 1);
    EXPECT_TRUE(daverurd.standardError().contains("3 wrong passwords from 127.0.0.1")) << daverurd.standardError().toStdString();
    // With a Retry-After of 2 this tries for up to 2 * 1000 + 5000 = 7000 milliseconds.
    ASSERT_TRUE(eventuallyTrue([&] {
        return fetch(QStringLiteral("/metrics"), "GET", {{"Authorization", basic("x", "Kasse 3 klemmt")}}).status == 200;
    }, wait * 1000 + 5000));
    const HttpAnswer metrics = fetch(QStringLiteral("/metrics"), "GET", {{"Authorization", basic("", "Kasse 3 klemmt")}});
    // The requests turned away with 429 are not in the count, since their password was right.
    EXPECT_EQ(metric(metrics.body, QStringLiteral("daverur_web_wrong_passwords_total")).at(0), 3);

    // Asked for side by side: a page's files with a password not checked before wait for
    // its one check; two guesses from one address do not run side by side.
    const auto sideBySide = [&](const QList<QPair<QString, QByteArray>> &asks) {
        // get returns at once, so all requests are under way before the first answer is waited
        // for. The statuses come back in the order asked, not in the order answered. A request
        // that has no answer when the time is up gives 0, which matches none of the expected
        // values.
        QList<QNetworkReply *> replies;
        for (const auto &[path, authorization] : asks) {
            QNetworkRequest request{QUrl(url(path))};
            request.setRawHeader("Authorization", authorization);
            replies << network.get(request);
        }
        eventuallyTrue([&] { return std::all_of(replies.begin(), replies.end(), [](auto *r) { return r->isFinished(); }); });
        QList<int> statuses;
        for (QNetworkReply *reply : replies) {
            statuses << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            reply->deleteLater();
        }
        return statuses;
    };
    // A user name not used before makes a login the service has not seen yet, though the password
    // is the same.
    const QByteArray other = basic("reception", "Kasse 3 klemmt");
    EXPECT_EQ(sideBySide({{"/", other}, {"/app.js", other}, {"/style.css", other}, {"/icon.svg", other}}),
              QList<int>({200, 200, 200, 200}));
    // Either of the two may be the one that is checked, so the statuses are sorted before they are
    // compared: one is refused as wrong, the other is told to wait.
    QList<int> guesses = sideBySide({{"/api/state", basic("x", "guess 1")}, {"/api/state", basic("x", "guess 2")}});
    std::sort(guesses.begin(), guesses.end());
    EXPECT_EQ(guesses, QList<int>({401, 429}));
    EXPECT_TRUE(exchange->inDiagMode());
}

// The same view behind TLS. The password has an umlaut, so it also has to survive the encoding of
// the login. Without a usable certificate the test is skipped with the reason.
TEST_F(WebService, WithACertificateItIsHttps)
{
    QString why;
    if (!useCertificate(&why))
        GTEST_SKIP() << why.toStdString();
    daverurd.setEnvironment(QStringLiteral("DAVERUR_WEB_PASSWORD"), QStringLiteral("über"));
    ASSERT_TRUE(startWithWebView(QStringLiteral("*:0"))) << daverurd.standardError().toStdString();
    EXPECT_EQ(scheme, "https");
    EXPECT_FALSE(daverurd.standardError().contains("unencrypted")) << daverurd.standardError().toStdString();

    const HttpAnswer state = fetch(QStringLiteral("/api/state"), "GET", {{"Authorization", basic("x", "über")}});
    EXPECT_EQ(state.status, 200) << state.error.toStdString();
    EXPECT_TRUE(state.json().contains(QStringLiteral("rows")));
    EXPECT_EQ(fetch(QStringLiteral("/api/state")).status, 401);

    // Slow clients hold as many connections as they can, each part of a request.
    std::vector<std::unique_ptr<QSslSocket>> slow;
    // Each connection comes from an address of its own, numbers 10 to 79, so the service sees
    // seventy clients and not a single busy one. They stay open until the test ends, and the
    // requests after the loop have to get through beside them.
    for (int i = 0; i < 70; ++i) {
        slow.push_back(std::make_unique<QSslSocket>());
        QSslSocket &s = *slow.back();
        s.ignoreSslErrors(expectedSslErrors());
        ASSERT_TRUE(s.bind(loopbackAddress(10 + i)));
        s.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        ASSERT_TRUE(s.waitForEncrypted(10000)) << i << ": " << s.errorString().toStdString();
        // The request breaks off inside the name of a header, so the service can neither answer it
        // nor refuse it as malformed. The flush sends it now, as a written socket may otherwise
        // hold it back until the event loop runs.
        s.write("GET /api/state HTTP/1.1\r\nHo");
        s.flush();
    }
    // Plain HTTP on the port gets no answer: not a byte in clear text, even now.
    const RawExchange plain = rawExchange(port, "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true);
    // The connection has to be closed without an answer: even an error message would be plain HTTP
    // on a port meant for TLS.
    EXPECT_TRUE(plain.closed);
    EXPECT_TRUE(plain.bytes.isEmpty()) << plain.bytes.left(200).toStdString();
    EXPECT_EQ(fetch(QStringLiteral("/api/state"), "GET", {{"Authorization", basic("x", "über")}}).status, 200);
}

// One service goes through all of this in turn, and at the end its capture file is checked for
// every call played. The order counts: each crowd of connections is let go before the next step,
// so that a limit is reached only by the step that tests it.
TEST_F(WebService, HostileClientsGetNothingAndTheCaptureGoesOn)
{
    ASSERT_TRUE(startWithWebView()) << daverurd.standardError().toStdString();

    // Only the named paths exist; there are no files behind them to reach.
    for (const char *path : {"/nope", "/../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/%2E%2E%2Fetc%2Fpasswd",
                             "/api/../../etc/passwd", "/api/state/..%2f..%2fetc%2fpasswd", "//etc/passwd",
                             "/index.html", "/app.js/../../etc/passwd", "/api", "/api/", "/metrics/x"}) {
        // Sent as raw bytes, so that the dots and percent signs reach the service as they are
        // written here and are not tidied up by a client library.
        const QByteArray answer = raw(port, "GET " + QByteArray(path) + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
        EXPECT_EQ(statusOf(answer), 404) << path << ": " << answer.left(200).toStdString();
        // The line for root in a passwd file begins with this text.
        EXPECT_FALSE(answer.contains("root:")) << path;
    }
    for (const char *verb : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
        const HttpAnswer answer = fetch(QStringLiteral("/api/state"), verb);
        EXPECT_EQ(answer.status, 405) << verb;
        EXPECT_EQ(answer.header("allow"), "GET, HEAD") << verb;
    }
    // Without a password only loopback names are answered: a page from elsewhere that
    // points a name of its own at this machine reads nothing.
    // Nor does one that merely begins with a loopback name.
    for (const QByteArray &host : {QByteArray("evil.example"), "evil.example:" + QByteArray::number(port), QByteArray("127.0.0.2"),
                                   QByteArray(), QByteArray("localhost.evil.example"),
                                   "127.0.0.1.evil.example:" + QByteArray::number(port), QByteArray("localhost:1.evil.example")}) {
        const QByteArray answer = raw(port, "GET /api/state HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
        EXPECT_EQ(statusOf(answer), 403) << host.toStdString();
        EXPECT_FALSE(answer.contains("\"rows\"")) << host.toStdString();
    }
    // Upper and lower case make no difference, and the port may be left out.
    for (const QByteArray &host : {"localhost:" + QByteArray::number(port), "127.0.0.1:" + QByteArray::number(port), QByteArray("LOCALHOST")})
        EXPECT_EQ(statusOf(raw(port, "GET /api/state HTTP/1.1\r\nHost: " + host + "\r\n\r\n")), 200) << host.toStdString();

    const HttpAnswer head = fetch(QStringLiteral("/api/state"), "HEAD");
    EXPECT_EQ(head.status, 200);
    // HEAD announces the length that GET would send, but sends no body.
    EXPECT_GT(head.header("content-length").toInt(), 100);
    EXPECT_TRUE(head.body.isEmpty());

    // A 1 MB header: refused without the service holding it; so is a request line of one.
    const QByteArray huge = "GET /api/state HTTP/1.1\r\nHost: localhost\r\nX-Fill: " + QByteArray(1 << 20, 'a') + "\r\n\r\n";
    const QByteArray hugeAnswer = raw(port, huge);
    EXPECT_EQ(statusOf(hugeAnswer), 431) << hugeAnswer.left(200).toStdString();
    const QByteArray longLine = raw(port, "GET /" + QByteArray(1 << 20, 'b') + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(statusOf(longLine), 431) << longLine.left(200).toStdString();

    // A thousand idle connections do not lock anyone out.
    rlimit files{};
    // The test itself needs a descriptor for each of its thousand sockets, and the usual soft
    // limit is close to that. It may be set without privileges to anything up to the hard limit;
    // 4096 is enough.
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 1000; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(idle.back()->waitForConnected(5000)) << i;
    }
    // Asked while all thousand are still open.
    EXPECT_EQ(fetch(QStringLiteral("/api/state")).status, 200);
    idle.clear();

    // A connection that never sends anything is closed after a while
    // (made after the crowd, which would otherwise have pushed it out first).
    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(silent.waitForConnected(5000));
    QElapsedTimer silentSince;
    silentSince.start();

    // No more than 64 follow the events (from four addresses: one may have 16 of them).
    std::vector<std::unique_ptr<QTcpSocket>> followers;
    for (int i = 0; i < 64; ++i) {
        followers.push_back(std::make_unique<QTcpSocket>());
        // The numbers 2 + i % 4 give the four addresses 2 to 5, with 16 followers each, just as
        // many as one address may have. The request after the loop comes from another address, so
        // it is the total of 64 that refuses it.
        ASSERT_EQ(follow(*followers.back(), loopbackAddress(2 + i % 4), port), 200) << i;
    }
    const HttpAnswer tooMany = fetch(QStringLiteral("/api/events"));
    EXPECT_EQ(tooMany.status, 503);
    EXPECT_GE(tooMany.header("retry-after").toInt(), 1);
    EXPECT_TRUE(tooMany.body.contains("too many viewers: 64 clients")) << tooMany.body.toStdString();
    followers.clear();

    // A follower that never reads, with a receive buffer of next to nothing, while the
    // line is busy: it is dropped, and nothing waits for it. (A socket of the system's
    // own, so that the buffer's size is set before the connection is made.)
    const int stuck = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(stuck, 0);
    const int small = 2048;
    ASSERT_EQ(::setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Port and address go into the structure in network byte order.
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(stuck, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
    const char request[] = "GET /api/events HTTP/1.1\r\nHost: localhost\r\n\r\n";
    // sizeof counts the zero byte that ends the string, which must not be sent.
    ASSERT_EQ(::write(stuck, request, sizeof request - 1), static_cast<ssize_t>(sizeof request - 1));
    // The count comes to 1 only when the 64 followers are gone and this one has been taken on, so
    // both are waited for here.
    ASSERT_TRUE(eventuallyTrue([&] {
        return metric(fetch(QStringLiteral("/metrics")).body, QStringLiteral("daverur_web_event_clients")).at(0) == 1;
    }));
    std::string script;
    // The calls go round the extensions 21 to 28 and the last digits 0 to 9. Call 13, for
    // instance, is on extension 26 and dials 03012345673. The check at the end tells from the last
    // digit whether the order was kept.
    for (int i = 0; i < 300; ++i)
        script += "call " + std::to_string(21 + i % 8) + " 0301234567" + std::to_string(i % 10) + " 20\n";
    script += "sync\n";
    ASSERT_TRUE(play(script));
    // How much the system's buffers take before the service notices is not known beforehand, so
    // the loop goes on until the drop is counted, for 20 rounds at most.
    for (int i = 0; i < 20 && metric(fetch(QStringLiteral("/metrics")).body,
                                     QStringLiteral("daverur_web_event_clients_dropped_total")).at(0) == 0; ++i) {
        // More of the same, read again: snapshots of the whole day, until the buffer is full.
        daverurd.signal(SIGHUP);
        // A condition that is never true makes this a plain wait of 200 milliseconds.
        eventuallyTrue([] { return false; }, 200);
    }
    // Exactly one: none of the followers let go earlier counts as dropped.
    EXPECT_EQ(metric(fetch(QStringLiteral("/metrics")).body, QStringLiteral("daverur_web_event_clients_dropped_total")).at(0), 1);
    EXPECT_TRUE(daverurd.standardError().contains("it took no events for too long")) << daverurd.standardError().toStdString();
    ::close(stuck);

    // The silent connection was closed by the service.
    EXPECT_TRUE(eventuallyTrue([&] {
        // The socket learns that the other side has closed only when its events are handled, which
        // this short wait does.
        silent.waitForReadyRead(10);
        return silent.state() == QAbstractSocket::UnconnectedState;
    }, 20000));
    // The service may not be too hasty either: the connection is expected to have had at least 9
    // seconds.
    EXPECT_GE(silentSince.elapsed(), 9000);

    // Through all of it, every call went to the capture file.
    ASSERT_TRUE(eventuallyTrue([&] { return printedCalls() == 300; })) << printedCalls();
    const QStringList calls = capturedCalls();
    ASSERT_EQ(calls.size(), 300);
    // The digits are compared in the order of the file, so a lost, doubled or misplaced call shows
    // up at its index.
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(fromCaptureLine(calls[i]).digits, QStringLiteral("0301234567%1").arg(i % 10)) << i;
    EXPECT_TRUE(daverurd.running());
    EXPECT_EQ(fetch(QStringLiteral("/api/state")).status, 200);
}

} // namespace
