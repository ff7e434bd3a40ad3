/*
 * Checks the table of program texts: which row numbers exist, that no row is empty, the exact
 * wording of chosen rows, and the error for numbers without a row. A German text has the number n
 * and its English counterpart n plus TextTable::EnglishOffset, so both blocks are compared with
 * the one set from expectedGermanNumbers(). Rows are read in two ways, by TextTable::row() with
 * the final number and by LoadText() with a number and a language offset, which gives either the
 * text or a refusal.
 */
#include "TextTable.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// These are offsets added to a row number. OtherLanguage leads past both blocks: row 1 becomes
// 1501.
constexpr int German = 0;
constexpr int English = TextTable::EnglishOffset;
constexpr int OtherLanguage = 1500;

// The row's text, or its refusal where the text would be, so that a comparison shows it.
QString loaded(int n, int languageOffset)
{
    const Expected<QString> text = LoadText(n, languageOffset);
    return text ? *text : QStringLiteral("(refused: %1)").arg(text.description());
}

// The German numbers the table has to hold: the configuration program's ranges plus the
// three rows this monitor shows.
std::set<int> expectedGermanNumbers()
{
    // Both ends belong to a range, so {173, 173} is one row. The ranges do not overlap and add up
    // to the 254 rows counted below.
    const std::vector<std::pair<int, int>> ranges = {
        {1, 73},    {78, 83},   {84, 89},   {90, 94},   {95, 97},   {98, 117},  {120, 145},
        {150, 158}, {160, 162}, {163, 172}, {173, 173}, {174, 175}, {176, 176}, {177, 178},
        {180, 183}, {190, 200}, {210, 220}, {230, 239}, {240, 246}, {250, 259}, {260, 260},
        {261, 261}, {263, 265}, {267, 267}, {269, 277}, {280, 291}, {300, 306},
    };
    std::set<int> numbers;
    for (const auto &[first, last] : ranges)
        for (int n = first; n <= last; ++n)
            numbers.insert(n);
    return numbers;
}

TEST(TextTableShape, GermanAndEnglishBlocksHoldTheSameNumbersAndNothingElse)
{
    std::set<int> german;
    std::set<int> english;
    std::set<int> elsewhere;
    // The sweep goes well beyond both blocks, so a row added at a wrong number, such as 400 or
    // 1501, lands in elsewhere and fails the test.
    for (int number = -10; number <= 2000; ++number) {
        if (!TextTable::row(number))
            continue;
        if (number >= 1 && number <= 306)
            german.insert(number);
        else if (number >= 501 && number <= 806)
            english.insert(number - English);
        else
            elsewhere.insert(number);
    }

    EXPECT_EQ(german, expectedGermanNumbers());
    EXPECT_EQ(english, german);
    // The fixed counts also guard the list of ranges: a row dropped from both the table and the
    // list would pass the comparisons above.
    EXPECT_EQ(german.size(), 254u);
    EXPECT_EQ(english.size(), 254u);
    // GoogleTest evaluates the streamed message only on failure, so begin() is not dereferenced
    // while the set is empty.
    EXPECT_TRUE(elsewhere.empty()) << "first stray row: " << *elsewhere.begin();
}

TEST(TextTableShape, NoRowIsEmpty)
{
    // A missing row turns into an empty text through value_or() and so fails here too.
    for (int n : expectedGermanNumbers()) {
        EXPECT_FALSE(TextTable::row(n).value_or(QString()).isEmpty()) << "German row " << n;
        EXPECT_FALSE(TextTable::row(n + English).value_or(QString()).isEmpty()) << "English row " << n + English;
    }
}

TEST(TextTableContent, GermanUmlautsAndSharpSSurviveAsUnicode)
{
    QString allGerman;
    for (int n : expectedGermanNumbers())
        allGerman += TextTable::row(n).value_or(QString());

    // The texts are joined, so it is enough that each letter occurs in some row.
    for (const QChar c : {u'ä', u'ö', u'ü', u'Ä', u'Ö', u'Ü', u'ß'})
        EXPECT_TRUE(allGerman.contains(c)) << "missing " << QString(c).toStdString();
    // UTF-8 read as Latin-1 would show up as these.
    EXPECT_FALSE(allGerman.contains(u'Ã'));
    // This character is what a decoder puts in place of invalid bytes, as when Latin-1 text is
    // read as UTF-8.
    EXPECT_FALSE(allGerman.contains(QChar::ReplacementCharacter));
}

TEST(TextTableContent, EnglishRowOfTheSettingsFileQuestionKeepsTheGermanText)
{
    // Two refusals would not pass as equal, because their texts name different row numbers.
    EXPECT_EQ(loaded(260, English), loaded(260, German));
}

struct ShownRow {
    int number;
    const char16_t *german;
    const char16_t *english;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ShownRow.
void PrintTo(const ShownRow &r, std::ostream *os) { *os << "row " << r.number; }

class ShownRows : public ::testing::TestWithParam<ShownRow> {};

TEST_P(ShownRows, AreExactInBothLanguages)
{
    const ShownRow &r = GetParam();
    const QString german = QString::fromUtf16(r.german);
    const QString english = QString::fromUtf16(r.english);

    EXPECT_EQ(TextTable::row(r.number), german);
    EXPECT_EQ(TextTable::row(r.number + English), english);
    EXPECT_EQ(loaded(r.number, German), german);
    EXPECT_EQ(loaded(r.number, English), english);
}

// The wording is compared character by character, unusual spellings and trailing blanks included,
// so a change to one of these rows in the table needs the same change here.
INSTANTIATE_TEST_SUITE_P(
    TextTable, ShownRows,
    ::testing::Values(
        ShownRow{174, u"Ein Feher ist in folgendem Modul aufgetreten: ", u"An Error occured in Modul :"},
        ShownRow{175, u"Soll ein dump zu Auswertung geschrieben werden (serial.dmp) ?",
                 u"Do you want to write a dump (serial.dmp) for further analyses ?"},
        ShownRow{261, u"wird im Windows Verzeichnis angelegt !", u"will be created in your Windows directory !"}),
    [](const auto &info) { return "Row" + std::to_string(info.param.number); });

// The error report joins the routine name straight after row 174, so its trailing blank
// decides whether the name is separated.
TEST(TextTableContent, ErrorReportHeadingEndsWithOneBlankInGermanAndNoneInEnglish)
{
    const QString german = loaded(174, German);
    const QString english = loaded(174, English);
    // Ends the test before size() - 2 could become a negative index.
    ASSERT_GE(german.size(), 2);
    EXPECT_EQ(german.back(), u' ');
    EXPECT_NE(german.at(german.size() - 2), u' ');
    EXPECT_NE(english.back(), u' ');
}

struct MissingRow {
    int n;
    int languageOffset;
};

void PrintTo(const MissingRow &m, std::ostream *os) { *os << "row " << m.n << " + " << m.languageOffset; }

class MissingRows : public ::testing::TestWithParam<MissingRow> {};

TEST_P(MissingRows, FailWithAnErrorNamingTheRow)
{
    const MissingRow &m = GetParam();
    // The error names the sum, not the number asked for: 174 with OtherLanguage is reported as row
    // 1674.
    const QString rowNumber = QString::number(m.n + m.languageOffset);
    const Expected<QString> text = LoadText(m.n, m.languageOffset);
    // Stops here if a text was found, since the description is only meaningful for a refusal.
    ASSERT_FALSE(text.ok()) << "row " << rowNumber.toStdString() << " was found";
    EXPECT_EQ(text.description(), QStringLiteral("Text row %1 does not exist.").arg(rowNumber));
}

// 674 is itself the English row for 174, so adding the offset again gives 1174, which must not
// exist.
INSTANTIATE_TEST_SUITE_P(
    TextTable, MissingRows,
    ::testing::Values(
        // Gaps and edges of the German block.
        MissingRow{0, German}, MissingRow{74, German}, MissingRow{77, German}, MissingRow{118, German},
        MissingRow{179, German}, MissingRow{262, German}, MissingRow{266, German}, MissingRow{307, German},
        MissingRow{500, German},
        // The same gaps in the English block.
        MissingRow{74, English}, MissingRow{262, English}, MissingRow{307, English},
        // An already-offset number must not be offset again, and nothing lies beyond.
        MissingRow{674, English}, MissingRow{1174, German}, MissingRow{1001, German},
        // Another language finds nothing, not even the rows this monitor shows.
        MissingRow{1, OtherLanguage}, MissingRow{174, OtherLanguage}, MissingRow{175, OtherLanguage},
        MissingRow{261, OtherLanguage}, MissingRow{306, OtherLanguage}),
    [](const auto &info) {
        // The offset is part of the name because the same row occurs with several offsets and
        // GoogleTest needs unique names, here for instance Row174Offset1500.
        return "Row" + std::to_string(info.param.n) + "Offset" + std::to_string(info.param.languageOffset);
    });

} // namespace
