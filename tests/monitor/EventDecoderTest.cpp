#include "EventDecoder.h"

#include <gtest/gtest.h>

namespace EventDecoder {
void PrintTo(const Event &e, std::ostream *os)
{
    *os << "{type " << e.type << ", p " << e.parameter << ", v1 " << e.v1 << ", v2 " << e.v2 << "}";
}
} // namespace EventDecoder

namespace {

using EventDecoder::Event;

SerialLink::Cells cellsOf(const QByteArray &bytes)
{
    SerialLink::Cells cells{};
    for (int i = 0; i < bytes.size(); ++i)
        cells[static_cast<std::size_t>(i + 1)] = static_cast<quint8>(bytes[i]);
    return cells;
}

struct DecodeCase {
    const char *wire; // hex, also the row's name
    std::vector<Event> events;
    bool waits;
};

class DecodeGroups : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeGroups, FindsTheEventsOfARead)
{
    const QByteArray bytes = QByteArray::fromHex(GetParam().wire);
    const auto decoded = EventDecoder::decodeGroups(cellsOf(bytes), static_cast<int>(bytes.size() / 4));
    EXPECT_EQ(decoded.events, GetParam().events);
    EXPECT_EQ(decoded.lastHeaderWaitsForData, GetParam().waits);
}

INSTANTIATE_TEST_SUITE_P(
    Wire, DecodeGroups,
    ::testing::Values(
        DecodeCase{"03DD040200000100", {{4, 2, 0, 1}}, false},
        DecodeCase{"03DD040283000100", {{4, 2, 0, 1}}, false},
        DecodeCase{"03DD020383050100", {{2, 3, 5, 1}}, false},
        DecodeCase{"03DD060083000700", {{6, 0, 0, 7}}, false},
        // Two events back to back, then noise that is passed over.
        DecodeCase{"03DD040183000100" "03DD060183000A00" "FF03DD01", {{4, 1, 0, 1}, {6, 1, 0, 10}}, false},
        // Type 3 and unknown types are reported without a data group of their own.
        DecodeCase{"03DD0307", {{3, 7, 0, 0}}, false},
        DecodeCase{"03DD09018300000003DD0500", {{9, 1, 0, 0}, {5, 0, 0, 0}}, false},
        // The data group has not arrived yet: not decoded with zero data.
        DecodeCase{"03DD0402", {}, true},
        DecodeCase{"03DD040183000100" "03DD0602", {{4, 1, 0, 1}}, true},
        // Only 03 DD starts an event.
        DecodeCase{"03DC040183000100", {}, false},
        DecodeCase{"04DD040183000100", {}, false},
        DecodeCase{"", {}, false}),
    [](const auto &info) { return info.param.wire[0] ? std::string(info.param.wire) : std::string("Nothing"); });

TEST(DecodeGroupsFullRead, FiveHundredTwelveGroupsAreAllVisited)
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes += QByteArray::fromHex("03DD0603") + QByteArray::fromHex("8300") + char(i % 10) + char(0);
    const auto decoded = EventDecoder::decodeGroups(cellsOf(bytes), 512);
    ASSERT_EQ(decoded.events.size(), 256u);
    EXPECT_EQ(decoded.events.back().v2, 255 % 10);
    EXPECT_FALSE(decoded.lastHeaderWaitsForData);
}

} // namespace
