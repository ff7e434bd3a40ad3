/*
 * Checks how the link takes bytes in over a pseudo-terminal: reads that wait for a given count,
 * reads that take whatever is there, and the steps that keep waiting input before they send or
 * close. Each test starts with an open port, puts bytes on the line with exchangeSends, and then
 * compares the returned count with the receive buffer, lastReceived and the reports. Waiting reads
 * need the event loop, so they go through readCommPort or stepsOf.
 */
#include "LinkFixture.h"

#include "DumpFile.h"

namespace {

class FrameReception : public LinkFixture {
protected:
    void SetUp() override
    {
        // The base comes first: it creates the exchange and gives the link the device path that
        // OpenPort needs.
        LinkFixture::SetUp();
        link.OpenPort();
    }
};

TEST_F(FrameReception, ZeroCountReadsNothingAndKeepsTheBuffer)
{
    exchangeSends(QByteArray::fromHex("03DD0402"));
    // Fills the buffer with known bytes, so that the reads of zero and of a negative count can be
    // seen to leave it alone.
    ASSERT_EQ(readCommPort(4), 4);
    EXPECT_EQ(readCommPort(0), 0);
    EXPECT_EQ(readCommPort(-3), 0);
    EXPECT_EQ(link.ReceiveBuffer().left(4).toHex(), "03dd0402");
    EXPECT_EQ(link.lastReceived().toHex(), "03dd0402");
}

TEST_F(FrameReception, EightBytesAndBlanksBehindForTheDump)
{
    exchangeSends(QByteArray::fromHex("03DD040283000100"));
    EXPECT_EQ(readCommPort(8), 8);
    // The buffer keeps its full size whatever was read: 8 bytes of data and 2040 blanks.
    EXPECT_EQ(link.ReceiveBuffer().size(), 2048);
    EXPECT_EQ(link.ReceiveBuffer().left(8).toHex(), "03dd040283000100");
    EXPECT_EQ(link.ReceiveBuffer().mid(8), QByteArray(2040, ' '));
    EXPECT_EQ(link.lastReceived().toHex(), "03dd040283000100");
}

TEST_F(FrameReception, ZeroAndBlankAreDataEvenAtTheEnd)
{
    // A last byte of 32 is data, not the buffer's padding.
    exchangeSends(QByteArray::fromHex("0320002003DD0420"));
    ASSERT_EQ(readCommPort(8), 8);
    // The length has to come from the count read; trimming blanks off the buffer would lose the
    // final 20.
    EXPECT_EQ(link.lastReceived().toHex(), "0320002003dd0420");
}

TEST_F(FrameReception, MoreThanAskedIsReadWhole)
{
    // Ten bytes for a read that asks for eight: the count returned is the one asked for, while
    // lastReceived holds all ten.
    exchangeSends(QByteArray::fromHex("03DD04028300010003DD"));
    EXPECT_EQ(readCommPort(8), 8);
    EXPECT_EQ(link.serial().InBufferCount(), 0);
    EXPECT_EQ(link.lastReceived().toHex(), "03dd04028300010003dd");
}

// The monitor's read takes every waiting byte, however few, so a stray byte or an
// incomplete frame never stays behind at the port.
class ReadWaiting : public FrameReception, public ::testing::WithParamInterface<const char *> {};

TEST_P(ReadWaiting, TakesEveryWaitingByte)
{
    const QByteArray bytes = QByteArray::fromHex(GetParam());
    exchangeSends(bytes);
    EXPECT_EQ(link.readWaiting().bytes.toHex(), bytes.toHex());
    EXPECT_EQ(link.serial().InBufferCount(), 0);
    // A second read finds nothing, so the first neither left bytes behind nor kept them for
    // another handover.
    EXPECT_TRUE(link.readWaiting().bytes.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Counts, ReadWaiting, ::testing::Values("AA", "03DD", "03DD04", "03DD0402", "03DD04028300010003"),
                         [](const auto &info) { return std::string(info.param); });

TEST_F(FrameReception, AFullBufferIsFilledAndTheRestWaits)
{
    QByteArray lots;
    // The values repeat every 251 bytes, so the rest starts with 2048 % 251 = 40 and not with 0; a
    // read that began again at the front would show.
    for (int i = 0; i < 2060; ++i)
        lots.append(static_cast<char>(i % 251));
    exchangeSends(lots);
    EXPECT_EQ(link.readWaiting().bytes, lots.left(2048));
    EXPECT_EQ(link.ReceiveBuffer(), lots.left(2048)) << "a full buffer has no blanks";
    // Nothing is lost: what did not fit is read next time.
    EXPECT_EQ(link.serial().InBufferCount(), 12);
    // The 12 bytes beyond the 2048 that fit.
    EXPECT_EQ(link.readWaiting().bytes, lots.mid(2048));
}

// Steps that would throw input away keep it for the caller first.
using HandingOver = FrameReception;

TEST_F(HandingOver, ACommandTakesInWhatWaitedBeforeItIsSent)
{
    exchangeSends(QByteArray::fromHex("03DD040283"));
    link.befehlt2ordel("03DD0069", "", 0);
    // No event loop has run since the command, so the input is taken in during the call itself and
    // not in a later step.
    EXPECT_EQ(link.takeDrained().toHex(), "03dd040283");
    EXPECT_EQ(link.serial().InBufferCount(), 0);
    ASSERT_TRUE(exchange->waitForReceived(4, 5s));
    EXPECT_EQ(lineBytes().toHex(), "03dd0069");
}

TEST_F(HandingOver, ClosingTakesInWhatWaited)
{
    exchangeSends(QByteArray::fromHex("03DD0401830001"));
    link.ClosePort();
    EXPECT_FALSE(link.serial().PortOpen());
    // What was kept outlives the port and can still be fetched after the close.
    EXPECT_EQ(link.takeDrained().toHex(), "03dd0401830001");
}

TEST_F(HandingOver, ReopeningTakesInWhatWaitedBeforeTheClose)
{
    reconfigure(link, [&](LinkParams &p) { p.ReadDelay = 0.0f; });
    exchangeSends(QByteArray::fromHex("03DD040183000000"));
    stepsOf([&] { link.ReopenPort(); });
    EXPECT_TRUE(link.serial().PortOpen());
    // Only the first eight bytes are compared, so anything read after them does not matter here.
    EXPECT_EQ(link.takeDrained().left(8).toHex(), "03dd040183000000");
}

// Kept bytes are handed over once, before what the next read brings.
TEST_F(HandingOver, WhatWasKeptComesOnceAndFirst)
{
    exchangeSends(QByteArray::fromHex("03DD0402"));
    link.befehlt2ordel("03DD0069", "", 0);
    exchangeSends(QByteArray::fromHex("83000100"));
    // The four bytes kept by the command and the four that came after it arrive as one piece, in
    // the order of the line. That empties the store, so takeDrained then has nothing.
    EXPECT_EQ(link.readWaiting().bytes.toHex(), "03dd040283000100");
    EXPECT_TRUE(link.takeDrained().isEmpty());
    EXPECT_TRUE(link.readWaiting().bytes.isEmpty());
}

TEST_F(FrameReception, TheWaitDeliversWindowEvents)
{
    bool delivered = false;
    // The answer itself hangs on this timer: a read that held up the event loop would never get
    // its four bytes and would return 0.
    QTimer::singleShot(50, [&] {
        delivered = true;
        exchange->sendRaw({0x03, 0xDD, 0x06, 0x00});
    });
    EXPECT_EQ(readCommPort(4), 4);
    EXPECT_TRUE(delivered);
    EXPECT_FALSE(link.stepTimer().isActive());
    EXPECT_TRUE(reports.empty());
}

class FrameReceptionTimeout : public FrameReception, public ::testing::WithParamInterface<int> {};

TEST_P(FrameReceptionTimeout, NothingArrivingDumpsAndReports)
{
    // Both language offsets must give the same dump and the same reported name.
    reconfigure(link, [&](LinkParams &p) { p.LanguageOffset = static_cast<qint16>(GetParam()); });
    exchangeSends(QByteArray::fromHex("03DD0402"));
    // Leaves four bytes in the buffer, so that the blanks found after the timeout show it was
    // cleared.
    readCommPort(4);
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(readCommPort(4), 0);
    // Five ticks of the 600 ms timer; a timer ten times off either way is caught.
    EXPECT_GE(took.elapsed(), 2900);
    EXPECT_LT(took.elapsed(), 15000);
    EXPECT_FALSE(link.stepTimer().isActive());
    EXPECT_EQ(link.ReceiveBuffer(), QByteArray(2048, ' '));
    EXPECT_EQ(dir.read("serial.dmp"), DumpFile::block(QByteArray(2048, ' ')));
    EXPECT_EQ(reports.communicationFailures, QStringList{"ReadCommPort"});
}

INSTANTIATE_TEST_SUITE_P(Languages, FrameReceptionTimeout, ::testing::Values(0, 500),
                         [](const auto &info) { return info.param == 0 ? "German" : "English"; });

struct ShortAnswer {
    const char *name;
    QByteArray bytes;
    QByteArray bufferAfter; // left part of ReceiveBuffer afterwards
};

class FrameReceptionShortAnswer : public FrameReception, public ::testing::WithParamInterface<ShortAnswer> {};

// Some bytes came, but fewer than the eight asked for: the read still returns 0, yet unlike
// complete silence it writes no dump and reports nothing.
TEST_P(FrameReceptionShortAnswer, TimesOutWithoutAMessage)
{
    // A known content for the buffer, which tells an untouched buffer from one that was
    // overwritten.
    exchangeSends(QByteArray::fromHex("0A0B0C0D"));
    ASSERT_EQ(readCommPort(4), 4);
    exchangeSends(GetParam().bytes);
    EXPECT_EQ(readCommPort(8), 0);
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(QFile::exists(dir.file("serial.dmp")));
    EXPECT_EQ(link.ReceiveBuffer().left(4).toHex(), GetParam().bufferAfter.toHex());
}

// The last two rows differ only in their second byte: 13 hex, which is 19, leaves the buffer as it
// was, while DD leads to the second read and its blanks.
INSTANTIATE_TEST_SUITE_P(
    Branches, FrameReceptionShortAnswer,
    ::testing::Values(
        // Buffer unchanged.
        ShortAnswer{"OneCharacter", QByteArray::fromHex("83"), QByteArray::fromHex("0A0B0C0D")},
        ShortAnswer{"Code19", QByteArray::fromHex("831300"), QByteArray::fromHex("0A0B0C0D")},
        // The second read, empty here, is stored.
        ShortAnswer{"OtherwiseTheSecondRead", QByteArray::fromHex("83DD00"), QByteArray("    ")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FrameReception, AClosedPortFailsThroughToTheCaller)
{
    link.ClosePort();
    // Calls the link through stepsOf because readCommPort would return only the count and lose the
    // error.
    EXPECT_EQ(stepsOf([&] { link.ReadCommPort(4); }), SerialLink::Error::PortFailed);
    EXPECT_FALSE(link.stepTimer().isActive());
}

TEST_F(FrameReception, APortTakenAwayInsideTheWaitEndsItQuietly)
{
    // The timer fires only when the event loop runs, which is inside readCommPort; seven of eight
    // bytes keep that read waiting until the port is closed under it.
    QTimer::singleShot(20, [this] { link.ClosePort(); });
    exchangeSends(QByteArray::fromHex("03DD0402830001"));
    EXPECT_EQ(readCommPort(8), 0);
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(link.lastReceived().isEmpty()) << "an abandoned read leaves nothing to decode";
}

} // namespace
