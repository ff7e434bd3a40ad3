// What --help and the manual page say must be the same where they say the same thing,
// and true: the CSV safety quote and the capture format's hour digits are checked
// against what the program does.

#include "CallRecordWriter.h"
#include "ReportTestSupport.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The words of a manual page's source as man shows them, for the few requests this one
// uses: font requests joined, font escapes dropped, \- and \e as - and \.
QString manText(const QByteArray &roff)
{
    QStringList words;
    for (const QString &line : QString::fromUtf8(roff).split(u'\n')) {
        QString text = line;
        if (line.startsWith(u'.')) {
            const QString request = line.section(u' ', 0, 0);
            const QString rest = line.section(u' ', 1);
            // Alternating fonts: the arguments joined without blanks, quotes taken off.
            static const QStringList Alternating = {".BR", ".RB", ".BI", ".IB", ".IR", ".RI"};
            if (Alternating.contains(request)) {
                text.clear();
                static const QRegularExpression argument(QStringLiteral("\"([^\"]*)\"|(\\S+)"));
                for (auto it = argument.globalMatch(rest); it.hasNext();) {
                    const auto m = it.next();
                    text += m.captured(1).isNull() ? m.captured(2) : m.captured(1);
                }
            } else if (request == QLatin1String(".B") || request == QLatin1String(".I")) {
                text = rest;
                text.remove(u'"');
            } else {
                text.clear();
            }
        }
        text.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
        text.replace(QLatin1String("\\-"), QLatin1String("-")).replace(QLatin1String("\\e"), QLatin1String("\\"));
        text.remove(QLatin1String("\\&")).remove(QLatin1String("\\|"));
        words << text;
    }
    return words.join(u' ').simplified();
}

QString manPage()
{
    QFile file(QStringLiteral(DAVERUR_REPORT_MAN));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << DAVERUR_REPORT_MAN;
    return manText(file.readAll());
}

QString helpText()
{
    const ReportOutcome r = report({"--help"});
    EXPECT_EQ(r.status, 0);
    return r.out.simplified();
}

class HelpAndManPage : public ::testing::TestWithParam<const char *> {};

TEST_P(HelpAndManPage, SayTheSame)
{
    const QString fact = QString::fromUtf8(GetParam());
    EXPECT_TRUE(helpText().contains(fact, Qt::CaseInsensitive)) << helpText().toStdString();
    EXPECT_TRUE(manPage().contains(fact, Qt::CaseInsensitive)) << manPage().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Facts, HelpAndManPage,
    ::testing::Values(
        "the talk time (three or more hour digits from 100 hours on)",
        "a field that begins with =, +, -, @, a tab or a CR, which a spreadsheet would run as a formula, is quoted "
        "with a leading '",
        "extension, description, date (yyyy-mm-dd), start (hh:mm:ss), duration_seconds, digits, name (with "
        "--phonebook), file, line",
        "every call as a JSON array of objects: id, extension, description, start, end, duration_seconds, digits, as "
        "daverurd sends a call (times with their UTC offset), then name (with --phonebook), file, line.",
        "A file named twice, also by another name or hard link, or reached both through its directory and by name, "
        "is read once.",
        "Every message has the form daverur-report: SUBJECT: what went wrong",
        "File names are shown with control characters and bytes that are not UTF-8 escaped (\\t, \\n, \\r, \\xHH).",
        "it keeps its owner, group and permissions, and links stay links.",
        "Where it cannot be replaced so (its directory is not writable, it has other hard links, or its owner cannot "
        "be kept) it is written in place as > would write it, emptied when the first byte comes",
        "or the file standard output goes to, is written into"));

// The leading quote goes before exactly the characters both texts name, no others.
TEST(CsvSafetyQuote, GoesBeforeExactlyTheDocumentedCharacters)
{
    QString quoted;
    for (char16_t c = 1; c < 0x80; ++c) {
        const QString text = QString(QChar(c)) + QStringLiteral("1");
        if (CallRecordWriter::csvField(text, ',', true).startsWith("\"'"))
            quoted += QChar(c);
    }
    EXPECT_EQ(quoted, QStringLiteral("\t\r+-=@"));
}

// Hours in two digits, and as many as they need from 100 hours on.
TEST(CaptureHourDigits, AreTwoAndMoreFromAHundredHours)
{
    TempDir dir;
    writeFile(dir.file("calls.cap"),
              callLine(21, "Empfang", "15.12.26", "09:00:00", "99:59:59", "1") + "\r\n"
                  + callLine(21, "Empfang", "15.12.26", "10:00:00", "100:00:00", "1") + "\r\n"
                  + callLine(21, "Empfang", "15.12.26", "11:00:00", "1234:00:00", "1") + "\r\n");
    const ReportOutcome r = report({"--csv", dir.file("calls.cap")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    QStringList seconds;
    for (const QString &row : r.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).mid(1))
        seconds << row.section(u',', 4, 4);
    EXPECT_EQ(seconds, QStringList({"359999", "360000", "4442400"}));
}

} // namespace
