#pragma once

#include "ExchangeLink.h"

#include <QByteArray>
#include <QStringList>

// A line to the exchange in memory, for the session's tests: no pty, no waits. The test
// puts bytes on it, takes the device away or makes writes fail, and reads back what was
// sent and done, in order.
class FakeLink final : public ExchangeLink {
    Q_OBJECT
public:
    // What the test controls.
    bool deviceThere = true;         // opening works
    QString refusedBecause;          // set: the device can never be a serial line
    QString openError = QStringLiteral("No such file or directory");
    bool writesFail = false;         // every command raises
    QByteArray waitingAtNextOpen;    // found at the port when it opens next

    // What happened: commands as hex text, and the port's steps ("open", "close", ...).
    QStringList commands;
    QStringList steps;
    qint64 discardedAtOpen = 0;

    // Bytes from the exchange, waiting at the port.
    void arrive(const QByteArray &bytes) { m_waiting += bytes; }
    // The line fails: what waits is still read, then reading fails.
    void lose() { m_lost = true; }
    int waiting() const { return static_cast<int>(m_waiting.size()); }

    void configure(const LinkParams &params) override { m_params = params; }
    const LinkParams &params() const override { return m_params; }

    void OpenPort() override;
    void ClosePort() override;
    void closeForReopen() override;
    void openAfterReopen() override;
    bool portOpen() override { return m_open; }
    bool portHealthy() override { return m_open && !m_lost; }
    QString openFailure() const override { return m_openFailure; }
    DeviceCheck checkDevice() const override
    {
        if (!refusedBecause.isEmpty())
            return {DeviceCheck::Verdict::Refused, refusedBecause};
        if (!deviceThere)
            return {DeviceCheck::Verdict::Missing, openError};
        return {};
    }

    void SwitchToDiagMode() override;
    void SwitchToNormalMode() override;
    qint16 befehlt2ordel(const QString &command, const QString &statusText, qint16 answerLength) override;

    QByteArray readWaiting() override;
    void drainWaiting() override;
    QByteArray takeDrained() override;

    void discardBuffers() override { steps << QStringLiteral("discard"); }
    void release() override { steps << QStringLiteral("release"); }

private:
    bool open(bool report);

    LinkParams m_params;
    bool m_open = false;
    bool m_lost = false;
    QString m_openFailure;
    QByteArray m_waiting;
    QByteArray m_drained;
};
