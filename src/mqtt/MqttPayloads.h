#pragma once

#include "CallRecord.h"
#include "MonitorSession.h"

#include <QByteArray>
#include <QString>

class TodaysCalls;

// What goes on the site's topics, as compact JSON (one line, UTF-8), in the vocabulary of
// every front end: docs/api has the schemas.
namespace MqttPayloads {

inline const QByteArray Online = QByteArrayLiteral("online");
inline const QByteArray Offline = QByteArrayLiteral("offline");

// A finished call in its one JSON form (call.schema.json), and the site it came from.
QByteArray call(const CallRecord &call, const QString &site);
// row.schema.json
QByteArray extension(const ExtensionState &extension);
// line.schema.json
QByteArray line(MonitorSession::State state, const QString &reason);
// calls-today.schema.json
QByteArray callsToday(const TodaysCalls &today);

} // namespace MqttPayloads
