#include "SessionJson.h"

#include "CallJson.h"
#include "TodaysCalls.h"

#include <QJsonDocument>
#include <QMetaEnum>
#include <algorithm>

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

namespace {

const char *rowState(const ExtensionState &extension)
{
    return !extension.lifted ? "idle" : extension.digits.isEmpty() ? "lifted" : "dialling";
}

} // namespace

QByteArray rowJson(const ExtensionState &extension, const Members &others)
{
    const QByteArray state = '"' + QByteArray(rowState(extension)) + '"';
    QVarLengthArray<Member, 8> members{
        {"description", CallJson::string(extension.description)},
        {"digits", CallJson::string(extension.digits)},
        {"extension", QByteArray::number(extension.extension)},
        {"state", state},
    };
    members.append(others.constData(), others.size());
    // In the order QJsonObject keeps its keys.
    std::sort(members.begin(), members.end(), [](const Member &a, const Member &b) { return a.first < b.first; });
    qsizetype size = 2;
    for (const Member &m : members)
        size += m.first.size() + m.second.size() + 4;
    QByteArray json(size, Qt::Uninitialized);
    char *p = json.data();
    *p++ = '{';
    for (const Member &m : members) {
        if (p - json.constData() > 1)
            *p++ = ',';
        *p++ = '"';
        p = std::copy(m.first.begin(), m.first.end(), p);
        *p++ = '"';
        *p++ = ':';
        p = std::copy(m.second.begin(), m.second.end(), p);
    }
    *p++ = '}';
    json.truncate(p - json.constData());
    return json;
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
