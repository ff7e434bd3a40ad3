#include "DaverurError.h"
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
    if (c.parsed) {
        EXPECT_EQ(Environment::parseDiagAccessCode(c.value), c.parsed);
        return;
    }
    try {
        Environment::parseDiagAccessCode(c.value);
        FAIL() << "accepted " << c.value;
    } catch (const DaverurError &e) {
        EXPECT_TRUE(e.description().contains("DAVERUR_DIAG_ACCESS_CODE"));
    }
}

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
    const Environment env = Environment::fromProcess({"/usr/local/bin/Daverur.exe", "-capture", "-OLD"});
    EXPECT_EQ(env.configDir, "/tmp/daverur-config");
    EXPECT_EQ(env.serialDevice, "/dev/ttyUSB0");
    EXPECT_EQ(env.diagAccessCode, "0A0B0C");
    EXPECT_EQ(env.executableBaseName, "Daverur");
    EXPECT_EQ(env.commandLine, "-capture -OLD");

    qputenv("DAVERUR_DIAG_ACCESS_CODE", "xyz");
    EXPECT_THROW(Environment::fromProcess({"daverur"}), DaverurError);

    qunsetenv("DAVERUR_DIAG_ACCESS_CODE");
    qunsetenv("DAVERUR_CONFIG_DIR");
    qunsetenv("DAVERUR_SERIAL_DEVICE");
    const Environment defaults = Environment::fromProcess({"daverur"});
    EXPECT_EQ(defaults.diagAccessCode, "4F5244");
    EXPECT_TRUE(defaults.serialDevice.isEmpty());
    EXPECT_TRUE(defaults.configDir.endsWith("/daverur"));
    EXPECT_TRUE(defaults.commandLine.isEmpty());
}

// Set but empty names no device at all: refused by name, not waited for as a device.
TEST(EnvironmentFromProcess, AnEmptyDeviceVariableIsRefused)
{
    qputenv("DAVERUR_SERIAL_DEVICE", "");
    try {
        Environment::fromProcess({"daverurd"});
        FAIL() << "accepted";
    } catch (const DaverurError &e) {
        EXPECT_TRUE(e.description().contains("DAVERUR_SERIAL_DEVICE is set but empty")) << e.description().toStdString();
    }
    qunsetenv("DAVERUR_SERIAL_DEVICE");
}

} // namespace
