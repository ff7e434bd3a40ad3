#include "FrameAssembler.h"

#include <gtest/gtest.h>

#include <random>

void PrintTo(const ExchangeEvent &e, std::ostream *os)
{
    *os << "{type " << e.type << ", p " << e.parameter << ", v1 " << e.v1 << ", v2 " << e.v2 << "}";
}

namespace {

ExchangeEvent ev(int type, int parameter, int v1, int v2)
{
    return {type, parameter, v1, v2, {}};
}

struct WireCase {
    const char *name;
    const char *wire; // hex
    std::vector<ExchangeEvent> events;
    int pending;    // bytes held for a message still incomplete
    int noise;      // bytes passed over
};

class AssembleOneRead : public ::testing::TestWithParam<WireCase> {};

TEST_P(AssembleOneRead, FindsTheMessagesAndPassesOverTheRest)
{
    FrameAssembler assembler;
    const FrameAssembler::Output out = assembler.feed(QByteArray::fromHex(GetParam().wire));
    EXPECT_EQ(out.events, GetParam().events);
    EXPECT_EQ(assembler.pendingBytes(), GetParam().pending);
    EXPECT_EQ(out.noiseBytes, GetParam().noise);
}

INSTANTIATE_TEST_SUITE_P(
    Wire, AssembleOneRead,
    ::testing::Values(
        WireCase{"Hook", "03DD040283000100", {ev(4, 2, 0, 1)}, 0, 0},
        WireCase{"HookWithTwoValidBytes", "03DD040282000100", {ev(4, 2, 0, 1)}, 0, 0},
        // The frame after a header must be a last frame (80 + n); anything else is noise.
        WireCase{"DataGroupWithoutLastFrameHeader", "03DD040200000100", {}, 0, 8},
        WireCase{"Attach", "03DD020383050100", {ev(2, 3, 5, 1)}, 0, 0},
        WireCase{"Digit", "03DD060083000700", {ev(6, 0, 0, 7)}, 0, 0},
        // Bytes 0 and 32 are data like any other, also at the very end.
        WireCase{"ZeroAndBlankAtTheEnd", "03DD042083200020", {ev(4, 0x20, 0x20, 0)}, 0, 0},
        WireCase{"TwoBackToBackThenAStrayHeader", "03DD040183000100" "03DD060183000A00" "FF03DD01",
                 {ev(4, 1, 0, 1), ev(6, 1, 0, 10)}, 3, 1},
        // Types without data are reported at their header; a last frame after them is theirs.
        WireCase{"TypeThreeAlone", "03DD0307", {ev(3, 7, 0, 0)}, 0, 0},
        WireCase{"TypeThreeWithItsLastFrame", "03DD030783010200" "03DD040183000100", {ev(3, 7, 0, 0), ev(4, 1, 0, 1)}, 0, 0},
        WireCase{"UnknownTypes", "03DD09018300000003DD0500", {ev(9, 1, 0, 0), ev(5, 0, 0, 0)}, 0, 0},
        // The data frame has not arrived yet: held, not decoded with zero data.
        WireCase{"HeaderWaitingForData", "03DD0402", {}, 4, 0},
        WireCase{"DataFrameHalfThere", "03DD04028300", {}, 6, 0},
        WireCase{"ThreeBytesOfAHeader", "03DD04", {}, 3, 0},
        WireCase{"ALoneThreeMayBeginAMark", "FFFF03", {}, 1, 2},
        // Only 03 DD starts a message.
        WireCase{"NotTheMark", "03DC040183000100", {}, 0, 8},
        WireCase{"NotAHeader", "04DD040183000100", {}, 0, 8},
        // Noise between messages at any offset costs nothing.
        WireCase{"OneStrayByteBefore", "AA03DD040183000100", {ev(4, 1, 0, 1)}, 0, 1},
        WireCase{"FiveStrayBytesBetween", "03DD040183000100" "0102030405" "03DD060183000A00",
                 {ev(4, 1, 0, 1), ev(6, 1, 0, 10)}, 0, 5},
        // A header whose data frame does not follow loses that message only.
        WireCase{"HeaderCutByTheNextMessage", "03DD0402" "03DD040383000100", {ev(4, 3, 0, 1)}, 0, 4},
        WireCase{"NoiseInsideAMessage", "03DD0402" "55" "83000100" "03DD040383000000", {ev(4, 3, 0, 0)}, 0, 9},
        // A mark that was noise swallowing the start of a real message: looking again from
        // its second byte still finds the real one.
        WireCase{"FalseMarkOverlappingARealOne", "03DD04" "03DD040283000100", {ev(4, 2, 0, 1)}, 0, 3},
        WireCase{"Nothing", "", {}, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AssembleAcrossReads, AMessageSplitAnywhereComesOutWhole)
{
    const QByteArray wire = QByteArray::fromHex("03DD040283000100" "03DD020483060100");
    for (int cut = 0; cut <= wire.size(); ++cut) {
        FrameAssembler assembler;
        std::vector<ExchangeEvent> events = assembler.feed(wire.left(cut)).events;
        const auto rest = assembler.feed(wire.mid(cut)).events;
        events.insert(events.end(), rest.begin(), rest.end());
        EXPECT_EQ(events, (std::vector<ExchangeEvent>{ev(4, 2, 0, 1), ev(2, 4, 6, 1)})) << "cut at " << cut;
        EXPECT_EQ(assembler.pendingBytes(), 0);
        EXPECT_EQ(assembler.noiseBytes(), 0);
    }
}

TEST(AssembleAcrossReads, AHeaderWaitsForItsDataHoweverLongTheLineRests)
{
    FrameAssembler assembler;
    EXPECT_TRUE(assembler.feed(QByteArray::fromHex("03DD0402")).events.empty());
    // Idle reads bring nothing; the header stays.
    EXPECT_TRUE(assembler.feed(QByteArray()).events.empty());
    EXPECT_TRUE(assembler.feed(QByteArray()).events.empty());
    EXPECT_EQ(assembler.feed(QByteArray::fromHex("83000100")).events, (std::vector<ExchangeEvent>{ev(4, 2, 0, 1)}));
}

TEST(AssembleAcrossReads, ResetDropsWhatCannotBeContinued)
{
    FrameAssembler assembler;
    assembler.feed(QByteArray::fromHex("03DD0402"));
    assembler.reset();
    EXPECT_EQ(assembler.pendingBytes(), 0);
    EXPECT_TRUE(assembler.feed(QByteArray::fromHex("83000100")).events.empty());
}

TEST(AssembleAcrossReads, TheWireOfEachEventIsKeptForTheDump)
{
    FrameAssembler assembler;
    const auto out = assembler.feed(QByteArray::fromHex("0103DD0402830001" "00"));
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0].wire.toHex(), "03dd040283000100");
}

TEST(AssembleAcrossReads, AFullReadOfFiveHundredTwelveFramesIsAllDecoded)
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes += QByteArray::fromHex("03DD0603") + QByteArray::fromHex("8300") + char(i % 10) + char(0);
    FrameAssembler assembler;
    const auto out = assembler.feed(bytes);
    ASSERT_EQ(out.events.size(), 256u);
    EXPECT_EQ(out.events.back().v2, 255 % 10);
    EXPECT_EQ(assembler.pendingBytes(), 0);
}

// Valid messages with random noise between them, cut into random reads: every message
// comes out. The noise is as a line's noise is assumed to be: it never forms 03 DD.
TEST(AssembleWithNoise, EveryMessageBetweenNoiseComesOut)
{
    for (unsigned seed = 1; seed <= 50; ++seed) {
        std::mt19937 random(seed);
        auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        QByteArray wire;
        std::vector<ExchangeEvent> sent;
        for (int m = 0; m < 40; ++m) {
            const int noise = below(6);
            for (int i = 0; i < noise; ++i) {
                char b = static_cast<char>(below(256));
                if (b == char(0xDD) && wire.endsWith('\x03'))
                    b = 0x55;
                wire.append(b);
            }
            const int types[] = {2, 4, 6};
            const ExchangeEvent e{types[below(3)], below(8), below(11), below(2), {}};
            wire += QByteArray::fromHex("03DD") + char(e.type) + char(e.parameter) + char(0x83) + char(e.v1)
                    + char(e.v2) + char(0);
            sent.push_back(e);
        }
        FrameAssembler assembler;
        std::vector<ExchangeEvent> got;
        for (qsizetype at = 0; at < wire.size();) {
            const qsizetype length = std::min<qsizetype>(1 + below(20), wire.size() - at);
            const auto out = assembler.feed(wire.mid(at, length));
            got.insert(got.end(), out.events.begin(), out.events.end());
            at += length;
        }
        ASSERT_EQ(got, sent) << "seed " << seed;
    }
}

} // namespace
