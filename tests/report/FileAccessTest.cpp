#include "FileAccess.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    const char *name;
    QByteArray bytes;
    QString shown;
};

class FileNameBytes : public ::testing::TestWithParam<NameCase> {};

// A name comes back as the very bytes it was, and is shown with what is not UTF-8 as
// \xHH, never as U+FFFD.
TEST_P(FileNameBytes, ComeBackUnchangedAndShowWhatIsNotUtf8)
{
    const NameCase &c = GetParam();
    const QString name = fileNameOfBytes(c.bytes);
    EXPECT_EQ(fileNameBytes(name), c.bytes);
    EXPECT_EQ(shownFileName(name), c.shown);
    EXPECT_FALSE(name.contains(QChar::ReplacementCharacter));
}

INSTANTIATE_TEST_SUITE_P(
    Names, FileNameBytes,
    ::testing::Values(NameCase{"Ascii", "calls/15-12-26.log", "calls/15-12-26.log"},
                      NameCase{"Utf8", "B\xc3\xbcro.cap", QStringLiteral("B\u00fcro.cap")},
                      NameCase{"FourBytes", "\xf0\x9f\x93\x9e.cap", QStringLiteral("\U0001F4DE.cap")},
                      NameCase{"Latin1", "B\xfcro.cap", "B\\xfcro.cap"},
                      NameCase{"StrayByte", "o\xff.txt", "o\\xff.txt"},
                      NameCase{"Overlong", "a\xc0\xaf", "a\\xc0\\xaf"},
                      NameCase{"EncodedSurrogate", "\xed\xa0\x80x", "\\xed\\xa0\\x80x"},
                      NameCase{"AboveUnicode", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
                      NameCase{"CutAtTheEnd", "a\xe2\x82", "a\\xe2\\x82"},
                      NameCase{"CutBeforeAscii", "\xe2\x82z", "\\xe2\\x82z"},
                      NameCase{"ControlCharacterBesideAByte", "a\tb\xfc", "a\\tb\\xfc"}),
    [](const auto &info) { return std::string(info.param.name); });

// In a record the name stays as it is, but for the bytes that are not UTF-8.
TEST(FileNameBytes, RecordTextKeepsControlCharactersForTheFormatToEscape)
{
    EXPECT_EQ(fileNameText(fileNameOfBytes("a\tB\xfc")), "a\tB\\xfc");
}

} // namespace
