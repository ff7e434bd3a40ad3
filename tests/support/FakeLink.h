#pragma once

#include "SerialControl.h"

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <vector>

// The serial port with the exchange behind it, in memory, for the link's and the
// session's tests: no pty, no waits. The test puts bytes on it, takes the device away or
// makes writes fail, and reads back what was sent (and when, on the test's clock) and
// what was done to the port, in order.
class FakeLink final : public SerialControl {
    Q_OBJECT
public:
    // What the test controls.
    bool deviceThere = true;         // opening works
    QString refusedBecause;          // set: the device can never be a serial line
    QString openError = QStringLiteral("No such file or directory");
    bool writesFail = false;         // every write fails
    QByteArray waitingAtNextOpen;    // found at the port when it opens next
    std::function<qint64()> now = [] { return qint64{0}; }; // the test's clock, in ms

    // What happened: the bytes written as hex text (one entry a write), when, and the
    // port's steps ("open", "close", "discard input", ...).
    struct Write {
        qint64 at;
        QByteArray bytes;
    };
    std::vector<Write> writes;
    QStringList commands;
    QStringList steps;

    // Bytes from the exchange, waiting at the port (and reported, when arrivals are).
    void arrive(const QByteArray &bytes);
    // The line fails: what waits is still read, then reading fails.
    void lose() { m_lost = true; }
    int waiting() const { return static_cast<int>(m_waiting.size()); }

    bool PortOpen() const override { return m_open; }
    bool setPortOpen(bool open) override;
    std::optional<int> InBufferCount() override;
    bool setInBufferCount(int count) override;
    std::optional<int> OutBufferCount() override;
    bool setOutBufferCount(int count) override;
    bool lineLost() const override { return m_lost; }
    std::optional<QByteArray> readInput(int maxLength) override;
    QByteArray takeArrived(int maxLength) override;
    bool setOutput(const QByteArray &bytes) override;
    void setReportArrivals(bool on) override { m_reportArrivals = on; }
    DeviceCheck checkDevice(const QString &) const override;

private:
    bool m_open = false;
    bool m_lost = false;
    bool m_reportArrivals = false;
    QByteArray m_waiting;
};
