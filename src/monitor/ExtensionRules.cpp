#include "ExtensionRules.h"

#include "Clock.h"
#include "ExchangeVocabulary.h"

#include <algorithm>

namespace {

ExtensionRules::Result rejected(const QString &why)
{
    ExtensionRules::Result r;
    r.rejected = why;
    return r;
}

// Whole seconds of a call, as the steady clock saw them pass: the wall clock may have been
// stepped or changed to or from summer time meanwhile, and a call may cross midnight or
// last longer than a day.
qint64 callSeconds(qint64 startSteadyMs, qint64 endSteadyMs)
{
    return std::max<qint64>(0, endSteadyMs - startSteadyMs) / 1000;
}

} // namespace

ExtensionRules::Result ExtensionRules::apply(const ExchangeEvent &e, bool recordingCalls)
{
    switch (static_cast<Ordel::EventType>(e.type)) {
    case Ordel::EventType::SourceAttach:
        return attach(e.parameter, e.v1, e.v2);
    case Ordel::EventType::Hook:
        return hook(e.parameter, e.v2, recordingCalls);
    case Ordel::EventType::Digit:
        return digit(e.parameter, e);
    default:
        return {};
    }
}

ExtensionRules::Result ExtensionRules::attach(int source, int row, int state)
{
    // Only the sources 2 to 4 are acted on; they are kept at 0 to 2.
    if (source <= 1 || source >= 5)
        return {};
    const auto slot = static_cast<std::size_t>(source - 2);
    std::optional<int> &entry = m_sourceRow[slot];
    if (state != 1) {
        entry.reset();
        m_unattachedTold.reset(slot);
        return {};
    }
    if (row < 0 || row >= TimeSlots)
        return rejected(QStringLiteral("source %1 attached to row %2, outside 0..%3").arg(source).arg(row).arg(TimeSlots - 1));
    entry = row;
    m_unattachedTold.reset(slot);
    m_callStart[static_cast<std::size_t>(row)] = m_clock->now();
    m_callStartSteady[static_cast<std::size_t>(row)] = m_clock->steadyMs();
    return {};
}

ExtensionRules::Result ExtensionRules::hook(int r, int state, bool recordingCalls)
{
    if (r < 0 || r >= RowCount)
        return rejected(QStringLiteral("hook event for row %1, outside 0..%2").arg(r).arg(RowCount - 1));
    if (state != 0 && state != 1)
        return rejected(QStringLiteral("hook state %1 on row %2, neither 0 nor 1").arg(state).arg(r));
    Result result;
    const auto i = static_cast<std::size_t>(r);
    if (state == 1 && m_rows[i].hook == Hook::OffHook)
        // Lifted twice without a hang-up between: the hang-up was lost on the line, and
        // its call's digits must not run into the new call's.
        m_rows[i].digits.clear();
    m_rows[i].hook = static_cast<Hook>(state);
    result.changedRows.push_back(r);
    if (state != 0 || m_rows[i].digits.trimmed().isEmpty())
        return result;

    // The handset went down on a call with digits: the call has ended.
    m_callEnd[i] = m_clock->now();
    const qint64 endSteady = m_clock->steadyMs();
    if (recordingCalls) {
        if (!m_callStart[i]) {
            m_callStart[i] = m_callEnd[i];
            m_callStartSteady[i] = endSteady;
        }
        result.finished = FinishedCall{r, *m_callStart[i], *m_callEnd[i], callSeconds(m_callStartSteady[i], endSteady),
                                       m_rows[i].digits};
    }
    m_rows[i].digits.clear();
    return result;
}

ExtensionRules::Result ExtensionRules::digit(int source, const ExchangeEvent &e)
{
    if (source < 0 || source >= SourceCount)
        return rejected(QStringLiteral("digit from source %1, outside 0..%2").arg(source).arg(SourceCount - 1));
    const auto slot = static_cast<std::size_t>(source);
    if (!m_sourceRow[slot]) {
        // Its attachment was not seen (it came before a start or restart) or it was
        // released: whichever extension dials with it, crediting a guess would write a
        // call nobody made.
        Result result = rejected(QStringLiteral("digit from source %1, which no extension is attached to").arg(source));
        result.toldBefore = m_unattachedTold.test(slot);
        m_unattachedTold.set(slot);
        return result;
    }
    const int r = *m_sourceRow[slot];
    if (r < 0 || r >= RowCount)
        return rejected(QStringLiteral("digit from source %1 for row %2, outside 0..%3").arg(source).arg(r).arg(RowCount - 1));
    const int v = m_digitByte == DigitByte::Third ? e.v2 : e.v1;
    Result result;
    result.digit = v == 10 ? QStringLiteral("0") : QString::number(v);
    m_rows[static_cast<std::size_t>(r)].digits += result.digit;
    result.changedRows.push_back(r);
    return result;
}

void ExtensionRules::blankRows()
{
    for (ExtensionRow &row : m_rows)
        row = ExtensionRow{};
}
