#pragma once

#include "Environment.h"
#include "ToolsFRM.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <memory>

class Prompts;

// The process-wide values the link reads. Start values are the built-in defaults; the
// settings file and the environment replace them at start.
struct LinkParams {
    qint16 PortNumber = 2;
    float ReadDelay = 2.0f;  // seconds between closing and re-opening the port
    float WriteDelay = 0.1f; // seconds after every write
    qint16 LanguageOffset = 0;
    QString AppDir;          // where serial.dmp goes
    QString DiagAccessCode = Environment::DefaultDiagAccessCode; // six hex digits
    QString SerialDevice;    // opened instead of the device the port number names
};

// The serial link to the exchange: port lifecycle, commands written as hex text, frame
// reception, mode switching and the dump written when communication fails. Routines
// that fail raise DaverurError; the ones that trap failures say so.
class SerialLink {
public:
    static constexpr int ReceiveBufferSize = 2048;
    static constexpr int FrameCellCount = 2201;
    using Cells = std::array<qint16, FrameCellCount>;

    explicit SerialLink(Prompts &prompts);
    ~SerialLink();

    LinkParams params;

    // Created on first use, as the hidden window was.
    ToolsFRM &tools();
    bool hasTools() const { return m_tools != nullptr; }
    void releaseTools();
    SerialControl &serial() { return tools().Serial; }

    // Port lifecycle.
    void OpenPort();
    void ReopenPort();
    void ClosePort();

    // Commands.
    qint16 befehlt2ordel(const QString &command, const QString &statusText, qint16 answerLength);
    qint16 WritePort(const QByteArray &text);
    static void WaitSeconds(float seconds);
    // The bytes a command text stands for: two hex digits a byte, a lone last digit dropped.
    static QByteArray commandBytes(const QString &command);

    // Frame reception.
    qint16 ReadCommPort(qint16 count);
    qint16 ordel2pc();
    const QByteArray &ReceiveBuffer() const { return m_receiveBuffer; }
    int receivedLength() const { return m_receivedLength; }
    const Cells &FrameCells() const { return m_frameCells; }
    const QByteArray &CommandBuffer() const { return m_commandBuffer; }
    // Bytes of an incomplete frame held back for the next read.
    int keptByteCount() const { return static_cast<int>(m_kept.size()); }
    void dropKeptBytes() { m_kept.clear(); }
    // Holds the last `bytes` of the last split back, in front of what is kept already,
    // so the next read decodes them together with what completes them.
    void keepBack(int bytes);

    // Dump and error report.
    void SerialDump(const QString &routineName, qint16 dumpFlag);
    static QByteArray dumpBlock(const QByteArray &receiveBuffer);

    // Mode switching.
    void SwitchToDiagMode();
    void SwitchToNormalMode();

private:
    enum class OnFailure { Stop, SkipStep };
    void applyOpenSteps(OnFailure policy);
    void storeReceived(const QByteArray &text);
    // Nothing received and nothing kept: the next split finds no group.
    void forgetReceived();

    Prompts &m_prompts;
    std::unique_ptr<ToolsFRM> m_tools;
    // Changes whenever the port is closed, opened again or released, so that an input
    // wait notices a handler that ran inside it and took the port away.
    quint64 m_portGeneration = 0;

    QByteArray m_receiveBuffer;
    int m_receivedLength = 0;
    Cells m_frameCells{};
    QByteArray m_commandBuffer;
    QByteArray m_kept;
};
