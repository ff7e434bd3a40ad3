#pragma once

#include "LinkParams.h"
#include "ToolsFRM.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class Prompts;


// The serial link to the exchange: the port's lifecycle, commands written as hex text,
// reading what arrived, the two mode switches and the dump written when communication
// fails. Routines that fail raise DaverurError; the ones that trap failures say so.
//
// Nothing received is thrown away by the link's own hand: where a step would discard
// input (before a command, when the port opens, before it closes) what waits is handed
// to the receiver first, if one is set.
class SerialLink {
public:
    static constexpr int ReceiveBufferSize = 2048;
    using Receiver = std::function<void(const QByteArray &)>;

    explicit SerialLink(Prompts &prompts);
    ~SerialLink();

    void configure(const LinkParams &params) { m_params = params; }
    const LinkParams &params() const { return m_params; }
    void setReceiver(Receiver receiver) { m_receiver = std::move(receiver); }

    // Created on first use, as the hidden window was.
    ToolsFRM &tools();
    bool hasTools() const { return m_tools != nullptr; }
    void releaseTools();
    SerialControl &serial() { return tools().Serial; }

    // Port lifecycle. OpenPort reports a failure in a message box; ReopenPort and
    // ClosePort report nothing.
    void OpenPort();
    void ReopenPort();
    void ClosePort();
    // Open and not failed: what a re-initialisation may keep using.
    bool portHealthy();

    // Commands.
    qint16 befehlt2ordel(const QString &command, const QString &statusText, qint16 answerLength);
    qint16 WritePort(const QByteArray &text);
    static void WaitSeconds(float seconds);
    const QByteArray &CommandBuffer() const { return m_commandBuffer; }

    // Reading. ReadCommPort waits (delivering window events) until count bytes wait,
    // then reads into ReceiveBuffer; a timeout dumps and reports.
    qint16 ReadCommPort(qint16 count);
    // 2048 bytes: what the last read stored, padded with blanks for the dump.
    const QByteArray &ReceiveBuffer() const { return m_receiveBuffer; }
    QByteArray lastReceived() const { return m_receiveBuffer.left(m_receivedLength); }
    // The monitor's read: every byte that waits, however few, up to one buffer's worth;
    // more waits for the next read.
    QByteArray readWaiting();
    // Everything that waits goes to the receiver (or is discarded when there is none).
    void drainWaiting();

    // Dump and error report.
    void SerialDump(const QString &routineName, qint16 dumpFlag);

    // Mode switching.
    void SwitchToDiagMode();
    void SwitchToNormalMode();

private:
    enum class OnFailure { Stop, SkipStep };
    void applyOpenSteps(OnFailure policy);
    void closeQuietly();
    void storeReceived(const QByteArray &text);

    Prompts &m_prompts;
    LinkParams m_params;
    Receiver m_receiver;
    std::unique_ptr<ToolsFRM> m_tools;
    // Changes whenever the port is closed, opened again or released, so that an input
    // wait notices a handler that ran inside it and took the port away.
    quint64 m_portGeneration = 0;

    QByteArray m_receiveBuffer;
    int m_receivedLength = 0;
    QByteArray m_commandBuffer;
};
