/*
 * Turns session values into the JSON objects the front ends send. stateName() derives its word
 * from the enum's own meta-object and line() puts it beside the reason, so renaming a state
 * changes what clients receive. row() and callsToday() map plain values, and compact() turns an
 * object into bytes.
 */
#include "SessionJson.h"

#include "TodaysCalls.h"

#include <QJsonDocument>
#include <QMetaEnum>

namespace SessionJson {

QString stateName(MonitorSession::State state)
{
    // valueToKey() gives null for a number outside the enum; the loop then does not run and the
    // name stays empty.
    const char *key = QMetaEnum::fromType<MonitorSession::State>().valueToKey(static_cast<int>(state));
    QString name;
    for (const char *c = key; c && *c; ++c) {
        if (*c >= 'A' && *c <= 'Z') {
            // No underscore before the first word: "WaitingForLine" starts with "w", and its F
            // adds "_f".
            if (!name.isEmpty())
                name += u'_';
            name += QChar(*c - 'A' + 'a');
        } else {
            name += QLatin1Char(*c);
        }
    }
    return name;
}

QJsonObject line(MonitorSession::State state, const QString &reason)
{
    return {{QStringLiteral("state"), stateName(state)}, {QStringLiteral("reason"), reason}};
}

QJsonObject row(const ExtensionState &extension)
{
    // The handset is tested first, so an extension on the cradle reads "idle" even if digits are
    // still held.
    const QString state = !extension.lifted          ? QStringLiteral("idle")
                          : extension.digits.isEmpty() ? QStringLiteral("lifted")
                                                       : QStringLiteral("dialling");
    return {
        {QStringLiteral("extension"), extension.extension},
        {QStringLiteral("description"), extension.description},
        {QStringLiteral("state"), state},
        {QStringLiteral("digits"), extension.digits},
    };
}

QJsonObject callsToday(const TodaysCalls &today)
{
    return {{QStringLiteral("date"), today.date().toString(Qt::ISODate)}, {QStringLiteral("count"), today.count()}};
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace SessionJson
