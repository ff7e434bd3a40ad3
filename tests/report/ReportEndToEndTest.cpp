// The whole chain as a user runs it, in real processes: the simulated exchange plays a
// short office day, the monitor captures it into its daily file, and daverur-report
// sums the file up. Nothing but the programs' command lines is shared with them.

#include "ProgramProcess.h"
#include "ReportTestSupport.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <map>

namespace {

struct PlayedCall {
    int extension;
    const char *digits;
    int talkMs;
};

// Overlapping calls on five extensions, internal and external numbers, one longer than
// the digits column. Calls without digits leave no capture line, so every call here
// dials.
const QList<PlayedCall> OfficeDay = {
    {21, "0301234", 1500}, {23, "27", 2200},  {25, "004930123456", 900}, {24, "0", 1300},
    {21, "28", 600},       {22, "017612345678901234", 1000},             {25, "21", 400},
};

// What the monitor measures for a call: from the digit source's attach (50 ms before the
// lift) to the hang-up, through the first digit 300 ms after the lift, one digit every
// 120 ms and the talk.
double expectedSeconds(const PlayedCall &c)
{
    return (50 + 300 + 120 * (static_cast<int>(qstrlen(c.digits)) - 1) + c.talkMs) / 1000.0;
}

QByteArray script()
{
    QByteArray s = "waitdiag 30000\n";
    for (qsizetype i = 0; i < OfficeDay.size(); ++i) {
        const PlayedCall &c = OfficeDay[i];
        s += "call " + QByteArray::number(c.extension) + ' ' + c.digits + ' ' + QByteArray::number(c.talkMs) + '\n';
        // Three at a time (the exchange has three digit sources), then the next wave.
        s += i == 2 || i == 5 ? "sync\n" : "wait 150\n";
    }
    // The exchange stays on the line until the test ends the monitor: a line that goes
    // away under the monitor is a failure it reports. A wait alone at the end would not
    // hold it; the event after it, never reached, does.
    return s + "sync\nwait 600000\nhangup 21\n";
}

// The settings file as the configuration program leaves it, with short delays and an
// umlaut in a description.
const QByteArray Settings =
    "#\r\n[Settings]\r\nPORT=COM2:\r\nRDELAY=1\r\nWDELAY=1\r\n[Basics]\r\nLANG=GERMAN\r\n"
    "[Devices]\r\nDEVICE-0;=Empfang\r\nDEVICE-1;=Chef\r\nDEVICE-2;=Fax\r\nDEVICE-3;=Lager\r\n"
    "DEVICE-4;=B\xfcro 4\r\nDEVICE-5;=Buero 5\r\nDEVICE-6;=Werkstatt\r\nDEVICE-7;=Kueche\r\n"
    "[Version]\r\nVERSION=3.02 '95\r\n[End]\r\n";

qsizetype callLinesIn(const QString &dir)
{
    qsizetype lines = 0;
    for (QDirIterator it(dir, {QStringLiteral("*.log")}, QDir::Files); it.hasNext();) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n'))
            lines += line.size() > 2 && line[0] == '2' && line[2] == ' ' ? 1 : 0;
    }
    return lines;
}

class ReportEndToEnd : public ::testing::Test {
protected:
    ProgramProcess exchange{QStringLiteral(ORDEL_SIM_BIN)};
    ProgramProcess monitor{QStringLiteral(DAVERUR_BIN)};
};

TEST_F(ReportEndToEnd, CountsAndTalkTimesAreThoseOfTheCallsPlayed)
{
    // The monitor's capture files land in its current directory.
    const QString work = monitor.cwd.path();
    const QString link = exchange.cwd.file("ordel-tty");
    writeFile(exchange.cwd.file("office-day.txt"), script());
    ASSERT_TRUE(exchange.start({"--script", exchange.cwd.file("office-day.txt"), "--link", link, "--quiet"}));
    ASSERT_TRUE(exchange.waitUntil([&] { return QFile::exists(link); }, 10000)) << exchange.standardError().toStdString();

    monitor.writeSettings(Settings);
    monitor.setDevice(link);
    monitor.setEnvironment("QT_QPA_PLATFORM", "offscreen");
    ASSERT_TRUE(monitor.start({"-capture"}));

    // The monitor writes a call's line in the tick that reads its hang-up. A call that
    // got lost shows as a count below, after the wait.
    monitor.waitUntil([&] { return callLinesIn(work) >= OfficeDay.size() || !monitor.running(); }, 90000);
    ASSERT_TRUE(monitor.running()) << monitor.standardError().toStdString();
    monitor.signal(SIGTERM); // the monitor's exit sequence, normal mode on the line
    ASSERT_TRUE(monitor.waitForEnd());
    EXPECT_TRUE(monitor.endedNormally());
    EXPECT_EQ(monitor.exitCode(), 0) << monitor.standardError().toStdString();
    exchange.signal(SIGTERM);
    ASSERT_TRUE(exchange.waitForEnd());
    EXPECT_EQ(exchange.exitCode(), 0) << exchange.standardError().toStdString();

    QProcess totals;
    totals.start(QStringLiteral(DAVERUR_REPORT_BIN), {work});
    ASSERT_TRUE(totals.waitForFinished(30000));
    const QString table = QString::fromUtf8(totals.readAllStandardOutput());
    EXPECT_EQ(totals.exitCode(), 0);
    // Every line the monitor wrote is in the format the report reads.
    EXPECT_EQ(QString::fromUtf8(totals.readAllStandardError()), QString());

    std::map<int, std::pair<int, double>> played; // extension: calls, seconds
    for (const PlayedCall &c : OfficeDay) {
        ++played[c.extension].first;
        played[c.extension].second += expectedSeconds(c);
    }
    auto seconds = [](const QString &talk) {
        const QStringList hms = talk.split(u':');
        return hms.size() == 3 ? hms[0].toInt() * 3600 + hms[1].toInt() * 60 + hms[2].toInt() : -1;
    };
    for (const auto &[extension, expected] : played) {
        const QStringList row = tableRow(table, QString::number(extension));
        ASSERT_EQ(row.size(), 8) << "extension " << extension << " in\n" << table.toStdString();
        EXPECT_EQ(row[2], QString::number(expected.first)) << "calls of " << extension;
        // Whole seconds of a clock read at 200 ms ticks on a busy machine: two seconds
        // either way per call.
        EXPECT_NEAR(seconds(row[3]), expected.second, 2.0 * expected.first) << "talk time of " << extension;
    }
    EXPECT_EQ(tableRow(table, "All").value(1), QString::number(OfficeDay.size())) << table.toStdString();
    EXPECT_EQ(tableRow(table, "25").value(1), QStringLiteral("B\u00fcro 4"));

    // Each call's digits exactly, through the records.
    QProcess records;
    records.start(QStringLiteral(DAVERUR_REPORT_BIN), {"--json", work});
    ASSERT_TRUE(records.waitForFinished(30000));
    ASSERT_EQ(records.exitCode(), 0);
    std::multiset<std::pair<int, QString>> playedDigits, reported;
    for (const PlayedCall &c : OfficeDay)
        playedDigits.insert({c.extension, QString::fromLatin1(c.digits)});
    for (const QJsonValue &v : QJsonDocument::fromJson(records.readAllStandardOutput()).array())
        reported.insert({v["extension"].toInt(), v["digits"].toString()});
    EXPECT_EQ(reported, playedDigits);
}

} // namespace
