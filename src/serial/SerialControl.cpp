#include "SerialControl.h"

#include "DeviceCheck.h"
#include "InputWatch.h"
#include "LinkParams.h"

#include <QFileInfo>
#include <QScopedValueRollback>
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
    // Bounded: what does not fit stays with the operating system, which holds the sender
    // back; nothing received is dropped here.
    m_port.setReadBufferSize(ReadBufferLimit);
    connect(&m_port, &QSerialPort::readyRead, this, &SerialControl::onReadyRead);
    // A line that hung up keeps reporting itself ready: it is left to the next count.
    // It is also remembered, so that a line read as it arrives is not looked at each tick
    // only to find out that it is gone.
    connect(&m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError) {
            watchInput(false);
            m_hangUpSeen = true;
        }
    });
    m_gathering.setSingleShot(true);
    connect(&m_gathering, &QTimer::timeout, this, &SerialControl::gatherArrivals);
    m_steady.start();
}

void SerialControl::onReadyRead()
{
    if (m_pulling)
        return;
    if (!m_reportArrivals) {
        // A message fetched between ticks is safe; the rest waits for the tick.
        watchInput(false);
        return;
    }
    // Within a gathering (the serial layer read on its own), the gathering goes on.
    if (!m_gathering.isActive())
        m_gathering.start(m_pacing.firstByte(m_steady.elapsed()));
    emit arrived();
    // What comes next is gathered for a moment and reported together.
    if (m_gathering.isActive())
        watchInput(false);
}

void SerialControl::gatherArrivals()
{
    if (!m_port.isOpen() || !m_lostLine.isEmpty())
        return;
    // While the line is busy it is looked at now and then: a watcher armed on a terminal
    // that receives byte by byte wakes the program for every byte. One look fetches what
    // waits (reported from the first byte on, so a look takes every byte); once the line
    // is quiet, the watcher waits for the next message.
    {
        const QScopedValueRollback<bool> pulling(m_pulling, true);
        m_port.waitForReadyRead(0);
    }
    noteLostLine();
    const std::optional<int> next = m_pacing.looked(m_steady.elapsed(), m_port.bytesAvailable());
    if (!next) {
        if (m_lostLine.isEmpty())
            watchInput(true);
        return;
    }
    m_gathering.start(*next);
    emit arrived();
    // Taking what arrived arms the serial layer's watcher again: it rests while arrivals
    // are gathered.
    if (m_gathering.isActive())
        watchInput(false);
}

void SerialControl::gatherNow()
{
    // Only on a line that stays busy: a look while arrivals have only begun would report
    // part of a message and leave the rest for a longer wait.
    if (!m_gathering.isActive() || m_pacing.gatheringMs() < ArrivalPacing::LongestMs)
        return;
    m_gathering.stop();
    gatherArrivals();
}

void SerialControl::setReportArrivals(bool on)
{
    m_reportArrivals = on;
    if (!m_port.isOpen()) {
        m_gathering.stop();
        return;
    }
    // Read as they arrive, the last bytes of a message that a look took in part must not
    // wait for a whole message's worth more.
    if (on) {
        InputWatch::reportFromByte(m_port.handle());
        watchInput(true);
    } else {
        m_gathering.stop();
        InputWatch::reportFromMessage(m_port.handle());
    }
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

bool SerialControl::fail(const QString &what)
{
    m_error = what;
    return false;
}

bool SerialControl::requireOpen(const char *member)
{
    if (PortOpen())
        return true;
    return fail(QStringLiteral("Operation valid only when the port is open (%1)").arg(QLatin1String(member)));
}

bool SerialControl::setCommPort(int port)
{
    if (PortOpen())
        return fail(QStringLiteral("Port already open"));
    if (port < 1 || port > 255)
        return fail(QStringLiteral("Invalid port number %1").arg(port));
    m_commPort = port;
    return true;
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

bool SerialControl::setSettings(const QString &settings)
{
    const std::optional<LineSettings> line = parseSettings(settings);
    if (!line)
        return fail(QStringLiteral("Invalid property value \"%1\" for Settings").arg(settings));
    m_settings = settings;
    m_line = *line;
    return !m_port.isOpen() || applyLineSettings();
}

bool SerialControl::setHandshaking(int mode)
{
    if (mode < 0 || mode > 3)
        return fail(QStringLiteral("Invalid property value %1 for Handshaking").arg(mode));
    m_handshaking = mode;
    return !m_port.isOpen() || applyLineSettings();
}

bool SerialControl::setRTSEnable(bool on)
{
    m_rtsEnable = on;
    return !m_port.isOpen() || applyModemLine(true, on);
}

bool SerialControl::setDTREnable(bool on)
{
    m_dtrEnable = on;
    return !m_port.isOpen() || applyModemLine(false, on);
}

bool SerialControl::setInBufferSize(int size)
{
    if (PortOpen())
        return fail(QStringLiteral("Property is read-only while the port is open (InBufferSize)"));
    if (size <= 0)
        return fail(QStringLiteral("Invalid property value %1 for InBufferSize").arg(size));
    m_inBufferSize = size;
    return true;
}

bool SerialControl::setInputLen(int length)
{
    if (length < 0)
        return fail(QStringLiteral("Invalid property value %1 for InputLen").arg(length));
    m_inputLen = length;
    return true;
}

bool SerialControl::PortOpen() const
{
    return m_port.isOpen();
}

bool SerialControl::applyLineSettings()
{
    const bool ok = m_port.setBaudRate(m_line.baud) && m_port.setDataBits(m_line.dataBits)
                    && m_port.setParity(m_line.parity) && m_port.setStopBits(m_line.stopBits)
                    && m_port.setFlowControl(m_handshaking == 1   ? QSerialPort::SoftwareControl
                                             : m_handshaking >= 2 ? QSerialPort::HardwareControl
                                                                  : QSerialPort::NoFlowControl);
    return ok || fail(m_port.errorString());
}

bool SerialControl::applyModemLine(bool rts, bool on)
{
    // With hardware flow control the driver owns RTS.
    if (rts && m_port.flowControl() == QSerialPort::HardwareControl)
        return true;
    if (rts ? m_port.setRequestToSend(on) : m_port.setDataTerminalReady(on))
        return true;
    if (isNoModemLinesError(m_port)) {
        m_port.clearError();
        return true;
    }
    return fail(m_port.errorString());
}

void SerialControl::watchInput(bool on)
{
    // The serial layer watches the port for input and, left alone, wakes the program for
    // every byte the line delivers: a busy line then costs a few percent of a core for
    // nothing. Its watcher is armed after each read and put to rest once it has fetched a
    // message (and, with arrivals reported, for a moment after each report). Where the
    // serial layer has no such watcher this does nothing.
    for (QSocketNotifier *watcher : m_port.findChildren<QSocketNotifier *>(Qt::FindDirectChildrenOnly))
        if (watcher->type() == QSocketNotifier::Read)
            watcher->setEnabled(on);
}

bool SerialControl::setPortOpen(bool open)
{
    if (!open) {
        m_gathering.stop();
        m_pacing.reset();
        if (m_port.isOpen())
            m_port.close();
        m_lostLine.clear();
        m_hangUpSeen = false;
        return true;
    }
    if (m_port.isOpen())
        return fail(QStringLiteral("Port already open"));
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
        return fail(description);
    }
#ifdef Q_OS_UNIX
    // The serial layer's exclusive open does not hold against root, and its lock files
    // may not be there to see; a lock on the device itself holds for everyone and goes
    // with its holder.
    if (::flock(static_cast<int>(m_port.handle()), LOCK_EX | LOCK_NB) != 0) {
        const QString holder = deviceHolder(named);
        m_port.close();
        return fail(QStringLiteral("%1 is held by %2")
                        .arg(named, holder.isEmpty() ? QStringLiteral("another program") : holder));
    }
#endif
    if (!applyLineSettings() || !applyModemLine(true, m_rtsEnable) || !applyModemLine(false, m_dtrEnable)) {
        m_port.close();
        return false;
    }
    m_lostLine.clear();
    m_hangUpSeen = false;
    if (m_reportArrivals)
        InputWatch::reportFromByte(m_port.handle());
    else
        InputWatch::reportFromMessage(m_port.handle());
    watchInput(true);
    return true;
}

void SerialControl::pullPending()
{
    if (m_lostLine.isEmpty()) {
        // Fetch what waits in the operating system so that counts and reads include it,
        // however few bytes.
        {
            // The caller reads what this fetches: it is not reported as an arrival too.
            const QScopedValueRollback<bool> pulling(m_pulling, true);
            const InputWatch::EveryByte everyByte(m_port.handle());
            while (m_port.waitForReadyRead(0)) {
            }
        }
        if (!m_gathering.isActive())
            watchInput(true);
    }
    noteLostLine();
}

void SerialControl::noteLostLine()
{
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

bool SerialControl::failIfLostAndEmpty()
{
    if (!m_lostLine.isEmpty() && m_port.bytesAvailable() == 0)
        return fail(m_lostLine);
    return true;
}

std::optional<int> SerialControl::InBufferCount()
{
    if (!requireOpen("InBufferCount"))
        return std::nullopt;
    pullPending();
    if (!failIfLostAndEmpty())
        return std::nullopt;
    return static_cast<int>(m_port.bytesAvailable());
}

bool SerialControl::setInBufferCount(int count)
{
    if (!requireOpen("InBufferCount"))
        return false;
    if (count != 0)
        return fail(QStringLiteral("Invalid property value %1 for InBufferCount").arg(count));
    return m_port.clear(QSerialPort::Input) || fail(m_port.errorString());
}

std::optional<int> SerialControl::OutBufferCount()
{
    if (!requireOpen("OutBufferCount"))
        return std::nullopt;
    return static_cast<int>(m_port.bytesToWrite());
}

bool SerialControl::setOutBufferCount(int count)
{
    if (!requireOpen("OutBufferCount"))
        return false;
    if (count != 0)
        return fail(QStringLiteral("Invalid property value %1 for OutBufferCount").arg(count));
    return m_port.clear(QSerialPort::Output) || fail(m_port.errorString());
}

std::optional<QByteArray> SerialControl::Input()
{
    return readInput(m_inputLen > 0 ? m_inputLen : -1);
}

std::optional<QByteArray> SerialControl::readInput(int maxLength)
{
    if (!requireOpen("Input"))
        return std::nullopt;
    pullPending();
    if (!failIfLostAndEmpty())
        return std::nullopt;
    return maxLength < 0 ? m_port.readAll() : m_port.read(maxLength);
}

QByteArray SerialControl::takeArrived(int maxLength)
{
    if (!m_port.isOpen())
        return {};
    return maxLength < 0 ? m_port.readAll() : m_port.read(maxLength);
}

bool SerialControl::setOutput(const QByteArray &bytes)
{
    if (!requireOpen("Output"))
        return false;
    if (bytes.isEmpty())
        return true;
    if (m_port.write(bytes) != bytes.size())
        return fail(m_port.errorString());
    // Hand the bytes to the driver now: the delay after a command counts from there.
    m_port.flush();
    if (m_port.error() == QSerialPort::ResourceError || m_port.error() == QSerialPort::WriteError)
        return fail(m_port.errorString());
    return true;
}
