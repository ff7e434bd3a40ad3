#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <optional>

// The program's only access to the serial port: the members the link uses, with the
// behaviour the link relies on. Properties set while the port is closed take effect when
// it opens. Every failure raises DaverurError carrying the serial layer's description.
class SerialControl : public QObject {
    Q_OBJECT
public:
    explicit SerialControl(QObject *parent = nullptr);
    ~SerialControl() override;

    // Opened instead of the device that CommPort names (a USB adapter, a pseudo-terminal).
    void setDeviceOverride(const QString &device);
    // COMn on Windows; /dev/ttyS(n-1) elsewhere.
    static QString deviceForPort(int portNumber);
    QString deviceName() const;

    int CommPort() const { return m_commPort; }
    void setCommPort(int port);
    QString Settings() const { return m_settings; }
    void setSettings(const QString &settings); // "9600,N,8,1"
    int Handshaking() const { return m_handshaking; }
    void setHandshaking(int mode); // 0 none, 1 XON/XOFF, 2 RTS/CTS
    // Set to 55 before opening by the open sequence; nothing here depends on it.
    int Property15() const { return m_property15; }
    void setProperty15(int value) { m_property15 = value; }
    bool RTSEnable() const { return m_rtsEnable; }
    void setRTSEnable(bool on);
    bool DTREnable() const { return m_dtrEnable; }
    void setDTREnable(bool on);
    int RThreshold() const { return m_rThreshold; }
    void setRThreshold(int count) { m_rThreshold = count; }
    bool NullDiscard() const { return m_nullDiscard; }
    void setNullDiscard(bool on) { m_nullDiscard = on; }
    int InBufferSize() const { return m_inBufferSize; }
    void setInBufferSize(int size);
    int InputLen() const { return m_inputLen; }
    void setInputLen(int length);

    bool PortOpen() const;
    void setPortOpen(bool open);

    // Received characters waiting, those still in the operating system included.
    int InBufferCount();
    void setInBufferCount(int count); // 0 discards them
    int OutBufferCount();
    void setOutBufferCount(int count); // 0 discards them

    // Received characters the serial layer has already fetched from the operating system,
    // without fetching more.
    int fetchedCount() const { return static_cast<int>(m_port.bytesAvailable()); }

    // A line that failed (device unplugged, far end gone) first delivers what it had
    // received; only then do the count and the reads report the failure.
    bool lineLost() const { return !m_lostLine.isEmpty(); }

    // Every waiting character (at most InputLen when that is above 0), removed from the input.
    QByteArray Input();
    // At most maxLength waiting characters; the rest keeps waiting.
    QByteArray readInput(int maxLength);
    void setOutput(const QByteArray &bytes);

private:
    void requireOpen(const char *member) const;
    void applyLineSettings();
    void applyModemLine(bool rts, bool on);
    [[noreturn]] void fail(const QString &what) const;
    void pullPending();
    void failIfLostAndEmpty();
    void watchInput(bool on);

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
    int m_property15 = 0;
    bool m_rtsEnable = false;
    bool m_dtrEnable = false;
    int m_rThreshold = 0;
    bool m_nullDiscard = false;
    int m_inBufferSize = 1024;
    int m_inputLen = 0;
    QString m_lostLine; // why the line failed; empty while it works
};
