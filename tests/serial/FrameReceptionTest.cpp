#include "LinkFixture.h"

#include "DaverurError.h"

namespace {

class FrameReception : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        link.OpenPort();
    }

    // What the monitor does each tick: read every complete group waiting, then split.
    qint16 readAndSplit()
    {
        const int waiting = link.keptByteCount() + link.serial().InBufferCount();
        const int complete = waiting - waiting % 4;
        if (complete > 0)
            link.ReadCommPort(static_cast<qint16>(complete));
        return link.ordel2pc();
    }

    QByteArray cells(int from, int count) const
    {
        QByteArray out;
        for (int i = from; i < from + count; ++i)
            out.append(static_cast<char>(link.FrameCells().at(i)));
        return out;
    }
};

TEST_F(FrameReception, ZeroCountReadsNothingAndKeepsTheBuffer)
{
    exchangeSends(QByteArray::fromHex("03DD0402"));
    ASSERT_EQ(link.ReadCommPort(4), 4);
    EXPECT_EQ(link.ReadCommPort(0), 0);
    EXPECT_EQ(link.ReadCommPort(-3), 0);
    EXPECT_EQ(link.ReceiveBuffer().left(4).toHex(), "03dd0402");
}

TEST_F(FrameReception, EightBytesGiveTwoGroupsAndBlanksBehind)
{
    exchangeSends(QByteArray::fromHex("03DD040283000100"));
    EXPECT_EQ(link.ReadCommPort(8), 8);
    EXPECT_EQ(link.ReceiveBuffer().size(), 2048);
    EXPECT_EQ(link.ReceiveBuffer().left(8).toHex(), "03dd040283000100");
    EXPECT_EQ(link.ReceiveBuffer().mid(8), QByteArray(2040, ' '));
    EXPECT_EQ(link.ordel2pc(), 2);
    EXPECT_EQ(cells(1, 8).toHex(), "03dd040283000100");
    for (int i = 9; i <= 2048; ++i)
        ASSERT_EQ(link.FrameCells().at(i), 0) << "cell " << i;
    EXPECT_EQ(link.FrameCells().at(0), 0);
}

TEST_F(FrameReception, ZeroAndBlankAreDataEvenAtTheEnd)
{
    // A last frame ending in 32 is data, not the buffer's padding.
    exchangeSends(QByteArray::fromHex("0320002003DD0420"));
    ASSERT_EQ(link.ReadCommPort(8), 8);
    EXPECT_EQ(link.ordel2pc(), 2);
    EXPECT_EQ(cells(1, 8).toHex(), "0320002003dd0420");
}

TEST_F(FrameReception, MoreThanAskedIsReadAndTheIncompleteRestKept)
{
    exchangeSends(QByteArray::fromHex("03DD04028300010003DD"));
    EXPECT_EQ(link.ReadCommPort(8), 8);
    EXPECT_EQ(link.serial().InBufferCount(), 0);
    EXPECT_EQ(link.ordel2pc(), 2);
    EXPECT_EQ(link.keptByteCount(), 2);
}

TEST_F(FrameReception, AFrameSplitOverTwoReadsArrivesWhole)
{
    exchangeSends(QByteArray::fromHex("03DD0402830001"));
    EXPECT_EQ(readAndSplit(), 1);
    EXPECT_EQ(cells(1, 4).toHex(), "03dd0402");
    EXPECT_EQ(link.keptByteCount(), 3);

    exchangeSends(QByteArray::fromHex("0003DD0603"));
    EXPECT_EQ(readAndSplit(), 2);
    EXPECT_EQ(cells(1, 8).toHex(), "8300010003dd0603");
    EXPECT_EQ(link.keptByteCount(), 0);
}

TEST_F(FrameReception, KeptBytesCountTowardsACompleteGroup)
{
    exchangeSends(QByteArray::fromHex("03DD04"));
    EXPECT_EQ(readAndSplit(), 0) << "three bytes are no group yet";
    exchangeSends(QByteArray::fromHex("02"));
    // Nothing was read: the three wait at the port with the fourth behind them.
    EXPECT_EQ(readAndSplit(), 1);
    EXPECT_EQ(cells(1, 4).toHex(), "03dd0402");
}

TEST_F(FrameReception, ACommandDropsKeptBytesSoTheStreamRealigns)
{
    exchangeSends(QByteArray::fromHex("03DD040283"));
    EXPECT_EQ(readAndSplit(), 1);
    EXPECT_EQ(link.keptByteCount(), 1);
    link.befehlt2ordel("03DD0069", "", 0);
    EXPECT_EQ(link.keptByteCount(), 0);
    exchangeSends(QByteArray::fromHex("03DD0405"));
    EXPECT_EQ(readAndSplit(), 1);
    EXPECT_EQ(cells(1, 4).toHex(), "03dd0405");
}

TEST_F(FrameReception, OpeningAgainDropsKeptBytes)
{
    exchangeSends(QByteArray::fromHex("03DD040283"));
    readAndSplit();
    ASSERT_EQ(link.keptByteCount(), 1);
    link.ClosePort();
    link.OpenPort();
    EXPECT_EQ(link.keptByteCount(), 0);
}

TEST_F(FrameReception, KeepBackHoldsTheLastGroupInFrontOfTheRest)
{
    exchangeSends(QByteArray::fromHex("03DD040103DD040283"));
    EXPECT_EQ(readAndSplit(), 2);
    link.keepBack(4);
    EXPECT_EQ(link.keptByteCount(), 5);
    exchangeSends(QByteArray::fromHex("000100"));
    EXPECT_EQ(readAndSplit(), 2);
    EXPECT_EQ(cells(1, 8).toHex(), "03dd040283000100");
}

TEST_F(FrameReception, AFullBufferIsFilledAndTheRestWaits)
{
    QByteArray lots;
    for (int i = 0; i < 2060; ++i)
        lots.append(static_cast<char>(i % 251));
    exchangeSends(lots);
    EXPECT_EQ(link.ReadCommPort(2060 - 2060 % 4), 2060 - 2060 % 4);
    EXPECT_EQ(link.receivedLength(), 2048);
    EXPECT_EQ(link.ordel2pc(), 512);
    EXPECT_EQ(cells(1, 2048), lots.left(2048));
    // Nothing is lost: what did not fit is read next time.
    EXPECT_EQ(link.serial().InBufferCount(), 12);
    EXPECT_EQ(readAndSplit(), 3);
    EXPECT_EQ(cells(1, 12), lots.mid(2048));
}

TEST_F(FrameReception, TheWaitDeliversWindowEvents)
{
    bool delivered = false;
    QTimer::singleShot(50, [&] {
        delivered = true;
        exchange->sendRaw({0x03, 0xDD, 0x06, 0x00});
    });
    EXPECT_EQ(link.ReadCommPort(4), 4);
    EXPECT_TRUE(delivered);
    EXPECT_FALSE(link.tools().Timer0.isActive());
    EXPECT_TRUE(prompts.messages.empty());
}

class FrameReceptionTimeout : public FrameReception, public ::testing::WithParamInterface<int> {};

TEST_P(FrameReceptionTimeout, NothingArrivingDumpsAndReportsInTheLanguage)
{
    link.params.LanguageOffset = static_cast<qint16>(GetParam());
    exchangeSends(QByteArray::fromHex("03DD0402"));
    link.ReadCommPort(4);
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(link.ReadCommPort(4), 0);
    // Five ticks of the 600 ms timer.
    EXPECT_GE(took.elapsed(), 2900);
    EXPECT_FALSE(link.tools().Timer0.isActive());
    EXPECT_EQ(link.ReceiveBuffer(), QByteArray(2048, ' '));
    EXPECT_EQ(dir.read("serial.dmp"), SerialLink::dumpBlock(QByteArray(2048, ' ')));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].title, "Brelmo");
    EXPECT_EQ(prompts.messages[0].style, 32);
    EXPECT_EQ(prompts.messages[0].text,
              GetParam() == 0 ? "Ein Feher ist in folgendem Modul aufgetreten: ReadCommPort\r\n"
                                "Soll ein dump zu Auswertung geschrieben werden (serial.dmp) ?"
                              : "An Error occured in Modul :ReadCommPort\r\n"
                                "Do you want to write a dump (serial.dmp) for further analyses ?");
}

INSTANTIATE_TEST_SUITE_P(Languages, FrameReceptionTimeout, ::testing::Values(0, 500),
                         [](const auto &info) { return info.param == 0 ? "German" : "English"; });

struct ShortAnswer {
    const char *name;
    QByteArray bytes;
    QByteArray bufferAfter; // left part of ReceiveBuffer afterwards
};

class FrameReceptionShortAnswer : public FrameReception, public ::testing::WithParamInterface<ShortAnswer> {};

TEST_P(FrameReceptionShortAnswer, TimesOutWithoutAMessage)
{
    exchangeSends(QByteArray::fromHex("0A0B0C0D"));
    ASSERT_EQ(link.ReadCommPort(4), 4);
    exchangeSends(GetParam().bytes);
    EXPECT_EQ(link.ReadCommPort(8), 0);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_FALSE(QFile::exists(dir.file("serial.dmp")));
    EXPECT_EQ(link.ReceiveBuffer().left(4).toHex(), GetParam().bufferAfter.toHex());
}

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
    EXPECT_THROW(link.ReadCommPort(4), DaverurError);
    EXPECT_FALSE(link.tools().Timer0.isActive());
}

TEST_F(FrameReception, APortTakenAwayInsideTheWaitEndsItQuietly)
{
    QTimer::singleShot(20, [this] { link.ClosePort(); });
    exchangeSends(QByteArray::fromHex("03DD0402830001"));
    EXPECT_EQ(link.ReadCommPort(8), 0);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(link.ordel2pc(), 0) << "an abandoned read leaves nothing to decode";
}

} // namespace
