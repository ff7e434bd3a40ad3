/*
 * Drives a link's switch into and out of diagnostic mode against a simulated exchange and checks
 * the bytes on the line, the pause between them and the mode reached. Each case sets its
 * parameters first, brings the exchange into the starting mode, clears what was recorded and only
 * then runs the switch under test. A last test goes the other way: an event sent by the exchange
 * must reach the link's receive buffer unchanged.
 */
#include "LinkFixture.h"

namespace {

struct SwitchCase {
    const char *name;
    bool toDiag;
    const char *accessCode;
    QByteArray first;
    // Both commands are four bytes long; the timing check below relies on that split.
    QByteArray second;
    bool diagAfter;
};

class ModeSwitching : public LinkFixture, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(ModeSwitching, SendsBothCommandsWithThePauseBetween)
{
    const SwitchCase &c = GetParam();
    reconfigure(link, [&](LinkParams &p) {
        p.DiagAccessCode = c.accessCode;
        // Together with the fixed 0.2 s this makes the expected pause 0.7 s.
        p.WriteDelay = 0.5f;
    });
    if (!c.toDiag) {
        stepsOf([&] { link.SwitchToDiagMode(); });
        // The exchange must have switched before its record is cleared, or late bytes of this
        // first switch would count as the tested one.
        ASSERT_TRUE(exchange->waitForDiagMode(true, 5s));
        exchange->clearReceived();
    }
    // Event frames waiting when the switch starts are thrown away.
    if (link.serial().PortOpen())
        exchangeSends(QByteArray::fromHex("03DD040183000100"));

    stepsOf([&] { c.toDiag ? link.SwitchToDiagMode() : link.SwitchToNormalMode(); });

    ASSERT_TRUE(exchange->waitForReceived(8, 5s));
    const auto got = exchange->received();
    EXPECT_EQ(lineBytes().toHex(), (c.first + c.second).toHex());
    // got[3] is the last byte of the first command and got[4] the first of the second. With 0.5 s
    // the lower bound is 0.69 s; a delay of 0.05 s gives 0.25 s and one of 5 s gives 5.2 s, so
    // both fall outside.
    const auto pause = std::chrono::duration<double>(got[4].at - got[3].at).count();
    // 0.2 s plus the write delay; a delay ten times too long or too short is caught.
    EXPECT_GE(pause, 0.2 + link.params().WriteDelay - 0.01);
    EXPECT_LT(pause, 3.0);
    EXPECT_TRUE(exchange->waitForDiagMode(c.diagAfter, 5s));
    EXPECT_EQ(exchange->inDiagMode(), c.diagAfter);
    EXPECT_EQ(link.serial().InBufferCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, ModeSwitching,
    ::testing::Values(SwitchCase{"IntoDiagnosticFromClosedPort", true, "4F5244", QByteArray::fromHex("03DD0069"),
                                 QByteArray::fromHex("834F5244"), true},
                      SwitchCase{"WrongAccessCodeLeavesItSilent", true, "123456", QByteArray::fromHex("03DD0069"),
                                 QByteArray::fromHex("83123456"), false},
                      SwitchCase{"BackToNormal", false, "4F5244", QByteArray::fromHex("03DD0100"),
                                 QByteArray::fromHex("83000000"), false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LinkFixture, InDiagnosticModeTheExchangeReportsEvents)
{
    stepsOf([&] { link.SwitchToDiagMode(); });
    ASSERT_TRUE(exchange->waitForDiagMode(true, 5s));
    // Row 3 and state 1 come back as the fourth and seventh bytes of the 8-byte frame checked
    // below.
    ASSERT_TRUE(exchange->sendEvent(ordelsim::frames::hook(3, 1)));
    ASSERT_TRUE(exchange->waitUntilSent(5s));
    ASSERT_EQ(waitUntilWaiting(link.serial(), 8), 8);
    ASSERT_EQ(readCommPort(8), 8);
    EXPECT_EQ(link.lastReceived().toHex(), "03dd040383000100");
    EXPECT_EQ(link.ReceiveBuffer().left(8).toHex(), "03dd040383000100");
}

} // namespace
