/*
 * Compares the messages built by the frames functions with fixed hex strings, and checks what the
 * hex and access code readers accept. The table drives one parameterised test: a case calls its
 * builder, and the result, as hex, must equal the text stored beside it. The plain tests after it
 * cover the limits of a byte, of hex text and of the access code.
 */
#include "OrdelExchange.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace ordelsim;

namespace {

struct FrameCase {
    // Since gtest allows only letters, digits and underscores in a test name, and no name twice in
    // a suite, this stays hex without blanks and differs from case to case.
    const char *wire; // also the name of the case
    std::function<Bytes()> build;
};

// gtest prints the parameter with this when a case fails; without it the message would show the
// raw bytes of the struct.
std::ostream &operator<<(std::ostream &out, const FrameCase &c)
{
    return out << c.wire;
}

class FrameBytes : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameBytes, AreTheWireBytes)
{
    EXPECT_EQ(toHex(GetParam().build()), GetParam().wire);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameBytes,
    ::testing::Values(
        // Hook: row in the header, the state in the third byte of the data group.
        FrameCase{"03DD040283000100", [] { return frames::hook(2, 1); }},
        FrameCase{"03DD040783000000", [] { return frames::hook(7, 0); }},
        FrameCase{"03DD020483070100", [] { return frames::attach(4, 7); }},
        FrameCase{"03DD020383050000", [] { return frames::release(3, 5); }},
        FrameCase{"03DD020283000200", [] { return frames::release(2, 0, 2); }},
        // Digits: new firmware in the third byte, old in the second; 0 travels as 10.
        FrameCase{"03DD060183000700", [] { return frames::digit(1, 7, false); }},
        FrameCase{"03DD060283070000", [] { return frames::digit(2, 7, true); }},
        FrameCase{"03DD060083000A00", [] { return frames::digit(0, 0, false); }},
        FrameCase{"03DD0600830A0000", [] { return frames::digit(0, 0, true); }},
        FrameCase{"03DD060083000C00", [] { return frames::digit(0, 12, false); }},
        FrameCase{"03DD03FF83FF0000", [] { return frames::event(3, 255, 255, 0); }},
        FrameCase{"03DD00698312AB00", [] { return frames::diagModeOn({0x12, 0xAB, 0x00}); }},
        FrameCase{"03DD010083000000", [] { return frames::diagModeOff(); }}),
    [](const ::testing::TestParamInfo<FrameCase> &info) { return std::string(info.param.wire); });

TEST(Frames, RefuseValuesThatDoNotFitInAByte)
{
    // 256 is the first value above a byte and -1, below, the first under it; both must throw
    // rather than be cut to 00 or FF.
    EXPECT_THROW(frames::event(256, 0, 0, 0), std::invalid_argument);
    EXPECT_THROW(frames::event(2, -1, 0, 0), std::invalid_argument);
    EXPECT_THROW(frames::hook(0, 256), std::invalid_argument);
    EXPECT_THROW(frames::digit(0, 300, false), std::invalid_argument);
    // Values outside what the monitor accepts still go out, for tests of its errors.
    EXPECT_EQ(toHex(frames::hook(9, 2)), "03DD040983000200");
}

TEST(Hex, ReadsPairsWithBlanksBetween)
{
    EXPECT_EQ(fromHex("03dd 00 69"), (Bytes{0x03, 0xDD, 0x00, 0x69}));
    EXPECT_EQ(fromHex(""), Bytes{});
    // Three digits leave half a byte over.
    EXPECT_THROW(fromHex("03D"), std::invalid_argument);
    EXPECT_THROW(fromHex("0G"), std::invalid_argument);
}

TEST(AccessCode, IsExactlySixHexDigits)
{
    EXPECT_EQ(parseAccessCode("4f5244"), (std::array<std::uint8_t, 3>{0x4F, 0x52, 0x44}));
    EXPECT_THROW(parseAccessCode("4F524"), std::invalid_argument);
    // The blank that fromHex skips between pairs is an error in an access code.
    EXPECT_THROW(parseAccessCode("4F52 44"), std::invalid_argument);
    EXPECT_THROW(parseAccessCode("4F52444"), std::invalid_argument);
}

} // namespace
