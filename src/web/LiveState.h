#pragma once

#include "MonitorSession.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>

#include <array>
#include <deque>

class Clock;

// What the web view shows, kept from the session's signals: the eight rows, the line's
// state, today's calls and totals (read from today's capture file once, then taken from
// each line the capture log records, so they are what the file holds), and the counts
// since the service started. Every change comes out as one event with a time stamp.
class LiveState : public QObject {
    Q_OBJECT
public:
    static constexpr int RowCount = ExtensionRules::RowCount;
    static constexpr int FirstExtension = 21;
    // Today's calls kept for the page, newest first; the totals count them all.
    static constexpr int KeptCalls = 500;

    struct Call {
        int extension = 0;
        QString description;
        QDateTime start;
        qint64 seconds = 0;
        QString digits;
    };
    struct Totals {
        qint64 calls = 0;
        qint64 seconds = 0;
    };

    LiveState(const MonitorSession &session, const Clock &clock, QObject *parent = nullptr);

    // The whole state as the page and /api/state show it.
    QJsonObject snapshot();

    // Since the service started.
    const Totals &recorded(int row) const { return m_recorded.at(static_cast<std::size_t>(row)); }
    qint64 skippedEvents() const { return m_skipped; }
    const MonitorSession &session() const { return m_session; }

    // The settings were read again: the descriptions may have changed.
    void settingsReloaded();

    static QString stateName(MonitorSession::State state);
    // Local time with its offset and milliseconds, e.g. 2026-12-16T10:00:00.123+01:00.
    static QString timeStamp(const QDateTime &time);
    // A snapshot or an event of the type with the names of the capture file and the
    // device in place of their paths, for a viewer on another machine.
    // Why the line is down may name the device: "The connection to /dev/ttyUSB0 was lost"
    // says "ttyUSB0" there.
    static QJsonObject withoutPaths(const QByteArray &type, QJsonObject data);
    // The text with the name of each path in it in place of the path.
    static QString namesForPaths(const QString &text);

signals:
    void event(const QByteArray &type, const QJsonObject &data);

private:
    void captureChanged(bool capturing);
    void readTodaysFile();
    bool addCall(const QByteArray &line);
    void rollOver();
    void rowChanged(int row);
    void publishRow(const QByteArray &type, int row, QJsonObject data);
    void publishSettledRows();
    QJsonObject rowJson(int row) const;
    QJsonObject callJson(const Call &call) const;
    QJsonObject captureJson() const;
    QJsonObject withTime(QJsonObject data) const;

    const MonitorSession &m_session;
    const Clock &m_clock;
    QDate m_today;
    bool m_todayRead = false;
    std::deque<Call> m_calls; // newest first
    std::array<Totals, RowCount> m_todayTotals{};
    std::array<Totals, RowCount> m_recorded{};
    qint64 m_skipped = 0;
    // Rows changed without a hook or digit event of their own (blanked when the line
    // went), told once the change has settled.
    std::array<bool, RowCount> m_unsettled{};
    bool m_settleQueued = false;
};
