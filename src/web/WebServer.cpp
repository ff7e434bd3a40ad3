/*
 * Serves the read-only web view: the page and its files, the state, calls, charts, reports,
 * metrics and a stream of live events. The listener hands each request to handle(), which lets it
 * through to dispatch() by password or, without one, by a loopback Host header; the serve methods
 * build an answer and send() adds the common headers. Password checks and answers made from the
 * capture directory go to m_work and come back in a callback. The client may be gone by then, so
 * the callback holds a copy of the request and its connection is tested before use.
 */
#include "WebServer.h"

#include "CallQuery.h"
#include "CaptureLine.h"
#include "Clock.h"
#include "DayChart.h"
#include "HttpConnection.h"
#include "HttpListener.h"
#include "MonthReport.h"
#include "MetricsText.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <array>

// Warnings and worse by default, so the line for each request in handle() shows only when this
// category's debug output is turned on.
Q_LOGGING_CATEGORY(lcWeb, "daverur.web", QtWarningMsg)

namespace {

using Status = HttpResponse::Status;

// The page may load only what the service itself serves, and nothing may frame it.
const QByteArray PagePolicy = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                              "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The report page carries its styles inline and runs nothing.
const QByteArray ReportPolicy = "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'; "
                                "frame-ancestors 'none'";

const QByteArray JsonType = "application/json";
const QByteArray HtmlType = "text/html; charset=utf-8";

// The password of an "Authorization: Basic ..." value; the user name is not asked for.
std::optional<QByteArray> basicPassword(const QByteArray &authorization)
{
    const QByteArray scheme = "basic ";
    // The scheme counts in upper or lower case. A value with nothing after it is refused here.
    if (authorization.size() <= scheme.size() || authorization.left(scheme.size()).toLower() != scheme)
        return std::nullopt;
    // Strict decoding: a stray character makes the header unusable instead of giving some other
    // password.
    const auto decoded = QByteArray::fromBase64Encoding(authorization.mid(scheme.size()).trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // The first colon ends the user name, so a password may hold colons itself: "me:a:b" gives
    // "a:b". An empty password is returned as such and left to the check.
    const qsizetype colon = decoded.decoded.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    return decoded.decoded.mid(colon + 1);
}

bool everyAddress(const QHostAddress &a)
{
    return a == QHostAddress::Any || a == QHostAddress::AnyIPv4 || a == QHostAddress::AnyIPv6;
}

// A peer on this machine, also as an IPv4 address mapped into IPv6 (a listener on
// every address takes both).
bool onThisMachine(const QHostAddress &peer)
{
    bool mapped = false;
    const quint32 v4 = peer.toIPv4Address(&mapped);
    return peer.isLoopback() || (mapped && QHostAddress(v4).isLoopback());
}

// Decides the form of an error: error() answers these paths in JSON and the others in plain text.
bool apiPath(const QString &path)
{
    return path.startsWith(QLatin1String("/api/"));
}

} // namespace

// The initialisers read m_options, not options, which has been moved from by then.
WebServer::WebServer(const MonitorSession &session, const Clock &clock, WebOptions options, QObject *parent)
    : QObject(parent), m_wallClock(clock), m_options(std::move(options)), m_state(new LiveState(session, clock, this)),
      m_events(new EventStream(m_options.limits.streams, m_options.limits.streamsPerAddress, this)),
      m_work(new BackgroundWork(this))
{
    m_steady.start();
    // 8 numbers of 4 bytes make a key of 32 bytes from the system's generator. It is made anew for
    // each server, so a token from authenticate() means nothing to the next one.
    std::array<quint32, 8> key;
    QRandomGenerator::system()->fillRange(key.data(), static_cast<qsizetype>(key.size()));
    m_loginKey = QByteArray(reinterpret_cast<const char *>(key.data()), sizeof key);
    connect(m_state, &LiveState::event, m_events, &EventStream::publish);
    // Dropped stream clients and dropped connections end in the same slot, so they share its limit
    // on log lines.
    connect(m_events, &EventStream::clientDropped, this, &WebServer::dropped);
    loadAssets();
}

WebServer::~WebServer()
{
    // The connections and the work for them go before the rest of this object does.
    delete m_listener;
    // port() tests this pointer, so a call during the rest of the destruction gets 0 and not a
    // deleted listener.
    m_listener = nullptr;
    // Left to QObject as a child, it would go only after members such as m_throttle and
    // m_loginChecks, which its callbacks use.
    delete m_work;
}

// Reads the files once, from the resources built into the program, so that requests are answered
// from memory. A missing one ends the program at the start and not at the first request.
void WebServer::loadAssets()
{
    const struct {
        const char *path;
        const char *resource;
        const char *type;
    } files[] = {
        {"/app.js", ":/web/app.js", "text/javascript; charset=utf-8"},
        {"/style.css", ":/web/style.css", "text/css; charset=utf-8"},
        {"/icon.svg", ":/web/icon.svg", "image/svg+xml"},
    };
    for (const auto &f : files) {
        QFile file(QString::fromLatin1(f.resource));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("the web view's resource %s is missing from the program", f.resource);
        Asset asset;
        asset.contentType = f.type;
        asset.body = file.readAll();
        // The tag follows from the content: the same bytes give the same tag after a restart, and
        // changed bytes a new one. The quotes are part of an ETag's syntax.
        asset.etag = '"' + QCryptographicHash::hash(asset.body, QCryptographicHash::Sha256).toHex().left(20) + '"';
        m_assets.insert(QString::fromLatin1(f.path), asset);
    }
}

// To be called before any request can come in. Returns false with *error set when the address
// cannot be taken; what it tells on success goes out through message().
bool WebServer::listen(QString *error)
{
    m_listener = new HttpListener(m_options.limits, m_options.tls, this);
    if (!m_listener->listen(m_options.address, m_options.port)) {
        *error = QStringLiteral("the web view cannot listen on %1 port %2: %3")
                     .arg(m_options.address.toString())
                     .arg(m_options.port)
                     .arg(m_listener->errorString());
        if (m_listener->serverError() == QAbstractSocket::UnsupportedSocketOperationError)
            *error += QStringLiteral(" (under systemd the unit must allow the address families AF_INET and AF_INET6; "
                                     "see daverurd(8))");
        // Without this port() would ask a listener that does not listen. The error text has been
        // taken from it above.
        delete m_listener;
        m_listener = nullptr;
        return false;
    }
    connect(m_listener, &HttpListener::connectionDropped, this, &WebServer::dropped);
    connect(m_listener, &HttpListener::requestReceived, this, &WebServer::handle);

    // The texts without a password say loopback, which relies on webOptions() refusing any other
    // address without one.
    QString how;
    if (m_options.password)
        how = m_options.tls ? QStringLiteral("TLS, password asked") : QStringLiteral("password asked");
    else
        how = m_options.tls ? QStringLiteral("TLS, loopback: no password asked")
                            : QStringLiteral("loopback: no password asked");
    if (everyAddress(m_options.address))
        how = QStringLiteral("HOST: any address of this machine; ") + how;
    // url() is asked only after listening has begun, as it names the port really taken, also when
    // port 0 was configured.
    emit message(QtInfoMsg, QStringLiteral("web view on %1 (%2)").arg(url(), how));
    if (m_options.password && !m_options.tls && !m_options.loopback())
        emit message(QtWarningMsg,
                     QStringLiteral("the web view's password travels unencrypted: anyone on the network between a "
                                    "browser and this machine can read it. Give a certificate and key in %1 and %2 "
                                    "for HTTPS.")
                         .arg(QLatin1String(WebOptions::CertificateVariable), QLatin1String(WebOptions::KeyVariable)));
    return true;
}

quint16 WebServer::port() const
{
    return m_listener ? m_listener->serverPort() : 0;
}

QString WebServer::url() const
{
    const QString scheme = m_options.tls ? QStringLiteral("https") : QStringLiteral("http");
    const QHostAddress &a = m_options.address;
    QString host;
    if (everyAddress(a))
        host = QStringLiteral("HOST");
    else if (a.protocol() == QAbstractSocket::IPv6Protocol)
        host = u'[' + a.toString() + u']';
    else
        host = a.toString();
    return QStringLiteral("%1://%2:%3/").arg(scheme, host).arg(port());
}

// The order of the tests counts: a connection over the limit is turned away first, so that no
// password check is spent on it. With a password the Host header is not looked at; without one it
// is the only test.
void WebServer::handle(HttpConnection *connection, const HttpRequest &request)
{
    Request r;
    r.http = request;
    r.peer = connection->peer();
    r.client = connection->client();
    r.connection = connection;
    qCDebug(lcWeb) << r.peer << request.method << r.path();
    if (connection->refused()) {
        // Said to the page, which tells its reader.
        send(r, error(r, Status::ServiceUnavailable,
                      QStringLiteral("too many viewers: the web view holds as many connections as it may (%1); try "
                                     "again later")
                          .arg(m_options.limits.connections),
                      5));
    } else if (m_options.password) {
        authenticate(r);
    } else if (!loopbackHost(request.header("host"))) {
        // Without a password, a page from elsewhere could have the browser ask under a
        // name of its own that it points at this machine (DNS rebinding) and read the
        // answers; a loopback name in the Host header rules that out.
        send(r, error(r, Status::Forbidden,
                      QStringLiteral("open the web view by a loopback address, e.g. http://127.0.0.1:%1/").arg(port())));
    } else {
        dispatch(r);
    }
}

// The name must match as a whole, with this server's port or with none. On port 8080
// "LocalHost:8080" and "localhost" pass, "localhost:81" and "example.org:8080" do not. An empty
// header matches nothing.
bool WebServer::loopbackHost(const QByteArray &host) const
{
    const QByteArray name = host.toLower();
    const QByteArray withPort = ':' + QByteArray::number(port());
    // The configured address counts too, as it may be another loopback address, such as 127.0.0.2.
    const QByteArray address = m_options.address.protocol() == QAbstractSocket::IPv6Protocol
                                   ? '[' + m_options.address.toString().toLatin1() + ']'
                                   : m_options.address.toString().toLatin1();
    for (const QByteArray &allowed : {QByteArray("localhost"), QByteArray("127.0.0.1"), QByteArray("[::1]"), address})
        if (name == allowed || name == allowed + withPort)
            return true;
    return false;
}

// Goes from the cheapest test to the dearest: the throttle, the header, the remembered logins, a
// check already running, and only then a new check in the background. Each way out answers the
// request, dispatches it or leaves it in m_loginChecks for loginChecked().
void WebServer::authenticate(const Request &r)
{
    // Comes before the remembered logins, so an address that must wait does so even with a
    // password known to be right.
    if (const qint64 wait = m_throttle.waitFor(r.client, now())) {
        // Rounded up, so that the client is not told to come back too early: 1 ms gives 1 s, 1500
        // ms gives 2 s.
        const qint64 seconds = (wait + 999) / 1000;
        send(r, error(r, Status::TooManyRequests,
                      QStringLiteral("too many wrong passwords from your address; try again in %1 s").arg(seconds),
                      static_cast<int>(seconds)));
        return;
    }
    const QByteArray authorization = r.http.header("authorization");
    const std::optional<QByteArray> password = basicPassword(authorization);
    // Not counted as a wrong password, since a browser sends its first request without one. The
    // WWW-Authenticate header is what makes it ask its user.
    if (!password) {
        Answer a = error(r, Status::Unauthorized, QStringLiteral("the line monitor asks for its password"));
        a.headers.emplace_back("WWW-Authenticate", "Basic realm=\"daverur\", charset=\"UTF-8\"");
        send(r, a);
        return;
    }
    // A keyed hash, so that the sets below hold no passwords. It covers the whole header: the same
    // password under another user name is another token and is checked once more.
    const QByteArray token = QMessageAuthenticationCode::hash(authorization, m_loginKey, QCryptographicHash::Sha256);
    // Spares the password check for each further request of a browser that has logged in.
    if (m_rememberedLogins.contains(token)) {
        dispatch(r);
        return;
    }
    // A page asks for its files at once: they wait for the one check of their password.
    if (const auto waiting = m_loginChecks.find(token); waiting != m_loginChecks.end()) {
        // Joins before the test for one check per address below, which would otherwise refuse a
        // page's second file while the first is being checked.
        waiting->append(r);
        return;
    }
    // One password at a time from an address, so that guesses cannot be sent side by side.
    if (m_checkingFrom.contains(r.client)) {
        send(r, error(r, Status::TooManyRequests, QStringLiteral("another password from your address is being checked"), 1));
        return;
    }
    // Both entries are made before the work starts. loginChecked() takes them out again, whatever
    // the outcome; an entry left behind would keep the address from being checked again.
    m_loginChecks.insert(token, {r});
    m_checkingFrom.insert(r.client);
    // The check works on copies and does not capture this; only the callback touches the server's
    // members.
    const AccessPassword expected = *m_options.password;
    // An address that has sent wrong passwords waits behind those that have not, so
    // that guesses from many addresses cannot keep a right one waiting.
    m_work->run(
        r.client, [expected, presented = *password] { return expected.matches(presented); },
        [this, token, client = r.client](bool right) { loginChecked(token, client, right); },
        m_throttle.failures(r.client) > 0 ? BackgroundWork::Lane::Behind : BackgroundWork::Lane::First);
}

// Ends what authenticate() began: frees the address for its next check, takes the waiting requests
// out and answers them all by the one outcome.
void WebServer::loginChecked(const QByteArray &token, const QHostAddress &client, bool right)
{
    m_checkingFrom.remove(client);
    // take() also removes the entry, so a later request with the same header starts a new check or
    // finds its token remembered.
    const QList<Request> waiting = m_loginChecks.take(token);
    if (right) {
        m_throttle.succeeded(client);
        // Emptied as a whole when full, which keeps it bounded. A browser forgotten this way is
        // not turned away: its next request is just checked again.
        if (m_rememberedLogins.size() >= MaxRememberedLogins)
            m_rememberedLogins.clear();
        m_rememberedLogins.insert(token);
        for (const Request &r : waiting)
            if (r.connection)
                dispatch(r);
        return;
    }
    // Counted once for each check, not for each request that waited for it: a page with four files
    // and a wrong password is one failure. dispatch() reports the number in the metrics.
    ++m_wrongPasswords;
    // failed() returns the pause in milliseconds, and a line is written only when there is one.
    if (const qint64 pause = m_throttle.failed(client, now()))
        emit message(QtWarningMsg, QStringLiteral("web view: %1 wrong passwords from %2; it must wait %3 s before the next try")
                                       .arg(m_throttle.failures(client))
                                       .arg(client.toString())
                                       .arg(pause / 1000));
    // No test of the connection here, as send() makes it.
    for (const Request &r : waiting) {
        Answer a = error(r, Status::Unauthorized, QStringLiteral("wrong password"));
        a.headers.emplace_back("WWW-Authenticate", "Basic realm=\"daverur\", charset=\"UTF-8\"");
        send(r, a);
    }
}

// Reached only by requests that handle() or loginChecked() let through. An unknown path is told so
// whatever its method; the method is looked at for known paths only.
void WebServer::dispatch(const Request &r)
{
    const QString &path = r.path();
    const auto asset = m_assets.constFind(path);
    // Must name the same paths as the branches below. One added here alone would fall through to
    // the last branch and be answered with the metrics.
    const bool known = asset != m_assets.cend() || path == QLatin1String("/") || path == QLatin1String("/chart")
                       || path == QLatin1String("/report") || path == QLatin1String("/api/state")
                       || path == QLatin1String("/api/calls") || path == QLatin1String("/api/events")
                       || path == QLatin1String("/metrics");
    if (!known) {
        send(r, error(r, Status::NotFound, QStringLiteral("not found")));
        return;
    }
    if (r.http.method != "GET" && r.http.method != "HEAD") {
        // Read-only: nothing on the web changes the exchange or the files.
        Answer a = error(r, Status::MethodNotAllowed, QStringLiteral("only GET and HEAD"));
        a.headers.emplace_back("Allow", "GET, HEAD");
        send(r, a);
        return;
    }
    // The iterator is still valid, as m_assets is filled in the constructor and not changed by a
    // request.
    if (asset != m_assets.cend()) {
        serveAsset(r, *asset);
    } else if (path == QLatin1String("/")) {
        servePage(r);
    } else if (path == QLatin1String("/chart")) {
        serveChart(r);
    } else if (path == QLatin1String("/report")) {
        serveReport(r);
    } else if (path == QLatin1String("/api/state")) {
        Answer a;
        a.contentType = JsonType;
        a.body = stateFor(r) + '\n';
        send(r, a);
    } else if (path == QLatin1String("/api/calls")) {
        serveCalls(r);
    } else if (path == QLatin1String("/api/events")) {
        serveEvents(r);
    } else {
        // What is left is /metrics. The listener can be used without a test, as requests come
        // through it.
        Answer a;
        a.contentType = MetricsContentType;
        a.body = metricsText(*m_state, WebFigures{m_events->clients(), m_events->droppedClients(),
                                                  m_listener->droppedConnections(), m_listener->refusedConnections(),
                                                  m_wrongPasswords});
        send(r, a);
    }
}

// Serves the fixed files and also the page made by servePage(). The ETag goes with both outcomes,
// so that the browser can ask with it again.
void WebServer::serveAsset(const Request &r, const Asset &asset)
{
    Answer a;
    // Gives "no-cache" in withCommonHeaders(): the browser may keep the copy but must ask before
    // using it, and that question carries the If-None-Match tested below.
    a.live = false;
    a.headers.emplace_back("ETag", asset.etag);
    if (asset.contentType.startsWith("text/html"))
        a.headers.emplace_back("Content-Security-Policy", PagePolicy);
    // Matches a header that is exactly this one tag; for anything else the whole body is sent. A
    // 304 goes out without a body.
    if (r.http.header("if-none-match") == asset.etag) {
        a.status = Status::NotModified;
    } else {
        a.contentType = asset.contentType;
        a.body = asset.body;
    }
    send(r, a);
}

// On false the request has already been answered with the reason, so the caller must return
// without sending.
bool WebServer::dayAskedFor(const Request &r, DayPage::View *view)
{
    QString why;
    if (DayPage::viewOf(r.http.query, m_wallClock.now().date(), view, &why))
        return true;
    send(r, error(r, Status::BadRequest, why));
    return false;
}

void WebServer::servePage(const Request &r)
{
    DayPage::View view;
    if (!dayAskedFor(r, &view))
        return;
    // In the language of the settings as they are now; made anew each time, as today's
    // date is part of it.
    Asset page;
    page.contentType = HtmlType;
    page.body = m_page.render(language(), view);
    // Taken from the finished text, so it changes with the language, the day shown or today's
    // date, and an unchanged page still costs only a 304.
    page.etag = '"' + QCryptographicHash::hash(page.body, QCryptographicHash::Sha256).toHex().left(20) + '"';
    serveAsset(r, page);
}

PageTexts::Language WebServer::language() const
{
    return PageTexts::languageOf(m_state->session().settings().LanguageOffset);
}

// The work is handed over to m_work, so it should capture copies of what it needs and not this;
// the callers do so. Its result becomes the body. An empty policy leaves out the policy header.
template <typename Work>
void WebServer::answerInBackground(const Request &r, Work work, const QByteArray &contentType, const QByteArray &policy)
{
    // Keeps one address from filling the queue with requests for days and months; at the limit a
    // request is refused at once instead of being queued.
    if (m_work->pending(r.client) >= MaxPendingPerAddress) {
        send(r, error(r, Status::TooManyRequests,
                      QStringLiteral("%1 requests from your address are being worked on; try again when they are "
                                     "answered")
                          .arg(MaxPendingPerAddress),
                      1));
        return;
    }
    // r is captured by value, as the caller's request is gone when the body is ready. If the
    // connection is gone as well, send() drops the answer.
    m_work->run(r.client, std::move(work), [this, r, contentType, policy](const QByteArray &body) {
        Answer a;
        a.contentType = contentType;
        a.body = body;
        if (!policy.isEmpty())
            a.headers.emplace_back("Content-Security-Policy", policy);
        send(r, a);
    });
}

void WebServer::serveChart(const Request &r)
{
    DayPage::View view;
    if (!dayAskedFor(r, &view))
        return;
    // A query that names no day means today, as dayAskedFor() saw it.
    const int day = dayNumberOf(view.day.value_or(view.today));
    // language() is called here, while the capture is made, so the drawing does not read the
    // session's settings itself.
    answerInBackground(
        r, [day, language = language(), directory = m_options.captureDirectory] { return DayChart::draw(directory, day, language); },
        HtmlType, PagePolicy);
}

void WebServer::serveReport(const Request &r)
{
    QDate first;
    QString why;
    // The query is checked before anything is queued, so a bad one does not count among the
    // address's pending work.
    if (!MonthReport::monthOf(r.http.query, m_wallClock.now().date(), &first, &why)) {
        send(r, error(r, Status::BadRequest, why));
        return;
    }
    answerInBackground(
        r, [first, directory = m_options.captureDirectory] { return MonthReport::page(directory, first); }, HtmlType,
        ReportPolicy);
}

// Used for /api/state and for the first event of a stream, so that both hold back the same things
// from the same peers.
QByteArray WebServer::stateFor(const Request &r)
{
    // Where the service keeps its files and which device it reads is told to this
    // machine's own users only.
    return m_state->snapshot(!onThisMachine(r.peer));
}

void WebServer::serveCalls(const Request &r)
{
    // Today's day number comes from the wall clock, as everywhere here that a date is meant; waits
    // and pauses use now() instead.
    const CallQuery query = CallQuery::parse(r.http.query, dayNumberOf(m_wallClock.now().date()));
    if (!query.error.isEmpty()) {
        send(r, error(r, Status::BadRequest, query.error));
        return;
    }
    answerInBackground(
        r, [query, directory = m_options.captureDirectory] { return query.answer(directory); }, JsonType, {});
}

// Asks for room first, then starts the response, then adds the client to the stream. The room test
// comes before the one for HEAD, so HEAD reports a full stream too.
void WebServer::serveEvents(const Request &r)
{
    const EventStream::Room room = m_events->room(r.client);
    if (room != EventStream::Room::Free) {
        // The page shows "too many viewers" for either refusal.
        const QString why =
            room == EventStream::Room::Full
                ? QStringLiteral("too many viewers: %1 clients follow the live events already, the most there may be")
                      .arg(m_events->maxClients())
                : QStringLiteral("too many viewers from your address: %1 of its clients follow the live events "
                                 "already, the most one address may have")
                      .arg(m_events->maxClientsPerAddress());
        send(r, error(r, Status::ServiceUnavailable, why + QStringLiteral("; try again later"), 30));
        return;
    }
    Answer head;
    head.contentType = "text/event-stream; charset=utf-8";
    // A proxy in front must pass each event on at once.
    head.headers.emplace_back("X-Accel-Buffering", "no");
    // A HEAD request gets the headers an event stream would have, but takes no place in it.
    if (r.head()) {
        send(r, head);
        return;
    }
    // startStream() is called on the connection directly, so the test that send() makes elsewhere
    // is needed here.
    if (!r.connection)
        return;
    // The one answer that does not go through send(), so the common headers are added by hand. The
    // head has to be begun before add() hands the connection its first event.
    r.connection->startStream(withCommonHeaders(head));
    // The new client starts from a snapshot, to which the later events add. The last argument is
    // the same test of the peer that stateFor() makes; the two must stay alike.
    m_events->add(r.connection, "snapshot", stateFor(r), !onThisMachine(r.peer));
}

// Builds the answer without sending it, so that callers can add headers such as Allow. Under /api/
// "not found" becomes {"error":"not found"}, with quotes in the text escaped by QJsonDocument. A
// retryAfter of 0 gives no Retry-After header.
WebServer::Answer WebServer::error(const Request &r, int status, const QString &text, int retryAfter)
{
    Answer a;
    a.status = status;
    if (apiPath(r.path())) {
        a.contentType = JsonType;
        a.body = QJsonDocument(QJsonObject{{QStringLiteral("error"), text}}).toJson(QJsonDocument::Compact) + '\n';
    } else {
        a.body = text.toUtf8() + '\n';
    }
    if (retryAfter > 0)
        a.headers.emplace_back("Retry-After", QByteArray::number(retryAfter));
    return a;
}

HttpResponse WebServer::withCommonHeaders(const Answer &a)
{
    // Copies only the response part of the answer; live stays behind in a, where the next
    // statement reads it.
    HttpResponse response = a;
    response.headers.insert(response.headers.begin(), {{"Cache-Control", a.live ? "no-store" : "no-cache"},
                                                       {"X-Content-Type-Options", "nosniff"},
                                                       {"Referrer-Policy", "no-referrer"}});
    return response;
}

void WebServer::send(const Request &r, const Answer &a)
{
    // The client may have gone meanwhile; then its connection is gone too.
    if (r.connection)
        r.connection->respond(withCommonHeaders(a));
}

// Lines are held back for each reason, not for each address, so a flood from many peers for one
// reason is still one line.
void WebServer::dropped(const QHostAddress &peer, const QString &why)
{
    // A flood of them must not flood the journal: one line for each reason every ten
    // seconds at most.
    constexpr qint64 Quiet = 10000;
    Told &told = m_dropsTold[why];
    // A negative time means that no line has been written for this reason yet. With a line at 0
    // ms, drops at 3000 and 7000 are counted; one at 12000 writes the next line and adds "and 2
    // more".
    if (told.at >= 0 && now() - told.at < Quiet) {
        ++told.untold;
        return;
    }
    QString text = QStringLiteral("web view: dropped a connection from %1: %2").arg(peer.toString(), why);
    if (told.untold > 0)
        text += QStringLiteral(" (and %1 more for that since the last such line)").arg(told.untold);
    // Only after the text is made, as it reads the old count. The ten seconds start again from
    // this line.
    told = {now(), 0};
    emit message(QtInfoMsg, text);
}
