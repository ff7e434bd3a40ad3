/*
 * Adds each call to the total and to its extension, and to its day, hour and number only when
 * m_parts asks for them. The queries work from these sums: months() and weekdays() merge the days,
 * so without Days they hold no calls. Totals without calls have the extreme values in first and
 * last, so merging them changes nothing.
 */
#include "CallTally.h"

#include <algorithm>

void CallTotals::add(const CallTotals &other)
{
    calls += other.calls;
    seconds += other.seconds;
    longest = std::max(longest, other.longest);
    first = std::min(first, other.first);
    last = std::max(last, other.last);
}

std::int64_t CallTotals::averageSeconds() const
{
    // Half the divisor goes in before the division: 5 seconds over 2 calls give (5 + 1) / 2 = 3.
    return calls == 0 ? 0 : (seconds + calls / 2) / calls;
}

void CallTally::add(const CapturedCall &call)
{
    // The extension must be in range, as this index goes into the arrays unchecked.
    const std::size_t e = index(call.extension);
    m_total.add(call);
    m_extensions[e].add(call);

    // The latest call names the extension; on a tie the one read last.
    const std::int64_t key = call.startKey();
    if (!m_anyDescription[e] || key >= m_descriptionSeen[e]) {
        m_anyDescription[e] = true;
        m_descriptionSeen[e] = key;
        if (m_descriptions[e] != call.description)
            m_descriptions[e].assign(call.description);
    }

    if (m_parts & Days) {
        // Calls come in runs of one day: the map is searched once per run.
        if (!m_lastDay || m_lastDayNumber != call.day) {
            // Elements of a std::map stay in place when others are added, so the pointer remains
            // good; a new day is created here with zero totals.
            m_lastDay = &m_days[call.day];
            m_lastDayNumber = call.day;
        }
        StackedTotals &day = *m_lastDay;
        day.totals.add(call);
        ++day.callsByExtension[e];
    }
    if (m_parts & Hours) {
        // start must be below 86400: its last second, 86399, gives hour 23.
        StackedTotals &hour = m_hours[static_cast<std::size_t>(call.start / 3600)];
        hour.totals.add(call);
        ++hour.callsByExtension[e];
    }
    if (m_parts & Numbers) {
        // Looked up by the view first, so a string is built only for a new number.
        auto it = m_numbers.find(call.digits);
        if (it == m_numbers.end())
            it = m_numbers.emplace(std::string(call.digits), CallTotals{}).first;
        it->second.add(call);
    }
}

QString CallTally::description(int extension) const
{
    return textOfCaptureBytes(m_descriptions.at(index(extension)));
}

QList<NumberTotals> CallTally::topNumbers(int top) const
{
    std::vector<const std::pair<const std::string, CallTotals> *> entries;
    entries.reserve(m_numbers.size());
    for (const auto &entry : m_numbers)
        entries.push_back(&entry);
    auto before = [](const auto *a, const auto *b) {
        if (a->second.calls != b->second.calls)
            return a->second.calls > b->second.calls;
        if (a->second.seconds != b->second.seconds)
            return a->second.seconds > b->second.seconds;
        // Numbers are unique keys, so this last comparison leaves no ties and the order does not
        // depend on the map's.
        return a->first < b->first;
    };
    const std::size_t count = top <= 0 ? entries.size() : std::min(entries.size(), static_cast<std::size_t>(top));
    // Only the first count entries are put in order; the pointers spare copying the entries.
    std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(count), entries.end(), before);

    QList<NumberTotals> result;
    for (std::size_t i = 0; i < count; ++i)
        result.append(NumberTotals{QString::fromLatin1(entries[i]->first), entries[i]->second});
    return result;
}

std::map<int, CallTotals> CallTally::months() const
{
    std::map<int, CallTotals> months;
    for (const auto &[day, stacked] : m_days) {
        const QDate date = dateOfDayNumber(day);
        // March 2024 has the key 202403, so the map runs in order of time.
        months[date.year() * 100 + date.month()].add(stacked.totals);
    }
    return months;
}

std::array<CallTotals, 7> CallTally::weekdays() const
{
    std::array<CallTotals, 7> weekdays;
    for (const auto &[day, stacked] : m_days)
        weekdays[static_cast<std::size_t>(dateOfDayNumber(day).dayOfWeek() - 1)].add(stacked.totals);
    return weekdays;
}
