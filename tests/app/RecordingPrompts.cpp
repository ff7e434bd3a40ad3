/*
 * Returns from each prompt at once and leaves its arguments in public members, where a test reads
 * them afterwards.
 */
#include "RecordingPrompts.h"

int RecordingPrompts::messageBox(const QString &text, const QString &title, int style)
{
    messages.push_back({text, title, style});
    return 1;
}

void RecordingPrompts::notify(const QString &text, const QString &title)
{
    notices.push_back({text, title, 0});
}

FileChoice RecordingPrompts::chooseCaptureFile(const QString &presetName, const QStringList &filters, int filterIndex)
{
    dialogCalls.push_back({presetName, filters, filterIndex});
    // The call is already recorded here, and a set failure wins over a prepared answer.
    if (dialogFails)
        return FileChoice::failed(QStringLiteral("The file dialog could not be shown."));
    return dialogAnswer ? FileChoice::chosen(*dialogAnswer) : FileChoice::cancelled();
}

void RecordingPrompts::endProgram(int exitCode)
{
    // The first exit code stays; later calls change nothing.
    if (!endedWith)
        endedWith = exitCode;
}
