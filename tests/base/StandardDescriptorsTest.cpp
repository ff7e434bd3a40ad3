// The programs started with standard input, output or error closed (`prog >&- 2>&-`): each
// has them on the null device before it opens anything, so nothing it opens takes their
// numbers and receives what it prints. (daverurd's own cases are with its other tests.)

#include "OrdelExchange.h"
#include "ProgramProcess.h"
#include "SimBytes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <chrono>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const std::vector<int> AllThree = {0, 1, 2};

const QByteArray Settings = "#\r\n[Settings]\r\nPORT=COM2:\r\nRDELAY=1\r\nWDELAY=1\r\n[Devices]\r\n"
                            "DEVICE-0;=Empfang\r\nDEVICE-1;=Chef\r\nDEVICE-2;=Fax\r\n[End]\r\n";

// The window program: it monitors and captures as ever, and ends with status 0 when told.
TEST(StartedWithoutStandardDescriptors, TheWindowProgramCaptures)
{
    auto exchange = ordelsim::Exchange::createPty();
    ProgramProcess daverur(QStringLiteral(DAVERUR_PROGRAM));
    daverur.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    daverur.setDevice(QString::fromStdString(exchange->devicePath()));
    daverur.writeSettings(Settings);
    daverur.closeAtStart(AllThree);
    ASSERT_TRUE(daverur.start({QStringLiteral("-capture")}));
    ASSERT_TRUE(exchange->waitForDiagMode(true, 20s));
    for (const int fd : AllThree)
        EXPECT_EQ(daverur.descriptorTarget(fd), QStringLiteral("/dev/null")) << "descriptor " << fd;
    for (const auto &event : {ordelsim::frames::attach(2, 1), ordelsim::frames::hook(1, 1),
                              ordelsim::frames::digit(0, 4, false), ordelsim::frames::hook(1, 0)})
        ASSERT_TRUE(exchange->sendEvent(event));
    const auto callLines = [&] {
        const QStringList files = QDir(daverur.cwd.path()).entryList({QStringLiteral("*.log")});
        return files.isEmpty() ? QByteArray() : daverur.cwd.read(files[0]);
    };
    ASSERT_TRUE(daverur.waitUntil([&] { return callLines().contains("22  Chef"); }));
    daverur.signal(SIGTERM);
    ASSERT_TRUE(daverur.waitForEnd());
    EXPECT_TRUE(daverur.endedNormally());
    EXPECT_EQ(daverur.exitCode(), 0);
}

// The report: what it would print goes nowhere, and it says it has done its work.
TEST(StartedWithoutStandardDescriptors, TheReportWritesItsOutputs)
{
    TempDir dir;
    QFile capture(dir.file(QStringLiteral("15-12-26.log")));
    ASSERT_TRUE(capture.open(QIODevice::WriteOnly));
    capture.write(" \r\n==== Begin  15-12-26.log (12-15-2026/09:00:00)\r\n \r\n"
                  "22  Chef            15.12.26  09:30:00  00:00:13  0301234          \r\n");
    capture.close();

    const QString input = dir.file(QStringLiteral("15-12-26.log"));
    QProcess plain;
    plain.start(QStringLiteral(DAVERUR_REPORT_PROGRAM),
                {QStringLiteral("--csv"), QStringLiteral("-o"), dir.file(QStringLiteral("expected.csv")), input});
    ASSERT_TRUE(plain.waitForFinished(30000));
    ASSERT_EQ(plain.exitCode(), 0);
    const QByteArray expected = dir.read(QStringLiteral("expected.csv"));
    ASSERT_TRUE(expected.contains("22,Chef,2026-12-15,09:30:00,13,0301234"));

    for (const std::vector<int> &closed : {std::vector<int>{1}, AllThree}) {
        ProgramProcess report(QStringLiteral(DAVERUR_REPORT_PROGRAM));
        report.closeAtStart(closed);
        const QString out = report.cwd.file(QStringLiteral("out.csv"));
        ASSERT_TRUE(report.start({QStringLiteral("--csv"), QStringLiteral("-o"), out, input}));
        ASSERT_TRUE(report.waitForEnd());
        EXPECT_EQ(report.exitCode(), 0) << closed.size() << " closed";
        EXPECT_EQ(report.cwd.read(QStringLiteral("out.csv")), expected);

        ProgramProcess totals(QStringLiteral(DAVERUR_REPORT_PROGRAM));
        totals.closeAtStart(closed);
        ASSERT_TRUE(totals.start({input}));
        ASSERT_TRUE(totals.waitForEnd());
        EXPECT_EQ(totals.exitCode(), 0) << "the totals went to the null device; " << closed.size() << " closed";
    }
}

// The simulated exchange: nothing of what it prints (its terminal's path, its progress)
// reaches the line; the first bytes there are the events of its script.
TEST(StartedWithoutStandardDescriptors, TheSimulatorSendsOnlyItsEvents)
{
    ProgramProcess sim(QStringLiteral(ORDEL_SIM_PROGRAM));
    const QString script = sim.cwd.file(QStringLiteral("lift.txt"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("lift 23\n");
    }
    const QString link = sim.cwd.file(QStringLiteral("line"));
    sim.closeAtStart(AllThree);
    ASSERT_TRUE(
        sim.start({QStringLiteral("--flood"), QStringLiteral("--link"), link, QStringLiteral("--script"), script}));
    ASSERT_TRUE(sim.waitUntil([&] { return QFile::exists(link); }));
    for (const int fd : AllThree)
        EXPECT_EQ(sim.descriptorTarget(fd), QStringLiteral("/dev/null")) << "descriptor " << fd;

    // The monitor's end of the line, raw, as the monitor opens it.
    const int line = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(line, 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(line, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(line, TCSANOW, &raw), 0);
    const ordelsim::Bytes diagOn = ordelsim::frames::diagModeOn({0x4F, 0x52, 0x44});
    ASSERT_EQ(::write(line, diagOn.data(), diagOn.size()), static_cast<ssize_t>(diagOn.size()));

    const QByteArray lift = toQBytes(ordelsim::frames::hook(2, 1));
    QByteArray received;
    QElapsedTimer waited;
    waited.start();
    while (received.size() < lift.size() && waited.elapsed() < 20000) {
        char buffer[256];
        const ssize_t n = ::read(line, buffer, sizeof buffer);
        if (n > 0)
            received.append(buffer, n);
        else
            sim.waitForEnd(20);
    }
    ::close(line);
    EXPECT_EQ(received.toHex(), lift.toHex());
    ASSERT_TRUE(sim.waitForEnd());
    EXPECT_EQ(sim.exitCode(), 0);
}

} // namespace
