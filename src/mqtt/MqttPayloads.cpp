/*
 * Builds the payloads by handing each value to the CallJson and SessionJson builders, so their
 * shape is decided there; for a call the site is added as an extra member beside the record.
 */
#include "MqttPayloads.h"

#include "CallJson.h"
#include "SessionJson.h"

namespace MqttPayloads {

QByteArray call(const CallRecord &call, const QString &site)
{
    return CallJson::object(call, {{QStringLiteral("site"), site}});
}

QByteArray extension(const ExtensionState &extension)
{
    return SessionJson::compact(SessionJson::row(extension));
}

QByteArray line(MonitorSession::State state, const QString &reason)
{
    return SessionJson::compact(SessionJson::line(state, reason));
}

QByteArray callsToday(const TodaysCalls &today)
{
    return SessionJson::compact(SessionJson::callsToday(today));
}

} // namespace MqttPayloads
