#pragma once

#include "CapturedCallLines.h"
#include "OrdelExchange.h"
#include "ProgramProcess.h"
#include "Scenario.h"

#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QProcess>
#include <QSslCertificate>
#include <QSslError>
#include <QStandardPaths>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

// Lets the event loop run (HTTP replies, the service's output) until the condition holds.
template <typename Condition> bool eventuallyTrue(Condition condition, int timeoutMs = 20000)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// "name{extension="21"} 3" lines of the metrics, by extension; or the one value.
inline std::map<int, qint64> metric(const QByteArray &text, const QString &name)
{
    std::map<int, qint64> values;
    const QRegularExpression line(QStringLiteral("^%1(?:\\{extension=\"(\\d+)\"\\})? (\\d+)$").arg(name),
                                  QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(QString::fromUtf8(text)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        values[m.captured(1).toInt()] = m.captured(2).toLongLong();
    }
    return values;
}

// An Authorization header's value for HTTP Basic.
inline QByteArray basic(const QByteArray &user, const QByteArray &password)
{
    return "Basic " + (user + ':' + password).toBase64();
}

struct HttpAnswer {
    int status = 0; // 0: no HTTP answer (refused, reset)
    QString error;
    std::map<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray &name) const
    {
        const auto it = headers.find(name.toLower());
        return it == headers.end() ? QByteArray() : it->second;
    }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// daverurd with its web view against the simulated exchange on a pty, and a real HTTP
// client (Qt's) to ask it.
class WebService : public ::testing::Test {
protected:
    void SetUp() override
    {
        ordelsim::Options options;
        options.pacing = ordelsim::Pacing::Flood;
        exchange = ordelsim::Exchange::createPty(options);
        daverurd.writeSettings(ProgramProcess::shortDelaySettings());
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "DAVERUR_LISTEN", "DAVERUR_WEB_PASSWORD",
                                 "DAVERUR_WEB_PASSWORD_FILE", "DAVERUR_WEB_CERT", "DAVERUR_WEB_KEY"})
            daverurd.unsetEnvironment(QString::fromLatin1(name));
        daverurd.setDevice(QString::fromStdString(exchange->devicePath()));
    }

    void TearDown() override
    {
        if (!daverurd.running())
            return;
        // It ends in order, whatever the clients did (and, in a sanitizer build, clean).
        daverurd.signal(SIGTERM);
        EXPECT_TRUE(daverurd.waitForEnd());
        EXPECT_TRUE(daverurd.endedNormally() && daverurd.exitCode() == 0) << daverurd.standardError().toStdString();
    }

    // Starts daverurd with --listen and waits for its web view and the line.
    bool startWithWebView(const QString &listen = QStringLiteral("127.0.0.1:0"), QStringList more = {})
    {
        if (!daverurd.start(QStringList{QStringLiteral("--capture-dir"), captureDir(), QStringLiteral("--listen"), listen}
                            + more))
            return false;
        const QRegularExpression on(QStringLiteral("web view on (https?)://\\S*:(\\d+)/"));
        if (!eventuallyTrue([&] { return on.match(daverurd.standardError()).hasMatch() || !daverurd.running(); }))
            return false;
        const QRegularExpressionMatch match = on.match(daverurd.standardError());
        if (!match.hasMatch())
            return false;
        port = match.captured(2).toUShort();
        scheme = match.captured(1);
        // The exchange is in diagnostic mode a write delay before daverurd has seen its
        // switch through: the line is up when daverurd says so.
        return eventuallyTrue([&] {
            return exchange->inDiagMode() && daverurd.standardError().contains(QStringLiteral("diagnostic mode on"));
        });
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port).arg(path);
    }

    HttpAnswer fetch(const QString &path, const QByteArray &verb = "GET",
                     const std::map<QByteArray, QByteArray> &headers = {})
    {
        QNetworkRequest request{QUrl(url(path))};
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        // Qt's client knows a HEAD has no body only when asked with head().
        QNetworkReply *reply = verb == "HEAD" ? network.head(request) : network.sendCustomRequest(request, verb);
        if (!expectedCertificate.isNull())
            reply->ignoreSslErrors(expectedSslErrors());
        eventuallyTrue([&] { return reply->isFinished(); }, 30000);
        HttpAnswer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError)
            answer.error = reply->errorString();
        for (const auto &[name, value] : reply->rawHeaderPairs())
            answer.headers[name.toLower()] = value;
        answer.body = reply->readAll();
        reply->deleteLater();
        return answer;
    }

    // A self-signed certificate for 127.0.0.1, made with openssl, for daverurd to serve
    // HTTPS with and for fetch() to expect; false (with *why) when it cannot be made.
    bool useCertificate(QString *why)
    {
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty()) {
            *why = QStringLiteral("openssl is not installed (scripts/deps installs it): no certificate to test with");
            return false;
        }
        const QString cert = daverurd.config.file(QStringLiteral("cert.pem"));
        const QString key = daverurd.config.file(QStringLiteral("key.pem"));
        QProcess make;
        make.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                             QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-keyout"), key,
                             QStringLiteral("-out"), cert});
        if (!make.waitForFinished(30000) || make.exitCode() != 0) {
            *why = QString::fromLocal8Bit(make.readAllStandardError());
            return false;
        }
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(cert);
        if (certificates.size() != 1) {
            *why = QStringLiteral("openssl made no certificate");
            return false;
        }
        expectedCertificate = certificates.first();
        daverurd.setEnvironment(QStringLiteral("DAVERUR_WEB_CERT"), cert);
        daverurd.setEnvironment(QStringLiteral("DAVERUR_WEB_KEY"), key);
        return true;
    }
    // The errors to pass over for that certificate.
    QList<QSslError> expectedSslErrors() const
    {
        return {QSslError(QSslError::SelfSignedCertificate, expectedCertificate),
                QSslError(QSslError::HostNameMismatch, expectedCertificate)};
    }

    QString captureDir() const { return daverurd.cwd.file(QStringLiteral("captures")); }

    // The call lines of the capture files, in the order written.
    QStringList capturedCalls() const { return capturedCallLines(captureDir()); }

    int printedCalls()
    {
        return static_cast<int>(
            daverurd.standardOutput().split(u'\n').filter(QRegularExpression(QStringLiteral("^2[1-8]  "))).size());
    }

    // Plays a script on the exchange in a thread of its own, letting this thread's event
    // loop run meanwhile; true when it played to its end.
    bool play(const std::string &script, std::vector<ordelsim::PlayedCall> *calls = nullptr)
    {
        return play(ordelsim::parseScenario(script), calls);
    }
    bool play(const ordelsim::Scenario &scenario, std::vector<ordelsim::PlayedCall> *calls = nullptr)
    {
        ordelsim::RunOptions run;
        run.timeScale = 0;
        ordelsim::RunResult result;
        std::atomic<bool> done{false};
        std::thread player([&] {
            result = ordelsim::runScenario(*exchange, scenario, run);
            done = true;
        });
        const bool finished = eventuallyTrue([&] { return done.load(); }, 120000);
        player.join();
        if (calls)
            *calls = result.calls;
        return finished && result.status == ordelsim::RunResult::Status::Finished;
    }

    std::unique_ptr<ordelsim::Exchange> exchange;
    ProgramProcess daverurd{QStringLiteral(DAVERURD_PROGRAM)};
    QNetworkAccessManager network;
    QSslCertificate expectedCertificate;
    quint16 port = 0;
    QString scheme = QStringLiteral("http");
};
