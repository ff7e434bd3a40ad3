#include "MqttPayloads.h"

#include "ExchangeVocabulary.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace MqttPayloads {

namespace {

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// As the capture file has it: whole seconds, with the offset so that a hub elsewhere
// reads the same instant.
QString isoSeconds(const QDateTime &at)
{
    return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate);
}

QString withoutTrailingBlanks(QString text)
{
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

} // namespace

QByteArray call(const QString &id, const FinishedCall &finished, const QString &description)
{
    const QDateTime start = finished.start.addMSecs(-finished.start.time().msec());
    QString digits = finished.digits;
    while (digits.startsWith(u' '))
        digits.remove(0, 1);
    return compact(QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("extension"), finished.row + Ordel::FirstExtension},
        {QStringLiteral("description"), withoutTrailingBlanks(description)},
        {QStringLiteral("start"), isoSeconds(start)},
        // The file gives the start and the duration; the end follows from them.
        {QStringLiteral("end"), isoSeconds(start.addSecs(finished.seconds))},
        {QStringLiteral("duration"), finished.seconds},
        {QStringLiteral("digits"), withoutTrailingBlanks(digits)},
    });
}

QString extensionState(const ExtensionRow &row)
{
    if (row.hook == Hook::OnHook)
        return QStringLiteral("idle");
    return row.digits.trimmed().isEmpty() ? QStringLiteral("lifted") : QStringLiteral("dialling");
}

QByteArray extension(int row, const ExtensionRow &state, const QString &description)
{
    return compact(QJsonObject{
        {QStringLiteral("extension"), row + Ordel::FirstExtension},
        {QStringLiteral("description"), withoutTrailingBlanks(description)},
        {QStringLiteral("state"), extensionState(state)},
        {QStringLiteral("hook"), state.hook == Hook::OffHook ? QStringLiteral("off") : QStringLiteral("on")},
        {QStringLiteral("digits"), state.digits.trimmed()},
    });
}

QString lineState(MonitorSession::State state)
{
    using State = MonitorSession::State;
    switch (state) {
    case State::Stopped:
        return QStringLiteral("stopped");
    case State::Starting:
        return QStringLiteral("starting");
    case State::Up:
        return QStringLiteral("up");
    case State::WaitingForLine:
        return QStringLiteral("waiting_for_line");
    case State::Asleep:
        return QStringLiteral("asleep");
    case State::Ending:
        return QStringLiteral("ending");
    case State::Ended:
        return QStringLiteral("ended");
    }
    return QStringLiteral("unknown");
}

QByteArray line(MonitorSession::State state, const QString &reason)
{
    return compact(QJsonObject{{QStringLiteral("state"), lineState(state)}, {QStringLiteral("reason"), reason}});
}

QByteArray callsToday(int count, const QString &captureFile)
{
    return compact(QJsonObject{{QStringLiteral("count"), count}, {QStringLiteral("file"), captureFile}});
}

} // namespace MqttPayloads
