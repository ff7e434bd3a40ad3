/*
 * Pins down how CallRecordWriter turns text into CSV fields and JSON strings. Each table row goes
 * as one FieldCase through the same parameterized test, which compares the returned bytes exactly;
 * JSON escaping has a test of its own.
 */
#include "CallRecordWriter.h"

#include <gtest/gtest.h>

namespace {

struct FieldCase {
    const char *name;
    QString text;
    char separator;
    bool safe;
    // UTF-8 bytes with any quotes and the guarding apostrophe included: a u-umlaut comes out as c3
    // bc.
    QByteArray field;
};

class CsvFields : public ::testing::TestWithParam<FieldCase> {};

// RFC 4180 quoting, and what keeps a spreadsheet from running a field as a formula.
TEST_P(CsvFields, AreQuotedWhereNeeded)
{
    const FieldCase &c = GetParam();
    EXPECT_EQ(CallRecordWriter::csvField(c.text, c.separator, c.safe), c.field);
}

// A formula start gets an apostrophe in front, and the field is quoted even with no separator in
// it: +49 becomes "'+49". A sign further in does not count, so a=b passes unchanged, and with safe
// off so does =1+2. Quoting follows the separator in use: a,b stays bare when that is a semicolon.
INSTANTIATE_TEST_SUITE_P(
    Texts, CsvFields,
    ::testing::Values(FieldCase{"Plain", "Empfang", ',', true, "Empfang"},
                      FieldCase{"Comma", "Lager, Nord", ',', true, "\"Lager, Nord\""},
                      FieldCase{"Quotes", "Lager \"Nord\"", ',', true, "\"Lager \"\"Nord\"\"\""},
                      FieldCase{"SemicolonForExcel", "a;b", ';', true, "\"a;b\""},
                      FieldCase{"CommaForExcel", "a,b", ';', true, "a,b"},
                      FieldCase{"Formula", "=HYPERLINK(\"x\")", ',', true, "\"'=HYPERLINK(\"\"x\"\")\""},
                      FieldCase{"Plus", "+49", ',', true, "\"'+49\""},
                      FieldCase{"Minus", "-Lager", ',', true, "\"'-Lager\""},
                      FieldCase{"At", "@SUM(1)", ',', true, "\"'@SUM(1)\""},
                      FieldCase{"Tab", "\tx", ',', true, "\"'\tx\""},
                      FieldCase{"CarriageReturn", "\rx", ',', true, "\"'\rx\""},
                      FieldCase{"FormulaInside", "a=b", ',', true, "a=b"},
                      FieldCase{"Raw", "=1+2", ',', false, "=1+2"},
                      FieldCase{"Empty", "", ',', true, ""},
                      FieldCase{"Umlaut", QStringLiteral("B\u00fcro"), ',', true, "B\xc3\xbcro"}),
    [](const auto &info) { return std::string(info.param.name); });

// QJsonDocument escapes; the quotes come with it.
TEST(JsonStrings, AreEscapedByQtsJson)
{
    EXPECT_EQ(CallRecordWriter::jsonString(QStringLiteral("a\"b\\c\nd\u00fc")), "\"a\\\"b\\\\c\\nd\xc3\xbc\"");
    // A null QString gives an empty JSON string, not null.
    EXPECT_EQ(CallRecordWriter::jsonString(QString()), "\"\"");
}

} // namespace
