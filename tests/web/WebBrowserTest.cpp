#include "ExpectedCapture.h"
#include "HeadlessChromium.h"
#include "RawHttp.h"
#include "WebFixture.h"

#include <QFile>

namespace {

using namespace std::chrono_literals;

// The live page in Debian's chromium, headless, against daverurd and the simulator.
class WebPage : public WebService {
protected:
    void SetUp() override
    {
        if (HeadlessChromium::executable().isEmpty())
            GTEST_SKIP() << "chromium is not installed (scripts/deps installs it): the page was not tried in a browser";
        WebService::SetUp();
        QByteArray settings = ProgramProcess::shortDelaySettings();
        settings.replace("DEVICE-2;=Fax\r\n", "DEVICE-2;=Fax\r\nDEVICE-3;=Lager\r\nDEVICE-4;=B\xfcro 1\r\n"
                                              "DEVICE-5;=Buchhaltung\r\nDEVICE-6;=Werkstatt\r\nDEVICE-7;=K\xfc" "che\r\n");
        daverurd.writeSettings(settings);
    }

    // Calls of the morning, from before this start, in today's capture file.
    void writeTodaysEarlierCalls()
    {
        ASSERT_TRUE(QDir().mkpath(captureDir()));
        const QDate today = QDate::currentDate();
        QFile file(QDir(captureDir()).filePath(today.toString(QStringLiteral("dd-MM-yy")) + QStringLiteral(".log")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const struct {
            int row;
            const char *description;
            int minutesAgo, seconds;
            const char *digits;
        } calls[] = {
            {0, "Empfang", 190, 184, "0301234567"}, {3, "Lager", 171, 63, "0891234"},
            {1, "Chef", 140, 912, "004312345678"},  {6, "Werkstatt", 95, 45, "22"},
            {4, "B\xfcro 1", 52, 327, "0691234567"},
        };
        const QTime now = QTime::currentTime();
        for (const auto &c : calls) {
            // Shortly after midnight the morning is short.
            const QTime start = QTime(0, 0).addSecs(std::max(0, QTime(0, 0).secsTo(now) - c.minutesAgo * 60));
            file.write(expectedCallLine(c.row, QString::fromLatin1(c.description), QDateTime(today, start), c.seconds,
                                        QString::fromLatin1(c.digits))
                           .toLatin1()
                       + "\r\n");
        }
    }
    static constexpr int EarlierCalls = 5;

    QJsonValue page(const QString &expression)
    {
        QString error;
        const QJsonValue value = browser.evaluate(expression, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return value;
    }

    // True once the expression is true in the page, looked at every few milliseconds.
    bool pageShows(const QString &expression, int timeoutMs = 10000)
    {
        return browser.waitFor([&] { return page(expression).toBool(); }, timeoutMs);
    }

    static QString row(int extension, const QString &what)
    {
        return QStringLiteral("document.querySelector('#rows tr[data-ext=\"%1\"] %2')").arg(extension).arg(what);
    }
    static QString lifted(int extension)
    {
        return QStringLiteral("document.querySelector('#rows tr[data-ext=\"%1\"]').dataset.lifted === 'true'").arg(extension);
    }

    bool send(const ordelsim::Bytes &event)
    {
        return exchange->sendEvent(event) && exchange->waitUntilSent(5s);
    }

    // Everything the page asked for came from the service.
    void expectOnlyTheServiceAsked()
    {
        const QString origin = QStringLiteral("http://127.0.0.1:%1/").arg(port);
        for (const QString &requested : browser.requestedUrls())
            EXPECT_TRUE(requested.startsWith(origin)) << requested.toStdString();
    }

    HeadlessChromium browser;
};

TEST_F(WebPage, FollowsTheLineLiveAndComesBackAfterARestart)
{
    QString error;
    writeTodaysEarlierCalls();
    ASSERT_TRUE(startWithWebView()) << daverurd.standardError().toStdString();
    ASSERT_TRUE(play("call 22 0301234 50\nsync\ncall 25 089123456 80\nsync\ncall 23 - 50\nsync\n"));
    ASSERT_TRUE(eventuallyTrue([&] { return printedCalls() == 2; }));

    ASSERT_TRUE(browser.start(&error)) << error.toStdString();
    ASSERT_TRUE(browser.navigate(url(QStringLiteral("/")), &error)) << error.toStdString();
    ASSERT_TRUE(pageShows(QStringLiteral("document.getElementById('line').dataset.state === 'up'")))
        << page(QStringLiteral("document.body.innerText")).toString().toStdString();
    EXPECT_TRUE(pageShows(QStringLiteral("document.querySelectorAll('#call-list tr').length === %1").arg(EarlierCalls + 2)));
    EXPECT_EQ(page(QStringLiteral("document.querySelector('#call-list tr td.digits').textContent")).toString(), "089123456");
    EXPECT_EQ(page(row(22, QStringLiteral(".desc")) + QStringLiteral(".textContent")).toString(), "Chef");
    EXPECT_EQ(page(QStringLiteral("document.querySelector('#totals tr[data-ext=\"25\"] .calls').textContent")).toString(), "2");
    EXPECT_EQ(page(QStringLiteral("document.querySelector('#totals tr[data-ext=\"25\"] .desc').textContent")).toString(), "Büro 1");
    // Where things are before the changes: nothing may move as they come.
    const QString layout = QStringLiteral("JSON.stringify(['rows', 'calls', 'totals'].map((id) => { "
                                          "const r = document.getElementById(id).getBoundingClientRect(); "
                                          "return [r.top, r.height]; }))");
    const QString before = page(layout).toString();

    // A handset lifted on the exchange shows within a second.
    ASSERT_FALSE(page(lifted(23)).toBool());
    QElapsedTimer shown;
    shown.start();
    ASSERT_TRUE(send(ordelsim::frames::hook(2, 1)));
    ASSERT_TRUE(pageShows(lifted(23), 5000));
    EXPECT_LT(shown.elapsed(), 1000);
    EXPECT_EQ(page(row(23, QStringLiteral(".pill")) + QStringLiteral(".textContent")).toString(), "lifted");

    // Digits follow, and the call, once hung up, heads the list of today's calls.
    ASSERT_TRUE(play("attach 2 23\ndigit 0 0\ndigit 0 6\ndigit 0 9\ndigit 0 1\n"));
    ASSERT_TRUE(pageShows(row(23, QStringLiteral(".digits")) + QStringLiteral(".textContent === '0691'")));
    ASSERT_TRUE(play("hangup 23\nrelease 2 23\n"));
    ASSERT_TRUE(pageShows(QStringLiteral("document.querySelectorAll('#call-list tr').length === %1").arg(EarlierCalls + 3)));
    EXPECT_EQ(page(QStringLiteral("document.querySelector('#call-list tr td.digits').textContent")).toString(), "0691");
    EXPECT_EQ(page(QStringLiteral("document.querySelector('#call-list tr').children[1].textContent")).toString(), "23");
    EXPECT_FALSE(page(lifted(23)).toBool());

    // A busy moment for the picture: two handsets up, one dialling.
    ASSERT_TRUE(play("attach 3 21\nlift 21\ndigit 1 0\ndigit 1 4\ndigit 1 0\ndigit 1 3\ndigit 1 8\nlift 26\n"));
    ASSERT_TRUE(pageShows(row(21, QStringLiteral(".digits")) + QStringLiteral(".textContent === '04038'") + " && "
                          + lifted(26)));
    EXPECT_EQ(page(layout).toString(), before) << "the rows, the calls and the totals keep their places";
    // The whole page in the picture.
    const int height = page(QStringLiteral("document.documentElement.scrollHeight")).toInt();
    browser.call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                 {{QStringLiteral("width"), 1000}, {QStringLiteral("height"), height}, {QStringLiteral("deviceScaleFactor"), 1},
                  {QStringLiteral("mobile"), false}},
                 &error);
    const QByteArray png = browser.screenshotPng(&error);
    ASSERT_TRUE(png.startsWith("\x89PNG")) << error.toStdString();
    QFile picture(QStringLiteral(WEB_SCREENSHOT));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write(png);
    picture.close();

    // Readable on a phone: nothing wider than its screen.
    browser.call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                 {{QStringLiteral("width"), 360}, {QStringLiteral("height"), 740}, {QStringLiteral("deviceScaleFactor"), 1},
                  {QStringLiteral("mobile"), true}},
                 &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(pageShows(QStringLiteral("document.documentElement.scrollWidth <= 360")))
        << page(QStringLiteral("document.documentElement.scrollWidth")).toDouble();

    EXPECT_TRUE(browser.errors().isEmpty()) << browser.errors().join(u'\n').toStdString();
    expectOnlyTheServiceAsked();

    // The service goes and comes back: the page says so, then carries on by itself.
    daverurd.signal(SIGTERM);
    ASSERT_TRUE(daverurd.waitForEnd());
    EXPECT_EQ(daverurd.exitCode(), 0) << daverurd.standardError().toStdString();
    ASSERT_TRUE(pageShows(QStringLiteral("document.getElementById('link').dataset.online === 'false'")));
    EXPECT_TRUE(page(QStringLiteral("document.getElementById('link-text').textContent")).toString().contains("reconnecting"));
    ASSERT_TRUE(daverurd.start({QStringLiteral("--capture-dir"), captureDir(), QStringLiteral("--listen"),
                                QStringLiteral("127.0.0.1:%1").arg(port)}));
    ASSERT_TRUE(eventuallyTrue([&] { return exchange->inDiagMode(); })) << daverurd.standardError().toStdString();
    ASSERT_TRUE(pageShows(QStringLiteral("document.getElementById('link').dataset.online === 'true' && "
                                         "document.getElementById('line').dataset.state === 'up'"),
                          20000));
    EXPECT_EQ(page(QStringLiteral("document.querySelectorAll('#call-list tr').length")).toInt(), EarlierCalls + 3)
        << "today's calls read again from the capture file";
    ASSERT_TRUE(send(ordelsim::frames::hook(6, 1)));
    EXPECT_TRUE(pageShows(lifted(27), 5000));
    expectOnlyTheServiceAsked();
    // While the service was away, only the event stream's connection failed.
    for (const QString &e : browser.errors())
        EXPECT_TRUE(e.contains(QLatin1String("/api/events")) || e.startsWith(QLatin1String("load failed: net::ERR_")))
            << e.toStdString();
}

TEST_F(WebPage, SaysWhenItHasTooManyViewers)
{
    QString error;
    ASSERT_TRUE(startWithWebView()) << daverurd.standardError().toStdString();
    // Others on this machine follow the events already, as many as one address may.
    std::vector<std::unique_ptr<QTcpSocket>> others;
    for (int i = 0;; ++i) {
        others.push_back(std::make_unique<QTcpSocket>());
        const int status = follow(*others.back(), QHostAddress::LocalHost, port);
        if (status != 200) {
            ASSERT_EQ(status, 503) << i;
            others.pop_back();
            break;
        }
        ASSERT_LT(i, 64);
    }

    ASSERT_TRUE(browser.start(&error)) << error.toStdString();
    ASSERT_TRUE(browser.navigate(url(QStringLiteral("/")), &error)) << error.toStdString();
    // It says why it does not follow the line, and shows the line as it is.
    const QString linkText = QStringLiteral("document.getElementById('link-text').textContent");
    EXPECT_TRUE(pageShows(linkText + QStringLiteral(".includes('too many viewers')"), 20000))
        << page(linkText).toString().toStdString();
    EXPECT_FALSE(page(linkText).toString().contains(QStringLiteral("lost")));
    EXPECT_EQ(page(QStringLiteral("document.getElementById('link').dataset.online")).toString(), "false");
    EXPECT_TRUE(pageShows(QStringLiteral("document.getElementById('line').dataset.state === 'up'")));
    EXPECT_EQ(page(row(22, QStringLiteral(".desc")) + QStringLiteral(".textContent")).toString(), "Chef");

    // Once one of the others leaves, it follows by itself.
    others.pop_back();
    EXPECT_TRUE(pageShows(QStringLiteral("document.getElementById('link').dataset.online === 'true'"), 60000))
        << page(linkText).toString().toStdString();
    EXPECT_EQ(page(linkText).toString(), "live");
    ASSERT_TRUE(send(ordelsim::frames::hook(4, 1)));
    EXPECT_TRUE(pageShows(lifted(25), 5000));
    expectOnlyTheServiceAsked();
}

} // namespace
