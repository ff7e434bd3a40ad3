#pragma once

#include "CallRecord.h"
#include "ExchangeVocabulary.h"

#include <QDate>
#include <QString>
#include <array>
#include <deque>

class LocalOffsets;

// "Calls today", counted in one place for every front end by one rule: the calls that
// began on the day and have ended, as daverur-report counts a day (a call across
// midnight counts for the day it began). Read from today's capture file when the capture
// begins, then taken from each call the session records.
class TodaysCalls {
public:
    static constexpr int KeptCalls = 500; // the newest, for the page; the counts take them all

    struct Totals {
        qint64 calls = 0;
        qint64 seconds = 0;
    };

    explicit TodaysCalls(QDate date = {}) : m_date(date) {}

    const QDate &date() const { return m_date; }
    qint64 count() const { return m_count; }
    // Of one extension, 21..28.
    const Totals &totals(int extension) const;
    // Newest first, at most KeptCalls.
    const std::deque<CallRecord> &calls() const { return m_calls; }

    // Counts the call when it began on the day; tells whether it did.
    bool add(const CallRecord &call);

    // The day's calls from a capture file (the day's own, which also holds the calls of
    // the day before that ended after midnight). Every call of the file goes through
    // `repeats` in its order, so that the next call's id follows on from the file.
    static TodaysCalls fromFile(const QString &path, const QDate &date, SameSecondCalls &repeats,
                                LocalOffsets &offsets);

private:
    QDate m_date;
    qint64 m_count = 0;
    std::array<Totals, Ordel::ExtensionCount> m_totals{};
    std::deque<CallRecord> m_calls;
};
