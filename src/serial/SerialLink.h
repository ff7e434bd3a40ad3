#pragma once

#include "ExchangeLink.h"
#include "LinkParams.h"
#include "ToolsFRM.h"

#include <QByteArray>
#include <QString>
#include <memory>

// The serial link to the exchange: the port's lifecycle, commands written as hex text,
// reading what arrived, the two mode switches and the dump written when communication
// fails. Routines that fail raise DaverurError; the ones that trap failures say so.
class SerialLink final : public ExchangeLink {
    Q_OBJECT
public:
    static constexpr int ReceiveBufferSize = 2048;

    explicit SerialLink(QObject *parent = nullptr);
    ~SerialLink() override;

    void configure(const LinkParams &params) override { m_params = params; }
    const LinkParams &params() const override { return m_params; }

    // Created on first use, as the hidden window was.
    ToolsFRM &tools();
    bool hasTools() const { return m_tools != nullptr; }
    void releaseTools();
    SerialControl &serial() { return tools().Serial; }

    // Port lifecycle. OpenPort reports a failure through openFailed; ReopenPort and
    // ClosePort report nothing.
    void OpenPort() override;
    void ReopenPort();
    void ClosePort() override;
    void closeForReopen() override;
    void openAfterReopen() override;
    bool portOpen() override { return serial().PortOpen(); }
    bool portHealthy() override;
    QString openFailure() const override { return m_openFailure; }
    DeviceCheck checkDevice() const override { return DeviceCheck::of(m_params.device()); }

    // Commands.
    qint16 befehlt2ordel(const QString &command, const QString &statusText, qint16 answerLength) override;
    qint16 WritePort(const QByteArray &text);
    static void WaitSeconds(float seconds);
    const QByteArray &CommandBuffer() const { return m_commandBuffer; }

    // Reading. ReadCommPort waits (delivering window events) until count bytes wait,
    // then reads into ReceiveBuffer; a timeout dumps and reports.
    qint16 ReadCommPort(qint16 count);
    // 2048 bytes: what the last read stored, padded with blanks for the dump.
    const QByteArray &ReceiveBuffer() const { return m_receiveBuffer; }
    QByteArray lastReceived() const { return m_receiveBuffer.left(m_receivedLength); }
    // The monitor's read: what was drained, then every byte that waits, however few, up
    // to one buffer's worth; more waits for the next read.
    QByteArray readWaiting() override;
    void drainWaiting() override;
    QByteArray takeDrained() override;
    // Bytes found waiting when the port was opened, and thrown away: they cannot be dated.
    qint64 discardedAtOpen() const { return m_discardedAtOpen; }

    // Dump and error report.
    void SerialDump(const QString &routineName, qint16 dumpFlag);

    // Mode switching.
    void SwitchToDiagMode() override;
    void SwitchToNormalMode() override;

    void discardBuffers() override;
    void release() override { releaseTools(); }

private:
    enum class OnFailure { Stop, SkipStep };
    void applyOpenSteps(OnFailure policy);
    void closeQuietly();
    void storeReceived(const QByteArray &text);
    void discardWaiting();

    LinkParams m_params;
    std::unique_ptr<ToolsFRM> m_tools;
    // Changes whenever the port is closed, opened again or released, so that an input
    // wait notices a handler that ran inside it and took the port away.
    quint64 m_portGeneration = 0;
    QString m_openFailure;

    QByteArray m_receiveBuffer;
    int m_receivedLength = 0;
    QByteArray m_commandBuffer;
    // Read where a step would have discarded it; the caller takes it.
    QByteArray m_drained;
    qint64 m_discardedAtOpen = 0;
};
