#include "ExpectedCapture.h"
#include "HeadlessChromium.h"
#include "RawHttp.h"
#include "WebFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QLocale>

namespace {

using namespace std::chrono_literals;

struct Screen {
    const char *name;
    int width;
    int height;
    bool mobile;
};
constexpr Screen Phone{"Phone", 390, 844, true};
constexpr Screen Tablet{"Tablet", 768, 1024, true};
constexpr Screen Desktop{"Desktop", 1280, 900, false};

// What a call line needs, for the capture files the tests prepare.
struct PreparedCall {
    int row;
    const char *description; // Latin-1, as the files are
    QTime start;
    int seconds;
    const char *digits;
    int daysBefore = 0; // the call began so many days before the file's day
};

// The page in Debian's chromium, headless, against daverurd and the simulator.
class WebPage : public WebService {
protected:
    void SetUp() override
    {
        if (HeadlessChromium::executable().isEmpty())
            GTEST_SKIP() << "chromium is not installed (scripts/deps installs it): the page was not tried in a browser";
        WebService::SetUp();
        writeSettings("GERMAN");
    }

    // The office's settings, in the language given (LANG=...).
    void writeSettings(const QByteArray &language)
    {
        QByteArray settings = ProgramProcess::shortDelaySettings();
        settings.replace("LANG=GERMAN", "LANG=" + language);
        settings.replace("DEVICE-2;=Fax\r\n", "DEVICE-2;=Fax\r\nDEVICE-3;=Lager\r\nDEVICE-4;=B\xfcro 1\r\n"
                                              "DEVICE-5;=Buchhaltung\r\nDEVICE-6;=Werkstatt\r\nDEVICE-7;=K\xfc" "che\r\n");
        daverurd.writeSettings(settings);
    }

    void writeCaptureFile(const QDate &date, const std::vector<PreparedCall> &calls)
    {
        ASSERT_TRUE(QDir().mkpath(captureDir()));
        QFile file(QDir(captureDir()).filePath(date.toString(QStringLiteral("dd-MM-yy")) + QStringLiteral(".log")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        for (const PreparedCall &c : calls)
            file.write(expectedCallLine(c.row, QString::fromLatin1(c.description),
                                        QDateTime(date.addDays(-c.daysBefore), c.start), c.seconds,
                                        QString::fromLatin1(c.digits))
                           .toLatin1()
                       + "\r\n");
    }

    // A time so many minutes before now, today; shortly after midnight the morning is short.
    static QTime minutesAgo(int minutes, int plusSeconds = 0)
    {
        const int now = QTime(0, 0).secsTo(QTime::currentTime());
        return QTime(0, 0).addSecs(std::max(0, now - minutes * 60) + plusSeconds);
    }

    // Calls of the morning, from before this start, in today's capture file. The last two
    // are written in the order they ended: the one that started at 08:40:15 talked longer
    // than the one that started three seconds later.
    void writeTodaysEarlierCalls()
    {
        writeCaptureFile(QDate::currentDate(),
                         {{0, "Empfang", minutesAgo(190), 184, "0301234567"},
                          {3, "Lager", minutesAgo(171), 63, "0891234"},
                          {1, "Chef", minutesAgo(140), 912, "004312345678"},
                          {6, "Werkstatt", minutesAgo(95), 45, "22"},
                          {4, "B\xfcro 1", minutesAgo(52), 327, "0691234567"},
                          {5, "Buchhaltung", minutesAgo(40, 3), 12, "0711555"},
                          {0, "Empfang", minutesAgo(40), 60, "0401234"}});
    }
    static constexpr int EarlierCalls = 7;

    // Starts the service on today's earlier calls and a few of its own, one with a long
    // number, and the browser on the page at that size.
    void openBusyPage(const Screen &screen)
    {
        writeTodaysEarlierCalls();
        ASSERT_TRUE(startWithWebView()) << daverurd.standardError().toStdString();
        ASSERT_TRUE(play("call 22 0301234 50\nsync\ncall 26 00491701234567890123 80\nsync\ncall 23 - 50\nsync\n"));
        ASSERT_TRUE(eventuallyTrue([&] { return printedCalls() == 2; }));
        openBrowser(screen);
        ASSERT_TRUE(pageShows(QStringLiteral("document.getElementById('line').dataset.state === 'up' && "
                                             "document.querySelectorAll('#call-list tr').length === %1")
                                  .arg(EarlierCalls + 2)))
            << page(QStringLiteral("document.body.innerText")).toString().toStdString();
        // A handset lifted, dialling.
        ASSERT_TRUE(play("attach 3 21\nlift 21\ndigit 1 0\ndigit 1 4\ndigit 1 0\ndigit 1 3\ndigit 1 8\n"));
        ASSERT_TRUE(pageShows(row(21, QStringLiteral(".digits")) + QStringLiteral(".textContent === '04038'")));
    }

    void openBrowser(const Screen &screen, const QString &path = QStringLiteral("/"))
    {
        QString error;
        ASSERT_TRUE(browser.start(&error, QSize(screen.width, screen.height))) << error.toStdString();
        setScreen(screen);
        ASSERT_TRUE(browser.navigate(url(path), &error)) << error.toStdString();
        // The page's viewport is the screen's.
        ASSERT_TRUE(pageShows(QStringLiteral("window.innerWidth === %1").arg(screen.width)))
            << page(QStringLiteral("window.innerWidth")).toInt();
    }

    void setScreen(const Screen &screen, int height = 0)
    {
        QString error;
        browser.call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                     {{QStringLiteral("width"), screen.width},
                      {QStringLiteral("height"), height ? height : screen.height},
                      {QStringLiteral("deviceScaleFactor"), 1},
                      {QStringLiteral("mobile"), screen.mobile}},
                     &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    QJsonValue page(const QString &expression)
    {
        QString error;
        const QJsonValue value = browser.evaluate(expression, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return value;
    }
    QString text(const QString &selector)
    {
        return page(QStringLiteral("document.querySelector(%1).textContent").arg(quoted(selector))).toString();
    }
    static QString quoted(const QString &text)
    {
        return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    }

    // True once the expression is true in the page, looked at every few milliseconds.
    bool pageShows(const QString &expression, int timeoutMs = 20000)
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

    // The calls as the list shows them, top to bottom: "time ext digits".
    QStringList listedCalls()
    {
        QStringList calls;
        for (const QJsonValue &v : page(QStringLiteral(
                 "[...document.querySelectorAll('#call-list tr')].map((tr) => "
                 "[tr.querySelector('.time').textContent, tr.dataset.ext, tr.querySelector('.number').textContent].join(' '))"))
                                       .toArray())
            calls << v.toString();
        return calls;
    }

    // The calls the chart's bars stand for, added up from their tooltips
    // ("09:00 bis 09:59, 22 Chef: 2 Anrufe").
    QString chartCalls()
    {
        return QStringLiteral("[...document.querySelectorAll('#chart svg rect title')]"
                              ".reduce((sum, t) => sum + Number(t.textContent.match(/(\\d+) Anrufe?$/)[1]), 0)");
    }
    QStringList chartTitles()
    {
        QStringList titles;
        for (const QJsonValue &v :
             page(QStringLiteral("[...document.querySelectorAll('#chart svg rect title')].map((t) => t.textContent)")).toArray())
            titles << v.toString();
        return titles;
    }

    bool send(const ordelsim::Bytes &event)
    {
        return exchange->sendEvent(event) && exchange->waitUntilSent(5s);
    }

    // Everything the page asked for came from the service (or from the browser itself: a
    // data: address, such as the month field's calendar icon).
    void expectOnlyTheServiceAsked()
    {
        const QString origin = QStringLiteral("http://127.0.0.1:%1/").arg(port);
        for (const QString &requested : browser.requestedUrls())
            EXPECT_TRUE(requested.startsWith(origin) || requested.startsWith(QLatin1String("data:")))
                << requested.toStdString();
    }

    // What does not fit: sideways scrolling, and every table cell whose text reaches
    // beyond it or is cut off.
    QStringList layoutProblems()
    {
        QStringList problems;
        for (const QJsonValue &v : page(QStringLiteral(R"((() => {
            const problems = [];
            const page = document.documentElement;
            if (page.scrollWidth > page.clientWidth) {
                problems.push(`the page is ${page.scrollWidth} px wide on a screen of ${page.clientWidth} px`);
                for (const e of document.body.querySelectorAll('*'))
                    if (e.getBoundingClientRect().right > page.clientWidth + 0.5)
                        problems.push(`${e.tagName}#${e.id}.${e.className} reaches to ${e.getBoundingClientRect().right} px`);
            }
            for (const cell of document.querySelectorAll('th, td')) {
                if (cell.getClientRects().length === 0) continue;
                const box = cell.getBoundingClientRect();
                const range = document.createRange();
                range.selectNodeContents(cell);
                const name = `${cell.closest('table').className} ${cell.className || cell.tagName} "${cell.textContent}"`;
                for (const r of range.getClientRects()) {
                    if (r.width === 0) continue;
                    if (r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.top < box.top - 0.5 ||
                        r.bottom > box.bottom + 0.5) {
                        problems.push(`${name} reaches out of its cell`);
                        break;
                    }
                }
                if (cell.scrollWidth > cell.clientWidth + 1) problems.push(`${name} is cut`);
            }
            // What is read at a glance stays on one line.
            for (const e of document.querySelectorAll('.pill, .calls td.time, .calls td.dur, .totals td.num')) {
                if (e.getClientRects().length === 0) continue;
                const range = document.createRange();
                range.selectNodeContents(e);
                const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
                if (lines.size > 1) problems.push(`${e.className} "${e.textContent}" takes ${lines.size} lines`);
            }
            return problems;
        })())"))
                                       .toArray())
            problems << v.toString();
        return problems;
    }

    // axe-core's serious and critical findings in the page as it is now.
    QStringList accessibilityViolations()
    {
        QFile axe(QStringLiteral(AXE_CORE_SCRIPT));
        if (!axe.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "axe-core is not installed at " AXE_CORE_SCRIPT " (scripts/deps installs it)";
            return {};
        }
        QString error;
        // Evaluated by the browser's debugger, which the page's policy does not restrict.
        browser.evaluate(QString::fromUtf8(axe.readAll()), &error, 60000);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        const QJsonValue found = browser.evaluate(QStringLiteral(R"(
            axe.run(document, { resultTypes: ['violations'] }).then((r) => r.violations
                .filter((v) => v.impact === 'serious' || v.impact === 'critical')
                .map((v) => `${v.id} (${v.impact}): ${v.help}: ` + v.nodes.map((n) => n.target.join(' ')).join(', '))))"),
                                                  &error, 120000);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        QStringList violations;
        for (const QJsonValue &v : found.toArray())
            violations << v.toString();
        return violations;
    }

    bool saveScreenshot(const QString &path)
    {
        QString error;
        const QByteArray png = browser.screenshotPng(&error);
        EXPECT_TRUE(png.startsWith("\x89PNG")) << error.toStdString();
        QFile picture(path);
        return picture.open(QIODevice::WriteOnly) && picture.write(png) == png.size();
    }

    HeadlessChromium browser;
};

TEST_F(WebPage, FollowsTheLineLiveAndSaysWhenItHasLostTheService)
{
    QString error;
    openBusyPage(Desktop);
    EXPECT_EQ(page(QStringLiteral("document.querySelector('#call-list tr td.number').textContent")).toString(),
              "00491701234567890123");
    EXPECT_EQ(text(QStringLiteral("#rows tr[data-ext=\"22\"] .desc")), "Chef");
    EXPECT_EQ(text(QStringLiteral("#totals tr[data-ext=\"26\"] .calls")), "2");
    EXPECT_EQ(text(QStringLiteral("#totals tr[data-ext=\"25\"] .desc")), "Büro 1");
    EXPECT_EQ(text(QStringLiteral("#line-state")), "in Betrieb");
    EXPECT_EQ(text(QStringLiteral("#link-text")), "live");

    // Newest start first: the call that started three seconds after the other is above
    // it, although it ended first.
    const QStringList calls = listedCalls();
    const qsizetype laterAt = calls.indexOf(QRegularExpression(QStringLiteral(".* 26 0711555")));
    const qsizetype earlierAt = calls.indexOf(QRegularExpression(QStringLiteral(".* 21 0401234")));
    ASSERT_GE(laterAt, 0) << calls.join(u'\n').toStdString();
    ASSERT_EQ(earlierAt, laterAt + 1) << calls.join(u'\n').toStdString();
    EXPECT_EQ(QTime::fromString(calls[earlierAt].left(8)).secsTo(QTime::fromString(calls[laterAt].left(8))), 3);
    QStringList starts;
    for (const QString &call : calls)
        starts << call.section(u' ', 0, 0);
    QStringList sorted = starts;
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    EXPECT_EQ(starts, sorted);

    // The day's calls per hour, drawn by the service in the page's language.
    ASSERT_TRUE(pageShows(chartCalls() + QStringLiteral(" === %1").arg(EarlierCalls + 2)))
        << chartTitles().join(u'\n').toStdString();
    EXPECT_EQ(page(QStringLiteral("document.querySelector('#chart svg').getAttribute('aria-label')")).toString(),
              "Anrufe pro Stunde");

    // Where things are before the changes: nothing may move as they come.
    const QString layout = QStringLiteral("JSON.stringify(['rows', 'calls', 'totals', 'chart'].map((id) => { "
                                          "const r = document.getElementById(id).getBoundingClientRect(); "
                                          "return [r.left, r.top, r.width, r.height]; }))");
    const QString before = page(layout).toString();

    // A handset lifted on the exchange shows.
    ASSERT_FALSE(page(lifted(23)).toBool());
    ASSERT_TRUE(send(ordelsim::frames::hook(2, 1)));
    ASSERT_TRUE(pageShows(lifted(23)));
    EXPECT_EQ(page(row(23, QStringLiteral(".pill")) + QStringLiteral(".textContent")).toString(), "abgehoben");

    // Digits follow, and the call, once hung up, heads the list of today's calls.
    ASSERT_TRUE(play("attach 2 23\ndigit 0 0\ndigit 0 6\ndigit 0 9\ndigit 0 1\n"));
    ASSERT_TRUE(pageShows(row(23, QStringLiteral(".digits")) + QStringLiteral(".textContent === '0691'")));
    ASSERT_TRUE(play("hangup 23\nrelease 2 23\nlift 26\n"));
    ASSERT_TRUE(pageShows(QStringLiteral("document.querySelectorAll('#call-list tr').length === %1").arg(EarlierCalls + 3)));
    EXPECT_EQ(page(QStringLiteral("document.querySelector('#call-list tr td.number').textContent")).toString(), "0691");
    EXPECT_EQ(page(QStringLiteral("document.querySelector('#call-list tr').dataset.ext")).toString(), "23");
    EXPECT_TRUE(pageShows(QStringLiteral("!(") + lifted(23) + QStringLiteral(") && ") + lifted(26)));
    EXPECT_TRUE(pageShows(chartCalls() + QStringLiteral(" === %1").arg(EarlierCalls + 3)))
        << "the chart follows the calls: " << chartTitles().join(u'\n').toStdString();
    EXPECT_EQ(page(layout).toString(), before) << "the rows, the calls, the totals and the chart keep their places";
    EXPECT_TRUE(browser.errors().isEmpty()) << browser.errors().join(u'\n').toStdString();
    expectOnlyTheServiceAsked();

    // The service goes: the page says so, and what it cannot know any more it does not
    // show as it was.
    daverurd.signal(SIGTERM);
    ASSERT_TRUE(daverurd.waitForEnd());
    EXPECT_EQ(daverurd.exitCode(), 0) << daverurd.standardError().toStdString();
    ASSERT_TRUE(pageShows(QStringLiteral("document.getElementById('link').dataset.online === 'false'")));
    EXPECT_EQ(text(QStringLiteral("#link-text")), "Verbindung zum Dienst verloren – verbinde neu…");
    EXPECT_EQ(page(QStringLiteral("document.getElementById('line').dataset.state")).toString(), "unknown");
    EXPECT_EQ(text(QStringLiteral("#line-state")), "unbekannt");
    EXPECT_FALSE(page(lifted(26)).toBool());
    EXPECT_EQ(page(QStringLiteral("[...document.querySelectorAll('#rows .pill')].map((p) => p.textContent).join()")).toString(),
              QStringList(8, QStringLiteral("unbekannt")).join(u','));
    EXPECT_EQ(accessibilityViolations(), QStringList()) << "while the service is away";

    // It comes back, and the page carries on by itself.
    ASSERT_TRUE(daverurd.start({QStringLiteral("--capture-dir"), captureDir(), QStringLiteral("--listen"),
                                QStringLiteral("127.0.0.1:%1").arg(port)}));
    ASSERT_TRUE(eventuallyTrue([&] { return exchange->inDiagMode(); })) << daverurd.standardError().toStdString();
    ASSERT_TRUE(pageShows(QStringLiteral("document.getElementById('link').dataset.online === 'true' && "
                                         "document.getElementById('line').dataset.state === 'up'"),
                          30000));
    EXPECT_EQ(text(QStringLiteral("#line-state")), "in Betrieb");
    EXPECT_EQ(page(QStringLiteral("document.querySelectorAll('#call-list tr').length")).toInt(), EarlierCalls + 3)
        << "today's calls read again from the capture file";
    ASSERT_TRUE(send(ordelsim::frames::hook(6, 1)));
    EXPECT_TRUE(pageShows(lifted(27)));
    expectOnlyTheServiceAsked();
    // While the service was away, only the event stream's connection failed.
    for (const QString &e : browser.errors())
        EXPECT_TRUE(e.contains(QLatin1String("/api/events")) || e.startsWith(QLatin1String("load failed: net::ERR_")))
            << e.toStdString();
}

// Everything that can be done on the page can be done from the keyboard, in the order
// it is seen: the skip link first, the days, the calls' box (it scrolls), the month and
// its report, the footer's links.
TEST_F(WebPage, TheKeyboardReachesEverythingInOrder)
{
    writeTodaysEarlierCalls();
    ASSERT_TRUE(startWithWebView()) << daverurd.standardError().toStdString();
    openBrowser(Desktop);
    ASSERT_TRUE(pageShows(QStringLiteral("document.getElementById('line').dataset.state === 'up'")));
    QStringList reached;
    for (int i = 0; i < 16; ++i) {
        QString error;
        for (const char *type : {"keyDown", "keyUp"})
            browser.call(QStringLiteral("Input.dispatchKeyEvent"),
                         {{QStringLiteral("type"), QLatin1String(type)}, {QStringLiteral("key"), QStringLiteral("Tab")},
                          {QStringLiteral("code"), QStringLiteral("Tab")}, {QStringLiteral("windowsVirtualKeyCode"), 9}},
                         &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        const QString focused = page(QStringLiteral(
            "(() => { const e = document.activeElement; return e.id || e.className || e.getAttribute('href'); })()")).toString();
        // The month field takes a Tab for each of its parts.
        if (reached.isEmpty() || reached.last() != focused)
            reached << focused;
        if (focused == QLatin1String("/metrics"))
            break;
    }
    EXPECT_EQ(reached, QStringList({"skip", "previous-day", "today-link", "scroll", "month", "month-report", "/api/state",
                                    "/metrics"}));
    // The focus is seen.
    EXPECT_NE(page(QStringLiteral("getComputedStyle(document.activeElement).outlineStyle")).toString(), "none");
}

class WebPageOnAScreen : public WebPage, public ::testing::WithParamInterface<Screen> {};

// Phone, tablet and desktop: no sideways scrolling, every column of the calls that
// matters there, nothing cut, nothing serious for axe-core; on a desktop the rows and
// today's totals in view without scrolling.
TEST_P(WebPageOnAScreen, FitsWithNothingCut)
{
    const Screen screen = GetParam();
    openBusyPage(screen);
    EXPECT_EQ(layoutProblems(), QStringList());

    // Start, extension, duration and number are there, side by side, on every screen;
    // the description has a column of its own where there is room, and goes under the
    // extension on a phone.
    const QJsonObject columns = page(QStringLiteral(R"((() => {
        const widths = {};
        for (const th of document.querySelectorAll('.calls thead th'))
            widths[th.className.split(' ')[0]] = th.getClientRects().length ? th.getBoundingClientRect().width : 0;
        return widths;
    })())")).toObject();
    for (const char *column : {"c-time", "c-ext", "c-dur", "c-number"})
        EXPECT_GE(columns.value(QLatin1String(column)).toDouble(), 36) << column;
    const bool phone = screen.width < 576;
    if (phone) {
        EXPECT_EQ(columns.value("c-desc").toDouble(), 0);
        EXPECT_EQ(text(QStringLiteral("#call-list tr[data-ext=\"26\"] .ext .sub")), "Buchhaltung");
    } else {
        EXPECT_GE(columns.value("c-desc").toDouble(), 60);
    }
    // The long number whole, in its cell.
    EXPECT_EQ(text(QStringLiteral("#call-list tr[data-ext=\"26\"] .number")), "00491701234567890123");

    if (screen.width >= 1000) {
        const QJsonArray bottoms = page(QStringLiteral(
            "['rows', 'totals'].map((id) => document.getElementById(id).getBoundingClientRect().bottom)"
            ".concat([document.querySelector('#call-list tr:nth-child(3)').getBoundingClientRect().bottom])")).toArray();
        for (const QJsonValue &bottom : bottoms)
            EXPECT_LE(bottom.toDouble(), screen.height) << "below the fold";
        EXPECT_EQ(page(QStringLiteral("document.documentElement.scrollTop")).toInt(), 0);
    }
    EXPECT_EQ(accessibilityViolations(), QStringList());
    EXPECT_TRUE(browser.errors().isEmpty()) << browser.errors().join(u'\n').toStdString();
    expectOnlyTheServiceAsked();

    // The README's pictures: what a desktop shows at once, and a phone's whole page.
    if (screen.width == Desktop.width) {
        EXPECT_TRUE(saveScreenshot(QStringLiteral(WEB_SCREENSHOT_DIR "/web.png")));
    } else if (phone) {
        setScreen(screen, page(QStringLiteral("document.documentElement.scrollHeight")).toInt());
        EXPECT_TRUE(saveScreenshot(QStringLiteral(WEB_SCREENSHOT_DIR "/web-phone.png")));
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, WebPageOnAScreen, ::testing::Values(Phone, Tablet, Desktop),
                         [](const auto &info) { return std::string(info.param.name); });

struct LanguageCase {
    const char *name;
    const char *lang;      // in the settings
    const char *code;      // the document's
    QLocale::Language locale;
    const char *callsTitle;
    const char *lifted;
    const char *onHook;
    const char *lineUp;
    const char *callCount; // of the 1,205 calls today
    const char *digitsHeader;
};

class WebPageLanguage : public WebPage, public ::testing::WithParamInterface<LanguageCase> {};

// The page speaks the settings' language, as the window does, and writes dates and
// numbers that language's way.
TEST_P(WebPageLanguage, IsInTheSettingsLanguage)
{
    const LanguageCase &c = GetParam();
    writeSettings(c.lang);
    // A busy day: more calls than the page lists, so that the count takes a separator.
    std::vector<PreparedCall> calls;
    for (int i = 0; i < 1204; ++i)
        calls.push_back({i % 8, "Empfang", minutesAgo(60, -i % 3000), 30, "0301234"});
    writeCaptureFile(QDate::currentDate(), calls);
    ASSERT_TRUE(startWithWebView()) << daverurd.standardError().toStdString();
    ASSERT_TRUE(play("call 22 0301234 50\nsync\n"));
    ASSERT_TRUE(eventuallyTrue([&] { return printedCalls() == 1; }));
    openBrowser(Desktop);
    ASSERT_TRUE(pageShows(QStringLiteral("document.getElementById('line').dataset.state === 'up'")));
    ASSERT_TRUE(send(ordelsim::frames::hook(0, 1)));
    ASSERT_TRUE(pageShows(lifted(21)));

    EXPECT_EQ(page(QStringLiteral("document.documentElement.lang")).toString(), c.code);
    EXPECT_EQ(text(QStringLiteral("#calls-heading")), QString::fromUtf8(c.callsTitle));
    EXPECT_EQ(text(QStringLiteral("#call-count")), QString::fromUtf8(c.callCount));
    EXPECT_EQ(text(QStringLiteral("#rows tr[data-ext=\"21\"] .pill")), QString::fromUtf8(c.lifted));
    EXPECT_EQ(text(QStringLiteral("#rows tr[data-ext=\"22\"] .pill")), QString::fromUtf8(c.onHook));
    EXPECT_EQ(text(QStringLiteral("#line-state")), QString::fromUtf8(c.lineUp));
    EXPECT_EQ(text(QStringLiteral("#rows thead th:nth-child(4)")), QString::fromUtf8(c.digitsHeader));
    EXPECT_EQ(text(QStringLiteral("#totals tr[data-ext=\"21\"] .calls")), QStringLiteral("151"));
    // Today's date in words of the language: its weekday, day, month and year.
    const QLocale locale(c.locale);
    const QDate today = QDate::currentDate();
    const QString day = text(QStringLiteral("#day"));
    for (const QString &part : {locale.dayName(today.dayOfWeek()), locale.monthName(today.month()),
                                QString::number(today.day()), QString::number(today.year())})
        EXPECT_TRUE(day.contains(part)) << day.toStdString() << " lacks " << part.toStdString();
    EXPECT_TRUE(browser.errors().isEmpty()) << browser.errors().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Languages, WebPageLanguage,
    ::testing::Values(LanguageCase{"German", "GERMAN", "de", QLocale::German, "Heutige Anrufe", "abgehoben", "aufgelegt",
                                   "in Betrieb", "(1.205)", "Gewählte Ziffern"},
                      LanguageCase{"English", "ENGLISH", "en", QLocale::English, "Today's calls", "lifted", "on hook", "up",
                                   "(1,205)", "Digits dialled"}),
    [](const auto &info) { return std::string(info.param.name); });

// A past day from its capture file: its calls newest start first, its totals, the way to
// the days around it and back to today; nothing live.
TEST_F(WebPage, ShowsAPastDayFromItsCaptureFile)
{
    const QDate today = QDate::currentDate();
    const QDate day = today.addDays(-2);
    // In the order they ended; the first began the day before and counts there.
    writeCaptureFile(day, {{7, "K\xfc" "che", QTime(23, 59, 0), 300, "0891234", 1},
                           {1, "Chef", QTime(9, 5, 0), 600, "0301234567"},
                           {4, "B\xfcro 1", QTime(9, 7, 30), 65, "0691234"},
                           {1, "Chef", QTime(9, 6, 0), 1200, "004312345678"},
                           {0, "Empfang", QTime(14, 0, 0), 30, "22"}});
    // The next day has a call too, which is not this day's.
    writeCaptureFile(day.addDays(1), {{2, "Fax", QTime(10, 0, 0), 40, "0401234"}});
    ASSERT_TRUE(startWithWebView()) << daverurd.standardError().toStdString();
    openBrowser(Desktop, QStringLiteral("/?date=") + day.toString(Qt::ISODate));
    ASSERT_TRUE(pageShows(QStringLiteral("document.querySelectorAll('#call-list tr').length === 4")))
        << page(QStringLiteral("document.body.innerText")).toString().toStdString();

    EXPECT_EQ(listedCalls(), QStringList({"14:00:00 21 22", "09:07:30 25 0691234", "09:06:00 22 004312345678",
                                          "09:05:00 22 0301234567"}));
    EXPECT_EQ(text(QStringLiteral("#totals tr[data-ext=\"22\"] .calls")), "2");
    EXPECT_EQ(text(QStringLiteral("#totals tr[data-ext=\"22\"] .talk")), "0:30:00");
    EXPECT_EQ(text(QStringLiteral("#totals tr[data-ext=\"25\"] .desc")), "Büro 1");
    EXPECT_EQ(text(QStringLiteral("#totals tr[data-ext=\"28\"] .calls")), "0");
    EXPECT_EQ(text(QStringLiteral("#totals tr[data-ext=\"23\"] .calls")), "0");
    EXPECT_EQ(text(QStringLiteral("#call-count")), "(4)");
    ASSERT_TRUE(pageShows(chartCalls() + QStringLiteral(" === 4"))) << chartTitles().join(u'\n').toStdString();
    EXPECT_EQ(chartTitles(), QStringList({"09:00 bis 09:59, 22 Chef: 2 Anrufe", "09:00 bis 09:59, 25 Büro 1: 1 Anruf",
                                          "14:00 bis 14:59, 21 Empfang: 1 Anruf"}));
    const QLocale german(QLocale::German);
    EXPECT_TRUE(text(QStringLiteral("#calls-heading")).startsWith(QStringLiteral("Anrufe am ") + german.dayName(day.dayOfWeek())));
    EXPECT_TRUE(page(QStringLiteral("document.title")).toString().contains(german.monthName(day.month())));
    // Nothing live: no line, no rows, no stream.
    EXPECT_EQ(page(QStringLiteral("document.body.dataset.view")).toString(), "day");
    EXPECT_FALSE(page(QStringLiteral("document.getElementById('rows-section').getClientRects().length > 0")).toBool());
    EXPECT_FALSE(page(QStringLiteral("document.getElementById('line').getClientRects().length > 0")).toBool());
    for (const QString &requested : browser.requestedUrls())
        EXPECT_FALSE(requested.contains(QLatin1String("/api/events"))) << requested.toStdString();
    EXPECT_EQ(layoutProblems(), QStringList());
    EXPECT_EQ(accessibilityViolations(), QStringList());

    // The days around it, and back to today.
    auto href = [&](const char *id) {
        return page(QStringLiteral("document.getElementById('%1').getAttribute('href')").arg(QLatin1String(id))).toString();
    };
    EXPECT_EQ(href("previous-day"), QStringLiteral("/?date=") + day.addDays(-1).toString(Qt::ISODate));
    EXPECT_EQ(href("next-day"), QStringLiteral("/?date=") + day.addDays(1).toString(Qt::ISODate));
    EXPECT_EQ(href("today-link"), QStringLiteral("/"));
    QString error;
    ASSERT_TRUE(browser.navigate(url(href("next-day")), &error)) << error.toStdString();
    ASSERT_TRUE(pageShows(QStringLiteral("document.querySelectorAll('#call-list tr').length === 1")));
    EXPECT_EQ(listedCalls(), QStringList({"10:00:00 23 0401234"}));
    // The day before today leads to today's live page.
    EXPECT_EQ(href("next-day"), QStringLiteral("/"));

    // A day without calls says so.
    ASSERT_TRUE(browser.navigate(url(QStringLiteral("/?date=") + day.addDays(-10).toString(Qt::ISODate)), &error));
    ASSERT_TRUE(pageShows(QStringLiteral("document.getElementById('no-calls').textContent === 'An diesem Tag keine Anrufe.'")));
    EXPECT_FALSE(page(QStringLiteral("document.getElementById('no-calls').hidden")).toBool());
    EXPECT_TRUE(browser.errors().isEmpty()) << browser.errors().join(u'\n').toStdString();
    expectOnlyTheServiceAsked();
}

// Descriptions are the office's own words, shown as written wherever they appear: in
// the rows, the calls, the totals and the chart's tooltips of today's page and of a past
// day's; markup in them is text, never part of the page.
TEST_F(WebPage, ShowsDescriptionsAsText)
{
    QByteArray settings = ProgramProcess::shortDelaySettings();
    settings.replace("DEVICE-2;=Fax\r\n", "DEVICE-2;=Fax\r\nDEVICE-3;=<b>Lager</b>\r\nDEVICE-4;=<script>x\r\n"
                                          "DEVICE-5;=&amp;Co\r\n");
    daverurd.writeSettings(settings);
    const QDate today = QDate::currentDate();
    const std::vector<PreparedCall> calls{{3, "<b>Lager</b>", minutesAgo(30), 63, "0891234"},
                                          {4, "<script>x", minutesAgo(20), 12, "0711555"},
                                          {5, "&amp;Co", minutesAgo(10), 40, "0401234"}};
    writeCaptureFile(today, calls);
    writeCaptureFile(today.addDays(-1), calls);
    ASSERT_TRUE(startWithWebView()) << daverurd.standardError().toStdString();

    const QStringList written{"<b>Lager</b>", "<script>x", "&amp;Co"};
    const QString injected = QStringLiteral("document.querySelectorAll('main b, main script, main img').length");
    for (const QString &path : {QStringLiteral("/"), QStringLiteral("/?date=") + today.addDays(-1).toString(Qt::ISODate)}) {
        SCOPED_TRACE(path.toStdString());
        if (path == QLatin1String("/")) {
            openBrowser(Desktop, path);
        } else {
            QString error;
            ASSERT_TRUE(browser.navigate(url(path), &error)) << error.toStdString();
            ASSERT_TRUE(pageShows(QStringLiteral("document.body.dataset.view === 'day'")));
        }
        ASSERT_TRUE(pageShows(QStringLiteral("document.querySelectorAll('#call-list tr').length === 3 && "
                                             "document.querySelectorAll('#chart svg rect title').length === 3")))
            << page(QStringLiteral("document.body.innerText")).toString().toStdString();
        for (int i = 0; i < 3; ++i) {
            const int extension = 24 + i;
            EXPECT_EQ(text(QStringLiteral("#call-list tr[data-ext=\"%1\"] td.desc").arg(extension)), written[i]);
            EXPECT_EQ(text(QStringLiteral("#totals tr[data-ext=\"%1\"] .desc").arg(extension)), written[i]);
            if (path == QLatin1String("/")) {
                EXPECT_EQ(text(QStringLiteral("#rows tr[data-ext=\"%1\"] .desc").arg(extension)), written[i]);
            }
        }
        const QStringList titles = chartTitles();
        for (const QString &description : written)
            EXPECT_EQ(titles.filter(QStringLiteral(" %1: 1 Anruf").arg(description)).size(), 1)
                << titles.join(u'\n').toStdString();
        EXPECT_EQ(page(injected).toInt(), 0);
        EXPECT_TRUE(browser.errors().isEmpty()) << browser.errors().join(u'\n').toStdString();
    }
}

// The line goes while the service stays: the page says it waits for the line, and why.
TEST_F(WebPage, SaysWhyTheLineIsDown)
{
    const QString device = daverurd.cwd.file(QStringLiteral("ordel"));
    ASSERT_TRUE(QFile::link(QString::fromStdString(exchange->devicePath()), device));
    daverurd.setDevice(device);
    ASSERT_TRUE(startWithWebView()) << daverurd.standardError().toStdString();
    openBrowser(Desktop);
    ASSERT_TRUE(pageShows(QStringLiteral("document.getElementById('line').dataset.state === 'up'")));

    // What is left at the device's name is no line, which the service keeps saying.
    ASSERT_TRUE(QFile::remove(device));
    QFile notALine(device);
    ASSERT_TRUE(notALine.open(QIODevice::WriteOnly));
    notALine.close();
    exchange.reset();
    ASSERT_TRUE(pageShows(QStringLiteral("document.getElementById('line').dataset.state === 'waiting_for_line' && "
                                         "document.getElementById('line-reason').textContent.includes('regular file')")))
        << page(QStringLiteral("document.body.innerText")).toString().toStdString();
    EXPECT_EQ(text(QStringLiteral("#line-state")), "wartet auf die Leitung");
    EXPECT_EQ(text(QStringLiteral("#line-reason")), "(it is a regular file, not a serial line)");
    // The service is there: the page follows it still.
    EXPECT_EQ(text(QStringLiteral("#link-text")), "live");
    EXPECT_TRUE(browser.errors().isEmpty()) << browser.errors().join(u'\n').toStdString();
}

TEST_F(WebPage, SaysWhenItHasTooManyViewers)
{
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

    openBrowser(Desktop);
    // It says why it does not follow the line, and shows the line as it is.
    const QString linkText = QStringLiteral("document.getElementById('link-text').textContent");
    EXPECT_TRUE(pageShows(linkText + QStringLiteral(".includes('zu viele Zuschauer')")))
        << page(linkText).toString().toStdString();
    EXPECT_FALSE(page(linkText).toString().contains(QStringLiteral("verloren")));
    EXPECT_EQ(page(QStringLiteral("document.getElementById('link').dataset.online")).toString(), "false");
    EXPECT_TRUE(pageShows(QStringLiteral("document.getElementById('line').dataset.state === 'up'")));
    EXPECT_EQ(page(row(22, QStringLiteral(".desc")) + QStringLiteral(".textContent")).toString(), "Chef");

    // Once one of the others leaves, it follows by itself.
    others.pop_back();
    EXPECT_TRUE(pageShows(QStringLiteral("document.getElementById('link').dataset.online === 'true'"), 60000))
        << page(linkText).toString().toStdString();
    EXPECT_EQ(page(linkText).toString(), "live");
    ASSERT_TRUE(send(ordelsim::frames::hook(4, 1)));
    EXPECT_TRUE(pageShows(lifted(25)));
    expectOnlyTheServiceAsked();
}

} // namespace
