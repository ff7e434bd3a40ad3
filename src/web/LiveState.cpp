#include "LiveState.h"

#include "CaptureLine.h"
#include "CaptureReader.h"
#include "Clock.h"
#include "Cp1252.h"
#include "DaverurVersion.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

namespace {

QString isoDate(const QDate &date)
{
    return date.toString(Qt::ISODate);
}

// Today's calls from the capture file, by the same rules as the report.
class TodayVisitor : public CaptureVisitor {
public:
    explicit TodayVisitor(int day) : m_day(day) {}
    void call(const CapturedCall &call, qint64) override
    {
        if (call.day == m_day)
            calls.push_back(toCall(call));
    }
    void problem(qint64, LineProblem) override {}

    static LiveState::Call toCall(const CapturedCall &call)
    {
        LiveState::Call c;
        c.extension = call.extension;
        c.description = textOfCaptureBytes(call.description);
        c.start = QDateTime(dateOfDayNumber(call.day), QTime(0, 0).addSecs(call.start));
        c.seconds = call.seconds;
        c.digits = textOfCaptureBytes(call.digits);
        return c;
    }

    std::vector<LiveState::Call> calls;

private:
    int m_day;
};

} // namespace

LiveState::LiveState(const MonitorSession &session, const Clock &clock, QObject *parent)
    : QObject(parent), m_session(session), m_clock(clock), m_today(clock.now().date())
{
    connect(&session, &MonitorSession::stateChanged, this, [this](MonitorSession::State state, const QString &reason) {
        emit event("line", withTime({{QStringLiteral("state"), stateName(state)}, {QStringLiteral("reason"), reason}}));
    });
    connect(&session, &MonitorSession::rowChanged, this, [this](int row, const ExtensionRow &) { rowChanged(row); });
    connect(&session, &MonitorSession::hookChanged, this, [this](int row, Hook) { publishRow("hook", row, {}); });
    connect(&session, &MonitorSession::digitDialled, this, [this](int row, const QString &digit) {
        publishRow("digit", row, {{QStringLiteral("digit"), digit}});
    });
    connect(&session, &MonitorSession::callRecorded, this, [this](const QString &line) {
        rollOver();
        if (addCall(toCp1252(line)))
            emit event("call", withTime(callJson(m_calls.front())));
    });
    connect(&session, &MonitorSession::eventSkipped, this, [this] { ++m_skipped; });
    connect(&session, &MonitorSession::captureChanged, this,
            [this](bool capturing, const QString &) { captureChanged(capturing); });
}

QString LiveState::stateName(MonitorSession::State state)
{
    using State = MonitorSession::State;
    switch (state) {
    case State::Stopped:
    case State::Starting:
        return QStringLiteral("starting");
    case State::Up:
        return QStringLiteral("up");
    case State::WaitingForLine:
        return QStringLiteral("waiting");
    case State::Asleep:
        return QStringLiteral("asleep");
    case State::Ending:
    case State::Ended:
        break;
    }
    return QStringLiteral("ending");
}

QString LiveState::timeStamp(const QDateTime &time)
{
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString LiveState::namesForPaths(const QString &text)
{
    // A path is a word that begins with a slash: "read/write" is none. A sentence's last
    // full stop is not part of it.
    static const QRegularExpression path(QStringLiteral("(?<![\\w.~/])/[^\\s:;,\"'()]*[^\\s:;,\"'().]"));
    QString named;
    qsizetype at = 0;
    for (auto it = path.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        named += QStringView(text).mid(at, m.capturedStart() - at);
        named += QFileInfo(m.captured()).fileName();
        at = m.capturedEnd();
    }
    named += QStringView(text).mid(at);
    return named;
}

QJsonObject LiveState::withoutPaths(const QByteArray &type, QJsonObject data)
{
    const auto name = [](QJsonObject object, const QString &key) {
        if (object.value(key).isString())
            object.insert(key, QFileInfo(object.value(key).toString()).fileName());
        return object;
    };
    const auto reason = [](QJsonObject line) {
        const QString key = QStringLiteral("reason");
        if (line.value(key).isString())
            line.insert(key, namesForPaths(line.value(key).toString()));
        return line;
    };
    const QString file = QStringLiteral("file");
    // A capture event is the snapshot's capture object with its time.
    if (type == "capture")
        return name(data, file);
    if (type == "line")
        return reason(data);
    if (type != "snapshot")
        return data;
    const QString capture = QStringLiteral("capture"), line = QStringLiteral("line");
    if (data.value(capture).isObject())
        data.insert(capture, name(data.value(capture).toObject(), file));
    if (data.value(line).isObject())
        data.insert(line, reason(name(data.value(line).toObject(), QStringLiteral("device"))));
    return data;
}

QJsonObject LiveState::withTime(QJsonObject data) const
{
    data.insert(QStringLiteral("time"), timeStamp(m_clock.now()));
    return data;
}

void LiveState::captureChanged(bool capturing)
{
    const QDate before = m_today;
    rollOver();
    // The first file taken up holds today's calls from before this start.
    if (capturing && !m_todayRead) {
        m_todayRead = true;
        readTodaysFile();
    }
    if (m_today != before)
        emit event("snapshot", snapshot());
    else
        emit event("capture", withTime(captureJson()));
}

void LiveState::readTodaysFile()
{
    const QString path = m_session.capture().path();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    TodayVisitor visitor(dayNumberOf(m_today));
    readCaptureFile(path, visitor);
    // Oldest first in the file; a call recorded meanwhile is newer than all of them.
    for (const Call &call : visitor.calls) {
        Totals &t = m_todayTotals.at(static_cast<std::size_t>(call.extension - FirstExtension));
        ++t.calls;
        t.seconds += call.seconds;
        m_calls.push_front(call);
    }
    while (m_calls.size() > KeptCalls)
        m_calls.pop_back();
}

bool LiveState::addCall(const QByteArray &line)
{
    const ParsedLine parsed = parseCaptureLine(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
    if (parsed.kind != LineKind::Call)
        return false;
    const Call call = TodayVisitor::toCall(parsed.call);
    const auto row = static_cast<std::size_t>(call.extension - FirstExtension);
    ++m_recorded.at(row).calls;
    m_recorded.at(row).seconds += call.seconds;
    // A call that began yesterday and ended after midnight belongs to yesterday.
    if (call.start.date() != m_today)
        return false;
    ++m_todayTotals.at(row).calls;
    m_todayTotals.at(row).seconds += call.seconds;
    m_calls.push_front(call);
    if (m_calls.size() > KeptCalls)
        m_calls.pop_back();
    return true;
}

void LiveState::rollOver()
{
    const QDate today = m_clock.now().date();
    if (today == m_today)
        return;
    m_today = today;
    m_calls.clear();
    m_todayTotals = {};
}

void LiveState::settingsReloaded()
{
    emit event("snapshot", snapshot());
}

void LiveState::rowChanged(int row)
{
    m_unsettled.at(static_cast<std::size_t>(row)) = true;
    if (m_settleQueued)
        return;
    m_settleQueued = true;
    QMetaObject::invokeMethod(this, &LiveState::publishSettledRows, Qt::QueuedConnection);
}

void LiveState::publishSettledRows()
{
    m_settleQueued = false;
    for (int row = 0; row < RowCount; ++row)
        if (m_unsettled.at(static_cast<std::size_t>(row)))
            publishRow("row", row, {});
}

void LiveState::publishRow(const QByteArray &type, int row, QJsonObject data)
{
    m_unsettled.at(static_cast<std::size_t>(row)) = false;
    const QJsonObject state = rowJson(row);
    for (auto it = state.begin(); it != state.end(); ++it)
        data.insert(it.key(), it.value());
    emit event(type, withTime(data));
}

QJsonObject LiveState::rowJson(int row) const
{
    const ExtensionRow &r = m_session.monitor().row(row);
    return {
        {QStringLiteral("extension"), row + FirstExtension},
        {QStringLiteral("description"), m_session.capture().description(row).trimmed()},
        {QStringLiteral("lifted"), r.hook == Hook::OffHook},
        {QStringLiteral("digits"), r.digits.trimmed()},
    };
}

QJsonObject LiveState::callJson(const Call &call) const
{
    const Totals &t = m_todayTotals.at(static_cast<std::size_t>(call.extension - FirstExtension));
    return {
        {QStringLiteral("extension"), call.extension},
        {QStringLiteral("description"), call.description},
        {QStringLiteral("start"), call.start.toString(Qt::ISODate)},
        {QStringLiteral("duration_seconds"), call.seconds},
        {QStringLiteral("digits"), call.digits},
        {QStringLiteral("today"), QJsonObject{{QStringLiteral("calls"), t.calls}, {QStringLiteral("seconds"), t.seconds}}},
    };
}

QJsonObject LiveState::captureJson() const
{
    const QString path = m_session.capture().path();
    return {{QStringLiteral("file"), path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath()},
            {QStringLiteral("waiting_lines"), m_session.capture().keptLines()}};
}

QJsonObject LiveState::snapshot()
{
    rollOver();
    QJsonArray rows;
    for (int row = 0; row < RowCount; ++row)
        rows.append(rowJson(row));
    QJsonArray calls;
    for (const Call &call : m_calls) {
        QJsonObject c = callJson(call);
        c.remove(QStringLiteral("today"));
        calls.append(c);
    }
    QJsonArray totals;
    qint64 callCount = 0;
    for (int row = 0; row < RowCount; ++row) {
        const Totals &t = m_todayTotals.at(static_cast<std::size_t>(row));
        callCount += t.calls;
        totals.append(QJsonObject{{QStringLiteral("extension"), row + FirstExtension},
                                  {QStringLiteral("description"), m_session.capture().description(row).trimmed()},
                                  {QStringLiteral("calls"), t.calls},
                                  {QStringLiteral("seconds"), t.seconds}});
    }
    return withTime({
        {QStringLiteral("version"), QString::fromLatin1(DaverurVersion)},
        {QStringLiteral("line"), QJsonObject{{QStringLiteral("state"), stateName(m_session.state())},
                                            {QStringLiteral("reason"), m_session.stateReason()},
                                            {QStringLiteral("device"), m_session.deviceName()}}},
        {QStringLiteral("capture"), captureJson()},
        {QStringLiteral("rows"), rows},
        {QStringLiteral("today"), QJsonObject{{QStringLiteral("date"), isoDate(m_today)},
                                             {QStringLiteral("calls"), calls},
                                             {QStringLiteral("call_count"), callCount},
                                             {QStringLiteral("totals"), totals}}},
    });
}
