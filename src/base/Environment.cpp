/*
 * Builds the program's settings from environment variables, the current directory and the argument
 * list. Unset variables fall back to defaults, while a serial device set to nothing or a malformed
 * access code ends the reading with a description instead of an Environment. The first problem
 * found is the one reported.
 */
#include "Environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

const QString Environment::DefaultDiagAccessCode = QStringLiteral("4F5244");

Expected<QString> Environment::parseDiagAccessCode(const QString &value)
{
    static const QRegularExpression sixHex(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    if (!sixHex.match(value).hasMatch()) {
        return Expected<QString>::failed(QStringLiteral("%1 must be six hexadecimal digits (for example %2), not \"%3\".")
                                             .arg(QLatin1String(DiagAccessCodeVariable), DefaultDiagAccessCode, value));
    }
    // Upper case gives one spelling whichever way the digits were typed: 4f5244 becomes 4F5244.
    return value.toUpper();
}

QString Environment::defaultConfigDir()
{
#ifdef Q_OS_WIN
    // windir counts only when SystemRoot is not set; if the result is empty, the general
    // configuration location below is used.
    const QString windows = qEnvironmentVariable("SystemRoot", qEnvironmentVariable("windir"));
    if (!windows.isEmpty())
        return QDir::cleanPath(windows);
#endif
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("daverur"));
}

Expected<Environment> Environment::fromProcess(const QStringList &arguments)
{
    Environment env;
    env.configDir = qEnvironmentVariable(ConfigDirVariable);
    if (env.configDir.isEmpty())
        env.configDir = defaultConfigDir();
    env.currentDir = QDir::currentPath();
    // Only the last suffix goes: a program started as bin/daverur.exe gives "daverur".
    if (!arguments.isEmpty())
        env.executableBaseName = QFileInfo(arguments.first()).completeBaseName();
    // Joined with single spaces, so the boundaries between arguments are no longer visible in the
    // text.
    env.commandLine = arguments.mid(1).join(QLatin1Char(' '));
    env.serialDevice = qEnvironmentVariable(SerialDeviceVariable);
    // An unset variable also reads as empty; only the separate check tells it from one set to
    // nothing.
    if (qEnvironmentVariableIsSet(SerialDeviceVariable) && env.serialDevice.isEmpty()) {
        return Expected<Environment>::failed(
            QStringLiteral("%1 is set but empty. Name the exchange's serial device in it, or unset it "
                           "to open the port that PORT in ordel3.ini names.")
                .arg(QLatin1String(SerialDeviceVariable)));
    }
    env.diagAccessCode = DefaultDiagAccessCode;
    // A variable set to nothing does not get the default: the empty text fails the six-digit check
    // and is refused.
    if (qEnvironmentVariableIsSet(DiagAccessCodeVariable)) {
        const Expected<QString> code = parseDiagAccessCode(qEnvironmentVariable(DiagAccessCodeVariable));
        if (!code)
            return Expected<Environment>::failed(code.description());
        env.diagAccessCode = *code;
    }
    return env;
}
