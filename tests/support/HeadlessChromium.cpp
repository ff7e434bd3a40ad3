/*
 * Runs a browser as a child process, finds the address of its DevTools socket on its standard
 * error, and exchanges JSON messages with it over that WebSocket. call() numbers each command and
 * waits; received() files the reply under that number in m_replies, where call() takes it out.
 * Messages without a number are events, some of which end up in m_errors and m_requests. The waits
 * run a nested event loop, so socket signals are handled while a method seems to block. start()
 * has to succeed first, since it opens the socket and sets m_session, which directs later commands
 * at the page.
 */
#include "HeadlessChromium.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

QString HeadlessChromium::executable()
{
    // A variable that is set but empty counts as unset. A given value is taken as it stands, so a
    // wrong path first shows in start(), when the process does not start.
    const QString chosen = qEnvironmentVariable("DAVERUR_CHROMIUM");
    if (!chosen.isEmpty())
        return chosen;
    return QStandardPaths::findExecutable(QStringLiteral("chromium"));
}

HeadlessChromium::HeadlessChromium()
{
    // Made before any connection of pump() to the same signal. Qt calls slots in the order they
    // were connected, so a message is already filed when pump()'s loop is told to quit.
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &HeadlessChromium::received);
}

HeadlessChromium::~HeadlessChromium()
{
    // The number 0 cannot clash with a command of call(), whose numbers begin at 1. The flush is
    // needed because no event loop runs after this to send what is buffered.
    if (m_socket.state() == QAbstractSocket::ConnectedState) {
        m_socket.sendTextMessage(QStringLiteral(R"({"id":0,"method":"Browser.close"})"));
        m_socket.flush();
    }
    // The process should be gone before m_profile, which is destroyed after m_process, removes the
    // directory the browser writes to. It gets five seconds to end by itself before it is killed.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void HeadlessChromium::pump(int ms)
{
    // Sleeps in the event loop until a message comes or the time is up, without spinning.
    QEventLoop loop;
    // The loop is the timer's context object: when a message ends the wait early, the pending
    // timer goes away with the loop instead of firing at a destroyed object.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    const QMetaObject::Connection woken = connect(&m_socket, &QWebSocket::textMessageReceived, &loop, &QEventLoop::quit);
    loop.exec();
    disconnect(woken);
}

bool HeadlessChromium::start(QString *error, QSize viewport)
{
    const QString program = executable();
    if (program.isEmpty()) {
        *error = QStringLiteral("chromium is not installed");
        return false;
    }
    // The flags keep the browser from reaching out of the box on its own, which this
    // machine's closed network would refuse (and a test must not depend on).
    m_process.setProgram(program);
    // Port 0 makes the browser choose a free port, so runs side by side do not collide; the
    // address it chose is read from standard error below.
    m_process.setArguments({QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                            QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
                            QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                            QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                            QStringLiteral("--disable-default-apps"), QStringLiteral("--disable-extensions"),
                            QStringLiteral("--remote-debugging-address=127.0.0.1"),
                            QStringLiteral("--remote-debugging-port=0"),
                            QStringLiteral("--user-data-dir=") + m_profile.path(), QStringLiteral("about:blank")});
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(20000)) {
        *error = QStringLiteral("chromium did not start: ") + m_process.errorString();
        return false;
    }
    // "DevTools listening on ws://127.0.0.1:PORT/devtools/browser/ID" on standard error.
    QByteArray said;
    QString address;
    QElapsedTimer waited;
    waited.start();
    const QRegularExpression listening(QStringLiteral("DevTools listening on (ws://\\S+)"));
    while (address.isEmpty()) {
        // Checked on each pass, so a browser that exits at once is reported without waiting out
        // the minute. The message quotes the last 2000 bytes of its standard error.
        if (waited.elapsed() > 60000 || m_process.state() == QProcess::NotRunning) {
            *error = QStringLiteral("chromium did not open its DevTools port: ") + QString::fromLocal8Bit(said.right(2000));
            return false;
        }
        // This waits on standard output, QProcess's default read channel, so the address on
        // standard error may be noticed only when the 100 ms are over.
        m_process.waitForReadyRead(100);
        said += m_process.readAllStandardError();
        const QRegularExpressionMatch match = listening.match(QString::fromLocal8Bit(said));
        if (match.hasMatch())
            address = match.captured(1);
    }
    // open() only begins the connection; it is completed in the event loop that waitFor() runs.
    m_socket.open(QUrl(address));
    if (!waitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 20000)) {
        *error = QStringLiteral("cannot reach chromium's DevTools at ") + address;
        return false;
    }

    // With m_session still empty, this command and the attaching below go to the browser itself,
    // not to a page. "flatten" lets the page's messages travel over the same socket, marked with a
    // session id.
    const QJsonObject target = call(QStringLiteral("Target.createTarget"), {{QStringLiteral("url"), QStringLiteral("about:blank")}}, error);
    if (target.isEmpty())
        return false;
    m_session.clear();
    const QJsonObject attached = call(QStringLiteral("Target.attachToTarget"),
                                      {{QStringLiteral("targetId"), target.value(QStringLiteral("targetId"))},
                                       {QStringLiteral("flatten"), true}},
                                      error);
    m_session = attached.value(QStringLiteral("sessionId")).toString();
    if (m_session.isEmpty())
        return false;
    // These switch on the events that received() evaluates. Their successful answer is an empty
    // object, just like call()'s return on failure, so only the error text tells the two apart.
    for (const char *domain : {"Runtime.enable", "Log.enable", "Network.enable", "Page.enable"})
        if (call(QString::fromLatin1(domain), {}, error).isEmpty() && !error->isEmpty())
            return false;
    // A scale factor of 1 makes one CSS pixel one image pixel, so screenshots come out in the
    // viewport's size.
    call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
         {{QStringLiteral("width"), viewport.width()}, {QStringLiteral("height"), viewport.height()},
          {QStringLiteral("deviceScaleFactor"), 1}, {QStringLiteral("mobile"), false}},
         error);
    // call() clears the text when it begins, so this reflects the last command alone.
    return error->isEmpty();
}

QJsonObject HeadlessChromium::call(const QString &method, const QJsonObject &params, QString *error, int timeoutMs)
{
    QString ignored;
    QString &why = error ? *error : ignored;
    // Cleared first, so that a text left by an earlier command is not taken for a failure of this
    // one.
    why.clear();
    const int id = m_nextId++;
    QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
    if (!m_session.isEmpty())
        message.insert(QStringLiteral("sessionId"), m_session);
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    // The reply is filed by received() while waitFor() runs the event loop. One that comes after
    // the time is up cannot be taken for another command's, because numbers are not used twice.
    if (!waitFor([&] { return m_replies.contains(id); }, timeoutMs)) {
        why = method + QStringLiteral(": no answer from chromium");
        return {};
    }
    const QJsonObject reply = m_replies.take(id);
    if (reply.contains(QStringLiteral("error"))) {
        why = method + QStringLiteral(": ") + reply.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
        return {};
    }
    return reply.value(QStringLiteral("result")).toObject();
}

void HeadlessChromium::received(const QString &text)
{
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    // Only replies carry a number; everything past this branch is an event.
    if (message.contains(QStringLiteral("id"))) {
        m_replies.insert(message.value(QStringLiteral("id")).toInt(), message);
        return;
    }
    const QString method = message.value(QStringLiteral("method")).toString();
    const QJsonObject params = message.value(QStringLiteral("params")).toObject();
    if (method == QLatin1String("Network.requestWillBeSent")) {
        m_requests << params.value(QStringLiteral("request")).toObject().value(QStringLiteral("url")).toString();
    } else if (method == QLatin1String("Network.loadingFailed")) {
        // Loads the browser cancelled, as when a page is left while still loading, are not counted
        // as errors.
        if (!params.value(QStringLiteral("canceled")).toBool())
            m_errors << QStringLiteral("load failed: ") + params.value(QStringLiteral("errorText")).toString();
    } else if (method == QLatin1String("Runtime.exceptionThrown")) {
        const QJsonObject details = params.value(QStringLiteral("exceptionDetails")).toObject();
        // The description, which for an Error object includes the stack, is preferred; the general
        // text stands in when the thrown value has none.
        m_errors << QStringLiteral("exception: ")
                        + details.value(QStringLiteral("exception")).toObject().value(QStringLiteral("description")).toString(
                            details.value(QStringLiteral("text")).toString());
    } else if (method == QLatin1String("Runtime.consoleAPICalled")) {
        const QString type = params.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("error") || type == QLatin1String("assert")) {
            QStringList args;
            // Plain values carry a "value" field, while objects passed by reference have none and
            // add an empty text. console.error("failed", 3) is recorded as "console.error: failed
            // 3".
            for (const QJsonValue &arg : params.value(QStringLiteral("args")).toArray())
                args << arg.toObject().value(QStringLiteral("value")).toVariant().toString();
            m_errors << QStringLiteral("console.%1: %2").arg(type, args.join(u' '));
        }
    } else if (method == QLatin1String("Log.entryAdded")) {
        const QJsonObject entry = params.value(QStringLiteral("entry")).toObject();
        if (entry.value(QStringLiteral("level")).toString() == QLatin1String("error"))
            m_errors << QStringLiteral("log: ") + entry.value(QStringLiteral("text")).toString() + u' '
                            + entry.value(QStringLiteral("url")).toString();
    }
}

bool HeadlessChromium::navigate(const QString &url, QString *error)
{
    const QJsonObject result = call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url}}, error);
    if (result.isEmpty())
        return false;
    // The command itself succeeds even when the address cannot be loaded; the reason then stands
    // in the result, where call() does not look.
    if (result.contains(QStringLiteral("errorText"))) {
        *error = result.value(QStringLiteral("errorText")).toString();
        return false;
    }
    // Each poll is a complete evaluate() with its own wait. A failed poll gives an empty text,
    // which is not "complete", so polling goes on until the 30 seconds are over.
    return waitFor([&] { return evaluate(QStringLiteral("document.readyState"), error).toString() == QLatin1String("complete"); },
                   30000);
}

QJsonValue HeadlessChromium::evaluate(const QString &expression, QString *error, int timeoutMs)
{
    // By value, the result arrives as JSON instead of a handle to an object living in the page.
    const QJsonObject result = call(QStringLiteral("Runtime.evaluate"),
                                    {{QStringLiteral("expression"), expression},
                                     {QStringLiteral("returnByValue"), true},
                                     {QStringLiteral("awaitPromise"), true}},
                                    error, timeoutMs);
    // An exception in the expression still counts as an answered command, so call() reports no
    // error and it has to be looked for here.
    if (result.contains(QStringLiteral("exceptionDetails"))) {
        if (error)
            *error = QStringLiteral("evaluate: ") + result.value(QStringLiteral("exceptionDetails")).toObject().value(QStringLiteral("text")).toString();
        return {};
    }
    return result.value(QStringLiteral("result")).toObject().value(QStringLiteral("value"));
}

QByteArray HeadlessChromium::screenshotPng(QString *error)
{
    const QJsonObject result = call(QStringLiteral("Page.captureScreenshot"), {{QStringLiteral("format"), QStringLiteral("png")}}, error, 30000);
    // The image comes as base64 text inside the JSON. After a failed command the field is missing
    // and the result is an empty array.
    return QByteArray::fromBase64(result.value(QStringLiteral("data")).toString().toLatin1());
}
