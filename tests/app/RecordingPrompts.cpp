#include "RecordingPrompts.h"

#include "DaverurError.h"

int RecordingPrompts::messageBox(const QString &text, const QString &title, int style)
{
    messages.push_back({text, title, style});
    return 1;
}

void RecordingPrompts::notify(const QString &text, const QString &title)
{
    notices.push_back({text, title, 0});
}

std::optional<QString> RecordingPrompts::chooseCaptureFile(const QString &presetName,
                                                           const QStringList &filters, int filterIndex)
{
    dialogCalls.push_back({presetName, filters, filterIndex});
    if (dialogFails)
        throw DaverurError(QStringLiteral("The file dialog could not be shown."));
    return dialogAnswer;
}

void RecordingPrompts::endProgram(int exitCode)
{
    if (!endedWith)
        endedWith = exitCode;
}
