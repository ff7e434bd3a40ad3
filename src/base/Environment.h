#pragma once

#include "Expected.h"

#include <QLocale>
#include <QString>
#include <QStringList>

// What the program takes from the process it runs in. Read once at start; a value that
// cannot be used is refused with a message naming its variable.
struct Environment {
    QString configDir;          // stands in for the Windows directory (holds ordel3.ini)
    QString currentDir;         // the current directory at start
    QString executableBaseName; // e.g. "daverur"
    QString commandLine;        // everything after the program name, as one text
    QString serialDevice;       // opened instead of the device the port number names; empty: none
    QString diagAccessCode;     // the exchange's diagnostic-mode access code, six hex digits
    QLocale locale = QLocale::system(); // the decimal separator the settings file is written with

    static constexpr const char *ConfigDirVariable = "DAVERUR_CONFIG_DIR";
    static constexpr const char *SerialDeviceVariable = "DAVERUR_SERIAL_DEVICE";
    static constexpr const char *DiagAccessCodeVariable = "DAVERUR_DIAG_ACCESS_CODE";
    static const QString DefaultDiagAccessCode;

    // Refused, with a message naming the variable, when a value cannot be used.
    static Expected<Environment> fromProcess(const QStringList &arguments);

    // Six hex digits, either case, in upper case; anything else is refused by name.
    static Expected<QString> parseDiagAccessCode(const QString &value);
    static QString defaultConfigDir();
};
