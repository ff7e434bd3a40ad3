#include "SerialControl.h"

#include "DaverurError.h"
#include "DeviceCheck.h"
#include "InputWatch.h"
#include "LinkParams.h"

#include <QFileInfo>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <sys/file.h>
#endif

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
    // A message fetched between ticks is safe; the rest waits for the tick.
    connect(&m_port, &QSerialPort::readyRead, this, [this] { watchInput(false); });
}

SerialControl::~SerialControl() = default;

void SerialControl::setDeviceOverride(const QString &device)
{
    m_deviceOverride = device;
}

QString SerialControl::deviceForPort(int portNumber)
{
    return LinkParams::deviceForPort(portNumber);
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

std::optional<SerialControl::LineSettings> SerialControl::parseSettings(const QString &settings)
{
    const QStringList parts = settings.split(QLatin1Char(','));
    if (parts.size() != 4)
        return std::nullopt;
    bool baudOk = false;
    bool dataOk = false;
    LineSettings line;
    line.baud = parts[0].trimmed().toInt(&baudOk);
    const int data = parts[2].trimmed().toInt(&dataOk);
    const QString parity = parts[1].trimmed().toUpper();
    const QString stop = parts[3].trimmed();
    if (!baudOk || line.baud <= 0 || !dataOk || data < 5 || data > 8)
        return std::nullopt;
    line.dataBits = static_cast<QSerialPort::DataBits>(data);
    if (parity == u"N")
        line.parity = QSerialPort::NoParity;
    else if (parity == u"E")
        line.parity = QSerialPort::EvenParity;
    else if (parity == u"O")
        line.parity = QSerialPort::OddParity;
    else if (parity == u"M")
        line.parity = QSerialPort::MarkParity;
    else if (parity == u"S")
        line.parity = QSerialPort::SpaceParity;
    else
        return std::nullopt;
    if (stop == u"1")
        line.stopBits = QSerialPort::OneStop;
    else if (stop == u"1.5")
        line.stopBits = QSerialPort::OneAndHalfStop;
    else if (stop == u"2")
        line.stopBits = QSerialPort::TwoStop;
    else
        return std::nullopt;
    return line;
}

void SerialControl::setSettings(const QString &settings)
{
    const std::optional<LineSettings> line = parseSettings(settings);
    if (!line)
        fail(QStringLiteral("Invalid property value \"%1\" for Settings").arg(settings));
    m_settings = settings;
    m_line = *line;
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
    const bool ok = m_port.setBaudRate(m_line.baud) && m_port.setDataBits(m_line.dataBits)
                    && m_port.setParity(m_line.parity) && m_port.setStopBits(m_line.stopBits)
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

void SerialControl::watchInput(bool on)
{
    // The serial layer watches the port for input and, left alone, wakes the program for
    // every byte the line delivers, although input is counted and read only at the
    // monitor's tick: a busy line then costs a few percent of a core for nothing. Its
    // watcher is armed after each read and put to rest once it has fetched a message.
    // Where the serial layer has no such watcher this does nothing.
    for (QSocketNotifier *watcher : m_port.findChildren<QSocketNotifier *>(Qt::FindDirectChildrenOnly))
        if (watcher->type() == QSocketNotifier::Read)
            watcher->setEnabled(on);
}

void SerialControl::setPortOpen(bool open)
{
    if (!open) {
        if (m_port.isOpen())
            m_port.close();
        m_lostLine.clear();
        return;
    }
    if (m_port.isOpen())
        fail(QStringLiteral("Port already open"));
    // One reader per line, whatever name it is reached by: the serial layer's lock is
    // named after the device it is given, so a symlink or a by-id name must not make a
    // second one.
    const QString named = deviceName();
    const QString device = QFileInfo(named).canonicalFilePath();
    m_port.setPortName(device.isEmpty() ? named : device);
    if (!m_port.open(QIODevice::ReadWrite)) {
        QString description = m_port.errorString();
        m_port.clearError();
        if (const QString holder = deviceHolder(named); !holder.isEmpty())
            description = QStringLiteral("%1 is held by %2").arg(named, holder);
        fail(description);
    }
#ifdef Q_OS_UNIX
    // The serial layer's exclusive open does not hold against root, and its lock files
    // may not be there to see; a lock on the device itself holds for everyone and goes
    // with its holder.
    if (::flock(static_cast<int>(m_port.handle()), LOCK_EX | LOCK_NB) != 0) {
        const QString holder = deviceHolder(named);
        m_port.close();
        fail(QStringLiteral("%1 is held by %2").arg(named, holder.isEmpty() ? QStringLiteral("another program") : holder));
    }
#endif
    try {
        applyLineSettings();
        applyModemLine(true, m_rtsEnable);
        applyModemLine(false, m_dtrEnable);
    } catch (...) {
        m_port.close();
        throw;
    }
    m_lostLine.clear();
    InputWatch::reportFromMessage(m_port.handle());
    watchInput(true);
}

void SerialControl::pullPending()
{
    if (m_lostLine.isEmpty()) {
        // Fetch what waits in the operating system so that counts and reads include it,
        // however few bytes.
        {
            const InputWatch::EveryByte everyByte(m_port.handle());
            while (m_port.waitForReadyRead(0)) {
            }
        }
        watchInput(true);
    }
    // A line that hung up (device unplugged, far end closed) reads as end of file, which
    // the serial layer reports as a read error with a stale description, or fails with an
    // I/O error.
    const QSerialPort::SerialPortError error = m_port.error();
    if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError) {
        m_lostLine = QStringLiteral("The connection to %1 was lost: the device was closed or unplugged.")
                         .arg(deviceName());
        if (error == QSerialPort::ResourceError)
            m_lostLine += QStringLiteral(" (%1)").arg(m_port.errorString());
    }
    m_port.clearError();
}

void SerialControl::failIfLostAndEmpty()
{
    if (!m_lostLine.isEmpty() && m_port.bytesAvailable() == 0)
        fail(m_lostLine);
}

int SerialControl::InBufferCount()
{
    requireOpen("InBufferCount");
    pullPending();
    failIfLostAndEmpty();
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
    failIfLostAndEmpty();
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
