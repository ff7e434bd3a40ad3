/*
 * Starts daverurd and checks over HTTP what it answers, from capture files made up here or from a
 * call played on the exchange. The fixture writes the files and has the separate report program
 * draw the page that the service's own must equal. The tests of reports and charts lean on one
 * call that starts on the 27th but stands in the 28th's file. The last two tests compare what
 * viewers are told of the paths, according to the address they ask from. Files, password and
 * device are set before startWithWebView, and the requests come after it.
 */
#include "ExpectedCapture.h"
#include "SchemaCheck.h"
#include "WebFixture.h"

#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QTcpSocket>

namespace {

// The pages daverurd draws itself, asked over HTTP: a day's page, its chart, a month's
// report; and which paths it tells whom.
class WebPages : public WebService {
protected:
    // Two days of February in the capture directory, calls crossing midnight and a line
    // that is not a call among them; and one call of March.
    void writeCaptureFiles()
    {
        // The assertions here, and in the lambda below, end only the function they stand in. A
        // test that calls this goes on after such a failure, though it is marked as failed.
        ASSERT_TRUE(QDir().mkpath(captureDir()));
        const auto file = [&](const char *name, const QByteArray &text) {
            QFile f(QDir(captureDir()).filePath(QLatin1String(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        // Rows count from 0, and the chart further down shows row 0 as extension 21 and row 4 as
        // 25. The line goes out as Latin-1, one byte a character, so that an umlaut does not shift
        // the columns behind it.
        const auto line = [](int row, const char *description, const QDateTime &start, int seconds, const char *digits) {
            return expectedCallLine(row, QString::fromLatin1(description), start, seconds, QString::fromLatin1(digits))
                       .toLatin1()
                   + "\r\n";
        };
        // The blank line and the Begin line do not count as skipped: the report is expected to
        // speak of 1 skipped line, the one in the middle that is not a call. The name "Chef <b>&"
        // is there to show whether the pages escape what they take from a file.
        file("27-02-26.log", " \r\n==== Begin  27-02-26.log (02-27-2026/08:00:00)\r\n"
                                 + line(0, "Empfang", QDateTime(QDate(2026, 2, 27), QTime(9, 1, 2)), 65, "0301234")
                                 + line(1, "Chef <b>&", QDateTime(QDate(2026, 2, 27), QTime(9, 30, 0)), 30, "0891234")
                                 + "this is not a call line\r\n"
                                 + line(0, "Empfang", QDateTime(QDate(2026, 2, 27), QTime(14, 0, 0)), 600, "0301234"));
        // The first call starts at 23:59 on the 27th and lasts 300 seconds, so it ends at 00:04 on
        // the 28th and stands in that day's file. Whoever sorts calls by the file's name instead
        // of by their start gets it wrong.
        file("28-02-26.log", line(0, "Empfang", QDateTime(QDate(2026, 2, 27), QTime(23, 59, 0)), 300, "0401234")
                                 + line(4, "B\xfcro 1", QDateTime(QDate(2026, 2, 28), QTime(9, 15, 0)), 20, "0691234"));
        // A call outside February, which the February report has to leave out and the March report
        // has to show.
        file("02-03-26.log", line(2, "Fax", QDateTime(QDate(2026, 3, 2), QTime(10, 0, 0)), 40, "0401234"));
    }

    // daverur-report's page for the period, as the user would make it.
    QByteArray reportPage(const QString &from, const QString &to)
    {
        // One file name serves every call of this method, so each page is read back before the
        // next is made. The checks are EXPECT and not ASSERT, because a fatal assertion cannot
        // stand in a function that returns a value. After a failure the result is whatever could
        // be read, and the caller's comparison shows it.
        const QString page = daverurd.cwd.file(QStringLiteral("report.html"));
        QProcess report;
        // The capture directory holds one line that is no call, and exit status 0 is expected all
        // the same, hence the allowance for skipped lines.
        report.start(QStringLiteral(DAVERUR_REPORT_PROGRAM),
                     {QStringLiteral("--html"), page, QStringLiteral("--from"), from, QStringLiteral("--to"), to,
                      QStringLiteral("--max-skipped"), QStringLiteral("10"), captureDir()});
        EXPECT_TRUE(report.waitForFinished(30000));
        EXPECT_EQ(report.exitCode(), 0) << report.readAllStandardError().toStdString();
        QFile f(page);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
};

// The month's report page is daverur-report's for that month, byte for byte, and runs
// nothing.
TEST_F(WebPages, AMonthsReportIsDaverurReportsPage)
{
    writeCaptureFiles();
    ASSERT_TRUE(startWithWebView()) << daverurd.standardError().toStdString();
    const HttpAnswer february = fetch(QStringLiteral("/report?month=2026-02"));
    ASSERT_EQ(february.status, 200) << february.body.toStdString();
    EXPECT_EQ(february.header("content-type"), "text/html; charset=utf-8");
    // The policy names no source for scripts, so default-src 'none' forbids them; only inline
    // styles are let through.
    EXPECT_EQ(february.header("content-security-policy"),
              "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    EXPECT_EQ(february.header("cache-control"), "no-store");
    // Both programs read the same directory for the same days. The service has to work out the
    // month's last day itself: 2026-02 must become 2026-02-01 to 2026-02-28.
    EXPECT_EQ(february.body, reportPage(QStringLiteral("2026-02-01"), QStringLiteral("2026-02-28")));
    // Three calls stand in the 27th's file and two in the 28th's, which makes 5. The March call is
    // not counted.
    EXPECT_TRUE(february.body.contains("5 calls from 2026-02-27 to 2026-02-28"));
    EXPECT_TRUE(february.body.contains("<td>Chef &lt;b&gt;&amp;</td>"));
    EXPECT_TRUE(february.body.contains("1 line not in the capture format skipped."));

    EXPECT_EQ(fetch(QStringLiteral("/report?month=2026-03")).body,
              reportPage(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31")));
    // This month's without a month.
    const HttpAnswer now = fetch(QStringLiteral("/report"));
    ASSERT_EQ(now.status, 200);
    // The last day is found by going one month on and one day back, which holds for months of any
    // length: from 2026-02-01 to 2026-03-01, then back to 2026-02-28.
    const QDate first(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    EXPECT_EQ(now.body, reportPage(first.toString(Qt::ISODate), first.addMonths(1).addDays(-1).toString(Qt::ISODate)));
    // writeCaptureFiles accounts for three of the four files. Files are counted even when none of
    // their calls fall in the month.
    EXPECT_TRUE(now.body.contains("0 calls, talk time 0:00:00, from 4 capture files."));
}

// One request that must be refused. The name becomes the end of the test's name, so it may hold
// letters and digits only, and no two cases may share one. The error is the whole body, without
// the newline that ends it.
struct BadQuery {
    const char *name;
    const char *path;
    const char *error;
};

class WebPagesRefusing : public WebPages, public ::testing::WithParamInterface<BadQuery> {};

// A page asked for with what is no day or month is refused with what is wrong.
TEST_P(WebPagesRefusing, SaysWhatIsWrong)
{
    // No capture files are written here, as the refusal depends on the query alone.
    ASSERT_TRUE(startWithWebView()) << daverurd.standardError().toStdString();
    const HttpAnswer answer = fetch(QString::fromLatin1(GetParam().path));
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(answer.body, QByteArray(GetParam().error) + '\n');
}

// The cases cover a value of the right form that the calendar does not have (30 February, month
// 13), a value in another form, and a parameter given twice. In the last, each month would do by
// itself; the message then lists both, each in its own quotes. The lambda at the end names each
// test after its case.
INSTANTIATE_TEST_SUITE_P(
    Queries, WebPagesRefusing,
    ::testing::Values(BadQuery{"NoSuchDay", "/?date=2026-02-30", "date: \"2026-02-30\" is not a date YYYY-MM-DD"},
                      BadQuery{"DayInAnotherForm", "/?date=30.01.2026", "date: \"30.01.2026\" is not a date YYYY-MM-DD"},
                      BadQuery{"ChartOfNoDay", "/chart?date=yesterday", "date: \"yesterday\" is not a date YYYY-MM-DD"},
                      BadQuery{"NoSuchMonth", "/report?month=2026-13", "month: \"2026-13\" is not a month YYYY-MM"},
                      BadQuery{"MonthWithADay", "/report?month=2026-02-01", "month: \"2026-02-01\" is not a month YYYY-MM"},
                      BadQuery{"TwoMonths", "/report?month=2026-01&month=2026-02",
                               "month: \"2026-01\", \"2026-02\" is not a month YYYY-MM"}),
    [](const auto &info) { return std::string(info.param.name); });

// A day's page names its day for the script; the chart counts that day's calls per hour,
// in the settings' language, with the calls that began the day before left to that day.
TEST_F(WebPages, ADaysPageAndChartAreOfThatDay)
{
    writeCaptureFiles();
    ASSERT_TRUE(startWithWebView()) << daverurd.standardError().toStdString();
    const HttpAnswer page = fetch(QStringLiteral("/?date=2026-02-28"));
    ASSERT_EQ(page.status, 200);
    // Unlike the report, this page runs a script, but only one that comes from the service itself.
    EXPECT_TRUE(page.header("content-security-policy").startsWith("default-src 'none'; script-src 'self';"));
    EXPECT_TRUE(page.body.contains("<html lang=\"de\">"));
    EXPECT_TRUE(page.body.contains("<body data-view=\"day\""));
    EXPECT_TRUE(page.body.contains("\"date\":\"2026-02-28\""));
    // The page carries today's date beside the date asked for, and the two are separate values.
    EXPECT_TRUE(page.body.contains(QStringLiteral("\"today\":\"%1\"").arg(QDate::currentDate().toString(Qt::ISODate)).toUtf8()));

    const HttpAnswer chart = fetch(QStringLiteral("/chart?date=2026-02-27"));
    ASSERT_EQ(chart.status, 200) << chart.body.toStdString();
    EXPECT_EQ(chart.header("content-type"), "text/html; charset=utf-8");
    // The chart is UTF-8 although the capture files are Latin-1, so the text is decoded before
    // names with umlauts are looked for.
    const QString svg = QString::fromUtf8(chart.body);
    // The answer is a bare svg element and not a whole page, even though its type is text/html.
    EXPECT_TRUE(svg.startsWith(QStringLiteral("<svg viewBox=\"0 0 400 200\"")));
    EXPECT_TRUE(svg.contains(QStringLiteral("aria-label=\"Anrufe pro Stunde\"")));
    EXPECT_TRUE(svg.contains(QStringLiteral("<title>09:00 bis 09:59, 21 Empfang: 1 Anruf</title>")));
    EXPECT_TRUE(svg.contains(QStringLiteral("<title>09:00 bis 09:59, 22 Chef &lt;b&gt;&amp;: 1 Anruf</title>")));
    EXPECT_TRUE(svg.contains(QStringLiteral("<title>14:00 bis 14:59, 21 Empfang: 1 Anruf</title>")));
    // The call of 23:59 on the 27th, in the 28th's file, is the 27th's.
    EXPECT_TRUE(svg.contains(QStringLiteral("<title>23:00 bis 23:59, 21 Empfang: 1 Anruf</title>")));
    // One bar for each pair of hour and extension that has calls: two at 9, one at 14, one at 23.
    // The exact number also shows that nothing else in the drawing is a rect, which the counts
    // below rely on.
    EXPECT_EQ(svg.count(QStringLiteral("<rect ")), 4);
    EXPECT_FALSE(svg.contains(QStringLiteral("<script")));

    const QString next = QString::fromUtf8(fetch(QStringLiteral("/chart?date=2026-02-28")).body);
    // The 28th's file has two calls, but only the one of 09:15 began on that day.
    EXPECT_EQ(next.count(QStringLiteral("<rect ")), 1);
    EXPECT_TRUE(next.contains(QStringLiteral("<title>09:00 bis 09:59, 25 Büro 1: 1 Anruf</title>")));
    // There is no capture file for the 26th. That is answered with an empty chart and not with an
    // error.
    const QString empty = QString::fromUtf8(fetch(QStringLiteral("/chart?date=2026-02-26")).body);
    EXPECT_EQ(empty.count(QStringLiteral("<rect ")), 0);
    EXPECT_TRUE(empty.contains(QStringLiteral(">Keine Anrufe</text>")));
}

// The service's paths (the capture file, the device) are told to this machine's own
// users, who may look at the files; to others only the names.
TEST_F(WebPages, TellsItsPathsToThisMachineOnly)
{
    ASSERT_TRUE(startWithWebView()) << daverurd.standardError().toStdString();
    ASSERT_TRUE(play("call 22 0301234 50\nsync\n"));
    // The state is asked for only after the call has been recorded, so that there is a capture
    // file to name.
    ASSERT_TRUE(eventuallyTrue([&] { return printedCalls() == 1; }));
    const QJsonObject state = fetch(QStringLiteral("/api/state")).json();
    const QString file = state.value(QStringLiteral("capture")).toObject().value(QStringLiteral("file")).toString();
    // The slash at the end matters: without it, a neighbouring directory whose name merely begins
    // the same would pass too.
    EXPECT_TRUE(file.startsWith(QDir(captureDir()).absolutePath() + u'/')) << file.toStdString();
    EXPECT_EQ(state.value(QStringLiteral("line")).toObject().value(QStringLiteral("device")).toString(),
              QString::fromStdString(exchange->devicePath()));
}

// An address of this machine that is not a loopback one: asked from there, the service
// takes the viewer for one on another machine.
QHostAddress outwardAddress()
{
    // The first address that fits is taken. Without one the result is a null address, which the
    // caller has to check for.
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback() && !a.isLinkLocal())
            return a;
    return {};
}

// A viewer elsewhere is told the names of the capture file and the device, also in why
// the line went, and never their paths; one on this machine, beside it, the paths.
TEST_F(WebPages, TellsOthersOnlyNames)
{
    const QHostAddress outward = outwardAddress();
    if (outward.isNull())
        GTEST_SKIP() << "this machine has no address but loopback: no viewer elsewhere to be";
    QFile secret(daverurd.config.file(QStringLiteral("web-password")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("Kasse 3 klemmt\n");
    secret.close();
    daverurd.setEnvironment(QStringLiteral("DAVERUR_WEB_PASSWORD_FILE"), secret.fileName());
    // A link gives the device a name known beforehand and a place under the working directory, so
    // that the checks below can look for that directory in everything a viewer receives. It has to
    // be set before the start.
    const QString device = daverurd.cwd.file(QStringLiteral("ordel"));
    ASSERT_TRUE(QFile::link(QString::fromStdString(exchange->devicePath()), device));
    daverurd.setDevice(device);
    ASSERT_TRUE(startWithWebView(QStringLiteral("0.0.0.0:0"))) << daverurd.standardError().toStdString();
    ASSERT_TRUE(play("call 22 0301234 50\nsync\n"));
    ASSERT_TRUE(eventuallyTrue([&] { return printedCalls() == 1; }));
    // Asked from this machine, so the answer is the full path. It serves below as the expected
    // value for the near viewer and, cut down to its last part, for the far one.
    const QString file = fetch(QStringLiteral("/api/state"), "GET", {{"Authorization", basic("office", "Kasse 3 klemmt")}})
                             .json()[QStringLiteral("capture")][QStringLiteral("file")]
                             .toString();
    ASSERT_TRUE(file.startsWith(QDir(captureDir()).absolutePath() + u'/')) << file.toStdString();

    const QByteArray login = "Authorization: " + basic("office", "Kasse 3 klemmt") + "\r\n";
    // Plain sockets, because the address to connect to has to be chosen. When a machine connects
    // to one of its own addresses, the system uses that same address as the source, and so the
    // service sees a viewer that is not on loopback.
    const auto ask = [&](const QHostAddress &host, const QByteArray &path, QTcpSocket &socket) {
        socket.connectToHost(host, port);
        EXPECT_TRUE(socket.waitForConnected(10000)) << socket.errorString().toStdString();
        // The login already ends its own line, so the last line break here is the empty line that
        // ends the headers.
        socket.write("GET " + path + " HTTP/1.1\r\nHost: daverur\r\n" + login + "\r\n");
    };
    // The state, and the first event of the stream, from here and from elsewhere.
    struct Viewer {
        QHostAddress host;
        QTcpSocket state, events;
        QByteArray stateBytes, eventBytes;
    };
    // Sockets can be neither copied nor moved, so the viewers are built in place and filled in
    // afterwards. Index 0 is the viewer on this machine, index 1 the one elsewhere, and the checks
    // below count on that.
    std::array<Viewer, 2> viewers;
    viewers[0].host = QHostAddress::LocalHost;
    viewers[1].host = outward;
    for (Viewer &v : viewers) {
        ask(v.host, "/api/state", v.state);
        ask(v.host, "/api/events", v.events);
    }
    // Answers may come in pieces, and readAll hands out each byte once, so the pieces are gathered
    // for each viewer.
    const auto take = [&] {
        for (Viewer &v : viewers) {
            v.stateBytes += v.state.readAll();
            v.eventBytes += v.events.readAll();
        }
    };
    // Neither connection is expected to close, so the end is told from the content: the state is
    // complete at the closing brace and newline, an event at the empty line after it.
    ASSERT_TRUE(eventuallyTrue([&] {
        take();
        return std::all_of(viewers.begin(), viewers.end(), [](const Viewer &v) {
            return v.stateBytes.endsWith("}\n") && v.eventBytes.contains("event: snapshot\ndata: ")
                   && v.eventBytes.endsWith("\n\n");
        });
    })) << viewers[1].stateBytes.toStdString() << viewers[1].eventBytes.toStdString();
    for (const Viewer &v : viewers) {
        const bool here = v.host.isLoopback();
        // The body begins after the empty line that ends the headers, four bytes long.
        const QByteArray body = v.stateBytes.mid(v.stateBytes.indexOf("\r\n\r\n") + 4);
        // An event's data stands on one line. Six is the length of "data: ", and the text runs
        // from there up to the next newline.
        const qsizetype data = v.eventBytes.indexOf("data: ") + 6;
        const QByteArray snapshot = v.eventBytes.mid(data, v.eventBytes.indexOf('\n', data) - data);
        EXPECT_EQ(schemaFailures(QStringLiteral("state.schema.json"), body), QString());
        EXPECT_EQ(schemaFailures(QStringLiteral("events.schema.json#/$defs/snapshot"), snapshot), QString());
        // The state and the snapshot keep the two paths under the same keys, so one check serves
        // both.
        for (const QByteArray &json : {body, snapshot}) {
            const QJsonObject state = QJsonDocument::fromJson(json).object();
            EXPECT_EQ(state[QStringLiteral("capture")][QStringLiteral("file")].toString(),
                      here ? file : QFileInfo(file).fileName())
                << v.host.toString().toStdString();
            EXPECT_EQ(state[QStringLiteral("line")][QStringLiteral("device")].toString(),
                      here ? device : QStringLiteral("ordel"))
                << v.host.toString().toStdString();
        }
    }
    // Searched in all the bytes received, headers included, so a path in some other field would be
    // found as well.
    EXPECT_FALSE(viewers[1].stateBytes.contains(daverurd.cwd.path().toUtf8()));
    EXPECT_FALSE(viewers[1].eventBytes.contains(daverurd.cwd.path().toUtf8()));

    // The line goes: why, as each is told it.
    for (Viewer &v : viewers)
        v.eventBytes.clear();
    // The link goes before the exchange does. When the connection breaks, the device's path no
    // longer leads anywhere.
    ASSERT_TRUE(QFile::remove(device));
    exchange.reset();
    // Catches the whole JSON object of a line event whose reason begins with "The connection". As
    // no part may cross a newline, the reason cannot be picked up from a later event.
    const QRegularExpression lost(QStringLiteral("event: line\ndata: (\\{[^\n]*\"reason\":\"The connection[^\n]*)\n"));
    ASSERT_TRUE(eventuallyTrue([&] {
        take();
        return std::all_of(viewers.begin(), viewers.end(),
                           [&](const Viewer &v) { return lost.match(QString::fromUtf8(v.eventBytes)).hasMatch(); });
    })) << viewers[1].eventBytes.toStdString() << daverurd.standardError().toStdString();
    // Used only after both viewers have been seen to match, so there is a captured object to
    // parse.
    const auto reason = [&](const Viewer &v) {
        return QJsonDocument::fromJson(lost.match(QString::fromUtf8(v.eventBytes)).captured(1).toUtf8())
            .object()[QStringLiteral("reason")]
            .toString();
    };
    // Only the beginning is compared, as more may follow about the cause.
    EXPECT_TRUE(reason(viewers[0]).startsWith(QStringLiteral("The connection to %1 was lost").arg(device)))
        << reason(viewers[0]).toStdString();
    EXPECT_TRUE(reason(viewers[1]).startsWith(QStringLiteral("The connection to ordel was lost")))
        << reason(viewers[1]).toStdString();
    EXPECT_EQ(schemaFailures(QStringLiteral("events.schema.json#/$defs/line"),
                             lost.match(QString::fromUtf8(viewers[1].eventBytes)).captured(1).toUtf8()),
              QString());
    EXPECT_FALSE(viewers[1].eventBytes.contains(daverurd.cwd.path().toUtf8()));
}

} // namespace
