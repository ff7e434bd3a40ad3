/*
 * Turns calls, rows, line states and day counts into JSON bytes through the shared CallJson and
 * SessionJson writers.
 */
#include "MqttPayloads.h"

#include "CallJson.h"
#include "SessionJson.h"

namespace MqttPayloads {

QByteArray call(const CallRecord &call, const QString &site)
{
    // The site is handed over as a ready-written member, its value quoted by CallJson::string.
    return CallJson::object(call, "\"site\":" + CallJson::string(site));
}

QByteArray extension(const ExtensionState &extension)
{
    return SessionJson::rowJson(extension);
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
