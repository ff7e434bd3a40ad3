/*
 * Classifies the program by the first four letters of its executable name and, for the line
 * monitor, sets the fixed captions.
 */
#include "LanguageSelection.h"

#include "ShowStatus.h"

namespace {

QString namePrefix(const QString &executableBaseName)
{
    // A name shorter than four characters is returned whole, so "DAV" matches no prefix and
    // ReloadLanguage reports it by returning true.
    return executableBaseName.left(4).toUpper();
}

} // namespace

bool IsLineMonitorName(const QString &executableBaseName)
{
    const QString prefix = namePrefix(executableBaseName);
    return prefix == QLatin1String("DAVE") || prefix == QLatin1String("VEDA");
}

bool ReloadLanguage(const QString &executableBaseName, LanguageCaptions *captions)
{
    ShowStatus(QStringLiteral("Reloading Language......."), 0, 2);

    if (IsLineMonitorName(executableBaseName)) {
        // The same English words in every language.
        if (captions) {
            captions->setCaptureCaption(QStringLiteral("Capture on"));
            captions->setSleepCaption(QStringLiteral("Sleep"));
            captions->setExitCaption(QStringLiteral("Exit"));
        }
        return false;
    }
    if (namePrefix(executableBaseName) == QLatin1String("AUTO"))
        return false;

    return true;
}
