#pragma once

#include <QString>

// The window's fixed texts: its caption for each state of the session, the buttons' and
// the frame's captions. Where they quote the exchange's product, they must not change.
namespace Captions {

inline const QString VersionText = QStringLiteral("3.02 '95");
inline const QString Product = QStringLiteral("Doru Doridoz");
inline const QString Active = Product + u' ' + VersionText + QStringLiteral(" (active)");
inline const QString Asleep = Product + u' ' + VersionText + QStringLiteral(" (sleep)");
// The line has failed and the session is trying to get it back.
inline const QString NoLine = Product + u' ' + VersionText + QStringLiteral(" (no line)");

inline const QString CaptureFirst = QStringLiteral("Capture on");
inline const QString CaptureAgain = QStringLiteral("Capture");
inline const QString CaptureRunning = QStringLiteral("End Cap");
inline const QString Sleep = QStringLiteral("Sleep");
inline const QString Activate = QStringLiteral("Activate");
inline const QString Exit = QStringLiteral("Exit");
inline const QString Help = QStringLiteral("Help");

inline const QString FrameIdle = Product;
inline const QString FrameAtStart = QStringLiteral("Ordel Daverur ");

// The frame while capturing: the file's name, or its last twelve characters.
inline QString frameWhileCapturing(const QString &fileName)
{
    if (fileName.size() > 10)
        return Product + QStringLiteral(" (Capture: ..") + fileName.right(12) + u')';
    return Product + QStringLiteral(" (Capture: ") + fileName + u')';
}

} // namespace Captions
