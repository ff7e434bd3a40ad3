#include "MonitorEnd.h"
#include "OrdelExchange.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace ordelsim;
using namespace std::chrono_literals;

namespace {

constexpr std::array<std::uint8_t, 3> kCode{0x4F, 0x52, 0x44};

Bytes allByteValues()
{
    Bytes all(256);
    std::iota(all.begin(), all.end(), std::uint8_t{0});
    return all;
}

// The exchange on a fresh pty, and the monitor's end opened on its device.
class ExchangeLine : public ::testing::Test {
protected:
    void open(Pacing pacing)
    {
        Options options;
        options.accessCode = kCode;
        options.pacing = pacing;
        exchange = Exchange::createPty(options);
        monitor = std::make_unique<MonitorEnd>(exchange->devicePath());
    }
    void SetUp() override { open(Pacing::Flood); }

    void enterDiagMode()
    {
        monitor->switchToDiagMode(kCode);
        ASSERT_TRUE(exchange->waitForDiagMode(true, 10s));
    }

    std::unique_ptr<Exchange> exchange;
    std::unique_ptr<MonitorEnd> monitor;
};

TEST_F(ExchangeLine, CarriesEveryByteValueBothWays)
{
    // Bytes a cooked terminal would eat or change: 00, 03 (interrupt), 0A/0D, 11/13
    // (flow control), 20, 7F, FF.
    const Bytes all = allByteValues();

    exchange->sendRaw(all);
    EXPECT_EQ(monitor->read(all.size()), all);
    ASSERT_TRUE(exchange->waitUntilSent(10s));
    EXPECT_EQ(exchange->bytesSent(), all.size());

    monitor->write(all);
    ASSERT_TRUE(exchange->waitForReceived(all.size(), 10s));
    EXPECT_EQ(exchange->receivedBytes(), all);
    // Nothing the monitor wrote comes back to it as an echo.
    EXPECT_TRUE(monitor->readUntilQuiet(200ms).empty());
}

TEST(ExchangeBeforeTheMonitorOpens, SendsBytesThatArriveUnchanged)
{
    // Sent while nobody has the line open: the terminal's settings at that moment decide
    // what becomes of the bytes (echo, CR to LF, line editing).
    auto exchange = Exchange::createPty();
    const Bytes all = allByteValues();
    exchange->sendRaw(all);
    ASSERT_TRUE(exchange->waitUntilSent(10s));

    MonitorEnd monitor(exchange->devicePath());
    EXPECT_EQ(monitor.read(all.size()), all);
    EXPECT_TRUE(exchange->received().empty()) << "the exchange heard its own bytes";
}

TEST_F(ExchangeLine, EntersDiagModeOnTheTwoCommandsWithTheRightCode)
{
    EXPECT_FALSE(exchange->inDiagMode());
    monitor->switchToDiagMode(kCode, 300ms); // two writes, as the monitor sends them
    EXPECT_TRUE(exchange->waitForDiagMode(true, 10s));

    EXPECT_TRUE(exchange->sendEvent(frames::hook(3, 1)));
    EXPECT_EQ(monitor->read(8), frames::hook(3, 1));
}

TEST_F(ExchangeLine, StaysSilentWithAWrongAccessCode)
{
    monitor->switchToDiagMode({0x4F, 0x52, 0x45});
    ASSERT_TRUE(exchange->waitForReceived(8, 10s));
    EXPECT_FALSE(exchange->inDiagMode());

    EXPECT_FALSE(exchange->sendEvent(frames::hook(3, 1)));
    exchange->sendRaw({0xAA, 0x55});
    // Only the raw bytes arrive: the event was dropped, not delayed.
    EXPECT_EQ(monitor->readUntilQuiet(), (Bytes{0xAA, 0x55}));
}

TEST_F(ExchangeLine, FindsTheSwitchAfterOtherTraffic)
{
    // Garbage and a half command before it: the exchange matches the last eight bytes.
    monitor->write({0x03, 0xDD, 0x00, 0x69, 0x17, 0x03, 0xDD});
    monitor->switchToDiagMode(kCode);
    EXPECT_TRUE(exchange->waitForDiagMode(true, 10s));
}

TEST_F(ExchangeLine, LeavesDiagModeOnTheSwitchToNormalMode)
{
    enterDiagMode();
    monitor->write(frames::diagModeOff());
    ASSERT_TRUE(exchange->waitForDiagMode(false, 10s));
    EXPECT_FALSE(exchange->sendEvent(frames::hook(0, 1)));

    // A second switch on works again.
    enterDiagMode();
    EXPECT_TRUE(exchange->sendEvent(frames::hook(0, 1)));
}

TEST_F(ExchangeLine, DropsQueuedEventsWhenDiagModeEnds)
{
    open(Pacing::LineRate);
    enterDiagMode();
    // About 8 s of events at line rate; the switch to normal mode comes at once.
    constexpr int kEvents = 1000;
    for (int i = 0; i < kEvents; ++i)
        ASSERT_TRUE(exchange->sendEvent(frames::hook(i % 8, 1)));
    monitor->write(frames::diagModeOff());
    ASSERT_TRUE(exchange->waitForDiagMode(false, 10s));
    ASSERT_TRUE(exchange->waitUntilSent(20s));

    const Bytes got = monitor->readUntilQuiet();
    EXPECT_LT(got.size(), kEvents * 8u);
    EXPECT_EQ(got.size() % 8, 0u) << "an event already on the line is finished";
    EXPECT_EQ(exchange->bytesSent(), got.size());
}

TEST_F(ExchangeLine, LineRateTakesTheTimeOfTheLine)
{
    open(Pacing::LineRate);
    const Bytes block(96, 0x20);
    const auto start = SteadyClock::now();
    exchange->sendRaw(block);
    ASSERT_TRUE(exchange->waitUntilSent(20s));
    const auto took = SteadyClock::now() - start;

    // 95 byte times after the first byte: 99 ms; allow for a coarse clock.
    EXPECT_GE(took, 90ms);
    EXPECT_EQ(exchange->bytesSent(), block.size());
    EXPECT_EQ(monitor->read(block.size()), block);
}

TEST_F(ExchangeLine, FifoKeepsTheRateButHandsOverInGroups)
{
    open(Pacing::Fifo);
    const Bytes block(96, 0x5A);
    const auto start = SteadyClock::now();
    exchange->sendRaw(block);
    // Read as soon as anything arrives: a group comes in one piece (a slow reader may
    // find two together, never a piece of one), where byte by byte a quick reader takes
    // one byte a read.
    Bytes got;
    int reads = 0;
    while (got.size() < block.size()) {
        pollfd p{monitor->fd(), POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 10000), 0) << "nothing arrived";
        std::uint8_t buffer[256];
        const ssize_t n = ::read(monitor->fd(), buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        got.insert(got.end(), buffer, buffer + n);
        ++reads;
    }
    const auto took = SteadyClock::now() - start;
    EXPECT_EQ(got, block);
    EXPECT_LE(reads, 96 / kFifoBytes);
    // The line's own time for 96 bytes, as at line rate.
    EXPECT_GE(took, 90ms);
}

TEST_F(ExchangeLine, FloodKeepsBytesWhileNobodyReads)
{
    // Far more than the pty buffers: the writer meets a full line and must keep the rest.
    Bytes block(200'000);
    std::uint32_t x = 12345;
    for (auto &b : block)
        b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);

    exchange->sendRaw(block);
    ASSERT_FALSE(exchange->waitUntilSent(200ms));
    EXPECT_GT(exchange->pendingBytes(), 0u);

    EXPECT_EQ(monitor->read(block.size(), 60s), block);
    EXPECT_TRUE(exchange->waitUntilSent(10s));
    EXPECT_EQ(exchange->bytesSent(), block.size());
}

TEST_F(ExchangeLine, ClosesWithBytesStillQueued)
{
    exchange->sendRaw(Bytes(200'000, 0x55));
    ASSERT_FALSE(exchange->waitUntilSent(100ms));
    exchange.reset(); // must neither hang nor crash with the line full
}

TEST_F(ExchangeLine, DeliveredOnlyOnceTheMonitorHasRead)
{
    exchange->sendRaw({1, 2, 3, 4, 5});
    pollfd readable{monitor->fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 10000), 1);
    EXPECT_FALSE(exchange->waitUntilDelivered(200ms));
    EXPECT_EQ(monitor->read(5).size(), 5u);
    EXPECT_TRUE(exchange->waitUntilDelivered(10s));
}

TEST_F(ExchangeLine, StampsReceivedBytesAsTheyArrive)
{
    monitor->write({0x03, 0xDD, 0x00, 0x69});
    ASSERT_TRUE(exchange->waitForReceived(4, 10s));
    std::this_thread::sleep_for(300ms);
    monitor->write({0x83, 0x4F, 0x52, 0x44});
    ASSERT_TRUE(exchange->waitForReceived(8, 10s));

    const auto got = exchange->received();
    ASSERT_EQ(got.size(), 8u);
    for (std::size_t i = 1; i < got.size(); ++i)
        EXPECT_LE(got[i - 1].at, got[i].at);
    EXPECT_GE(got[4].at - got[3].at, 250ms);

    EXPECT_EQ(exchange->receivedFrom(6).size(), 2u);
    EXPECT_EQ(exchange->receivedFrom(6)[0].value, 0x52);
    exchange->clearReceived();
    EXPECT_TRUE(exchange->received().empty());
    monitor->write({0x42});
    ASSERT_TRUE(exchange->waitForReceived(1, 10s));
    EXPECT_EQ(exchange->receivedBytes(), Bytes{0x42});
}

// A reader marks the line for its exclusive use and locks it, as the monitor does.
class ExclusiveReader {
public:
    explicit ExclusiveReader(const std::string &path) : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        EXPECT_GE(m_fd, 0);
        EXPECT_EQ(::ioctl(m_fd, TIOCEXCL), 0);
        EXPECT_EQ(::flock(m_fd, LOCK_EX | LOCK_NB), 0);
    }
    // Ended as a SIGKILL ends it: the descriptor goes, the mark stays.
    ~ExclusiveReader() { ::close(m_fd); }

private:
    int m_fd;
};

// The mark can be read (Linux 3.8 on; qemu's user-mode emulation does not pass the
// request on).
bool markReadable(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int exclusive = -1;
    const bool readable = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    ::close(fd);
    return readable;
}

bool markedExclusive(const std::string &path)
{
    // Root may open a line marked exclusive, so the mark is read, not tried.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int exclusive = -1;
    EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    ::close(fd);
    return exclusive != 0;
}

TEST_F(ExchangeLine, ReleasesTheExclusiveUseOfAReaderThatIsGoneOnly)
{
    monitor.reset();
    if (!markReadable(exchange->devicePath()))
        GTEST_SKIP() << "this system does not tell whether a terminal is marked for exclusive use";
    auto reader = std::make_unique<ExclusiveReader>(exchange->devicePath());
    ASSERT_TRUE(markedExclusive(exchange->devicePath()));
    EXPECT_FALSE(exchange->releaseAbandonedExclusiveUse()) << "the reader still holds the line";
    EXPECT_TRUE(markedExclusive(exchange->devicePath()));

    reader.reset();
    ASSERT_TRUE(markedExclusive(exchange->devicePath())) << "the kernel keeps the mark while the pty lives";
    EXPECT_TRUE(exchange->releaseAbandonedExclusiveUse());
    EXPECT_FALSE(markedExclusive(exchange->devicePath()));
    EXPECT_FALSE(exchange->releaseAbandonedExclusiveUse()) << "nothing left to release";
}

TEST(ExchangeOnADevice, TalksOverAnExistingTerminal)
{
    // A pty of the test's own stands in for a serial cable: the exchange attaches to its
    // slave, the monitor sits on the master.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    MonitorEnd monitor = MonitorEnd::adopt(master);
    const std::string slave = ::ptsname(master);

    Options options;
    options.pacing = Pacing::Flood;
    auto exchange = Exchange::attach(slave, options);
    EXPECT_EQ(exchange->devicePath(), slave);

    monitor.switchToDiagMode(options.accessCode);
    ASSERT_TRUE(exchange->waitForDiagMode(true, 10s));
    ASSERT_TRUE(exchange->sendEvent(frames::hook(5, 1)));
    exchange->sendRaw({0x00, 0x0D, 0x0A, 0x20});
    Bytes expected = frames::hook(5, 1);
    expected.insert(expected.end(), {0x00, 0x0D, 0x0A, 0x20});
    EXPECT_EQ(monitor.read(expected.size()), expected);
}

TEST(ExchangeOnADevice, RefusesADeviceThatIsNotThere)
{
    EXPECT_THROW(Exchange::attach("/nonexistent/tty"), std::system_error);
}

} // namespace
