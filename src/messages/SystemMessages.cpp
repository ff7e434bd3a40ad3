/*
 * Turns what the core reports into a text, a title and a box style, and returns them as a value;
 * nothing is shown or written here. Fixed patterns are filled with the caller's path, count or
 * reason, while settingsNotice and communicationFailed also draw on the text table through textIn,
 * which needs the user's language offset. failure() wraps a bare description, and settingsNotice
 * falls back on it. The functions share only constants, so they can be called in any order.
 */
#include "SystemMessages.h"

#include "TextTable.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString CrLf = QStringLiteral("\r\n");
const QString BrelmoTitle = QStringLiteral("Brelmo");
constexpr int SettingsFileCreatedRow = 261;
constexpr int ErrorInModuleRow = 174;
constexpr int DumpQuestionRow = 175;

// The table has German and English rows only; a language without rows of its own (OTHER)
// is told in English rather than not at all.
QString textIn(int row, qint16 languageOffset)
{
    // An empty Expected tests false, so a row that cannot be loaded falls through to the English
    // attempt below.
    if (const Expected<QString> text = LoadText(row, languageOffset))
        return *text;
    // If English fails too, the reason for that failure becomes the text, so the caller still gets
    // something to show and needs no error path of its own.
    const Expected<QString> english = LoadText(row, TextTable::EnglishOffset);
    return english ? *english : english.description();
}

} // namespace

namespace SystemMessages {

SystemMessage settingsNotice(const SettingsNotice &notice)
{
    // There is no default case, which lets a compiler that checks enum switches point out a kind
    // added later without words here.
    switch (notice.kind) {
    case SettingsNotice::Kind::FileCreated:
        return {SettingsFileName + u' ' + textIn(SettingsFileCreatedRow, notice.languageOffset), BrelmoTitle,
                MsgStyle::Stop};
    case SettingsNotice::Kind::FileUpdated:
        // The detail is the version text put after "Version: "; the title carries
        // SettingsVersionText beside it, so the user sees both.
        return {QStringLiteral("Old ") + SettingsFileName + QStringLiteral(" Version: ") + notice.detail + CrLf
                    + QStringLiteral("File will be automatically updated !") + CrLf + CrLf,
                BrelmoTitle + SettingsVersionText, MsgStyle::Exclamation};
    case SettingsNotice::Kind::LanguageNameRejected:
        return {QStringLiteral("Problem mit Language Select, contact Autor !"), ApplicationTitle,
                MsgStyle::Information};
    case SettingsNotice::Kind::PasswordNotStorable:
        // Both strings go into one arg() call, which fills %1 and %2 in a single pass, so a
        // percent sign in the detail is not taken for a place marker.
        return {QStringLiteral("The %1 password cannot be stored in %2: its scrambled form would contain a line "
                               "break. The settings file was not written.")
                    .arg(notice.detail, SettingsFileName),
                ApplicationTitle, MsgStyle::Stop};
    }
    // Reached only by a kind that no case above names; its detail is then shown as a plain
    // failure.
    return failure(notice.detail);
}

SystemMessage settingsCorrupted()
{
    return {SettingsFileName + QStringLiteral(" seems to be corrupted !") + QStringLiteral("\n\r")
                + QStringLiteral("Please remove the file and restart..."),
            QStringLiteral("Fatal Error"), MsgStyle::Stop};
}

SystemMessage scramblingFailed(const QString &routine)
{
    // PW_Crypt's box has OK and Cancel, PW_decrypt's only OK; neither has an icon.
    return {routine, ApplicationTitle, routine == u"PW_Crypt" ? MsgStyle::OkCancel : MsgStyle::OkOnly};
}

SystemMessage portOpenFailed(const QString &description)
{
    return {description, ApplicationTitle, MsgStyle::OkOnly};
}

SystemMessage communicationFailed(const QString &routine, qint16 languageOffset)
{
    // The routine name is appended directly to the first row's text. The two rows are looked up
    // separately, so one may fall back to English while the other does not.
    return {textIn(ErrorInModuleRow, languageOffset) + routine + CrLf + textIn(DumpQuestionRow, languageOffset),
            BrelmoTitle, MsgStyle::Question};
}

SystemMessage monitorFailed()
{
    return {QStringLiteral("Error occured in Timer Module !\r\nDaverur abort...Sorry.."), QStringLiteral("Fatal !"),
            MsgStyle::FatalQuestion};
}

SystemMessage captureCannotOpen()
{
    return {QStringLiteral("Cannot open write for writing !"), BrelmoTitle, MsgStyle::Stop};
}

SystemMessage captureWriteTrouble(const QString &path, const QString &why, int keptLineLimit)
{
    // The first arg() fills %1 and %2 together; each later one takes the lowest marker left, so
    // the limit lands in %3 and the folder in %4. Changing the order of the calls would swap the
    // values.
    return {QStringLiteral("Cannot write the capture file %1: %2.\r\n"
                           "Monitoring goes on. The call lines are kept in memory (up to %3) and "
                           "written as soon as the file takes them again: free space on the disk "
                           "that holds %4, or raise the quota or file size limit.")
                .arg(QDir::toNativeSeparators(path), why)
                .arg(keptLineLimit)
                .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath())),
            ApplicationTitle, MsgStyle::Exclamation};
}

SystemMessage captureWritesRecovered(const QString &path, qint64 droppedLines)
{
    QString text = QStringLiteral("The capture file %1 is written again; the kept call lines are in it.")
                       .arg(QDir::toNativeSeparators(path));
    // With 0 dropped lines the sentence is left out; with 3 the text ends in " 3 of the oldest
    // lines could not be kept."
    if (droppedLines > 0)
        text += QStringLiteral(" %1 of the oldest lines could not be kept.").arg(droppedLines);
    return {text, ApplicationTitle, MsgStyle::Exclamation};
}

SystemMessage captureLinesLost(int lines, const QString &path)
{
    // The count must be filled in before the path, since each arg() takes the lowest marker still
    // open.
    return {QStringLiteral("%1 call lines could not be written to %2 and are lost.")
                .arg(lines)
                .arg(QDir::toNativeSeparators(path)),
            ApplicationTitle, MsgStyle::Exclamation};
}

SystemMessage captureFileVanished(const QString &path)
{
    return {QStringLiteral("The capture file %1 was removed or renamed while it was written. A new file of that "
                           "name is begun; no call line is lost.")
                .arg(QDir::toNativeSeparators(path)),
            ApplicationTitle, MsgStyle::Exclamation};
}

SystemMessage inputDiscarded(qint64 bytes, const QString &device)
{
    return {QStringLiteral("%1 bytes that %2 kept sending while Daverur stopped were not read; events in them are "
                           "not in the capture file.")
                .arg(bytes)
                .arg(QDir::toNativeSeparators(device)),
            ApplicationTitle, MsgStyle::Exclamation};
}

SystemMessage waitingForLine(const QString &device, const QString &reason)
{
    // The pattern sets a full stop right after the reason, so the reason should come without one.
    return {QStringLiteral("Daverur waits for the line %1: %2.\r\nIt tries again every few seconds and goes on by "
                           "itself once the line is there.")
                .arg(QDir::toNativeSeparators(device), reason),
            ApplicationTitle, MsgStyle::Information};
}

SystemMessage failure(const QString &description)
{
    return {description, ApplicationTitle, MsgStyle::Stop};
}

} // namespace SystemMessages
