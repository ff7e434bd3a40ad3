// Scrambling the stored passwords, and where the default passwords and the constant come from.

#include "SettingsTestSupport.h"


#include <gtest/gtest.h>

#include <optional>

namespace {

// Checks that a stored password is the key minus each character's code, that undoing it gives the
// clear text back, and that both directions fail on input they cannot represent. Failures are also
// followed into the message box built from the routine's name. The last part sets environment
// variables for the length of one test and checks which default passwords and key are read from
// them, or which variable a refusal names.
struct ScrambleCase {
    const char *name;
    QString clear;
    QByteArray stored; // Windows-1252 bytes, worked out by hand: key - code
    int key;
};

class Scrambling : public ::testing::TestWithParam<ScrambleCase> {};

TEST_P(Scrambling, StoresKeyMinusCodeAndReadsItBack)
{
    const ScrambleCase &c = GetParam();

    // A failed scramble becomes a readable marker that matches no expected bytes, so the row fails
    // with a clear text instead of reading an empty optional.
    const QString stored = PW_Crypt(c.clear, c.key).value_or(QStringLiteral("(not scrambled)"));

    EXPECT_EQ(toCp1252(stored), c.stored);
    EXPECT_EQ(PW_decrypt(stored, c.key), c.clear);
}

// Worked example with key 200: G is 71 and 200 - 71 = 129, stored as 0x81; the digit 1 is 49 and
// gives 151, 0x97. The literal is split after \x81 because the following c would be read as
// another hex digit. With key 255, ä is 228 and leaves 27, 0x1B.
INSTANTIATE_TEST_SUITE_P(
    Passwords, Scrambling,
    ::testing::Values(ScrambleCase{"Empty", "", "", 200},
                      ScrambleCase{"LettersAndDigits", "Geheim1", "\x81" "c`c_[\x97", 200},
                      ScrambleCase{"DefaultAdminPassword", "KestoRul", "}cUTYvS\\", 200},
                      ScrambleCase{"CharacterEqualToKeyBecomesNul", QStringLiteral("\u00C8"), QByteArray(1, '\0'), 200},
                      ScrambleCase{"UmlautBelowKey255", QStringLiteral("ä"), "\x1B", 255},
                      ScrambleCase{"KeyZeroAllowsOnlyNul", QString(QChar(0)), QByteArray(1, '\0'), 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Unscrambling, StoredCodeAboveKeyGivesTheDifference)
{
    // 250 - 200 = 50, the digit 2; the scrambler never writes such a code.
    EXPECT_EQ(PW_decrypt(fromCp1252("\xFA"), 200), "2");
}

TEST(Unscrambling, EmptyTextStaysEmpty)
{
    // Empty input is a success with an empty text, which is different from the missing result of a
    // failure.
    EXPECT_EQ(PW_decrypt(QString(), 200), QString());
}

struct FailureCase {
    const char *name;
    bool scramble; // PW_Crypt, else PW_decrypt
    QString text;
    int key;
    QString routine;
    // The two routines differ here: the rows expect 1 for PW_Crypt and 0 for PW_decrypt.
    int style;
};

class ScramblingFailing : public ::testing::TestWithParam<FailureCase> {};

// The failure names its routine; the user is shown that name in the routine's own box.
TEST_P(ScramblingFailing, NamesTheRoutine)
{
    const FailureCase &c = GetParam();
    EXPECT_FALSE(c.scramble ? PW_Crypt(c.text, c.key) : PW_decrypt(c.text, c.key)) << "no failure";
    const SystemMessage shown = SystemMessages::scramblingFailed(c.routine);
    EXPECT_EQ(shown.text, c.routine);
    EXPECT_EQ(shown.title, ApplicationTitle);
    EXPECT_EQ(shown.style, c.style);
}

// The rows sit on the limit: U+00C9 is 201, one above the key 200, while U+00C8 is accepted in the
// table of good passwords.
INSTANTIATE_TEST_SUITE_P(
    Passwords, ScramblingFailing,
    ::testing::Values(
        // OK and Cancel, no icon.
        FailureCase{"CryptCharacterAboveKey", true, QStringLiteral("Käse"), 200, "PW_Crypt", 1},
        FailureCase{"CryptJustAboveKey", true, QStringLiteral("\u00C9"), 200, "PW_Crypt", 1},
        FailureCase{"CryptNoCodePageCharacter", true, QStringLiteral("Ж"), 200, "PW_Crypt", 1},
        FailureCase{"DecryptNoCodePageCharacter", false, QStringLiteral("Ж"), 200, "PW_decrypt", 0},
        FailureCase{"DecryptKeyOutOfRange", false, QStringLiteral("A"), 400, "PW_decrypt", 0}),
    [](const auto &info) { return std::string(info.param.name); });

// Sets or clears one environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char *name, std::optional<QByteArray> value) : m_name(name)
    {
        // The old value must be saved before it is overwritten. A variable that was not set leaves
        // m_old empty, which is kept apart from one set to an empty value.
        if (qEnvironmentVariableIsSet(name))
            m_old = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    // The environment belongs to the whole process, so without this the values of one row would
    // reach the tests that run after it.
    ~ScopedVariable()
    {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object.
    const char *m_name;
    std::optional<QByteArray> m_old;
};

struct SecretsCase {
    const char *name;
    // No value means the variable is unset and the default applies; an empty value means it is set
    // to nothing, which is refused.
    std::optional<QByteArray> admin;
    std::optional<QByteArray> diag;
    std::optional<QByteArray> key;
    // The outcome: the values, or the variable the refusal names.
    QString adminDefault;
    QString diagDefault;
    int scrambleKey;
    // Null for rows that are accepted. In refused rows the three expected values above are not
    // looked at.
    const char *refusedVariable;
};

class Secrets : public ::testing::TestWithParam<SecretsCase> {};

TEST_P(Secrets, ComeFromTheEnvironmentOrAreRefused)
{
    const SecretsCase &c = GetParam();
    ScopedVariable admin(SettingsSecrets::AdminPasswordVariable, c.admin);
    ScopedVariable diag(SettingsSecrets::DiagPasswordVariable, c.diag);
    ScopedVariable key(SettingsSecrets::ScrambleKeyVariable, c.key);

    QString why;
    const std::optional<SettingsSecrets> read = SettingsSecrets::fromEnvironment(&why);
    if (c.refusedVariable) {
        EXPECT_FALSE(read) << "accepted";
        EXPECT_TRUE(why.contains(c.refusedVariable)) << why.toStdString();
        return;
    }
    // Must stop the test here, since the optional is dereferenced next.
    ASSERT_TRUE(read) << why.toStdString();
    const SettingsSecrets secrets = *read;
    EXPECT_EQ(secrets.adminDefault, c.adminDefault);
    EXPECT_EQ(secrets.diagDefault, c.diagDefault);
    EXPECT_EQ(secrets.scrambleKey, c.scrambleKey);
}

// The key is accepted from 0 to 255, with 256 and -1 just outside. A leading blank is refused too,
// so the text is not trimmed before it is converted.
INSTANTIATE_TEST_SUITE_P(
    Environment, Secrets,
    ::testing::Values(
        SecretsCase{"NothingSet", {}, {}, {}, "KestoRul", "TundaFlox", 200, nullptr},
        SecretsCase{"AllSet", "Chef", "Technik", "255", "Chef", "Technik", 255, nullptr},
        SecretsCase{"KeyZero", {}, {}, "0", "KestoRul", "TundaFlox", 0, nullptr},
        SecretsCase{"KeyTooLarge", {}, {}, "256", {}, {}, 0, "DAVERUR_SCRAMBLE_KEY"},
        SecretsCase{"KeyNegative", {}, {}, "-1", {}, {}, 0, "DAVERUR_SCRAMBLE_KEY"},
        SecretsCase{"KeyLetters", {}, {}, "zwei", {}, {}, 0, "DAVERUR_SCRAMBLE_KEY"},
        SecretsCase{"KeyWithBlank", {}, {}, " 200", {}, {}, 0, "DAVERUR_SCRAMBLE_KEY"},
        SecretsCase{"KeyEmpty", {}, {}, "", {}, {}, 0, "DAVERUR_SCRAMBLE_KEY"},
        SecretsCase{"AdminPasswordEmpty", "", {}, {}, {}, {}, 0, "DAVERUR_ADMIN_PASSWORD"},
        SecretsCase{"DiagPasswordEmpty", {}, "", {}, {}, {}, 0, "DAVERUR_DIAG_PASSWORD"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
