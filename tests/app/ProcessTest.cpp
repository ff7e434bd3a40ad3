#include "OrdelExchange.h"
#include "ProgramProcess.h"
#include "SimBytes.h"

#include <QElapsedTimer>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct SignalCase {
    const char *name;
    int signal;
};

// The window program on the offscreen platform against the simulated exchange, started
// and switched into diagnostic mode.
class WindowProgram : public ::testing::Test {
protected:
    void launch(const QStringList &arguments)
    {
        daverur.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        daverur.setDevice(QString::fromStdString(exchange->devicePath()));
        daverur.writeSettings(ProgramProcess::shortDelaySettings());
        ASSERT_TRUE(daverur.start(arguments));
        ASSERT_TRUE(exchange->waitForDiagMode(true, 20s)) << daverur.standardError().toStdString();
    }

    std::unique_ptr<ordelsim::Exchange> exchange = ordelsim::Exchange::createPty();
    ProgramProcess daverur{QStringLiteral(DAVERUR_PROGRAM)};
};

class WindowProgramSignals : public WindowProgram, public ::testing::WithParamInterface<SignalCase> {};

// A termination signal to the running window program ends it through the exit
// sequence: the exchange goes back to normal mode and the program exits with 0.
TEST_P(WindowProgramSignals, EndThroughTheExitSequence)
{
    launch({QStringLiteral("-capture")});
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

// A write beyond a file-size limit fails and is handled: the program is not killed by the
// signal the system sends then.
TEST_F(WindowProgram, AFileSizeLimitDoesNotEndIt)
{
    daverur.limitFileSize(120); // room for the lock file and the Begin lines, not for a call line
    launch({QStringLiteral("-capture")});
    for (const auto &event : {ordelsim::frames::attach(2, 1), ordelsim::frames::hook(1, 1),
                              ordelsim::frames::digit(0, 4, false), ordelsim::frames::hook(1, 0)})
        ASSERT_TRUE(exchange->sendEvent(event));
    ASSERT_TRUE(daverur.waitUntil([&] { return daverur.standardError().contains("cannot write"); }))
        << daverur.standardError().toStdString();
    EXPECT_TRUE(daverur.running());
    daverur.signal(SIGTERM);
    ASSERT_TRUE(daverur.waitForEnd());
    EXPECT_TRUE(daverur.endedNormally());
    EXPECT_EQ(daverur.exitCode(), 0);
}

// The line fails and the fatal report waits in its box, where nobody may be watching
// (on the offscreen platform a box never closes): a termination signal still ends it.
TEST_F(WindowProgram, ATerminationSignalEndsTheProgramBehindItsFatalBox)
{
    // The session's detail says when the monitor has given up on the line.
    daverur.setEnvironment(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("daverur.session.debug=true"));
    launch({});
    exchange.reset();
    ASSERT_TRUE(daverur.waitUntil([&] { return daverur.standardError().contains("State::Ending"); }))
        << daverur.standardError().toStdString();
    ASSERT_TRUE(daverur.running());
    daverur.signal(SIGTERM);
    ASSERT_TRUE(daverur.waitForEnd(20000));
    EXPECT_TRUE(daverur.endedNormally());
    EXPECT_EQ(daverur.exitCode(), 1);
}

} // namespace
