#pragma once

#include "EventDecoder.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <optional>

class CaptureLog;
class Clock;
class DaverurError;
class Prompts;
class SerialLink;

// One extension row as the window shows it.
struct ExtensionRow {
    int hook = 0; // 0 on hook (idle), 1 off hook
    QString digits;
};

// The 200 ms monitor cycle: reads what the exchange sent, keeps the eight rows and the
// call records, writes a capture line when a call ends, re-initialises a silent link,
// and puts the monitor to sleep, wakes it and ends it.
class Monitor : public QObject {
    Q_OBJECT
public:
    static constexpr int RowCount = 8;
    static constexpr int TickInterval = 200;
    static const QString ActiveCaption;
    static const QString SleepingCaption;

    Monitor(SerialLink &link, CaptureLog &capture, Prompts &prompts, const Clock &clock,
            QObject *parent = nullptr);

    qint16 Sleeping = 0;          // 1 while asleep
    float WatchdogSeconds = 1.0f; // idle re-initialisation counter
    qint16 DigitCell = 6;         // which cell of an event holds a dialled digit: 6 or 7
    std::array<qint16, 61> DigitRowMap{};
    std::array<std::optional<QDateTime>, 9> CallStart;
    std::array<std::optional<QDateTime>, 9> CallEnd;
    QTimer Daverur_Timer;

    const ExtensionRow &row(int r) const { return m_rows.at(static_cast<std::size_t>(r)); }
    void setWindowCaption(const QString &caption);
    void setSleepCaption(const QString &caption);
    // Every row idle with no digits.
    void blankRows();

    // The program is ending (exit sequence or fatal error): nothing more is monitored.
    bool ending() const { return m_ending; }

    // Applies one decoded event; fails on values outside the tables.
    void apply(const EventDecoder::Event &event);

    // Shows the failure and ends the program, for handlers that trap nothing themselves.
    void endAfterFailure(const DaverurError &failure);

public slots:
    void tick();
    void sleepClicked();
    void exitSequence();

signals:
    void rowChanged(int row);
    void windowCaptionChanged(const QString &caption);
    void sleepCaptionChanged(const QString &caption);
    // The exit sequence is done: the window closes and the program ends.
    void exitDone();

private:
    void setHook(int row, int state);
    void setDigits(int row, const QString &digits);
    void endOfCall(int row);
    void reinitialise();
    void errorPath();

    SerialLink &m_link;
    CaptureLog &m_capture;
    Prompts &m_prompts;
    const Clock &m_clock;
    std::array<ExtensionRow, RowCount> m_rows;
    bool m_ending = false;
};
