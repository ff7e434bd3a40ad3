#pragma once

#include "ExtensionRules.h"
#include "FrameAssembler.h"

#include <QObject>
#include <QString>

class Clock;

// What the exchange's bytes mean for the eight rows: the frame assembler turns them into
// events, the rules apply them, and row changes, digits, finished calls and skipped
// messages come out as signals. It also keeps the idle re-initialisation counter. It
// reads no port and owns no timer: the monitoring session feeds it.
class Monitor : public QObject {
    Q_OBJECT
public:
    static constexpr float WatchdogLimit = 19.0f;
    // A line sending junk must not fill the disk or the journal: at most this many skipped
    // messages a minute are dumped and reported; the rest are counted.
    static constexpr int SkipReportsPerMinute = 10;

    explicit Monitor(const Clock &clock, QObject *parent = nullptr);

    void setDigitByte(DigitByte which) { m_rules.setDigitByte(which); }
    // serial.dmp for the messages that are passed over goes here.
    void setDumpDirectory(const QString &directory) { m_dumpDirectory = directory; }
    // While calls are recorded, an ended call is handed on and a missing start time is
    // taken as its end.
    void setRecordingCalls(bool on) { m_recordingCalls = on; }

    // Decodes received bytes and applies their events.
    void take(const QByteArray &bytes);
    // The port is opened anew: nothing held from before can be continued.
    void restartAssembler();
    // Every row idle with no digits.
    void blankRows();

    // The idle re-initialisation counter, in seconds: each tick adds 0.2; above the limit
    // a tick that finds nothing re-initialises the line.
    float watchdogSeconds() const { return m_watchdog; }
    void setWatchdog(float seconds) { m_watchdog = seconds; }
    void countTick();
    bool reinitialiseDue() const { return m_watchdog > WatchdogLimit; }

    // Tells how many skipped messages went unreported, once their minute is over.
    void reportQuietSkips();

    const ExtensionRules &rules() const { return m_rules; }
    const ExtensionRow &row(int r) const { return m_rules.row(r); }
    const FrameAssembler &assembler() const { return m_assembler; }
    // Every message passed over since the start, told or not.
    qint64 skippedTotal() const { return m_skippedTotal; }

signals:
    void rowChanged(int row, const ExtensionRow &state);
    void hookChanged(int row, Hook hook);
    void digitDialled(int row, const QString &digit);
    void callFinished(const FinishedCall &call);
    // A message whose row, source or state is outside the tables, or a digit from a
    // source no extension is attached to, was passed over.
    void eventSkipped(const QString &reason);
    // So many more were passed over in the last minute, neither dumped nor reported.
    void eventsSkippedQuietly(int count);

private:
    void apply(const ExchangeEvent &event);
    // toldBefore: the same was told already; it is only counted.
    void skip(const ExchangeEvent &event, const QString &reason, bool toldBefore);

    const Clock &m_clock;
    FrameAssembler m_assembler;
    ExtensionRules m_rules;
    qint64 m_skipWindowStart = 0;
    int m_skipsReported = 0;
    int m_skipsQuiet = 0;
    qint64 m_skippedTotal = 0;
    QString m_dumpDirectory;
    float m_watchdog = 1.0f;
    bool m_recordingCalls = false;
};
