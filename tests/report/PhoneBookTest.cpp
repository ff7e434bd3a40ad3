/*
 * Checks how a phone book in CSV form is read and how its mistakes are reported. Each test writes
 * a small book to a temporary directory, loads it and then looks at the names or at the list of
 * problems. load() returns whether the book was accepted and fills the list, so the tests look at
 * both. Numbers are looked up as plain digits, however they were spaced in the file.
 */
#include "PhoneBook.h"
#include "ReportTestSupport.h"

#include <gtest/gtest.h>

namespace {

struct BookCase {
    const char *name;
    QByteArray file;
    // number: name, as the report then shows them
    QList<std::pair<const char *, QString>> names;
};

class PhoneBookReading : public ::testing::TestWithParam<BookCase> {};

// The size is compared too, so a header or empty line taken for an entry is noticed. A number that
// is not in the book gives an empty name.
TEST_P(PhoneBookReading, NamesTheNumbersAsDialled)
{
    TempDir dir;
    writeFile(dir.file("book.csv"), GetParam().file);
    PhoneBook book;
    QStringList problems;
    ASSERT_TRUE(book.load(dir.file("book.csv"), &problems)) << problems.join('\n').toStdString();
    EXPECT_EQ(book.size(), GetParam().names.size());
    for (const auto &[number, name] : GetParam().names)
        EXPECT_EQ(book.name(number), name) << number;
    EXPECT_EQ(book.name("999"), QString());
}

// A doubled quote inside quotes stands for one, and a comma there belongs to the name. With
// semicolons as separators a comma needs no quotes. "030 / 123-4" is stored as 0301234, and the
// tab in a name becomes U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Files, PhoneBookReading,
    ::testing::Values(
        BookCase{"Plain", "0301234,Anna\n27,Chef\n", {{"0301234", "Anna"}, {"27", "Chef"}}},
        BookCase{"HeaderRowAndCrLf", "number,name\r\n0301234,Anna\r\n", {{"0301234", "Anna"}}},
        BookCase{"QuotesAsRfc4180Says", "0301234,\"M\xc3\xbcller, \"\"Hans\"\"\"\n",
                 {{"0301234", QStringLiteral("M\u00fcller, \"Hans\"")}}},
        // What Excel saves as "CSV UTF-8" where the decimal is a comma.
        BookCase{"ExcelSemicolonsAndByteOrderMark", "\xEF\xBB\xBFnumber;name\r\n0301234;M\xc3\xbcller, Hans\r\n",
                 {{"0301234", QStringLiteral("M\u00fcller, Hans")}}},
        BookCase{"BlanksDashesAndSlashesForTheEye", "030 / 123-4,Anna\n", {{"0301234", "Anna"}}},
        BookCase{"EmptyLinesPassedOver", "\n0301234,Anna\n\n", {{"0301234", "Anna"}}},
        BookCase{"ControlCharactersHidden", "0301234,\"A\tnna\"\n", {{"0301234", QStringLiteral("A\ufffdnna")}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PhoneBookProblems, EveryBadRowIsNamedAndTheBookRefused)
{
    TempDir dir;
    writeFile(dir.file("book.csv"), "0301234,Anna\n+49301234,Bert\n030 1234,Carl\nno name\n27,a,b\n");
    PhoneBook book;
    QStringList problems;
    EXPECT_FALSE(book.load(dir.file("book.csv"), &problems));
    const QString file = dir.file("book.csv");
    EXPECT_EQ(problems, (QStringList{file + ":2: the number is not digits as dialled (blanks, - and / allowed)",
                                     file + ":3: the number is named already on line 1",
                                     file + ":4: expected a number and a name, found 1 fields",
                                     file + ":5: expected a number and a name, found 3 fields"}));
}

// A file that cannot be opened is reported through the same list as bad rows, but without a line
// number.
TEST(PhoneBookProblems, AMissingBookSaysWhy)
{
    TempDir dir;
    PhoneBook book;
    QStringList problems;
    EXPECT_FALSE(book.load(dir.file("none.csv"), &problems));
    EXPECT_EQ(problems, QStringList{dir.file("none.csv") + ": no such file or directory"});
}

} // namespace
