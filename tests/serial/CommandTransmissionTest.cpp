#include "LinkFixture.h"

#include "DaverurError.h"

#include <QCoreApplication>

namespace {

using CommandTransmission = LinkFixture;

TEST_F(CommandTransmission, SendsTheBytesOfTheCommandAndReturnsTheirNumber)
{
    EXPECT_EQ(link.befehlt2ordel("03dd0069", "status", 0), 4);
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
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(lineBytes().toHex(), "03");
}

TEST_F(CommandTransmission, EmptyCommandSendsNothingButStillWaits)
{
    reconfigure(link, [&](LinkParams &p) { p.WriteDelay = 0.3f; });
    link.OpenPort();
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(link.befehlt2ordel("", "", 0), 0);
    // The write delay, and not ten times more.
    EXPECT_GE(took.elapsed(), 290);
    EXPECT_LT(took.elapsed(), 2500);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(exchange->receivedBytes().empty());
}

TEST_F(CommandTransmission, DiscardsWhatWaitedEvenWithoutAnAnswer)
{
    link.OpenPort();
    exchangeSends(QByteArray::fromHex("03DD0402"));
    link.befehlt2ordel("03DD0100", "", 0);
    EXPECT_EQ(link.serial().InBufferCount(), 0);
}

TEST_F(CommandTransmission, AnAnswerThatArrivesIsReadIntoTheReceiveBuffer)
{
    link.OpenPort();
    // The exchange answers while the command waits for it.
    QTimer::singleShot(100, [this] { exchange->sendRaw({0x83, 0x13, 0x00, 0x00}); });
    EXPECT_EQ(link.befehlt2ordel("03DD0069", "", 4), 4);
    EXPECT_EQ(link.ReceiveBuffer().left(4).toHex(), "83130000");
}

TEST_F(CommandTransmission, AnUnusablePortGivesOneMessageAndTheFailureReachesTheCaller)
{
    useMissingDevice();
    EXPECT_THROW(link.befehlt2ordel("03DD0069", "", 0), DaverurError);
    EXPECT_EQ(reports.openFailures, QStringList{"No such file or directory"});
}

TEST(WaitSeconds, KeepsItsLengthAndDeliversNoEvents)
{
    bool delivered = false;
    QTimer::singleShot(0, [&] { delivered = true; });
    QElapsedTimer took;
    took.start();
    SerialLink::WaitSeconds(0.2f);
    EXPECT_GE(took.elapsed(), 199);
    EXPECT_LT(took.elapsed(), 1500);
    EXPECT_FALSE(delivered);
    QCoreApplication::processEvents();
    EXPECT_TRUE(delivered);
}

} // namespace
