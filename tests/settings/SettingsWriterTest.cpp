// Writing the settings file: the new file, every value form, round trips, and the old file
// surviving every refused or failed write.

#include "SettingsTestSupport.h"


#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

// The path comes from the build as a macro, which has to expand to a string literal because
// QStringLiteral takes nothing else.
const QString PackagedDefaultFile = QStringLiteral(DAVERUR_PACKAGED_SETTINGS);

TEST(NewFile, MatchesTheHandWrittenFileByteForByte)
{
    TempDir dir;
    SettingsNotices notices;
    Settings s;

    WriteSettingsFile(s, dir.file("ordel3.ini"), WriteMode::WithDefaults, SettingsSecrets{}, &notices, QLocale::c());

    const QByteArray expected = readBytes(PackagedDefaultFile);
    // readBytes yields empty bytes for a file it cannot open, so without this check a missing
    // packaged file and a failed write would compare equal.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(readBytes(dir.file("ordel3.ini")), expected);
    EXPECT_TRUE(shown(notices).empty());
}

// The writer takes the settings by reference and changes them: with WithDefaults the town "Bonn"
// and the language offset 500 give way to the defaults, while three settings keep what the caller
// had put in.
TEST(NewFile, AssignsDefaultsButKeepsPortNumberAutoSettingAndTimes)
{
    TempDir dir;
    SettingsNotices notices;
    Settings s;
    s.PortNumber = 5;
    s.AutoSetting = 3;
    s.AutoLoaderTimes = {"06:00", ""};
    s.UserTown = "Bonn";
    s.LanguageOffset = 500;

    WriteSettingsFile(s, dir.file("ordel3.ini"), WriteMode::WithDefaults, SettingsSecrets{}, &notices, QLocale::c());

    // Starting from the complete set of defaults makes the comparison cover the fields that must
    // be reset as well as the three that must not. PortName is expected to be "COM2:" although
    // PortNumber stays 5, so the name is not derived from the number here.
    Settings expected = newFileSettings();
    expected.PortNumber = 5;
    expected.AutoSetting = 3;
    expected.AutoLoaderTimes = {"06:00", ""};
    EXPECT_EQ(s, expected);
    const QStringList lines = readLines(dir.file("ordel3.ini"));
    ASSERT_EQ(lines.size(), 63);
    // Indexes count from 0, so lines[9] is the tenth line of the file. The size check above must
    // be an ASSERT, since indexing a shorter list is out of bounds.
    EXPECT_EQ(lines[9], "AUTO=3");
    EXPECT_EQ(lines[58], "TIM0=06:00");
    EXPECT_EQ(lines[59], "TIM1=");
}

// Memory and file differ on purpose here: the settings hold the two defaults in clear, while the
// file has the bare keys. A default password therefore never shows up in the file, not even
// scrambled.
TEST(NewFile, DefaultPasswordsFromTheSecretsAreStoredEmpty)
{
    TempDir dir;
    SettingsNotices notices;
    SettingsSecrets secrets;
    secrets.adminDefault = "Chef";
    secrets.diagDefault = "Technik";
    Settings s;

    WriteSettingsFile(s, dir.file("ordel3.ini"), WriteMode::WithDefaults, secrets, &notices, QLocale::c());

    EXPECT_EQ(s.AdminPassword, "Chef");
    EXPECT_EQ(s.DiagnosePassword, "Technik");
    const QStringList lines = readLines(dir.file("ordel3.ini"));
    // value() gives an empty string for an index past the end, so a file that is too short fails
    // the comparison instead of breaking the run.
    EXPECT_EQ(lines.value(40), "ADMIN=");
    EXPECT_EQ(lines.value(41), "DIAGNOSE=");
}

// One changed setting and the single line it must produce. The change is applied to the settings
// of a new file, so an empty change, as in ChargeGermanComma, tests the default value itself.
struct FormatCase {
    const char *name;
    std::function<void(Settings &)> change;
    int lineNumber; // counted from 1, as the layout lists them
    QString expected;
    // Has an initializer so that cases indifferent to number formatting can leave it out. It must
    // stay the last member for that to work in the brace lists.
    const char *locale = "C";
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormatCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.name; }

class ValueForms : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ValueForms, WriteTheLineAsTheLayoutSays)
{
    const FormatCase &c = GetParam();
    TempDir dir;
    SettingsNotices notices;
    Settings s = newFileSettings();
    c.change(s);

    // ReplaceFile writes the values held, where WithDefaults would first overwrite the change
    // under test.
    WriteSettingsFile(s, dir.file("ordel3.ini"), WriteMode::ReplaceFile, SettingsSecrets{}, &notices,
                      QLocale(c.locale));

    const QStringList lines = readLines(dir.file("ordel3.ini"));
    ASSERT_EQ(lines.size(), 63);
    EXPECT_EQ(lines[c.lineNumber - 1], c.expected);
}

// Delays are stored in tenths of a second, so 2.0 becomes 20 and 0.5 becomes 5. Passwords are
// scrambled by subtracting each code from 200: "G" is 71 and gives 129, hex 81, and "1" is 49 and
// gives 151, hex 97. The literal is split after \x81 because the "c" that follows is a hex digit
// and would be read as part of the escape. Text of fixed width is padded with blanks: "1.1.26"
// gets four to reach ten characters.
INSTANTIATE_TEST_SUITE_P(
    Lines, ValueForms,
    ::testing::Values(
        FormatCase{"PortName", [](Settings &s) { s.PortName = "COM3:"; }, 9, "PORT=COM3:"},
        FormatCase{"AutoNegative", [](Settings &s) { s.AutoSetting = -3; }, 10, "AUTO=-3"},
        FormatCase{"ReadDelayStartValueInTenths", [](Settings &s) { s.ReadDelay = 2.0f; }, 14, "RDELAY=20"},
        FormatCase{"WriteDelayHalfSecond", [](Settings &s) { s.WriteDelay = 0.5f; }, 15, "WDELAY=5"},
        FormatCase{"WriteDelayZero", [](Settings &s) { s.WriteDelay = 0.0f; }, 15, "WDELAY=0"},
        FormatCase{"ResetTrue", [](Settings &s) { s.ResetPortAfterRead = true; }, 19, "CRESET=True"},
        FormatCase{"UserFirstName", [](Settings &s) { s.UserFirstName = "Jürgen"; }, 22, "VORNAME=Jürgen"},
        FormatCase{"ChargeGermanComma", [](Settings &) {}, 26, "EINHEIT=0,14", "de_DE"},
        FormatCase{"ChargeWithoutGroupSeparator", [](Settings &s) { s.ChargePerUnit = 1234.5; }, 26,
                   "EINHEIT=1234.5", "en_US"},
        FormatCase{"ChargeFifteenSignificantDigits", [](Settings &s) { s.ChargePerUnit = 0.12345678901234567; },
                   26, "EINHEIT=0.123456789012346"},
        FormatCase{"ChargeWholeNumber", [](Settings &s) { s.ChargePerUnit = 2.0; }, 26, "EINHEIT=2"},
        FormatCase{"CurrencyCutToFour", [](Settings &s) { s.CurrencyName = "EURO+"; }, 27, "WAEHRUNG=EURO"},
        FormatCase{"CurrencyPaddedToFour", [](Settings &s) { s.CurrencyName = "$"; }, 27, "WAEHRUNG=$   "},
        FormatCase{"LanguageGerman", [](Settings &s) { s.LanguageOffset = 0; }, 28, "LANG=GERMAN"},
        FormatCase{"LanguageEnglish", [](Settings &s) { s.LanguageOffset = 500; }, 28, "LANG=ENGLISH"},
        FormatCase{"LanguageFrench", [](Settings &s) { s.LanguageOffset = 1000; }, 28, "LANG=FRENCH"},
        FormatCase{"LanguageOther", [](Settings &s) { s.LanguageOffset = 1500; }, 28, "LANG=OTHER"},
        FormatCase{"LanguageUnknownOffset", [](Settings &s) { s.LanguageOffset = 7; }, 28, "LANG=OTHER"},
        FormatCase{"DeviceName", [](Settings &s) { s.DeviceNames[2] = "Küche"; }, 33, "DEVICE-2;=Küche"},
        FormatCase{"AdminPasswordScrambled", [](Settings &s) { s.AdminPassword = "Geheim1"; }, 41,
                   "ADMIN=" + fromCp1252("\x81" "c`c_[\x97")},
        FormatCase{"DiagnosePasswordScrambled", [](Settings &s) { s.DiagnosePassword = "Diag9"; }, 42,
                   "DIAGNOSE=" + fromCp1252("\x84_ga\x8F")},
        FormatCase{"CostResetDateAsHeld", [](Settings &s) { s.CostResetDate = "irgendwann"; }, 45,
                   "RESET=irgendwann"},
        FormatCase{"Interval", [](Settings &s) { s.ReminderInterval = -7; }, 46, "INTERVAL=-7"},
        FormatCase{"Check", [](Settings &s) { s.CostCheck = 12; }, 47, "CHECK=12"},
        FormatCase{"JournalFile", [](Settings &s) { s.JournalFile = "C:\\KOSTEN.JRL"; }, 50,
                   "FILE=C:\\KOSTEN.JRL"},
        FormatCase{"JournalDatePadded", [](Settings &s) { s.setJournalDate("1.1.26"); }, 51, "DATE=1.1.26    "},
        FormatCase{"FontSize", [](Settings &s) { s.PrinterFont.FontSize = 12; }, 55, "SIZE=12"},
        FormatCase{"FontColour", [](Settings &s) { s.PrinterFont.FontColor = 255; }, 56, "COLO=255"},
        FormatCase{"TimeTwoDigits", [](Settings &s) { s.AutoLoaderTimes[0] = "7:05"; }, 59, "TIM0=07:05"},
        FormatCase{"TimeEmpty", [](Settings &s) { s.AutoLoaderTimes[1] = ""; }, 60, "TIM1="}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FileBytes, AreWindows1252)
{
    TempDir dir;
    SettingsNotices notices;
    Settings s = newFileSettings();
    s.UserTown = "Köln";
    s.setCurrencyName("€");

    WriteSettingsFile(s, dir.file("ordel3.ini"), WriteMode::ReplaceFile, SettingsSecrets{}, &notices, QLocale::c());

    // Compares raw bytes, since readLines would decode them and hide a wrong encoding. The CR LF
    // on both sides pins the whole line, so "ö" must be the single byte F6, and "€" the byte 80
    // followed by three blanks of padding.
    const QByteArray bytes = readBytes(dir.file("ordel3.ini"));
    EXPECT_TRUE(bytes.contains("\r\nORT=K\xF6ln\r\n"));
    EXPECT_TRUE(bytes.contains("\r\nWAEHRUNG=\x80   \r\n"));
}

// The parameter is a locale name used for both writing and loading. The two must agree, because
// the charge is written as 0,14 under de_DE and as 0.14 under C.
class NewFileLocales : public ::testing::TestWithParam<const char *> {};

TEST_P(NewFileLocales, ReadsBackAsTheDefaults)
{
    TempDir dir;
    SettingsNotices notices;
    const QLocale locale(GetParam());
    Settings written;
    WriteSettingsFile(written, dir.file("ordel3.ini"), WriteMode::WithDefaults, SettingsSecrets{}, &notices, locale);

    Settings read;
    ASSERT_TRUE(LoadSettings(read, dir.file("ordel3.ini"), LoadContext{&notices, "daverur", {}, nullptr, locale}));

    Settings expected = newFileSettings();
    expected.DeviceCount = 0; // set only for writing
    EXPECT_EQ(read, expected);
    EXPECT_TRUE(shown(notices).empty());
}

// The locale name doubles as the test name, which may hold only letters, digits and underscores:
// "de_DE" is fine, "de-DE" would be rejected.
INSTANTIATE_TEST_SUITE_P(Locales, NewFileLocales, ::testing::Values("C", "de_DE", "en_US"),
                         [](const auto &info) { return std::string(info.param); });

// Each value is chosen to survive the file unchanged, since the result is compared field by field
// with what was written. The delays are whole tenths, 0.3 being stored as 3, and the charge stays
// below fifteen significant digits. Values that differ from the defaults make a setting that is
// skipped on either side show up.
TEST(Replacing, EverySettingInItsLastingFormComesBack)
{
    TempDir dir;
    SettingsNotices notices;
    const QLocale german("de_DE");
    Settings s;
    s.PortName = "COM4:";
    s.PortNumber = 4;
    s.ReadDelay = 0.3f;
    s.WriteDelay = 0.9f;
    s.ResetPortAfterRead = true;
    s.AutoSetting = -12;
    s.ReminderInterval = 90;
    s.CostCheck = 7;
    s.LanguageOffset = 500;
    s.DeviceCount = 8;
    s.UserFirstName = "Jürgen";
    s.UserStreet = "Hauptstraße 5";
    s.UserPostCode = "D-80331";
    s.UserTown = "München";
    s.JournalFile = "C:\\KOSTEN.JRL";
    s.CostResetDate = "01.01.2026";
    s.ChargePerUnit = 0.121;
    s.setCurrencyName("EUR");
    s.setJournalDate("15.12.2026");
    s.AdminPassword = "Geheim1";
    s.DiagnosePassword = "Diag9 mit Blank";
    s.PrinterFont = {"Times New Roman", 12, 255};
    s.AutoLoaderTimes = {"07:30", "22:00"};
    // The names contain "=", "#" and ";" so that a loader that splits at a later equals sign, or
    // cuts off a supposed comment, would fail. The first one is "Nebenstelle 21 =#;".
    for (int d = 0; d < 8; ++d)
        s.DeviceNames[d] = QStringLiteral("Nebenstelle %1 =#;").arg(21 + d);

    WriteSettingsFile(s, dir.file("ordel3.ini"), WriteMode::ReplaceFile, SettingsSecrets{}, &notices, german);
    Settings read;
    ASSERT_TRUE(LoadSettings(read, dir.file("ordel3.ini"), LoadContext{&notices, "daverur", {}, nullptr, german}));

    Settings expected = s;
    expected.DeviceCount = 0; // set only for writing
    EXPECT_EQ(read, expected);
    EXPECT_TRUE(shown(notices).empty());
}

// Scrambling undoes itself: 200 - 71 = 129 and 200 - 129 = 71. If the upgrade scrambled the stored
// form once more, "Geheim1" would land in the file in clear, so both the stored lines and the
// passwords read back are checked.
TEST(Replacing, OutdatedFileWithOwnPasswordsKeepsThemScrambled)
{
    TempDir dir;
    const QString path = dir.file("ordel3.ini");
    const QString storedAdmin = fromCp1252("\x81" "c`c_[\x97");
    const QString storedDiag = fromCp1252("\x84_ga\x8F");
    writeLines(path, withDevices({"VERSION=3.01", "ADMIN=" + storedAdmin, "DIAGNOSE=" + storedDiag}));
    SettingsNotices notices;
    Settings s;

    // A name that is not the monitor's brings the file to the current layout.
    ASSERT_TRUE(LoadSettings(s, path, LoadContext{&notices, "Brelmo", {}, nullptr, QLocale::c()}));

    // The load itself has rewritten the file by now: three keys and a section header have become
    // the full 63 lines.
    const QStringList lines = readLines(path);
    ASSERT_EQ(lines.size(), 63);
    EXPECT_EQ(lines[5], "VERSION=3.02 '95");
    EXPECT_EQ(lines[40], "ADMIN=" + storedAdmin);
    EXPECT_EQ(lines[41], "DIAGNOSE=" + storedDiag);
    Settings reread;
    ASSERT_TRUE(LoadSettings(reread, path, LoadContext{&notices, "daverur", {}, nullptr, QLocale::c()}));
    EXPECT_EQ(reread.AdminPassword, "Geheim1");
    EXPECT_EQ(reread.DiagnosePassword, "Diag9");
}

// An upgrade fills gaps from the Settings object as constructed, not from the defaults of a new
// file. That is why the read delay is 20 rather than 1 and the charge 0 rather than 0.14, while
// the port and the language come from the old file.
TEST(Replacing, MissingKeysAreWrittenWithTheValuesHeld)
{
    TempDir dir;
    const QString path = dir.file("ordel3.ini");
    writeLines(path, withDevices({"VERSION=2.0", "PORT=COM3:", "LANG=ENGLISH"}));
    SettingsNotices notices;
    Settings s;

    ASSERT_TRUE(LoadSettings(s, path, LoadContext{&notices, "Brelmo", {}, nullptr, QLocale::c()}));

    const QStringList lines = readLines(path);
    ASSERT_EQ(lines.size(), 63);
    const QStringList expectedValues = {
        "PORT=COM3:",   "AUTO=0",    "RDELAY=20",   "WDELAY=1", "CRESET=False", "VORNAME=",
        "EINHEIT=0",    "WAEHRUNG=    ", "LANG=ENGLISH", "DEVICE-0;=", "DEVICE-7;=", "ADMIN=",
        "DIAGNOSE=",    "RESET=",    "INTERVAL=0",  "CHECK=0",  "FILE=",        "DATE=          ",
        "FONT=",        "SIZE=0",    "COLO=0",      "TIM0=00:00", "TIM1=00:00",
    };
    // contains() matches whole lines, so the trailing blanks of the currency and the date count.
    // The position of the lines is not checked here.
    for (const QString &expected : expectedValues)
        EXPECT_TRUE(lines.contains(expected)) << expected.toStdString();
}

// A password pair that cannot be stored, and what the user is told about it. One password in each
// pair is harmless, so the refusal can be traced to the other.
struct RefusalCase {
    const char *name;
    QString admin;
    QString diagnose;
    bool endsProgram;  // PW_Crypt's own failure, else the refusal of a line break
    QString message;
    int style;
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class RefusedWrite : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedWrite, LeavesTheOldFileAsItWas)
{
    const RefusalCase &c = GetParam();
    TempDir dir;
    const QString path = dir.file("ordel3.ini");
    // No [Devices] section is needed, because this file is never loaded; it merely has to come
    // through untouched.
    writeLines(path, {"VERSION=3.01", "PORT=COM3:"});
    const QByteArray before = readBytes(path);
    SettingsNotices notices;
    Settings s = newFileSettings();
    s.AdminPassword = c.admin;
    s.DiagnosePassword = c.diagnose;

    // The user is told in the routine's own box, or in a notice that names the password.
    SystemMessage told;
    // The two refusals arrive by different routes: a scrambling failure carries its text in the
    // return value and leaves the notices empty, while a line break returns Unwritable and adds a
    // notice. In "Käse" the "ä" has code 228, above the key 200, so the subtraction would go below
    // zero.
    if (c.endsProgram) {
        const SettingsFailure failure = WriteSettingsFile(s, path, WriteMode::ReplaceFile, SettingsSecrets{}, &notices);
        ASSERT_EQ(failure.kind, SettingsFailure::Kind::Scrambling) << "written";
        told = SystemMessages::scramblingFailed(failure.description);
        EXPECT_TRUE(notices.empty());
    } else {
        EXPECT_EQ(WriteSettingsFile(s, path, WriteMode::ReplaceFile, SettingsSecrets{}, &notices).kind,
                  SettingsFailure::Kind::Unwritable);
        // Must be an ASSERT, as the next line takes the first element.
        ASSERT_EQ(notices.size(), 1u);
        told = shown(notices)[0];
    }

    EXPECT_EQ(readBytes(path), before);
    // Hidden files are listed too, so a temporary file left behind by the refused write would be
    // noticed even under a dot name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"ordel3.ini"});
    EXPECT_EQ(told.text, c.message);
    EXPECT_EQ(told.title, ApplicationTitle);
    EXPECT_EQ(told.style, c.style);
}

// With the key 200, the codes 187 (») and 190 (¾) scramble to CR and LF.
INSTANTIATE_TEST_SUITE_P(
    Passwords, RefusedWrite,
    ::testing::Values(
        RefusalCase{"CharacterAboveKey", "Käse", "TundaFlox", true, "PW_Crypt", 1},
        RefusalCase{"AdminScramblesToCarriageReturn", "ab\u00BB", "TundaFlox", false,
                    "The ADMIN password cannot be stored in ordel3.ini: its scrambled form would contain a line "
                    "break. The settings file was not written.",
                    MsgStyle::Stop},
        RefusalCase{"DiagnoseScramblesToLineFeed", "KestoRul", "\u00BExy", false,
                    "The DIAGNOSE password cannot be stored in ordel3.ini: its scrambled form would contain a "
                    "line break. The settings file was not written.",
                    MsgStyle::Stop}),
    [](const auto &info) { return std::string(info.param.name); });

// Cyrillic letters have no code in Windows-1252. With no earlier file in the directory, even an
// empty or partly written one would be caught here.
TEST(FailedWrite, TextOutsideTheCodePageWritesNoFile)
{
    TempDir dir;
    SettingsNotices notices;
    Settings s = newFileSettings();
    s.UserTown = "Москва";

    EXPECT_EQ(WriteSettingsFile(s, dir.file("ordel3.ini"), WriteMode::ReplaceFile, SettingsSecrets{}, &notices).kind,
              SettingsFailure::Kind::Unwritable);

    EXPECT_FALSE(QFileInfo::exists(dir.file("ordel3.ini")));
}

#ifdef Q_OS_UNIX
// No file of this process may grow beyond `bytes` while it lives: a full disk, in effect.
class FileSizeLimit {
public:
    // The limit holds for the whole process and for any regular file, including test output
    // redirected to one, so keep the scope down to the write under test.
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Comes before the limit is set: by default SIGXFSZ ends the process, whereas with the
        // signal ignored the write simply fails with an error the writer can report.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        // Only the soft limit is lowered. An unprivileged process could not raise the hard limit
        // again, and the destructor would then fail to restore it.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        // The limit goes first, then the handler, so that the signal is never back at its old
        // action while the low limit still applies.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};
#endif

TEST(FailedWrite, WriteCutShortLeavesTheOldFileWhole)
{
#ifndef Q_OS_UNIX
    GTEST_SKIP() << "needs a file size limit";
#else
    TempDir dir;
    const QString path = dir.file("ordel3.ini");
    writeLines(path, {"VERSION=3.01", "PORT=COM3:"});
    const QByteArray before = readBytes(path);
    SettingsNotices notices;
    Settings s = newFileSettings();

    {
        // The new file cannot fit: its 63 line ends alone take 126 bytes. The old one is 26 bytes
        // long, so it was written without meeting the limit.
        FileSizeLimit limit(100);
        EXPECT_EQ(WriteSettingsFile(s, path, WriteMode::ReplaceFile, SettingsSecrets{}, &notices).kind,
                  SettingsFailure::Kind::Unwritable);
    }

    EXPECT_EQ(readBytes(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"ordel3.ini"});
#endif
}

// The subdirectory does not exist and the writer is not expected to create it. Unlike the refusal
// of a line break, this failure is told by the return value alone, so the notices stay empty.
TEST(FailedWrite, MissingDirectoryIsReported)
{
    TempDir dir;
    SettingsNotices notices;
    Settings s;

    EXPECT_EQ(WriteSettingsFile(s, dir.file("nowhere/ordel3.ini"), WriteMode::WithDefaults, SettingsSecrets{},
                                &notices)
                  .kind,
              SettingsFailure::Kind::Unwritable);
    EXPECT_TRUE(shown(notices).empty());
}

} // namespace
