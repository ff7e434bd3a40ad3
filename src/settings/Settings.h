#pragma once

#include "LinkParams.h"

#include <QLocale>
#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>
#include <vector>

class LanguageCaptions;
struct Environment;

// The settings file shared with the configuration program "Brelmo". Its layout is binding
// line by line, because both programs read and write it.
inline const QString SettingsFileName = QStringLiteral("ordel3.ini");
// The version text the current layout carries in its "VERSION=" line.
inline const QString SettingsVersionText = QStringLiteral("3.02 '95");

struct PrinterFontSetting {
    QString FontName;
    qint16 FontSize = 0;
    qint16 FontColor = 0;

    bool operator==(const PrinterFontSetting &) const = default;
};

// Every setting of the file with its start value. The monitor itself uses PortNumber,
// ReadDelay, WriteDelay, LanguageOffset and DeviceNames; the rest is kept so that a
// rewrite of the file carries it over unchanged for the configuration program.
struct Settings {
    static constexpr int CurrencyNameWidth = 4;
    static constexpr int JournalDateWidth = 10;
    // Device lines the writer emits.
    static constexpr qint16 WrittenDeviceCount = 8;

    QString PortName = QStringLiteral("COM2");
    qint16 PortNumber = 2;
    float ReadDelay = 2.0f;  // seconds
    float WriteDelay = 0.1f; // seconds
    bool ResetPortAfterRead = false;
    qint16 AutoSetting = 0;
    qint16 ReminderInterval = 0; // days
    qint16 CostCheck = 0;
    qint16 LanguageOffset = 0; // 0 German, 500 English, 1500 other
    qint16 DeviceCount = 0;    // device lines to write; 8 before every write
    QString UserFirstName;
    QString UserStreet;
    QString UserPostCode;
    QString UserTown;
    QString JournalFile;
    QString CostResetDate;
    double ChargePerUnit = 0.0;
    // Fixed width, always CurrencyNameWidth characters: assign through setCurrencyName.
    QString CurrencyName = QString(CurrencyNameWidth, QLatin1Char(' '));
    // Fixed width, always JournalDateWidth characters: assign through setJournalDate.
    QString JournalDate = QString(JournalDateWidth, QLatin1Char(' '));
    // Held in clear; only the file holds them scrambled.
    QString AdminPassword;
    QString DiagnosePassword;
    PrinterFontSetting PrinterFont;
    std::array<QString, 2> AutoLoaderTimes;
    // Entry d describes extension 21 + d. Entries 8 and 9 take the device lines with those
    // digits that another writer may produce; only 0..7 are written.
    std::array<QString, 10> DeviceNames;

    // The start values: PortName "COM2", PortNumber 2, ReadDelay 2 s, WriteDelay 0.1 s,
    // everything else zero, false or empty (the fixed-width texts all blanks).
    void InitDefaults();

    // What the serial link takes from these settings and the process's environment;
    // serial.dmp goes to appDir.
    LinkParams linkParams(const Environment &environment, const QString &appDir) const;

    void setCurrencyName(const QString &name) { CurrencyName = FixedWidth(name, CurrencyNameWidth); }
    void setJournalDate(const QString &date) { JournalDate = FixedWidth(date, JournalDateWidth); }
    // Padded with blanks on the right, or cut, to exactly `width` characters.
    static QString FixedWidth(const QString &text, int width);

    bool operator==(const Settings &) const = default;
};

// The two default passwords and the scrambling constant. The passwords are never written
// to the file (an empty stored password stands for them), and the constant must equal the
// configuration program's, or the two programs cannot read each other's passwords.
//
// The constant defaults to 200. Every character of a letter-and-digit password lies below
// it, so such passwords survive scrambling, and the monitor only ever re-scrambles
// passwords it unscrambled from the file, whose codes never exceed the constant.
struct SettingsSecrets {
    static constexpr const char *AdminPasswordVariable = "DAVERUR_ADMIN_PASSWORD";
    static constexpr const char *DiagPasswordVariable = "DAVERUR_DIAG_PASSWORD";
    static constexpr const char *ScrambleKeyVariable = "DAVERUR_SCRAMBLE_KEY";

    QString adminDefault = QStringLiteral("KestoRul");
    QString diagDefault = QStringLiteral("TundaFlox");
    int scrambleKey = 200;

    // The values above, each replaced by its environment variable when that is set.
    // Nothing, and `why` naming the variable, for an empty password or a key that is not
    // a whole number from 0 to 255.
    static std::optional<SettingsSecrets> fromEnvironment(QString *why);
    // Decimal digits only, 0 to 255; nothing, and `why` naming the variable, else.
    static std::optional<int> parseScrambleKey(const QString &value, QString *why);
};

// What loading or writing the settings file has to tell the user, as values: each front
// end says it in its own way (a box, a journal line), in the order they happened.
struct SettingsNotice {
    enum class Kind {
        FileCreated,          // the file was missing and is written with defaults
        FileUpdated,          // an outdated file is brought to the current layout; detail: its version text
        LanguageNameRejected, // the language routine does not know the name the program runs under
        PasswordNotStorable,  // detail: ADMIN or DIAGNOSE, whose scrambled form would hold a line break
    };
    Kind kind = Kind::FileCreated;
    QString detail;
    qint16 languageOffset = 0; // the language the notice is told in
    bool operator==(const SettingsNotice &) const = default;
};
using SettingsNotices = std::vector<SettingsNotice>;

// Why reading or writing the settings file failed, as a value; Kind::None when it did not.
struct SettingsFailure {
    enum class Kind {
        None,
        Corrupted,  // the file cannot be read as a settings file
        Scrambling, // a password could not be (un)scrambled; description: the routine
        Unwritable, // the file (or its directory) cannot be written
    };
    Kind kind = Kind::None;
    QString description; // for Scrambling "PW_Crypt" or "PW_decrypt", as the user is told
    bool ok() const { return kind == Kind::None; }
    // Loaded, or written.
    explicit operator bool() const { return ok(); }
    static SettingsFailure none() { return {}; }
};

// Passwords between clear and stored form, character by character on their Windows-1252
// codes: stored = key - clear, clear = |key - stored|. Nothing when they fail (the user is
// told the routine's name): PW_Crypt on a character above the key (or with no
// Windows-1252 code); PW_decrypt only on a character with no Windows-1252 code or a key
// outside 0..255.
std::optional<QString> PW_Crypt(const QString &text, int scrambleKey);
std::optional<QString> PW_decrypt(const QString &text, int scrambleKey);

enum class WriteMode {
    WithDefaults = 0, // assign the defaults of a new file first, then write
    ReplaceFile = 2,  // write the settings as they are, over the existing file
};

// Writes the settings file in the current layout: 63 lines, CR LF after each, Windows-1252.
// The new file is written beside the old one and renamed over it, so a failure at any point
// leaves the old file (or, when creating, no file) as it was.
// Unwritable when the file cannot be written, when a text has no Windows-1252 form, and
// when a password's scrambled form would contain CR or LF (after adding a notice);
// Scrambling when PW_Crypt fails.
SettingsFailure WriteSettingsFile(Settings &s, const QString &path, WriteMode mode, const SettingsSecrets &secrets,
                       SettingsNotices *notices = nullptr, const QLocale &locale = QLocale::system());

// What a settings file holds that a copy cut short would have lost: the extensions it
// describes and its last section. Every file either program writes has eight device lines
// and ends with "[End]".
struct SettingsFileShape {
    int deviceLines = 0; // device lines with different digits
    bool ended = false;  // it has its "[End]" line
    bool operator==(const SettingsFileShape &) const = default;

    // Why taking this file in place of one shaped like `before` would lose what that one
    // had; empty when it would not. A file that describes fewer extensions than before, or
    // that lacks the "[End]" line it had before, is taken as cut short.
    QString losesFrom(const SettingsFileShape &before) const;
};

struct LoadContext {
    SettingsNotices *notices;   // may be null: nobody is told
    QString executableBaseName; // without directory and extension
    SettingsSecrets secrets;
    LanguageCaptions *captions = nullptr; // may be null
    QLocale locale = QLocale::system();   // decimal separator of ChargePerUnit
    SettingsFileShape *shape = nullptr;   // may be null; the loaded file's shape
};

// Fills the settings from the file, creating it with defaults (and adding a notice) when
// it is missing. Corrupted when the file cannot be read as a settings file, Unwritable when
// the missing file cannot be created, Scrambling when PW_decrypt or PW_Crypt fails; `s` is
// left as it was unless the load succeeds.
SettingsFailure LoadSettings(Settings &s, const QString &settingsPath, const LoadContext &ctx);

// The path of the settings file in `configDir`, which stands in for the Windows directory.
// Creates the directory when it is missing; empty, and `why`, when it cannot.
QString SettingsPath(const QString &configDir, QString *why);

// What start-up keeps of the settings steps that follow InitDefaults.
struct SettingsStartup {
    QString AppDir;       // the current directory at start
    QString SettingsPath; // the settings file
    SettingsFailure failure;
    QString environmentFailure; // the settings directory cannot be had
    SettingsFileShape shape;
};

// Start-up after InitDefaults: note the start directory, build the settings file's path
// and load the settings. `secrets` normally come from SettingsSecrets::fromEnvironment().
// Failures come back as LoadSettings and SettingsPath describe them.
SettingsStartup LoadSettingsAtStartup(Settings &s, const Environment &env, const SettingsSecrets &secrets,
                                      SettingsNotices *notices, LanguageCaptions *captions,
                                      const QLocale &locale = QLocale::system());
