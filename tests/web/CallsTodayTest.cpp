// "Calls today" across midnight, on the page and on MQTT: the session on a real pty with
// the simulated exchange behind it and the day in the test's hand, the web view's state
// and the MQTT publisher on a real mosquitto. A call counts on the day it began, the same
// on both.

#include "LiveState.h"
#include "MonitorSession.h"
#include "MosquittoBroker.h"
#include "MqttProbe.h"
#include "MqttPublisher.h"
#include "OrdelExchange.h"
#include "SimBytes.h"
#include "TempDir.h"
#include "TestClock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

namespace fr = ordelsim::frames;

const QDate Day1(2026, 12, 15);
const QDate Day2(2026, 12, 16);

// The event loop runs (the link, the 200 ms cycle, MQTT) until the condition holds.
template <typename Condition> bool eventually(Condition condition, int ms = 20000)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

QJsonObject objectOf(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

class CallsToday : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (MosquittoBroker::program().isEmpty())
            GTEST_SKIP() << "mosquitto is not installed: apt-get install mosquitto";
        QString why;
        ASSERT_TRUE(broker.start(&why)) << why.toStdString();
        probe = std::make_unique<MqttProbe>(broker.port());
        ASSERT_TRUE(probe->subscribe({QStringLiteral("daverur/#")}));

        exchange = ordelsim::Exchange::createPty();
        m_previousDir = QDir::currentPath();
        QDir::setCurrent(cwd.path());
        Environment env;
        env.configDir = config.path();
        env.currentDir = cwd.path();
        env.executableBaseName = QStringLiteral("daverurd");
        env.serialDevice = QString::fromStdString(exchange->devicePath());
        env.diagAccessCode = Environment::DefaultDiagAccessCode;
        env.locale = QLocale::c();
        QFile settings(config.file(QStringLiteral("ordel3.ini")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("#\r\n[Settings]\r\nPORT=COM2:\r\nRDELAY=1\r\nWDELAY=1\r\n[Basics]\r\nLANG=GERMAN\r\n"
                       "[Devices]\r\nDEVICE-0;=Empfang\r\nDEVICE-1;=Chef\r\nDEVICE-2;=Fax\r\n"
                       "[Version]\r\nVERSION=3.02 '95\r\n[End]\r\n");
        settings.close();

        clock.set(QDateTime(Day1, QTime(23, 50, 0)));
        session = std::make_unique<MonitorSession>(env, clock);
        page = std::make_unique<LiveState>(*session, clock);
        QObject::connect(page.get(), &LiveState::event, [this](const QByteArray &type, const QByteArray &data) {
            if (type == "call")
                pushedCalls << objectOf(data);
        });
        MqttOptions mqttOptions;
        mqttOptions.host = QStringLiteral("127.0.0.1");
        mqttOptions.port = broker.port();
        mqttOptions.site = QStringLiteral("office");
        mqtt = std::make_unique<MqttPublisher>(*session, mqttOptions);

        MonitorSession::Options options;
        options.linePolicy = MonitorSession::LinePolicy::WaitForLine;
        options.captureAtStart = true;
        options.reading = MonitorSession::Reading::OnArrival;
        ASSERT_TRUE(session->start(options).ok());
        ASSERT_TRUE(eventually([&] { return session->state() == MonitorSession::State::Up; }));
        ASSERT_TRUE(exchange->waitForDiagMode(true, 10s));
        mqtt->start();
        ASSERT_TRUE(eventually([&] { return mqtt->client().isConnected(); }));
    }

    void TearDown() override
    {
        if (mqtt)
            mqtt->finish(2000);
        mqtt.reset();
        page.reset();
        if (session)
            session->stopCycle();
        session.reset();
        if (!m_previousDir.isEmpty())
            QDir::setCurrent(m_previousDir);
    }

    // A call on row 1 (extension 22) from one moment to another, its events sent when the
    // clock shows them and taken in by the session before the clock moves on.
    void call(const QDateTime &from, const QDateTime &to, const char *digit)
    {
        const int calls = static_cast<int>(pushedCalls.size());
        clock.set(from);
        ASSERT_TRUE(exchange->sendEvent(fr::attach(3, 1)));
        ASSERT_TRUE(exchange->sendEvent(fr::hook(1, 1)));
        ASSERT_TRUE(exchange->sendEvent(fr::digit(1, QString::fromLatin1(digit).toInt(), false)));
        ASSERT_TRUE(eventually([&] { return session->extension(1).digits == QString::fromLatin1(digit); }));
        clock.set(to);
        ASSERT_TRUE(exchange->sendEvent(fr::hook(1, 0)));
        ASSERT_TRUE(exchange->sendEvent(fr::release(3, 1)));
        ASSERT_TRUE(eventually([&] { return static_cast<int>(pushedCalls.size()) == calls + 1; }));
    }

    // What the page shows: /api/state's today.
    QJsonObject pageToday() const { return objectOf(page->snapshot()).value("today").toObject(); }

    // MQTT's retained count, once it says `count` for `date`.
    bool mqttSays(const QDate &date, int count) const
    {
        return probe->waitFor([&](const std::vector<MqttProbe::Message> &messages) {
            for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
                if (it->topic != QLatin1String("daverur/office/calls_today"))
                    continue;
                const QJsonObject o = objectOf(it->payload);
                return o.value("date").toString() == date.toString(Qt::ISODate) && o.value("count").toInt() == count;
            }
            return false;
        });
    }

    MosquittoBroker broker;
    std::unique_ptr<MqttProbe> probe;
    std::unique_ptr<ordelsim::Exchange> exchange;
    TempDir cwd;
    TempDir config;
    TestClock clock;
    std::unique_ptr<MonitorSession> session;
    std::unique_ptr<LiveState> page;
    std::unique_ptr<MqttPublisher> mqtt;
    QList<QJsonObject> pushedCalls;
    QString m_previousDir;
};

TEST_F(CallsToday, ACallAcrossMidnightCountsForTheDayItBeganOnThePageAndOnMqtt)
{
    call(QDateTime(Day1, QTime(23, 55, 0)), QDateTime(Day1, QTime(23, 56, 0)), "1");
    EXPECT_EQ(pageToday().value("call_count").toInt(), 1);
    EXPECT_TRUE(mqttSays(Day1, 1));

    // From 23:59:50 to 00:00:20: a call of the day before.
    call(QDateTime(Day1, QTime(23, 59, 50)), QDateTime(Day2, QTime(0, 0, 20)), "2");
    EXPECT_EQ(pageToday().value("date").toString(), "2026-12-16");
    EXPECT_EQ(pageToday().value("call_count").toInt(), 0);
    EXPECT_TRUE(pageToday().value("calls").toArray().isEmpty());
    EXPECT_TRUE(mqttSays(Day2, 0));
    // It went out all the same, as a call of the day it began.
    EXPECT_EQ(pushedCalls.last().value("start").toString().left(10), "2026-12-15");
    EXPECT_EQ(pushedCalls.last().value("today").toObject().value("call_count").toInt(), 0);
    ASSERT_TRUE(probe->waitFor([](const std::vector<MqttProbe::Message> &messages) {
        return std::count_if(messages.begin(), messages.end(), [](const MqttProbe::Message &m) {
                   return m.topic == QLatin1String("daverur/office/call");
               }) == 2;
    }));
    // The new day's file has its line, dated by the start.
    EXPECT_TRUE(cwd.read("16-12-26.log").contains("22  Chef            15.12.26  23:59:50  00:00:30  2"));

    call(QDateTime(Day2, QTime(0, 1, 0)), QDateTime(Day2, QTime(0, 1, 30)), "3");
    EXPECT_EQ(pageToday().value("call_count").toInt(), 1);
    EXPECT_EQ(pageToday().value("calls").toArray().at(0).toObject().value("id").toString(), "20261216T000100-22");
    EXPECT_TRUE(mqttSays(Day2, 1));
}

} // namespace
