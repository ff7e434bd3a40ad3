#pragma once

#include <QString>
#include <QtGlobal>

// The exchange's words, in one place: what goes on the line (frame headers, event types,
// the mode-switch commands).
namespace Ordel {

// Link framing: every frame is four bytes, a header byte and three data bytes.
constexpr quint8 MoreFramesFollow = 0x03; // header of a frame that is not the last
constexpr quint8 LastFrameBase = 0x80;    // 0x80 + n: the last frame, n valid data bytes
constexpr quint8 LastFrameMax = 0x83;
constexpr quint8 EventMark = 0xDD;        // second byte of every event message
constexpr int FrameSize = 4;

constexpr bool isLastFrameHeader(quint8 byte)
{
    return byte >= LastFrameBase && byte <= LastFrameMax;
}

// The third byte of an event message's header frame.
enum class EventType : quint8 {
    SourceAttach = 2, // a digit source attached to (or released from) an extension
    Unused = 3,       // reported, never acted on
    Hook = 4,         // handset lifted or put down
    Digit = 6,        // a dialled digit from a source
};

// Only these types carry values, in the data frame that follows the header.
constexpr bool carriesData(int type)
{
    return type == int(EventType::SourceAttach) || type == int(EventType::Hook) || type == int(EventType::Digit);
}

// Commands as hex text, two digits a byte; the diagnostic switch's second frame carries
// the exchange's access code.
inline const QString DiagModeCommand = QStringLiteral("03DD0069");
inline QString diagModeAccessCommand(const QString &accessCode)
{
    return QStringLiteral("83") + accessCode;
}
inline const QString NormalModeCommand = QStringLiteral("03DD0100");
inline const QString NormalModeEndCommand = QStringLiteral("83000000");
inline const QString ToDiagStatus = QStringLiteral("Switching to Diag Mode..");
inline const QString ToNormalStatus = QStringLiteral("Switching to Normal Mode..");

constexpr int FirstExtension = 21;
constexpr int ExtensionCount = 8;

} // namespace Ordel
