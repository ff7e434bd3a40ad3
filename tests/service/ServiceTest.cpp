#include "CapturedCallLines.h"
#include "OrdelExchange.h"
#include "ProgramProcess.h"
#include "Scenario.h"
#include "SimBytes.h"

#include <QDir>
#include <cstring>
#include <functional>
#include <sys/stat.h>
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
    QStringList capturedCalls() const { return capturedCallLines(captureDir()); }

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

// With --events each hook change and digit is a line of its own, in the order they
// happened, before the call's line.
TEST_F(Service, EventsPrintsEveryHookChangeAndDigit)
{
    ASSERT_TRUE(start({QStringLiteral("--events")}));
    ASSERT_TRUE(daverurd.waitUntil([&] { return exchange->inDiagMode(); }));
    playCall(23, "107");
    ASSERT_TRUE(daverurd.waitUntil([&] { return outputCalls().size() == 1; })) << daverurd.standardError().toStdString();
    const QStringList out = daverurd.standardOutput().split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(out.mid(0, 5), QStringList({"23 off hook", "23 digit 1", "23 digit 0", "23 digit 7", "23 on hook"}));
    ASSERT_EQ(out.size(), 6);
    EXPECT_EQ(extensionAndDigits(out[5]), "23 107");
    EXPECT_TRUE(endWithSigterm());
}

// A write beyond a file-size limit fails and is handled: the service is not killed by the
// signal the system sends then; the call is printed and kept for the file.
TEST_F(Service, AFileSizeLimitDoesNotEndIt)
{
    daverurd.limitFileSize(120); // room for the lock file and the Begin lines, not for a call line
    ASSERT_TRUE(start());
    ASSERT_TRUE(daverurd.waitUntil([&] { return exchange->inDiagMode(); }));
    playCall(22, "55");
    ASSERT_TRUE(daverurd.waitUntil([&] { return daverurd.standardError().contains("Cannot write the capture file"); }))
        << daverurd.standardError().toStdString();
    EXPECT_TRUE(daverurd.running());
    ASSERT_TRUE(daverurd.waitUntil([&] { return outputCalls().size() == 1; }));
    EXPECT_TRUE(endWithSigterm()) << daverurd.standardError().toStdString();
    // The call is what is lost, not the blank and End lines that waited behind it.
    const QRegularExpression lost(QStringLiteral("1 call lines could not be written to \\S+\\.log and are lost"));
    EXPECT_TRUE(daverurd.standardError().contains(lost)) << daverurd.standardError().toStdString();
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
        RefusedStart{"BlankSettings", "\r\n\r\n", nullptr, nullptr, "daverurd: Fatal Error: ordel3.ini seems to be corrupted !"},
        RefusedStart{"BinarySettings", QByteArray(200 * 1024, '\xA7'), nullptr, nullptr,
                     "daverurd: Fatal Error: ordel3.ini seems to be corrupted !"},
        RefusedStart{"EmptyDeviceVariable", {}, "DAVERUR_SERIAL_DEVICE", "", "DAVERUR_SERIAL_DEVICE is set but empty"},
        RefusedStart{"BadAccessCode", {}, "DAVERUR_DIAG_ACCESS_CODE", "12345G", "DAVERUR_DIAG_ACCESS_CODE"},
        RefusedStart{"BadScrambleKey", {}, "DAVERUR_SCRAMBLE_KEY", "300", "DAVERUR_SCRAMBLE_KEY"}),
    [](const auto &info) { return std::string(info.param.name); });

// An empty settings file on disk is corrupted too, not a file of defaults.
TEST_F(Service, AnEmptySettingsFileEndsItBeforeTheExchangeIsAddressed)
{
    daverurd.writeSettings({});
    ASSERT_TRUE(start());
    ASSERT_TRUE(daverurd.waitForEnd());
    EXPECT_EQ(daverurd.exitCode(), 1);
    EXPECT_TRUE(daverurd.standardError().contains("ordel3.ini seems to be corrupted")) << daverurd.standardError().toStdString();
    EXPECT_TRUE(exchange->receivedBytes().empty());
}

struct DeviceCase {
    const char *name;
    std::function<QString(TempDir &)> make; // the path to name as the device
    const char *report;
};

class ServiceDevice : public Service, public ::testing::WithParamInterface<DeviceCase> {};

// What can never become a serial line is not waited for: status 1, and the reason, before
// the exchange is addressed.
TEST_P(ServiceDevice, ThatCanNeverBeALineEndsItWithTheReason)
{
    daverurd.setDevice(GetParam().make(daverurd.cwd));
    ASSERT_TRUE(start());
    ASSERT_TRUE(daverurd.waitForEnd());
    EXPECT_EQ(daverurd.exitCode(), 1);
    EXPECT_TRUE(daverurd.standardError().contains(QString::fromLatin1(GetParam().report)))
        << daverurd.standardError().toStdString();
    EXPECT_TRUE(exchange->receivedBytes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ServiceDevice,
    ::testing::Values(
        DeviceCase{"Directory", [](TempDir &d) { return d.path(); }, "it is a directory, not a serial line"},
        DeviceCase{"RegularFile",
                   [](TempDir &d) {
                       QFile f(d.file("ttyFile"));
                       (void)f.open(QIODevice::WriteOnly);
                       return f.fileName();
                   },
                   "it is a regular file, not a serial line"},
        DeviceCase{"Fifo",
                   [](TempDir &d) {
                       ::mkfifo(QFile::encodeName(d.file("ttyFifo")).constData(), 0600);
                       return d.file("ttyFifo");
                   },
                   "it is a FIFO, not a serial line"},
        DeviceCase{"NullDevice", [](TempDir &) { return QStringLiteral("/dev/null"); },
                   "it is a character device that is not a serial line"},
        DeviceCase{"PathTooLong", [](TempDir &d) { return d.file(QString(5000, u'x')); },
                   "the path is too long to name a device"}),
    [](const auto &info) { return std::string(info.param.name); });

// One reader per line, whatever its name and whoever runs it: a second service on a
// symlink to the same device says who holds it and waits, and takes the line up once
// the holder has gone.
TEST_F(Service, ASecondReaderOfTheLineWaitsSayingWhoHoldsIt)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(daverurd.waitUntil([&] { return exchange->inDiagMode(); }));
    ProgramProcess second{QStringLiteral(DAVERURD_PROGRAM)};
    second.writeSettings(ProgramProcess::shortDelaySettings());
    const QString link = second.cwd.file(QStringLiteral("ordel"));
    ASSERT_TRUE(QFile::link(QString::fromStdString(exchange->devicePath()), link));
    second.setDevice(link);
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        second.unsetEnvironment(QString::fromLatin1(name));
    ASSERT_TRUE(second.start({QStringLiteral("--capture-dir"), second.cwd.file(QStringLiteral("captures"))}));
    const QString held = QStringLiteral("is held by daverurd (pid %1)").arg(daverurd.pid());
    ASSERT_TRUE(second.waitUntil([&] { return second.standardError().contains(held); }))
        << second.standardError().toStdString();
    EXPECT_TRUE(second.running());

    exchange->clearReceived();
    ASSERT_TRUE(endWithSigterm());
    ASSERT_TRUE(second.waitUntil([&] { return second.standardError().contains("line back"); }, 40000))
        << second.standardError().toStdString();
    playCall(24, "31");
    ASSERT_TRUE(second.waitUntil([&] {
        return second.standardOutput().contains(QRegularExpression(QStringLiteral("^24  .*  31 *$"),
                                                                   QRegularExpression::MultilineOption));
    }));
    second.signal(SIGTERM);
    EXPECT_TRUE(second.waitForEnd());
}

// The reader of standard output goes away (`daverurd | head -1` once it has its line):
// the service notes it once and captures on.
TEST_F(Service, AReaderOfItsOutputThatGoesAwayDoesNotEndIt)
{
    daverurd.pipeStandardOutputTo(QStringLiteral("head"), {QStringLiteral("-1")});
    ASSERT_TRUE(start());
    ASSERT_TRUE(daverurd.waitUntil([&] { return exchange->inDiagMode(); }));
    playCall(21, "7");
    ASSERT_TRUE(daverurd.waitUntil([&] { return !daverurd.readerRunning(); })) << "head has its line and is gone";
    for (const char *digits : {"8", "9"})
        playCall(22, digits);
    ASSERT_TRUE(daverurd.waitUntil([&] { return capturedCalls().size() == 3; })) << daverurd.standardError().toStdString();
    EXPECT_TRUE(daverurd.running());
    EXPECT_EQ(daverurd.standardError().count("standard output cannot be written"), 1)
        << daverurd.standardError().toStdString();
    EXPECT_TRUE(endWithSigterm()) << daverurd.standardError().toStdString();
}

// Killed without a word (kill -9) and started again: every call it had written is in the
// file; what the exchange sent while nobody read cannot be dated and is not taken for
// something that happened at the restart; the calls after it are captured.
TEST_F(Service, KilledAndStartedAgainLosesNoWrittenCallAndDatesNothingFalsely)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(daverurd.waitUntil([&] { return exchange->inDiagMode(); }));
    playCall(21, "11");
    ASSERT_TRUE(daverurd.waitUntil([&] { return capturedCalls().size() == 1; }));
    daverurd.signal(SIGKILL);
    ASSERT_TRUE(daverurd.waitForEnd());
    EXPECT_FALSE(daverurd.endedNormally());
    // While nobody reads, the exchange (still in diagnostic mode) goes on.
    playCall(22, "22");
    ASSERT_TRUE(exchange->waitUntilWaitingThere(16, 10s));

    // The second run's word, not the first's, says the line is up again.
    const qsizetype upBefore = daverurd.standardError().count("diagnostic mode on");
    ASSERT_TRUE(start());
    ASSERT_TRUE(daverurd.waitUntil([&] { return daverurd.standardError().count("diagnostic mode on") > upBefore; }))
        << daverurd.standardError().toStdString();
    playCall(23, "33");
    ASSERT_TRUE(daverurd.waitUntil([&] { return capturedCalls().size() == 2; })) << daverurd.standardError().toStdString();
    ASSERT_TRUE(endWithSigterm());
    QStringList got;
    for (const QString &line : capturedCalls())
        got << extensionAndDigits(line);
    EXPECT_EQ(got, QStringList({"21 11", "23 33"}));
    EXPECT_TRUE(daverurd.standardError().contains("from before it was opened were discarded"))
        << daverurd.standardError().toStdString();
}

struct RestartCase {
    const char *name;
    const char *afterRestart; // script lines played once the new daverurd has the line
    QStringList calls;        // extension and digits of the capture lines, in order
};

class ServiceRestartedInACall : public Service, public ::testing::WithParamInterface<RestartCase> {
protected:
    void playScript(const std::string &script)
    {
        ordelsim::RunOptions run;
        run.timeScale = 0;
        ASSERT_EQ(ordelsim::runScenario(*exchange, ordelsim::parseScenario(script), run).status,
                  ordelsim::RunResult::Status::Finished);
    }
};

// Killed during a call (the unit starts it again a second later): the call's digit source
// was attached before the restart, so the digits that follow it belong to no extension
// the new run knows. They are told once and credited to none; the extension that takes
// the source next gets only its own digits.
TEST_P(ServiceRestartedInACall, CreditsTheDigitsOfTheUnseenAttachmentToNoExtension)
{
    ASSERT_TRUE(start({QStringLiteral("--events")}));
    ASSERT_TRUE(daverurd.waitUntil([&] { return exchange->inDiagMode(); }));
    playScript("attach 2 25\nlift 25\ndial 25 12\n");
    ASSERT_TRUE(daverurd.waitUntil([&] {
        return daverurd.standardOutput().contains("25 digit 2")
               && daverurd.standardError().contains("diagnostic mode on");
    })) << daverurd.standardError().toStdString();
    daverurd.signal(SIGKILL);
    ASSERT_TRUE(daverurd.waitForEnd());

    ASSERT_TRUE(start({QStringLiteral("--events")}));
    ASSERT_TRUE(daverurd.waitUntil([&] { return daverurd.standardError().count("diagnostic mode on") == 2; }))
        << daverurd.standardError().toStdString();
    playScript(std::string(GetParam().afterRestart) + "sync\ncall 23 9 50\nsync\n");
    const QRegularExpression lastCall(QStringLiteral("^23  "));
    ASSERT_TRUE(daverurd.waitUntil([&] { return !outputCalls().filter(lastCall).isEmpty(); }))
        << daverurd.standardError().toStdString();
    ASSERT_TRUE(endWithSigterm()) << daverurd.standardError().toStdString();

    QStringList got;
    for (const QString &line : capturedCalls())
        got << extensionAndDigits(line);
    EXPECT_EQ(got, GetParam().calls);
    EXPECT_EQ(daverurd.standardError().count("digit from source 0, which no extension is attached to"), 1)
        << daverurd.standardError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Restarts, ServiceRestartedInACall,
    ::testing::Values(RestartCase{"AnotherCallTakesTheSource",
                                  "digit 0 3\ndigit 0 4\ndigit 0 5\nhangup 25\nrelease 2 25\ncall 21 777 50\n",
                                  {"21 777", "23 9"}},
                      RestartCase{"AnotherExtensionOnlyLifts",
                                  "digit 0 3\ndigit 0 4\ndigit 0 5\nhangup 25\nrelease 2 25\nlift 21\nhangup 21\n",
                                  {"23 9"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Each line of the capture file reaches stable storage by the system's own call, and a new
// day's file's directory once: the calls are seen where daverurd makes them.
TEST_F(Service, EachCaptureLineIsSyncedByTheSystemCall)
{
    const QString notes = daverurd.cwd.file(QStringLiteral("syncs.txt"));
    daverurd.setEnvironment(QStringLiteral("LD_PRELOAD"), QStringLiteral(SYNC_NOTES));
    // A sanitizer's runtime would otherwise insist on coming first.
    const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    daverurd.setEnvironment(QStringLiteral("ASAN_OPTIONS"),
                            asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("verify_asan_link_order=0"));
    daverurd.setEnvironment(QStringLiteral("DAVERUR_SYNC_NOTES"), notes);
    ASSERT_TRUE(start());
    ASSERT_TRUE(daverurd.waitUntil([&] { return exchange->inDiagMode(); }));
    playCall(22, "55");
    playCall(23, "66");
    ASSERT_TRUE(daverurd.waitUntil([&] { return capturedCalls().size() == 2; }));
    ASSERT_TRUE(endWithSigterm());

    const QStringList files = QDir(captureDir()).entryList({QStringLiteral("*.log")});
    ASSERT_EQ(files.size(), 1);
    const QString file = QDir(captureDir()).canonicalPath() + u'/' + files[0];
    QFile captured(file);
    ASSERT_TRUE(captured.open(QIODevice::ReadOnly));
    const qsizetype lines = captured.readAll().count("\r\n");
    EXPECT_EQ(lines, 7) << "three Begin lines, two calls, two End lines";
    QFile noted(notes);
    ASSERT_TRUE(noted.open(QIODevice::ReadOnly));
    const QStringList calls = QString::fromUtf8(noted.readAll()).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(calls.count(QStringLiteral("fdatasync ") + file), lines) << calls.join(u'\n').toStdString();
    EXPECT_EQ(calls.count(QStringLiteral("fsync ") + QDir(captureDir()).canonicalPath()), 1)
        << calls.join(u'\n').toStdString();
}

// A FIFO where the day's capture file goes would hold up the open until someone reads it
// (and SIGTERM with it): it is refused at once, with what it is, and the start goes no
// further.
TEST_F(Service, AFifoAtTheCaptureFilesNameEndsTheStartWithTheReason)
{
    ASSERT_TRUE(QDir().mkpath(captureDir()));
    // Around midnight the day may turn between here and daverurd's start.
    const QDate today = QDate::currentDate();
    for (const QDate &day : {today.addDays(-1), today, today.addDays(1)}) {
        const QString name = day.toString(QStringLiteral("dd-MM-yy")) + QStringLiteral(".log");
        ASSERT_EQ(::mkfifo(QFile::encodeName(QDir(captureDir()).filePath(name)).constData(), 0600), 0);
    }
    ASSERT_TRUE(start());
    ASSERT_TRUE(daverurd.waitForEnd()) << daverurd.standardError().toStdString();
    EXPECT_EQ(daverurd.exitCode(), 1);
    EXPECT_TRUE(daverurd.standardError().contains("it is a FIFO, not a regular file"))
        << daverurd.standardError().toStdString();
    // The advice fits what stands there: the directory itself may well be writable.
    EXPECT_TRUE(daverurd.standardError().contains("Move what stands at that name away"));
    EXPECT_FALSE(daverurd.standardError().contains("must be writable")) << daverurd.standardError().toStdString();
    EXPECT_FALSE(exchange->inDiagMode()) << "the exchange is left as it was found";
}

struct ClosedCase {
    const char *name;
    std::vector<int> closed;
};

class ServiceStartedWithout : public Service, public ::testing::WithParamInterface<ClosedCase> {};

// Started with standard descriptors closed (`daverurd >&- 2>&-`), it has them on the null
// device before it opens anything, so that nothing it opens takes their numbers: it
// captures, prints to what is open, and ends when told, with status 0.
TEST_P(ServiceStartedWithout, ItsStandardDescriptorsWorksAsEver)
{
    const std::vector<int> &closed = GetParam().closed;
    const auto isClosed = [&](int fd) { return std::find(closed.begin(), closed.end(), fd) != closed.end(); };
    daverurd.closeAtStart(closed);
    ASSERT_TRUE(start());
    ASSERT_TRUE(daverurd.waitUntil([&] { return exchange->inDiagMode(); })) << daverurd.standardError().toStdString();
    for (const int fd : closed)
        EXPECT_EQ(daverurd.descriptorTarget(fd), QStringLiteral("/dev/null")) << "descriptor " << fd;
    playCall(22, "55");
    ASSERT_TRUE(daverurd.waitUntil([&] { return capturedCalls().size() == 1; }));
    playCall(23, "66");
    ASSERT_TRUE(daverurd.waitUntil([&] { return capturedCalls().size() == 2; }));
    EXPECT_TRUE(daverurd.running());
    ASSERT_TRUE(endWithSigterm());

    QStringList got;
    for (const QString &line : capturedCalls())
        got << extensionAndDigits(line);
    EXPECT_EQ(got, QStringList({"22 55", "23 66"}));
    if (!isClosed(1)) {
        EXPECT_EQ(outputCalls(), capturedCalls());
    }
    if (!isClosed(2)) {
        EXPECT_TRUE(daverurd.standardError().contains("diagnostic mode on"));
    }
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ServiceStartedWithout,
                         ::testing::Values(ClosedCase{"OutputAndError", {1, 2}}, ClosedCase{"InputAndOutput", {0, 1}},
                                           ClosedCase{"Error", {2}}, ClosedCase{"AllThree", {0, 1, 2}}),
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

// A device that appears while the pause before the next attempt has grown long (an
// adapter plugged in after a while) is taken at once, not when the pause is over.
TEST_F(Service, ADeviceThatAppearsIsTakenWithoutWaitingOutThePause)
{
    const QString path = daverurd.cwd.file(QStringLiteral("ordel"));
    daverurd.setDevice(path);
    ASSERT_TRUE(start());
    ASSERT_TRUE(daverurd.waitUntil([&] { return daverurd.standardError().contains("waiting for " + path); }))
        << daverurd.standardError().toStdString();
    // Attempts 2, 6 and 14 s after the first: the next one is 30 s after it.
    std::this_thread::sleep_for(15s);

    QElapsedTimer sincePlugged;
    sincePlugged.start();
    ASSERT_TRUE(QFile::link(QString::fromStdString(exchange->devicePath()), path));
    ASSERT_TRUE(daverurd.waitUntil([&] { return exchange->inDiagMode(); }, 60000)) << daverurd.standardError().toStdString();
    EXPECT_LT(sincePlugged.elapsed(), 12000) << "taken only when the pause was over";
    EXPECT_TRUE(daverurd.waitUntil([&] { return daverurd.standardError().contains("line back"); }));
    EXPECT_TRUE(endWithSigterm());
}

// Started by systemd, a failure that waiting cannot mend is told at once and the program
// ends after a pause, so that the unit's new starts stay apart; a stop meanwhile is not
// held up, and the status stays that of the failure.
TEST_F(Service, UnderSystemdAFailurePausesButAStopEndsItAtOnce)
{
    daverurd.writeSettings("RDELAY=\r\n");
    daverurd.setEnvironment(QStringLiteral("INVOCATION_ID"), QStringLiteral("0123456789abcdef0123456789abcdef"));
    ASSERT_TRUE(start());
    ASSERT_TRUE(daverurd.waitUntil([&] { return daverurd.standardError().contains("ending with status 1 in 10 s"); }))
        << daverurd.standardError().toStdString();
    EXPECT_TRUE(daverurd.standardError().contains("ordel3.ini seems to be corrupted")) << daverurd.standardError().toStdString();
    EXPECT_TRUE(daverurd.running());

    QElapsedTimer sinceStop;
    sinceStop.start();
    daverurd.signal(SIGTERM);
    ASSERT_TRUE(daverurd.waitForEnd());
    EXPECT_LT(sinceStop.elapsed(), 8000) << "the stop waited out the pause";
    EXPECT_TRUE(daverurd.endedNormally());
    EXPECT_EQ(daverurd.exitCode(), 1);
    EXPECT_TRUE(exchange->receivedBytes().empty());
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

    // A file that has gone bad, emptied or overwritten with junk keeps the settings in use;
    // the service does not tell anyone to restart it.
    int kept = 0;
    for (const QByteArray &bad : {QByteArray("RDELAY=\r\n"), QByteArray(), QByteArray(200 * 1024, '\x9D')}) {
        daverurd.writeSettings(bad);
        daverurd.signal(SIGHUP);
        ++kept;
        ASSERT_TRUE(daverurd.waitUntil([&] { return daverurd.standardError().count("the settings in use are kept") == kept; }))
            << daverurd.standardError().toStdString();
    }
    EXPECT_FALSE(daverurd.standardError().contains("Please remove the file and restart"));
    EXPECT_TRUE(daverurd.running());
    playCall(23, "33");
    ASSERT_TRUE(daverurd.waitUntil([&] { return outputCalls().size() == 3; }));
    EXPECT_EQ(capturedCalls().value(2).mid(4, 14), "Telefax neu   ");
    EXPECT_TRUE(endWithSigterm());
}

struct CutCase {
    const char *name;
    const char *cutAfter; // the file read again ends right after this text (its last one)
    const char *journal;  // what the journal says to the SIGHUP
    const char *description; // of extension 23 in the next call line
};

class ServiceReloadingACopy : public Service, public ::testing::WithParamInterface<CutCase> {
protected:
    static QByteArray defaultFile()
    {
        QFile file(QStringLiteral(DEFAULT_SETTINGS_FILE));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
};

// A settings file read again on SIGHUP while a copy is still being written, or after it was
// cut short by a full disk, keeps the settings in use: the extensions keep their
// descriptions in the call lines. Only the whole file (its last line end aside) is taken.
TEST_P(ServiceReloadingACopy, CutShortKeepsTheSettingsInUse)
{
    QByteArray inUse = defaultFile();
    inUse.replace("DEVICE-2;=Device #23", "DEVICE-2;=Fax");
    daverurd.writeSettings(inUse);
    ASSERT_TRUE(start());
    ASSERT_TRUE(daverurd.waitUntil([&] { return exchange->inDiagMode(); }));

    QByteArray next = defaultFile();
    next.replace("DEVICE-2;=Device #23", "DEVICE-2;=Telefax");
    const qsizetype at = next.lastIndexOf(GetParam().cutAfter);
    ASSERT_GE(at, 0);
    daverurd.writeSettings(next.left(at + qsizetype(std::strlen(GetParam().cutAfter))));
    daverurd.signal(SIGHUP);
    ASSERT_TRUE(daverurd.waitUntil([&] { return daverurd.standardError().contains(GetParam().journal); }))
        << daverurd.standardError().toStdString();
    playCall(23, "42");
    ASSERT_TRUE(daverurd.waitUntil([&] { return outputCalls().size() == 1; }))
        << daverurd.standardError().toStdString();
    EXPECT_EQ(capturedCalls().value(0).mid(4, 14), QString::fromLatin1(GetParam().description).leftJustified(14));
    EXPECT_TRUE(endWithSigterm());
}

constexpr const char *Kept = "the settings in use are kept";
constexpr const char *Taken = "settings read again";

INSTANTIATE_TEST_SUITE_P(
    Cuts, ServiceReloadingACopy,
    ::testing::Values(CutCase{"AtTheDevicesHeader", "[Devices]\r\n", Kept, "Fax"},
                      CutCase{"InADescription", "DEVICE-2;=Tele", Kept, "Fax"},
                      CutCase{"AfterADeviceLine", "DEVICE-5;=Device #26\r\n", Kept, "Fax"},
                      CutCase{"AfterTheDevices", "DEVICE-7;=Device #28\r\n", Kept, "Fax"},
                      CutCase{"InTheLastSection", "[AutoLoader 3.0]\r\nTIM0=", Kept, "Fax"},
                      CutCase{"InTheEndLine", "[En", Kept, "Fax"},
                      CutCase{"BeforeTheLastLineEnd", "[End]", Taken, "Telefax"},
                      CutCase{"Whole", "[End]\r\n", Taken, "Telefax"}),
    [](const auto &info) { return std::string(info.param.name); });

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
