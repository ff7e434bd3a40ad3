#pragma once

#include "CallTally.h"

class PhoneBook;

#include <QString>
#include <QStringList>

// Plain-text tables of the totals, for a terminal or a mail.

// "h:mm:ss", the hours as many as they are ("123:04:05").
QString talkTimeText(std::int64_t seconds);
// "yyyy-mm-dd hh:mm:ss" of a CapturedCall::startKey.
QString startKeyText(std::int64_t key);
QString isoDateOfDay(int day);

// Columns padded to their widest cell, two blanks apart; a dashed rule under the header
// and wherever asked for.
class TextTable {
public:
    // One letter per column: L left-aligned, R right-aligned.
    TextTable(const QStringList &header, const QString &alignment);
    void addRow(const QStringList &cells);
    void addRule();
    QString render() const;

private:
    QStringList m_header;
    QString m_alignment;
    QList<QStringList> m_rows; // an empty row stands for a rule
};

QString extensionTable(const CallTally &tally);
QString dayTable(const CallTally &tally);
QString hourTable(const CallTally &tally);
// The months that have calls, "yyyy-mm".
QString monthTable(const CallTally &tally);
// All seven days of the week, Monday first.
QString weekdayTable(const CallTally &tally);
// The top numbers, the rest in one row, so the rows add up to the total; with a phone
// book a column of names.
QString numberTable(const CallTally &tally, int top, const PhoneBook *book = nullptr);

// How the number tables and the page show a number; calls without digits get a label.
QString numberLabel(const QString &digits);
