#pragma once

#include "ArrivalPacing.h"
#include "DeviceCheck.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>
#include <optional>

// The program's only access to the serial port: the members the link uses, with the
// behaviour the link relies on. Properties set while the port is closed take effect when
// it opens. A member that fails returns false (or nothing) and errorString() says why,
// in the serial layer's own words.
//
// The port itself is reached through the virtual members, so that a test can put a line
// in memory in its place; the properties and their checks are the same for both.
class SerialControl : public QObject {
    Q_OBJECT
public:
    // What the serial layer holds of received bytes at most. Beyond it the operating
    // system keeps them and slows a sender that is faster than they are read (a pty, a
    // network bridge); nothing is dropped by this side.
    static constexpr qint64 ReadBufferLimit = 64 * 1024;

    explicit SerialControl(QObject *parent = nullptr);
    ~SerialControl() override;

    // Opened instead of the device that CommPort names (a USB adapter, a pseudo-terminal).
    void setDeviceOverride(const QString &device);
    // COMn on Windows; /dev/ttyS(n-1) elsewhere.
    static QString deviceForPort(int portNumber);
    QString deviceName() const;

    int CommPort() const { return m_commPort; }
    bool setCommPort(int port);
    QString Settings() const { return m_settings; }
    bool setSettings(const QString &settings); // "9600,N,8,1"
    int Handshaking() const { return m_handshaking; }
    bool setHandshaking(int mode); // 0 none, 1 XON/XOFF, 2 RTS/CTS
    bool RTSEnable() const { return m_rtsEnable; }
    bool setRTSEnable(bool on);
    bool DTREnable() const { return m_dtrEnable; }
    bool setDTREnable(bool on);
    int RThreshold() const { return m_rThreshold; }
    void setRThreshold(int count) { m_rThreshold = count; }
    bool NullDiscard() const { return m_nullDiscard; }
    void setNullDiscard(bool on) { m_nullDiscard = on; }
    int InBufferSize() const { return m_inBufferSize; }
    bool setInBufferSize(int size);
    int InputLen() const { return m_inputLen; }
    bool setInputLen(int length);

    virtual bool PortOpen() const;
    virtual bool setPortOpen(bool open);

    // Received characters waiting, those still in the operating system included.
    virtual std::optional<int> InBufferCount();
    virtual bool setInBufferCount(int count); // 0 discards them
    virtual std::optional<int> OutBufferCount();
    virtual bool setOutBufferCount(int count); // 0 discards them

    // Received characters the serial layer has already fetched from the operating system,
    // without fetching more.
    int fetchedCount() const { return static_cast<int>(m_port.bytesAvailable()); }

    // A line that failed (device unplugged, far end gone) first delivers what it had
    // received; only then do the count and the reads report the failure.
    // A hang-up the port has already reported counts at once.
    virtual bool lineLost() const { return !m_lostLine.isEmpty() || m_hangUpSeen; }

    // Every waiting character (at most InputLen when that is above 0), removed from the input.
    std::optional<QByteArray> Input();
    // At most maxLength waiting characters (-1: all); the rest keeps waiting.
    virtual std::optional<QByteArray> readInput(int maxLength);
    // What arrived and was reported by arrived(), without asking the operating system for
    // more: cheap enough for every report.
    virtual QByteArray takeArrived(int maxLength);
    virtual bool setOutput(const QByteArray &bytes);

    // Whether arriving bytes are reported by arrived(), as they come (paced as
    // ArrivalPacing has it); otherwise they are only counted and read when asked (the
    // monitor's tick).
    virtual void setReportArrivals(bool on);
    bool reportsArrivals() const { return m_reportArrivals; }
    // While a busy line's arrivals are gathered: the look that was due later, now (a
    // wake-up for something else takes them in with it, and the gathering goes on from
    // here).
    void gatherNow();

    // Whether a path can be a serial line, found out without opening it.
    virtual DeviceCheck checkDevice(const QString &path) const { return DeviceCheck::of(path); }

    // Why the last member that failed failed.
    QString errorString() const { return m_error; }

signals:
    // Bytes arrived, with arrivals reported; takeArrived() has them.
    void arrived();

protected:
    bool fail(const QString &what);
    bool requireOpen(const char *member);

private:
    bool applyLineSettings();
    bool applyModemLine(bool rts, bool on);
    void pullPending();
    void noteLostLine();
    bool failIfLostAndEmpty();
    void watchInput(bool on);
    void onReadyRead();
    void gatherArrivals();

    // "9600,N,8,1" as the serial layer takes it.
    struct LineSettings {
        qint32 baud = 9600;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::DataBits dataBits = QSerialPort::Data8;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    };
    static std::optional<LineSettings> parseSettings(const QString &settings);

    QSerialPort m_port;
    QString m_deviceOverride;
    int m_commPort = 1;
    QString m_settings = QStringLiteral("9600,N,8,1");
    LineSettings m_line;
    int m_handshaking = 0;
    bool m_rtsEnable = false;
    bool m_dtrEnable = false;
    int m_rThreshold = 0;
    bool m_nullDiscard = false;
    int m_inBufferSize = 1024;
    int m_inputLen = 0;
    QString m_lostLine; // why the line failed; empty while it works
    QString m_error;
    bool m_reportArrivals = false;
    bool m_pulling = false;
    QTimer m_gathering;
    ArrivalPacing m_pacing; // when arrivals are looked at next
    QElapsedTimer m_steady;
    bool m_hangUpSeen = false;
};
