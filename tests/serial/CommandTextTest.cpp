/*
 * Checks that CommandText::toBytes turns a command's text into the right bytes, one table row per
 * input, comparing both sides in hex so that a mismatch prints as readable digits.
 */
#include "CommandText.h"

#include <gtest/gtest.h>

namespace {

struct CommandCase {
    const char *name;
    QString command;
    QByteArray bytes;
};

class CommandTextCase : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandTextCase, TurnsIntoTheBytesItNames)
{
    EXPECT_EQ(CommandText::toBytes(GetParam().command).toHex(), GetParam().bytes.toHex());
}

// The rows show the text taken two characters at a time, with a single one left at the end
// dropped: 03D gives 03. In a pair a blank is skipped and any other non-digit ends the number, so
// 1G gives 01 and G1 gives 00. A bad pair still makes a byte.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTextCase,
    ::testing::Values(
        CommandCase{"DiagOn", "03DD0069", QByteArray::fromHex("03DD0069")},
        CommandCase{"LowerCase", "03dd0069", QByteArray::fromHex("03DD0069")},
        CommandCase{"AllByteValues", "00207F80FF", QByteArray::fromHex("00207F80FF")},
        CommandCase{"OddLengthLosesLastDigit", "03D", QByteArray::fromHex("03")},
        CommandCase{"SingleDigitSendsNothing", "3", QByteArray()},
        CommandCase{"Empty", "", QByteArray()},
        CommandCase{"DigitThenOther", "1G", QByteArray::fromHex("01")},
        CommandCase{"OtherFirst", "G1", QByteArray::fromHex("00")},
        CommandCase{"BlankFirstSkipped", " 1", QByteArray::fromHex("01")},
        CommandCase{"BlankLastSkipped", "A ", QByteArray::fromHex("0A")},
        CommandCase{"TwoBlanks", "  ", QByteArray::fromHex("00")},
        CommandCase{"SignIsNotADigit", "-1", QByteArray::fromHex("00")},
        CommandCase{"BadPairKeepsTheRestAligned", "zz12", QByteArray::fromHex("0012")}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
