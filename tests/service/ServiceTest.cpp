#include "OrdelExchange.h"
#include "ProgramProcess.h"
#include "Scenario.h"
#include "SimBytes.h"

#include <QDir>
#include <QRegularExpression>
#include <algorithm>
#include <thread>

namespace {

using namespace std::chrono_literals;

const QByteArray DiagOn = QByteArray::fromHex("03DD0069834F5244");
const QByteArray NormalOn = QByteArray::fromHex("03DD010083000000");

// daverurd as systemd runs it: its own process, no display, the capture directory given,
// the device from the environment, against the simulated exchange on a pty.
class Service : public ::testing::Test {
protected:
    void SetUp() override
    {
        ordelsim::Options options;
        options.pacing = ordelsim::Pacing::Flood;
        exchange = ordelsim::Exchange::createPty(options);
        daverurd.prepareService(QString::fromStdString(exchange->devicePath()));
    }

    bool start(QStringList arguments = {})
    {
        return daverurd.start(QStringList{QStringLiteral("--capture-dir"), captureDir()} + arguments);
    }

    QString captureDir() const { return daverurd.cwd.file(QStringLiteral("captures")); }

    // Call lines of the capture files, in the order written.
    QStringList capturedCalls() const
    {
        QStringList calls;
        for (const QString &name : QDir(captureDir()).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
            QFile f(QDir(captureDir()).filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (const QString &line : QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n")))
                if (QRegularExpression(QStringLiteral("^2[1-8]  ")).match(line).hasMatch())
                    calls << line;
        }
        return calls;
    }

    QStringList outputCalls()
    {
        return daverurd.standardOutput().split(u'\n').filter(QRegularExpression(QStringLiteral("^2[1-8]  ")));
    }

    QString lineBytes() const { return QString::fromLatin1(toQBytes(exchange->receivedBytes()).toHex()); }

    void playCall(int extension, const char *digits)
    {
        const std::string script = "call " + std::to_string(extension) + " " + digits + " 50\nsync\n";
        ordelsim::RunOptions run;
        run.timeScale = 0;
        ASSERT_EQ(ordelsim::runScenario(*exchange, ordelsim::parseScenario(script), run).status,
                  ordelsim::RunResult::Status::Finished);
    }

    bool endWithSigterm()
    {
        daverurd.signal(SIGTERM);
        return daverurd.waitForEnd() && daverurd.endedNormally() && daverurd.exitCode() == 0;
    }

    std::unique_ptr<ordelsim::Exchange> exchange;
    ProgramProcess daverurd{QStringLiteral(DAVERURD_PROGRAM)};
};

// The digits and extension of a call line, which the capture file and standard output
// share with the calls the simulator played.
QString extensionAndDigits(const QString &line)
{
    return line.left(2) + u' ' + line.mid(50).trimmed();
}

TEST_F(Service, CapturesAnOfficeDayWithoutADisplayAndEndsInOrder)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(daverurd.waitUntil([&] { return exchange->inDiagMode(); }))
        << daverurd.standardError().toStdString();
    EXPECT_EQ(lineBytes(), QString::fromLatin1(DiagOn.toHex()));
    EXPECT_TRUE(daverurd.waitUntil([&] { return daverurd.standardError().contains("diagnostic mode on"); }))
        << daverurd.standardError().toStdString();

    const ordelsim::Scenario day = ordelsim::officeDay(7, 40);
    ordelsim::RunOptions run;
    run.timeScale = 0;
    ordelsim::RunResult result;
    std::thread player([&] { result = ordelsim::runScenario(*exchange, day, run); });
    player.join();
    ASSERT_EQ(result.status, ordelsim::RunResult::Status::Finished);
    QStringList played;
    for (const ordelsim::PlayedCall &call : result.calls)
        if (!call.digits.empty() && call.digits != "-")
            played << QString::number(call.extension) + u' ' + QString::fromStdString(call.digits);
    ASSERT_TRUE(daverurd.waitUntil([&] { return outputCalls().size() >= played.size(); }))
        << daverurd.standardError().toStdString();

    exchange->clearReceived();
    ASSERT_TRUE(endWithSigterm()) << daverurd.standardError().toStdString();
    EXPECT_EQ(lineBytes(), QString::fromLatin1(NormalOn.toHex()));
    EXPECT_FALSE(exchange->inDiagMode());

    const QStringList inFile = capturedCalls();
    EXPECT_EQ(outputCalls(), inFile) << "every line written is printed as it is";
    QStringList got;
    for (const QString &line : inFile)
        got << extensionAndDigits(line);
    std::sort(played.begin(), played.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, played);
    // The capture file ends with its End line.
    QFile file(QDir(captureDir()).filePath(QDir(captureDir()).entryList({QStringLiteral("*.log")}).value(0)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromLatin1(file.readAll()).contains(QRegularExpression(QStringLiteral("\r\n==== End  \\S+\\.log \\(.*\\)\r\n$"))));
}

TEST_F(Service, AMissingSettingsFileIsCreatedAndTheServiceGoesOn)
{
    QFile::remove(daverurd.config.file(QStringLiteral("ordel3.ini")));
    ASSERT_TRUE(start());
    ASSERT_TRUE(daverurd.waitUntil([&] { return exchange->inDiagMode(); }));
    EXPECT_TRUE(QFile::exists(daverurd.config.file(QStringLiteral("ordel3.ini"))));
    EXPECT_TRUE(daverurd.standardError().contains("daverurd: Brelmo: ordel3.ini wird im Windows Verzeichnis angelegt !"))
        << daverurd.standardError().toStdString();
    EXPECT_TRUE(endWithSigterm());
}

struct RefusedStart {
    const char *name;
    QByteArray settings; // empty: the short-delay file
    const char *variable;
    const char *value;
    const char *report;
};

class ServiceRefusing : public Service, public ::testing::WithParamInterface<RefusedStart> {};

// What cannot be fixed by waiting ends the program with status 1 and a report on standard
// error, before anything is sent to the exchange.
TEST_P(ServiceRefusing, EndsWithStatusOneBeforeTheExchangeIsAddressed)
{
    if (!GetParam().settings.isEmpty())
        daverurd.writeSettings(GetParam().settings);
    if (GetParam().variable)
        daverurd.setEnvironment(QString::fromLatin1(GetParam().variable), QString::fromLatin1(GetParam().value));
    ASSERT_TRUE(start());
    ASSERT_TRUE(daverurd.waitForEnd());
    EXPECT_EQ(daverurd.exitCode(), 1);
    EXPECT_TRUE(daverurd.standardError().contains(QString::fromLatin1(GetParam().report)))
        << daverurd.standardError().toStdString();
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(exchange->receivedBytes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ServiceRefusing,
    ::testing::Values(
        RefusedStart{"CorruptedSettings", "RDELAY=\r\n", nullptr, nullptr,
                     "daverurd: Fatal Error: ordel3.ini seems to be corrupted ! / Please remove the file and restart..."},
        RefusedStart{"BadAccessCode", {}, "DAVERUR_DIAG_ACCESS_CODE", "12345G", "DAVERUR_DIAG_ACCESS_CODE"},
        RefusedStart{"BadScrambleKey", {}, "DAVERUR_SCRAMBLE_KEY", "300", "DAVERUR_SCRAMBLE_KEY"}),
    [](const auto &info) { return std::string(info.param.name); });

// The exchange goes away and comes back on the same path; started before the device
// exists, the service waits for it. It never ends on its own meanwhile.
TEST_F(Service, WaitsForTheDeviceAndTakesTheLineUpAgain)
{
    const QString path = daverurd.cwd.file(QStringLiteral("ordel"));
    daverurd.setDevice(path);
    ASSERT_TRUE(start());
    ASSERT_TRUE(daverurd.waitUntil([&] { return daverurd.standardError().contains("waiting for " + path); }))
        << daverurd.standardError().toStdString();

    ASSERT_TRUE(QFile::link(QString::fromStdString(exchange->devicePath()), path));
    ASSERT_TRUE(daverurd.waitUntil([&] { return exchange->inDiagMode(); }, 20000)) << daverurd.standardError().toStdString();
    playCall(22, "123");
    ASSERT_TRUE(daverurd.waitUntil([&] { return outputCalls().size() == 1; }));

    // The device goes with its line, as an unplugged adapter's does: the freed terminal
    // number may meanwhile be handed to a test running alongside.
    ASSERT_TRUE(QFile::remove(path));
    exchange.reset();
    ASSERT_TRUE(daverurd.waitUntil([&] { return daverurd.standardError().contains("line lost"); }));
    EXPECT_TRUE(daverurd.running());
    ordelsim::Options options;
    options.pacing = ordelsim::Pacing::Flood;
    exchange = ordelsim::Exchange::createPty(options);
    ASSERT_TRUE(QFile::link(QString::fromStdString(exchange->devicePath()), path));
    ASSERT_TRUE(daverurd.waitUntil([&] { return exchange->inDiagMode(); }, 40000)) << daverurd.standardError().toStdString();
    EXPECT_TRUE(daverurd.waitUntil([&] { return daverurd.standardError().contains("line back"); }));
    playCall(27, "456");
    ASSERT_TRUE(daverurd.waitUntil([&] { return outputCalls().size() == 2; }));
    EXPECT_TRUE(endWithSigterm());

    QStringList got;
    for (const QString &line : capturedCalls())
        got << extensionAndDigits(line);
    EXPECT_EQ(got, QStringList({"22 123", "27 456"}));
}

TEST_F(Service, SighupReadsTheDescriptionsAgainWithoutDroppingTheLine)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(daverurd.waitUntil([&] { return exchange->inDiagMode(); }));
    playCall(23, "11");
    ASSERT_TRUE(daverurd.waitUntil([&] { return outputCalls().size() == 1; }));

    QByteArray changed = ProgramProcess::shortDelaySettings();
    changed.replace("DEVICE-2;=Fax", "DEVICE-2;=Telefax neu");
    daverurd.writeSettings(changed);
    exchange->clearReceived();
    daverurd.signal(SIGHUP);
    ASSERT_TRUE(daverurd.waitUntil([&] { return daverurd.standardError().contains("settings read again"); }));
    playCall(23, "22");
    ASSERT_TRUE(daverurd.waitUntil([&] { return outputCalls().size() == 2; }));
    const QStringList calls = capturedCalls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].mid(4, 14), "Fax           ");
    EXPECT_EQ(calls[1].mid(4, 14), "Telefax neu   ");
    EXPECT_TRUE(exchange->receivedBytes().empty()) << "the line was not switched again";

    // A file that has gone bad keeps the settings in use.
    daverurd.writeSettings("RDELAY=\r\n");
    daverurd.signal(SIGHUP);
    ASSERT_TRUE(daverurd.waitUntil([&] { return daverurd.standardError().contains("the settings in use are kept"); }));
    EXPECT_TRUE(daverurd.running());
    playCall(23, "33");
    ASSERT_TRUE(daverurd.waitUntil([&] { return outputCalls().size() == 3; }));
    EXPECT_EQ(capturedCalls().value(2).mid(4, 14), "Telefax neu   ");
    EXPECT_TRUE(endWithSigterm());
}

struct InfoCase {
    const char *name;
    QStringList arguments;
    int status;
    const char *output;
};

class ServiceOptions : public ::testing::TestWithParam<InfoCase> {};

TEST_P(ServiceOptions, AnswerAndEnd)
{
    ProgramProcess daverurd(QStringLiteral(DAVERURD_PROGRAM));
    ASSERT_TRUE(daverurd.start(GetParam().arguments));
    ASSERT_TRUE(daverurd.waitForEnd());
    EXPECT_EQ(daverurd.exitCode(), GetParam().status);
    EXPECT_TRUE((daverurd.standardOutput() + daverurd.standardError()).contains(QString::fromLatin1(GetParam().output)))
        << (daverurd.standardOutput() + daverurd.standardError()).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ServiceOptions,
    ::testing::Values(InfoCase{"Version", {"--version"}, 0, "daverurd 3.02"},
                      InfoCase{"Help", {"--help"}, 0, "--capture-dir <dir>"},
                      InfoCase{"HelpNamesTheSignals", {"--help"}, 0, "SIGHUP"},
                      InfoCase{"UnknownOption", {"--bogus"}, 2, "daverurd: Unknown option 'bogus'."},
                      InfoCase{"StrayArgument", {"now"}, 2, "unexpected argument 'now'"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
