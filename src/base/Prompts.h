#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Title of every message box that names none of its own.
inline const QString ApplicationTitle = QStringLiteral("DAVERUR");

// Message box styles as the system numbers them: icon plus button set.
namespace MsgStyle {
constexpr int OkOnly = 0;
constexpr int Stop = 16;
constexpr int Question = 32;
constexpr int Exclamation = 48;
constexpr int Information = 64;
} // namespace MsgStyle

// Everything that asks or tells the user something, or ends the program. The layers
// below the window report only through this, so tests can record and answer it.
class Prompts {
public:
    virtual ~Prompts() = default;

    // Modal message box; returns the button pressed (1 = OK).
    virtual int messageBox(const QString &text, const QString &title, int style) = 0;

    // Tells the user something without waiting for an answer: the program goes on at
    // once (a message that must not hold up monitoring).
    virtual void notify(const QString &text, const QString &title) = 0;

    // The capture file dialog. Returns the chosen file, or nothing when the user cancels.
    virtual std::optional<QString> chooseCaptureFile(const QString &presetName,
                                                     const QStringList &filters,
                                                     int filterIndex) = 0;

    // Ends the program as soon as control returns to the event loop.
    virtual void endProgram(int exitCode) = 0;
};
