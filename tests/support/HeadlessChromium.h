#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QProcess>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>
#include <QWebSocket>

// Debian's chromium, headless, driven over the DevTools protocol from a WebSocket: one
// page whose console errors, failed loads and requested addresses are recorded. No
// browser download and no npm: the protocol is plain JSON.
class HeadlessChromium : public QObject {
    Q_OBJECT
public:
    // The browser to run (DAVERUR_CHROMIUM, else chromium on the PATH); empty when none.
    static QString executable();

    HeadlessChromium();
    ~HeadlessChromium() override;

    // Starts the browser with a fresh profile and opens a page of the given size.
    bool start(QString *error, QSize viewport = QSize(1000, 1100));

    // A DevTools command on the page; the result, or an empty object with *error set.
    QJsonObject call(const QString &method, const QJsonObject &params = {}, QString *error = nullptr,
                     int timeoutMs = 15000);
    bool navigate(const QString &url, QString *error);
    // The value of a JavaScript expression in the page (a promise is waited for).
    QJsonValue evaluate(const QString &expression, QString *error = nullptr, int timeoutMs = 15000);
    QByteArray screenshotPng(QString *error);

    // Lets the event loop run until the condition holds or the time is up.
    template <typename Condition> bool waitFor(Condition condition, int timeoutMs);

    // What the page did: console errors, uncaught exceptions and failed loads, in words.
    const QStringList &errors() const { return m_errors; }
    // Every address the page asked for.
    const QStringList &requestedUrls() const { return m_requests; }

private:
    void received(const QString &text);
    void pump(int ms);

    QTemporaryDir m_profile;
    QProcess m_process;
    QWebSocket m_socket;
    QString m_session;
    int m_nextId = 1;
    QHash<int, QJsonObject> m_replies;
    QStringList m_errors;
    QStringList m_requests;
};

template <typename Condition> bool HeadlessChromium::waitFor(Condition condition, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        pump(10);
    }
    return true;
}
