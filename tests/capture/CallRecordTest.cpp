// The one call value and its one JSON form: what the session makes of a finished call
// must be what the report makes of the line the capture log wrote for it.

#include "CallJson.h"
#include "CallRecord.h"
#include "CaptureLine.h"
#include "Cp1252.h"
#include "LocalOffsets.h"
#include "QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <random>

namespace {

// Both the end and the length come from the one seconds value, so a test call can't contradict
// itself. addSecs counts elapsed time, so for a start in a zone with summer time the end's wall
// clock may differ by more or less than that.
FinishedCall finished(int row, const QDateTime &start, qint64 seconds, const QString &digits)
{
    return FinishedCall{row, start, start.addSecs(seconds), seconds, digits};
}

// The call as the report reads it back from the line the capture log writes.
CallRecord throughTheFile(const FinishedCall &call, const QString &description, int repeat = 1)
{
    // The line goes through the Windows-1252 bytes that a file would hold, so whatever the code
    // page or the columns change is part of the comparison.
    const QByteArray line =
        toCp1252(CaptureFormat::callLine(call.row, description, call.start, call.seconds, call.digits));
    // The view borrows the bytes of line, so line has to stay a named local; a view of a temporary
    // would dangle.
    const ParsedLine parsed = parseCaptureLine(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
    // EXPECT, because ASSERT needs a function that returns void. After a mismatch the record is
    // still built and compared, and the printed line shows what was not recognised.
    EXPECT_EQ(parsed.kind, LineKind::Call) << line.constData();
    LocalOffsets offsets;
    return CallRecord::fromCaptured(parsed.call, offsets, repeat);
}

struct RoundTripCase {
    // Becomes the end of the test's name, so within one suite it must be unique and made of
    // letters and digits that googletest accepts.
    const char *name;
    int row;
    QTime start;
    qint64 seconds;
    QString digits;
    QString description;
};

class CallFromTheFile : public ::testing::TestWithParam<RoundTripCase> {};

// Local time, as the session's clock gives it: the file keeps local times, and the
// report takes their offsets from the same zone.
TEST_P(CallFromTheFile, IsTheCallTheSessionMade)
{
    const RoundTripCase &c = GetParam();
    // The 345 ms are there to be lost: the line keeps whole seconds, so the record made from the
    // live call has to drop them too, or the two would differ.
    const FinishedCall call = finished(c.row, QDateTime(QDate(2026, 12, 17), c.start.addMSecs(345)), c.seconds, c.digits);
    const CallRecord live = CallRecord::fromFinished(call, c.description);
    const CallRecord read = throughTheFile(call, c.description);
    EXPECT_EQ(live, read);
    // Compared as bytes as well, so a difference in the written form shows even where the two
    // records count as equal.
    EXPECT_EQ(CallJson::object(live), CallJson::object(read));
    EXPECT_EQ(live.id(), read.id());
}

// The edges are those of a line with fixed columns. Trailing blanks of a description look like
// padding, and the 21 characters of the long one exceed the 16 columns between it and the date. A
// character outside the code page can't come back from the file, so the live record must change it
// in the same way. 23:59:50 plus 30 s ends on the next day; 360001 s is 100:00:01, more than two
// digits of hours.
INSTANTIATE_TEST_SUITE_P(
    Calls, CallFromTheFile,
    ::testing::Values(RoundTripCase{"Plain", 2, QTime(9, 44, 33), 13, "0301234", "Fax"},
                      RoundTripCase{"NoDigits", 0, QTime(0, 0, 0), 0, "", "Empfang"},
                      RoundTripCase{"LeadingBlanksOfTheDigits", 7, QTime(23, 59, 50), 30, "  0301", "Küche"},
                      RoundTripCase{"PaddedDescription", 5, QTime(12, 0, 0), 3725, "110", "Lager   "},
                      RoundTripCase{"LongDescription", 4, QTime(8, 1, 2), 59, "0", "Buchhaltung Nord-West"},
                      RoundTripCase{"LeadingBlankOfTheDescription", 3, QTime(8, 1, 2), 59, "1", " Chef"},
                      RoundTripCase{"Quotes", 1, QTime(10, 0, 0), 1, "2", "\"Lager\" \\ 2"},
                      RoundTripCase{"NotInTheCodePage", 6, QTime(10, 0, 0), 1, "2", "Bü\u4e2d"},
                      RoundTripCase{"ControlCharacter", 6, QTime(10, 0, 0), 1, "2", "a\tb"},
                      RoundTripCase{"HundredHours", 2, QTime(18, 0, 0), 360001, "0301234", "Fax"}),
    [](const auto &info) { return std::string(info.param.name); });

// Keys in their order, the offsets as the times had them.
TEST(CallJsonObject, HasTheKeysInTheirOrder)
{
    const QDateTime start(QDate(2026, 12, 17), QTime(9, 44, 33, 500), Qt::OffsetFromUTC, 3600);
    const CallRecord call = CallRecord::fromFinished(finished(2, start, 13, "0301234"), "Fax");
    // Compared as text because QJsonObject sorts its keys and would hide a changed order. Row 2
    // gives extension 23, and a first call has no repeat number at the end of its id.
    EXPECT_EQ(CallJson::object(call),
              "{\"id\":\"20261217T094433-23\",\"extension\":23,\"description\":\"Fax\","
              "\"start\":\"2026-12-17T09:44:33+01:00\",\"end\":\"2026-12-17T09:44:46+01:00\","
              "\"duration_seconds\":13,\"digits\":\"0301234\"}");
    // The half second is cut off, not rounded: 09:44:33.500 becomes 09:44:33, and the end is 13 s
    // after that. QDateTime compares instants, so the offsets are checked by the text above.
    EXPECT_EQ(call.startTime(), start.addMSecs(-500));
    EXPECT_EQ(call.endTime(), start.addMSecs(-500).addSecs(13));
}

TEST(CallJsonObject, ChannelKeysFollowTheCalls)
{
    const QDateTime start(QDate(2026, 12, 17), QTime(9, 44, 33), Qt::UTC);
    const CallRecord call = CallRecord::fromFinished(finished(0, start, 0, ""), "\"=x\"", 2);
    // The second argument is ready-made JSON members without outer braces or a leading comma; they
    // land after digits, before the closing brace. The repeat of 2 shows as the -2 of the id.
    const QByteArray json = CallJson::object(call, "\"site\":\"office1\",\"today\":{\"calls\":3}");
    EXPECT_EQ(json, "{\"id\":\"20261217T094433-21-2\",\"extension\":21,\"description\":\"\\\"=x\\\"\","
                    "\"start\":\"2026-12-17T09:44:33Z\",\"end\":\"2026-12-17T09:44:33Z\","
                    "\"duration_seconds\":0,\"digits\":\"\",\"site\":\"office1\",\"today\":{\"calls\":3}}");
    // Parsing guards the expected text itself: a slip made in both places would pass the
    // comparison but not this.
    QJsonParseError error;
    EXPECT_TRUE(QJsonDocument::fromJson(json, &error).isObject()) << error.errorString().toStdString();
}

struct OffsetCase {
    const char *name;
    // Seconds east of UTC, negative to the west.
    int offset;
    const char *start;
    const char *end;
};

class CallTimes : public ::testing::TestWithParam<OffsetCase> {};

// A call of 3725 s that starts at 23:30:00 local time on 31 December 2026.
TEST_P(CallTimes, CarryTheirOffset)
{
    const OffsetCase &c = GetParam();
    const QDateTime start(QDate(2026, 12, 31), QTime(23, 30, 0), Qt::OffsetFromUTC, c.offset);
    const QJsonObject json =
        QJsonDocument::fromJson(CallJson::object(CallRecord::fromFinished(finished(0, start, 3725, "1"), "x"))).object();
    EXPECT_EQ(json.value("start").toString(), QString::fromLatin1(c.start));
    EXPECT_EQ(json.value("end").toString(), QString::fromLatin1(c.end));
    // Read back as an instant, so a right wall clock with a wrong offset fails.
    EXPECT_EQ(QDateTime::fromString(json.value("end").toString(), Qt::ISODate), start.addSecs(3725));
}

// 3725 s is 1:02:05, so each end falls in the next year. St John's has -12600 s, which must read
// -03:30; rounding the hours down would make it -04:30.
INSTANTIATE_TEST_SUITE_P(
    Offsets, CallTimes,
    ::testing::Values(OffsetCase{"Utc", 0, "2026-12-31T23:30:00Z", "2027-01-01T00:32:05Z"},
                      OffsetCase{"Berlin", 3600, "2026-12-31T23:30:00+01:00", "2027-01-01T00:32:05+01:00"},
                      OffsetCase{"NewYork", -5 * 3600, "2026-12-31T23:30:00-05:00", "2027-01-01T00:32:05-05:00"},
                      OffsetCase{"StJohns", -(3 * 3600 + 1800), "2026-12-31T23:30:00-03:30",
                                 "2027-01-01T00:32:05-03:30"},
                      OffsetCase{"Kathmandu", 5 * 3600 + 45 * 60, "2026-12-31T23:30:00+05:45",
                                 "2027-01-01T00:32:05+05:45"}),
    [](const auto &info) { return std::string(info.param.name); });

// Summer time begins or ends during the call: the end has its own offset.
TEST(CallTimes, TheEndTakesItsOwnOffset)
{
    const QTimeZone berlin("Europe/Berlin");
    // Stops here if the system has no data for this zone, since the times below would then mean
    // nothing.
    ASSERT_TRUE(berlin.isValid());
    const QDateTime autumn(QDate(2026, 10, 25), QTime(1, 30, 0), berlin);
    const QJsonObject json =
        QJsonDocument::fromJson(CallJson::object(CallRecord::fromFinished(finished(0, autumn, 7200, "1"), "x"))).object();
    EXPECT_EQ(json.value("start").toString(), "2026-10-25T01:30:00+02:00");
    // 01:30+02:00 is 23:30 UTC; two hours on it is 01:30 UTC, which is 02:30+01:00. With the
    // start's offset it would read 03:30+02:00.
    EXPECT_EQ(json.value("end").toString(), "2026-10-25T02:30:00+01:00");
}

struct RepeatCase {
    const char *name;
    std::vector<std::array<int, 3>> calls; // extension, day, start
    // The expected number for the call at the same index.
    std::vector<int> repeats;
};

class CallsInOneSecond : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(CallsInOneSecond, AreCountedPerExtension)
{
    // One counter for the whole sequence, since each number depends on the calls before it.
    SameSecondCalls same;
    std::vector<int> repeats;
    for (const auto &[extension, day, start] : GetParam().calls)
        repeats.push_back(same.next(extension, day, start));
    EXPECT_EQ(repeats, GetParam().repeats);
}

// A call of another extension in between does not reset the count, but another second does: day
// 100, 101, 100 gives 1, 1, 1, so just the latest second of an extension is remembered. Day 0 at
// second 0 still starts at 1, so an empty counter must not look like a call at that time.
INSTANTIATE_TEST_SUITE_P(
    Sequences, CallsInOneSecond,
    ::testing::Values(RepeatCase{"EachItsOwnSecond", {{23, 100, 5}, {23, 100, 6}, {23, 101, 5}}, {1, 1, 1}},
                      RepeatCase{"AHookFlash", {{23, 100, 5}, {23, 100, 5}, {23, 100, 5}}, {1, 2, 3}},
                      RepeatCase{"OtherExtensionsBetween", {{23, 100, 5}, {24, 100, 5}, {23, 100, 5}}, {1, 1, 2}},
                      RepeatCase{"SameTimeAnotherDay", {{23, 100, 5}, {23, 101, 5}, {23, 100, 5}}, {1, 1, 1}},
                      RepeatCase{"EveryExtension", {{21, 0, 0}, {28, 0, 0}, {21, 0, 0}, {28, 0, 0}}, {1, 1, 2, 2}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CallIds, AreTheLocalStartAndTheExtension)
{
    CallRecord call;
    call.extension = 28;
    call.day = dayNumber(2027, 1, 2);
    // Seconds since local midnight: 11045, written as 030405 with its leading zeros.
    call.start = 3 * 3600 + 4 * 60 + 5;
    call.startOffset = -7200; // no part of the id
    EXPECT_EQ(call.id(), "20270102T030405-28");
    call.repeat = 12;
    EXPECT_EQ(call.id(), "20270102T030405-28-12");
}

// Every event's texts are written by hand: exactly as QJsonDocument writes them, so that
// a reader sees the same bytes whichever wrote them.
QByteArray asQtWritesIt(const QString &text)
{
    // A document's top level is an array or object, so the text is wrapped in an array and the two
    // brackets are cut off again: ["a"] leaves "a" with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

struct JsonTextCase {
    const char *name;
    QString text;
};

class JsonText : public ::testing::TestWithParam<JsonTextCase> {};

TEST_P(JsonText, IsWhatQJsonDocumentWrites)
{
    EXPECT_EQ(CallJson::string(GetParam().text), asQtWritesIt(GetParam().text));
}

// The NUL and the lone surrogates are built from QChar, since a plain literal would end at the NUL
// and can't hold half a pair. A high surrogate at the end checks that the search for its partner
// stops with the text.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonText,
    ::testing::Values(JsonTextCase{"Empty", QString()}, JsonTextCase{"Plain", "Nebenstelle 21"},
                      JsonTextCase{"QuoteAndBackslash", "\"Lager\" \\ 2"},
                      JsonTextCase{"NamedControls", QString::fromUtf16(u"\b\f\n\r\t")},
                      JsonTextCase{"OtherControls", QString::fromUtf16(u"a\u0001\u001f\u000b")},
                      JsonTextCase{"NulCharacter", QString(QChar(0)) + "x"},
                      JsonTextCase{"Delete", QString::fromUtf16(u"a\u007f")},
                      JsonTextCase{"Latin1", QString::fromUtf16(u"K\u00fcche \u00df")},
                      JsonTextCase{"ThreeBytes", QString::fromUtf16(u"\u20ac \u4e2d \uffff")},
                      JsonTextCase{"SurrogatePair", QString::fromUtf16(u"\U0001F4DE")},
                      JsonTextCase{"LoneHighSurrogate", QString(QChar(0xd83d)) + "x"},
                      JsonTextCase{"HighSurrogateAtTheEnd", "x" + QString(QChar(0xd83d))},
                      JsonTextCase{"LoneLowSurrogate", "x" + QString(QChar(0xdcde)) + "y"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(JsonText, RandomTextsAreWhatQJsonDocumentWrites)
{
    // Mostly the characters that need care, so that most texts have several.
    std::mt19937 random(20270105);
    // Holds the limits of the UTF-8 lengths (0x7f and 0x80, 0x7ff and 0x800) and both halves of
    // one surrogate pair, which chance puts together, apart or in reverse order.
    const char16_t pool[] = {u'a', u'"', u'\\', 0x01, 0x1f, u'\n', 0x7f, 0x80, 0xfc, 0x7ff, 0x800, 0x20ac, 0xd83d, 0xdcde, 0xffff};
    for (int round = 0; round < 2000; ++round) {
        QString text;
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i)
            text += QChar(pool[random() % std::size(pool)]);
        // The generator's seed is fixed, so the round number is enough to meet the same text
        // again.
        ASSERT_EQ(CallJson::string(text), asQtWritesIt(text)) << "round " << round;
    }
}

// The push stream's time stamps are written by hand, as Qt's ISODateWithMs writes them.
struct StampCase {
    const char *name;
    qint64 epochMs;
    int offset;
};

class TimeStamp : public ::testing::TestWithParam<StampCase> {};

TEST_P(TimeStamp, IsWhatQtWrites)
{
    const StampCase &c = GetParam();
    char text[CallJson::StampSize];
    // putStamp returns the position after its last character, and the length comes from that; no
    // terminating NUL is needed.
    const QString stamp = QString::fromLatin1(text, CallJson::putStamp(text, c.epochMs, c.offset) - text);
    EXPECT_EQ(stamp, QDateTime::fromMSecsSinceEpoch(c.epochMs, Qt::OffsetFromUTC, c.offset).toString(Qt::ISODateWithMs));
}

// Before 1970 the division must round down: -1234567890 ms is second -1234568 plus 110 ms, not
// minus 890. At -18000 s the first half second of 2027 in UTC is still 19:00:00.500 on 31
// December. One millisecond after the last one of 9999, Qt gives an empty text, so putStamp must
// return its start unmoved.
INSTANTIATE_TEST_SUITE_P(
    Instants, TimeStamp,
    ::testing::Values(StampCase{"Epoch", 0, 0}, StampCase{"WinterInBerlin", 1797588000123, 3600},
                      StampCase{"SummerInBerlin", 1782900005009, 7200},
                      StampCase{"LastMillisecondOfTheYear", 1798761599999, 0},
                      StampCase{"LocalDayBeforeUtc", 1798761600500, -18000},
                      StampCase{"LocalDayAfterUtc", 1798747200000, 50400},
                      StampCase{"HalfHour", 1781234567890, 19800}, StampCase{"QuarterHour", 1781234567890, 20700},
                      StampCase{"NegativeHalfHour", 1781234567890, -12600},
                      StampCase{"OffsetWithSeconds", 1781234567890, 3601},
                      StampCase{"LeapDay", 1835395200000, 3600}, StampCase{"Before1970", -1234567890, 3600},
                      StampCase{"LastYearQtWrites", 253402300799999, 0},
                      StampCase{"YearQtDoesNotWrite", 253402300800000, 0}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
