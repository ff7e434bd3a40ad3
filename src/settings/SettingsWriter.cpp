/*
 * Builds the whole settings file in memory and then replaces the file on disk in one step.
 * WriteSettingsFile first fills in the starting values if asked to, then checks the device count,
 * prepares both passwords, joins the lines and converts them to Windows-1252, and only then opens
 * a QSaveFile. A refusal at any stage comes back as a SettingsFailure. The key texts and column
 * positions written here are the ones the settings loader looks for, so both sides must change
 * together.
 */
#include "Settings.h"

#include "Cp1252.h"
#include "SettingsFormat.h"
#include "ShowStatus.h"

#include <QSaveFile>
#include <QStringList>

namespace {

// The settings a new file starts with. PortNumber, AutoSetting and AutoLoaderTimes keep
// what they hold, as the configuration program's writer does.
void assignNewFileValues(Settings &s, const SettingsSecrets &secrets)
{
    // Set before the loop at the end of this function, which uses it as its bound.
    s.DeviceCount = Settings::WrittenDeviceCount;
    s.JournalFile.clear();
    s.LanguageOffset = 0;
    s.setJournalDate(QString());
    // The same number of days the loader assumes when INTERVAL holds no number.
    s.ReminderInterval = 30;
    s.CostResetDate = QStringLiteral("01.08.1995");
    s.PortName = QStringLiteral("COM2:");
    s.UserFirstName.clear();
    s.UserStreet.clear();
    s.UserPostCode.clear();
    s.UserTown.clear();
    s.ChargePerUnit = 0.14;
    s.setCurrencyName(QStringLiteral("DM"));
    s.CostCheck = 0;
    // As these equal the defaults, storedPassword writes both as empty values, and the loader puts
    // the defaults back when it reads the file.
    s.DiagnosePassword = secrets.diagDefault;
    s.AdminPassword = secrets.adminDefault;
    s.WriteDelay = 0.1f;
    s.ReadDelay = 0.1f;
    s.ResetPortAfterRead = false;
    s.PrinterFont = PrinterFontSetting{QStringLiteral("Courier"), 10, 0};
    // Index 0 belongs to extension 21, so the first description is "Device #21".
    for (int d = 0; d < s.DeviceCount; ++d)
        s.DeviceNames[d] = QStringLiteral("Device #") + QString::number(21 + d);
}

// The delay in tenths of a second, written as a single-precision number.
QString tenths(float seconds)
{
    // Seven significant digits hide the rounding error of single precision: 0.1 s becomes "1", the
    // digit the loader turns back into 0.1 s.
    return QString::number(static_cast<double>(seconds * 10.0f), 'g', 7);
}

// The locale is taken by value, so changing its options does not affect the caller. With a German
// locale 0.14 is written as "0,14", and reading it back needs a locale with the same decimal
// separator.
QString chargeText(double charge, QLocale locale)
{
    // The configuration program reads this with the same locale; group separators would
    // not come back as the same number.
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(charge, 'G', 15);
}

QString languageLine(qint16 languageOffset)
{
    // The loader judges the language by the first letter after "LANG=". Its offset 1500 has no
    // case here and reaches the default, whose O is read back as 1500.
    switch (languageOffset) {
    case 0:
        return QStringLiteral("LANG=GERMAN");
    case 500:
        return QStringLiteral("LANG=ENGLISH");
    case 1000:
        return QStringLiteral("LANG=FRENCH");
    default:
        return QStringLiteral("LANG=OTHER");
    }
}

// Empty for the default password; otherwise scrambled. A scrambled CR or LF would split
// the line, and the file would read back as another password, so that is refused.
// Nothing, and `failure` why, when it cannot be stored.
std::optional<QString> storedPassword(const QString &password, const QString &defaultPassword, const QString &key,
                                      int scrambleKey, SettingsNotices *notices, SettingsFailure &failure)
{
    // The empty value means "use the default": the loader fills in its own default password when
    // it finds nothing here.
    if (password == defaultPassword)
        return QString();
    const std::optional<QString> scrambled = PW_Crypt(password, scrambleKey);
    if (!scrambled) {
        failure = {SettingsFailure::Kind::Scrambling, QStringLiteral("PW_Crypt")};
        return std::nullopt;
    }
    if (scrambled->contains(QLatin1Char('\r')) || scrambled->contains(QLatin1Char('\n'))) {
        if (notices)
            notices->push_back({SettingsNotice::Kind::PasswordNotStorable, key});
        // The message names the key and the file but leaves out the password itself.
        failure = {SettingsFailure::Kind::Unwritable,
                   QStringLiteral("The %1 password cannot be stored in %2: its scrambled form would contain a line "
                                  "break. The settings file was not written.")
                       .arg(key, SettingsFileName)};
        // Nothing has to stay distinct from an empty string, which is the valid stored form of the
        // default password.
        return std::nullopt;
    }
    return scrambled;
}

// Takes the passwords already in their stored form, so nothing in here can fail. DeviceCount must
// have been checked against DeviceNames beforehand, because the loop below indexes by it. The
// "[Devices]" heading must keep its exact spelling: the loader refuses a file that has neither
// this heading nor a device line.
QStringList fileLines(const Settings &s, const QString &admin, const QString &diagnose, const QLocale &locale)
{
    QStringList lines = {
        QStringLiteral("#"),
        QStringLiteral("# Ordel.ini Configurationfile"),
        QStringLiteral("# Shared by Brelmo and Daverur - keep the order of the lines"),
        QStringLiteral("#"),
        QStringLiteral("[Version]"),
        QStringLiteral("VERSION=") + SettingsVersionText,
        QStringLiteral("#"),
        QStringLiteral("[Settings]"),
        QStringLiteral("PORT=") + s.PortName,
        QStringLiteral("AUTO=") + QString::number(s.AutoSetting),
        QStringLiteral("#"),
        QStringLiteral("# Read/Write Delay fuer langsame ordel (x/10)"),
        QStringLiteral("#"),
        QStringLiteral("RDELAY=") + tenths(s.ReadDelay),
        QStringLiteral("WDELAY=") + tenths(s.WriteDelay),
        QStringLiteral("#"),
        QStringLiteral("# Reset des Seriellen Ports nach dem lesen"),
        QStringLiteral("# False = Kein Reset, True = Reset"),
        QStringLiteral("CRESET=") + (s.ResetPortAfterRead ? QStringLiteral("True") : QStringLiteral("False")),
        QStringLiteral("#"),
        QStringLiteral("[Basics]"),
        QStringLiteral("VORNAME=") + s.UserFirstName,
        QStringLiteral("STRASSE=") + s.UserStreet,
        QStringLiteral("PLZ=") + s.UserPostCode,
        QStringLiteral("ORT=") + s.UserTown,
        QStringLiteral("EINHEIT=") + chargeText(s.ChargePerUnit, locale),
        QStringLiteral("WAEHRUNG=") + Settings::FixedWidth(s.CurrencyName, Settings::CurrencyNameWidth),
        languageLine(s.LanguageOffset),
        QStringLiteral("#"),
        QStringLiteral("[Devices]"),
    };
    // "DEVICE-0;=" is ten characters long, and the loader takes the description from there on, so
    // the index has to stay a single digit. The number is put into the literal before the
    // description is appended, so a "%1" inside a description is left alone.
    for (int d = 0; d < s.DeviceCount; ++d)
        lines << QStringLiteral("DEVICE-%1;=").arg(d) + s.DeviceNames[d];
    lines << QStringLiteral("#")
          << QStringLiteral("[Security]")
          << QStringLiteral("ADMIN=") + admin
          << QStringLiteral("DIAGNOSE=") + diagnose
          << QStringLiteral("#")
          << QStringLiteral("[Costs]")
          << QStringLiteral("RESET=") + s.CostResetDate
          << QStringLiteral("INTERVAL=") + QString::number(s.ReminderInterval)
          << QStringLiteral("CHECK=") + QString::number(s.CostCheck)
          << QStringLiteral("#")
          << QStringLiteral("[Journal]")
          << QStringLiteral("FILE=") + s.JournalFile
          << QStringLiteral("DATE=") + Settings::FixedWidth(s.JournalDate, Settings::JournalDateWidth)
          << QStringLiteral("#")
          << QStringLiteral("[Printer Settings]")
          << QStringLiteral("FONT=") + s.PrinterFont.FontName
          << QStringLiteral("SIZE=") + QString::number(s.PrinterFont.FontSize)
          << QStringLiteral("COLO=") + QString::number(s.PrinterFont.FontColor)
          << QStringLiteral("#")
          << QStringLiteral("[AutoLoader 3.0]")
          << QStringLiteral("TIM0=") + SettingsFormat::timeOfDay(s.AutoLoaderTimes[0])
          << QStringLiteral("TIM1=") + SettingsFormat::timeOfDay(s.AutoLoaderTimes[1])
          << QStringLiteral("STAT=1")
          << QStringLiteral("#")
          << QStringLiteral("[End]");
    return lines;
}

} // namespace

SettingsFailure WriteSettingsFile(Settings &s, const QString &path, WriteMode mode, const SettingsSecrets &secrets,
                                  SettingsNotices *notices, const QLocale &locale)
{
    using Kind = SettingsFailure::Kind;
    // Overwrites the caller's settings before any check, so they hold the starting values even if
    // the write is refused afterwards. LoadSettings passes its own copy.
    if (mode == WriteMode::WithDefaults)
        assignNewFileValues(s, secrets);
    // This bound is what keeps the indexing of DeviceNames in fileLines valid. Zero is allowed and
    // writes the heading without device lines.
    if (s.DeviceCount < 0 || s.DeviceCount > static_cast<int>(s.DeviceNames.size()))
        return {Kind::Unwritable, QStringLiteral("Cannot write %1 device lines.").arg(s.DeviceCount)};

    // Everything that can refuse the write happens before the file is touched.
    SettingsFailure refused;
    // A refused administrator password ends the call here, so one call reports at most one
    // password.
    const std::optional<QString> admin = storedPassword(s.AdminPassword, secrets.adminDefault, QStringLiteral("ADMIN"),
                                                        secrets.scrambleKey, notices, refused);
    if (!admin)
        return refused;
    const std::optional<QString> diagnose = storedPassword(s.DiagnosePassword, secrets.diagDefault,
                                                           QStringLiteral("DIAGNOSE"), secrets.scrambleKey, notices,
                                                           refused);
    if (!diagnose)
        return refused;
    const QString crLf = QStringLiteral("\r\n");
    // join puts line ends only between the lines; the last one, "[End]", gets its own here.
    const QString text = fileLines(s, *admin, *diagnose, locale).join(crLf) + crLf;
    bool representable = false;
    // The whole text is converted at once, so a single character outside the code page refuses the
    // file instead of storing something else in its place.
    const QByteArray bytes = toCp1252(text, &representable);
    if (!representable) {
        return {Kind::Unwritable, QStringLiteral("%1 cannot be written: a setting holds a character that the "
                                                 "Windows-1252 code page lacks.")
                                      .arg(path)};
    }

    // Written beside the old file and renamed over it: the shared file is never missing or
    // half written, whatever fails. The explicit flush matters: a write cut short (disk
    // full) shows only there, commit() would rename the truncated file into place.
    QSaveFile file(path);
    // The order of the conditions matters: commit runs only after a complete write and a
    // successful flush. On any earlier failure the QSaveFile goes out of scope uncommitted, which
    // discards the temporary file and keeps the old one.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
        return {Kind::Unwritable, QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString())};

    ShowStatus(QString(), 0, 2);
    return SettingsFailure::none();
}
