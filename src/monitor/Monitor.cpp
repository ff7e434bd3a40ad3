#include "Monitor.h"

#include "DumpFile.h"
#include "ExchangeVocabulary.h"
#include "Clock.h"
#include "Logging.h"

#include <utility>

Monitor::Monitor(const Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_rules(clock), m_skipWindowStart(clock.steadyMs())
{
}

void Monitor::countTick()
{
    // Added as the original did, in double and stored single, so the first idle
    // re-initialisation comes at the same tick.
    m_watchdog = static_cast<float>(static_cast<double>(m_watchdog) + 200.0 / 1000.0);
}

void Monitor::restartAssembler()
{
    if (m_assembler.pendingBytes() > 0)
        qCDebug(lcMonitor) << "a message cut short by the port's re-opening is dropped:" << m_assembler.pendingBytes()
                           << "bytes";
    m_assembler.reset();
}

void Monitor::blankRows()
{
    m_rules.blankRows();
    for (int r = 0; r < ExtensionRules::RowCount; ++r)
        emit rowChanged(r, m_rules.row(r));
}

void Monitor::take(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    const FrameAssembler::Output out = m_assembler.feed(bytes);
    for (const ExchangeEvent &event : out.events)
        apply(event);
}

void Monitor::apply(const ExchangeEvent &event)
{
    const ExtensionRules::Result result = m_rules.apply(event, m_recordingCalls);
    if (!result.rejected.isEmpty()) {
        skip(event, result.rejected, result.toldBefore);
        return;
    }
    for (int r : result.changedRows) {
        emit rowChanged(r, m_rules.row(r));
        if (event.type == int(Ordel::EventType::Hook))
            emit hookChanged(r, m_rules.row(r).hook);
        else if (event.type == int(Ordel::EventType::Digit))
            emit digitDialled(r, result.digit);
    }
    if (result.finished)
        emit callFinished(*result.finished);
}

void Monitor::reportQuietSkips()
{
    constexpr qint64 Minute = 60 * 1000;
    const qint64 now = m_clock.steadyMs();
    if (now - m_skipWindowStart < Minute)
        return;
    m_skipWindowStart = now;
    m_skipsReported = 0;
    if (m_skipsQuiet > 0)
        emit eventsSkippedQuietly(std::exchange(m_skipsQuiet, 0));
}

// One misread message must not cost the rest of the day: it is recorded and passed over.
void Monitor::skip(const ExchangeEvent &event, const QString &reason, bool toldBefore)
{
    qCDebug(lcMonitor) << "skipped:" << reason << event.wire.toHex(' ');
    reportQuietSkips();
    if (toldBefore || m_skipsReported >= SkipReportsPerMinute) {
        ++m_skipsQuiet;
        return;
    }
    ++m_skipsReported;
    // The dump is a help for later; monitoring matters more than a dump that cannot be written.
    if (const QString failure = DumpFile::append(m_dumpDirectory, DumpFile::skippedBlock(reason, event.wire));
        !failure.isEmpty())
        qCDebug(lcMonitor) << failure;
    emit eventSkipped(reason);
}
