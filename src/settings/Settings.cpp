/*
 * Gathers what the settings need around the file itself: secrets from the environment, the file's
 * path, the start-up load, the check for a shortened file, and the parsing of numbers and times.
 * LoadSettingsAtStartup() settles the directory and path first and loads only when there is a
 * path. Failures travel back as values or as text in `why`, and linkParams() finally hands the
 * serial link its share.
 */
#include "Settings.h"

#include "Environment.h"
#include "SettingsFormat.h"

#include <QDir>
#include <QFileInfo>
#include <QTime>

void Settings::InitDefaults()
{
    *this = Settings{};
}

QString Settings::FixedWidth(const QString &text, int width)
{
    // left() cuts and leftJustified() pads, so with width 4 "Euros" becomes "Euro" and "DM" gains
    // two blanks.
    return text.left(width).leftJustified(width, QLatin1Char(' '));
}

namespace {

std::optional<QString> passwordFromEnvironment(const char *variable, const QString &fallback, QString *why)
{
    // Unset and empty differ: an unset variable gives the fallback, an empty one is refused, since
    // an empty stored password already stands for the default.
    if (!qEnvironmentVariableIsSet(variable))
        return fallback;
    const QString value = qEnvironmentVariable(variable);
    if (value.isEmpty()) {
        *why = QStringLiteral("%1 is set but empty. Give it the default password, or unset it to use the built-in one.")
                   .arg(QLatin1String(variable));
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<int> SettingsSecrets::parseScrambleKey(const QString &value, QString *why)
{
    // Three characters at most keeps toInt() far from overflow. Leading zeros pass within that
    // length: "007" is 7, but "0200" is refused.
    bool digitsOnly = !value.isEmpty() && value.size() <= 3;
    for (const QChar c : value)
        digitsOnly = digitsOnly && SettingsFormat::isAsciiDigit(c);
    // Malformed text becomes -1, so the one range test below rejects it together with numbers such
    // as 256.
    const int key = digitsOnly ? value.toInt() : -1;
    if (key < 0 || key > 255) {
        *why = QStringLiteral("%1 must be a whole number from 0 to 255, not \"%2\".")
                   .arg(QLatin1String(ScrambleKeyVariable), value);
        return std::nullopt;
    }
    return key;
}

std::optional<SettingsSecrets> SettingsSecrets::fromEnvironment(QString *why)
{
    SettingsSecrets secrets;
    const std::optional<QString> admin = passwordFromEnvironment(AdminPasswordVariable, secrets.adminDefault, why);
    const std::optional<QString> diag = passwordFromEnvironment(DiagPasswordVariable, secrets.diagDefault, why);
    // Both passwords have been looked up by now; when both variables are set but empty, `why`
    // names the second.
    if (!admin || !diag)
        return std::nullopt;
    secrets.adminDefault = *admin;
    secrets.diagDefault = *diag;
    if (qEnvironmentVariableIsSet(ScrambleKeyVariable)) {
        const std::optional<int> key = parseScrambleKey(qEnvironmentVariable(ScrambleKeyVariable), why);
        if (!key)
            return std::nullopt;
        secrets.scrambleKey = *key;
    }
    return secrets;
}

QString SettingsPath(const QString &configDir, QString *why)
{
    // mkpath() creates missing parent directories as well. The empty path returned on failure is
    // what LoadSettingsAtStartup() tests.
    if (!QFileInfo(configDir).isDir() && !QDir().mkpath(configDir)) {
        *why = QStringLiteral("The settings directory \"%1\" does not exist and cannot be created. "
                              "Set %2 to a directory that can hold %3.")
                   .arg(configDir, QLatin1String(Environment::ConfigDirVariable), SettingsFileName);
        return {};
    }
    return QDir(configDir).filePath(SettingsFileName);
}

SettingsStartup LoadSettingsAtStartup(Settings &s, const Environment &env, const SettingsSecrets &secrets,
                                      SettingsNotices *notices, LanguageCaptions *captions,
                                      const QLocale &locale)
{
    SettingsStartup startup;
    startup.AppDir = env.currentDir.isEmpty() ? QDir::currentPath() : env.currentDir;
    startup.SettingsPath = SettingsPath(env.configDir, &startup.environmentFailure);
    // Here `failure` still says None; the reason is in `environmentFailure`, so a caller has to
    // look at both.
    if (startup.SettingsPath.isEmpty())
        return startup;
    // The context is filled by position, so these values must keep the order of LoadContext's
    // members. The shape is written straight into `startup`.
    startup.failure = LoadSettings(s, startup.SettingsPath,
                                   LoadContext{notices, env.executableBaseName, secrets, captions, locale, &startup.shape});
    return startup;
}

QString SettingsFileShape::losesFrom(const SettingsFileShape &before) const
{
    // Tested before the [End] line, so a file that lost both is reported by its extensions, for
    // example 5 where there were 8. More device lines than before are no loss.
    if (deviceLines < before.deviceLines)
        return QStringLiteral("it describes %1 extensions where it described %2, as a file cut short would")
            .arg(deviceLines)
            .arg(before.deviceLines);
    if (before.ended && !ended)
        return QStringLiteral("it ends before its last line, [End], as a file cut short does");
    return {};
}

namespace SettingsFormat {

// Tells apart text that is no number, a number outside 16 bits and one that fits. " -40000 " is a
// number that does not fit, and its value is given as 0.
Integer readInteger(const QString &text)
{
    // Only blanks count as padding, not tabs or other white space.
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == QLatin1Char(' '))
        ++first;
    while (last > first && text.at(last - 1) == QLatin1Char(' '))
        --last;
    QStringView digits = QStringView(text).mid(first, last - first);

    bool negative = false;
    // One sign at most is taken off; in "+-5" or "- 5" the next character is not a digit and the
    // text is refused.
    if (!digits.isEmpty() && (digits.front() == QLatin1Char('-') || digits.front() == QLatin1Char('+'))) {
        negative = digits.front() == QLatin1Char('-');
        digits = digits.mid(1);
    }
    if (digits.isEmpty())
        return {};
    // Capped at every digit, so text of any length cannot overflow. The cap must stay above 32768,
    // or a huge number would seem to fit.
    qint64 magnitude = 0;
    for (const QChar c : digits) {
        if (!isAsciiDigit(c))
            return {};
        // Past the 16-bit range the exact size no longer matters.
        magnitude = qMin<qint64>(magnitude * 10 + (c.unicode() - '0'), 1'000'000);
    }
    // The sign goes on before the range test, because 32768 fits only as a negative number.
    const qint64 value = negative ? -magnitude : magnitude;
    Integer result;
    result.isNumber = true;
    result.fits16 = value >= -32768 && value <= 32767;
    result.value = result.fits16 ? static_cast<qint16>(value) : 0;
    return result;
}

QString timeOfDay(const QString &text)
{
    if (text.isEmpty())
        return text;
    // A format has to match the whole text, hence the second one for times with seconds, which are
    // then dropped: "7:5" gives "07:05" and "7:05:30" the same. Text neither format accepts, such
    // as "25:00", comes back unchanged.
    for (const QString &format : {QStringLiteral("H:m"), QStringLiteral("H:m:s")}) {
        const QTime time = QTime::fromString(text, format);
        if (time.isValid())
            return time.toString(QStringLiteral("hh:mm"));
    }
    return text;
}

} // namespace SettingsFormat

// The result is a copy: settings changed later reach the link only through a new call. Delays stay
// in seconds, while the device and the access code come from the environment, not the file.
LinkParams Settings::linkParams(const Environment &environment, const QString &appDir) const
{
    LinkParams params;
    params.PortNumber = PortNumber;
    params.ReadDelay = ReadDelay;
    params.WriteDelay = WriteDelay;
    params.LanguageOffset = LanguageOffset;
    params.AppDir = appDir;
    params.DiagAccessCode = environment.diagAccessCode;
    params.SerialDevice = environment.serialDevice;
    return params;
}
