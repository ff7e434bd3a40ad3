#pragma once

#include "MonitorSession.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class TodaysCalls;

// One vocabulary for every front end (the web view, MQTT): the line's state, an
// extension's row and the calls today, each in one JSON shape. docs/api has their
// schemas (line, row, calls-today); a call is CallJson's.
namespace SessionJson {

// The session's state as its Q_ENUM names it, in snake case: "waiting_for_line".
QString stateName(MonitorSession::State state);
// {"state", "reason"}
QJsonObject line(MonitorSession::State state, const QString &reason);
// {"extension", "description", "state", "digits"}; state is "idle" (handset on the
// cradle), "lifted" (off it, nothing dialled yet) or "dialling".
QJsonObject row(const ExtensionState &extension);
// {"date", "count"}
QJsonObject callsToday(const TodaysCalls &today);

QByteArray compact(const QJsonObject &object);

} // namespace SessionJson
