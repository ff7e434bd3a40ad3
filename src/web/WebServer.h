#pragma once

#include "DayPage.h"
#include "EventStream.h"
#include "LiveState.h"
#include "LoginThrottle.h"
#include "WebOptions.h"

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QHash>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QUrlQuery>

#include <memory>
#include <utility>
#include <vector>

class Clock;
class MonitorSession;
class WebListener;

// The web view: a thin front end over the monitoring session. GET / is the live page
// (/?date=YYYY-MM-DD a past day's), /chart a day's calls per hour for it, /report a
// month's report page, /api/state a JSON snapshot, /api/calls the calls from the capture files, /api/events
// the push stream (Server-Sent Events), /metrics the figures for Prometheus. Read-only:
// nothing here changes the session. Slow work (a password check, reading capture files)
// runs on a worker thread, so the monitor's cycle never waits for a client.
class WebServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    static constexpr int MaxBackgroundJobs = 8; // waiting or running; more get 503
    static constexpr int MaxRememberedLogins = 64;

    WebServer(const MonitorSession &session, const Clock &clock, WebOptions options, QObject *parent = nullptr);
    ~WebServer() override;

    // Takes the address; false with *error set when it cannot.
    bool listen(QString *error);
    // Where the page is, with the port actually taken.
    QString url() const;
    quint16 port() const;

    LiveState &state() { return *m_state; }

public slots:
    // The session's settings were read again.
    void settingsReloaded();

signals:
    // A line for the journal.
    void message(QtMsgType type, const QString &text);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Request {
        QHttpServerRequest::Method method = QHttpServerRequest::Method::Unknown;
        QString path;
        QUrlQuery query;
        QByteArray authorization;
        QByteArray ifNoneMatch;
        QByteArray host;
        QHostAddress peer;
        QPointer<QTcpSocket> socket;
        std::shared_ptr<QHttpServerResponder> responder;
        bool head() const { return method == QHttpServerRequest::Method::Head; }
    };
    struct Answer {
        QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok;
        QByteArray contentType = "text/plain; charset=utf-8";
        QByteArray body;
        std::vector<std::pair<QByteArray, QByteArray>> headers;
        bool live = true; // never cached; the page's files may be, if asked again first
    };
    struct Asset {
        QByteArray contentType;
        QByteArray body;
        QByteArray etag;
    };

    bool loopbackHost(const QByteArray &host) const;
    void authenticate(const Request &request);
    void loginChecked(const QByteArray &token, const QHostAddress &peer, bool right);
    static bool connected(const Request &request);
    void dispatch(const Request &request);
    void serveAsset(const Request &request, const Asset &asset);
    void servePage(const Request &request);
    void serveChart(const Request &request);
    void serveReport(const Request &request);
    PageTexts::Language language() const;
    QJsonObject stateFor(const Request &request);
    void serveCalls(const Request &request);
    void serveEvents(const Request &request);
    void send(const Request &request, Answer answer);
    static Answer error(const Request &request, QHttpServerResponder::StatusCode status, const QString &text);
    template <typename Work, typename Then> bool runInBackground(const Request &request, Work work, Then then);
    void dropped(const QHostAddress &peer, const QString &why);
    void loadAssets();
    qint64 now() const { return m_steady.elapsed(); }

    const Clock &m_wallClock;
    WebOptions m_options;
    LiveState *m_state;
    EventStream *m_events;
    WebListener *m_listener = nullptr;
    QHash<QString, Asset> m_assets;
    DayPage m_page;
    QThreadPool m_pool;
    int m_jobs = 0;

    LoginThrottle m_throttle;
    QByteArray m_loginKey;         // random, this process only
    QSet<QByteArray> m_rememberedLogins; // keyed digests of Authorization values found right
    QHash<QByteArray, QList<Request>> m_loginChecks; // by digest: the requests that wait for its check
    QSet<QHostAddress> m_checkingFrom;
    qint64 m_wrongPasswords = 0;

    QElapsedTimer m_steady;
    struct Told {
        qint64 at = -1;
        int untold = 0;
    };
    QHash<QString, Told> m_dropsTold; // by reason
};
