#include "HomeAssistantDiscovery.h"
#include "MqttPayloads.h"
#include "MqttTopics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <set>

namespace {

QJsonObject parsed(const QByteArray &payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << payload.toStdString();
    EXPECT_TRUE(document.isObject()) << payload.toStdString();
    EXPECT_FALSE(payload.contains('\n')) << "one line";
    return document.object();
}

QStringList keys(const QJsonObject &object)
{
    QStringList names = object.keys();
    names.sort();
    return names;
}

TEST(CallPayload, CarriesWhatTheCaptureLineCarriesAndTheId)
{
    // 23:59:58.700 Berlin time, 3 s: the capture line shows 23:59:58 and 00:00:03.
    const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
    const QDateTime start(QDate(2026, 12, 31), QTime(23, 59, 58, 700), berlin);
    const FinishedCall call{2, start, start.addMSecs(3400), 3, QStringLiteral("  0301234")};
    const QJsonObject json = parsed(MqttPayloads::call(QStringLiteral("north:20261231T235958:23"), call,
                                                       QStringLiteral("Fax           ")));
    EXPECT_EQ(keys(json), QStringList({"description", "digits", "duration", "end", "extension", "id", "start"}));
    EXPECT_EQ(json[QStringLiteral("id")], QStringLiteral("north:20261231T235958:23"));
    EXPECT_EQ(json[QStringLiteral("extension")], 23);
    EXPECT_EQ(json[QStringLiteral("description")], QStringLiteral("Fax"));
    EXPECT_EQ(json[QStringLiteral("start")], QStringLiteral("2026-12-31T23:59:58+01:00"));
    EXPECT_EQ(json[QStringLiteral("end")], QStringLiteral("2027-01-01T00:00:01+01:00"));
    EXPECT_EQ(json[QStringLiteral("duration")], 3);
    EXPECT_EQ(json[QStringLiteral("digits")], QStringLiteral("0301234"));
}

struct RowCase {
    Hook hook;
    const char *digits;
    const char *state;
};

class ExtensionPayload : public ::testing::TestWithParam<RowCase> {};

TEST_P(ExtensionPayload, NamesTheStateAndTheDigitsSoFar)
{
    const ExtensionRow row{GetParam().hook, QString::fromLatin1(GetParam().digits)};
    const QJsonObject json = parsed(MqttPayloads::extension(7, row, QStringLiteral("Küche")));
    EXPECT_EQ(keys(json), QStringList({"description", "digits", "extension", "hook", "state"}));
    EXPECT_EQ(json[QStringLiteral("extension")], 28);
    EXPECT_EQ(json[QStringLiteral("description")], QStringLiteral("Küche"));
    EXPECT_EQ(json[QStringLiteral("state")], QString::fromLatin1(GetParam().state));
    EXPECT_EQ(json[QStringLiteral("hook")], GetParam().hook == Hook::OffHook ? QStringLiteral("off") : QStringLiteral("on"));
    EXPECT_EQ(json[QStringLiteral("digits")], QString::fromLatin1(GetParam().digits).trimmed());
}

INSTANTIATE_TEST_SUITE_P(Rows, ExtensionPayload,
                         ::testing::Values(RowCase{Hook::OnHook, "", "idle"}, RowCase{Hook::OffHook, "", "lifted"},
                                           RowCase{Hook::OffHook, "030", "dialling"},
                                           RowCase{Hook::OffHook, "   ", "lifted"}));

TEST(LinePayload, NamesEveryStateOfTheSession)
{
    std::set<QString> names;
    for (MonitorSession::State state :
         {MonitorSession::State::Stopped, MonitorSession::State::Starting, MonitorSession::State::Up,
          MonitorSession::State::WaitingForLine, MonitorSession::State::Asleep, MonitorSession::State::Ending,
          MonitorSession::State::Ended})
        names.insert(MqttPayloads::lineState(state));
    EXPECT_EQ(names.size(), 7u);
    const QJsonObject json = parsed(MqttPayloads::line(MonitorSession::State::WaitingForLine, QStringLiteral("gone")));
    EXPECT_EQ(json[QStringLiteral("state")], QStringLiteral("waiting_for_line"));
    EXPECT_EQ(json[QStringLiteral("reason")], QStringLiteral("gone"));
}

// What Home Assistant needs of each config: a name, a unique id, a state topic of the
// site with a template that reads a key the state's JSON has, availability on the
// status topic, and the one device of the site.
TEST(Discovery, OneDeviceWithTenEntitiesThatHomeAssistantAccepts)
{
    const MqttTopics topics(QStringLiteral("north"));
    const auto description = [](int row) { return row == 1 ? QStringLiteral("Chef  ") : QString(); };
    const QList<HomeAssistantDiscovery::Config> configs =
        HomeAssistantDiscovery::configs(topics, description, QStringLiteral("3.02"));
    ASSERT_EQ(configs.size(), 10);
    std::set<QString> uniqueIds;
    std::set<QString> names;
    for (const HomeAssistantDiscovery::Config &config : configs) {
        SCOPED_TRACE(config.topic.toStdString());
        EXPECT_TRUE(config.topic.startsWith(QStringLiteral("homeassistant/sensor/daverur_north/"))
                    || config.topic.startsWith(QStringLiteral("homeassistant/binary_sensor/daverur_north/")));
        EXPECT_TRUE(config.topic.endsWith(QStringLiteral("/config")));
        const QJsonObject json = parsed(config.payload);
        uniqueIds.insert(json[QStringLiteral("unique_id")].toString());
        names.insert(json[QStringLiteral("name")].toString());
        EXPECT_TRUE(json[QStringLiteral("state_topic")].toString().startsWith(QStringLiteral("daverur/north/")));
        EXPECT_EQ(json[QStringLiteral("availability_topic")], QStringLiteral("daverur/north/status"));
        const QJsonObject device = json[QStringLiteral("device")].toObject();
        EXPECT_EQ(device[QStringLiteral("identifiers")].toArray(), QJsonArray{QStringLiteral("daverur_north")});
        EXPECT_EQ(device[QStringLiteral("name")], QStringLiteral("Ordel north"));
        EXPECT_TRUE(json[QStringLiteral("value_template")].toString().contains(QStringLiteral("value_json.")));
    }
    EXPECT_EQ(uniqueIds.size(), 10u);
    EXPECT_TRUE(names.count(QStringLiteral("22 Chef")));
    EXPECT_TRUE(names.count(QStringLiteral("Extension 21")));
    EXPECT_TRUE(names.count(QStringLiteral("Line")));
    EXPECT_TRUE(names.count(QStringLiteral("Calls today")));
    EXPECT_EQ(HomeAssistantDiscovery::configTopics(topics).size(), 10);
}

TEST(Topics, AreTheSitesOwn)
{
    const MqttTopics topics(QStringLiteral("south"));
    EXPECT_EQ(topics.status(), QStringLiteral("daverur/south/status"));
    EXPECT_EQ(topics.extension(21), QStringLiteral("daverur/south/extension/21"));
    EXPECT_EQ(topics.call(), QStringLiteral("daverur/south/call"));
    EXPECT_EQ(topics.retained().size(), 11);
    EXPECT_FALSE(topics.retained().contains(topics.call())) << "calls are not retained";
    EXPECT_EQ(topics.discovery(QStringLiteral("sensor"), QStringLiteral("calls_today")),
              QStringLiteral("homeassistant/sensor/daverur_south/calls_today/config"));
}

} // namespace
