/*
 * Checks what the publisher does with finished calls it cannot deliver: it queues them up to a
 * limit, counts those given up and reports that count. Calls are injected by emitting the
 * session's callFinished signal directly, and the publisher's own signals are collected in
 * vectors. One test ends with finish() on a publisher that never connected, the other lets a real
 * broker come up late.
 */
#include "FakeLink.h"
#include "MonitorSession.h"
#include "MosquittoBroker.h"
#include "MqttPublisher.h"
#include "TestClock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

namespace {

// The publisher on a session that is never started and a broker that is never reached:
// what it keeps, without the network.
class Publisher : public ::testing::Test {
protected:
    Publisher()
    {
        options.host = QStringLiteral("127.0.0.1");
        options.port = 9; // never connected: start() is not called
        options.site = QStringLiteral("north");
        publisher = std::make_unique<MqttPublisher>(session, options);
    }

    static CallRecord call(int row, QTime start, const char *digits = "0301")
    {
        const QDateTime at(QDate(2026, 12, 15), start);
        return CallRecord::fromFinished(FinishedCall{row, at, at.addSecs(5), 5, QString::fromLatin1(digits)}, "Fax");
    }

    // The session is built on the clock and the publisher on the session; destruction runs the
    // other way, so the publisher goes before the session it listens to.
    TestClock clock;
    MonitorSession session{Environment{}, clock, std::make_unique<FakeLink>()};
    MqttOptions options;
    std::unique_ptr<MqttPublisher> publisher;
};

TEST_F(Publisher, KeepsTheNewestCallsUpToItsLimitAndSaysHowManyWentAtTheEnd)
{
    publisher->setQueueLimit(3);
    std::vector<int> dropping;
    std::vector<qint64> dropped;
    QObject::connect(publisher.get(), &MqttPublisher::callsDropping, [&](int limit) { dropping.push_back(limit); });
    QObject::connect(publisher.get(), &MqttPublisher::callsDropped, [&](qint64 count) { dropped.push_back(count); });
    for (int second = 0; second < 5; ++second)
        emit session.callFinished(call(0, QTime(10, 0, second)));
    // Five calls against a limit of 3 leave 3 queued and 2 given up; callsDropping carries the
    // limit, not the number lost.
    EXPECT_EQ(publisher->queuedCalls(), 3);
    EXPECT_EQ(publisher->droppedCalls(), 2);
    EXPECT_EQ(dropping, std::vector<int>{3}) << "told once, as it begins";
    EXPECT_TRUE(dropped.empty());
    EXPECT_EQ(publisher->client().state(), MqttClient::State::Idle);
    publisher->finish(0);
    EXPECT_EQ(dropped, std::vector<qint64>{2}) << "the final count, at the end";
}

// Given up while the broker was away, counted in full once the rest has gone out.
TEST(PublisherOnABroker, SaysHowManyCallsWereGivenUpOnceTheRestHasGoneOut)
{
    if (MosquittoBroker::program().isEmpty())
        GTEST_SKIP() << "mosquitto is not installed: apt-get install mosquitto";
    // The port is picked now but the broker starts only after the calls, so the publisher first
    // finds nobody there.
    MosquittoBroker broker(MosquittoBroker::Config{.port = MosquittoBroker::freePort()});
    MqttOptions options;
    options.host = QStringLiteral("127.0.0.1");
    options.port = broker.port();
    options.site = QStringLiteral("north");
    TestClock clock;
    MonitorSession session{Environment{}, clock, std::make_unique<FakeLink>()};
    MqttPublisher publisher(session, options);
    publisher.setQueueLimit(3);
    std::vector<qint64> dropped;
    QObject::connect(&publisher, &MqttPublisher::callsDropped, [&](qint64 count) { dropped.push_back(count); });
    publisher.start();

    for (int second = 0; second < 7; ++second) {
        const QDateTime at(QDate(2026, 12, 15), QTime(11, 0, second));
        emit session.callFinished(
            CallRecord::fromFinished(FinishedCall{second % 8, at, at.addSecs(3), 3, QStringLiteral("0301")}, "Fax"));
    }
    // 7 calls less the 3 that fit makes 4, settled before the broker is up.
    EXPECT_EQ(publisher.droppedCalls(), 4);
    QString why;
    ASSERT_TRUE(broker.start(&why)) << why.toStdString();
    QDeadlineTimer deadline(60000);
    // The test runs no event loop of its own, so events are handled by hand until the count
    // arrives; the deadline turns a connection that never comes into a failed check instead of a
    // hang.
    while (dropped.empty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(dropped, std::vector<qint64>{4});
    EXPECT_EQ(publisher.queuedCalls(), 0);
    publisher.finish(5000);
    EXPECT_EQ(dropped, std::vector<qint64>{4}) << "not told again at the end";
}

} // namespace
