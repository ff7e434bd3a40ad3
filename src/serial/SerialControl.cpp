#include "SerialControl.h"

#include "DaverurError.h"

#include <cerrno>
#include <cstring>

namespace {

// A pseudo-terminal or a three-wire adapter has no modem lines; the serial layer then
// reports "Inappropriate ioctl for device", which means "not applicable", not a fault.
bool isNoModemLinesError(const QSerialPort &port)
{
    static const QString notTty = QString::fromLocal8Bit(std::strerror(ENOTTY));
    return port.error() == QSerialPort::UnsupportedOperationError || port.errorString() == notTty;
}

} // namespace

SerialControl::SerialControl(QObject *parent) : QObject(parent)
{
    // No cap: a read must never drop what the exchange sent; the count of waiting
    // characters has to see everything that arrived.
    m_port.setReadBufferSize(0);
}

SerialControl::~SerialControl() = default;

void SerialControl::setDeviceOverride(const QString &device)
{
    m_deviceOverride = device;
}

QString SerialControl::deviceForPort(int portNumber)
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(portNumber);
#else
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

QString SerialControl::deviceName() const
{
    return m_deviceOverride.isEmpty() ? deviceForPort(m_commPort) : m_deviceOverride;
}

void SerialControl::fail(const QString &what) const
{
    throw DaverurError(what);
}

void SerialControl::requireOpen(const char *member) const
{
    if (!m_port.isOpen())
        fail(QStringLiteral("Operation valid only when the port is open (%1)").arg(QLatin1String(member)));
}

void SerialControl::setCommPort(int port)
{
    if (m_port.isOpen())
        fail(QStringLiteral("Port already open"));
    if (port < 1 || port > 255)
        fail(QStringLiteral("Invalid port number %1").arg(port));
    m_commPort = port;
}

void SerialControl::setSettings(const QString &settings)
{
    const QStringList parts = settings.split(QLatin1Char(','));
    bool baudOk = false;
    bool dataOk = false;
    const int baud = parts.value(0).trimmed().toInt(&baudOk);
    const int data = parts.value(2).trimmed().toInt(&dataOk);
    const QString parity = parts.value(1).trimmed().toUpper();
    const QString stop = parts.value(3).trimmed();
    if (parts.size() != 4 || !baudOk || baud <= 0 || !dataOk || data < 5 || data > 8
        || !QStringLiteral("NEOMS").contains(parity) || parity.size() != 1
        || (stop != QLatin1String("1") && stop != QLatin1String("1.5") && stop != QLatin1String("2"))) {
        fail(QStringLiteral("Invalid property value \"%1\" for Settings").arg(settings));
    }
    m_settings = settings;
    if (m_port.isOpen())
        applyLineSettings();
}

void SerialControl::setHandshaking(int mode)
{
    if (mode < 0 || mode > 3)
        fail(QStringLiteral("Invalid property value %1 for Handshaking").arg(mode));
    m_handshaking = mode;
    if (m_port.isOpen())
        applyLineSettings();
}

void SerialControl::setRTSEnable(bool on)
{
    m_rtsEnable = on;
    if (m_port.isOpen())
        applyModemLine(true, on);
}

void SerialControl::setDTREnable(bool on)
{
    m_dtrEnable = on;
    if (m_port.isOpen())
        applyModemLine(false, on);
}

void SerialControl::setInBufferSize(int size)
{
    if (m_port.isOpen())
        fail(QStringLiteral("Property is read-only while the port is open (InBufferSize)"));
    if (size <= 0)
        fail(QStringLiteral("Invalid property value %1 for InBufferSize").arg(size));
    m_inBufferSize = size;
}

void SerialControl::setInputLen(int length)
{
    if (length < 0)
        fail(QStringLiteral("Invalid property value %1 for InputLen").arg(length));
    m_inputLen = length;
}

bool SerialControl::PortOpen() const
{
    return m_port.isOpen();
}

void SerialControl::applyLineSettings()
{
    const QStringList parts = m_settings.split(QLatin1Char(','));
    const QChar parity = parts.value(1).trimmed().toUpper().at(0);
    const QString stop = parts.value(3).trimmed();
    const bool ok =
        m_port.setBaudRate(parts.value(0).trimmed().toInt())
        && m_port.setDataBits(static_cast<QSerialPort::DataBits>(parts.value(2).trimmed().toInt()))
        && m_port.setParity(parity == u'E'   ? QSerialPort::EvenParity
                            : parity == u'O' ? QSerialPort::OddParity
                            : parity == u'M' ? QSerialPort::MarkParity
                            : parity == u'S' ? QSerialPort::SpaceParity
                                             : QSerialPort::NoParity)
        && m_port.setStopBits(stop == QLatin1String("2")     ? QSerialPort::TwoStop
                              : stop == QLatin1String("1.5") ? QSerialPort::OneAndHalfStop
                                                             : QSerialPort::OneStop)
        && m_port.setFlowControl(m_handshaking == 1   ? QSerialPort::SoftwareControl
                                 : m_handshaking >= 2 ? QSerialPort::HardwareControl
                                                      : QSerialPort::NoFlowControl);
    if (!ok)
        fail(m_port.errorString());
}

void SerialControl::applyModemLine(bool rts, bool on)
{
    // With hardware flow control the driver owns RTS.
    if (rts && m_port.flowControl() == QSerialPort::HardwareControl)
        return;
    const bool ok = rts ? m_port.setRequestToSend(on) : m_port.setDataTerminalReady(on);
    if (!ok) {
        if (isNoModemLinesError(m_port)) {
            m_port.clearError();
            return;
        }
        fail(m_port.errorString());
    }
}

void SerialControl::setPortOpen(bool open)
{
    if (!open) {
        if (m_port.isOpen())
            m_port.close();
        return;
    }
    if (m_port.isOpen())
        fail(QStringLiteral("Port already open"));
    m_port.setPortName(deviceName());
    if (!m_port.open(QIODevice::ReadWrite)) {
        const QString description = m_port.errorString();
        m_port.clearError();
        fail(description);
    }
    try {
        applyLineSettings();
        applyModemLine(true, m_rtsEnable);
        applyModemLine(false, m_dtrEnable);
    } catch (...) {
        m_port.close();
        throw;
    }
}

void SerialControl::pullPending()
{
    // Qt only sees what the event loop has already read; fetch what waits in the
    // operating system so that counts and reads include it.
    while (m_port.waitForReadyRead(0)) {
    }
    // A line that hung up (device unplugged, far end closed) reads as end of file, which
    // the serial layer reports as a read error with a stale description.
    if (m_port.error() == QSerialPort::ReadError)
        fail(QStringLiteral("The connection to %1 was lost: the device was closed or unplugged.")
                 .arg(m_port.portName()));
    if (m_port.error() == QSerialPort::ResourceError)
        fail(m_port.errorString());
    m_port.clearError();
}

int SerialControl::InBufferCount()
{
    requireOpen("InBufferCount");
    pullPending();
    return static_cast<int>(m_port.bytesAvailable());
}

void SerialControl::setInBufferCount(int count)
{
    requireOpen("InBufferCount");
    if (count != 0)
        fail(QStringLiteral("Invalid property value %1 for InBufferCount").arg(count));
    if (!m_port.clear(QSerialPort::Input))
        fail(m_port.errorString());
}

int SerialControl::OutBufferCount()
{
    requireOpen("OutBufferCount");
    return static_cast<int>(m_port.bytesToWrite());
}

void SerialControl::setOutBufferCount(int count)
{
    requireOpen("OutBufferCount");
    if (count != 0)
        fail(QStringLiteral("Invalid property value %1 for OutBufferCount").arg(count));
    if (!m_port.clear(QSerialPort::Output))
        fail(m_port.errorString());
}

QByteArray SerialControl::Input()
{
    return readInput(m_inputLen > 0 ? m_inputLen : -1);
}

QByteArray SerialControl::readInput(int maxLength)
{
    requireOpen("Input");
    pullPending();
    return maxLength < 0 ? m_port.readAll() : m_port.read(maxLength);
}

void SerialControl::setOutput(const QByteArray &bytes)
{
    requireOpen("Output");
    if (bytes.isEmpty())
        return;
    if (m_port.write(bytes) != bytes.size())
        fail(m_port.errorString());
    // Callers wait without running the event loop; hand the bytes to the driver now.
    m_port.flush();
    if (m_port.error() == QSerialPort::ResourceError || m_port.error() == QSerialPort::WriteError)
        fail(m_port.errorString());
}
