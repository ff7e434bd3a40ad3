#pragma once

#include "CaptureLine.h"
#include "ExchangeVocabulary.h"
#include "FinishedCall.h"

#include <QDateTime>
#include <QString>
#include <array>

class LocalOffsets;

// A finished call as every front end speaks of it: what its capture line holds, the UTC
// offsets of its start and end, and an id that the line alone gives back. The report
// makes the same value from the file that the session makes when the call ends.
struct CallRecord {
    int extension = 0;    // 21..28
    QString description;  // as the capture line has it, its padding removed
    int day = 0;          // the start's local date, days since 1970-01-01
    int start = 0;        // the start's local time, seconds since midnight
    int startOffset = 0;  // the start's offset from UTC, seconds
    int endOffset = 0;    // the end's (summer time may have begun or ended meanwhile)
    qint64 seconds = 0;   // talk time, whole seconds
    QString digits;       // the dialled digits, leading blanks removed
    // The n-th call of its capture file that starts in the same second on the same
    // extension (a hook flash can end one call and begin the next within a second); 1 for
    // nearly every call.
    int repeat = 1;

    // "yyyyMMddTHHmmss-EE" of the local start and the extension, "-n" added from the
    // second call of the same second on.
    QString id() const;
    QDateTime startTime() const;
    QDateTime endTime() const;

    // What the monitor hands over, with the row's description. The texts go the way of
    // the capture line (Windows-1252, control characters replaced), so they are what
    // the file keeps.
    static CallRecord fromFinished(const FinishedCall &call, const QString &description, int repeat = 1);
    // An extension's description from the settings as a capture line keeps it: in
    // Windows-1252, control characters replaced, the padding removed.
    static QString descriptionOf(const QString &description);
    // A call read from a capture line; the offsets are the zone's for its local times.
    static CallRecord fromCaptured(const CapturedCall &call, LocalOffsets &offsets, int repeat = 1);
    // The same without decoding its texts (description and digits stay empty), for a
    // writer that makes each text into a field once.
    static CallRecord numbersOf(const CapturedCall &call, LocalOffsets &offsets, int repeat = 1);

    bool operator==(const CallRecord &) const = default;
};

// Counts the calls of one capture file that start in the same second on the same
// extension, in the order of its lines (the order in which they ended). An extension's
// calls follow each other, so only its last start can come again.
class SameSecondCalls {
public:
    // The repeat of a call of `extension` (21..28) that started at `day`, `start`.
    int next(int extension, int day, int start);

private:
    struct Last {
        qint64 key = -1;
        int repeat = 0;
    };
    std::array<Last, Ordel::ExtensionCount> m_last{};
};
