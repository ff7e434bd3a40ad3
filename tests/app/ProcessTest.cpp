#include "OrdelExchange.h"
#include "ProgramProcess.h"
#include "SimBytes.h"

#include <QElapsedTimer>

namespace {

using namespace std::chrono_literals;

struct SignalCase {
    const char *name;
    int signal;
};

class WindowProgramSignals : public ::testing::TestWithParam<SignalCase> {};

// A termination signal to the running window program ends it through the exit
// sequence: the exchange goes back to normal mode and the program exits with 0.
TEST_P(WindowProgramSignals, EndThroughTheExitSequence)
{
    auto exchange = ordelsim::Exchange::createPty();
    ProgramProcess daverur(QStringLiteral(DAVERUR_PROGRAM));
    daverur.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    daverur.setDevice(QString::fromStdString(exchange->devicePath()));
    daverur.writeSettings(ProgramProcess::shortDelaySettings());
    ASSERT_TRUE(daverur.start({QStringLiteral("-capture")}));
    ASSERT_TRUE(exchange->waitForDiagMode(true, 20s)) << daverur.standardError().toStdString();
    exchange->clearReceived();

    daverur.signal(GetParam().signal);
    ASSERT_TRUE(daverur.waitForEnd());
    EXPECT_TRUE(daverur.endedNormally());
    EXPECT_EQ(daverur.exitCode(), 0);
    EXPECT_EQ(toQBytes(exchange->receivedBytes()).toHex(), "03dd010083000000");
    EXPECT_FALSE(exchange->inDiagMode());
}

INSTANTIATE_TEST_SUITE_P(Signals, WindowProgramSignals,
                         ::testing::Values(SignalCase{"Term", SIGTERM}, SignalCase{"Int", SIGINT}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
