/*
 * Each mode switch sends two commands in a fixed order, 0.2 seconds apart; the second one into
 * diagnostic mode carries the configured access code.
 */
#include "SerialLink.h"

namespace {
const QString ToDiag = QStringLiteral("Switching to Diag Mode..");
const QString ToNormal = QStringLiteral("Switching to Normal Mode..");
} // namespace

void SerialLink::SwitchToDiagMode()
{
    befehlt2ordel(QStringLiteral("03DD0069"), ToDiag, 0);
    WaitSeconds(0.2f);
    befehlt2ordel(QStringLiteral("83") + params.DiagAccessCode, ToDiag, 0);
}

void SerialLink::SwitchToNormalMode()
{
    befehlt2ordel(QStringLiteral("03DD0100"), ToNormal, 0);
    WaitSeconds(0.2f);
    befehlt2ordel(QStringLiteral("83000000"), ToNormal, 0);
}
