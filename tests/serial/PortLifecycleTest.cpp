/*
 * Checks how a link opens, re-opens, closes and releases its serial port, and which of these steps
 * report a failure. The tests read the outcome from three places: the link's state, its serial
 * control and the reports collected by the fixture. Opening applies the line settings and throws
 * away older input, while re-opening is a timed sequence that has to be stepped to its end. A
 * second control on the same device serves to block the port or to prove that it is free.
 */
#include "LinkFixture.h"
#include <QCoreApplication>

namespace {

using PortLifecycle = LinkFixture;

TEST_F(PortLifecycle, OpenPortAppliesTheLineSettingsAndOpens)
{
    link.OpenPort();
    SerialControl &s = link.serial();
    EXPECT_TRUE(s.PortOpen());
    EXPECT_EQ(s.Settings(), "9600,N,8,1");
    EXPECT_EQ(s.Handshaking(), 0);
    EXPECT_TRUE(s.RTSEnable());
    EXPECT_FALSE(s.DTREnable());
    EXPECT_EQ(s.RThreshold(), 0);
    EXPECT_FALSE(s.NullDiscard());
    EXPECT_EQ(s.InBufferSize(), 2048);
    EXPECT_EQ(s.InputLen(), 0);
    EXPECT_EQ(s.CommPort(), 2);
    EXPECT_TRUE(reports.empty());
}

TEST_F(PortLifecycle, OpenPortOnAMissingDeviceReportsOnceAndLeavesThePortClosed)
{
    useMissingDevice();
    link.OpenPort();
    // Comparing with a list of one entry also proves that the failure was reported only once.
    EXPECT_EQ(reports.openFailures, QStringList{"No such file or directory"});
    EXPECT_EQ(link.openFailure(), "No such file or directory");
    EXPECT_FALSE(link.serial().PortOpen());
}

TEST_F(PortLifecycle, OpenPortOnABusyDeviceShowsTheDescription)
{
    SerialControl other;
    other.setDeviceOverride(link.params().SerialDevice);
    // The other control has to take the device before the link tries, and it keeps it until the
    // end of the test.
    other.setPortOpen(true);
    link.OpenPort();
    // An assertion, because the lines below index the first entry.
    ASSERT_EQ(reports.openFailures.size(), 1);
    // Whoever holds it is named: here this very test's other control.
    EXPECT_TRUE(reports.openFailures[0].contains(QStringLiteral("is held by ")))
        << reports.openFailures[0].toStdString();
    EXPECT_TRUE(reports.openFailures[0].contains(QStringLiteral("(pid %1)").arg(QCoreApplication::applicationPid())))
        << reports.openFailures[0].toStdString();
    EXPECT_FALSE(link.serial().PortOpen());
}

TEST_F(PortLifecycle, OpenPortDiscardsWhatWaited)
{
    // Bytes that arrive before anyone opened the port are held by the line; the open
    // must throw them away.
    exchange->sendRaw({0x03, 0xDD, 0x04, 0x01, 0x83, 0x00, 0x01, 0x00});
    ASSERT_TRUE(exchange->waitUntilSent(5s));
    // The line hands written bytes over a moment later.
    ASSERT_TRUE(exchange->waitUntilWaitingThere(8, 10s));
    link.OpenPort();
    EXPECT_EQ(link.serial().InBufferCount(), 0);
    EXPECT_TRUE(link.takeDrained().isEmpty()) << "nobody knows when they arrived";
    EXPECT_EQ(link.discardedAtOpen(), 8);
}

TEST_F(PortLifecycle, ReopenPortOnAMissingDeviceIsSilent)
{
    // Without a read delay the re-open comes to its failing attempt at once.
    reconfigure(link, [&](LinkParams &p) { p.ReadDelay = 0.0f; });
    useMissingDevice();
    stepsOf([&] { link.ReopenPort(); });
    // OpenPort reports the same missing device, so the silence belongs to ReopenPort.
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(link.serial().PortOpen());
}

TEST_F(PortLifecycle, ReopenPortWaitsTheReadDelayAndDiscardsInput)
{
    reconfigure(link, [&](LinkParams &p) { p.ReadDelay = 0.3f; });
    link.OpenPort();
    exchangeSends(QByteArray::fromHex("03DD040183000100"));
    // Makes sure there is input to lose, since an empty buffer after the re-open would otherwise
    // prove nothing.
    ASSERT_EQ(link.serial().InBufferCount(), 8);

    QElapsedTimer took;
    took.start();
    link.ReopenPort();
    EXPECT_EQ(link.state(), SerialLink::State::Reopening);
    EXPECT_FALSE(link.serial().PortOpen()) << "closed for the read delay";
    // ReopenPort returns while the port is still closed. The empty step starts nothing new and
    // just lets the pending re-open run to its end.
    stepsOf([] {});
    // The delay is 300 ms; 10 ms are allowed for timer rounding.
    EXPECT_GE(took.elapsed(), 290);
    EXPECT_TRUE(link.serial().PortOpen());
    EXPECT_EQ(link.serial().InBufferCount(), 0);
    EXPECT_EQ(link.state(), SerialLink::State::Open);
    EXPECT_TRUE(reports.empty());
}

TEST_F(PortLifecycle, ClosePortStopsTheTimerAndCloses)
{
    link.OpenPort();
    link.ReadCommPort(4); // nothing comes: the answer is waited for
    ASSERT_EQ(link.state(), SerialLink::State::AwaitingAnswer);
    link.ClosePort();
    EXPECT_FALSE(link.serial().PortOpen());
    EXPECT_FALSE(link.stepTimer().isActive());
    EXPECT_EQ(link.state(), SerialLink::State::Closed);
    // Closing a closed port must change nothing and report nothing.
    link.ClosePort();
    EXPECT_FALSE(link.serial().PortOpen());
    EXPECT_TRUE(reports.empty());
}

TEST_F(PortLifecycle, ReleaseFreesTheDevice)
{
    EXPECT_EQ(link.serial().objectName(), "Serial");
    link.OpenPort();
    EXPECT_FALSE(link.released());
    link.release();
    EXPECT_TRUE(link.released());
    EXPECT_FALSE(link.serial().PortOpen());
    // The device is free again once its holder has let it go.
    SerialControl other;
    other.setDeviceOverride(link.params().SerialDevice);
    // Opening succeeds only if the link has really let go of the device, which its own PortOpen
    // could not prove.
    EXPECT_TRUE(other.setPortOpen(true)) << other.errorString().toStdString();
}

} // namespace
