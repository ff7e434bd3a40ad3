#pragma once

#include "BackgroundWork.h"
#include "DayPage.h"
#include "EventStream.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "LiveState.h"
#include "LoginThrottle.h"
#include "WebOptions.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>

class Clock;
class HttpConnection;
class HttpListener;
class MonitorSession;

// The web view: a thin front end over the monitoring session. GET / is the live page
// (/?date=YYYY-MM-DD a past day's), /chart a day's calls per hour for it, /report a
// month's report page, /api/state a JSON snapshot, /api/calls the calls from the capture
// files, /api/events the push stream (Server-Sent Events), /metrics the figures for
// Prometheus. Read-only:
// nothing here changes the session. Slow work (a password check, reading capture files)
// runs on a worker thread, so the monitor's cycle never waits for a client. What goes
// over the wire, and the limits on clients, are the listener's and its connections'.
class WebServer : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxRememberedLogins = 64;
    static constexpr int MaxPendingPerAddress = 4; // pieces of slow work waiting for one address

    WebServer(const MonitorSession &session, const Clock &clock, WebOptions options, QObject *parent = nullptr);
    ~WebServer() override;

    // Takes the address; false with *error set when it cannot.
    bool listen(QString *error);
    // Where the page is, with the port actually taken.
    QString url() const;
    quint16 port() const;

    LiveState &state() { return *m_state; }

signals:
    // A line for the journal.
    void message(QtMsgType type, const QString &text);

private:
    struct Request {
        HttpRequest http;
        QHostAddress peer;
        QHostAddress client; // as the limits count it
        QPointer<HttpConnection> connection;
        const QString &path() const { return http.path; }
        bool head() const { return http.head(); }
    };
    struct Answer : HttpResponse {
        bool live = true; // never cached; the page's files may be, if asked again first
    };
    struct Asset {
        QByteArray contentType;
        QByteArray body;
        QByteArray etag;
    };

    void handle(HttpConnection *connection, const HttpRequest &request);
    bool loopbackHost(const QByteArray &host) const;
    void authenticate(const Request &request);
    void loginChecked(const QByteArray &token, const QHostAddress &client, bool right);
    void dispatch(const Request &request);
    void serveAsset(const Request &request, const Asset &asset);
    // The day a page or chart is asked for; false when the query names none, answered.
    bool dayAskedFor(const Request &request, DayPage::View *view);
    void servePage(const Request &request);
    void serveChart(const Request &request);
    void serveReport(const Request &request);
    PageTexts::Language language() const;
    QByteArray stateFor(const Request &request);
    void serveCalls(const Request &request);
    void serveEvents(const Request &request);
    // The work's result as the answer, with its type and page policy, once the worker
    // has done it.
    template <typename Work>
    void answerInBackground(const Request &request, Work work, const QByteArray &contentType, const QByteArray &policy);
    void send(const Request &request, const Answer &answer);
    static HttpResponse withCommonHeaders(const Answer &answer);
    static Answer error(const Request &request, int status, const QString &text, int retryAfter = 0);
    void dropped(const QHostAddress &peer, const QString &why);
    void loadAssets();
    qint64 now() const { return m_steady.elapsed(); }

    const Clock &m_wallClock;
    WebOptions m_options;
    LiveState *m_state;
    EventStream *m_events;
    BackgroundWork *m_work;
    HttpListener *m_listener = nullptr;
    QHash<QString, Asset> m_assets;
    DayPage m_page;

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
