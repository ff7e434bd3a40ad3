#include "LinkFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>


#include <functional>

namespace {

class SerialControlOnPty : public LinkFixture {
protected:
    void SetUp() override
    {
        // The base class goes first, because the device name is taken from the link it prepares.
        LinkFixture::SetUp();
        control.setDeviceOverride(link.params().SerialDevice);
    }
    // These tests leave the link's own port closed, so this control can hold the device alone.
    SerialControl control;
};

TEST(SerialControlDevice, PortNumberNamesTheDevice)
{
    SerialControl control;
    control.setCommPort(3);
#ifdef Q_OS_WIN
    EXPECT_EQ(control.deviceName(), "COM3");
#else
    // Port numbers count from 1 and the Linux device names from 0, so port 3 is ttyS2.
    EXPECT_EQ(control.deviceName(), "/dev/ttyS2");
#endif
    // The override wins although a port number is still set.
    control.setDeviceOverride("/dev/ttyUSB0");
    EXPECT_EQ(control.deviceName(), "/dev/ttyUSB0");
}

struct ClosedMember {
    const char *name;
    // Members that return an optional and members that return a bool are brought to one bool here,
    // so one test body serves them all.
    std::function<bool(SerialControl &)> use; // false: it failed
};

class SerialControlClosed : public ::testing::TestWithParam<ClosedMember> {};

TEST_P(SerialControlClosed, FailsWithAnError)
{
    SerialControl control;
    EXPECT_FALSE(GetParam().use(control));
    EXPECT_TRUE(control.errorString().startsWith("Operation valid only when the port is open"))
        << control.errorString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Members, SerialControlClosed,
    ::testing::Values(ClosedMember{"InBufferCount", [](SerialControl &c) { return c.InBufferCount().has_value(); }},
                      ClosedMember{"OutBufferCount", [](SerialControl &c) { return c.OutBufferCount().has_value(); }},
                      ClosedMember{"Input", [](SerialControl &c) { return c.Input().has_value(); }},
                      ClosedMember{"Output", [](SerialControl &c) { return c.setOutput("\x03"); }},
                      ClosedMember{"DiscardInput", [](SerialControl &c) { return c.setInBufferCount(0); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SerialControlDevice, MissingDeviceFailsWithTheSystemsDescription)
{
    TempDir dir;
    SerialControl control;
    // A name in a fresh temporary directory cannot exist by chance, unlike a fixed path under
    // /dev.
    control.setDeviceOverride(dir.file("ttyGone"));
    EXPECT_FALSE(control.setPortOpen(true)) << "opened a device that does not exist";
    EXPECT_EQ(control.errorString(), "No such file or directory");
    EXPECT_FALSE(control.PortOpen());
}

TEST(SerialControlDevice, MalformedSettingsAreRefused)
{
    SerialControl control;
    EXPECT_FALSE(control.setSettings("9600,X,8,1"));
    EXPECT_EQ(control.errorString(), "Invalid property value \"9600,X,8,1\" for Settings");
    EXPECT_FALSE(control.setSettings("fast"));
    // Two refused values have gone before, one with a bad parity letter and one without the four
    // fields; neither may have touched the setting.
    EXPECT_EQ(control.Settings(), "9600,N,8,1") << "a refused value changes nothing";
    // The parity letter is taken in lower case too.
    EXPECT_TRUE(control.setSettings("9600,n,8,1"));
}

TEST_F(SerialControlOnPty, OpensAPtyAlthoughItHasNoModemLines)
{
    control.setRTSEnable(true);
    control.setDTREnable(false);
    ASSERT_TRUE(control.setPortOpen(true)) << control.errorString().toStdString();
    EXPECT_TRUE(control.PortOpen());
    // Changing RTS on the open port must succeed as well, though a pseudo-terminal has no such
    // line.
    EXPECT_TRUE(control.setRTSEnable(false));
    control.setPortOpen(false);
    EXPECT_FALSE(control.PortOpen());
}

TEST_F(SerialControlOnPty, BusyDeviceFailsWithADescription)
{
    control.setPortOpen(true);
    SerialControl second;
    second.setDeviceOverride(link.params().SerialDevice);
    // The first control is still open, so the refusal comes from the device being held and not
    // from its name.
    EXPECT_FALSE(second.setPortOpen(true)) << "a device held by another control opened twice";
    EXPECT_FALSE(second.errorString().isEmpty());
    EXPECT_FALSE(second.PortOpen());
}

TEST_F(SerialControlOnPty, CountsWhatWaitsInTheSystemWithoutAnEventLoop)
{
    control.setPortOpen(true);
    const QByteArray sent = QByteArray::fromHex("03DD0402830001002000");
    exchange->sendRaw(ordelsim::Bytes(sent.begin(), sent.end()));
    ASSERT_TRUE(exchange->waitUntilSent(5s));
    // No event loop runs here: the count must still see the bytes the system holds.
    EXPECT_EQ(waitUntilWaiting(control, static_cast<int>(sent.size())), sent.size());
}

TEST_F(SerialControlOnPty, InputDeliversEveryByteOnceIncludingZeroAndBlank)
{
    control.setPortOpen(true);
    QByteArray sent;
    // The counter is an int because a char could never reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b)
        sent.append(static_cast<char>(b));
    exchange->sendRaw(ordelsim::Bytes(sent.begin(), sent.end()));
    ASSERT_TRUE(exchange->waitUntilSent(5s));
    QByteArray got;
    QElapsedTimer waited;
    waited.start();
    // Input may hand the bytes over in several pieces, so they are gathered until all 256 are
    // there. A failed read counts as empty, and the 5 s limit then ends the loop.
    while (got.size() < sent.size() && waited.elapsed() < 5000)
        got += control.Input().value_or(QByteArray());
    EXPECT_EQ(got.toHex(), sent.toHex());
    EXPECT_EQ(control.InBufferCount(), 0);
    // An open port with nothing waiting gives an empty array; only a failure gives no value.
    EXPECT_EQ(control.Input(), QByteArray());
}

TEST_F(SerialControlOnPty, OutputSendsTheBytesAsTheyAre)
{
    control.setPortOpen(true);
    // A zero, a blank, 0xFF and both line-end characters would show text handling, such as a
    // string cut at the zero or a translated line feed.
    control.setOutput(QByteArray::fromHex("0020FF0A0D"));
    ASSERT_TRUE(exchange->waitForReceived(5, 5s));
    EXPECT_EQ(lineBytes().toHex(), "0020ff0a0d");
}

TEST_F(SerialControlOnPty, DiscardingInputEmptiesTheSystemBufferToo)
{
    control.setPortOpen(true);
    exchange->sendRaw({1, 2, 3, 4});
    ASSERT_TRUE(exchange->waitUntilSent(5s));
    // The bytes must be seen waiting first, or the zero count after the discard would also hold
    // for a line on which nothing had arrived.
    ASSERT_EQ(waitUntilWaiting(control, 4), 4);
    control.setInBufferCount(0);
    EXPECT_EQ(control.InBufferCount(), 0);
}

} // namespace

namespace {

TEST_F(SerialControlOnPty, AHungUpLineFailsWithADescription)
{
    control.setPortOpen(true);
    // Destroying the exchange closes the far end of the pseudo-terminal, which is the hang-up.
    exchange.reset();
    EXPECT_FALSE(control.InBufferCount().has_value()) << "a line whose far end is gone still counts";
    EXPECT_TRUE(control.errorString().contains("lost")) << control.errorString().toStdString();
}

} // namespace

namespace {

TEST_F(SerialControlOnPty, AHungUpLineFirstDeliversWhatItHadReceived)
{
    control.setPortOpen(true);
    exchange->sendRaw({0x03, 0xDD, 0x04, 0x01, 0x83, 0x00, 0x00, 0x00});
    ASSERT_TRUE(exchange->waitUntilSent(5s));
    // All 8 bytes have to be on this side before the far end goes.
    ASSERT_EQ(waitUntilWaiting(control, 8), 8);
    exchange.reset();
    EXPECT_FALSE(control.lineLost()) << "nothing has read the hang-up yet";
    EXPECT_EQ(control.InBufferCount(), 8);
    // This read takes the last bytes and also meets the hang-up. Only from here on do the count
    // and the input fail; reporting the loss earlier would drop a frame that had already arrived.
    EXPECT_EQ(control.Input().value_or(QByteArray()).toHex(), "03dd040183000000");
    EXPECT_TRUE(control.lineLost());
    EXPECT_FALSE(control.InBufferCount().has_value());
    EXPECT_FALSE(control.Input().has_value());
    // Closing forgets the failure: the next open starts afresh.
    control.setPortOpen(false);
    EXPECT_FALSE(control.lineLost());
}

// A busy line read as it arrives: the tick's look takes in what its gathering holds, at the
// tick's own wake-up; a quiet line has nothing gathered to take.
TEST(SerialControlAtLineRate, TheTicksLookTakesInWhatABusyLineGathered)
{
    ordelsim::Options options;
    options.pacing = ordelsim::Pacing::LineRate;
    const auto exchange = ordelsim::Exchange::createPty(options);
    SerialControl control;
    control.setDeviceOverride(QString::fromStdString(exchange->devicePath()));
    ASSERT_TRUE(control.setPortOpen(true)) << control.errorString().toStdString();
    control.setReportArrivals(true);
    QByteArray got;
    int reports = 0;
    QElapsedTimer sinceReport;
    QObject::connect(&control, &SerialControl::arrived, [&] {
        got += control.takeArrived(-1);
        ++reports;
        sinceReport.start();
    });
    control.gatherNow();
    EXPECT_EQ(reports, 0) << "a quiet line reported";

    // Bytes without pause for 5 s, as the exchange's line at 9600 baud carries them.
    exchange->sendRaw(ordelsim::Bytes(4800, 0x00));
    QElapsedTimer waited;
    waited.start();
    // Once the line has been busy long enough to be gathered at length, a moment past a
    // look (so that bytes wait for the next one), the tick's look reports them at once. A
    // slow machine may take its time to get there.
    bool reportedAtOnce = false;
    while (!reportedAtOnce && waited.elapsed() < 4500) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
        if (waited.elapsed() < 500 || !sinceReport.isValid() || sinceReport.elapsed() < 20)
            continue;
        const int reportsBefore = reports;
        const qsizetype gotBefore = got.size();
        control.gatherNow();
        reportedAtOnce = reports == reportsBefore + 1 && got.size() > gotBefore;
    }
    EXPECT_TRUE(reportedAtOnce) << "the tick's look did not report what the busy line gathered; " << reports
                                << " reports in all";
}

// A line read as it arrives is not read at every tick: its hang-up must show without a read.
TEST_F(SerialControlOnPty, AHangUpShowsWithoutAReadWhileTheLineIsWatched)
{
    control.setPortOpen(true);
    // The loop below calls neither InBufferCount nor Input, so the loss can only become known
    // through the event loop.
    control.setReportArrivals(true);
    exchange.reset();
    QElapsedTimer waited;
    waited.start();
    while (!control.lineLost() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(control.lineLost());
    EXPECT_FALSE(control.InBufferCount().has_value());
    control.setPortOpen(false);
    EXPECT_FALSE(control.lineLost()) << "an open starts afresh";
}

} // namespace
