#include "FakeLink.h"
#include "MonitorSession.h"
#include "MqttPublisher.h"
#include "TestClock.h"

#include <gtest/gtest.h>

namespace {

// The publisher on a session that is never started and a broker that is never reached:
// what it keeps and how it names calls, without the network.
class Publisher : public ::testing::Test {
protected:
    Publisher()
    {
        options.host = QStringLiteral("127.0.0.1");
        options.port = 9; // never connected: start() is not called
        options.site = QStringLiteral("north");
        publisher = std::make_unique<MqttPublisher>(session, options);
    }

    static FinishedCall call(int row, QTime start, const char *digits = "0301")
    {
        const QDateTime at(QDate(2026, 12, 15), start);
        return FinishedCall{row, at, at.addSecs(5), 5, QString::fromLatin1(digits)};
    }

    TestClock clock;
    MonitorSession session{Environment{}, clock, std::make_unique<FakeLink>()};
    MqttOptions options;
    std::unique_ptr<MqttPublisher> publisher;
};

TEST_F(Publisher, NamesACallBySiteStartAndExtension)
{
    EXPECT_EQ(publisher->callId(call(1, QTime(9, 30, 5))), QStringLiteral("north:20261215T093005:22"));
    // Calls that start in the same second on one extension (a line played at full speed)
    // are told apart, also with another extension's calls between them.
    EXPECT_EQ(publisher->callId(call(1, QTime(9, 30, 5, 400))), QStringLiteral("north:20261215T093005:22:2"));
    EXPECT_EQ(publisher->callId(call(2, QTime(9, 30, 5))), QStringLiteral("north:20261215T093005:23"));
    EXPECT_EQ(publisher->callId(call(1, QTime(9, 30, 5, 900))), QStringLiteral("north:20261215T093005:22:3"));
    EXPECT_EQ(publisher->callId(call(1, QTime(9, 30, 6))), QStringLiteral("north:20261215T093006:22"));
}

TEST_F(Publisher, KeepsTheNewestCallsUpToItsLimitAndSaysSoOnce)
{
    publisher->setQueueLimit(3);
    std::vector<std::pair<qint64, int>> told;
    QObject::connect(publisher.get(), &MqttPublisher::callsDropped,
                     [&](qint64 total, int limit) { told.emplace_back(total, limit); });
    for (int second = 0; second < 5; ++second)
        emit session.callFinished(call(0, QTime(10, 0, second)));
    EXPECT_EQ(publisher->queuedCalls(), 3);
    EXPECT_EQ(publisher->droppedCalls(), 2);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], std::make_pair(qint64{1}, 3));
    EXPECT_EQ(publisher->client().state(), MqttClient::State::Idle);
}

} // namespace
