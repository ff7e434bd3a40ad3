/*
 * Keeps one day's finished calls as a count, totals per extension and a bounded list of records.
 * fromFile() replays a capture file through add(), the same way in that a live call takes, so both
 * follow one rule for what belongs to the day.
 */
#include "TodaysCalls.h"

#include "CaptureLine.h"
#include "LocalOffsets.h"
#include "RegularFile.h"

const TodaysCalls::Totals &TodaysCalls::totals(int extension) const
{
    // Static, because the function returns a reference: an extension outside the range gets zeros
    // that outlive the call.
    static const Totals None;
    const int row = extension - Ordel::FirstExtension;
    return row >= 0 && row < Ordel::ExtensionCount ? m_totals[static_cast<std::size_t>(row)] : None;
}

bool TodaysCalls::add(const CallRecord &call)
{
    const int row = call.extension - Ordel::FirstExtension;
    // Tested before anything is changed, so a refused call leaves count, totals and list in step.
    if (call.day != dayNumberOf(m_date) || row < 0 || row >= Ordel::ExtensionCount)
        return false;
    ++m_count;
    Totals &t = m_totals[static_cast<std::size_t>(row)];
    ++t.calls;
    t.seconds += call.seconds;
    m_calls.push_front(call);
    // The 501st call pushes out the oldest record, but the count and totals still include it.
    if (m_calls.size() > KeptCalls)
        m_calls.pop_back();
    return true;
}

TodaysCalls TodaysCalls::fromFile(const QString &path, const QDate &date, SameSecondCalls &repeats,
                                  LocalOffsets &offsets)
{
    TodaysCalls today(date);
    QByteArray bytes;
    QString why;
    // A file that cannot be read has no calls to count; the capture log tells its trouble.
    if (path.isEmpty() || !RegularFile::read(path, &bytes, &why))
        return today;
    const int day = dayNumberOf(date);
    // The view points into `bytes`, which must stay alive and unchanged until the pass ends.
    forEachCapturedCall(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                        [&](const CapturedCall &call) {
                            // Taken before the day test: moved inside it, the previous day's calls
                            // would no longer advance the numbering.
                            const int repeat = repeats.next(call.extension, call.day, call.start);
                            if (call.day == day)
                                today.add(CallRecord::fromCaptured(call, offsets, repeat));
                        });
    return today;
}
