// One rule for the web view's and the broker's password files.

#include "PasswordFile.h"
#include "TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A file's bytes and the outcome expected of them. An empty password can stand for a refusal
// because read() doesn't accept one.
struct FileCase {
    const char *name;
    QByteArray content;
    QByteArray password; // empty: refused
    const char *why;     // part of the reason when refused
};

class PasswordFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(PasswordFiles, GiveTheirFirstLineOrSayWhyNot)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("password"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().content);
    // Closing writes out the buffered bytes; read() opens the path by itself and might otherwise
    // find the file empty.
    file.close();
    QString why;
    const std::optional<QByteArray> password = PasswordFile::read(path, &why);
    if (GetParam().password.isEmpty()) {
        EXPECT_FALSE(password.has_value());
        // The reason begins with the path, so a message shown alone still tells which file is
        // meant.
        EXPECT_TRUE(why.startsWith(path)) << why.toStdString();
        EXPECT_TRUE(why.contains(QString::fromLatin1(GetParam().why))) << why.toStdString();
    } else {
        ASSERT_TRUE(password.has_value()) << why.toStdString();
        EXPECT_EQ(*password, GetParam().password);
    }
}

// Line ends after the password are dropped, however many there are, but blanks belong to it and
// the bytes are not converted. An empty first line with text after it is refused as more than one
// line, not as a missing password. The largest case is one byte over the limit and has no line
// end, so its size is the only ground for refusal.
INSTANTIATE_TEST_SUITE_P(
    Contents, PasswordFiles,
    ::testing::Values(FileCase{"NoLineEnd", "geheim 42", "geheim 42", ""},
                      FileCase{"LineFeed", "geheim 42\n", "geheim 42", ""},
                      FileCase{"CarriageReturnLineFeed", "geheim 42\r\n", "geheim 42", ""},
                      FileCase{"EmptyLinesAfter", "geheim 42\n\n\r\n", "geheim 42", ""},
                      FileCase{"BlanksAreItsOwn", " geheim 42 \n", " geheim 42 ", ""},
                      FileCase{"Umlauts", "T\xc3\xbcr 7\n", "T\xc3\xbcr 7", ""},
                      FileCase{"Empty", "", "", "holds no password on its first line"},
                      FileCase{"OnlyALineEnd", "\n", "", "holds no password on its first line"},
                      FileCase{"TwoLines", "geheim\n42\n", "", "holds more than one line"},
                      FileCase{"PasswordOnTheSecondLine", "\ngeheim\n", "", "holds more than one line"},
                      FileCase{"TooLarge", QByteArray(PasswordFile::LargestFile + 1, 'x'), "", "larger than a password file"}),
    [](const auto &info) { return std::string(info.param.name); });

// Here the path follows "cannot read", unlike the refusals for a file's content. The system's own
// text after the colon is left unchecked.
TEST(PasswordFile, ThatCannotBeReadIsNamedWithTheReason)
{
    QString why;
    EXPECT_FALSE(PasswordFile::read(QStringLiteral("/nonexistent/password"), &why).has_value());
    EXPECT_TRUE(why.startsWith(QStringLiteral("cannot read /nonexistent/password: "))) << why.toStdString();
}

} // namespace
