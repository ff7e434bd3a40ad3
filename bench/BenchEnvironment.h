#pragma once

#include "Environment.h"

#include <string>

// What a measured run takes from its process: scratch directories and the simulated
// exchange's device, the default access code.
inline Environment benchEnvironment(const QString &configDir, const QString &currentDir, const std::string &device)
{
    Environment env;
    env.configDir = configDir;
    env.currentDir = currentDir;
    env.executableBaseName = QStringLiteral("daverur");
    env.serialDevice = QString::fromStdString(device);
    env.diagAccessCode = Environment::DefaultDiagAccessCode;
    return env;
}
