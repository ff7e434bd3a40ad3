#pragma once

#include "ExtensionRules.h"
#include "FinishedCall.h"
#include "MonitorSession.h"

#include <QByteArray>
#include <QString>

// What goes on the site's topics, as compact JSON (one line, UTF-8).
namespace MqttPayloads {

inline const QByteArray Online = QByteArrayLiteral("online");
inline const QByteArray Offline = QByteArrayLiteral("offline");

// A finished call, with what its capture line carries: extension, description, start and
// end (ISO 8601 with the UTC offset, whole seconds as in the file), duration in seconds,
// digits (leading blanks removed); and its id.
QByteArray call(const QString &id, const FinishedCall &call, const QString &description);
// "idle" (on hook), "lifted" (off hook, nothing dialled yet) or "dialling".
QString extensionState(const ExtensionRow &row);
QByteArray extension(int row, const ExtensionRow &state, const QString &description);
// "stopped", "starting", "up", "waiting_for_line", "asleep", "ending" or "ended".
QString lineState(MonitorSession::State state);
QByteArray line(MonitorSession::State state, const QString &reason);
QByteArray callsToday(int count, const QString &captureFile);

} // namespace MqttPayloads
