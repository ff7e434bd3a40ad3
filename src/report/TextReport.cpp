/*
 * Turns the totals of a CallTally into plain-text tables. Each table function sets up a TextTable
 * with a header and an alignment string, adds its rows, closes with a rule and an "All" row taken
 * from the tally's own total, and returns the rendered text. The cells for calls, talk time,
 * average and longest come from one helper, so the tables agree in their form. The tally is only
 * read, and nothing is written out here.
 */
#include "TextReport.h"

#include "PhoneBook.h"

#include <QLocale>

namespace {

// Pads to at least two digits and cuts nothing off: 7 gives "07", 123 stays "123".
QString twoDigits(std::int64_t value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// The columns every grouping shares.
QStringList totalsCells(const CallTotals &t)
{
    // Without calls the count and the talk time are true zeros, but there is no average or longest
    // call to show, so those two get a dash.
    if (t.calls == 0)
        return {QStringLiteral("0"), talkTimeText(0), QStringLiteral("-"), QStringLiteral("-")};
    return {QString::number(t.calls), talkTimeText(t.seconds), talkTimeText(t.averageSeconds()),
            talkTimeText(t.longest)};
}

QStringList firstLastCells(const CallTotals &t)
{
    // Without calls there is no first or last start; startKeyText would turn whatever the fields
    // hold into a date that looks real.
    if (t.calls == 0)
        return {QStringLiteral("-"), QStringLiteral("-")};
    return {startKeyText(t.first), startKeyText(t.last)};
}

// Same order and number as the cells of totalsCells; the four R in a row in each table's alignment
// string belong to these columns, so all three change together.
const QStringList TotalsHeader = {QStringLiteral("Calls"), QStringLiteral("Talk time"), QStringLiteral("Average"),
                                  QStringLiteral("Longest")};

} // namespace

QString talkTimeText(std::int64_t seconds)
{
    // The hours do not wrap into days: 100000 seconds give "27:46:40". Expects a value that is not
    // negative, as each part would otherwise carry its own minus sign.
    return QString::number(seconds / 3600) + u':' + twoDigits(seconds / 60 % 60) + u':' + twoDigits(seconds % 60);
}

QString isoDateOfDay(int day)
{
    return dateOfDayNumber(day).toString(Qt::ISODate);
}

QString startKeyText(std::int64_t key)
{
    // Rounds down to the day for negative keys too, where plain division would round towards zero.
    // Key -1 gives (-1 - 86399) / 86400 = day -1 and leaves time 86399, which is 23:59:59 of the
    // day before day 0.
    const std::int64_t day = key >= 0 ? key / 86400 : (key - 86399) / 86400;
    const std::int64_t time = key - day * 86400;
    return isoDateOfDay(static_cast<int>(day)) + u' ' + twoDigits(time / 3600) + u':' + twoDigits(time / 60 % 60)
           + u':' + twoDigits(time % 60);
}

QString numberLabel(const QString &digits)
{
    return digits.isEmpty() ? QStringLiteral("(no digits)") : digits;
}

// The alignment needs a letter for every header column, because render() looks one up by position
// for each.
TextTable::TextTable(const QStringList &header, const QString &alignment) : m_header(header), m_alignment(alignment)
{
}

void TextTable::addRow(const QStringList &cells)
{
    // A row may have fewer cells than the header, and the rest stay blank; cells beyond the header
    // are not shown. An empty list would come out as a rule.
    m_rows.append(cells);
}

void TextTable::addRule()
{
    m_rows.append(QStringList());
}

QString TextTable::render() const
{
    const qsizetype columns = m_header.size();
    // Two passes are needed: the widths must be known from the header and all rows before the
    // first line can be padded.
    QList<qsizetype> widths(columns, 0);
    auto measure = [&](const QStringList &cells) {
        for (qsizetype c = 0; c < columns && c < cells.size(); ++c)
            widths[c] = std::max(widths[c], cells[c].size());
    };
    measure(m_header);
    for (const QStringList &row : m_rows)
        measure(row);

    auto line = [&](const QStringList &cells) {
        QString text;
        for (qsizetype c = 0; c < columns; ++c) {
            const QString cell = c < cells.size() ? cells[c] : QString();
            if (c > 0)
                text += QStringLiteral("  ");
            text += m_alignment.at(c) == u'R' ? cell.rightJustified(widths[c]) : cell.leftJustified(widths[c]);
        }
        // Padding of a left-aligned or missing last cell would leave blanks at the end of the
        // line, so they are cut off.
        while (text.endsWith(u' '))
            text.chop(1);
        return text + u'\n';
    };
    QStringList rule;
    for (qsizetype w : widths)
        rule << QString(w, u'-');

    QString text = line(m_header) + line(rule);
    // True from the start because the header's rule has just been written; two addRule() calls in
    // a row also come out as one.
    bool ruleLast = true;
    for (const QStringList &row : m_rows) {
        // A table without rows has one rule, not two.
        if (row.isEmpty() && ruleLast)
            continue;
        text += line(row.isEmpty() ? rule : row);
        ruleLast = row.isEmpty();
    }
    return text;
}

QString extensionTable(const CallTally &tally)
{
    TextTable table(QStringList{QStringLiteral("Ext"), QStringLiteral("Description")} + TotalsHeader
                        + QStringList{QStringLiteral("First call"), QStringLiteral("Last call")},
                    QStringLiteral("LLRRRRLL"));
    // Extensions without calls get no row.
    for (int e = FirstExtension; e < FirstExtension + ExtensionCount; ++e) {
        const CallTotals &t = tally.extension(e);
        if (t.calls == 0)
            continue;
        table.addRow(QStringList{QString::number(e), tally.description(e)} + totalsCells(t) + firstLastCells(t));
    }
    table.addRule();
    table.addRow(QStringList{QStringLiteral("All"), QString()} + totalsCells(tally.total())
                 + firstLastCells(tally.total()));
    return table.render();
}

QString dayTable(const CallTally &tally)
{
    TextTable table(QStringList{QStringLiteral("Date"), QStringLiteral("Day")} + TotalsHeader,
                    QStringLiteral("LLRRRR"));
    // The C locale keeps the day names English whatever the user's settings are.
    const QLocale c = QLocale::c();
    for (const auto &[day, stacked] : tally.days()) {
        const QDate date = dateOfDayNumber(day);
        table.addRow(QStringList{isoDateOfDay(day), c.dayName(date.dayOfWeek(), QLocale::ShortFormat)}
                     + totalsCells(stacked.totals));
    }
    table.addRule();
    table.addRow(QStringList{QStringLiteral("All"), QString()} + totalsCells(tally.total()));
    return table.render();
}

QString hourTable(const CallTally &tally)
{
    TextTable table(QStringList{QStringLiteral("Hour")} + TotalsHeader, QStringLiteral("LRRRR"));
    // All 24 hours get a row, also those without calls, so the table keeps its length. Hour 9 is
    // labelled "09:00-09:59".
    for (int h = 0; h < 24; ++h) {
        table.addRow(QStringList{twoDigits(h) + QStringLiteral(":00-") + twoDigits(h) + QStringLiteral(":59")}
                     + totalsCells(tally.hours()[static_cast<std::size_t>(h)].totals));
    }
    table.addRule();
    table.addRow(QStringList{QStringLiteral("All")} + totalsCells(tally.total()));
    return table.render();
}

QString monthTable(const CallTally &tally)
{
    TextTable table(QStringList{QStringLiteral("Month")} + TotalsHeader, QStringLiteral("LRRRR"));
    for (const auto &[month, totals] : tally.months()) {
        // The month key is year times 100 plus month: 202403 splits into 2024 and 3 and shows as
        // "2024-03".
        table.addRow(QStringList{QString::number(month / 100) + u'-' + twoDigits(month % 100)}
                     + totalsCells(totals));
    }
    table.addRule();
    table.addRow(QStringList{QStringLiteral("All")} + totalsCells(tally.total()));
    return table.render();
}

QString weekdayTable(const CallTally &tally)
{
    TextTable table(QStringList{QStringLiteral("Weekday")} + TotalsHeader, QStringLiteral("LRRRR"));
    const QLocale c = QLocale::c();
    const std::array<CallTotals, 7> weekdays = tally.weekdays();
    // QLocale counts the days from 1 for Monday to 7 for Sunday, the array from 0, hence d - 1.
    for (int d = 1; d <= 7; ++d) {
        table.addRow(QStringList{c.dayName(d, QLocale::ShortFormat)}
                     + totalsCells(weekdays[static_cast<std::size_t>(d - 1)]));
    }
    table.addRule();
    table.addRow(QStringList{QStringLiteral("All")} + totalsCells(tally.total()));
    return table.render();
}

QString numberTable(const CallTally &tally, int top, const PhoneBook *book)
{
    // The name column only with a phone book: scripts read the table without one.
    const QStringList nameHeader = book ? QStringList{QStringLiteral("Name")} : QStringList{};
    // Rows without a name need an empty cell in its place, or their totals would slide one column
    // to the left.
    const QStringList noName = book ? QStringList{QString()} : QStringList{};
    TextTable table(QStringList{QStringLiteral("Number")} + nameHeader + TotalsHeader
                        + QStringList{QStringLiteral("Last call")},
                    book ? QStringLiteral("LLRRRRL") : QStringLiteral("LRRRRL"));
    const QList<NumberTotals> shown = tally.topNumbers(top);
    // Starts as the total and loses the calls and seconds of each number shown. Its other fields
    // still belong to the total and must not be shown for the rest.
    CallTotals rest = tally.total();
    for (const NumberTotals &n : shown) {
        const QStringList name = book ? QStringList{book->name(n.number.toStdString())} : QStringList{};
        table.addRow(QStringList{numberLabel(n.number)} + name + totalsCells(n.totals)
                     + QStringList{startKeyText(n.totals.last)});
        rest.calls -= n.totals.calls;
        rest.seconds -= n.totals.seconds;
    }
    // An unsigned subtraction: it relies on topNumbers() giving no more entries than
    // distinctNumbers() counts.
    const std::size_t others = tally.distinctNumbers() - static_cast<std::size_t>(shown.size());
    // The average is rounded to the nearest second by adding half the calls first: 13 seconds in 5
    // calls give (13 + 2) / 5 = 3, where plain division gives 2. The row ends after the average,
    // so render() leaves the longest and last call blank.
    if (others > 0) {
        // Longest and last of the rest are not kept; only what adds up is shown.
        table.addRow(QStringList{QStringLiteral("(%1 other numbers)").arg(others)} + noName
                     + QStringList{QString::number(rest.calls), talkTimeText(rest.seconds),
                                   talkTimeText(rest.calls == 0 ? 0 : (rest.seconds + rest.calls / 2) / rest.calls)});
    }
    table.addRule();
    table.addRow(QStringList{QStringLiteral("All")} + noName + totalsCells(tally.total()) + QStringList{
                     tally.total().calls == 0 ? QStringLiteral("-") : startKeyText(tally.total().last)});
    return table.render();
}
