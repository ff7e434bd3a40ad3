#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <string_view>

// The capture file's lines, both ways: written by the capture log, read by the report.
// Every line ends in CR LF; its bytes are Windows-1252.

namespace CaptureFormat {

// "dd-mm-yy.log": the day's file.
QString dailyName(const QDate &day);
// hh:mm:ss; the hours take as many digits as they need (100:00:00).
QString durationText(qint64 seconds);

// EXT  DESCRIPTION  dd.mm.yy  hh:mm:ss  DURATION  DIGITS: the description padded to 14,
// the digits (leading blanks removed) to 17; longer texts are not cut. The date and time
// are those of the call's start: a call across midnight is dated by the day it began.
QString callLine(int row, const QString &description, const QDateTime &start, qint64 seconds, const QString &digits);

enum class Marker { Begin, End, ErrorEnd };
// "==== Begin  " (or End, End (ERROR)) + the file name's last 12 characters
// + " (mm-dd-yyyy/hh:mm:ss)".
QString markerLine(Marker marker, const QString &fileName, const QDateTime &at);
// The blank line around the markers: one blank.
inline const QString BlankLine = QStringLiteral(" ");
inline const QByteArray LineEnd = QByteArrayLiteral("\r\n");

} // namespace CaptureFormat

// Reading: one line taken apart without copying; the texts of a call point into the line
// that was read. Nothing is decoded here, so the whole of a year's files can be read at
// the speed of the disk.

// A call as its line records it.
struct CapturedCall {
    int extension = 0;            // 21..28
    std::string_view description; // Windows-1252, the padding removed
    int day = 0;                  // the day the call started, days since 1970-01-01
    int start = 0;                // seconds since midnight
    std::int64_t seconds = 0;     // talk time
    std::string_view digits;      // the dialled digits, empty when none were dialled

    // Orders calls by when they started.
    std::int64_t startKey() const { return std::int64_t{day} * 86400 + start; }
};

enum class LineKind { Blank, Marker, Call, Problem };

// Why a line is not in the format. A line that is in the format has None.
enum class LineProblem {
    None,
    NotACaptureLine,
    CutOff,
    TooLong,
    BadExtension,
    ShortDescription,
    BadDate,
    BadStartTime,
    BadDuration,
    DigitsNotDigits,
    DigitsNotPadded,
    BadMarker,
};

struct ParsedLine {
    LineKind kind = LineKind::Problem;
    LineProblem problem = LineProblem::None;
    CapturedCall call; // valid when kind is Call
};

// The line without its line end. A line that the file ends in without a line end may
// have been cut off in a crash; when it is not complete it counts as CutOff. A line with
// its end may have lost its trailing blanks (the digits' padding) to an editor: it reads
// as a call all the same.
ParsedLine parseCaptureLine(std::string_view line, bool terminated = true);

// Each call of a whole capture file's bytes, in the order of its lines (LF ends a line, a
// CR before it is dropped; the last line may lack its end).
void forEachCapturedCall(std::string_view bytes, const std::function<void(const CapturedCall &)> &visit);

// A short reason for the user, e.g. "start time is not a time of day".
const char *lineProblemText(LineProblem problem);

// The Windows-1252 bytes of a field as text; control characters (and the five bytes the
// code page leaves undefined), which would upset a terminal or a page, become U+FFFD.
QString textOfCaptureBytes(std::string_view bytes);

// Two-digit years: 70 to 99 are 1970 to 1999, 00 to 69 are 2000 to 2069.
int yearOfTwoDigits(int yy);

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
int dayNumber(int year, int month, int day);
QDate dateOfDayNumber(int day);
int dayNumberOf(const QDate &date);
