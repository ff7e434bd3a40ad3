/*
 * Runs single capture lines through parseCaptureLine and checks either the fields found or the
 * reason the line was turned down. Tables of LineCase rows, built by call() for good lines and
 * other() for the rest, feed one parameterized test. Whether the line had its line end is part of
 * the input, because the same bytes can be a call with it and a cut-off line without it. Two more
 * tests cover the decoding of bytes to text and the day numbers used for dates.
 */
#include "CaptureLine.h"
#include "ReportTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct LineCase {
    const char *name;
    // Raw bytes as they stand in a file, Windows-1252 rather than UTF-8; zero bytes can occur.
    QByteArray line;
    // Whether a line end followed the bytes; the line itself is given without it.
    bool terminated;
    LineKind kind;
    LineProblem problem;
    // For calls:
    int extension;
    const char *description;
    QDate date;
    const char *start;
    std::int64_t seconds;
    const char *digits;
};

// Builds the row for a line that must parse. It counts as terminated unless the row says
// otherwise, as CompleteLastLineWithoutItsEnd does.
LineCase call(const char *name, const QByteArray &line, int extension, const char *description, QDate date,
              const char *start, std::int64_t seconds, const char *digits, bool terminated = true)
{
    return {name, line, terminated, LineKind::Call, LineProblem::None, extension, description, date, start, seconds,
            digits};
}

// The call fields get zeros and empty values, which are not compared: the test returns early when
// the kind is not Call.
LineCase other(const char *name, const QByteArray &line, LineKind kind, LineProblem problem = LineProblem::None,
               bool terminated = true)
{
    return {name, line, terminated, kind, problem, 0, "", QDate(), "", 0, ""};
}

const QDate Dec15(2026, 12, 15);

// One fixture serves three tables. Calls, Frame and Odd become prefixes of the test names; within
// a table gtest needs names that are unique and made of letters, digits or underscores.
class CaptureLineParsing : public ::testing::TestWithParam<LineCase> {};

TEST_P(CaptureLineParsing, FindsTheFieldsOrSaysWhatIsWrong)
{
    const LineCase &c = GetParam();
    // The length is passed along because a row may hold zero bytes, at which a plain C string
    // would end.
    const ParsedLine parsed = parseCaptureLine(std::string_view(c.line.constData(), c.line.size()), c.terminated);
    // An ASSERT, so a wrong kind ends the test here with the problem's text, before any field is
    // compared.
    ASSERT_EQ(parsed.kind, c.kind) << "problem: " << lineProblemText(parsed.problem);
    EXPECT_EQ(parsed.problem, c.problem) << lineProblemText(parsed.problem);
    if (c.kind != LineKind::Call)
        return;
    const CapturedCall &got = parsed.call;
    EXPECT_EQ(got.extension, c.extension);
    EXPECT_EQ(std::string(got.description), std::string(c.description));
    EXPECT_EQ(dateOfDayNumber(got.day), c.date);
    const QTime start = QTime::fromString(QString::fromLatin1(c.start), QStringLiteral("HH:mm:ss"));
    // The start is in seconds since midnight: 09:01:02 is 9 * 3600 + 62 = 32462.
    EXPECT_EQ(got.start, start.msecsSinceStartOfDay() / 1000);
    EXPECT_EQ(got.seconds, c.seconds);
    EXPECT_EQ(std::string(got.digits), std::string(c.digits));
}

// The blanks that pad the description to 14 columns and the digits to 17 are part of this line,
// which is why it still parses when its line end is missing.
const QByteArray Typical = callLine(21, "Empfang", "15.12.26", "09:01:02", "00:01:05", "0301234");

// Descriptions, hours and digits may be wider than their columns, and nothing is cut then.
// 100:00:01 is 100 * 3600 + 1 = 360001 seconds. Years 70 to 99 belong to the 1900s, 00 to 69 to
// the 2000s. Blanks missing at the end are accepted as long as the line end is there. "K\xfc"
// "che" is written as two literals because a hex escape runs on over every hex digit and would
// swallow the c.
INSTANTIATE_TEST_SUITE_P(
    Calls, CaptureLineParsing,
    ::testing::Values(
        call("Typical", Typical, 21, "Empfang", Dec15, "09:01:02", 65, "0301234"),
        call("ExactlyFourteenAndSeventeen",
             "21  ABCDEFGHIJKLMN  15.12.26  21:05:09  00:00:00  12345678901234567", 21, "ABCDEFGHIJKLMN", Dec15,
             "21:05:09", 0, "12345678901234567"),
        call("LongDescriptionIsNotCut", "28  Reception desk #1  15.12.26  21:05:09  00:00:05  004930123456789012", 28,
             "Reception desk #1", Dec15, "21:05:09", 5, "004930123456789012"),
        call("DescriptionWithBlanksAndDigits", callLine(25, "B\xfcro 4 2. OG", "15.12.26", "10:11:12", "01:02:03", "27"),
             25, "B\xfcro 4 2. OG", Dec15, "10:11:12", 3723, "27"),
        call("DescriptionWithTwoBlanksAndNumbers",
             callLine(26, "Lager  12  34", "15.12.26", "10:11:12", "00:00:09", "0"), 26, "Lager  12  34", Dec15,
             "10:11:12", 9, "0"),
        // Whatever looks like fields inside the description, the fields are the last ones.
        call("DescriptionThatLooksLikeTheFields",
             callLine(22, "x  01.01.99  11:11:11  11:11:11  555", "15.12.26", "09:01:02", "00:01:05", "0301234"), 22,
             "x  01.01.99  11:11:11  11:11:11  555", Dec15, "09:01:02", 65, "0301234"),
        call("UmlautByte", callLine(28, "K\xfc" "che", "15.12.26", "12:00:00", "00:00:30", "21"), 28, "K\xfc" "che",
             Dec15, "12:00:00", 30, "21"),
        call("EmptyDescription", callLine(24, "", "15.12.26", "12:00:00", "00:00:30", "21"), 24, "", Dec15,
             "12:00:00", 30, "21"),
        call("HundredHours", callLine(23, "Fax", "15.12.26", "08:00:00", "100:00:01", "0301"), 23, "Fax", Dec15,
             "08:00:00", 360001, "0301"),
        call("ThousandHours", callLine(23, "Fax", "15.12.26", "08:00:00", "1234:05:06", "0301"), 23, "Fax", Dec15,
             "08:00:00", 1234 * 3600 + 5 * 60 + 6, "0301"),
        call("NoDigits", callLine(27, "Werkstatt", "15.12.26", "23:59:59", "00:00:59", ""), 27, "Werkstatt", Dec15,
             "23:59:59", 59, ""),
        call("LongDigitStringUncut",
             callLine(21, "Empfang", "15.12.26", "09:00:00", "00:10:00", "00493012345678901234567"), 21, "Empfang",
             Dec15, "09:00:00", 600, "00493012345678901234567"),
        call("ExtraBlanksAfterThePadding", Typical + "   ", 21, "Empfang", Dec15, "09:01:02", 65, "0301234"),
        call("Year99Is1999", callLine(21, "Empfang", "31.12.99", "23:00:00", "00:00:01", "1"), 21, "Empfang",
             QDate(1999, 12, 31), "23:00:00", 1, "1"),
        call("Year70Is1970", callLine(21, "Empfang", "01.01.70", "00:00:00", "00:00:01", "1"), 21, "Empfang",
             QDate(1970, 1, 1), "00:00:00", 1, "1"),
        call("Year00Is2000", callLine(21, "Empfang", "29.02.00", "00:00:00", "00:00:01", "1"), 21, "Empfang",
             QDate(2000, 2, 29), "00:00:00", 1, "1"),
        call("Year69Is2069", callLine(21, "Empfang", "01.01.69", "00:00:00", "00:00:01", "1"), 21, "Empfang",
             QDate(2069, 1, 1), "00:00:00", 1, "1"),
        call("LeapDay", callLine(21, "Empfang", "29.02.24", "00:00:00", "00:00:01", "1"), 21, "Empfang",
             QDate(2024, 2, 29), "00:00:00", 1, "1"),
        call("CompleteLastLineWithoutItsEnd", Typical, 21, "Empfang", Dec15, "09:01:02", 65, "0301234", false),
        // An editor, mail or a copy tool stripped the trailing blanks: the columns are
        // still unambiguous.
        call("TrailingBlanksStripped", "21  Empfang         15.12.26  09:01:02  00:01:05  0301234", 21, "Empfang",
             Dec15, "09:01:02", 65, "0301234"),
        call("NoDigitsTrailingBlanksStripped", "21  Empfang         15.12.26  09:01:02  00:01:05", 21, "Empfang",
             Dec15, "09:01:02", 65, ""),
        call("NoDigitsOneBlankLeft", "21  Empfang         15.12.26  09:01:02  00:00:00 ", 21, "Empfang", Dec15,
             "09:01:02", 0, ""),
        call("LongDescriptionStripped", "28  Reception desk #1  15.12.26  21:05:09  100:00:05  27", 28,
             "Reception desk #1", Dec15, "21:05:09", 360005, "27")),
    [](const auto &info) { return std::string(info.param.name); });

// Blank lines and markers are neither calls nor problems. A marker needs Begin or End and a
// complete stamp, while the file name between them may be a chosen one with a path. The same
// truncated Begin line is CutOff without a line end, since the file may stop there, but BadMarker
// with one.
INSTANTIATE_TEST_SUITE_P(
    Frame, CaptureLineParsing,
    ::testing::Values(other("BlankOfTheMonitor", " ", LineKind::Blank), other("Empty", "", LineKind::Blank),
                      other("Begin", "==== Begin  15-12-26.log (12-15-2026/09:00:00)", LineKind::Marker),
                      other("End", "==== End  15-12-26.log (12-15-2026/18:00:00)", LineKind::Marker),
                      other("ErrorEnd", "==== End (ERROR) 15-12-26.log (12-15-2026/18:00:00)", LineKind::Marker),
                      other("BeginOfAChosenFile", "==== Begin  alls/dec.cap (12-15-2026/09:00:00)", LineKind::Marker),
                      other("BeginCutOff", "==== Begin  15-12-26.log (12-1", LineKind::Problem, LineProblem::CutOff,
                            false),
                      other("BeginWithoutStamp", "==== Begin  15-12-26.log (12-1", LineKind::Problem,
                            LineProblem::BadMarker),
                      other("OtherMarker", "==== Pause  15-12-26.log (12-15-2026/09:00:00)", LineKind::Problem,
                            LineProblem::BadMarker)),
    [](const auto &info) { return std::string(info.param.name); });

// These rows fix which problem is reported. A wrong shape, such as tabs or an hour with one digit,
// is NotACaptureLine. When the shape fits, the problem names the field: 29.02.26 is a BadDate
// because 2026 is no leap year, 24:00:00 a BadStartTime. Fax with only two blanks after it is a
// ShortDescription, as fewer than 14 characters must be padded. CutOff takes both a missing line
// end and a beginning that fits a capture line, so binary junk at the end of a file stays
// NotACaptureLine.
INSTANTIATE_TEST_SUITE_P(
    Odd, CaptureLineParsing,
    ::testing::Values(
        other("Junk", "hello world", LineKind::Problem, LineProblem::NotACaptureLine),
        other("BinaryJunk", QByteArray("\x00\x01\x02\xff\xfe\x03\xdd 21  ", 12), LineKind::Problem,
              LineProblem::NotACaptureLine),
        other("BinaryJunkAtTheEnd", QByteArray("\x00\x01\x02\xff", 4), LineKind::Problem,
              LineProblem::NotACaptureLine, false),
        other("TabsInsteadOfBlanks", "21\tEmpfang\t15.12.26\t09:01:02\t00:01:05\t0301234", LineKind::Problem,
              LineProblem::NotACaptureLine),
        other("OneHourDigit", "21  Empfang         15.12.26  09:01:02  0:01:05  0301234          ",
              LineKind::Problem, LineProblem::NotACaptureLine),
        other("ExtensionTwenty", callLine(20, "x", "15.12.26", "09:01:02", "00:01:05", "1"), LineKind::Problem,
              LineProblem::BadExtension),
        other("ExtensionTwentyNine", callLine(29, "x", "15.12.26", "09:01:02", "00:01:05", "1"), LineKind::Problem,
              LineProblem::BadExtension),
        other("DescriptionNotPadded", "21  Fax  15.12.26  09:01:02  00:01:05  0301234          ", LineKind::Problem,
              LineProblem::ShortDescription),
        other("NoSuchLeapDay", callLine(21, "x", "29.02.26", "09:01:02", "00:01:05", "1"), LineKind::Problem,
              LineProblem::BadDate),
        other("ThirtyFirstOfApril", callLine(21, "x", "31.04.26", "09:01:02", "00:01:05", "1"), LineKind::Problem,
              LineProblem::BadDate),
        other("MonthThirteen", callLine(21, "x", "15.13.26", "09:01:02", "00:01:05", "1"), LineKind::Problem,
              LineProblem::BadDate),
        other("DayZero", callLine(21, "x", "00.12.26", "09:01:02", "00:01:05", "1"), LineKind::Problem,
              LineProblem::BadDate),
        other("HourTwentyFour", callLine(21, "x", "15.12.26", "24:00:00", "00:01:05", "1"), LineKind::Problem,
              LineProblem::BadStartTime),
        other("MinuteSixty", callLine(21, "x", "15.12.26", "23:60:00", "00:01:05", "1"), LineKind::Problem,
              LineProblem::BadStartTime),
        other("DurationMinuteSixty", callLine(21, "x", "15.12.26", "09:00:00", "00:60:00", "1"), LineKind::Problem,
              LineProblem::BadDuration),
        other("DurationSecondSixty", callLine(21, "x", "15.12.26", "09:00:00", "00:00:60", "1"), LineKind::Problem,
              LineProblem::BadDuration),
        other("LettersInTheDigits", callLine(21, "x", "15.12.26", "09:00:00", "00:00:05", "030ABC"),
              LineKind::Problem, LineProblem::DigitsNotDigits),
        other("DigitsAfterThePadding", Typical + "99", LineKind::Problem, LineProblem::DigitsNotDigits),
        // Without its line end an unpadded line may have been cut anywhere in the digits.
        other("PaddingMissingAtTheEnd", "21  Empfang         15.12.26  09:01:02  00:01:05  0301234",
              LineKind::Problem, LineProblem::CutOff, false),
        other("NothingAfterTheDurationAtTheEnd", "21  Empfang         15.12.26  09:01:02  00:01:05", LineKind::Problem,
              LineProblem::CutOff, false),
        other("OneBlankBeforeTheDigits", "21  Empfang         15.12.26  09:01:02  00:01:05 0301234",
              LineKind::Problem, LineProblem::DigitsNotDigits),
        other("CutInTheDigits", "21  Empfang         15.12.26  09:01:02  00:01:05  0301", LineKind::Problem,
              LineProblem::CutOff, false),
        other("CutInTheDuration", "21  Empfang         15.12.26  09:01:02  00:0", LineKind::Problem,
              LineProblem::CutOff, false),
        other("CutInTheDescription", "21  Empf", LineKind::Problem, LineProblem::CutOff, false),
        other("SameLineWithItsEnd", "21  Empfang         15.12.26  09:01:02  00:0", LineKind::Problem,
              LineProblem::NotACaptureLine)),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CaptureLineText, DecodesWindows1252AndHidesControlCharacters)
{
    EXPECT_EQ(textOfCaptureBytes("K\xfc" "che \x80"), QStringLiteral("K\u00fcche \u20ac"));
    // The length of 7 takes in the final zero byte. Escape and zero each become U+FFFD, so the
    // text cannot start a terminal sequence; the printable rest of it stays.
    EXPECT_EQ(textOfCaptureBytes(std::string_view("a\x1b[2Jb\x00", 7)), QStringLiteral("a\ufffd[2Jb\ufffd"));
    // Windows-1252 has no character at 81, unlike 80 above, which is the euro sign.
    EXPECT_EQ(textOfCaptureBytes("\x81"), QStringLiteral("\ufffd"));
}

TEST(CaptureLineDays, CountFromNineteenSeventy)
{
    EXPECT_EQ(dayNumber(1970, 1, 1), 0);
    // The day after 29 February in a century year that has one, as 2000 divides by 400.
    EXPECT_EQ(dayNumber(2000, 3, 1), dayNumberOf(QDate(2000, 3, 1)));
    // Each date goes both ways: the number computed from year, month and day must equal the one
    // made from the QDate, and that number must lead back to the same date. 2069-12-31 is the last
    // day a two-digit year can name.
    for (const QDate d : {QDate(1970, 1, 1), QDate(1999, 12, 31), QDate(2000, 2, 29), QDate(2026, 12, 15),
                          QDate(2069, 12, 31)}) {
        EXPECT_EQ(dayNumber(d.year(), d.month(), d.day()), dayNumberOf(d)) << d.toString().toStdString();
        EXPECT_EQ(dateOfDayNumber(dayNumberOf(d)), d);
    }
}

} // namespace
