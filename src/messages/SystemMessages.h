#pragma once

#include "Settings.h"

#include <QString>

// Title of every message box that names none of its own.
inline const QString ApplicationTitle = QStringLiteral("DAVERUR");

// Message box styles as the system numbers them: icon plus button set.
namespace MsgStyle {
constexpr int OkOnly = 0;
constexpr int OkCancel = 1;
constexpr int Stop = 16;
constexpr int Question = 32;
constexpr int Exclamation = 48;
constexpr int Information = 64;
constexpr int FatalQuestion = 44; // the question mark with a button code that names no set
} // namespace MsgStyle

// What the user is told, as text, title and box style: the one place for the system's
// words about what the core reports as values. The window shows them in boxes, the
// service writes them as journal lines; the core itself never chooses them.
struct SystemMessage {
    QString text;
    QString title;
    int style = MsgStyle::OkOnly;
    bool operator==(const SystemMessage &) const = default;
};

namespace SystemMessages {

SystemMessage settingsNotice(const SettingsNotice &notice);
SystemMessage settingsCorrupted();
SystemMessage scramblingFailed(const QString &routine);
SystemMessage portOpenFailed(const QString &description);
SystemMessage communicationFailed(const QString &routine, qint16 languageOffset);
SystemMessage monitorFailed();
SystemMessage captureCannotOpen();
SystemMessage captureWriteTrouble(const QString &path, const QString &why, int keptLineLimit);
SystemMessage captureWritesRecovered(const QString &path, qint64 droppedLines);
SystemMessage captureLinesLost(int lines, const QString &path);
SystemMessage captureFileVanished(const QString &path);
// Bytes the line kept sending while the program stopped, beyond what it reads then.
SystemMessage inputDiscarded(qint64 bytes, const QString &device);
// The line is waited for (reconnection): why, so that a user can tell a missing adapter
// from a line another program holds.
SystemMessage waitingForLine(const QString &device, const QString &reason);
// A failure the system has no words of its own for: its description, with a stop icon.
SystemMessage failure(const QString &description);

} // namespace SystemMessages
