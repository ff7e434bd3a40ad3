#pragma once

#include "FinishedCall.h"
#include "FrameAssembler.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <bitset>
#include <optional>
#include <vector>

class Clock;

enum class Hook { OnHook = 0, OffHook = 1 };

// One extension row as the window shows it.
struct ExtensionRow {
    Hook hook = Hook::OnHook;
    QString digits;
    bool operator==(const ExtensionRow &) const = default;
};

// Which data byte of a digit event holds the digit: the third, or the second on
// exchanges with old firmware.
enum class DigitByte { Third, Second };

// What the exchange's events mean for the eight rows: hook state and digits per row,
// which row each digit source dials into, and when each row's call started and ended.
// A value with a clock and nothing else, so every rule can be checked case by case.
class ExtensionRules {
public:
    static constexpr int RowCount = 8;
    static constexpr int SourceCount = 61; // digit sources a digit event may name
    static constexpr int TimeSlots = 9;    // call times are kept for rows 0 to 8

    struct Result {
        std::vector<int> changedRows;
        std::optional<FinishedCall> finished;
        QString digit; // what a digit event added to its row
        // Set when the event named a row, source or state outside the tables, or a digit
        // source that no extension is attached to; then nothing was changed.
        QString rejected;
        // The same rejection was told before and is only to be counted.
        bool toldBefore = false;
    };

    explicit ExtensionRules(const Clock &clock) : m_clock(&clock) {}

    void setDigitByte(DigitByte which) { m_digitByte = which; }
    DigitByte digitByte() const { return m_digitByte; }

    // recordingCalls: a call that ends is handed on for the capture log, and a missing
    // start is then taken as its end.
    Result apply(const ExchangeEvent &event, bool recordingCalls);

    const ExtensionRow &row(int r) const { return m_rows.at(static_cast<std::size_t>(r)); }
    // The row a digit source dials into; none for a source not attached since the start,
    // or released.
    std::optional<int> rowOfSource(int source) const { return m_sourceRow.at(static_cast<std::size_t>(source)); }
    const std::optional<QDateTime> &callStart(int r) const { return m_callStart.at(static_cast<std::size_t>(r)); }
    const std::optional<QDateTime> &callEnd(int r) const { return m_callEnd.at(static_cast<std::size_t>(r)); }

    // Every row idle with no digits; sources and call times are kept.
    void blankRows();

private:
    Result attach(int source, int row, int state);
    Result hook(int row, int state, bool recordingCalls);
    Result digit(int source, const ExchangeEvent &event);

    const Clock *m_clock;
    DigitByte m_digitByte = DigitByte::Third;
    std::array<ExtensionRow, RowCount> m_rows;
    std::array<std::optional<int>, SourceCount> m_sourceRow{};
    // Sources without a row whose digits were told about once already.
    std::bitset<SourceCount> m_unattachedTold;
    std::array<std::optional<QDateTime>, TimeSlots> m_callStart;
    std::array<std::optional<QDateTime>, TimeSlots> m_callEnd;
    std::array<qint64, TimeSlots> m_callStartSteady{}; // the steady clock at each call's start
};
