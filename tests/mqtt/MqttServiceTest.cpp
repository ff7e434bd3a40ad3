// daverurd on a real broker: Debian's mosquitto on a free loopback port, the simulated
// exchange on a pty, and an independent subscriber on libmosquitto that checks what a hub
// would get against the lines of the capture file.

#include "CapturedCallLines.h"
#include "ExpectedCapture.h"
#include "MosquittoBroker.h"
#include "MqttProbe.h"
#include "OrdelExchange.h"
#include "ProgramProcess.h"
#include "TempDir.h"
#include "Scenario.h"
#include "SchemaCheck.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Messages = std::vector<MqttProbe::Message>;

// Malformed or empty input makes no error here: fromJson() then gives a null document and object()
// an empty object. A broken payload therefore shows up in the callers as missing keys, empty
// strings or zeros, which their comparisons reject.
QJsonObject json(const QByteArray &payload)
{
    return QJsonDocument::fromJson(payload).object();
}

// One office: a simulated exchange and the daverurd that watches it.
class Office {
public:
    // The parameter hides the member of the same name, so inside the body site is the moved-from
    // parameter; use this->site if the body ever needs the value. The exchange has to exist before
    // prepareService(), which takes the path of its pty.
    explicit Office(QString site) : site(std::move(site))
    {
        ordelsim::Options options;
        options.pacing = ordelsim::Pacing::Flood;
        exchange = ordelsim::Exchange::createPty(options);
        daverurd.prepareService(QString::fromStdString(exchange->devicePath()));
        // Settings in the environment of whoever runs the tests would otherwise reach daverurd and
        // change the broker or the login. A test that needs one of these variables sets it after
        // the constructor, as BrokerTrouble does with the user and password.
        for (const char *name : {"DAVERUR_MQTT_URL", "DAVERUR_MQTT_SITE", "DAVERUR_MQTT_USER", "DAVERUR_MQTT_PASSWORD",
                                 "DAVERUR_MQTT_PASSWORD_FILE", "DAVERUR_MQTT_CA_FILE"})
            daverurd.unsetEnvironment(QString::fromLatin1(name));
    }

    // May be called again on the same Office once the first run has ended, as MqttRestart does.
    // Both runs then get the same capture directory and site, so the second finds the files the
    // first left behind. The extra arguments go after the common ones.
    bool start(const QString &url, QStringList more = {})
    {
        return daverurd.start(QStringList{QStringLiteral("--capture-dir"), captureDir(), QStringLiteral("--mqtt"), url,
                                          QStringLiteral("--mqtt-site"), site}
                              + more);
    }

    QString captureDir() const { return daverurd.cwd.file(QStringLiteral("captures")); }
    QString callTopic() const { return QStringLiteral("daverur/%1/call").arg(site); }
    // Looks through the whole text gathered so far, not just what is new. A message that an
    // earlier step or run already caused matches at once, so a test that waits for a repeat has to
    // count occurrences instead.
    bool journalSays(const QString &text) { return daverurd.standardError().contains(text); }

    QStringList capturedCalls() const { return capturedCallLines(captureDir()); }

    // Counts the output lines that start with an extension from 21 to 28 and two spaces: "22
    // Chef" counts, "29  Chef" and "2 calls" do not. The number covers the output so far, so
    // callers compare it with an earlier reading.
    qsizetype printedCalls()
    {
        return daverurd.standardOutput().split(u'\n').filter(QRegularExpression(QStringLiteral("^2[1-8]  "))).size();
    }

    // Plays calls of the office day; how many of them dial (and so make a capture line).
    qsizetype runDay(ordelsim::OfficeDay &day, int calls)
    {
        ordelsim::RunOptions run;
        run.timeScale = 0;
        const ordelsim::RunResult result = ordelsim::runScenario(*exchange, day.nextCalls(calls), run);
        // An EXPECT and not an ASSERT, because the fatal macros return without a value and cannot
        // stand in a function that returns one.
        EXPECT_EQ(result.status, ordelsim::RunResult::Status::Finished);
        // A call with no digits, or with "-" for them, makes no capture line and is left out.
        // Three calls with the digits "0123", "-" and "" give 1, and that is the number of lines
        // to wait for.
        return std::count_if(result.calls.begin(), result.calls.end(), [](const ordelsim::PlayedCall &call) {
            return !call.digits.empty() && call.digits != "-";
        });
    }

    // Plays calls of the office day and waits until daverurd has printed them all.
    qsizetype play(ordelsim::OfficeDay &day, int calls)
    {
        // Read before the calls are played, since daverurd prints while the exchange is still
        // sending. With 12 lines printed before and 5 of 6 new calls dialled, the wait below is
        // for 17.
        const qsizetype before = printedCalls();
        const qsizetype dialled = runDay(day, calls);
        EXPECT_TRUE(waitUntilPrinted(before + dialled)) << daverurd.standardError().toStdString();
        return dialled;
    }

    // Says only that daverurd has printed the calls. Whether the broker has them is a separate
    // wait, which is what lets the tests play calls while the broker is down.
    bool waitUntilPrinted(qsizetype calls)
    {
        return daverurd.waitUntil([&] { return printedCalls() >= calls; });
    }

    // True only if the program ends within 15 seconds, by itself and with status 0. The order
    // matters: an exit code means something only once the process has ended and was not killed by
    // a signal.
    bool endWithSigterm()
    {
        daverurd.signal(SIGTERM);
        return daverurd.waitForEnd(15000) && daverurd.endedNormally() && daverurd.exitCode() == 0;
    }

    // Goes both into --mqtt-site and into callTopic(), so the topic a test listens on matches the
    // one daverurd is told to use.
    QString site;
    // Declared before daverurd and so destroyed after it: the pty stays open for as long as the
    // process object exists.
    std::unique_ptr<ordelsim::Exchange> exchange;
    ProgramProcess daverurd{QStringLiteral(DAVERURD_PROGRAM)};
};

// The capture lines the call messages stand for, written with printf's padding: the
// messages must carry everything their lines carry, and the end must follow from them.
QStringList linesOfCallMessages(const Messages &messages)
{
    QStringList lines;
    for (const MqttProbe::Message &message : messages) {
        const QJsonObject call = json(message.payload);
        // The start is read as an instant and turned into local time further down, because the
        // capture lines are compared in local time. The end is checked as an instant too, so a
        // different way of writing the offset would not matter.
        const QDateTime start = QDateTime::fromString(call[QStringLiteral("start")].toString(), Qt::ISODate);
        const qint64 seconds = call[QStringLiteral("duration_seconds")].toInteger();
        EXPECT_EQ(QDateTime::fromString(call[QStringLiteral("end")].toString(), Qt::ISODate), start.addSecs(seconds))
            << message.payload.toStdString();
        // expectedCallLine() takes the row counted from zero, so extension 21 becomes 0 and 28
        // becomes 7.
        lines << expectedCallLine(call[QStringLiteral("extension")].toInt() - 21,
                                  call[QStringLiteral("description")].toString(), start.toLocalTime(), seconds,
                                  call[QStringLiteral("digits")].toString());
    }
    return lines;
}

// Keeps the order of arrival and the duplicates, which noneTwice() and the counting in
// expectEachCallOnce() rely on. A message without an id adds an empty string.
QStringList idsOf(const Messages &messages)
{
    QStringList ids;
    for (const MqttProbe::Message &message : messages)
        ids << json(message.payload)[QStringLiteral("id")].toString();
    return ids;
}

// A set drops repeats, so the sizes agree only when the ids are distinct: a, b, a gives 2 against
// 3. An empty list passes, so callers have to check separately that there were calls at all.
bool noneTwice(const QStringList &ids)
{
    return std::set<QString>(ids.begin(), ids.end()).size() == static_cast<std::size_t>(ids.size());
}

// The calls once each, by id, in the order they first arrived; a call sent again (the
// same id) must be the same message.
Messages onceById(const Messages &messages)
{
    Messages once;
    std::map<QString, QByteArray> seen;
    for (const MqttProbe::Message &message : messages) {
        const QString id = json(message.payload)[QStringLiteral("id")].toString();
        // emplace() leaves an existing entry alone and returns it, so the first payload stays the
        // reference for later copies. For the ids A, B, A the result is A, B, and the second A is
        // compared with the first.
        const auto [first, isNew] = seen.emplace(id, message.payload);
        if (isNew) {
            once.push_back(message);
        } else {
            EXPECT_EQ(first->second, message.payload) << "sent again with the same id, but not the same";
        }
    }
    return once;
}

class MqttService : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A missing broker program skips the test, while a broker that is installed but does not
        // start fails it. In both cases gtest does not run the test body, so the bodies can count
        // on a running broker.
        if (MosquittoBroker::program().isEmpty())
            GTEST_SKIP() << "mosquitto is not installed: apt-get install mosquitto mosquitto-clients";
        QString why;
        ASSERT_TRUE(broker.start(&why)) << why.toStdString();
    }

    // Builds a condition for waitUntil(), which asks it repeatedly. It counts messages, copies
    // included, so it suits tests in which the connection stays up. The probe must have been
    // created before the condition is first asked.
    auto callsReach(const QString &topic, qsizetype count)
    {
        return [this, topic, count] { return static_cast<qsizetype>(probe->messagesOn(topic).size()) >= count; };
    }

    // A hub that the broker keeps a session for, subscribed to the office's calls, and
    // the office publishing.
    void startWithHub(Office &office)
    {
        // The hub subscribes before daverurd starts: call messages are not retained, so one
        // published before the subscription would never reach it. The persistent session makes the
        // broker remember the subscription while the hub is not connected.
        probe = std::make_unique<MqttProbe>(broker.port(), QStringLiteral("hub"), true);
        ASSERT_TRUE(probe->subscribe({office.callTopic()}));
        ASSERT_TRUE(office.start(broker.url()));
        ASSERT_TRUE(office.daverurd.waitUntil([&] { return office.journalSays(QStringLiteral("MQTT: connected to")); }))
            << office.daverurd.standardError().toStdString();
    }

    // Like callsReach(), but counts ids and not messages. After a reconnect a call may come twice:
    // 12 calls with one sent again are 13 messages, and counting those would end the wait one call
    // too early.
    auto distinctCallsReach(const Office &office, qsizetype count)
    {
        return [this, topic = office.callTopic(), count] {
            return static_cast<qsizetype>(onceById(probe->messagesOn(topic)).size()) >= count;
        };
    }

    // Calls of the office day reach the hub, then the broker goes away and daverurd has
    // noticed: how many were delivered, and their ids.
    struct Cut {
        // The number of calls that dialled and had reached the hub before the broker was stopped.
        qsizetype before = 0;
        QStringList sentBeforeTheCut;
    };
    // The result goes out through a pointer because the ASSERT macros need a function that returns
    // void. They leave just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as
    // well.
    void deliverThenStopTheBroker(Office &office, ordelsim::OfficeDay &day, int calls, Cut *cut)
    {
        cut->before = office.play(day, calls);
        // The broker must not stop before the hub has these calls, or the number in before would
        // not be what was delivered.
        ASSERT_TRUE(office.daverurd.waitUntil(distinctCallsReach(office, cut->before)));
        // Read while the broker still runs. These ids are the only ones that expectEachCallOnce()
        // later allows to appear twice.
        cut->sentBeforeTheCut = idsOf(probe->messagesOn(office.callTopic()));
        broker.stop();
        // Without this wait the next calls could be played before daverurd has noticed the loss,
        // and the test would no longer be about calls made while the broker is known to be away.
        ASSERT_TRUE(office.daverurd.waitUntil([&] { return office.journalSays(QStringLiteral("trying again")); }))
            << office.daverurd.standardError().toStdString();
    }

    // Each call once by its id, in the capture file's order. Only a call that was on its
    // way when the broker went can come twice (QoS 1: the broker may have taken it
    // without its acknowledgement reaching daverurd); the id tells the copy.
    void expectEachCallOnce(const Office &office, const QStringList &sentBeforeTheCut)
    {
        const Messages calls = probe->messagesOn(office.callTopic());
        // Comparing the whole lists checks content, number and order together: a lost call, an
        // extra one or two swapped ones all make them differ.
        EXPECT_EQ(linesOfCallMessages(onceById(calls)), office.capturedCalls());
        std::map<QString, int> times;
        for (const QString &id : idsOf(calls))
            ++times[id];
        // A second look at the same messages, since onceById() has hidden the copies. If the hub
        // had A and B before the cut, then A, B, A, C passes, while A, B, C, C fails on C.
        for (const auto &[id, count] : times) {
            if (count > 1) {
                EXPECT_TRUE(sentBeforeTheCut.contains(id)) << id.toStdString() << " came " << count << " times";
            }
        }
    }

    MosquittoBroker broker;
    // Null until a test or startWithHub() creates it, because the tests need different kinds of
    // client. Declared after the broker, so it is destroyed while the broker object still exists.
    std::unique_ptr<MqttProbe> probe;
};

TEST_F(MqttService, AnOfficeDayReachesTheBrokerAsTheCaptureFileHasIt)
{
    probe = std::make_unique<MqttProbe>(broker.port());
    // Subscribed before the office starts, so that the probe sees the passing states as well as
    // the last ones. The discovery topics are included for the renaming further down.
    ASSERT_TRUE(probe->subscribe({QStringLiteral("daverur/#"), QStringLiteral("homeassistant/#")}));
    Office office(QStringLiteral("office"));
    ASSERT_TRUE(office.start(broker.url()));
    // The line is up once daverurd has seen its switch through, not when the exchange has.
    ASSERT_TRUE(office.daverurd.waitUntil([&] {
        return office.journalSays(QStringLiteral("MQTT: connected to"))
               && office.journalSays(QStringLiteral("diagnostic mode on"));
    })) << office.daverurd.standardError().toStdString();

    ordelsim::OfficeDay day(7);
    const qsizetype calls = office.play(day, 30);
    // Guards against a day in which hardly anyone dials: the comparisons below would then pass
    // while proving little.
    ASSERT_GT(calls, 10);
    ASSERT_TRUE(office.daverurd.waitUntil(callsReach(office.callTopic(), calls)));
    const Messages callMessages = probe->messagesOn(office.callTopic());
    // Compared without onceById(): the connection was never cut here, so even a harmless second
    // copy is a failure.
    EXPECT_EQ(linesOfCallMessages(callMessages), office.capturedCalls());
    EXPECT_TRUE(noneTwice(idsOf(callMessages)));
    QByteArray callPayloads;
    for (const MqttProbe::Message &message : callMessages) {
        EXPECT_EQ(message.qos, 1);
        EXPECT_FALSE(message.retained);
        // QJsonObject::keys() returns the keys sorted, so the expected list has to be
        // alphabetical. A key too many fails just like a missing one.
        EXPECT_EQ(json(message.payload).keys(), QStringList({"description", "digits", "duration_seconds", "end",
                                                             "extension", "id", "site", "start"}));
        EXPECT_EQ(json(message.payload)[QStringLiteral("site")], QStringLiteral("office"));
        callPayloads += message.payload + '\n';
    }
    EXPECT_EQ(schemaFailures("call.schema.json", callPayloads, true), QString());

    // Every handset is down at the end of the day; each row's last state says so.
    ASSERT_TRUE(office.daverurd.waitUntil([&] {
        // Returning false makes waitUntil() ask again later. An extension with no message yet
        // counts as not idle, and back() is the latest state since messages are kept in order of
        // arrival.
        for (int extension = 21; extension <= 28; ++extension) {
            const Messages states = probe->messagesOn(QStringLiteral("daverur/office/extension/%1").arg(extension));
            if (states.empty() || json(states.back().payload)[QStringLiteral("state")] != QStringLiteral("idle"))
                return false;
        }
        return true;
    }));

    // Asks the broker afresh, as a client that connects now would, and so shows what was published
    // with the retain flag. The probe's own messages cannot show that. Further down at() throws
    // for a topic with nothing retained, which gtest reports as a failure.
    const std::map<QString, QByteArray> retained =
        MqttProbe::retained(broker.port(), {QStringLiteral("daverur/office/#"), QStringLiteral("homeassistant/#")});
    EXPECT_EQ(retained.at(QStringLiteral("daverur/office/status")), QByteArrayLiteral("online"));
    EXPECT_EQ(json(retained.at(QStringLiteral("daverur/office/line")))[QStringLiteral("state")], QStringLiteral("up"));
    EXPECT_EQ(json(retained.at(QStringLiteral("daverur/office/calls_today")))[QStringLiteral("count")], calls);
    const QJsonObject chef = json(retained.at(QStringLiteral("daverur/office/extension/22")));
    EXPECT_EQ(chef[QStringLiteral("description")], QStringLiteral("Chef"));
    EXPECT_EQ(chef[QStringLiteral("state")], QStringLiteral("idle"));
    // The day the calls began, which the count is of.
    EXPECT_EQ(json(retained.at(QStringLiteral("daverur/office/calls_today")))[QStringLiteral("date")],
              json(callMessages.front().payload)[QStringLiteral("start")].toString().left(10));
    // Every payload against its published schema, by a real validator.
    QByteArray rows;
    QByteArray rowStates;
    for (int extension = 21; extension <= 28; ++extension) {
        // The retained row and the rows seen in passing are both checked, one JSON object per
        // line, so a state that lasted only during a call has to fit the schema too.
        rows += retained.at(QStringLiteral("daverur/office/extension/%1").arg(extension)) + '\n';
        for (const MqttProbe::Message &m : probe->messagesOn(QStringLiteral("daverur/office/extension/%1").arg(extension)))
            rowStates += m.payload + '\n';
    }
    EXPECT_EQ(schemaFailures("row.schema.json", rows + rowStates, true), QString());
    QByteArray lines;
    for (const MqttProbe::Message &m : probe->messagesOn(QStringLiteral("daverur/office/line")))
        lines += m.payload + '\n';
    EXPECT_EQ(schemaFailures("line.schema.json", lines, true), QString());
    QByteArray counts;
    for (const MqttProbe::Message &m : probe->messagesOn(QStringLiteral("daverur/office/calls_today")))
        counts += m.payload + '\n';
    EXPECT_EQ(schemaFailures("calls-today.schema.json", counts, true), QString());
    EXPECT_FALSE(retained.count(office.callTopic())) << "calls are not retained";

    // Discovery: ten entities of one device, each reading a key that its state topic's
    // retained JSON has.
    int configs = 0;
    // A set, so its size at the end shows whether two entities share an id; the number of configs
    // alone would not.
    std::set<QString> uniqueIds;
    for (const auto &[topic, payload] : retained) {
        if (!topic.startsWith(QStringLiteral("homeassistant/")))
            continue;
        SCOPED_TRACE(topic.toStdString());
        ++configs;
        QJsonParseError error;
        const QJsonObject config = QJsonDocument::fromJson(payload, &error).object();
        // Fatal, because the checks below would only repeat the same failure on an empty object.
        ASSERT_EQ(error.error, QJsonParseError::NoError);
        EXPECT_FALSE(config[QStringLiteral("name")].toString().isEmpty());
        uniqueIds.insert(config[QStringLiteral("unique_id")].toString());
        EXPECT_EQ(config[QStringLiteral("device")][QStringLiteral("identifiers")].toArray(),
                  QJsonArray{QStringLiteral("daverur_office")});
        EXPECT_EQ(config[QStringLiteral("availability_topic")], QStringLiteral("daverur/office/status"));
        const QString stateTopic = config[QStringLiteral("state_topic")].toString();
        // Fatal as well: the at() below would throw for a state topic that has nothing retained.
        ASSERT_TRUE(retained.count(stateTopic)) << stateTopic.toStdString();
        // Takes the key out of the template: "{{ value_json.state }}" gives "state". If the
        // template does not match, captured() gives an empty string, which the contains() below
        // turns into a failure.
        const QString key = QRegularExpression(QStringLiteral("value_json\\.(\\w+)"))
                                .match(config[QStringLiteral("value_template")].toString())
                                .captured(1);
        EXPECT_TRUE(json(retained.at(stateTopic)).contains(key)) << key.toStdString();
    }
    EXPECT_EQ(configs, 10);
    EXPECT_EQ(uniqueIds.size(), 10u);

    // Settings read again: the extension's state and its entity's name follow the new
    // description.
    QByteArray renamed = ProgramProcess::shortDelaySettings();
    // The description of device 2 belongs to extension 23, as the devices count from 0 at
    // extension 21. If the settings text ever loses this exact entry, replace() changes nothing
    // and the wait below runs out.
    renamed.replace("DEVICE-2;=Fax", "DEVICE-2;=Telefax");
    // The file is written before the signal, since SIGHUP is what makes daverurd read it again.
    office.daverurd.writeSettings(renamed);
    office.daverurd.signal(SIGHUP);
    // The probe's messages are looked through from the start each time, and the two flags are
    // gathered with |=, so the state and the discovery message may arrive in either order.
    ASSERT_TRUE(probe->waitFor([](const Messages &messages) {
        bool state = false;
        bool name = false;
        for (const MqttProbe::Message &message : messages) {
            state |= message.topic == QLatin1String("daverur/office/extension/23")
                     && json(message.payload)[QStringLiteral("description")] == QStringLiteral("Telefax");
            name |= message.topic == QLatin1String("homeassistant/sensor/daverur_office/extension_23/config")
                    && json(message.payload)[QStringLiteral("name")] == QStringLiteral("23 Telefax");
        }
        return state && name;
    }));

    // Killed without a chance to say goodbye: the broker publishes the will.
    office.daverurd.signal(SIGKILL);
    ASSERT_TRUE(probe->waitFor([](const Messages &messages) {
        // The will has to be the last message on either subscribed tree, not just present
        // somewhere: a dead process can publish nothing after it.
        return !messages.empty() && messages.back().topic == QLatin1String("daverur/office/status")
               && messages.back().payload == "offline";
    }));
    // The will must be retained too. Otherwise a client that connects later would still find the
    // "online" seen above.
    EXPECT_EQ(MqttProbe::retained(broker.port(), {QStringLiteral("daverur/office/status")})
                  .at(QStringLiteral("daverur/office/status")),
              QByteArrayLiteral("offline"));
}

TEST_F(MqttService, CallsWaitWhileTheBrokerIsAwayAndArriveInOrderOnce)
{
    Office office(QStringLiteral("office"));
    startWithHub(office);
    ordelsim::OfficeDay day(11);
    Cut cut;
    // A failed ASSERT in the helper returns from the helper alone; this macro makes the test stop
    // there too.
    ASSERT_NO_FATAL_FAILURE(deliverThenStopTheBroker(office, day, 12, &cut));
    const qsizetype before = cut.before;
    // play() returns once the calls are printed, so this also shows that the capture goes on with
    // no broker to talk to.
    const qsizetype during = office.play(day, 12);
    ASSERT_GT(during, 3);
    // With the broker stopped the hub can have received nothing new, so the number has to be the
    // one from before the cut.
    EXPECT_EQ(static_cast<qsizetype>(onceById(probe->messagesOn(office.callTopic())).size()), before);

    QString why;
    // daverurd still has the URL it was started with, so the broker has to come back on the same
    // port.
    ASSERT_TRUE(broker.start(&why)) << why.toStdString();
    ASSERT_TRUE(office.daverurd.waitUntil(distinctCallsReach(office, before + during), 60000))
        << office.daverurd.standardError().toStdString();
    EXPECT_TRUE(office.journalSays(QStringLiteral("MQTT: connected again to")));
    // Calls made after the reconnect have to follow those that waited. The order is checked
    // against the capture file at the end.
    const qsizetype after = office.play(day, 6);
    ASSERT_TRUE(office.daverurd.waitUntil(distinctCallsReach(office, before + during + after)));

    expectEachCallOnce(office, cut.sentBeforeTheCut);
    EXPECT_TRUE(office.endWithSigterm());
}

struct RestartCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char *name;
    int signal;
};

class MqttRestart : public MqttService, public ::testing::WithParamInterface<RestartCase> {};

// The broker goes away, and daverurd is stopped or killed and started again before it is
// back (a restart by systemd, an update, a crash): the calls that were waiting for the
// broker are in the capture file, and the new run sends them, with the ids and the
// messages they had, before its own. A hub with a persistent session sees every call of
// the capture file once by id, in the file's order.
TEST_P(MqttRestart, CallsThatWaitedForTheBrokerAreSentAfterIt)
{
    Office office(QStringLiteral("office"));
    startWithHub(office);

    ordelsim::OfficeDay day(17);
    Cut cut;
    ASSERT_NO_FATAL_FAILURE(deliverThenStopTheBroker(office, day, 8, &cut));
    const qsizetype before = cut.before;
    const qsizetype during = office.play(day, 10);
    ASSERT_GT(during, 3);

    office.daverurd.signal(GetParam().signal);
    ASSERT_TRUE(office.daverurd.waitForEnd(15000));
    // SIGKILL leaves the program no chance to end normally, so the exit is checked for SIGTERM
    // only.
    if (GetParam().signal == SIGTERM) {
        EXPECT_TRUE(office.daverurd.endedNormally());
        EXPECT_EQ(office.daverurd.exitCode(), 0);
    }
    // The broker is still down here: the new run has to start without it and find the waiting
    // calls in the capture files by itself.
    ASSERT_TRUE(office.start(broker.url()));
    // As many as were played meanwhile, and the last ones before if their acknowledgement
    // was on its way when the broker went.
    const QRegularExpression backlog(
        QStringLiteral("MQTT: (\\d+) calls of the capture files had not reached the broker"));
    // The first run has already written "diagnostic mode on" into the same text, so a plain search
    // would match at once. The second occurrence shows that the new run has switched the exchange
    // over and can take calls.
    ASSERT_TRUE(office.daverurd.waitUntil([&] {
        return office.daverurd.standardError().contains(backlog)
               && office.daverurd.standardError().count(QStringLiteral("diagnostic mode on")) == 2;
    })) << office.daverurd.standardError().toStdString();
    // At least, not exactly: if 7 calls were played during the gap and the acknowledgement of one
    // earlier call was lost, the journal says 8.
    EXPECT_GE(backlog.match(office.daverurd.standardError()).captured(1).toInt(), during);
    // Played while the older calls are still waiting, so that the final comparison shows whether
    // the new run's own calls stay behind them.
    const qsizetype after = office.play(day, 6);

    QString why;
    ASSERT_TRUE(broker.start(&why)) << why.toStdString();
    ASSERT_TRUE(office.daverurd.waitUntil(distinctCallsReach(office, before + during + after), 60000))
        << office.daverurd.standardError().toStdString();

    expectEachCallOnce(office, cut.sentBeforeTheCut);
    EXPECT_TRUE(office.endWithSigterm());
}

INSTANTIATE_TEST_SUITE_P(Ways, MqttRestart,
                         ::testing::Values(RestartCase{"Stopped", SIGTERM}, RestartCase{"Killed", SIGKILL}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MqttService, TwoSitesOnOneBrokerEachDeliverTheirWholeDay)
{
    probe = std::make_unique<MqttProbe>(broker.port());
    // The + stands for exactly one topic level, so one subscription covers both sites and would
    // also show a call published under a third name.
    ASSERT_TRUE(probe->subscribe({QStringLiteral("daverur/+/call")}));
    Office north(QStringLiteral("north"));
    Office south(QStringLiteral("south"));
    for (Office *office : {&north, &south}) {
        ASSERT_TRUE(office->start(broker.url()));
        ASSERT_TRUE(office->daverurd.waitUntil([&] { return office->journalSays(QStringLiteral("MQTT: connected")); }))
            << office->daverurd.standardError().toStdString();
    }
    // Both days at once, each exchange from its own thread.
    qsizetype northCalls = 0;
    // runDay() and not play(): the thread drives only the exchange, and waiting on daverurd stays
    // with the main thread. northCalls is written in the thread and read only after join(), so it
    // needs no lock.
    std::thread northDay([&] {
        ordelsim::OfficeDay day(21);
        northCalls = north.runDay(day, 25);
    });
    ordelsim::OfficeDay southDay(22);
    const qsizetype southCalls = south.runDay(southDay, 25);
    northDay.join();
    ASSERT_TRUE(north.waitUntilPrinted(northCalls));
    ASSERT_TRUE(south.waitUntilPrinted(southCalls));

    for (Office *office : {&north, &south}) {
        SCOPED_TRACE(office->site.toStdString());
        const qsizetype captured = office->capturedCalls().size();
        ASSERT_TRUE(office->daverurd.waitUntil([&] {
            return static_cast<qsizetype>(probe->messagesOn(office->callTopic()).size()) >= captured;
        }));
        EXPECT_EQ(linesOfCallMessages(probe->messagesOn(office->callTopic())), office->capturedCalls());
        // An id is one site's: the other site may have a call of the same second and
        // extension.
        EXPECT_TRUE(noneTwice(idsOf(probe->messagesOn(office->callTopic()))));
    }
    EXPECT_EQ(north.capturedCalls().size(), northCalls);
    EXPECT_EQ(south.capturedCalls().size(), southCalls);
    // The sum leaves no room for stray messages: one under another site's name would match the
    // subscription and make the total too large.
    EXPECT_EQ(probe->messages().size(), north.capturedCalls().size() + south.capturedCalls().size());
}

TEST_F(MqttService, ARemovedSiteLeavesNothingOnTheBroker)
{
    Office office(QStringLiteral("gone"));
    ASSERT_TRUE(office.start(broker.url()));
    const QStringList siteTopics{QStringLiteral("daverur/gone/#"), QStringLiteral("homeassistant/+/daverur_gone/#")};
    // 21 is ten discovery messages plus eleven topics of the site: status, line, calls_today and
    // the eight extensions. Waiting for the full number means that the removal later has the
    // complete set to clear.
    ASSERT_TRUE(office.daverurd.waitUntil([&] { return MqttProbe::retained(broker.port(), siteTopics).size() == 21; }))
        << office.daverurd.standardError().toStdString();
    // Ended before the removal, so that no running daverurd can publish the topics again while
    // they are being cleared.
    ASSERT_TRUE(office.endWithSigterm());
    // A clean end says so itself.
    EXPECT_EQ(MqttProbe::retained(broker.port(), {QStringLiteral("daverur/gone/status")})
                  .at(QStringLiteral("daverur/gone/status")),
              QByteArrayLiteral("offline"));

    // Another site's retained messages stay.
    MqttProbe other(broker.port());
    // Named like the removed site's topics except for the site itself, so a removal that matched
    // too widely, say on "daverur_" alone, would be caught. The last argument makes the message
    // retained.
    ASSERT_TRUE(other.publish(QStringLiteral("homeassistant/sensor/daverur_kept/line/config"), "{}", true));
    ASSERT_TRUE(other.publish(QStringLiteral("daverur/kept/status"), "online", true));

    ProgramProcess removal{QStringLiteral(DAVERURD_PROGRAM)};
    removal.unsetEnvironment(QStringLiteral("DAVERUR_MQTT_URL"));
    ASSERT_TRUE(removal.start({QStringLiteral("--mqtt"), broker.url(), QStringLiteral("--mqtt-site"),
                               QStringLiteral("gone"), QStringLiteral("--mqtt-remove-site")}));
    ASSERT_TRUE(removal.waitForEnd(30000));
    EXPECT_EQ(removal.exitCode(), 0) << removal.standardError().toStdString();
    EXPECT_TRUE(removal.standardError().contains(QStringLiteral("the site 'gone' is removed")));

    EXPECT_TRUE(MqttProbe::retained(broker.port(), siteTopics).empty());
    const std::map<QString, QByteArray> kept =
        MqttProbe::retained(broker.port(), {QStringLiteral("daverur/#"), QStringLiteral("homeassistant/#")});
    // The two messages published above and nothing else. A topic of the removed site that
    // siteTopics does not cover would show up here.
    EXPECT_EQ(kept.size(), 2u);
    EXPECT_TRUE(kept.count(QStringLiteral("daverur/kept/status")));
}

// Certificates made for the test with openssl: a CA, and a server certificate it signed
// for the name localhost only.
class TestCertificates {
public:
    bool make(QString *why)
    {
        // Runs one openssl command in the temporary directory, so the file names in the arguments
        // are relative to it. Failing to start, running longer than 30 seconds and a non-zero exit
        // all end in false, with the command in the message.
        const auto run = [&](const QStringList &arguments) {
            QProcess openssl;
            openssl.setWorkingDirectory(dir.path());
            openssl.start(QStringLiteral("openssl"), arguments);
            if (openssl.waitForFinished(30000) && openssl.exitCode() == 0)
                return true;
            *why = QStringLiteral("openssl %1: %2").arg(arguments.join(u' '), QString::fromUtf8(openssl.readAllStandardError()));
            return false;
        };
        // -nodes leaves the private key without a passphrase; the broker runs unattended and could
        // not answer a prompt for one.
        const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        // The name goes into an extension file because openssl x509 -req does not by itself copy
        // extensions from a request. The certificate names localhost and no IP address, which the
        // OtherName case depends on.
        QFile extensions(dir.file(QStringLiteral("server.ext")));
        if (!extensions.open(QIODevice::WriteOnly) || extensions.write("subjectAltName=DNS:localhost\n") < 0)
            return false;
        // Closing writes out what QFile still has buffered, and openssl reads the file as a
        // separate process.
        extensions.close();
        // Both are self-signed. Only ca signs the server certificate below; other-ca signs nothing
        // and serves as the file that does not vouch for the broker.
        for (const QString &ca : {QStringLiteral("ca"), QStringLiteral("other-ca")}) {
            if (!run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                     + QStringList{QStringLiteral("-keyout"), ca + QStringLiteral(".key"), QStringLiteral("-out"),
                                   ca + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("2"),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=daverur test ") + ca}))
                return false;
        }
        // The && keeps the order: the second command signs the request that the first one writes,
        // and is not run if that failed.
        return run(QStringList{QStringLiteral("req")} + ecKey
                   + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                                 QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost")})
               && run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                       QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                       QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                       QStringLiteral("-extfile"), QStringLiteral("server.ext"), QStringLiteral("-out"),
                       QStringLiteral("server.pem")});
    }
    QString file(const char *name) const { return dir.file(QString::fromLatin1(name)); }

    TempDir dir;
};

// caFile may be nullptr, which leaves out --mqtt-ca-file. host is the name put into the URL, and
// journal is the text that shows how the connection attempt ended.
struct TlsCase {
    const char *name;
    const char *caFile;
    const char *host;
    const char *journal;
};

class MqttOverTls : public ::testing::TestWithParam<TlsCase> {};

// mqtts:// talks only to a broker whose certificate the CA file vouches for, under the
// name the URL gives.
TEST_P(MqttOverTls, TrustsOnlyTheNamedBrokerOfTheCaFile)
{
    if (MosquittoBroker::program().isEmpty())
        GTEST_SKIP() << "mosquitto is not installed: apt-get install mosquitto";
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        GTEST_SKIP() << "openssl is not installed: apt-get install openssl";
    // Declared before the broker and the office, so it outlives both programs that are given paths
    // to its files.
    TestCertificates certificates;
    QString why;
    ASSERT_TRUE(certificates.make(&why)) << why.toStdString();
    const quint16 tlsPort = MosquittoBroker::freePort();
    // The TLS listener comes in addition to the plain one. The probe uses the plain port, so it
    // can watch for calls whatever happens to the TLS connection.
    MosquittoBroker broker({{}, {}, {QStringLiteral("listener %1 127.0.0.1").arg(tlsPort),
                                     QStringLiteral("cafile ") + certificates.file("ca.pem"),
                                     QStringLiteral("certfile ") + certificates.file("server.pem"),
                                     QStringLiteral("keyfile ") + certificates.file("server.key")}});
    ASSERT_TRUE(broker.start(&why)) << why.toStdString();
    MqttProbe probe(broker.port());
    ASSERT_TRUE(probe.subscribe({QStringLiteral("daverur/tls/call")}));

    Office office(QStringLiteral("tls"));
    QStringList caFile;
    if (GetParam().caFile)
        caFile << QStringLiteral("--mqtt-ca-file") << certificates.file(GetParam().caFile);
    ASSERT_TRUE(
        office.start(QStringLiteral("mqtts://%1:%2").arg(QString::fromLatin1(GetParam().host)).arg(tlsPort), caFile));
    ASSERT_TRUE(office.daverurd.waitUntil([&] { return office.journalSays(QString::fromLatin1(GetParam().journal)); }))
        << office.daverurd.standardError().toStdString();
    ordelsim::OfficeDay day(3);
    // Played in the refused cases too: play() expects the calls to be printed, so the capture has
    // to go on without a trusted broker.
    const qsizetype calls = office.play(day, 4);
    // The name of the case decides what is expected, so renaming "Trusted" below would turn its
    // expectation round.
    const bool trusted = std::string(GetParam().name) == "Trusted";
    if (trusted)
        EXPECT_TRUE(office.daverurd.waitUntil(
            [&] { return static_cast<qsizetype>(probe.messagesOn(office.callTopic()).size()) == calls; }));
    else
        EXPECT_TRUE(probe.messages().empty());
    EXPECT_TRUE(office.endWithSigterm());
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, MqttOverTls,
    ::testing::Values(TlsCase{"Trusted", "ca.pem", "localhost", "MQTT: connected to mqtts://localhost:"},
                      TlsCase{"OtherCa", "other-ca.pem", "localhost", "certificate verify failed"},
                      TlsCase{"OtherName", "ca.pem", "127.0.0.1", "TLS failed"},
                      // Without a CA file the system's CAs decide, and they know nothing of the test's.
                      TlsCase{"SystemCas", nullptr, "localhost", "certificate verify failed"}),
    [](const auto &info) { return std::string(info.param.name); });

// A peer that is not an MQTT broker: whoever connects gets an HTTP answer and is let go.
class NotMqttPeer {
public:
    NotMqttPeer()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and bind() lets the system choose a free one. getsockname()
        // then reads back which it was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_socket, 8), 0);
        ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                // Waits at most 50 ms at a time so that the loop sees m_stop soon; a plain
                // accept() would block until somebody connects, and the destructor would hang in
                // join().
                pollfd ready{m_socket, POLLIN, 0};
                if (::poll(&ready, 1, 50) <= 0)
                    continue;
                const int peer = ::accept(m_socket, nullptr, nullptr);
                if (peer < 0)
                    continue;
                // Counted in this thread and read by the test's, hence the atomic. The test uses
                // it to see that daverurd has come back after the first answer.
                ++accepted;
                static const char answer[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
                // The size without the terminating zero, which is not part of the answer. Nothing
                // the client sends is read first.
                if (::write(peer, answer, sizeof answer - 1) < 0)
                    ADD_FAILURE() << "write";
                ::close(peer);
            }
        });
    }
    ~NotMqttPeer()
    {
        // The order matters: the thread has to see the flag and finish before the socket is
        // closed, or it would poll a descriptor that no longer belongs to it.
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }
    QString url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(m_port); }

    std::atomic<int> accepted = 0;

private:
    int m_socket = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

struct TroubleCase {
    const char *name;
    const char *journal; // what the journal says about the broker; nullptr: whatever it says, later
};

class BrokerTrouble : public MqttService, public ::testing::WithParamInterface<TroubleCase> {};

// Whatever is wrong with the broker, the capture goes on, the program stays, and it ends
// promptly when asked.
TEST_P(BrokerTrouble, NeverHoldsUpTheCapture)
{
    const std::string name = GetParam().name;
    // Hides the fixture's broker, which runs without being used here. This one asks for a login
    // and is started only for the wrong password.
    const auto broker = std::make_unique<MosquittoBroker>(
        MosquittoBroker::Config{QStringLiteral("daverur"), QStringLiteral("right password"), {}});
    std::unique_ptr<NotMqttPeer> peer;
    Office office(QStringLiteral("office"));
    QString url;
    if (name == "WrongPassword") {
        QString why;
        ASSERT_TRUE(broker->start(&why)) << why.toStdString();
        url = broker->url();
        // Set after the Office constructor, which clears these variables, and before the start,
        // when the process receives its environment.
        office.daverurd.setEnvironment(QStringLiteral("DAVERUR_MQTT_USER"), QStringLiteral("daverur"));
        office.daverurd.setEnvironment(QStringLiteral("DAVERUR_MQTT_PASSWORD"), QStringLiteral("wrong password"));
    } else if (name == "UnknownHost") {
        // Names under .invalid are reserved and do not resolve, so the failure is in the name
        // lookup and not in the connection.
        url = QStringLiteral("mqtt://nonexistent.invalid:1883");
    } else if (name == "NobodyListening") {
        url = QStringLiteral("mqtt://127.0.0.1:%1").arg(MosquittoBroker::freePort());
    } else if (name == "AddressThatNeverAnswers") {
        url = QStringLiteral("mqtt://192.0.2.1:1883"); // TEST-NET-1: nothing there
    } else {
        // Any name without a branch above lands here, so a new case needs its own branch unless it
        // wants this peer.
        peer = std::make_unique<NotMqttPeer>();
        url = peer->url();
    }
    ASSERT_TRUE(office.start(url));
    // The exchange itself is asked, so this shows that the switch to diagnostic mode does not wait
    // for the broker.
    ASSERT_TRUE(office.daverurd.waitUntil([&] { return office.exchange->inDiagMode(); }))
        << office.daverurd.standardError().toStdString();
    if (GetParam().journal) {
        ASSERT_TRUE(office.daverurd.waitUntil([&] { return office.journalSays(QString::fromLatin1(GetParam().journal)); }))
            << office.daverurd.standardError().toStdString();
    }

    ordelsim::OfficeDay day(5);
    const qsizetype calls = office.play(day, 6);
    // Checked in the file as well as in the printed output that play() waits for: trouble with the
    // broker must cost no line.
    EXPECT_EQ(office.capturedCalls().size(), calls);
    if (peer) {
        // Tried again after the nonsense, not given up.
        EXPECT_TRUE(office.daverurd.waitUntil([&] { return peer->accepted >= 2; })) << peer->accepted;
    }
    EXPECT_TRUE(office.daverurd.running());
    // Ending must not hang on a connection attempt that is still under way; endWithSigterm()
    // allows 15 seconds for it.
    EXPECT_TRUE(office.endWithSigterm()) << office.daverurd.standardError().toStdString();
    EXPECT_TRUE(office.journalSays(QStringLiteral("normal mode sent, capture file closed")));
}

// The names select the branches in the test body. AddressThatNeverAnswers has no text to wait for,
// so that case goes straight on to the calls.
INSTANTIATE_TEST_SUITE_P(
    Brokers, BrokerTrouble,
    ::testing::Values(TroubleCase{"WrongPassword", "refused: Connection Refused: not authorised"},
                      TroubleCase{"UnknownHost", "cannot find nonexistent.invalid"},
                      TroubleCase{"NobodyListening", "Connection refused; trying again in 1 s"},
                      TroubleCase{"AddressThatNeverAnswers", nullptr},
                      TroubleCase{"NotMqtt", "the peer closed the connection without an MQTT answer"}),
    [](const auto &info) { return std::string(info.param.name); });

struct BadOption {
    const char *name;
    QStringList arguments;
    // The environment variable to set to value, or nullptr when the case is made with arguments
    // alone.
    const char *variable;
    const char *value;
    const char *report;
};

class MqttOptionRefused : public ::testing::TestWithParam<BadOption> {};

// A broker URL or site that cannot be used ends the start with status 2, before the
// exchange hears anything.
TEST_P(MqttOptionRefused, EndsWithStatusTwo)
{
    Office office(QStringLiteral("office"));
    if (GetParam().variable)
        office.daverurd.setEnvironment(QString::fromLatin1(GetParam().variable), QString::fromLatin1(GetParam().value));
    // Calls the process directly and not Office::start(), which would add a usable broker option
    // and site of its own. The Office is still needed for its exchange, whose received bytes are
    // checked at the end.
    ASSERT_TRUE(office.daverurd.start(GetParam().arguments));
    ASSERT_TRUE(office.daverurd.waitForEnd());
    EXPECT_EQ(office.daverurd.exitCode(), 2);
    EXPECT_TRUE(office.journalSays(QString::fromLatin1(GetParam().report))) << office.daverurd.standardError().toStdString();
    EXPECT_TRUE(office.exchange->receivedBytes().empty());
}

// 0 and 65536 are the nearest values outside the range on either side. A slash in the site would
// add a topic level: daverur/a/b/call is no longer matched by daverur/+/call.
INSTANTIATE_TEST_SUITE_P(
    Options, MqttOptionRefused,
    ::testing::Values(
        BadOption{"Scheme", {"--mqtt", "http://broker:1883"}, nullptr, nullptr,
                  "daverurd: --mqtt http://broker:1883: unknown scheme 'http'; expected mqtt:// or mqtts://"},
        BadOption{"PortZero", {"--mqtt", "mqtt://broker:0"}, nullptr, nullptr, "port 0 is outside 1..65535"},
        BadOption{"PortTooLarge", {"--mqtt", "mqtt://broker:65536"}, nullptr, nullptr, "--mqtt mqtt://broker:65536"},
        BadOption{"PortInTheEnvironment", {}, "DAVERUR_MQTT_URL", "mqtts://broker:x", "DAVERUR_MQTT_URL mqtts://broker:x"},
        BadOption{"Site", {"--mqtt", "mqtt://broker", "--mqtt-site", "a/b"}, nullptr, nullptr, "--mqtt-site 'a/b'"},
        BadOption{"RemoveWithoutBroker", {"--mqtt-remove-site"}, nullptr, nullptr, "--mqtt-remove-site needs a broker"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
