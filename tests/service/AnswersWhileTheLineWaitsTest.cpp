// daverurd keeps answering while its line is re-opened and switched with the longest
// delays the settings allow: nothing waits on the thread that serves the web view.

#include "SimBytes.h"
#include "WebFixture.h"

#include <QFile>

namespace {

using namespace std::chrono_literals;

class AnswersWhileTheLineWaits : public WebService {};

TEST_F(AnswersWhileTheLineWaits, StateIsAnsweredBetweenTheCommandsOfAReopenedLine)
{
    // RDELAY=9, WDELAY=9: 0.9 s closed, then 0.9 s + 0.2 s between the switch's commands.
    daverurd.writeSettings("#\r\n[Settings]\r\nPORT=COM2:\r\nRDELAY=9\r\nWDELAY=9\r\n[Basics]\r\nLANG=GERMAN\r\n"
                           "[Devices]\r\nDEVICE-0;=Empfang\r\n[Version]\r\nVERSION=3.02 '95\r\n[End]\r\n");
    const QString path = daverurd.cwd.file(QStringLiteral("ordel"));
    ASSERT_TRUE(QFile::link(QString::fromStdString(exchange->devicePath()), path));
    daverurd.setDevice(path);
    ASSERT_TRUE(startWithWebView()) << daverurd.standardError().toStdString();

    // The line goes; a new one is there for the next attempt, which re-opens the port and
    // switches the exchange again.
    ASSERT_TRUE(QFile::remove(path));
    exchange.reset();
    ASSERT_TRUE(eventuallyTrue([&] { return daverurd.standardError().contains("line lost"); }))
        << daverurd.standardError().toStdString();
    ordelsim::Options options;
    options.pacing = ordelsim::Pacing::Flood;
    exchange = ordelsim::Exchange::createPty(options);
    ASSERT_TRUE(QFile::link(QString::fromStdString(exchange->devicePath()), path));

    // Ask again and again until the switch is through; some answer must have come while
    // the exchange held the first command only, the second still to come.
    int answeredBetween = 0;
    int asked = 0;
    const bool switched = eventuallyTrue(
        [&] {
            const std::size_t before = exchange->receivedBytes().size();
            const HttpAnswer answer = fetch(QStringLiteral("/api/state"));
            ++asked;
            EXPECT_EQ(answer.status, 200) << answer.error.toStdString();
            if (before == 4 && exchange->receivedBytes().size() == 4)
                ++answeredBetween;
            return exchange->receivedBytes().size() >= 8;
        },
        60000);
    ASSERT_TRUE(switched) << daverurd.standardError().toStdString();
    EXPECT_EQ(toQBytes(exchange->receivedBytes()).toHex(), "03dd0069834f5244");
    EXPECT_GT(answeredBetween, 0) << asked << " requests, none answered between the two commands";
    ASSERT_TRUE(eventuallyTrue([&] { return daverurd.standardError().contains("line back"); }))
        << daverurd.standardError().toStdString();
    EXPECT_EQ(fetch(QStringLiteral("/api/state")).json()[QStringLiteral("line")].toObject()[QStringLiteral("state")],
              QStringLiteral("up"));
}

} // namespace
