/*
 * Pins down the text of the capture log from both sides: fixed strings state what CaptureFormat
 * writes for durations, call lines, file names and markers, and a round trip then feeds written
 * lines to parseCaptureLine. Text passes through toCp1252 before parsing, because the parser works
 * on bytes rather than on QString. A change to a column or separator therefore has to satisfy the
 * literal strings here as well as the reader.
 */
#include "CaptureLine.h"
#include "Cp1252.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct DurationCase {
    const char *name;
    qint64 seconds;
    const char *text;
};

class CaptureDuration : public ::testing::TestWithParam<DurationCase> {};

// Hours are not wrapped at a day: 360000 seconds give 100:00:00, so the text can outgrow eight
// characters. 3725 splits into 3600 + 120 + 5, hence 01:02:05.
TEST_P(CaptureDuration, IsHoursMinutesSeconds)
{
    EXPECT_EQ(CaptureFormat::durationText(GetParam().seconds), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Durations, CaptureDuration,
                         ::testing::Values(DurationCase{"Zero", 0, "00:00:00"}, DurationCase{"FiftyNine", 59, "00:00:59"},
                                           DurationCase{"Sixty", 60, "00:01:00"},
                                           DurationCase{"OneHour", 3600, "01:00:00"},
                                           DurationCase{"OneTwoFive", 3725, "01:02:05"},
                                           DurationCase{"AlmostADay", 86399, "23:59:59"},
                                           DurationCase{"HundredHours", 360000, "100:00:00"}),
                         [](const auto &info) { return std::string(info.param.name); });

const QDateTime Start(QDate(2026, 12, 15), QTime(21, 5, 9));

TEST(CaptureCallLine, FieldsArePaddedToTheirColumns)
{
    // Row 2 is written as extension 23, since numbering starts at 21. The description is filled
    // with blanks to 14 characters and the digits to 17, so the line ends in blanks that belong to
    // the format.
    EXPECT_EQ(CaptureFormat::callLine(2, "Fax", Start, 3725, "0301234"),
              "23  Fax             15.12.26  21:05:09  01:02:05  0301234          ");
}

TEST(CaptureCallLine, LongerTextsAreNotCut)
{
    // Both texts exceed their columns (17 characters against 14, 18 against 17) and push the rest
    // along instead of losing anything. The blanks leading the digits are dropped.
    EXPECT_EQ(CaptureFormat::callLine(7, "Reception desk #1", Start, 5, "  004930123456789012"),
              "28  Reception desk #1  15.12.26  21:05:09  00:00:05  004930123456789012");
}

TEST(CaptureCallLine, FourteenAndSeventeenAreExact)
{
    // At exactly the column width no padding is added, and the two separating blanks must still be
    // there.
    EXPECT_EQ(CaptureFormat::callLine(0, "ABCDEFGHIJKLMN", Start, 0, "12345678901234567"),
              "21  ABCDEFGHIJKLMN  15.12.26  21:05:09  00:00:00  12345678901234567");
}

TEST(CaptureDailyName, IsDayMonthYearDotLog)
{
    EXPECT_EQ(CaptureFormat::dailyName(QDate(2026, 12, 15)), "15-12-26.log");
    EXPECT_EQ(CaptureFormat::dailyName(QDate(2027, 1, 5)), "05-01-27.log");
}

TEST(CaptureMarkers, CarryTheNamesLastTwelveAndTheMomentOfWriting)
{
    const QDateTime at(QDate(2026, 12, 15), QTime(7, 8, 9));
    EXPECT_EQ(CaptureFormat::markerLine(CaptureFormat::Marker::Begin, "15-12-26.log", at),
              "==== Begin  15-12-26.log (12-15-2026/07:08:09)");
    // Only the last twelve characters of the name are kept, which can cut into a directory:
    // "/home/office/calls.cap" leaves "ce/calls.cap". A daily name is exactly twelve long and fits
    // whole. The marker's date has the month first, unlike the call lines.
    EXPECT_EQ(CaptureFormat::markerLine(CaptureFormat::Marker::End, "/home/office/calls.cap", at),
              "==== End  ce/calls.cap (12-15-2026/07:08:09)");
    EXPECT_EQ(CaptureFormat::markerLine(CaptureFormat::Marker::ErrorEnd, "a.cap", at),
              "==== End (ERROR) a.cap (12-15-2026/07:08:09)");
    for (auto marker : {CaptureFormat::Marker::Begin, CaptureFormat::Marker::End, CaptureFormat::Marker::ErrorEnd}) {
        // The bytes need a named owner, because the string_view handed to the parser only borrows
        // them.
        const QByteArray line = toCp1252(CaptureFormat::markerLine(marker, "15-12-26.log", at));
        EXPECT_EQ(parseCaptureLine(std::string_view(line.constData(), line.size())).kind, LineKind::Marker);
    }
}

// What the log writes, the report reads back field for field: the one format both use.
struct RoundTripCase {
    const char *name;
    int row;
    QString description;
    QDateTime start;
    qint64 seconds;
    QString digits;
};

class CaptureRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CaptureRoundTrip, ReadsBackWhatWasWritten)
{
    const RoundTripCase &c = GetParam();
    const QByteArray line = toCp1252(CaptureFormat::callLine(c.row, c.description, c.start, c.seconds, c.digits));
    const ParsedLine parsed = parseCaptureLine(std::string_view(line.constData(), line.size()));
    // Stops here if the line was not read as a call, as the fields compared below would then mean
    // nothing.
    ASSERT_EQ(parsed.kind, LineKind::Call) << lineProblemText(parsed.problem) << ": " << line.constData();
    EXPECT_EQ(parsed.call.extension, 21 + c.row);
    // Compared trimmed, because padding cannot be told from blanks at the end of the description
    // itself.
    EXPECT_EQ(textOfCaptureBytes(parsed.call.description), c.description.trimmed());
    EXPECT_EQ(dateOfDayNumber(parsed.call.day), c.start.date());
    // The start is read back as seconds since midnight: 09:01:02 is 32462.
    EXPECT_EQ(parsed.call.start, c.start.time().msecsSinceStartOfDay() / 1000);
    EXPECT_EQ(parsed.call.seconds, c.seconds);
    EXPECT_EQ(QString::fromLatin1(parsed.call.digits.data(), qsizetype(parsed.call.digits.size())), c.digits.trimmed());
}

const QDate Day(2026, 12, 15);

// The cases sit at the edges of the format: durations of a day and more (7 * 86400 + 3599 is
// 168:59:59), empty fields, and a description that itself looks like a time and a date. The last
// two fix how the two-digit year is read: 69 means 2069, 70 means 1970.
INSTANTIATE_TEST_SUITE_P(
    Fields, CaptureRoundTrip,
    ::testing::Values(
        RoundTripCase{"Typical", 2, "Fax", QDateTime(Day, QTime(9, 1, 2)), 65, "0301234"},
        RoundTripCase{"AtMidnight", 0, "Empfang", QDateTime(Day, QTime(0, 0, 0)), 0, "1"},
        RoundTripCase{"LastSecondOfTheDay", 7, "Kueche", QDateTime(Day, QTime(23, 59, 59)), 1, "12"},
        RoundTripCase{"ADayLong", 1, "Chef", QDateTime(Day, QTime(12, 0, 0)), 86400, "030"},
        RoundTripCase{"AWeekLong", 1, "Chef", QDateTime(Day, QTime(12, 0, 0)), 7 * 86400 + 3599, "030"},
        RoundTripCase{"NoDigits", 3, "Lager", QDateTime(Day, QTime(8, 0, 0)), 12, ""},
        RoundTripCase{"TwentyFourDigits", 4, "Lager", QDateTime(Day, QTime(8, 0, 0)), 12, "004930123456789012345678"},
        RoundTripCase{"Umlauts", 4, QString::fromUtf8("B\u00fcro \u00c4rzte \u00df"), QDateTime(Day, QTime(8, 0, 0)), 3,
                      "22"},
        RoundTripCase{"EmptyDescription", 5, "", QDateTime(Day, QTime(8, 0, 0)), 3, "22"},
        RoundTripCase{"LongDescriptionWithDigitsAndColons", 6, "Lab 12:30 01.02.03 x", QDateTime(Day, QTime(8, 0, 0)),
                      3, "22"},
        RoundTripCase{"LastYearOfTheCentury", 0, "Empfang", QDateTime(QDate(2069, 12, 31), QTime(23, 0, 0)), 5, "9"},
        RoundTripCase{"FirstOfTheSeventies", 0, "Empfang", QDateTime(QDate(1970, 1, 1), QTime(0, 0, 1)), 5, "9"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
