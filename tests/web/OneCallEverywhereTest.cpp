// One call and one vocabulary on every way out of daverurd: the simulated exchange on a
// pty, daverurd with its web view and MQTT on a real mosquitto, then daverur-report over
// the capture files. Every document is checked against the published schemas by a real
// validator.

#include "MosquittoBroker.h"
#include "MqttProbe.h"
#include "SchemaCheck.h"
#include "WebFixture.h"

#include <QJsonArray>
#include <QProcess>
#include <functional>

namespace {

struct StreamEvent {
    QByteArray type;
    QByteArray data; // one line of JSON, as sent
};

// Server-Sent Events as they came: "event:" and "data:" lines.
std::vector<StreamEvent> eventsOf(const QByteArray &stream)
{
    std::vector<StreamEvent> events;
    for (const QByteArray &line : stream.split('\n')) {
        if (line.startsWith("event: "))
            events.push_back({line.mid(7), {}});
        else if (line.startsWith("data: ") && !events.empty())
            events.back().data = line.mid(6);
    }
    return events;
}

std::vector<StreamEvent> eventsOfType(const QByteArray &stream, const QByteArray &type)
{
    std::vector<StreamEvent> found;
    for (const StreamEvent &e : eventsOf(stream))
        if (e.type == type)
            found.push_back(e);
    return found;
}

QJsonObject objectOf(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// A call's own members, as the one writer puts them: everything before the channel's
// keys, which follow "digits".
QByteArray callPart(const QByteArray &json)
{
    const qsizetype digits = json.indexOf("\"digits\":\"");
    if (digits < 0)
        return {};
    return json.left(json.indexOf('"', digits + 10) + 1);
}

// daverurd with the web view and MQTT, in a zone with an offset from UTC, so that the
// offsets show.
class OneCallEverywhere : public WebService {
protected:
    static constexpr const char *Zone = "Europe/Berlin";

    void SetUp() override
    {
        if (MosquittoBroker::program().isEmpty())
            GTEST_SKIP() << "mosquitto is not installed: apt-get install mosquitto";
        WebService::SetUp();
        QString why;
        ASSERT_TRUE(broker.start(&why)) << why.toStdString();
        probe = std::make_unique<MqttProbe>(broker.port());
        ASSERT_TRUE(probe->subscribe({QStringLiteral("daverur/#"), QStringLiteral("homeassistant/#")}));
        daverurd.setEnvironment(QStringLiteral("TZ"), QString::fromLatin1(Zone));
        for (const char *name : {"DAVERUR_MQTT_URL", "DAVERUR_MQTT_SITE", "DAVERUR_MQTT_USER", "DAVERUR_MQTT_PASSWORD",
                                 "DAVERUR_MQTT_PASSWORD_FILE", "DAVERUR_MQTT_CA_FILE"})
            daverurd.unsetEnvironment(QString::fromLatin1(name));
        ASSERT_TRUE(startWithWebView(QStringLiteral("127.0.0.1:0"),
                                     {QStringLiteral("--mqtt"), broker.url(), QStringLiteral("--mqtt-site"),
                                      QStringLiteral("office")}))
            << daverurd.standardError().toStdString();
        ASSERT_TRUE(eventuallyTrue([&] { return daverurd.standardError().contains("MQTT: connected to"); }))
            << daverurd.standardError().toStdString();
        events = network.get(QNetworkRequest(QUrl(url(QStringLiteral("/api/events")))));
        QObject::connect(events, &QNetworkReply::readyRead, [this] { stream += events->readAll(); });
        ASSERT_TRUE(eventuallyTrue([&] { return stream.contains("event: snapshot"); })) << stream.toStdString();
    }

    void TearDown() override
    {
        if (events)
            events->abort();
        WebService::TearDown();
    }

    std::vector<MqttProbe::Message> on(const QString &topic) const { return probe->messagesOn(topic); }

    // The payloads of a topic, one per line, for the validator.
    QByteArray payloadsOn(const QString &topic) const
    {
        QByteArray lines;
        for (const MqttProbe::Message &m : on(topic))
            lines += m.payload + '\n';
        return lines;
    }

    MosquittoBroker broker;
    std::unique_ptr<MqttProbe> probe;
    QNetworkReply *events = nullptr;
    QByteArray stream;
};

TEST_F(OneCallEverywhere, IsTheSameCallOnEveryWayOut)
{
    ASSERT_TRUE(play("call 23 0301234 50\nsync\n"));
    const QString callTopic = QStringLiteral("daverur/office/call");
    ASSERT_TRUE(eventuallyTrue([&] { return printedCalls() == 1; })) << daverurd.standardError().toStdString();
    ASSERT_TRUE(eventuallyTrue([&] { return stream.contains("event: call\n"); })) << stream.toStdString();
    ASSERT_TRUE(eventuallyTrue([&] { return on(callTopic).size() == 1; }));
    const QStringList lines = capturedCalls();
    ASSERT_EQ(lines.size(), 1);

    // The four ways: MQTT, the push stream, /api/calls and the report over the files.
    const QByteArray mqtt = on(callTopic).front().payload;
    const QByteArray pushed = eventsOfType(stream, "call").front().data;
    const HttpAnswer calls = fetch(QStringLiteral("/api/calls"));
    ASSERT_EQ(calls.status, 200) << calls.body.toStdString();
    const QJsonArray records = calls.json().value(QStringLiteral("calls")).toArray();
    ASSERT_EQ(records.size(), 1) << calls.body.toStdString();
    QProcess report;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TZ"), QString::fromLatin1(Zone));
    report.setProcessEnvironment(environment);
    report.start(QStringLiteral(DAVERUR_REPORT_PROGRAM), {QStringLiteral("--json"), captureDir()});
    ASSERT_TRUE(report.waitForFinished(60000));
    ASSERT_EQ(report.exitCode(), 0) << report.readAllStandardError().toStdString();
    const QByteArray reported = report.readAllStandardOutput();
    const QList<QByteArray> reportLines = reported.split('\n');
    ASSERT_EQ(reportLines.size(), 4) << reported.toStdString(); // "[", the call, "]", ""

    // The same call, byte for byte, up to each way's own keys.
    const QByteArray call = callPart(mqtt);
    ASSERT_FALSE(call.isEmpty()) << mqtt.toStdString();
    EXPECT_EQ(callPart(pushed), call);
    EXPECT_EQ(callPart(calls.body.mid(calls.body.indexOf("\"calls\":[") + 9).trimmed()), call);
    EXPECT_EQ(callPart(reportLines[1]), call);
    EXPECT_EQ(mqtt, call + ",\"site\":\"office\"}");

    // What that call is: the line's start, in the zone's offset, its id from the line.
    const QJsonObject c = objectOf(call + '}');
    const QString line = lines.front();
    const QDateTime start(QDate::fromString(line.mid(20, 8), QStringLiteral("dd.MM.yy")).addYears(100),
                          QTime::fromString(line.mid(30, 8)));
    EXPECT_EQ(c.value("id").toString(), start.toString(QStringLiteral("yyyyMMdd'T'HHmmss")) + QStringLiteral("-23"));
    EXPECT_EQ(c.value("extension").toInt(), 23);
    EXPECT_EQ(c.value("description").toString(), "Fax");
    EXPECT_EQ(c.value("digits").toString(), "0301234");
    EXPECT_EQ(c.value("duration_seconds").toInteger(), QTime(0, 0).secsTo(QTime::fromString(line.mid(40, 8))));
    const QString offset = c.value("start").toString().mid(19);
    EXPECT_TRUE(offset == "+01:00" || offset == "+02:00") << c.value("start").toString().toStdString();

    // Every document against its schema.
    EXPECT_EQ(schemaFailures("report-calls.schema.json", reported), QString());
    EXPECT_EQ(schemaFailures("api-calls.schema.json", calls.body), QString());
    const HttpAnswer state = fetch(QStringLiteral("/api/state"));
    ASSERT_EQ(state.status, 200);
    EXPECT_EQ(schemaFailures("state.schema.json", state.body), QString());
    EXPECT_EQ(callPart(state.body.mid(state.body.indexOf("\"calls\":[") + 9)), call);
    std::map<QByteArray, QByteArray> byType;
    for (const StreamEvent &e : eventsOf(stream))
        byType[e.type] += e.data + '\n';
    for (const char *type : {"snapshot", "hook", "digit", "row", "call"})
        EXPECT_TRUE(byType.count(type)) << type << " never came";
    for (const auto &[type, data] : byType) {
        SCOPED_TRACE(type.toStdString());
        EXPECT_EQ(schemaFailures("events.schema.json#/$defs/" + QString::fromLatin1(type), data, true), QString());
    }
    EXPECT_EQ(schemaFailures("call.schema.json", payloadsOn(callTopic), true), QString());
    EXPECT_EQ(schemaFailures("line.schema.json", payloadsOn(QStringLiteral("daverur/office/line")), true), QString());
    EXPECT_EQ(schemaFailures("calls-today.schema.json", payloadsOn(QStringLiteral("daverur/office/calls_today")), true),
              QString());
    QByteArray rows;
    for (int extension = 21; extension <= 28; ++extension)
        rows += payloadsOn(QStringLiteral("daverur/office/extension/%1").arg(extension));
    EXPECT_EQ(schemaFailures("row.schema.json", rows, true), QString());

    // One count of today's calls, the same on the page and on MQTT.
    EXPECT_EQ(state.json().value("today").toObject().value("call_count").toInt(), 1);
    ASSERT_TRUE(probe->waitFor([](const std::vector<MqttProbe::Message> &messages) {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
            if (it->topic == QLatin1String("daverur/office/calls_today"))
                return objectOf(it->payload).value("count").toInt() == 1;
        return false;
    }));
}

// A settings file that cannot be used reaches no front end: neither the page nor MQTT
// hear of a reload. The next good one reaches both, which shows that the bad one would
// have arrived before it.
TEST_F(OneCallEverywhere, ASettingsFileThatCannotBeUsedReachesNoFrontEnd)
{
    const QString config = QStringLiteral("homeassistant/sensor/daverur_office/extension_22/config");
    const QString chefRow = QStringLiteral("daverur/office/extension/22");
    ASSERT_TRUE(eventuallyTrue([&] { return on(config).size() == 1 && !on(chefRow).empty(); }));
    const auto rowsOfChef = on(chefRow).size();

    daverurd.writeSettings("not a settings file\r\n");
    daverurd.signal(SIGHUP);
    ASSERT_TRUE(eventuallyTrue([&] { return daverurd.standardError().contains("the settings in use are kept"); }))
        << daverurd.standardError().toStdString();

    QByteArray renamed = ProgramProcess::shortDelaySettings();
    renamed.replace("DEVICE-1;=Chef", "DEVICE-1;=Chefin");
    daverurd.writeSettings(renamed);
    daverurd.signal(SIGHUP);
    ASSERT_TRUE(eventuallyTrue([&] { return daverurd.standardError().contains("SIGHUP: settings read again"); }))
        << daverurd.standardError().toStdString();
    ASSERT_TRUE(eventuallyTrue([&] { return eventsOfType(stream, "snapshot").size() >= 2 && on(config).size() >= 2; }))
        << stream.toStdString();
    ASSERT_TRUE(eventuallyTrue([&] { return on(chefRow).size() > rowsOfChef; }));

    // Each heard of one reload, the good one.
    EXPECT_EQ(eventsOfType(stream, "snapshot").size(), 2u);
    EXPECT_EQ(on(config).size(), 2u);
    EXPECT_EQ(on(chefRow).size(), rowsOfChef + 1);
    EXPECT_EQ(objectOf(on(chefRow).back().payload).value("description").toString(), "Chefin");
    const QJsonObject snapshot = objectOf(eventsOfType(stream, "snapshot").back().data);
    EXPECT_EQ(snapshot.value("rows").toArray().at(1).toObject().value("description").toString(), "Chefin");
    EXPECT_TRUE(objectOf(on(config).back().payload).value("name").toString().contains("Chefin"));
}

// The OpenAPI description names what the web view serves, and the schemas it refers to
// are there.
TEST_F(OneCallEverywhere, TheOpenApiDescriptionIsWhatIsServed)
{
    QFile file(QStringLiteral(DAVERUR_SCHEMA_DIR "/openapi.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject api = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject paths = api.value("paths").toObject();
    ASSERT_EQ(paths.keys(), QStringList({"/", "/api/calls", "/api/events", "/api/state", "/chart", "/metrics", "/report"}));
    for (const QString &path : paths.keys()) {
        SCOPED_TRACE(path.toStdString());
        // HEAD: the event stream would not end.
        EXPECT_EQ(fetch(path, "HEAD").status, 200);
        EXPECT_TRUE(paths.value(path).toObject().value("get").toObject().value("responses").toObject().contains("200"));
    }
    std::function<void(const QJsonValue &)> refsExist = [&](const QJsonValue &value) {
        if (value.isArray()) {
            for (const QJsonValue &v : value.toArray())
                refsExist(v);
            return;
        }
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key() == QLatin1String("$ref") && !it.value().toString().startsWith(u'#')) {
                EXPECT_TRUE(QFile::exists(QStringLiteral(DAVERUR_SCHEMA_DIR "/") + it.value().toString()))
                    << it.value().toString().toStdString();
            }
            refsExist(it.value());
        }
    };
    refsExist(api);
    const HttpAnswer refused = fetch(QStringLiteral("/api/calls?from=nonsense"));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(schemaFailures("error.schema.json", refused.body), QString());
}

} // namespace
