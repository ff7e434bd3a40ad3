#pragma once

#include <QtGlobal>
#include <optional>

// When a line read as it arrives is looked at next, from what the looks found.
//
// The first byte after a quiet spell is reported at once. Then arrivals are gathered: a
// moment at first, twice as long after each look that finds more, up to the longest, so
// that a line busy without pause does not wake the program for every message. A line that
// has only begun to send is looked at again soon after a look that took in part of a
// message, so that an event on an otherwise quiet line is reported whole within
// milliseconds; a line that stays busy longer gathers as any busy line. A look that finds
// nothing ends the spell: the next byte is waited for.
class ArrivalPacing {
public:
    static constexpr int ShortestMs = 10;
    static constexpr int LongestMs = 80;
    // A spell of arrivals counts as a busy line after this long. Quiet for less than the
    // longest gathering, a line is still in its spell.
    static constexpr int BusyAfterMs = 200;

    // The first byte after the line was quiet, at `nowMs` (a steady clock): the next look
    // is due in the returned ms. Looks follow a first byte.
    int firstByte(qint64 nowMs);
    // A look at `nowMs` found `bytes` since the last report: the next look is due in the
    // returned ms, or, with nothing found, none (the next byte is waited for).
    std::optional<int> looked(qint64 nowMs, qint64 bytes);
    // The port was opened or closed: what was known of the line goes.
    void reset() { *this = ArrivalPacing(); }

    int gatheringMs() const { return m_gatheringMs; }

private:
    int m_gatheringMs = ShortestMs;
    qint64 m_spellSince = 0;
    std::optional<qint64> m_quietSince; // none: no spell yet, or one under way
};
