#pragma once

#include "ExtensionRules.h"
#include "FrameAssembler.h"

#include <QObject>
#include <QString>
#include <QTimer>

class Clock;
class DaverurError;
class Prompts;
class SerialLink;

// The 200 ms monitor cycle: reads what the exchange sent, hands it to the frame
// assembler and the rules, reports row changes and finished calls, re-initialises a
// silent link, and puts the monitor to sleep, wakes it and ends it. With reconnection
// on, a failed line is waited for instead of ending the program.
class Monitor : public QObject {
    Q_OBJECT
public:
    static constexpr int TickInterval = 200;
    static constexpr float WatchdogLimit = 19.0f;
    static constexpr int FirstRetryPause = 2000; // ms; doubled after each failed attempt
    static constexpr int LongestRetryPause = 30000;

    Monitor(SerialLink &link, Prompts &prompts, const Clock &clock, QObject *parent = nullptr);

    void setDigitByte(DigitByte which) { m_rules.setDigitByte(which); }
    void setReconnect(bool on) { m_reconnect = on; }
    bool reconnects() const { return m_reconnect; }

    // The cycle begins; the first tick comes in 200 ms.
    void start();
    // With reconnection: the line could not be opened at start and is waited for.
    void startWithoutLine(const QString &why);

    const ExtensionRules &rules() const { return m_rules; }
    const ExtensionRow &row(int r) const { return m_rules.row(r); }
    const FrameAssembler &assembler() const { return m_assembler; }
    float watchdogSeconds() const { return m_watchdog; }
    bool asleep() const { return m_asleep; }
    // The program is ending (exit sequence or fatal error): nothing more is monitored.
    bool ending() const { return m_ending; }
    // False while a failed line is waited for.
    bool lineUp() const { return !m_lineLost; }
    int retryPause() const { return m_retryPause; }
    const QTimer &cycleTimer() const { return m_timer; }
    // Stops the cycle without anything else (a test's tear-down).
    void stopCycle() { m_timer.stop(); m_retry.stop(); }

    // Decodes received bytes and applies their events. The link hands over here what a
    // step (a command, opening, closing) would otherwise discard.
    void take(const QByteArray &bytes);

    void setWindowCaption(const QString &caption);
    void setSleepCaption(const QString &caption);
    // Every row idle with no digits.
    void blankRows();

    // Shows the failure and ends the program, for handlers that trap nothing themselves.
    void endAfterFailure(const DaverurError &failure);

public slots:
    void tick();
    void sleepClicked();
    void exitSequence();
    // While calls are recorded, an ended call is handed on and a missing start time is
    // taken as its end.
    void setRecordingCalls(bool on) { m_recordingCalls = on; }

signals:
    void rowChanged(int row);
    void hookChanged(int row, Hook hook);
    void digitDialled(int row, const QString &digit);
    void callFinished(const FinishedCall &call);
    // A message whose row, source or state is outside the tables was passed over.
    void eventSkipped(const QString &reason);
    void windowCaptionChanged(const QString &caption);
    void sleepCaptionChanged(const QString &caption);
    // At the start of each tick: the capture log's daily check.
    void tickStarted();
    // The error path, before the program ends: the capture file gets its error End line.
    void failing();
    // Reconnection: the line has failed and is waited for; it is back.
    void lineLost(const QString &why);
    void lineBack();
    // The exit sequence: the capture file closes; then everything is done.
    void closingCapture();
    void exitDone();

private:
    void apply(const ExchangeEvent &event);
    void skip(const ExchangeEvent &event, const QString &reason);
    void reinitialise();
    void errorPath();
    void loseLine(const QString &why);
    void reopenPort();
    bool bringLineUp();
    void retryLine();
    void waitForLine();

    SerialLink &m_link;
    Prompts &m_prompts;
    const Clock &m_clock;
    FrameAssembler m_assembler;
    ExtensionRules m_rules;
    QTimer m_timer;
    QTimer m_retry;
    float m_watchdog = 1.0f; // idle re-initialisation counter, in seconds
    bool m_asleep = false;
    bool m_ending = false;
    bool m_recordingCalls = false;
    bool m_reconnect = false;
    bool m_lineLost = false;
    int m_retryPause = FirstRetryPause;
};
