/*
 * Turns the session's signals into named events and builds the whole state as JSON on demand. A
 * change passes through publish, publishRow or callFinished, which stamp it with the time and emit
 * it in two forms, one for viewers on this machine and one with file names in place of paths.
 * Nothing is queued here: each event is put together from what the session holds at that moment.
 * Changes that touch more than a row or two send a full snapshot instead.
 */
#include "LiveState.h"

#include "CallJson.h"
#include "Clock.h"
#include "DaverurVersion.h"
#include "SessionJson.h"

#include <QJsonArray>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// Anything that is not an object is written as an array, so a plain string or number passed here
// would come out as [].
QByteArray compact(const QJsonValue &value)
{
    return value.isObject() ? SessionJson::compact(value.toObject())
                            : QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
}

// A member of hand-made JSON: "key":value.
QByteArray member(const char *key, const QByteArray &json)
{
    // Both parts are pasted in as they are: the key must need no escaping, and the value must
    // already be JSON, with its quotes if it is a string.
    return '"' + QByteArray(key) + "\":" + json;
}

} // namespace

// The session and the clock are kept by reference, so both must outlive this object.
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
    // The hook value of the signal is not used: publishRow reads the row from the session, which
    // must therefore hold the new state before it signals.
    connect(&session, &MonitorSession::hookChanged, this, [this](int row, Hook) { publishRow("hook", row); });
    connect(&session, &MonitorSession::digitDialled, this, [this](int row, const QString &digit) {
        publishRow("digit", row, {{"digit", CallJson::string(digit)}});
    });
    connect(&session, &MonitorSession::callFinished, this, &LiveState::callFinished);
    connect(&session, &MonitorSession::todayChanged, this, &LiveState::wholeStateChanged);
    // New descriptions: the clients are given the whole state again.
    connect(&session, &MonitorSession::settingsReloaded, this, &LiveState::wholeStateChanged);
    connect(&session, &MonitorSession::captureChanged, this, [this] { publish("capture", captureJson()); });
}

QString LiveState::timeStamp(const Clock::Instant &time)
{
    // putStamp returns the end of what it wrote, so the difference is the length and no
    // terminating zero is needed.
    char text[CallJson::StampSize];
    return QString::fromLatin1(text, CallJson::putStamp(text, time.epochMs, time.offset) - text);
}

QString LiveState::namesForPaths(const QString &text)
{
    // A path is a word that begins with a slash: "read/write" is none. A sentence's last
    // full stop is not part of it.
    static const QRegularExpression path(QStringLiteral("(?<![\\w.~/])/[^\\s:;,\"'()]*[^\\s:;,\"'().]"));
    QString named;
    qsizetype at = 0;
    // In "The connection to /dev/ttyUSB0 was lost" the match covers positions 18 to 30: the 18
    // characters before it are copied, then "ttyUSB0", and the text from 30 on follows after the
    // loop. A slash standing alone does not match and stays.
    for (auto it = path.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        named += QStringView(text).mid(at, m.capturedStart() - at);
        named += QFileInfo(m.captured()).fileName();
        at = m.capturedEnd();
    }
    named += QStringView(text).mid(at);
    return named;
}

namespace {

QJsonObject withName(QJsonObject object, const QString &key)
{
    // A missing or null value stays as it is, so no key is added. A bare name is its own file
    // name, so a second pass changes nothing.
    if (object.value(key).isString())
        object.insert(key, QFileInfo(object.value(key).toString()).fileName());
    return object;
}

// The line (of a snapshot, or a line event) for a viewer elsewhere.
QJsonObject lineForElsewhere(QJsonObject line)
{
    const QString reason = QStringLiteral("reason");
    if (line.value(reason).isString())
        line.insert(reason, LiveState::namesForPaths(line.value(reason).toString()));
    return withName(line, QStringLiteral("device"));
}

// The capture file (of a snapshot, or a capture event) for a viewer elsewhere.
QJsonObject captureForElsewhere(const QJsonObject &capture)
{
    return withName(capture, QStringLiteral("file"));
}

} // namespace

QJsonObject LiveState::withoutPaths(const QByteArray &type, QJsonObject data)
{
    if (type == "capture")
        return captureForElsewhere(data);
    if (type == "line")
        return lineForElsewhere(data);
    // Other types pass unchanged. A new member or event that can hold a path must be handled here,
    // in snapshot(), and in publish's choice of types.
    if (type != "snapshot")
        return data;
    const QString capture = QStringLiteral("capture"), line = QStringLiteral("line");
    if (data.value(capture).isObject())
        data.insert(capture, captureForElsewhere(data.value(capture).toObject()));
    if (data.value(line).isObject())
        data.insert(line, lineForElsewhere(data.value(line).toObject()));
    return data;
}

QString LiveState::now() const
{
    // A read of the line makes many events in the same millisecond.
    const Clock::Instant time = m_clock.instant();
    // The stamp time is empty before the first call, which differs from any instant, so that call
    // always formats.
    if (time != m_stampTime) {
        m_stamp = timeStamp(time);
        m_stampTime = time;
    }
    return m_stamp;
}

void LiveState::publish(const QByteArray &type, QJsonObject data)
{
    // Stamped before either form is made, so both carry the same time.
    data.insert(QStringLiteral("time"), now());
    const QByteArray json = SessionJson::compact(data);
    // Only the line and the capture file may name paths.
    emit event(type, json, type == "line" || type == "capture" ? SessionJson::compact(withoutPaths(type, data)) : json);
}

void LiveState::publishRow(const QByteArray &type, int row, SessionJson::Members others)
{
    others.append({"time", CallJson::string(now())});
    // Rows name no paths: one form for every viewer.
    const QByteArray json = SessionJson::rowJson(m_session.extension(row), others);
    emit event(type, json, json);
}

void LiveState::callFinished(const CallRecord &call)
{
    // An extension outside the range makes at() throw instead of counting in another's place.
    // These counts go up before the event is emitted, so its receivers already see this call in
    // recorded().
    Totals &recorded = m_recorded.at(static_cast<std::size_t>(call.extension - Ordel::FirstExtension));
    ++recorded.calls;
    recorded.seconds += call.seconds;
    // The extension's totals today, which count the call when it began today.
    const TodaysCalls &today = m_session.today();
    const TodaysCalls::Totals &totals = today.totals(call.extension);
    // The keys in QJsonObject's order.
    const QByteArray members =
        member("time", CallJson::string(now())) + ','
        + member("today", '{' + member("call_count", QByteArray::number(today.count())) + ','
                              + member("calls", QByteArray::number(totals.calls)) + ','
                              + member("date", '"' + today.date().toString(Qt::ISODate).toLatin1() + '"') + ','
                              + member("seconds", QByteArray::number(totals.seconds)) + '}');
    const QByteArray json = CallJson::object(call, members);
    emit event("call", json, json);
}

// A new day, or the day's calls read from its file: the clients are given the whole
// state again.
void LiveState::wholeStateChanged()
{
    // The two forms are built one after the other from the same session state; only their time
    // stamps can differ.
    emit event("snapshot", snapshot(), snapshot(true));
}

QJsonObject LiveState::captureJson() const
{
    return {{QStringLiteral("file"), m_session.capturePath()},
            {QStringLiteral("waiting_lines"), m_session.captureLinesWaiting()}};
}

QByteArray LiveState::snapshot(bool forElsewhere) const
{
    QJsonObject line = SessionJson::line(m_session.state(), m_session.stateReason());
    line.insert(QStringLiteral("device"), m_session.deviceName());
    QJsonObject capture = captureJson();
    // The paths must go while these are still objects; below they are joined as finished text.
    if (forElsewhere) {
        line = lineForElsewhere(line);
        capture = captureForElsewhere(capture);
    }
    QByteArray rows = "[";
    QJsonArray totals;
    const TodaysCalls &today = m_session.today();
    for (int row = 0; row < Ordel::ExtensionCount; ++row) {
        const ExtensionState extension = m_session.extension(row);
        // Only the opening bracket is there before the first row, a size of 1, so the first row
        // gets no comma.
        if (rows.size() > 1)
            rows += ',';
        rows += SessionJson::rowJson(extension);
        // Today's totals are looked up by extension number, not by row index.
        const TodaysCalls::Totals &t = today.totals(extension.extension);
        totals.append(QJsonObject{{QStringLiteral("extension"), extension.extension},
                                  {QStringLiteral("description"), extension.description},
                                  {QStringLiteral("calls"), t.calls},
                                  {QStringLiteral("seconds"), t.seconds}});
    }
    // The calls in their one form, newest first.
    QByteArray calls = "[";
    // A day without calls leaves the loop unentered and gives [].
    for (const CallRecord &call : today.calls()) {
        if (calls.size() > 1)
            calls += ',';
        calls += CallJson::object(call);
    }
    calls += ']';
    rows += ']';
    // The date is quoted by hand, since an ISO date holds only digits and hyphens.
    const QByteArray day = '{' + member("date", '"' + today.date().toString(Qt::ISODate).toLatin1() + '"') + ','
                           + member("call_count", QByteArray::number(today.count())) + ','
                           + member("totals", compact(totals)) + ',' + member("calls", calls) + '}';
    // The version is pasted between quotes unescaped, so it must contain no quote or backslash.
    return '{' + member("version", '"' + QByteArray(DaverurVersion) + '"') + ','
           + member("time", '"' + now().toLatin1() + '"') + ',' + member("line", compact(line)) + ','
           + member("capture", compact(capture)) + ',' + member("rows", rows) + ','
           + member("today", day) + '}';
}
