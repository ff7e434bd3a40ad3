#pragma once

#include "CallRecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <string_view>

// The one JSON form of a call, for every channel that carries calls (MQTT, the push
// stream, /api/calls, daverur-report --json):
//
//   {"id":"20261217T094433-23","extension":23,"description":"Fax",
//    "start":"2026-12-17T09:44:33+01:00","end":"2026-12-17T09:44:46+01:00",
//    "duration_seconds":13,"digits":"0301234"}
//
// in this order, compact, UTF-8; times with their offset ("Z" for UTC), whole seconds.
// A channel's own keys may follow the call's. schema/call.schema.json describes it.
namespace CallJson {

// Everything of a call's members but its two texts, with room to spare.
constexpr std::size_t FixedSize = 200;

// The call's texts as JSON strings, quotes included: made once per text by the caller,
// who sees the same description again and again.
struct Texts {
    std::string_view description;
    std::string_view digits;
};

// `{` and the call's members, without the closing brace, so that a channel's keys can
// follow; at most FixedSize bytes beside the texts. The record's own texts are not read.
char *putMembers(char *p, const CallRecord &call, const Texts &texts);
// The id alone (CallRecord::id's text), at most 32 bytes.
char *putId(char *p, const CallRecord &call);
// A number in decimal, at most 20 bytes: for writers that make records by hand.
char *putNumber(char *p, qint64 value);
// An instant as local time with milliseconds and its offset from UTC, as Qt's
// ISODateWithMs writes it ("2026-12-16T10:00:00.123+01:00", "Z" for no offset), at most
// StampSize bytes; nothing for a year Qt would not write.
constexpr std::size_t StampSize = 29;
char *putStamp(char *p, qint64 epochMs, int offset);

// The whole object for one message: the call's members, then the channel's, as JSON text
// made by hand ("key":value,..., in the order QJsonObject keeps its keys).
QByteArray object(const CallRecord &call, QByteArrayView members = {});
// The text as a JSON string with its quotes.
QByteArray string(const QString &text);

} // namespace CallJson
