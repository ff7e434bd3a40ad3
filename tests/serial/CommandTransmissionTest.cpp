/*
 * Sends commands over a pseudo-terminal and looks at both ends: what the link returns and keeps,
 * and what the simulated exchange receives. befehlt2ordel returns the byte count while its pause
 * is still to come, so tests that need the outcome let stepsOf run the event loop. Bytes reach the
 * exchange in their own time, so tests wait for them before comparing lineBytes.
 */
#include "LinkFixture.h"

#include <QCoreApplication>

namespace {

using CommandTransmission = LinkFixture;

TEST_F(CommandTransmission, SendsTheBytesOfTheCommandAndReturnsTheirNumber)
{
    EXPECT_EQ(link.befehlt2ordel("03dd0069", "status", 0), 4);
    // The empty call starts nothing; it only runs the event loop until the pause after the command
    // is over.
    EXPECT_EQ(stepsOf([] {}), SerialLink::Error::NoError);
    EXPECT_EQ(link.lastResult(), 4);
    ASSERT_TRUE(exchange->waitForReceived(4, 5s));
    EXPECT_EQ(lineBytes().toHex(), "03dd0069");
    EXPECT_EQ(link.CommandBuffer().toHex(), "03dd0069");
}

TEST_F(CommandTransmission, OpensAClosedPortFirst)
{
    ASSERT_FALSE(link.serial().PortOpen());
    link.befehlt2ordel("83000000", "", 0);
    EXPECT_TRUE(link.serial().PortOpen());
    ASSERT_TRUE(exchange->waitForReceived(4, 5s));
    EXPECT_EQ(lineBytes().toHex(), "83000000");
}

TEST_F(CommandTransmission, OddLengthSendsOneByte)
{
    EXPECT_EQ(link.befehlt2ordel("03D", "", 0), 1);
    ASSERT_TRUE(exchange->waitForReceived(1, 5s));
    // Gives a wrongly sent second byte time to arrive, which the check would otherwise miss.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(lineBytes().toHex(), "03");
}

TEST_F(CommandTransmission, EmptyCommandSendsNothingButStillWaits)
{
    // The delay is in seconds: 0.3 is a pause of 300 ms, and the limits below leave room for timer
    // slack.
    reconfigure(link, [&](LinkParams &p) { p.WriteDelay = 0.3f; });
    link.OpenPort();
    QElapsedTimer took;
    took.start();
    stepsOf([&] { EXPECT_EQ(link.befehlt2ordel("", "", 0), 0); });
    // The write delay, and not ten times more.
    EXPECT_GE(took.elapsed(), 290);
    EXPECT_LT(took.elapsed(), 2500);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(exchange->receivedBytes().empty());
}

TEST_F(CommandTransmission, DiscardsWhatWaitedEvenWithoutAnAnswer)
{
    link.OpenPort();
    // Returns once the bytes wait at the open port, so the command really has something to
    // discard.
    exchangeSends(QByteArray::fromHex("03DD0402"));
    link.befehlt2ordel("03DD0100", "", 0);
    EXPECT_EQ(link.serial().InBufferCount(), 0);
}

TEST_F(CommandTransmission, AnAnswerThatArrivesIsReadIntoTheReceiveBuffer)
{
    link.OpenPort();
    // The exchange answers while the command waits for it.
    QTimer::singleShot(100, [this] { exchange->sendRaw({0x83, 0x13, 0x00, 0x00}); });
    stepsOf([&] { link.befehlt2ordel("03DD0069", "", 4); });
    EXPECT_EQ(link.lastResult(), 4);
    EXPECT_EQ(link.ReceiveBuffer().left(4).toHex(), "83130000");
}

TEST_F(CommandTransmission, AnUnusablePortGivesOneMessageAndTheFailureReachesTheCaller)
{
    useMissingDevice();
    // stepsOf listens before it makes the call, so an error raised inside the call is caught too.
    EXPECT_EQ(stepsOf([&] { link.befehlt2ordel("03DD0069", "", 0); }), SerialLink::Error::PortFailed);
    EXPECT_EQ(link.error(), SerialLink::Error::PortFailed);
    EXPECT_EQ(reports.openFailures, QStringList{"No such file or directory"});
}

// The pause after a command is a step: the call returns at once and the program goes on
// (its events are delivered) while the link waits.
TEST_F(CommandTransmission, ThePauseAfterACommandHoldsNothingUp)
{
    link.OpenPort();
    bool delivered = false;
    EXPECT_EQ(link.befehlt2ordel("03DD0100", "", 0), 4);
    EXPECT_EQ(link.state(), SerialLink::State::Sending);
    EXPECT_TRUE(link.busy());
    QTimer::singleShot(0, [&] { delivered = true; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(delivered);
    stepsOf([] {});
    EXPECT_EQ(link.state(), SerialLink::State::Open);
}

} // namespace
