// The code page of the shared files: the hand-made table of 0x80..0x9F, and no byte lost.

#include "Cp1252.h"

#include <gtest/gtest.h>

namespace {

// Checks the conversion between QString and Windows-1252 bytes in both directions. One table pairs
// single characters with their bytes, a loop sends all 256 byte values through decoding and
// encoding, and a second table holds text the code page cannot express, which must come out with
// question marks and a cleared flag.
struct CodeCase {
    const char *name;
    char16_t character;
    unsigned char byte;
};

class CodePage : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CodePage, MapsCharacterAndByteBothWays)
{
    const CodeCase &c = GetParam();
    // Starts as the opposite of the expected result, so a conversion that leaves the flag alone
    // fails as well.
    bool ok = false;
    // Built from a count and a byte, because a C string would end at once in the NUL row and
    // compare as empty.
    EXPECT_EQ(toCp1252(QString(QChar(c.character)), &ok), QByteArray(1, static_cast<char>(c.byte)));
    EXPECT_TRUE(ok);
    EXPECT_EQ(fromCp1252(QByteArray(1, static_cast<char>(c.byte))), QString(QChar(c.character)));
}

// Undefined bytes such as 0x81 pair with the character of the same number, so they can be written
// back.
INSTANTIATE_TEST_SUITE_P(
    Characters, CodePage,
    ::testing::Values(CodeCase{"Nul", 0x0000, 0x00}, CodeCase{"LetterA", u'A', 0x41},
                      CodeCase{"Delete", 0x007F, 0x7F}, CodeCase{"Euro", 0x20AC, 0x80},
                      CodeCase{"UndefinedByte81", 0x0081, 0x81}, CodeCase{"LowDoubleQuote", 0x201E, 0x84},
                      CodeCase{"Dagger", 0x2021, 0x87}, CodeCase{"UndefinedByte8D", 0x008D, 0x8D},
                      CodeCase{"UndefinedByte8F", 0x008F, 0x8F}, CodeCase{"UndefinedByte90", 0x0090, 0x90},
                      CodeCase{"EmDash", 0x2014, 0x97}, CodeCase{"TradeMark", 0x2122, 0x99},
                      CodeCase{"UndefinedByte9D", 0x009D, 0x9D}, CodeCase{"YDiaeresis", 0x0178, 0x9F},
                      CodeCase{"NoBreakSpace", 0x00A0, 0xA0}, CodeCase{"SmallADiaeresis", u'ä', 0xE4},
                      CodeCase{"SharpS", u'ß', 0xDF}, CodeCase{"SmallYDiaeresis", 0x00FF, 0xFF}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CodePage, EveryByteSurvivesReadingAndWriting)
{
    QByteArray all;
    // An int counter, since an unsigned char would wrap from 255 to 0 and the loop would not end.
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    bool ok = false;
    EXPECT_EQ(toCp1252(fromCp1252(all), &ok), all);
    EXPECT_TRUE(ok);
}

struct UnmappedCase {
    const char *name;
    QString text;
    QByteArray bytes;
};

class Unmapped : public ::testing::TestWithParam<UnmappedCase> {};

TEST_P(Unmapped, BecomesQuestionMarkAndIsReported)
{
    bool ok = true;
    EXPECT_EQ(toCp1252(GetParam().text, &ok), GetParam().bytes);
    EXPECT_FALSE(ok);
}

// The emoji is a surrogate pair, two UTF-16 units, yet must give one question mark.
INSTANTIATE_TEST_SUITE_P(
    Characters, Unmapped,
    ::testing::Values(
        // U+0080 has no byte: 0x80 is the euro sign.
        UnmappedCase{"ControlCharacter80", QStringLiteral("a\u0080b"), "a?b"},
        UnmappedCase{"Cyrillic", QStringLiteral("Ж"), "?"},
        UnmappedCase{"OutsideBasicPlaneIsOneCharacter", QStringLiteral("x\U0001F600y"), "x?y"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
