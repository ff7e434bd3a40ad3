#pragma once

#include "MonitorSession.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>
#include <QVarLengthArray>
#include <utility>

class TodaysCalls;

// One vocabulary for every front end (the web view, MQTT): the line's state, an
// extension's row and the calls today, each in one JSON shape. docs/api has their
// schemas (line, row, calls-today); a call is CallJson's.
namespace SessionJson {

// The session's state as its Q_ENUM names it, in snake case: "waiting_for_line".
QString stateName(MonitorSession::State state);
// {"state", "reason"}
QJsonObject line(MonitorSession::State state, const QString &reason);
// A JSON member made by hand: its key, and its value as JSON text.
using Member = std::pair<QByteArrayView, QByteArray>;
using Members = QVarLengthArray<Member, 2>;
// {"description", "digits", "extension", "state"} and the other members, compact, the keys
// in QJsonObject's order; state is "idle" (handset on the cradle), "lifted" (off it,
// nothing dialled yet) or "dialling". Made by hand: a busy line makes a row event for
// every digit, and QJsonObject cost the service more than the rest of the event. The
// other keys differ from the row's.
QByteArray rowJson(const ExtensionState &extension, const Members &others = {});
// {"date", "count"}
QJsonObject callsToday(const TodaysCalls &today);

QByteArray compact(const QJsonObject &object);

} // namespace SessionJson
