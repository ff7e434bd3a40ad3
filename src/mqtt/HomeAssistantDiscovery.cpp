/*
 * Turns the site's topics, extension descriptions and version into pairs of discovery topic and
 * JSON payload; sending them is left to the caller. configs() starts each payload from the common
 * object that entity() makes, adds the keys for its kind of sensor and lets config() pair it with
 * its topic. The object string goes into both unique_id and the topic, so changing one of these
 * strings makes a different entity under a different topic. configTopics() runs the same builder,
 * which keeps its list in step with the configs.
 */
#include "HomeAssistantDiscovery.h"

#include "ExchangeVocabulary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace HomeAssistantDiscovery {

namespace {

const QString Sensor = QStringLiteral("sensor");
const QString BinarySensor = QStringLiteral("binary_sensor");
const QString LineObject = QStringLiteral("line");
const QString CallsTodayObject = QStringLiteral("calls_today");

// Built from the number and not from the description, so a changed description renames the sensor
// while its topic and unique_id stay: 21 gives "extension_21" either way.
QString extensionObject(int extension)
{
    return QStringLiteral("extension_%1").arg(extension);
}

// What every entity of the site shares: its device, and the status topic that tells
// whether daverurd is there at all.
QJsonObject entity(const MqttTopics &topics, const QString &object, const QString &name, const QString &stateTopic,
                   const QString &version)
{
    // Every entity carries the same device identifier, by which Home Assistant groups them into
    // one device. The online and offline words must match what is published on the status topic.
    return QJsonObject{
        {QStringLiteral("name"), name},
        {QStringLiteral("unique_id"), topics.node() + u'_' + object},
        {QStringLiteral("state_topic"), stateTopic},
        {QStringLiteral("availability_topic"), topics.status()},
        {QStringLiteral("payload_available"), QStringLiteral("online")},
        {QStringLiteral("payload_not_available"), QStringLiteral("offline")},
        {QStringLiteral("device"),
         QJsonObject{
             {QStringLiteral("identifiers"), QJsonArray{topics.node()}},
             {QStringLiteral("name"), QStringLiteral("Ordel ") + topics.site()},
             {QStringLiteral("model"), QStringLiteral("Ordel ISDN exchange")},
             {QStringLiteral("sw_version"), QStringLiteral("daverurd ") + version},
         }},
    };
}

Config config(const MqttTopics &topics, const QString &component, const QString &object, const QJsonObject &payload)
{
    return Config{topics.discovery(component, object), QJsonDocument(payload).toJson(QJsonDocument::Compact)};
}

} // namespace

QList<Config> configs(const MqttTopics &topics, const std::function<QString(int row)> &description,
                      const QString &version)
{
    QList<Config> result;
    for (int row = 0; row < Ordel::ExtensionCount; ++row) {
        const int number = Ordel::FirstExtension + row;
        // A description of blanks alone counts as empty.
        const QString text = description(row).trimmed();
        // The text is filled in last, so a "%1" inside a description is not taken for a place
        // marker. Extension 21 described as "Kitchen" becomes "21 Kitchen".
        QJsonObject sensor = entity(topics, extensionObject(number),
                                    text.isEmpty() ? QStringLiteral("Extension %1").arg(number)
                                                   : QStringLiteral("%1 %2").arg(number).arg(text),
                                    topics.extension(number), version);
        // One topic serves twice: the template picks the state out of its JSON, and the whole
        // object becomes the attributes.
        sensor.insert(QStringLiteral("value_template"), QStringLiteral("{{ value_json.state }}"));
        sensor.insert(QStringLiteral("json_attributes_topic"), topics.extension(number));
        sensor.insert(QStringLiteral("device_class"), QStringLiteral("enum"));
        // An enum sensor accepts just the listed states, so a new state word in the payload must
        // be added here too.
        sensor.insert(QStringLiteral("options"),
                      QJsonArray{QStringLiteral("idle"), QStringLiteral("lifted"), QStringLiteral("dialling")});
        sensor.insert(QStringLiteral("icon"), QStringLiteral("mdi:phone"));
        result << config(topics, Sensor, extensionObject(number), sensor);
    }

    QJsonObject line = entity(topics, LineObject, QStringLiteral("Line"), topics.line(), version);
    // Any state but "up" reads as OFF; the two words must equal payload_on and payload_off below.
    line.insert(QStringLiteral("value_template"), QStringLiteral("{{ 'ON' if value_json.state == 'up' else 'OFF' }}"));
    line.insert(QStringLiteral("payload_on"), QStringLiteral("ON"));
    line.insert(QStringLiteral("payload_off"), QStringLiteral("OFF"));
    line.insert(QStringLiteral("device_class"), QStringLiteral("connectivity"));
    line.insert(QStringLiteral("json_attributes_topic"), topics.line());
    result << config(topics, BinarySensor, LineObject, line);

    QJsonObject calls = entity(topics, CallsTodayObject, QStringLiteral("Calls today"), topics.callsToday(), version);
    calls.insert(QStringLiteral("value_template"), QStringLiteral("{{ value_json.count }}"));
    // The count starts again at 0 with each day's file, which this class expects.
    calls.insert(QStringLiteral("state_class"), QStringLiteral("total_increasing"));
    calls.insert(QStringLiteral("unit_of_measurement"), QStringLiteral("calls"));
    calls.insert(QStringLiteral("icon"), QStringLiteral("mdi:phone-log"));
    result << config(topics, Sensor, CallsTodayObject, calls);
    return result;
}

QStringList configTopics(const MqttTopics &topics)
{
    QStringList result;
    // Topics depend on neither description nor version, so blanks do; the function must still be
    // callable, as configs() calls it for each row.
    for (const Config &c : configs(topics, [](int) { return QString(); }, QString()))
        result << c.topic;
    return result;
}

} // namespace HomeAssistantDiscovery
