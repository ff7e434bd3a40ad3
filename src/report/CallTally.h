#pragma once

#include "CaptureLine.h"
#include "ExchangeVocabulary.h"
#include "StringKeyed.h"

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <string>

inline constexpr int FirstExtension = Ordel::FirstExtension;
inline constexpr int ExtensionCount = Ordel::ExtensionCount;

// Which calls a report takes: a range of days (inclusive) and a set of extensions.
struct CallFilter {
    int fromDay = std::numeric_limits<int>::min();
    int toDay = std::numeric_limits<int>::max();
    std::uint32_t extensions = 0xFF; // bit 0 is extension 21

    bool accepts(const CapturedCall &call) const
    {
        return call.day >= fromDay && call.day <= toDay && ((extensions >> (call.extension - FirstExtension)) & 1u);
    }
};

struct CallTotals {
    std::int64_t calls = 0;
    std::int64_t seconds = 0;
    std::int64_t longest = 0;
    // When the first and the last call started, as CapturedCall::startKey.
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    std::int64_t last = std::numeric_limits<std::int64_t>::min();

    void add(const CapturedCall &call)
    {
        ++calls;
        seconds += call.seconds;
        longest = std::max(longest, call.seconds);
        const std::int64_t key = call.startKey();
        first = std::min(first, key);
        last = std::max(last, key);
    }
    void add(const CallTotals &other);
    // Rounded to whole seconds, 0 without calls.
    std::int64_t averageSeconds() const;
};

// Totals with the calls counted per extension, for charts stacked by extension.
struct StackedTotals {
    CallTotals totals;
    std::array<std::int64_t, ExtensionCount> callsByExtension{};
};

struct NumberTotals {
    QString number; // empty for calls without digits
    CallTotals totals;
};

// What a report adds up while the calls stream past: per extension always, per day,
// hour and number when asked for, so the default report does no more than it needs;
// months and weekdays are added up from the days.
class CallTally {
public:
    enum Part { Days = 1, Hours = 2, Numbers = 4 };
    explicit CallTally(int parts = 0) : m_parts(parts) {}
    // Not copied: it points into its own map of days.
    CallTally(const CallTally &) = delete;
    CallTally &operator=(const CallTally &) = delete;

    void add(const CapturedCall &call);

    const CallTotals &total() const { return m_total; }
    const CallTotals &extension(int extension) const { return m_extensions.at(index(extension)); }
    // The description of the extension's latest call.
    QString description(int extension) const;

    const std::map<int, StackedTotals> &days() const { return m_days; }
    const std::array<StackedTotals, 24> &hours() const { return m_hours; }
    // From the days: keyed year * 100 + month.
    std::map<int, CallTotals> months() const;
    // From the days: Monday first.
    std::array<CallTotals, 7> weekdays() const;
    // The numbers with the most calls first (then the longest talk time, then by
    // number); all of them when top is 0.
    QList<NumberTotals> topNumbers(int top) const;
    std::size_t distinctNumbers() const { return m_numbers.size(); }

private:
    static std::size_t index(int extension) { return static_cast<std::size_t>(extension - FirstExtension); }

    int m_parts;
    CallTotals m_total;
    std::array<CallTotals, ExtensionCount> m_extensions;
    std::array<std::string, ExtensionCount> m_descriptions;
    std::array<std::int64_t, ExtensionCount> m_descriptionSeen{};
    bool m_anyDescription[ExtensionCount] = {};
    std::map<int, StackedTotals> m_days;
    StackedTotals *m_lastDay = nullptr;
    int m_lastDayNumber = 0;
    std::array<StackedTotals, 24> m_hours;
    StringKeyed<CallTotals> m_numbers;
};
