// daverurd's options parsed into one value, and the one rule for password files said in
// the same words wherever it is said.

#include "PasswordFile.h"
#include "ServiceOptions.h"
#include "TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using Outcome = ServiceOptions::Parsed::Outcome;

// One command line with its environment, and what parsing it must give. The name also becomes the
// test's name, so it may hold only letters, digits and underscores.
struct OptionsCase {
    const char *name;
    QStringList arguments;
    // A vector of pairs, so that a case can set several variables, as the MQTT one does with its
    // user and its password file.
    std::vector<std::pair<const char *, QByteArray>> environment; // a value "FILE:..." is written to a file
    Outcome outcome;
    int exitStatus;
    // Only a part is compared, so the rest of a message can be reworded without touching the
    // cases.
    const char *text; // part of the text
};

class ParsingOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(ParsingOptions, GiveTheRunOrWhatToSay)
{
    // Lives until the end of the test, because the password files in it are read during parsing.
    TempDir dir;
    QProcessEnvironment environment;
    for (const auto &[name, value] : GetParam().environment) {
        QString text = QString::fromUtf8(value);
        if (value.startsWith("FILE:")) {
            // The file is named after its variable, so two files in one case cannot collide. The
            // variable then holds the path and not the content.
            text = dir.file(QString::fromLatin1(name));
            QFile file(text);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            // Skips the five characters of "FILE:". The file is closed at the end of this block,
            // so its content is complete before the parser opens it.
            file.write(value.mid(5));
        }
        environment.insert(QString::fromLatin1(name), text);
    }
    // The first entry stands for the program's name, as in argv, and is not taken for an argument.
    // Environment and host name are passed in as values, so the result does not depend on the
    // machine running the test.
    const ServiceOptions::Parsed parsed =
        ServiceOptions::parse(QStringList{"/usr/bin/daverurd"} + GetParam().arguments, environment, "box.office.lan");
    EXPECT_EQ(parsed.outcome, GetParam().outcome) << parsed.text.toStdString();
    EXPECT_EQ(parsed.exitStatus, GetParam().exitStatus);
    EXPECT_TRUE(parsed.text.contains(QString::fromUtf8(GetParam().text))) << parsed.text.toStdString();
}

// Status 2 stands for a command line that cannot be used and status 1 for a password file with the
// wrong content. Refused occurs with both, so outcome and status are checked separately. The two
// password cases have otherwise complete options, which leaves the second line in the file as the
// only reason to refuse.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParsingOptions,
    ::testing::Values(
        OptionsCase{"Plain", {}, {}, Outcome::Run, 0, ""},
        OptionsCase{"Help", {"--help"}, {}, Outcome::Print, 0, "Usage: daverurd [options]"},
        OptionsCase{"Version", {"--version"}, {}, Outcome::Print, 0, "daverurd "},
        OptionsCase{"UnknownOption", {"--bogus"}, {}, Outcome::BadUsage, 2, "Unknown option 'bogus'"},
        OptionsCase{"Argument", {"extra"}, {}, Outcome::BadUsage, 2, "unexpected argument 'extra'"},
        OptionsCase{"NetworkWithoutPassword", {"--listen", "*:8080"}, {}, Outcome::BadOption, 2, "without a password"},
        OptionsCase{"WebPasswordFileOfTwoLines", {"--listen", "*:8080"},
                    {{"DAVERUR_WEB_PASSWORD_FILE", "FILE:geheim\n42\n"}}, Outcome::Refused, 1,
                    "DAVERUR_WEB_PASSWORD_FILE: "},
        OptionsCase{"MqttPasswordFileOfTwoLines", {"--mqtt", "mqtt://broker"},
                    {{"DAVERUR_MQTT_USER", "office"}, {"DAVERUR_MQTT_PASSWORD_FILE", "FILE:geheim\n42\n"}},
                    Outcome::Refused, 1, "holds more than one line"},
        OptionsCase{"BadBroker", {"--mqtt", "http://broker"}, {}, Outcome::Refused, 2, "--mqtt http://broker"},
        OptionsCase{"RemovalWithoutBroker", {"--mqtt-remove-site"}, {}, Outcome::Refused, 2,
                    "--mqtt-remove-site needs a broker"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ServiceOptionsOfARun, HoldWhatWasAsked)
{
    TempDir dir;
    QFile password(dir.file("password"));
    ASSERT_TRUE(password.open(QIODevice::WriteOnly));
    // One line with a Windows line end: the line end is dropped and the blank inside is kept,
    // giving "geheim 42". The same words on two lines are refused in the cases above.
    password.write("geheim 42\r\n");
    // Closing writes the buffered text out; the parser opens the file by its name.
    password.close();
    QProcessEnvironment environment;
    // The web password file is named by the environment and the MQTT one by an option, so both
    // ways are covered with one file.
    environment.insert("DAVERUR_WEB_PASSWORD_FILE", password.fileName());
    environment.insert("DAVERUR_MQTT_USER", "office");
    const ServiceOptions::Parsed parsed = ServiceOptions::parse(
        {"daverurd", "--capture-dir", "/var/lib/calls", "--events", "-old", "--listen", "*:8080", "--mqtt",
         "mqtt://broker", "--mqtt-password-file", password.fileName()},
        environment, "box.office.lan");
    ASSERT_EQ(parsed.outcome, Outcome::Run) << parsed.text.toStdString();
    const ServiceOptions &o = parsed.options;
    EXPECT_EQ(o.captureDirectory, "/var/lib/calls");
    EXPECT_TRUE(o.events);
    EXPECT_TRUE(o.oldFirmware);
    // The assertions on web, its password and mqtt come before each use, since reading an unset
    // one would be undefined.
    ASSERT_TRUE(o.web);
    EXPECT_EQ(o.web->port, 8080);
    ASSERT_TRUE(o.web->password);
    // The web password is only asked whether it matches, while the MQTT password is compared as
    // plain text.
    EXPECT_TRUE(o.web->password->matches("geheim 42"));
    ASSERT_TRUE(o.mqtt);
    // No site was given, so it is the host name up to its first dot: "box.office.lan" gives "box".
    EXPECT_EQ(o.mqtt->site, "box");
    EXPECT_EQ(o.mqtt->password, "geheim 42") << "the same file, the same password";
    EXPECT_FALSE(o.removeMqttSite);
}

// Brings a file's text to single blanks, so that a sentence is found wherever its lines are
// broken. If the file cannot be opened, the text is empty and the search for the rule fails too.
QString simplified(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    // A manual page's words as man shows them, as far as this sentence needs.
    return QString::fromUtf8(file.readAll()).replace(QStringLiteral("\\-"), QStringLiteral("-")).simplified();
}

// --help, the README and the manual page say the one rule in the same words.
TEST(PasswordFileRule, IsSaidInTheSameWordsEverywhere)
{
    // The rule is used as it stands while the texts are simplified, so it must hold no line break,
    // double blank or blank at either end, or it could never be found.
    const QString rule = QString::fromLatin1(PasswordFile::Rule);
    // The help text is simplified as well, because it may break the sentence over several lines.
    const QString help = ServiceOptions::parse({"daverurd", "--help"}, {}, "box").text.simplified();
    EXPECT_TRUE(help.contains(rule)) << help.toStdString();
    EXPECT_TRUE(simplified(QStringLiteral(DAVERUR_README)).contains(rule));
    EXPECT_TRUE(simplified(QStringLiteral(DAVERURD_MAN)).contains(rule));
}

} // namespace
