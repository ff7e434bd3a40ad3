#include "CallJson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstring>

namespace CallJson {

namespace {

constexpr int SecondsPerDay = 86400;

// The two digits of a value stand at twice the value: 23 is at offset 46.
constexpr char Pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                         "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                         "8081828384858687888990919293949596979899";

char *put(char *p, const char *text, std::size_t size)
{
    std::memcpy(p, text, size);
    return p + size;
}

char *put(char *p, std::string_view text)
{
    return put(p, text.data(), text.size());
}

// N counts the literal's closing NUL, which must not get into the output.
template <std::size_t N> char *put(char *p, const char (&literal)[N])
{
    return put(p, literal, N - 1);
}

// value must be 0 to 99, as it indexes Pairs directly.
char *putPair(char *p, int value)
{
    std::memcpy(p, Pairs + value * 2, 2);
    return p + 2;
}

struct Civil {
    int year, month, day;
};

// Howard Hinnant's civil_from_days.
Civil civilOf(qint64 days)
{
    // Days are now counted from 1 March of year 0, which puts a leap day at the end of its year;
    // an era is 400 years, 146097 days. Day 0 becomes 719468: era 4, doe 135080, yoe 369, doy 306,
    // mp 10, hence 1 January, and the year 369 + 1600 + 1 = 1970.
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 doe = days - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0)), month, day};
}

// "yyyy-MM-dd" of a day.
struct DateText {
    char text[10];
};

DateText dateTextOf(qint64 days)
{
    const Civil date = civilOf(days);
    DateText t;
    char *p = putPair(t.text, date.year / 100 % 100);
    p = putPair(p, date.year % 100);
    *p++ = '-';
    p = putPair(p, date.month);
    *p++ = '-';
    putPair(p, date.day);
    return t;
}

// Calls come in runs of a day: the last day's text is kept (per thread, as /api/calls
// writes on a worker).
const DateText &dateText(qint64 days)
{
    struct Kept {
        // Day 0 starts with its own true text, so the comparison below holds from the first call
        // on.
        qint64 days = 0;
        DateText text = dateTextOf(0);
    };
    thread_local Kept kept;
    if (days != kept.days)
        kept = {days, dateTextOf(days)};
    // The reference shows this day only until the same thread asks for another one.
    return kept.text;
}

qint64 floorDiv(qint64 a, qint64 b)
{
    // Division rounds toward zero, so a negative remainder takes one more off: for b = 86400, a =
    // -1 gives day -1, not 0. b must be positive.
    return a / b - (a % b < 0 ? 1 : 0);
}

// THH:mm:ss of a second of the day.
char *putTime(char *p, int second)
{
    *p++ = 'T';
    p = putPair(p, second / 3600);
    *p++ = ':';
    p = putPair(p, second / 60 % 60);
    *p++ = ':';
    return putPair(p, second % 60);
}

// The offset, "Z" for none; its seconds only when asked for and there are any.
char *putOffset(char *p, int offset, bool withSeconds)
{
    if (offset == 0) {
        *p++ = 'Z';
        return p;
    }
    *p++ = offset < 0 ? '-' : '+';
    const int size = offset < 0 ? -offset : offset;
    p = putPair(p, size / 3600 % 100);
    *p++ = ':';
    p = putPair(p, size / 60 % 60);
    if (withSeconds && size % 60 != 0) {
        *p++ = ':';
        p = putPair(p, size % 60);
    }
    return p;
}

// THH:mm:ss and the offset, with its seconds.
char *putClock(char *p, int second, int offset)
{
    return putOffset(putTime(p, second), offset, true);
}

// The id, with the start's date as text.
char *putId(char *p, const CallRecord &call, const DateText &date)
{
    // Leaves out the hyphens: 2026-12-17 gives 20261217.
    p = put(p, date.text, 4);
    p = put(p, date.text + 5, 2);
    p = put(p, date.text + 8, 2);
    *p++ = 'T';
    p = putPair(p, call.start / 3600 % 100);
    p = putPair(p, call.start / 60 % 60);
    p = putPair(p, call.start % 60);
    *p++ = '-';
    p = putNumber(p, call.extension);
    if (call.repeat > 1) {
        *p++ = '-';
        p = putNumber(p, call.repeat);
    }
    return p;
}

} // namespace

char *putNumber(char *p, qint64 value)
{
    auto v = static_cast<quint64>(value);
    if (value < 0) {
        *p++ = '-';
        // Negated as unsigned, because the smallest qint64 has no positive counterpart of its own
        // type.
        v = 0 - v;
    }
    // Twenty digits hold the largest quint64. They are filled from the right, two at a time: 12345
    // gives 45, then 23, then 1.
    char digits[20];
    char *const end = digits + sizeof digits;
    char *d = end;
    while (v >= 100) {
        d -= 2;
        std::memcpy(d, Pairs + (v % 100) * 2, 2);
        v /= 100;
    }
    if (v >= 10) {
        d -= 2;
        std::memcpy(d, Pairs + v * 2, 2);
    } else {
        *--d = static_cast<char>('0' + v);
    }
    return put(p, d, static_cast<std::size_t>(end - d));
}

char *putStamp(char *p, qint64 epochMs, int offset)
{
    constexpr qint64 DayMs = qint64{SecondsPerDay} * 1000;
    const qint64 local = epochMs + qint64{offset} * 1000;
    const qint64 day = floorDiv(local, DayMs);
    const Civil date = civilOf(day);
    if (date.year < 0 || date.year > 9999)
        return p;
    const qint64 ms = local - day * DayMs;
    p = put(p, dateText(day).text, sizeof(DateText::text));
    p = putTime(p, static_cast<int>(ms / 1000));
    *p++ = '.';
    *p++ = static_cast<char>('0' + ms % 1000 / 100);
    p = putPair(p, static_cast<int>(ms % 100));
    // Whole minutes, as Qt writes an offset.
    return putOffset(p, offset, false);
}

char *putId(char *p, const CallRecord &call)
{
    return putId(p, call, dateText(call.day));
}

char *putMembers(char *p, const CallRecord &call, const Texts &texts)
{
    // Start less its offset is UTC; the talk time and the end's own offset then give the end's
    // local time, in seconds since 1970. With equal offsets, a call of 20 seconds from 23:59:50
    // ends 10 seconds into the next day, so it gets that day's date.
    const qint64 end = qint64{call.day} * SecondsPerDay + call.start - call.startOffset + call.seconds + call.endOffset;
    const qint64 endDay = floorDiv(end, SecondsPerDay);
    const DateText startDate = dateText(call.day);
    p = put(p, "{\"id\":\"");
    p = putId(p, call, startDate);
    p = put(p, "\",\"extension\":");
    p = putNumber(p, call.extension);
    p = put(p, ",\"description\":");
    p = put(p, texts.description);
    p = put(p, ",\"start\":\"");
    p = put(p, startDate.text, sizeof startDate.text);
    p = putClock(p, call.start, call.startOffset);
    p = put(p, "\",\"end\":\"");
    p = put(p, endDay == call.day ? startDate.text : dateText(endDay).text, sizeof startDate.text);
    p = putClock(p, static_cast<int>(end - endDay * SecondsPerDay), call.endOffset);
    p = put(p, "\",\"duration_seconds\":");
    p = putNumber(p, call.seconds);
    p = put(p, ",\"digits\":");
    return put(p, texts.digits);
}

QByteArray string(const QString &text)
{
    // Written here as QJsonDocument writes it, for the texts of every event; a surrogate
    // (which a text that went through a capture line never has) is left to QJsonDocument,
    // so that a broken pair is escaped as it escapes it.
    static constexpr char Hex[] = "0123456789abcdef";
    QByteArray json(text.size() * 6 + 2, Qt::Uninitialized);
    char *p = json.data();
    *p++ = '"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80) {
            if (c.isSurrogate()) {
                const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
                return array.mid(1, array.size() - 2);
            }
            if (u < 0x800) {
                *p++ = static_cast<char>(0xc0 | (u >> 6));
            } else {
                *p++ = static_cast<char>(0xe0 | (u >> 12));
                *p++ = static_cast<char>(0x80 | ((u >> 6) & 0x3f));
            }
            *p++ = static_cast<char>(0x80 | (u & 0x3f));
            continue;
        }
        if (u >= 0x20 && u != '"' && u != '\\') {
            *p++ = static_cast<char>(u);
            continue;
        }
        *p++ = '\\';
        switch (u) {
        case '"':
        case '\\':
            *p++ = static_cast<char>(u);
            break;
        case '\b':
            *p++ = 'b';
            break;
        case '\f':
            *p++ = 'f';
            break;
        case '\n':
            *p++ = 'n';
            break;
        case '\r':
            *p++ = 'r';
            break;
        case '\t':
            *p++ = 't';
            break;
        default:
            p = put(p, "u00");
            *p++ = Hex[u >> 4];
            *p++ = Hex[u & 0xf];
        }
    }
    *p++ = '"';
    json.truncate(p - json.constData());
    return json;
}

QByteArray object(const CallRecord &call, QByteArrayView members)
{
    const QByteArray description = string(call.description);
    const QByteArray digits = string(call.digits);
    QByteArray json(static_cast<qsizetype>(FixedSize) + description.size() + digits.size() + members.size() + 2,
                    Qt::Uninitialized);
    char *p = putMembers(json.data(), call,
                         {std::string_view(description.constData(), static_cast<std::size_t>(description.size())),
                          std::string_view(digits.constData(), static_cast<std::size_t>(digits.size()))});
    if (!members.isEmpty()) {
        *p++ = ',';
        p = put(p, members.data(), static_cast<std::size_t>(members.size()));
    }
    *p++ = '}';
    json.truncate(p - json.constData());
    return json;
}

} // namespace CallJson
