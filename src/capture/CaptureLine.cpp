#include "CaptureLine.h"

#include "Cp1252.h"
#include "ExchangeVocabulary.h"

#include <cstring>
#include <optional>

namespace CaptureFormat {

namespace {

QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Left-aligned and padded to the width; a longer text is not cut.
QString padded(const QString &text, int width)
{
    return text.leftJustified(width, u' ', false);
}

} // namespace

QString dailyName(const QDate &day)
{
    return day.toString(QStringLiteral("dd-MM-yy")) + QStringLiteral(".log");
}

QString durationText(qint64 seconds)
{
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 - 60 * hours;
    const qint64 rest = seconds - 60 * (seconds / 60);
    return twoDigits(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(rest);
}

QString callLine(int row, const QString &description, const QDateTime &start, qint64 seconds, const QString &digits)
{
    QString leftTrimmed = digits;
    while (leftTrimmed.startsWith(u' '))
        leftTrimmed.remove(0, 1);
    const QString gap = QStringLiteral("  ");
    return QString::number(row + Ordel::FirstExtension) + gap + padded(description, 14) + gap
           + start.date().toString(QStringLiteral("dd.MM.yy")) + gap + start.time().toString(QStringLiteral("HH:mm:ss"))
           + gap + durationText(seconds) + gap + padded(leftTrimmed, 17);
}

QString markerLine(Marker marker, const QString &fileName, const QDateTime &at)
{
    const QString head = marker == Marker::Begin ? QStringLiteral("==== Begin  ")
                         : marker == Marker::End ? QStringLiteral("==== End  ")
                                                 : QStringLiteral("==== End (ERROR) ");
    return head + fileName.right(12) + QStringLiteral(" (") + at.date().toString(QStringLiteral("MM-dd-yyyy")) + u'/'
           + at.time().toString(QStringLiteral("HH:mm:ss")) + u')';
}

} // namespace CaptureFormat

namespace {

// EXT, the description, then these columns, each after two blanks.
constexpr std::size_t DescriptionAt = 4;
constexpr std::size_t DescriptionWidth = 14;
constexpr std::size_t DigitsWidth = 17;
// The monitor's longest duration hardly has four hour digits; more than nine are junk
// and would not fit the sums.
constexpr std::size_t MaxHourDigits = 9;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int twoDigits(const char *p)
{
    return (p[0] - '0') * 10 + (p[1] - '0');
}

bool twoDigitsAt(const char *p)
{
    return isDigit(p[0]) && isDigit(p[1]);
}

// "hh:mm:ss" in its shape; the ranges are checked by the caller.
bool timeShape(const char *p)
{
    return twoDigitsAt(p) && p[2] == ':' && twoDigitsAt(p + 3) && p[5] == ':' && twoDigitsAt(p + 6);
}

bool gapAt(const char *p)
{
    return p[0] == ' ' && p[1] == ' ';
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : Days[month - 1];
}

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

// "==== Begin  ", "==== End  " or "==== End (ERROR) ", any tail of the file name, then
// " (mm-dd-yyyy/hh:mm:ss)".
bool isMarker(std::string_view s)
{
    std::size_t head = 0;
    for (std::string_view prefix : {std::string_view("==== Begin  "), std::string_view("==== End  "),
                                    std::string_view("==== End (ERROR) ")}) {
        if (startsWith(s, prefix))
            head = prefix.size();
    }
    constexpr std::size_t StampSize = 22;
    if (head == 0 || s.size() < head + StampSize)
        return false;
    const char *p = s.data() + s.size() - StampSize;
    return p[0] == ' ' && p[1] == '(' && twoDigitsAt(p + 2) && p[4] == '-' && twoDigitsAt(p + 5) && p[7] == '-'
           && twoDigitsAt(p + 8) && twoDigitsAt(p + 10) && p[12] == '/' && timeShape(p + 13) && p[21] == ')';
}

// Days since 1970 of "dd.mm.yy", or nothing when it is no date of the calendar. The
// lines of a file share their date, so the last answer is kept; the parse is what reading
// a year of files costs.
std::optional<int> dayOfDate(const char *date)
{
    struct Kept {
        std::uint64_t text = 0;
        std::optional<int> day;
    };
    thread_local Kept kept;
    std::uint64_t text;
    std::memcpy(&text, date, sizeof text);
    if (text == kept.text && kept.text != 0)
        return kept.day;
    const int day = twoDigits(date);
    const int month = twoDigits(date + 3);
    const int year = yearOfTwoDigits(twoDigits(date + 6));
    kept.text = text;
    kept.day.reset();
    if (month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month))
        kept.day = dayNumber(year, month, day);
    return kept.day;
}

// The fields are found from the right: the digits column holds only digits and blanks,
// so the last colon of the line is the one between the duration's minutes and seconds.
// Everything left of the date is the description, which may hold blanks, digits and even
// something that looks like a date or a time.
LineProblem parseCall(std::string_view s, bool terminated, CapturedCall &call)
{
    const char *b = s.data();
    const std::size_t n = s.size();
    if (n < DescriptionAt || !twoDigitsAt(b) || !gapAt(b + 2))
        return LineProblem::NotACaptureLine;

    const std::size_t colon = s.rfind(':');
    // The shortest line up to the duration's seconds: EXT, an empty description, date,
    // start and "hh:mm:ss", each after a gap. The description's width is checked later,
    // to say what is wrong.
    constexpr std::size_t MinColon = DescriptionAt + 2 + 8 + 2 + 8 + 2 + 5;
    if (colon == std::string_view::npos || colon < MinColon || colon + 3 > n || !twoDigitsAt(b + colon + 1)
        || !twoDigitsAt(b + colon - 2) || b[colon - 3] != ':')
        return LineProblem::NotACaptureLine;

    std::size_t hoursBegin = colon - 3;
    while (hoursBegin > 0 && isDigit(b[hoursBegin - 1]))
        --hoursBegin;
    const std::size_t hourDigits = colon - 3 - hoursBegin;
    if (hourDigits < 2 || hourDigits > MaxHourDigits)
        return LineProblem::NotACaptureLine;
    // gap, start "hh:mm:ss", gap, date "dd.mm.yy", gap
    if (hoursBegin < DescriptionAt + 2 + 8 + 2 + 8 + 2)
        return LineProblem::NotACaptureLine;
    const std::size_t startAt = hoursBegin - 2 - 8;
    const std::size_t dateAt = startAt - 2 - 8;
    const char *date = b + dateAt;
    if (!gapAt(b + hoursBegin - 2) || !timeShape(b + startAt) || !gapAt(b + startAt - 2) || !twoDigitsAt(date)
        || date[2] != '.' || !twoDigitsAt(date + 3) || date[5] != '.' || !twoDigitsAt(date + 6)
        || !gapAt(b + dateAt - 2))
        return LineProblem::NotACaptureLine;

    call.extension = twoDigits(b);
    if (call.extension < 21 || call.extension > 28)
        return LineProblem::BadExtension;

    const std::size_t descriptionEnd = dateAt - 2;
    if (descriptionEnd < DescriptionAt + DescriptionWidth)
        return LineProblem::ShortDescription;
    std::size_t kept = descriptionEnd;
    while (kept > DescriptionAt && b[kept - 1] == ' ')
        --kept;
    call.description = std::string_view(b + DescriptionAt, kept - DescriptionAt);

    const std::optional<int> day = dayOfDate(date);
    if (!day)
        return LineProblem::BadDate;
    call.day = *day;

    const char *start = b + startAt;
    const int hh = twoDigits(start), mm = twoDigits(start + 3), ss = twoDigits(start + 6);
    if (hh > 23 || mm > 59 || ss > 59)
        return LineProblem::BadStartTime;
    call.start = hh * 3600 + mm * 60 + ss;

    std::int64_t hours = 0;
    for (std::size_t i = hoursBegin; i < colon - 3; ++i)
        hours = hours * 10 + (b[i] - '0');
    const int minutes = twoDigits(b + colon - 2), seconds = twoDigits(b + colon + 1);
    if (minutes > 59 || seconds > 59)
        return LineProblem::BadDuration;
    call.seconds = hours * 3600 + minutes * 60 + seconds;

    // gap, then the digits padded with blanks to 17 columns (longer ones are not cut).
    // Editors, mail and copy tools strip trailing blanks: the padding, and with no digits
    // the gap too. The columns stay unambiguous, so such a line is whole when it has its
    // line end; without it, it may as well have been cut inside the digits.
    const std::size_t gap = colon + 3;
    std::size_t i = gap;
    if (n >= gap + 2 && gapAt(b + gap)) {
        const std::size_t digitsAt = gap + 2;
        i = digitsAt;
        while (i < n && isDigit(b[i]))
            ++i;
        call.digits = std::string_view(b + digitsAt, i - digitsAt);
    }
    while (i < n && b[i] == ' ')
        ++i;
    if (i != n)
        return LineProblem::DigitsNotDigits;
    if (!terminated && n < gap + 2 + DigitsWidth)
        return LineProblem::DigitsNotPadded;

    return LineProblem::None;
}

} // namespace

ParsedLine parseCaptureLine(std::string_view line, bool terminated)
{
    ParsedLine parsed;
    const bool marker = startsWith(line, "====");
    if (marker) {
        parsed.kind = isMarker(line) ? LineKind::Marker : LineKind::Problem;
        parsed.problem = parsed.kind == LineKind::Marker ? LineProblem::None : LineProblem::BadMarker;
    } else if (line.find_first_not_of(" \t") == std::string_view::npos) {
        parsed.kind = LineKind::Blank;
        return parsed;
    } else {
        // Filled in place: a copy of the result per line costs as much as the parse.
        parsed.problem = parseCall(line, terminated, parsed.call);
        parsed.kind = parsed.problem == LineProblem::None ? LineKind::Call : LineKind::Problem;
    }
    // The monitor ends every line it writes; a last line without its end that is not
    // whole is what a crash leaves behind.
    const bool begunLikeALine = marker || (line.size() >= 2 && twoDigitsAt(line.data()));
    if (parsed.kind == LineKind::Problem && !terminated && begunLikeALine)
        parsed.problem = LineProblem::CutOff;
    return parsed;
}

void forEachCapturedCall(std::string_view bytes, const std::function<void(const CapturedCall &)> &visit)
{
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t lineFeed = bytes.find('\n', start);
        const bool terminated = lineFeed != std::string_view::npos;
        std::size_t end = terminated ? lineFeed : bytes.size();
        const std::size_t next = end + 1;
        if (end > start && bytes[end - 1] == '\r')
            --end;
        const ParsedLine parsed = parseCaptureLine(bytes.substr(start, end - start), terminated);
        start = next;
        if (parsed.kind == LineKind::Call)
            visit(parsed.call);
    }
}

const char *lineProblemText(LineProblem problem)
{
    switch (problem) {
    case LineProblem::None:
        return "no problem";
    case LineProblem::NotACaptureLine:
        return "not a capture line (expected EXT  DESCRIPTION  dd.mm.yy  hh:mm:ss  hh:mm:ss  DIGITS)";
    case LineProblem::CutOff:
        return "cut off: the file ends inside this line";
    case LineProblem::TooLong:
        return "too long for a capture line (binary data?)";
    case LineProblem::BadExtension:
        return "the extension is not one of 21 to 28";
    case LineProblem::ShortDescription:
        return "the description column is narrower than 14 characters";
    case LineProblem::BadDate:
        return "the date is not a date of the calendar";
    case LineProblem::BadStartTime:
        return "the start time is not a time of day";
    case LineProblem::BadDuration:
        return "the duration has minutes or seconds above 59";
    case LineProblem::DigitsNotDigits:
        return "the digits column holds something other than digits";
    case LineProblem::DigitsNotPadded:
        return "the digits column is not padded to 17 characters";
    case LineProblem::BadMarker:
        return "not a Begin or End line";
    }
    return "unknown problem";
}

QString textOfCaptureBytes(std::string_view bytes)
{
    QString text = fromCp1252(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            c = QChar::ReplacementCharacter;
    }
    return text;
}

int yearOfTwoDigits(int yy)
{
    return yy >= 70 ? 1900 + yy : 2000 + yy;
}

int dayNumber(int year, int month, int day)
{
    // Howard Hinnant's days_from_civil.
    year -= month <= 2 ? 1 : 0;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yoe = year - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

namespace {
constexpr qint64 JulianDayOf1970 = 2440588;
}

QDate dateOfDayNumber(int day)
{
    return QDate::fromJulianDay(day + JulianDayOf1970);
}

int dayNumberOf(const QDate &date)
{
    return static_cast<int>(date.toJulianDay() - JulianDayOf1970);
}
