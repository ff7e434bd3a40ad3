/*
 * Checks how environment variables and program arguments are turned into an Environment, or into a
 * refusal whose description names the variable at fault. The access code is tested alone through
 * parseDiagAccessCode() and again as part of fromProcess(). The latter reads the variables of the
 * test process itself, so a test that sets them has to unset them again or later tests in the same
 * process will see them.
 */
#include "Environment.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct AccessCodeCase {
    const char *name;
    const char *value;
    const char *parsed; // nullptr: refused
};

class DiagAccessCode : public ::testing::TestWithParam<AccessCodeCase> {};

TEST_P(DiagAccessCode, IsSixHexDigits)
{
    const AccessCodeCase &c = GetParam();
    const Expected<QString> parsed = Environment::parseDiagAccessCode(c.value);
    // Accepted codes come back in capitals, as "a1b2c3" gives "A1B2C3", and leave the description
    // empty.
    if (c.parsed) {
        ASSERT_TRUE(parsed.ok()) << parsed.description().toStdString();
        EXPECT_EQ(*parsed, c.parsed);
        EXPECT_TRUE(parsed.description().isEmpty());
        return;
    }
    ASSERT_FALSE(parsed.ok()) << "accepted " << c.value;
    // The message quotes the value just as it was given, so the user can recognise what was typed.
    EXPECT_EQ(parsed.description(),
              QStringLiteral("DAVERUR_DIAG_ACCESS_CODE must be six hexadecimal digits (for example 4F5244), not \"%1\".")
                  .arg(QLatin1String(c.value)));
}

// " 4F524" and "4G5244" are six characters long, so a check of the length alone would let them
// through.
INSTANTIATE_TEST_SUITE_P(Values, DiagAccessCode,
                         ::testing::Values(AccessCodeCase{"Default", "4F5244", "4F5244"},
                                           AccessCodeCase{"LowerCase", "a1b2c3", "A1B2C3"},
                                           AccessCodeCase{"TooShort", "4F524", nullptr},
                                           AccessCodeCase{"TooLong", "4F52440", nullptr},
                                           AccessCodeCase{"NotHex", "4G5244", nullptr},
                                           AccessCodeCase{"Blank", " 4F524", nullptr},
                                           AccessCodeCase{"Empty", "", nullptr}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(EnvironmentFromProcess, TakesTheVariablesAndTheCommandLine)
{
    qputenv("DAVERUR_CONFIG_DIR", "/tmp/daverur-config");
    qputenv("DAVERUR_SERIAL_DEVICE", "/dev/ttyUSB0");
    qputenv("DAVERUR_DIAG_ACCESS_CODE", "0a0b0c");
    // The first argument gives the base name, without its directory and .exe. The others are
    // joined with one blank between them and keep their case.
    const Expected<Environment> read = Environment::fromProcess({"/usr/local/bin/Daverur.exe", "-capture", "-OLD"});
    ASSERT_TRUE(read.ok()) << read.description().toStdString();
    const Environment &env = *read;
    EXPECT_EQ(env.configDir, "/tmp/daverur-config");
    EXPECT_EQ(env.serialDevice, "/dev/ttyUSB0");
    EXPECT_EQ(env.diagAccessCode, "0A0B0C");
    EXPECT_EQ(env.executableBaseName, "Daverur");
    EXPECT_EQ(env.commandLine, "-capture -OLD");

    // The other two variables are still set and valid, so the refusal can come only from the code.
    qputenv("DAVERUR_DIAG_ACCESS_CODE", "xyz");
    const Expected<Environment> refused = Environment::fromProcess({"daverur"});
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.description().startsWith("DAVERUR_DIAG_ACCESS_CODE must be six hexadecimal digits"))
        << refused.description().toStdString();

    // Unset is not the same as empty: without a device variable the read succeeds and leaves
    // serialDevice empty.
    qunsetenv("DAVERUR_DIAG_ACCESS_CODE");
    qunsetenv("DAVERUR_CONFIG_DIR");
    qunsetenv("DAVERUR_SERIAL_DEVICE");
    const Expected<Environment> readDefaults = Environment::fromProcess({"daverur"});
    ASSERT_TRUE(readDefaults.ok()) << readDefaults.description().toStdString();
    const Environment &defaults = *readDefaults;
    EXPECT_EQ(defaults.diagAccessCode, "4F5244");
    EXPECT_TRUE(defaults.serialDevice.isEmpty());
    // What comes before the last part depends on the machine and user, so only the ending is
    // compared.
    EXPECT_TRUE(defaults.configDir.endsWith("/daverur"));
    EXPECT_TRUE(defaults.commandLine.isEmpty());
}

// Set but empty names no device at all: refused by name, not waited for as a device.
TEST(EnvironmentFromProcess, AnEmptyDeviceVariableIsRefused)
{
    qputenv("DAVERUR_SERIAL_DEVICE", "");
    // Told before a bad access code: the device is the first thing a user sets.
    qputenv("DAVERUR_DIAG_ACCESS_CODE", "xyz");
    const Expected<Environment> read = Environment::fromProcess({"daverurd"});
    // Unset before the first ASSERT, which leaves the test at once when it fails and would skip
    // any cleanup after it.
    qunsetenv("DAVERUR_SERIAL_DEVICE");
    qunsetenv("DAVERUR_DIAG_ACCESS_CODE");
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(read.description().startsWith("DAVERUR_SERIAL_DEVICE is set but empty")) << read.description().toStdString();
}

} // namespace
