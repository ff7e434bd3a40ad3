#include "LiveState.h"

#include "CallJson.h"
#include "Clock.h"
#include "DaverurVersion.h"
#include "SessionJson.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

QByteArray compact(const QJsonValue &value)
{
    return value.isObject() ? SessionJson::compact(value.toObject())
                            : QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
}

// A member of hand-made JSON: "key":value.
QByteArray member(const char *key, const QByteArray &json)
{
    return '"' + QByteArray(key) + "\":" + json;
}

} // namespace

LiveState::LiveState(const MonitorSession &session, const Clock &clock, QObject *parent)
    : QObject(parent), m_session(session), m_clock(clock)
{
    connect(&session, &MonitorSession::stateChanged, this, [this](MonitorSession::State state, const QString &reason) {
        publish("line", SessionJson::line(state, reason));
    });
    connect(&session, &MonitorSession::rowsChanged, this, [this](const QList<int> &rows) {
        for (const int row : rows)
            publishRow("row", row);
    });
    connect(&session, &MonitorSession::hookChanged, this, [this](int row, Hook) { publishRow("hook", row); });
    connect(&session, &MonitorSession::digitDialled, this, [this](int row, const QString &digit) {
        publishRow("digit", row, {{QStringLiteral("digit"), digit}});
    });
    connect(&session, &MonitorSession::callFinished, this, &LiveState::callFinished);
    connect(&session, &MonitorSession::todayChanged, this, &LiveState::wholeStateChanged);
    // New descriptions: the clients are given the whole state again.
    connect(&session, &MonitorSession::settingsReloaded, this, &LiveState::wholeStateChanged);
    connect(&session, &MonitorSession::captureChanged, this, [this] { publish("capture", captureJson()); });
}

QString LiveState::timeStamp(const QDateTime &time)
{
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString LiveState::now() const
{
    return timeStamp(m_clock.now());
}

void LiveState::publish(const QByteArray &type, QJsonObject data)
{
    data.insert(QStringLiteral("time"), now());
    emit event(type, SessionJson::compact(data));
}

void LiveState::publishRow(const QByteArray &type, int row, QJsonObject data)
{
    const QJsonObject state = SessionJson::row(m_session.extension(row));
    for (auto it = state.begin(); it != state.end(); ++it)
        data.insert(it.key(), it.value());
    publish(type, data);
}

void LiveState::callFinished(const CallRecord &call)
{
    Totals &recorded = m_recorded.at(static_cast<std::size_t>(call.extension - Ordel::FirstExtension));
    ++recorded.calls;
    recorded.seconds += call.seconds;
    // The extension's totals today, which count the call when it began today.
    const TodaysCalls today = m_session.today();
    const TodaysCalls::Totals &totals = today.totals(call.extension);
    emit event("call", CallJson::object(call, {{QStringLiteral("time"), now()},
                                               {QStringLiteral("today"),
                                                QJsonObject{{QStringLiteral("date"), today.date().toString(Qt::ISODate)},
                                                            {QStringLiteral("calls"), totals.calls},
                                                            {QStringLiteral("seconds"), totals.seconds},
                                                            {QStringLiteral("call_count"), today.count()}}}}));
}

// A new day, or the day's calls read from its file: the clients are given the whole
// state again.
void LiveState::wholeStateChanged()
{
    emit event("snapshot", snapshot());
}

QJsonObject LiveState::captureJson() const
{
    return {{QStringLiteral("file"), m_session.capturePath()},
            {QStringLiteral("waiting_lines"), m_session.captureLinesWaiting()}};
}

QByteArray LiveState::snapshot() const
{
    QJsonObject line = SessionJson::line(m_session.state(), m_session.stateReason());
    line.insert(QStringLiteral("device"), m_session.deviceName());
    QJsonArray rows;
    QJsonArray totals;
    const TodaysCalls today = m_session.today();
    for (int row = 0; row < Ordel::ExtensionCount; ++row) {
        const ExtensionState extension = m_session.extension(row);
        rows.append(SessionJson::row(extension));
        const TodaysCalls::Totals &t = today.totals(extension.extension);
        totals.append(QJsonObject{{QStringLiteral("extension"), extension.extension},
                                  {QStringLiteral("description"), extension.description},
                                  {QStringLiteral("calls"), t.calls},
                                  {QStringLiteral("seconds"), t.seconds}});
    }
    // The calls in their one form, newest first.
    QByteArray calls = "[";
    for (const CallRecord &call : today.calls()) {
        if (calls.size() > 1)
            calls += ',';
        calls += CallJson::object(call);
    }
    calls += ']';
    const QByteArray day = '{' + member("date", '"' + today.date().toString(Qt::ISODate).toLatin1() + '"') + ','
                           + member("call_count", QByteArray::number(today.count())) + ','
                           + member("totals", compact(totals)) + ',' + member("calls", calls) + '}';
    return '{' + member("version", '"' + QByteArray(DaverurVersion) + '"') + ','
           + member("time", '"' + now().toLatin1() + '"') + ',' + member("line", compact(line)) + ','
           + member("capture", compact(captureJson())) + ',' + member("rows", compact(rows)) + ','
           + member("today", day) + '}';
}
