#include "WebServer.h"

#include "CallQuery.h"
#include "CaptureLine.h"
#include "Clock.h"
#include "DayChart.h"
#include "MonthReport.h"
#include "MetricsText.h"
#include "WebListener.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QtConcurrent>

#include <array>

Q_LOGGING_CATEGORY(lcWeb, "daverur.web", QtWarningMsg)

namespace {

using Status = QHttpServerResponder::StatusCode;
using Method = QHttpServerRequest::Method;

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
    if (authorization.size() <= scheme.size() || authorization.left(scheme.size()).toLower() != scheme)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(authorization.mid(scheme.size()).trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const qsizetype colon = decoded.decoded.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    return decoded.decoded.mid(colon + 1);
}

bool everyAddress(const QHostAddress &a)
{
    return a == QHostAddress::Any || a == QHostAddress::AnyIPv4 || a == QHostAddress::AnyIPv6;
}

bool apiPath(const QString &path)
{
    return path.startsWith(QLatin1String("/api/"));
}

} // namespace

WebServer::WebServer(const MonitorSession &session, const Clock &clock, WebOptions options, QObject *parent)
    : QAbstractHttpServer(parent), m_wallClock(clock), m_options(std::move(options)),
      m_state(new LiveState(session, clock, this)), m_events(new EventStream(this))
{
    m_steady.start();
    std::array<quint32, 8> key;
    QRandomGenerator::system()->fillRange(key.data(), static_cast<qsizetype>(key.size()));
    m_loginKey = QByteArray(reinterpret_cast<const char *>(key.data()), sizeof key);
    // One worker: a password check or a file read at a time, behind the monitor.
    m_pool.setMaxThreadCount(1);
    m_pool.setThreadPriority(QThread::LowPriority);
    connect(m_state, &LiveState::event, m_events, &EventStream::publish);
    connect(m_events, &EventStream::clientDropped, this, &WebServer::dropped);
    loadAssets();
}

WebServer::~WebServer()
{
    m_pool.clear();
    m_pool.waitForDone();
}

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
        asset.etag = '"' + QCryptographicHash::hash(asset.body, QCryptographicHash::Sha256).toHex().left(20) + '"';
        m_assets.insert(QString::fromLatin1(f.path), asset);
    }
}

bool WebServer::listen(QString *error)
{
    m_listener = new WebListener(m_options.tls, this);
    // A burst of connections waits in the kernel instead of having its SYNs dropped.
    m_listener->setListenBacklogSize(WebListener::Backlog);
    if (!m_listener->listen(m_options.address, m_options.port)) {
        *error = QStringLiteral("the web view cannot listen on %1 port %2: %3")
                     .arg(m_options.address.toString())
                     .arg(m_options.port)
                     .arg(m_listener->errorString());
        if (m_listener->serverError() == QAbstractSocket::UnsupportedSocketOperationError)
            *error += QStringLiteral(" (under systemd the unit must allow the address families AF_INET and AF_INET6; "
                                     "see daverurd(8))");
        delete m_listener;
        m_listener = nullptr;
        return false;
    }
    connect(m_listener, &WebListener::connectionDropped, this, &WebServer::dropped);
    bind(m_listener);

    QString how;
    if (m_options.password)
        how = m_options.tls ? QStringLiteral("TLS, password asked") : QStringLiteral("password asked");
    else
        how = m_options.tls ? QStringLiteral("TLS, loopback: no password asked")
                            : QStringLiteral("loopback: no password asked");
    if (everyAddress(m_options.address))
        how = QStringLiteral("HOST: any address of this machine; ") + how;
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

void WebServer::settingsReloaded()
{
    m_state->settingsReloaded();
}

bool WebServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Another request on a connection whose answer is still being worked on, or on an
    // event stream: no browser does that.
    if (!m_listener || m_listener->busy(socket) || m_listener->streaming(socket)) {
        socket->abort();
        return true;
    }
    m_listener->requestTaken(socket);
    Request r;
    r.method = request.method();
    r.path = request.url().path();
    r.query = request.query();
    r.authorization = request.value("authorization");
    r.ifNoneMatch = request.value("if-none-match");
    r.host = request.value("host");
    r.peer = socket->peerAddress();
    r.socket = socket;
    r.responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    qCDebug(lcWeb) << r.peer << request.method() << r.path;
    if (m_options.password) {
        authenticate(r);
    } else if (!loopbackHost(r.host)) {
        // Without a password, a page from elsewhere could have the browser ask under a
        // name of its own that it points at this machine (DNS rebinding) and read the
        // answers; a loopback name in the Host header rules that out.
        send(r, error(r, Status::Forbidden,
                      QStringLiteral("open the web view by a loopback address, e.g. http://127.0.0.1:%1/").arg(port())));
    } else {
        dispatch(r);
    }
    return true;
}

bool WebServer::loopbackHost(const QByteArray &host) const
{
    const QByteArray name = host.toLower();
    const QByteArray withPort = ':' + QByteArray::number(port());
    const QByteArray address = m_options.address.protocol() == QAbstractSocket::IPv6Protocol
                                   ? '[' + m_options.address.toString().toLatin1() + ']'
                                   : m_options.address.toString().toLatin1();
    for (const QByteArray &allowed : {QByteArray("localhost"), QByteArray("127.0.0.1"), QByteArray("[::1]"), address})
        if (name == allowed || name == allowed + withPort)
            return true;
    return false;
}

void WebServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    Request r;
    r.path = request.url().path();
    r.socket = socket;
    r.responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    send(r, error(r, Status::NotFound, QStringLiteral("not found")));
}

void WebServer::authenticate(const Request &r)
{
    if (const qint64 wait = m_throttle.waitFor(r.peer, now())) {
        const qint64 seconds = (wait + 999) / 1000;
        Answer a = error(r, Status::TooManyRequests,
                         QStringLiteral("too many wrong passwords from your address; try again in %1 s").arg(seconds));
        a.headers.emplace_back("Retry-After", QByteArray::number(seconds));
        send(r, a);
        return;
    }
    const std::optional<QByteArray> password = basicPassword(r.authorization);
    if (!password) {
        Answer a = error(r, Status::Unauthorized, QStringLiteral("the line monitor asks for its password"));
        a.headers.emplace_back("WWW-Authenticate", "Basic realm=\"daverur\", charset=\"UTF-8\"");
        send(r, a);
        return;
    }
    const QByteArray token = QMessageAuthenticationCode::hash(r.authorization, m_loginKey, QCryptographicHash::Sha256);
    if (m_rememberedLogins.contains(token)) {
        dispatch(r);
        return;
    }
    // A page asks for its files at once: they wait for the one check of their password.
    if (const auto waiting = m_loginChecks.find(token); waiting != m_loginChecks.end()) {
        m_listener->setBusy(r.socket);
        waiting->append(r);
        return;
    }
    // One password at a time from an address, so that guesses cannot be sent side by side.
    if (m_checkingFrom.contains(r.peer)) {
        Answer a = error(r, Status::TooManyRequests, QStringLiteral("another password from your address is being checked"));
        a.headers.emplace_back("Retry-After", "1");
        send(r, a);
        return;
    }
    const AccessPassword expected = *m_options.password;
    const QHostAddress peer = r.peer;
    const bool started = runInBackground(r, [expected, presented = *password] { return expected.matches(presented); },
                                         [this, token, peer](bool right) { loginChecked(token, peer, right); });
    if (started) {
        m_loginChecks.insert(token, {r});
        m_checkingFrom.insert(peer);
    }
}

void WebServer::loginChecked(const QByteArray &token, const QHostAddress &peer, bool right)
{
    m_checkingFrom.remove(peer);
    const QList<Request> waiting = m_loginChecks.take(token);
    if (right) {
        m_throttle.succeeded(peer);
        if (m_rememberedLogins.size() >= MaxRememberedLogins)
            m_rememberedLogins.clear();
        m_rememberedLogins.insert(token);
        for (const Request &r : waiting)
            if (connected(r))
                dispatch(r);
        return;
    }
    ++m_wrongPasswords;
    if (const qint64 pause = m_throttle.failed(peer, now()))
        emit message(QtWarningMsg, QStringLiteral("web view: %1 wrong passwords from %2; it must wait %3 s before the next try")
                                       .arg(m_throttle.failures(peer))
                                       .arg(peer.toString())
                                       .arg(pause / 1000));
    for (const Request &r : waiting) {
        Answer a = error(r, Status::Unauthorized, QStringLiteral("wrong password"));
        a.headers.emplace_back("WWW-Authenticate", "Basic realm=\"daverur\", charset=\"UTF-8\"");
        send(r, a);
    }
}

bool WebServer::connected(const Request &r)
{
    return r.socket && r.socket->state() == QAbstractSocket::ConnectedState;
}

template <typename Work, typename Then> bool WebServer::runInBackground(const Request &r, Work work, Then then)
{
    if (m_jobs >= MaxBackgroundJobs) {
        Answer a = error(r, Status::ServiceUnavailable, QStringLiteral("busy; try again in a moment"));
        a.headers.emplace_back("Retry-After", "2");
        send(r, a);
        return false;
    }
    ++m_jobs;
    m_listener->setBusy(r.socket);
    using Result = std::invoke_result_t<Work>;
    QtConcurrent::run(&m_pool, std::move(work)).then(this, [this, then](Result result) {
        --m_jobs;
        then(result);
    });
    return true;
}

void WebServer::dispatch(const Request &r)
{
    const auto asset = m_assets.constFind(r.path);
    const bool known = asset != m_assets.cend() || r.path == QLatin1String("/") || r.path == QLatin1String("/chart")
                       || r.path == QLatin1String("/report") || r.path == QLatin1String("/api/state")
                       || r.path == QLatin1String("/api/calls") || r.path == QLatin1String("/api/events")
                       || r.path == QLatin1String("/metrics");
    if (!known) {
        send(r, error(r, Status::NotFound, QStringLiteral("not found")));
        return;
    }
    if (r.method != Method::Get && r.method != Method::Head) {
        // Read-only: nothing on the web changes the exchange or the files.
        Answer a = error(r, Status::MethodNotAllowed, QStringLiteral("only GET and HEAD"));
        a.headers.emplace_back("Allow", "GET, HEAD");
        send(r, a);
        return;
    }
    if (asset != m_assets.cend()) {
        serveAsset(r, *asset);
    } else if (r.path == QLatin1String("/")) {
        servePage(r);
    } else if (r.path == QLatin1String("/chart")) {
        serveChart(r);
    } else if (r.path == QLatin1String("/report")) {
        serveReport(r);
    } else if (r.path == QLatin1String("/api/state")) {
        Answer a;
        a.contentType = JsonType;
        a.body = QJsonDocument(stateFor(r)).toJson(QJsonDocument::Compact) + '\n';
        send(r, a);
    } else if (r.path == QLatin1String("/api/calls")) {
        serveCalls(r);
    } else if (r.path == QLatin1String("/api/events")) {
        serveEvents(r);
    } else {
        Answer a;
        a.contentType = MetricsContentType;
        a.body = metricsText(*m_state, WebFigures{m_events->clients(), m_events->droppedClients(),
                                                  m_listener->droppedConnections(), m_wrongPasswords});
        send(r, a);
    }
}

void WebServer::serveAsset(const Request &r, const Asset &asset)
{
    Answer a;
    a.live = false;
    a.headers.emplace_back("ETag", asset.etag);
    if (asset.contentType.startsWith("text/html"))
        a.headers.emplace_back("Content-Security-Policy", PagePolicy);
    if (r.ifNoneMatch == asset.etag) {
        a.status = Status::NotModified;
    } else {
        a.contentType = asset.contentType;
        a.body = asset.body;
    }
    send(r, a);
}

void WebServer::servePage(const Request &r)
{
    DayPage::View view;
    QString why;
    if (!DayPage::viewOf(r.query, m_wallClock.now().date(), &view, &why)) {
        send(r, error(r, Status::BadRequest, why));
        return;
    }
    // In the language of the settings as they are now; made anew each time, as today's
    // date is part of it.
    Asset page;
    page.contentType = HtmlType;
    page.body = m_page.render(language(), view);
    page.etag = '"' + QCryptographicHash::hash(page.body, QCryptographicHash::Sha256).toHex().left(20) + '"';
    serveAsset(r, page);
}

PageTexts::Language WebServer::language() const
{
    return PageTexts::languageOf(m_state->session().settings().LanguageOffset);
}

void WebServer::serveChart(const Request &r)
{
    DayPage::View view;
    QString why;
    if (!DayPage::viewOf(r.query, m_wallClock.now().date(), &view, &why)) {
        send(r, error(r, Status::BadRequest, why));
        return;
    }
    const int day = dayNumberOf(view.day.value_or(view.today));
    runInBackground(r, [day, language = language(), directory = m_options.captureDirectory] {
                        return DayChart::draw(directory, day, language);
                    },
                    [this, r](const QByteArray &body) {
                        Answer a;
                        a.contentType = HtmlType;
                        a.body = body;
                        a.headers.emplace_back("Content-Security-Policy", PagePolicy);
                        send(r, a);
                    });
}

void WebServer::serveReport(const Request &r)
{
    QDate first;
    QString why;
    if (!MonthReport::monthOf(r.query, m_wallClock.now().date(), &first, &why)) {
        send(r, error(r, Status::BadRequest, why));
        return;
    }
    runInBackground(r, [first, directory = m_options.captureDirectory] { return MonthReport::page(directory, first); },
                    [this, r](const QByteArray &body) {
                        Answer a;
                        a.contentType = HtmlType;
                        a.body = body;
                        a.headers.emplace_back("Content-Security-Policy", ReportPolicy);
                        send(r, a);
                    });
}

QJsonObject WebServer::stateFor(const Request &r)
{
    // Where the service keeps its files and which device it reads is told to this
    // machine's own users only.
    const QJsonObject state = m_state->snapshot();
    return r.peer.isLoopback() ? state : LiveState::withoutPaths(state);
}

void WebServer::serveCalls(const Request &r)
{
    const CallQuery query = CallQuery::parse(r.query, dayNumberOf(m_wallClock.now().date()));
    if (!query.error.isEmpty()) {
        send(r, error(r, Status::BadRequest, query.error));
        return;
    }
    runInBackground(r, [query, directory = m_options.captureDirectory] { return query.answer(directory); },
                    [this, r](const QByteArray &body) {
                        Answer a;
                        a.contentType = JsonType;
                        a.body = body;
                        send(r, a);
                    });
}

void WebServer::serveEvents(const Request &r)
{
    if (m_events->full()) {
        Answer a = error(r, Status::ServiceUnavailable,
                         QStringLiteral("%1 clients follow the live events already, the most there may be; try again "
                                        "later")
                             .arg(EventStream::MaxClients));
        a.headers.emplace_back("Retry-After", "30");
        send(r, a);
        return;
    }
    if (r.head()) {
        Answer a;
        a.contentType = "text/event-stream; charset=utf-8";
        send(r, a);
        return;
    }
    QHttpServerResponder &out = *r.responder;
    out.writeStatusLine(Status::Ok);
    out.writeHeader("Content-Type", "text/event-stream; charset=utf-8");
    out.writeHeader("Cache-Control", "no-store");
    out.writeHeader("X-Content-Type-Options", "nosniff");
    // A proxy in front must pass each event on at once.
    out.writeHeader("X-Accel-Buffering", "no");
    // The stream ends when the connection does.
    out.writeHeader("Connection", "close");
    out.writeBody(QByteArray());
    m_listener->setStreaming(r.socket);
    m_events->add(r.socket, "snapshot", stateFor(r));
}

WebServer::Answer WebServer::error(const Request &r, Status status, const QString &text)
{
    Answer a;
    a.status = status;
    if (apiPath(r.path)) {
        a.contentType = JsonType;
        a.body = QJsonDocument(QJsonObject{{QStringLiteral("error"), text}}).toJson(QJsonDocument::Compact) + '\n';
    } else {
        a.body = text.toUtf8() + '\n';
    }
    return a;
}

void WebServer::send(const Request &r, Answer a)
{
    // The client may have gone meanwhile; then its socket is gone too, or going.
    if (!connected(r))
        return;
    QHttpServerResponder &out = *r.responder;
    out.writeStatusLine(a.status);
    // A 304 has no body, and no length of one.
    if (a.status != Status::NotModified) {
        out.writeHeader("Content-Type", a.contentType);
        out.writeHeader("Content-Length", QByteArray::number(a.body.size()));
    }
    out.writeHeader("Cache-Control", a.live ? "no-store" : "no-cache");
    out.writeHeader("X-Content-Type-Options", "nosniff");
    out.writeHeader("Referrer-Policy", "no-referrer");
    for (const auto &[name, value] : a.headers)
        out.writeHeader(name, value);
    out.writeBody(r.head() ? QByteArray() : a.body);
    m_listener->answered(r.socket);
}

void WebServer::dropped(const QHostAddress &peer, const QString &why)
{
    // A flood of them must not flood the journal: one line for each reason every ten
    // seconds at most.
    constexpr qint64 Quiet = 10000;
    Told &told = m_dropsTold[why];
    if (told.at >= 0 && now() - told.at < Quiet) {
        ++told.untold;
        return;
    }
    QString text = QStringLiteral("web view: dropped a connection from %1: %2").arg(peer.toString(), why);
    if (told.untold > 0)
        text += QStringLiteral(" (and %1 more for that since the last such line)").arg(told.untold);
    told = {now(), 0};
    emit message(QtInfoMsg, text);
}
