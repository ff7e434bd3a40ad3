/*
 * Checks the rules behind the web view's settings and requests by calling the parsing and password
 * code directly, without starting the service. Listen texts, environment variables and call
 * queries go in as plain values, and tables pair each with its result or with a piece of the error
 * message. The environment, today's date and the throttle's clock are passed in by the tests, so
 * results depend neither on the machine's settings nor on real time. Where a refusal is expected,
 * the message is matched in part, which leaves room to reword the rest.
 */
#include "AccessPassword.h"
#include "CallQuery.h"
#include "CaptureLine.h"
#include "LoginThrottle.h"
#include "TempDir.h"
#include "WebOptions.h"

#include <QDate>
#include <gtest/gtest.h>

namespace {

// A row is either a text that parses, with address and port, or a refused one. A null address
// selects the second kind, and error is read only then.
struct ListenCase {
    const char *name;
    const char *text;
    const char *address; // nullptr: refused
    int port;
    const char *error;
};

class ListenAddressParsing : public ::testing::TestWithParam<ListenCase> {};

// One body serves both kinds of row; the refused ones return early, because there is no address to
// compare.
TEST_P(ListenAddressParsing, GivesTheAddressOrSaysWhatIsWrong)
{
    QString error;
    const std::optional<ListenAddress> got = parseListenAddress(QString::fromLatin1(GetParam().text), &error);
    if (!GetParam().address) {
        // The message after << is evaluated only when the check fails, and that is when got holds
        // an address to print.
        EXPECT_FALSE(got) << got->address.toString().toStdString();
        EXPECT_TRUE(error.contains(QString::fromLatin1(GetParam().error))) << error.toStdString();
        return;
    }
    ASSERT_TRUE(got) << error.toStdString();
    // Compares parsed addresses, so the way an address is written does not matter.
    EXPECT_EQ(got->address, QHostAddress(QString::fromLatin1(GetParam().address)));
    EXPECT_EQ(got->port, GetParam().port);
}

// A missing host means loopback, so a short text does not open the service to the network.
// "::1:80" is refused because it can be read as an IPv6 address as a whole, which leaves the port
// unclear. 65536 is one above the largest port, and "+80" is refused although a number parser may
// well accept the sign. Port 0 is valid and lets the system choose a free one.
INSTANTIATE_TEST_SUITE_P(
    Texts, ListenAddressParsing,
    ::testing::Values(ListenCase{"PortAloneIsLoopback", "8080", "127.0.0.1", 8080, nullptr},
                      ListenCase{"Ipv4", "192.168.1.5:80", "192.168.1.5", 80, nullptr},
                      ListenCase{"EmptyHostIsLoopback", ":8080", "127.0.0.1", 8080, nullptr},
                      ListenCase{"Localhost", "localhost:8080", "127.0.0.1", 8080, nullptr},
                      ListenCase{"Ipv6InBrackets", "[::1]:8443", "::1", 8443, nullptr},
                      ListenCase{"PortZeroTakesAFreeOne", "127.0.0.1:0", "127.0.0.1", 0, nullptr},
                      ListenCase{"NameRefused", "monitor.example:80", nullptr, 0, "not an IP address"},
                      ListenCase{"Ipv6WithoutBrackets", "::1:80", nullptr, 0, "in brackets"},
                      ListenCase{"PortTooLarge", "65536", nullptr, 0, "not a port number"},
                      ListenCase{"PortMissing", "127.0.0.1:", nullptr, 0, "not a port number"},
                      ListenCase{"PortSigned", "+80", nullptr, 0, "not a port number"},
                      ListenCase{"BracketWithoutPort", "[::1]80", nullptr, 0, "[ADDRESS]:PORT"}),
    [](const auto &info) { return std::string(info.param.name); });

// "*" stands for every address, v4 and v6 alike.
TEST(ListenAddress, StarIsAnyProtocol)
{
    QString error;
    EXPECT_EQ(parseListenAddress(QStringLiteral("*:1"), &error)->address, QHostAddress(QHostAddress::Any));
}

// Builds an environment holding just the given variables. Nothing is inherited from the process
// that runs the tests, so a DAVERUR_ variable set on the machine cannot change a result.
QProcessEnvironment environmentWith(std::initializer_list<std::pair<const char *, QString>> values)
{
    QProcessEnvironment environment;
    for (const auto &[name, value] : values)
        environment.insert(QString::fromLatin1(name), value);
    return environment;
}

using Status = WebOptionsResult::Status;

// A password without a listen address is no request to listen, so the status stays Off and is not
// an error.
TEST(WebOptionsFromTheStart, NothingListensUnlessAsked)
{
    EXPECT_EQ(webOptions({}, {}).status, Status::Off);
    EXPECT_EQ(webOptions({}, environmentWith({{"DAVERUR_WEB_PASSWORD", QStringLiteral("x")}})).status, Status::Off);
}

// Beyond loopback a password is required, and the message must name a variable that can supply it.
TEST(WebOptionsFromTheStart, ANetworkAddressWithoutAPasswordIsABadOption)
{
    // Covers the IPv4 wildcard, the star, one address of a local network and the IPv6 wildcard.
    for (const char *listen : {"0.0.0.0:8080", "*:8080", "192.168.1.5:80", "[::]:80"}) {
        const WebOptionsResult result = webOptions(QString::fromLatin1(listen), {});
        EXPECT_EQ(result.status, Status::BadOption) << listen;
        EXPECT_TRUE(result.error.contains(QLatin1String("without a password"))) << result.error.toStdString();
        EXPECT_TRUE(result.error.contains(QLatin1String("DAVERUR_WEB_PASSWORD_FILE"))) << result.error.toStdString();
    }
    // The same from the environment's DAVERUR_LISTEN.
    EXPECT_EQ(webOptions({}, environmentWith({{"DAVERUR_LISTEN", QStringLiteral("0.0.0.0:8080")}})).status,
              Status::BadOption);
}

// The environment's address would be refused for lack of a password, as the test before shows.
// Status On therefore proves that it was not used, and port 9000 shows where the address came
// from.
TEST(WebOptionsFromTheStart, LoopbackNeedsNoPasswordAndTheOptionWinsOverTheEnvironment)
{
    const WebOptionsResult result =
        webOptions(QStringLiteral("127.0.0.1:9000"), environmentWith({{"DAVERUR_LISTEN", QStringLiteral("0.0.0.0:1")}}));
    ASSERT_EQ(result.status, Status::On) << result.error.toStdString();
    EXPECT_EQ(result.options.port, 9000);
    EXPECT_TRUE(result.options.loopback());
    EXPECT_FALSE(result.options.password);
    EXPECT_FALSE(result.options.tls);
}

// Editors and echo end a file with a line end that is not part of the password, so it is cut off,
// here in its two-byte form.
TEST(WebOptionsFromTheStart, APasswordFromAFileWithoutItsLineEnd)
{
    TempDir dir;
    QFile file(dir.file(QStringLiteral("pw")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("geheim 42\r\n");
    // Closing writes the buffered bytes out before webOptions() reads the file by its name.
    file.close();
    // Both variables are set, to see which one counts. The star address needs a password, so On
    // also means that one was found.
    const WebOptionsResult result = webOptions(QStringLiteral("*:8080"),
                                               environmentWith({{"DAVERUR_WEB_PASSWORD_FILE", file.fileName()},
                                                                {"DAVERUR_WEB_PASSWORD", QStringLiteral("other")}}));
    ASSERT_EQ(result.status, Status::On) << result.error.toStdString();
    // Stops here if there is no password, since the checks below dereference it.
    ASSERT_TRUE(result.options.password);
    EXPECT_TRUE(result.options.password->matches("geheim 42"));
    EXPECT_FALSE(result.options.password->matches("geheim 42\r\n"));
    EXPECT_FALSE(result.options.password->matches("other")) << "the file wins over the variable";
}

// One row sets a single variable to a value that must stop the start, with a part of the message
// to expect.
struct BadEnvironmentCase {
    const char *name;
    const char *variable;
    const char *value; // "@" stands for a file in the scratch directory holding `content`
    // Read only when value is "@"; the other rows leave it empty.
    const char *content;
    const char *error;
};

class WebOptionsRefused : public ::testing::TestWithParam<BadEnvironmentCase> {};

// A setting that is wrong must be reported with its cause, not passed over in favour of a default.
TEST_P(WebOptionsRefused, NameTheVariable)
{
    TempDir dir;
    QString value = QString::fromLatin1(GetParam().value);
    // The real path exists only once the scratch directory does, so the table holds a mark that is
    // replaced here.
    if (value == QLatin1String("@")) {
        value = dir.file(QStringLiteral("file"));
        QFile f(value);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file object ends with this block, which closes it and writes the content out before
        // it is read below.
        f.write(GetParam().content);
    }
    // Loopback without a password is allowed, so a refusal can only come from the variable under
    // test.
    const WebOptionsResult result =
        webOptions(QStringLiteral("127.0.0.1:0"), environmentWith({{GetParam().variable, value}}));
    EXPECT_EQ(result.status, Status::BadEnvironment);
    EXPECT_TRUE(result.error.contains(QString::fromLatin1(GetParam().error))) << result.error.toStdString();
}

// A file with nothing but a line end holds no password once that is cut off. A password variable
// that is set but empty is refused and not taken as unset. A certificate or key alone is reported
// as half of a pair, before its content "x" matters. Limits that count things run from 1 to 10000
// and timeouts from 1 to 3600 s; 0, -5 and 10001 lie outside.
INSTANTIATE_TEST_SUITE_P(
    Causes, WebOptionsRefused,
    ::testing::Values(
        BadEnvironmentCase{"PasswordFileMissing", "DAVERUR_WEB_PASSWORD_FILE", "/nonexistent/pw", "",
                           "DAVERUR_WEB_PASSWORD_FILE: cannot read /nonexistent/pw"},
        BadEnvironmentCase{"PasswordFileEmpty", "DAVERUR_WEB_PASSWORD_FILE", "@", "\n", "holds no password"},
        BadEnvironmentCase{"PasswordEmpty", "DAVERUR_WEB_PASSWORD", "", "", "DAVERUR_WEB_PASSWORD is set but empty"},
        BadEnvironmentCase{"CertificateWithoutKey", "DAVERUR_WEB_CERT", "@", "x", "set both or neither"},
        BadEnvironmentCase{"KeyWithoutCertificate", "DAVERUR_WEB_KEY", "@", "x", "set both or neither"},
        BadEnvironmentCase{"LimitUnknown", "DAVERUR_WEB_LIMITS", "connections=8,viewers=3", "",
                           "DAVERUR_WEB_LIMITS: \"viewers=3\" is not NAME=NUMBER"},
        BadEnvironmentCase{"LimitWithoutNumber", "DAVERUR_WEB_LIMITS", "streams", "", "\"streams\" is not NAME=NUMBER"},
        BadEnvironmentCase{"LimitZero", "DAVERUR_WEB_LIMITS", "connections=0", "",
                           "DAVERUR_WEB_LIMITS: connections must be a whole number from 1 to 10000, not \"0\""},
        BadEnvironmentCase{"LimitNegative", "DAVERUR_WEB_LIMITS", "idle-timeout=-5", "",
                           "idle-timeout must be a whole number from 1 to 3600"},
        BadEnvironmentCase{"LimitNotANumber", "DAVERUR_WEB_LIMITS", "request-timeout=ten", "", "not \"ten\""},
        BadEnvironmentCase{"LimitTooLarge", "DAVERUR_WEB_LIMITS", "streams-per-address=10001", "", "from 1 to 10000"}),
    [](const auto &info) { return std::string(info.param.name); });

// The six expected numbers are connections in total and per address, streams in total and per
// address, then the request and idle timeouts in milliseconds.
struct LimitsCase {
    const char *name;
    const char *text;
    WebLimits expected;
};

class WebLimitsFromTheEnvironment : public ::testing::TestWithParam<LimitsCase> {};

// Compares field by field, so a failure names the limit that is wrong.
TEST_P(WebLimitsFromTheEnvironment, TakesTheNamedOnesAndKeepsTheRest)
{
    const WebOptionsResult result =
        webOptions(QStringLiteral("127.0.0.1:0"), environmentWith({{"DAVERUR_WEB_LIMITS", QString::fromLatin1(GetParam().text)}}));
    // Must stop the test on failure, because the limits mean nothing unless the options were
    // accepted.
    ASSERT_EQ(result.status, Status::On) << result.error.toStdString();
    const WebLimits &got = result.options.limits;
    const WebLimits &expected = GetParam().expected;
    EXPECT_EQ(got.connections, expected.connections);
    EXPECT_EQ(got.connectionsPerAddress, expected.connectionsPerAddress);
    EXPECT_EQ(got.streams, expected.streams);
    EXPECT_EQ(got.streamsPerAddress, expected.streamsPerAddress);
    EXPECT_EQ(got.requestTimeout, expected.requestTimeout);
    EXPECT_EQ(got.idleTimeout, expected.idleTimeout);
}

// Timeouts are written in seconds and kept in milliseconds: 2 becomes 2000 and 45 becomes 45000. A
// space after the comma is allowed. An empty text leaves the defaults. In the last row the shares
// per address are not named, so their default of 16 is lowered to the totals, 8 and 1.
INSTANTIATE_TEST_SUITE_P(
    Texts, WebLimitsFromTheEnvironment,
    ::testing::Values(LimitsCase{"NotSet", "", {64, 16, 64, 16, 10000, 30000}},
                      LimitsCase{"Timeouts", "request-timeout=2, idle-timeout=45", {64, 16, 64, 16, 2000, 45000}},
                      LimitsCase{"EveryOne",
                                 "connections=200,connections-per-address=50,streams=100,streams-per-address=20,"
                                 "request-timeout=5,idle-timeout=60",
                                 {200, 50, 100, 20, 5000, 60000}},
                      // One address never has more than all.
                      LimitsCase{"TotalsBelowTheShareOfOneAddress", "connections=8,streams=1", {8, 8, 1, 1, 10000, 30000}}),
    [](const auto &info) { return std::string(info.param.name); });

// Both variables are set and both files can be read, so the check for a complete pair passes and
// the content decides. The start is refused; it does not fall back to plain HTTP.
TEST(WebOptionsFromTheStart, ACertificateFileThatHoldsNoneIsRefused)
{
    TempDir dir;
    for (const char *name : {"cert.pem", "key.pem"}) {
        // A new file object for each name; it closes at the end of each round, so both files are
        // complete before they are read.
        QFile f(dir.file(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a pem file\n");
    }
    const WebOptionsResult result =
        webOptions(QStringLiteral("127.0.0.1:0"), environmentWith({{"DAVERUR_WEB_CERT", dir.file(QStringLiteral("cert.pem"))},
                                                                   {"DAVERUR_WEB_KEY", dir.file(QStringLiteral("key.pem"))}}));
    EXPECT_EQ(result.status, Status::BadEnvironment);
    EXPECT_TRUE(result.error.contains(QLatin1String("holds no PEM certificate"))) << result.error.toStdString();
}

// The wrong ones are an empty password, one with a space added, one that differs in case and one
// cut short: nothing is trimmed, folded or matched by its beginning.
TEST(AccessPasswordCheck, OnlyTheSameBytesMatch)
{
    const AccessPassword password = AccessPassword::fromSecret("Tür 7 offen");
    EXPECT_TRUE(password.matches("Tür 7 offen"));
    for (const QByteArray &wrong : {QByteArray(), QByteArray("Tür 7 offen "), QByteArray("tür 7 offen"), QByteArray("Tür 7")})
        EXPECT_FALSE(password.matches(wrong)) << wrong.toStdString();
}

// Checks the result only and measures no time. The pairs differ in the last byte, in the first, in
// length, and behind a zero byte.
TEST(AccessPasswordCheck, ConstantTimeComparisonIsEquality)
{
    EXPECT_TRUE(AccessPassword::equalInConstantTime("", ""));
    EXPECT_TRUE(AccessPassword::equalInConstantTime("abc", "abc"));
    EXPECT_FALSE(AccessPassword::equalInConstantTime("abc", "abd"));
    EXPECT_FALSE(AccessPassword::equalInConstantTime("abc", "bbc"));
    EXPECT_FALSE(AccessPassword::equalInConstantTime("abc", "abcd"));
    // The length is given because a QByteArray made from the literal alone would end at the zero
    // byte, and the two would then be equal. A comparison that stopped there like a C string would
    // miss the difference as well.
    EXPECT_FALSE(AccessPassword::equalInConstantTime(QByteArray("a\0c", 3), QByteArray("a\0d", 3)));
}

// Walks one address through its free failures and then through ten pauses, failing again at the
// moment each pause ends. The time is an argument, so no real waiting is needed.
TEST(LoginThrottleRules, PausesDoubleAfterTheFreeFailuresUpToAMinute)
{
    LoginThrottle throttle;
    const QHostAddress guesser(QStringLiteral("192.168.1.66"));
    const QHostAddress other(QStringLiteral("192.168.1.7"));
    qint64 t = 1000000;
    // Starts at 1, so it makes one failure fewer than FreeFailures, and these cost nothing. The
    // next one, the first in the loop below, is number FreeFailures and brings the first pause.
    for (int i = 1; i < LoginThrottle::FreeFailures; ++i) {
        EXPECT_EQ(throttle.failed(guesser, t), 0);
        EXPECT_EQ(throttle.waitFor(guesser, t), 0);
    }
    qint64 expected = LoginThrottle::FirstPause;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(throttle.failed(guesser, t), expected);
        EXPECT_EQ(throttle.waitFor(guesser, t), expected);
        // One unit before the end there is still 1 to wait; at the end itself, checked below,
        // there is none.
        EXPECT_EQ(throttle.waitFor(guesser, t + expected - 1), 1);
        EXPECT_EQ(throttle.waitFor(other, t), 0) << "one address's guessing does not slow another";
        // Moves exactly to the end of the pause. Failing again there must give the next, longer
        // pause, so a pause that has run out does not clear the count.
        t += expected;
        EXPECT_EQ(throttle.waitFor(guesser, t), 0);
        // Works out the same doubling and upper limit independently of the class.
        expected = std::min(expected * 2, LoginThrottle::LongestPause);
    }
    // Makes sure that ten rounds were enough to reach the limit; otherwise the loop would not have
    // tested it.
    EXPECT_EQ(expected, LoginThrottle::LongestPause);

    // After the longest pause, a single right password makes the next wrong one free again.
    throttle.succeeded(guesser);
    EXPECT_EQ(throttle.failed(guesser, t), 0) << "a right password forgets the wrong ones";
}

// Uses up the free failures, so that one more would bring a pause if the earlier ones still
// counted.
TEST(LoginThrottleRules, AnHourWithoutAWrongPasswordForgetsThem)
{
    LoginThrottle throttle;
    const QHostAddress guesser(QStringLiteral("10.0.0.9"));
    qint64 t = 0;
    for (int i = 0; i < LoginThrottle::FreeFailures; ++i)
        throttle.failed(guesser, t);
    // One unit past the memory span; what happens exactly at its end is left open here.
    t += LoginThrottle::Memory + 1;
    EXPECT_EQ(throttle.failed(guesser, t), 0);
}

// A null from marks a refused query, for which only error is read. In extensions bit 0 stands for
// 21, bit 1 for 22, and so on.
struct QueryCase {
    const char *name;
    const char *query;
    const char *from; // nullptr: refused
    const char *to;
    std::uint32_t extensions;
    const char *error;
};

class CallQueryParsing : public ::testing::TestWithParam<QueryCase> {};

// The query is parsed against a given day, and a refusal is recognised by its error text, since
// parse() returns a CallQuery either way.
TEST_P(CallQueryParsing, TakesTheDaysAndExtensions)
{
    // A fixed day in place of the clock's, because the rows for missing dates expect 2026-12-16.
    const int today = dayNumberOf(QDate(2026, 12, 16));
    const CallQuery q = CallQuery::parse(QUrlQuery(QString::fromLatin1(GetParam().query)), today);
    if (!GetParam().from) {
        EXPECT_TRUE(q.error.contains(QString::fromLatin1(GetParam().error))) << q.error.toStdString();
        return;
    }
    ASSERT_TRUE(q.error.isEmpty()) << q.error.toStdString();
    // Day numbers are turned back into dates, so that the table can hold readable ones.
    EXPECT_EQ(dateOfDayNumber(q.filter.fromDay), QDate::fromString(QString::fromLatin1(GetParam().from), Qt::ISODate));
    EXPECT_EQ(dateOfDayNumber(q.filter.toDay), QDate::fromString(QString::fromLatin1(GetParam().to), Qt::ISODate));
    EXPECT_EQ(q.filter.extensions, GetParam().extensions);
}

// A missing from or to is filled in: from alone runs until today, to alone means that single day.
// "21,23-24" sets bits 0, 2 and 3, which is 0b1101; without ext all eight bits are set, 0xFF.
// Dates need their leading zeros. The range in TooLong spans 715 days, counting both ends, against
// the 366 allowed. An unknown parameter is an error, so a misspelt one is not answered with
// today's calls.
INSTANTIATE_TEST_SUITE_P(
    Queries, CallQueryParsing,
    ::testing::Values(QueryCase{"NothingIsToday", "", "2026-12-16", "2026-12-16", 0xFF, nullptr},
                      QueryCase{"Range", "from=2026-12-01&to=2026-12-10", "2026-12-01", "2026-12-10", 0xFF, nullptr},
                      QueryCase{"FromUntilToday", "from=2026-12-01", "2026-12-01", "2026-12-16", 0xFF, nullptr},
                      QueryCase{"ToAloneIsThatDay", "to=2026-11-30", "2026-11-30", "2026-11-30", 0xFF, nullptr},
                      QueryCase{"Extensions", "ext=21,23-24", "2026-12-16", "2026-12-16", 0b1101, nullptr},
                      QueryCase{"BadDate", "from=2026-12-32", nullptr, nullptr, 0, "is not a date YYYY-MM-DD"},
                      QueryCase{"ShortDate", "from=2026-1-5", nullptr, nullptr, 0, "is not a date YYYY-MM-DD"},
                      QueryCase{"Reversed", "from=2026-12-10&to=2026-12-01", nullptr, nullptr, 0, "from is after to"},
                      QueryCase{"TooLong", "from=2025-01-01&to=2026-12-16", nullptr, nullptr, 0, "at most 366 days"},
                      QueryCase{"BadExtension", "ext=29", nullptr, nullptr, 0, "29"},
                      QueryCase{"UnknownParameter", "day=2026-12-16", nullptr, nullptr, 0, "unknown parameter"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
