/*
 * Holds the text made for MQTT, which is call, extension and line payloads, Home Assistant configs
 * and topic names, against fixed expectations. Sample values go in, and the result is compared
 * either with a literal byte string, where order and spacing matter, or with members read back
 * through parsed(). For hand-made row text, Qt's own JSON writer is the yardstick. The tests share
 * no state and need no broker, so they can run in any order.
 */
#include "HomeAssistantDiscovery.h"
#include "MqttPayloads.h"
#include "MqttTopics.h"
#include "SessionJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <set>

namespace {

// The checks are EXPECTs, which do not stop the test: a payload that does not parse comes back as
// an empty object, and the caller carries on with that.
QJsonObject parsed(const QByteArray &payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << payload.toStdString();
    EXPECT_TRUE(document.isObject()) << payload.toStdString();
    EXPECT_FALSE(payload.contains('\n')) << "one line";
    return document.object();
}

// Sorted, so that the whole set of names can be compared with a literal list in alphabetical
// order; a missing and an extra member both fail.
QStringList keys(const QJsonObject &object)
{
    QStringList names = object.keys();
    names.sort();
    return names;
}

// The call in its one form, the site after it.
TEST(CallPayload, IsTheOneCallFormAndTheSite)
{
    // 23:59:58.700 Berlin time, 3 s: the capture line shows 23:59:58 and 00:00:03.
    const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
    // The milliseconds are chosen so that the cut to whole seconds shows: the real end is
    // 23:59:58.700 plus 3.4 s, or 00:00:02.100, yet the payload must say 00:00:01, which is
    // 23:59:58 plus the 3 s of the duration. The date also rolls over into the next year.
    const QDateTime start(QDate(2026, 12, 31), QTime(23, 59, 58, 700), berlin);
    // Row 2 has to come out as extension 23, and the blanks that pad the digits and the
    // description must be gone.
    const FinishedCall finished{2, start, start.addMSecs(3400), 3, QStringLiteral("  0301234")};
    const CallRecord call = CallRecord::fromFinished(finished, QStringLiteral("Fax           "));
    const QByteArray payload = MqttPayloads::call(call, QStringLiteral("north"));
    parsed(payload);
    // Compared as bytes because the member order counts: id comes first and site last, while a
    // QJsonObject would give the names alphabetically.
    EXPECT_EQ(payload, "{\"id\":\"20261231T235958-23\",\"extension\":23,\"description\":\"Fax\","
                       "\"start\":\"2026-12-31T23:59:58+01:00\",\"end\":\"2027-01-01T00:00:01+01:00\","
                       "\"duration_seconds\":3,\"digits\":\"0301234\",\"site\":\"north\"}");
}

struct RowCase {
    bool lifted;
    const char *digits;
    const char *state;
};

class ExtensionPayload : public ::testing::TestWithParam<RowCase> {};

TEST_P(ExtensionPayload, NamesTheStateAndTheDigitsSoFar)
{
    const QJsonObject json = parsed(MqttPayloads::extension(
        ExtensionState{28, QStringLiteral("Küche"), GetParam().lifted, QString::fromLatin1(GetParam().digits)}));
    EXPECT_EQ(keys(json), QStringList({"description", "digits", "extension", "state"}));
    EXPECT_EQ(json[QStringLiteral("extension")], 28);
    EXPECT_EQ(json[QStringLiteral("description")], QStringLiteral("Küche"));
    EXPECT_EQ(json[QStringLiteral("state")], QString::fromLatin1(GetParam().state));
    EXPECT_EQ(json[QStringLiteral("digits")], QString::fromLatin1(GetParam().digits));
}

INSTANTIATE_TEST_SUITE_P(Rows, ExtensionPayload,
                         ::testing::Values(RowCase{false, "", "idle"}, RowCase{true, "", "lifted"},
                                           RowCase{true, "030", "dialling"}));

// What QJsonDocument writes of the row as a QJsonObject.
QJsonObject rowObject(const ExtensionState &row)
{
    // The lifted flag is asked first, so a row that is not lifted is idle even if it holds digits;
    // only then do the digits decide, none giving lifted and "030" dialling.
    return {{QStringLiteral("extension"), row.extension},
            {QStringLiteral("description"), row.description},
            {QStringLiteral("state"), !row.lifted ? "idle" : row.digits.isEmpty() ? "lifted" : "dialling"},
            {QStringLiteral("digits"), row.digits}};
}

// A row and its event's members are made by hand for every event: the bytes are those
// the row's QJsonObject gives, whatever the texts hold.
TEST(RowJson, IsTheCompactFormOfTheRowObject)
{
    // Texts chosen for their escapes: quote and backslash take a backslash, the tab has a short
    // form, U+0001 has only the hexadecimal one, and the umlaut and euro sign stay as UTF-8.
    const std::vector<ExtensionState> rows = {
        {21, QStringLiteral("Nebenstelle 21"), false, {}},
        {24, QStringLiteral("\"Lager\" \\ B\u00fcro\u20ac"), true, {}},
        {28, QStringLiteral("a\tb\u0001"), true, QStringLiteral("0301*#")},
    };
    for (const ExtensionState &row : rows) {
        EXPECT_EQ(SessionJson::rowJson(row), SessionJson::compact(rowObject(row)));
        QJsonObject event = rowObject(row);
        event.insert(QStringLiteral("digit"), QStringLiteral("\""));
        event.insert(QStringLiteral("time"), QStringLiteral("2027-01-05T10:00:00.123+01:00"));
        // The extra values are passed as finished JSON text, quotes and escapes included. They are
        // given as time, then digit, but must land where a QJsonObject sorts them: digit between
        // description and digits, time at the end.
        EXPECT_EQ(SessionJson::rowJson(row, {{"time", "\"2027-01-05T10:00:00.123+01:00\""}, {"digit", "\"\\\"\""}}),
                  SessionJson::compact(event));
    }
}

// The names of the session's states, from its enum, in one form for every front end.
TEST(LinePayload, NamesEveryStateOfTheSession)
{
    using State = MonitorSession::State;
    const std::vector<std::pair<State, QString>> names = {
        {State::Stopped, "stopped"}, {State::Starting, "starting"},         {State::Up, "up"},
        {State::WaitingForLine, "waiting_for_line"}, {State::Asleep, "asleep"}, {State::Ending, "ending"},
        {State::Ended, "ended"}};
    for (const auto &[state, name] : names) {
        const QJsonObject json = parsed(MqttPayloads::line(state, QStringLiteral("gone")));
        EXPECT_EQ(json[QStringLiteral("state")], name);
        EXPECT_EQ(json[QStringLiteral("reason")], QStringLiteral("gone"));
    }
    // The loop cannot notice a state that the table lacks, so the enum's own key count is compared
    // with the table's size.
    EXPECT_EQ(QMetaEnum::fromType<State>().keyCount(), static_cast<int>(names.size())) << "a state without its name";
}

// What Home Assistant needs of each config: a name, a unique id, a state topic of the
// site with a template that reads a key the state's JSON has, availability on the
// status topic, and the one device of the site.
TEST(Discovery, OneDeviceWithTenEntitiesThatHomeAssistantAccepts)
{
    const MqttTopics topics(QStringLiteral("north"));
    // Only row 1 has a description, padded with blanks, so both forms of a name are covered: row 1
    // becomes "22 Chef", and row 0, with an empty text, falls back to "Extension 21".
    const auto description = [](int row) { return row == 1 ? QStringLiteral("Chef  ") : QString(); };
    const QList<HomeAssistantDiscovery::Config> configs =
        HomeAssistantDiscovery::configs(topics, description, QStringLiteral("3.02"));
    ASSERT_EQ(configs.size(), 10);
    // A set swallows duplicates, so ten entries after the loop prove ten different ids.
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
