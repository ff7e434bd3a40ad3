#pragma once

#include "Environment.h"

#include <QString>

// What the serial link takes from the settings file and the environment at start.
struct LinkParams {
    qint16 PortNumber = 2;
    float ReadDelay = 2.0f;  // seconds between closing and re-opening the port
    float WriteDelay = 0.1f; // seconds after every write
    qint16 LanguageOffset = 0;
    QString AppDir;          // where serial.dmp goes
    QString DiagAccessCode = Environment::DefaultDiagAccessCode; // six hex digits
    QString SerialDevice;    // opened instead of the device the port number names

    // The device the link opens: the override, or the one the port number names.
    QString device() const { return SerialDevice.isEmpty() ? deviceForPort(PortNumber) : SerialDevice; }

    // COMn on Windows; /dev/ttyS(n-1) elsewhere.
    static QString deviceForPort(int portNumber)
    {
#ifdef Q_OS_WIN
        return QStringLiteral("COM%1").arg(portNumber);
#else
        return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
    }
};
