// Reading the settings file line by line: every key with good, edge and corrupt values.

#include "SettingsTestSupport.h"


#include <QDir>

#include <gtest/gtest.h>

namespace {

using Show = QString (*)(const Settings &);

// Each of these functions turns the fields one group of keys sets into a single text, so a row can
// state its expectation as a string. Fields the row does not set appear with their defaults. Here
// that tells an empty PORT, which gives COM2: with a colon, from no PORT line, which leaves COM2.
QString port(const Settings &s) { return s.PortName + '|' + QString::number(s.PortNumber); }
// Delays are stored as one digit of tenths: RDELAY=5 gives 0.5 and RDELAY=15 takes only the 1 and
// gives 0.1. A 0 is raised to 0.1. Without a line the read delay is 2 and the write delay 0.1.
QString delays(const Settings &s) { return QString::number(s.ReadDelay) + '|' + QString::number(s.WriteDelay); }
// The value counts as true when it begins with Tr in exactly this case, so Trabant is true and
// true is false.
QString reset(const Settings &s) { return s.ResetPortAfterRead ? "true" : "false"; }
QString autoSetting(const Settings &s) { return QString::number(s.AutoSetting); }
QString user(const Settings &s)
{
    return s.UserFirstName + '|' + s.UserStreet + '|' + s.UserPostCode + '|' + s.UserTown;
}
// Fifteen digits reveal a loss of precision that the default of six would round away: 0.14 held as
// a float would not print as 0.14.
QString charge(const Settings &s) { return QString::number(s.ChargePerUnit, 'g', 15); }
// The brackets make padding visible. The name is brought to four characters: EUR gains a blank and
// Gulden becomes Guld.
QString currency(const Settings &s) { return '[' + s.CurrencyName + ']'; }
QString passwords(const Settings &s) { return s.AdminPassword + '|' + s.DiagnosePassword; }
// The date is brought to ten characters, so even a missing one shows as ten blanks. A file name is
// taken only in the exact form of the good row; lower case or a trailing blank leaves it empty
// without an error.
QString journal(const Settings &s) { return s.JournalFile + "|[" + s.JournalDate + ']'; }
// GERMAN gives 0 and OTHER 1500, while ENGLISH, FRENCH and an empty value all give 500.
QString language(const Settings &s) { return QString::number(s.LanguageOffset); }
// A missing INTERVAL line leaves 0, but an empty or unreadable value gives 30, and 40000 is
// reported as corruption because it exceeds 16 bits. CHECK takes one digit, so 12 reads as 1, and
// a letter or nothing reads as 0.
QString costs(const Settings &s)
{
    return s.CostResetDate + '|' + QString::number(s.ReminderInterval) + '|' + QString::number(s.CostCheck);
}
// Size and colour must be numbers; letters there corrupt the file, unlike in INTERVAL.
QString font(const Settings &s)
{
    return s.PrinterFont.FontName + '|' + QString::number(s.PrinterFont.FontSize) + '|'
           + QString::number(s.PrinterFont.FontColor);
}
// 7:05 becomes 07:05, 23:59:30 loses its seconds and an empty value becomes 00:00. Text that is no
// time is kept as it stands, so these strings need not be valid times.
QString times(const Settings &s) { return s.AutoLoaderTimes[0] + '|' + s.AutoLoaderTimes[1]; }
// Ten descriptions give nine separators, so the position of a text shows its device number: three
// bars before Fax mean device 3.
QString devices(const Settings &s)
{
    QStringList names(s.DeviceNames.begin(), s.DeviceNames.end());
    return names.join('|');
}

struct ReadCase {
    const char *name;
    QStringList lines;
    // Null in rows built by corrupt(); the test returns before it would be called.
    Show show;              // what the row is about
    QString expected;       // show() after the load
    bool corrupted;         // the load reports a corrupted file instead
    // Decides how the charge is read: 0,23 is a number under de_DE, but 1.234,5 is refused there
    // because of the grouping point.
    const char *locale;     // the user's locale
};

ReadCase good(const char *name, QStringList lines, Show show, QString expected, const char *locale = "C")
{
    return {name, std::move(lines), show, std::move(expected), false, locale};
}

ReadCase corrupt(const char *name, QStringList lines, const char *locale = "C")
{
    return {name, std::move(lines), nullptr, {}, true, locale};
}

// Found by GoogleTest through the namespace of ReadCase. Without it a failing row would be printed
// as raw bytes of the struct.
void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

// Stored passwords, scrambled by hand with the key 200: "Geheim1" and "Diag9".
const QString StoredGeheim1 = fromCp1252("\x81" "c`c_[\x97");
// Worked with 200 minus the code: D is 68 and gives 132, 0x84; the digit 9 is 57 and gives 143,
// 0x8F.
const QString StoredDiag9 = fromCp1252("\x84_ga\x8F");

class ReadingTable : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadingTable, StoresTheValueOrReportsTheFileCorrupted)
{
    const ReadCase &c = GetParam();
    TempDir dir;
    const QString path = dir.file("ordel3.ini");
    // A file that describes no extension counts as corrupted, which would hide what the row is
    // about, so the device lines are added to every row.
    writeLines(path, withDevices(c.lines));
    SettingsNotices notices;
    RecordingCaptions captions;
    Settings s;

    const bool loaded =
        LoadSettings(s, path, LoadContext{&notices, "daverur", SettingsSecrets{}, &captions, QLocale(c.locale)}).ok();

    if (c.corrupted) {
        EXPECT_FALSE(loaded);
        // Corruption is reported through the return value alone; no message is queued by the load
        // itself.
        EXPECT_TRUE(notices.empty());
        // The settings must equal a fresh object, so a load that fails halfway may not leave
        // behind what it had already read.
        EXPECT_EQ(s, Settings{}) << "values of earlier lines must not be used";
        return;
    }
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(shown(notices).empty());
    EXPECT_EQ(c.show(s), c.expected);
}

// Keys are recognised by a prefix and values start at a fixed position. VORN is enough for the
// first name, whose value begins after eight characters, the length of VORNAME=, so VORNxxxxAnna
// gives Anna. The port number is the ninth character of the line: PORT=COM12 gives 1, not 12, and
// a letter there gives 0. A line that matches a prefix but is too short corrupts the file, while
// unknown keys, sections, blank lines and lines starting with # are passed over. Keys are case
// sensitive, so Port=COM6: changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Keys, ReadingTable,
    ::testing::Values(
        // VERSION
        corrupt("VersionWithoutEqualsSign", {"VERSION"}),
        // PORT
        good("PortCom3", {"PORT=COM3:"}, port, "COM3:|3"),
        good("PortLowerCaseCom", {"PORT=com1"}, port, "COM2:|2"),
        good("PortComAlone", {"PORT=COM"}, port, "COM|0"),
        good("PortComTwelveTakesNinthCharacter", {"PORT=COM12"}, port, "COM12|1"),
        good("PortComLetter", {"PORT=COMX:"}, port, "COMX:|0"),
        good("PortEmpty", {"PORT="}, port, "COM2:|2"),
        corrupt("PortKeyTooShort", {"PORT"}),
        good("PortLastLineWins", {"PORT=COM3:", "PORT=COM4:"}, port, "COM4:|4"),
        // RDELAY, WDELAY
        good("ReadDelayFive", {"RDELAY=5"}, delays, "0.5|0.1"),
        good("ReadDelayZeroIsShortest", {"RDELAY=0"}, delays, "0.1|0.1"),
        good("ReadDelayFifteenTakesFirstDigit", {"RDELAY=15"}, delays, "0.1|0.1"),
        corrupt("ReadDelayEmpty", {"RDELAY="}),
        corrupt("ReadDelayLetter", {"RDELAY=x"}),
        good("WriteDelayZeroLeavesReadDelay", {"WDELAY=0"}, delays, "2|0.1"),
        good("WriteDelayNine", {"RDELAY=3", "WDELAY=9"}, delays, "0.3|0.9"),
        corrupt("WriteDelayEmpty", {"WDELAY="}),
        // CRESET
        good("ResetTrue", {"CRESET=True"}, reset, "true"),
        good("ResetAnythingBeginningWithTr", {"CRESET=Trabant"}, reset, "true"),
        good("ResetLowerCaseTrue", {"CRESET=true"}, reset, "false"),
        good("ResetFalse", {"CRESET=True", "CRESET=False"}, reset, "false"),
        good("ResetEmpty", {"CRESET="}, reset, "false"),
        // AUTO
        good("AutoNumber", {"AUTO=12"}, autoSetting, "12"),
        good("AutoNegative", {"AUTO=-3"}, autoSetting, "-3"),
        corrupt("AutoLetters", {"AUTO=ja"}),
        corrupt("AutoEmpty", {"AUTO="}),
        corrupt("AutoBeyondSixteenBits", {"AUTO=32768"}),
        // VORNAME, STRASSE, PLZ, ORT
        good("UserTexts",
             {"VORNAME=Jürgen", "STRASSE=Hauptstraße 5", "PLZ=80331", "ORT=München"},
             user,
             "Jürgen|Hauptstraße 5|80331|München"),
        good("ValueWithSeparatorsTakenWhole", {"VORNAME=a=b#c;d"}, user, "a=b#c;d|||"),
        good("ValueAtFixedPositionAfterPrefix", {"VORNxxxxAnna"}, user, "Anna|||"),
        corrupt("FirstNameKeyTooShort", {"VORNAME"}),
        good("TownWithoutEqualsSignIsNoKey", {"ORT"}, user, "|||"),
        // EINHEIT
        good("ChargeWithPoint", {"EINHEIT=0.14"}, charge, "0.14"),
        good("ChargeWithGermanComma", {"EINHEIT=0,23"}, charge, "0.23", "de_DE"),
        corrupt("ChargeGroupedIsNoNumber", {"EINHEIT=1.234,5"}, "de_DE"),
        corrupt("ChargeLetters", {"EINHEIT=abc"}),
        corrupt("ChargeEmpty", {"EINHEIT="}),
        // WAEHRUNG
        good("CurrencyPadded", {"WAEHRUNG=EUR"}, currency, "[EUR ]"),
        good("CurrencyCut", {"WAEHRUNG=Gulden"}, currency, "[Guld]"),
        good("CurrencyEmpty", {"WAEHRUNG="}, currency, "[    ]"),
        // ADMIN, DIAGNOSE
        good("PasswordsEmptyMeanDefaults", {"ADMIN=", "DIAGNOSE="}, passwords, "KestoRul|TundaFlox"),
        good("PasswordsMissingMeanDefaults", {"[Security]"}, passwords, "KestoRul|TundaFlox"),
        good("PasswordsUnscrambled",
             {"ADMIN=" + StoredGeheim1, "DIAGNOSE=" + StoredDiag9},
             passwords,
             "Geheim1|Diag9"),
        corrupt("AdminKeyTooShort", {"ADMIN"}),
        // FILE, DATE
        good("JournalFile", {"FILE=C:\\KOSTEN.JRL"}, journal, "C:\\KOSTEN.JRL|[          ]"),
        good("JournalFileLowerCaseIgnored", {"FILE=c:\\kosten.jrl"}, journal, "|[          ]"),
        good("JournalFileTrailingBlankIgnored", {"FILE=C:\\KOSTEN.JRL "}, journal, "|[          ]"),
        good("JournalFileKeyAloneIgnored", {"FILE"}, journal, "|[          ]"),
        good("JournalDate", {"DATE=15.12.2026"}, journal, "|[15.12.2026]"),
        good("JournalDatePadded", {"DATE=1.1.26"}, journal, "|[1.1.26    ]"),
        good("JournalDateCut", {"DATE=15.12.2026 10:00"}, journal, "|[15.12.2026]"),
        // LANG
        good("LanguageGerman", {"LANG=GERMAN"}, language, "0"),
        good("LanguageEnglish", {"LANG=ENGLISH"}, language, "500"),
        good("LanguageFrenchReadsAsEnglish", {"LANG=FRENCH"}, language, "500"),
        good("LanguageOther", {"LANG=OTHER"}, language, "1500"),
        good("LanguageEmpty", {"LANG="}, language, "500"),
        good("LanguageLastLineWins", {"LANG=ENGLISH", "LANG=GERMAN"}, language, "0"),
        // RESET, INTERVAL, CHECK
        good("CostValues", {"RESET=01.01.2026", "INTERVAL=14", "CHECK=1"}, costs, "01.01.2026|14|1"),
        good("IntervalLettersGiveThirty", {"INTERVAL=abc"}, costs, "|30|0"),
        good("IntervalEmptyGivesThirty", {"INTERVAL="}, costs, "|30|0"),
        corrupt("IntervalBeyondSixteenBits", {"INTERVAL=40000"}),
        good("CheckTwelveTakesFirstDigit", {"CHECK=12"}, costs, "|0|1"),
        good("CheckEmpty", {"CHECK=1", "CHECK="}, costs, "|0|0"),
        good("CheckLetter", {"CHECK=x"}, costs, "|0|0"),
        // FONT, SIZE, COLO
        good("Font", {"FONT=Arial", "SIZE=12", "COLO=255"}, font, "Arial|12|255"),
        corrupt("SizeEmpty", {"SIZE="}),
        corrupt("SizeLetters", {"SIZE=gross"}),
        corrupt("ColourLetters", {"COLO=rot"}),
        // TIM0, TIM1
        good("TimesFormatted", {"TIM0=7:05", "TIM1=23:59:30"}, times, "07:05|23:59"),
        good("TimesEmptyBecomeMidnight", {"TIM0=", "TIM1="}, times, "00:00|00:00"),
        good("TimeThatIsNoTimeKept", {"TIM0=später"}, times, "später|00:00"),
        // DEVICE-
        good("DeviceText", {"DEVICE-3;=Fax"}, devices, "|||Fax||||||"),
        good("DeviceEmptyText", {"DEVICE-3;=Fax", "DEVICE-3;="}, devices, "|||||||||"),
        good("DeviceNineFromAnotherWriter", {"DEVICE-9;=Extra"}, devices, "|||||||||Extra"),
        corrupt("DeviceLetter", {"DEVICE-x;=Fax"}),
        corrupt("DeviceShort", {"DEVICE-3;"}),
        good("DeviceCommentedOut", {"#DEVICE-3;=Fax", "#DEVICE-x"}, devices, "|||||||||"),
        // Lines that are no key
        good("CommentedKeyIgnored", {"#PORT=COM5:"}, port, "COM2|2"),
        good("SectionsAndUnknownKeysPassedOver",
             {"[Costs]", "PORT=COM5:", "STAT=1", "Port=COM6:", "", "[End]"},
             port,
             "COM5:|5")),
    [](const auto &info) { return std::string(info.param.name); });

// A file written on a system that ends lines in LF alone, or that drops the last line's
// end, reads as the shared file with CR LF does.
struct LineEndCase {
    const char *name;
    QByteArray lineEnd;
    bool lastLineEnded;
};

class LineEnds : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(LineEnds, ReadTheSameAsCrLf)
{
    // Includes a device line of its own, so the file is usable without added ones, and a scrambled
    // password, whose bytes above 0x7F must come through as well.
    const QStringList lines = {"VERSION=3.02 '95", "PORT=COM4:", "RDELAY=3", "WAEHRUNG=EUR",
                               "ADMIN=" + StoredGeheim1, "DEVICE-0;=Fax", "TIM0=6:30"};
    TempDir dir;
    writeLines(dir.file("crlf.ini"), lines, "\r\n");
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += toCp1252(line) + GetParam().lineEnd;
    // Removes the whole line end, two bytes for CR LF and one for LF.
    if (!GetParam().lastLineEnded)
        bytes.chop(GetParam().lineEnd.size());
    QFile other(dir.file("other.ini"));
    // Opened without the Text flag, so the platform does not turn a line feed into CR LF and undo
    // the case.
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(bytes);
    // Closing writes out the buffer; the load below opens the file anew by its path.
    other.close();

    SettingsNotices notices;
    Settings viaCrLf;
    Settings viaOther;
    ASSERT_TRUE(LoadSettings(viaCrLf, dir.file("crlf.ini"), LoadContext{&notices, "daverur", {}, nullptr}));
    ASSERT_TRUE(LoadSettings(viaOther, dir.file("other.ini"), LoadContext{&notices, "daverur", {}, nullptr}));

    // Equality alone would also hold if both loads went wrong in the same way, so the checks after
    // it pin some values: 6:30 must have become 06:30.
    EXPECT_EQ(viaOther, viaCrLf);
    EXPECT_EQ(viaOther.AdminPassword, "Geheim1");
    EXPECT_EQ(viaOther.AutoLoaderTimes[0], "06:30");
    EXPECT_TRUE(shown(notices).empty());
}

INSTANTIATE_TEST_SUITE_P(Files, LineEnds,
                         ::testing::Values(LineEndCase{"LineFeedOnly", "\n", true},
                                           LineEndCase{"CrLfLastLineUnended", "\r\n", false},
                                           LineEndCase{"LineFeedLastLineUnended", "\n", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ReadingFile, NoKeysGiveDefaultPasswordsAndMidnightTimesWithoutMessage)
{
    TempDir dir;
    writeLines(dir.file("ordel3.ini"), withDevices({}));
    SettingsNotices notices;
    Settings s;

    ASSERT_TRUE(LoadSettings(s, dir.file("ordel3.ini"), LoadContext{&notices, "daverur", {}, nullptr}));

    // Starts from a fresh object and changes only what the load fills in on its own. A default
    // that the load began to alter would show up here.
    Settings expected;
    expected.AdminPassword = "KestoRul";
    expected.DiagnosePassword = "TundaFlox";
    expected.AutoLoaderTimes = {"00:00", "00:00"};
    EXPECT_EQ(s, expected);
    EXPECT_TRUE(shown(notices).empty());
}

// A file that cannot be the shared settings file: nothing in it describes the extensions.
// Taken as it is, the call lines would lose their descriptions.
struct UnusableFileCase {
    const char *name;
    QByteArray bytes;
};

class UnusableFile : public ::testing::TestWithParam<UnusableFileCase> {};

// All these files can be opened and read, so the refusal must come from their content.
TEST_P(UnusableFile, IsCorrupted)
{
    TempDir dir;
    QFile f(dir.file("ordel3.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(GetParam().bytes);
    f.close();
    Settings s;
    SettingsNotices notices;
    EXPECT_FALSE(LoadSettings(s, dir.file("ordel3.ini"), LoadContext{&notices, "daverur", {}, nullptr}));
    EXPECT_EQ(s, Settings{});
}

QByteArray randomBytes(int size)
{
    QByteArray bytes;
    // A fixed seed gives the same bytes in every run, so a failure can be repeated.
    quint32 x = 20261217;
    for (int i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on.
        x = x * 1664525u + 1013904223u;
        // The top eight bits are used because the low bits of such a generator repeat after a few
        // steps.
        bytes.append(static_cast<char>(x >> 24));
    }
    return bytes;
}

// The truncated row holds only well-formed lines and ends before the first device, so it is
// refused for what it lacks and not for a bad value.
INSTANTIATE_TEST_SUITE_P(
    Files, UnusableFile,
    ::testing::Values(UnusableFileCase{"Empty", {}}, UnusableFileCase{"BlankLines", "\r\n\r\n\r\n"},
                      UnusableFileCase{"Binary", randomBytes(200 * 1024)},
                      UnusableFileCase{"TruncatedBeforeTheDevices",
                                       "#\r\n[Version]\r\nVERSION=3.02 '95\r\n#\r\n[Settings]\r\nPORT=COM2:\r\n"
                                       "AUTO=0\r\nRDELAY=20\r\nWDELAY=1\r\n[Basics]\r\nVORNAME=\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ReadingFile, DefaultPasswordsComeFromTheSecrets)
{
    TempDir dir;
    writeLines(dir.file("ordel3.ini"), withDevices({"ADMIN=", "DIAGNOSE="}));
    SettingsNotices notices;
    // Only the two defaults are replaced. Both password lines are present but empty, which must
    // lead to the defaults just as missing lines do.
    SettingsSecrets secrets;
    secrets.adminDefault = "Chef";
    secrets.diagDefault = "Technik";
    Settings s;

    ASSERT_TRUE(LoadSettings(s, dir.file("ordel3.ini"), LoadContext{&notices, "daverur", secrets, nullptr}));

    EXPECT_EQ(s.AdminPassword, "Chef");
    EXPECT_EQ(s.DiagnosePassword, "Technik");
}

TEST(ReadingFile, EveryLanguageLineReloadsTheLanguageOnce)
{
    TempDir dir;
    // Three language lines count; the one behind # does not. The other keys between them must not
    // trigger a reload.
    writeLines(dir.file("ordel3.ini"), withDevices({"VERSION=3.02 '95", "LANG=GERMAN", "#LANG=ENGLISH", "PORT=COM1:",
                                                    "LANG=ENGLISH", "LANG=OTHER"}));
    SettingsNotices notices;
    Settings s;

    // Under a name the language check refuses, each call shows its message once.
    ASSERT_TRUE(LoadSettings(s, dir.file("ordel3.ini"), LoadContext{&notices, "Linemon", {}, nullptr}));

    // Three messages for three lines; a check made once per file would give one.
    ASSERT_EQ(shown(notices).size(), 3u);
    for (const auto &message : shown(notices))
        EXPECT_EQ(message.text, "Problem mit Language Select, contact Autor !");
    EXPECT_EQ(s.LanguageOffset, 1500);
}

TEST(ReadingFile, NoLanguageLineNoLanguageCheck)
{
    TempDir dir;
    // Uses the same refused name as the test before, so the silence comes from the missing
    // language line and not from the name.
    writeLines(dir.file("ordel3.ini"), withDevices({"VERSION=3.02 '95", "PORT=COM1:"}));
    SettingsNotices notices;
    Settings s;

    ASSERT_TRUE(LoadSettings(s, dir.file("ordel3.ini"), LoadContext{&notices, "Linemon", {}, nullptr}));

    EXPECT_TRUE(shown(notices).empty());
}

TEST(ReadingFile, CorruptedLineStopsReadingBeforeLaterLines)
{
    TempDir dir;
    // The empty SIZE in the middle is the corrupt line. PORT before it is valid, and LANG after it
    // would set the captions if it were reached.
    writeLines(dir.file("ordel3.ini"), {"PORT=COM3:", "SIZE=", "LANG=ENGLISH"});
    SettingsNotices notices;
    RecordingCaptions captions;
    Settings s;

    EXPECT_FALSE(LoadSettings(s, dir.file("ordel3.ini"), LoadContext{&notices, "daverur", {}, &captions}));

    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(captions.capture, "untouched") << "the language line after the corrupt one was read";
    // The default port, not the 3 from the valid line read before the corrupt one.
    EXPECT_EQ(s.PortNumber, 2);
}

TEST(ReadingFile, DirectoryInPlaceOfTheFileCannotBeCreated)
{
    TempDir dir;
    // The directory occupies the path, so the file can be neither read nor created there.
    ASSERT_TRUE(QDir(dir.path()).mkdir("ordel3.ini"));
    SettingsNotices notices;
    Settings s;

    EXPECT_EQ(LoadSettings(s, dir.file("ordel3.ini"), LoadContext{&notices, "daverur", {}, nullptr}).kind,
              SettingsFailure::Kind::Unwritable);
    // The announcement comes before the attempt to create the file, so it is shown although the
    // creation fails.
    ASSERT_EQ(shown(notices).size(), 1u);
    EXPECT_EQ(shown(notices)[0].text, "ordel3.ini wird im Windows Verzeichnis angelegt !");
}

} // namespace
