/*
 * Makes call records from a call that has just ended or from a parsed capture line, in the same
 * form. fromFinished sends its texts through the capture line's encoding and back, and takes the
 * offsets from the call's own QDateTime; numbersOf asks LocalOffsets for them. SameSecondCalls
 * yields the repeat number that keeps ids of the same second apart.
 */
#include "CallRecord.h"

#include "CallJson.h"
#include "Cp1252.h"
#include "LocalOffsets.h"

namespace {

// What a text becomes on its way through a capture line and back.
QString asTheFileKeepsIt(const QString &text)
{
    return textOfCaptureBytes(toCp1252(text).toStdString());
}

QString withoutTrailingBlanks(QString text)
{
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

} // namespace

QString CallRecord::descriptionOf(const QString &description)
{
    return withoutTrailingBlanks(asTheFileKeepsIt(description));
}

QString CallRecord::id() const
{
    char text[40];
    // putId writes no closing NUL, so the length comes from the position it returns.
    return QString::fromLatin1(text, CallJson::putId(text, *this) - text);
}

QDateTime CallRecord::startTime() const
{
    return QDateTime(dateOfDayNumber(day), QTime::fromMSecsSinceStartOfDay(start * 1000), Qt::OffsetFromUTC,
                     startOffset);
}

QDateTime CallRecord::endTime() const
{
    return startTime().addSecs(seconds).toOffsetFromUtc(endOffset);
}

CallRecord CallRecord::fromFinished(const FinishedCall &call, const QString &description, int repeat)
{
    CallRecord r;
    r.extension = call.row + Ordel::FirstExtension;
    r.description = descriptionOf(description);
    r.day = dayNumberOf(call.start.date());
    // Milliseconds are dropped, since the line holds whole seconds.
    r.start = call.start.time().msecsSinceStartOfDay() / 1000;
    r.startOffset = call.start.offsetFromUtc();
    r.endOffset = call.start.addSecs(call.seconds).offsetFromUtc();
    r.seconds = call.seconds;
    QString digits = asTheFileKeepsIt(call.digits);
    while (digits.startsWith(u' '))
        digits.remove(0, 1);
    r.digits = withoutTrailingBlanks(digits);
    r.repeat = repeat;
    return r;
}

CallRecord CallRecord::numbersOf(const CapturedCall &call, LocalOffsets &offsets, int repeat)
{
    CallRecord r;
    r.extension = call.extension;
    r.day = call.day;
    r.start = call.start;
    r.startOffset = offsets.ofLocal(call.day, call.start);
    // The talk time is added in UTC, so a clock change during the call does not shift the end.
    r.endOffset = offsets.atUtc(call.startKey() - r.startOffset + call.seconds);
    r.seconds = call.seconds;
    r.repeat = repeat;
    return r;
}

CallRecord CallRecord::fromCaptured(const CapturedCall &call, LocalOffsets &offsets, int repeat)
{
    CallRecord r = numbersOf(call, offsets, repeat);
    r.description = textOfCaptureBytes(call.description);
    r.digits = textOfCaptureBytes(call.digits);
    return r;
}

int SameSecondCalls::next(int extension, int day, int start)
{
    const int row = extension - Ordel::FirstExtension;
    // An extension outside the table is not counted, which also keeps the index below in range.
    if (row < 0 || row >= Ordel::ExtensionCount)
        return 1;
    Last &last = m_last[static_cast<std::size_t>(row)];
    const qint64 key = qint64{day} * 86400 + start;
    // Three calls in a row with the same start get 1, 2 and 3; a different start begins at 1
    // again. The first key of -1 matches no start from 1970 on.
    last.repeat = key == last.key ? last.repeat + 1 : 1;
    last.key = key;
    return last.repeat;
}
