#pragma once

#include "Clock.h"
#include "MonitorSession.h"
#include "SessionJson.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>

#include <array>
#include <optional>

// What the web view shows, in the vocabulary every front end shares (the session's call
// value, row, line state and calls today, docs/api's schemas): the whole state for
// /api/state and the push stream's first event, and every change as one event with a
// time stamp. It keeps nothing of the session's but the counts since the service
// started, which only /metrics shows.
class LiveState : public QObject {
    Q_OBJECT
public:
    struct Totals {
        qint64 calls = 0;
        qint64 seconds = 0;
    };

    LiveState(const MonitorSession &session, const Clock &clock, QObject *parent = nullptr);

    // The whole state as the page and /api/state show it: compact JSON, state.schema.json.
    // For a viewer elsewhere (not on this machine) with names in place of paths.
    QByteArray snapshot(bool forElsewhere = false) const;

    // Since the service started.
    const Totals &recorded(int row) const { return m_recorded.at(static_cast<std::size_t>(row)); }
    const MonitorSession &session() const { return m_session; }

    // Local time with its offset and milliseconds, e.g. 2026-12-16T10:00:00.123+01:00.
    static QString timeStamp(const Clock::Instant &time);
    // A snapshot or an event of the type with the names of the capture file and the
    // device in place of their paths, for a viewer on another machine. Why the line is
    // down may name the device: "The connection to /dev/ttyUSB0 was lost" says "ttyUSB0"
    // there.
    static QJsonObject withoutPaths(const QByteArray &type, QJsonObject data);
    // The text with the name of each path in it in place of the path.
    static QString namesForPaths(const QString &text);

signals:
    // An event of the push stream, its data as compact JSON (events.schema.json), also in
    // the form for viewers elsewhere.
    void event(const QByteArray &type, const QByteArray &data, const QByteArray &forElsewhere);

private:
    void publish(const QByteArray &type, QJsonObject data);
    void publishRow(const QByteArray &type, int row, SessionJson::Members others = {});
    void callFinished(const CallRecord &call);
    void wholeStateChanged();
    QJsonObject captureJson() const;
    QString now() const;

    const MonitorSession &m_session;
    const Clock &m_clock;
    mutable std::optional<Clock::Instant> m_stampTime; // of m_stamp
    mutable QString m_stamp;
    std::array<Totals, Ordel::ExtensionCount> m_recorded{};
};
