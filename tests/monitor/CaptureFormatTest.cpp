/*
 * Pins the exact text CaptureLog produces: durations, whole call lines, the window caption and the
 * daily file name. The functions are called directly with fixed values, without a file or a clock,
 * so the tests share nothing but one constant start time. Column widths and blanks count, because
 * a call line is compared as a whole string.
 */
#include "CaptureLog.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct DurationCase {
    const char *name;
    qint64 seconds;
    const char *text;
};

class CaptureDuration : public ::testing::TestWithParam<DurationCase> {};

TEST_P(CaptureDuration, IsHoursMinutesSeconds)
{
    EXPECT_EQ(CaptureLog::durationText(GetParam().seconds), GetParam().text);
}

// 3725 s is 1 * 3600 + 2 * 60 + 5, hence 01:02:05. Hours neither wrap at a day nor stop at two
// digits: 360000 s gives 100:00:00.
INSTANTIATE_TEST_SUITE_P(Durations, CaptureDuration,
                         ::testing::Values(DurationCase{"Zero", 0, "00:00:00"}, DurationCase{"FiftyNine", 59, "00:00:59"},
                                           DurationCase{"Sixty", 60, "00:01:00"},
                                           DurationCase{"OneHour", 3600, "01:00:00"},
                                           DurationCase{"OneTwoFive", 3725, "01:02:05"},
                                           DurationCase{"AlmostADay", 86399, "23:59:59"},
                                           DurationCase{"HundredHours", 360000, "100:00:00"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Hour, minute and second include one-digit values, so a missing leading zero would show as
// 21:5:9.
const QDateTime Start(QDate(2026, 12, 15), QTime(21, 5, 9));

TEST(CaptureCallLine, FieldsArePaddedToTheirColumns)
{
    // Row 2 is printed as extension 23, the row plus 21. The name is filled to 14 characters and
    // the number to 17, so the line ends in blanks.
    EXPECT_EQ(CaptureLog::callLine(2, "Fax", Start, 3725, "0301234"),
              "23  Fax             15.12.26  21:05:09  01:02:05  0301234          ");
}

TEST(CaptureCallLine, LongerTextsAreNotCut)
{
    // The name has 17 characters and the number 18 once its leading blanks are dropped; both push
    // the line wider instead of losing characters.
    EXPECT_EQ(CaptureLog::callLine(7, "Reception desk #1", Start, 5, "  004930123456789012"),
              "28  Reception desk #1  15.12.26  21:05:09  00:00:05  004930123456789012");
}

TEST(CaptureCallLine, FourteenAndSeventeenAreExact)
{
    EXPECT_EQ(CaptureLog::callLine(0, "ABCDEFGHIJKLMN", Start, 0, "12345678901234567"),
              "21  ABCDEFGHIJKLMN  15.12.26  21:05:09  00:00:00  12345678901234567");
}

struct CaptionCase {
    const char *name;
    const char *file;
    const char *caption;
};

class CaptureFrameCaption : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(CaptureFrameCaption, ShowsTheFileOrItsLastTwelveCharacters)
{
    EXPECT_EQ(CaptureLog::frameCaptionFor(GetParam().file), GetParam().caption);
}

// Ten characters are shown whole; from eleven on, two dots precede the last twelve, so
// /home/office/calls/dec.cap leaves alls/dec.cap.
INSTANTIATE_TEST_SUITE_P(
    Names, CaptureFrameCaption,
    ::testing::Values(CaptionCase{"TenWhole", "abcdef.cap", "Doru Doridoz (Capture: abcdef.cap)"},
                      CaptionCase{"ElevenShortened", "abcdefg.cap", "Doru Doridoz (Capture: ..abcdefg.cap)"},
                      CaptionCase{"DailyName", "15-12-26.log", "Doru Doridoz (Capture: ..15-12-26.log)"},
                      CaptionCase{"LongPath", "/home/office/calls/dec.cap",
                                  "Doru Doridoz (Capture: ..alls/dec.cap)"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CaptureDailyName, IsDayMonthYearDotLog)
{
    EXPECT_EQ(CaptureLog::dailyName(QDate(2026, 12, 15)), "15-12-26.log");
    // Day and month below ten keep their leading zero, and the year its last two digits.
    EXPECT_EQ(CaptureLog::dailyName(QDate(2027, 1, 5)), "05-01-27.log");
}

} // namespace
