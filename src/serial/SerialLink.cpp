#include "SerialLink.h"

#include "CommandText.h"
#include "DaverurError.h"
#include "DumpFile.h"
#include "ExchangeVocabulary.h"
#include "Logging.h"
#include "ShowStatus.h"

#include <QCoreApplication>
#include <chrono>
#include <utility>
#include <thread>

SerialLink::SerialLink(QObject *parent) : ExchangeLink(parent), m_receiveBuffer(ReceiveBufferSize, ' ') {}

SerialLink::~SerialLink() = default;

ToolsFRM &SerialLink::tools()
{
    if (!m_tools)
        m_tools = std::make_unique<ToolsFRM>();
    return *m_tools;
}

void SerialLink::releaseTools()
{
    ++m_portGeneration;
    m_tools.reset();
}

// ---- Port lifecycle

void SerialLink::applyOpenSteps(OnFailure policy)
{
    using Step = std::function<void(SerialControl &)>;
    const Step steps[] = {
        [](SerialControl &s) { s.setInputLen(0); },
        [](SerialControl &s) { s.setHandshaking(0); },
        [](SerialControl &s) { s.setProperty15(55); },
        [](SerialControl &s) { s.setRTSEnable(true); },
        [](SerialControl &s) { s.setDTREnable(false); },
        [](SerialControl &s) { s.setRThreshold(0); },
        [](SerialControl &s) { s.setNullDiscard(false); },
        [](SerialControl &s) { s.setInBufferSize(ReceiveBufferSize); },
        [](SerialControl &s) { s.setSettings(QStringLiteral("9600,N,8,1")); },
        [](SerialControl &s) { s.setInputLen(0); },
        [this](SerialControl &s) {
            s.setDeviceOverride(m_params.SerialDevice);
            s.setCommPort(m_params.PortNumber);
        },
        [this](SerialControl &s) {
            try {
                s.setPortOpen(true);
            } catch (const DaverurError &e) {
                m_openFailure = e.description();
                throw;
            }
            m_openFailure.clear();
            qCDebug(lcSerial) << "opened" << s.deviceName();
        },
        [this](SerialControl &) { discardWaiting(); },
    };
    for (const Step &step : steps) {
        try {
            step(serial());
        } catch (const DaverurError &) {
            if (policy == OnFailure::Stop)
                throw;
        }
    }
}

void SerialLink::OpenPort()
{
    ++m_portGeneration;
    try {
        applyOpenSteps(OnFailure::Stop);
    } catch (const DaverurError &e) {
        qCDebug(lcSerial) << "cannot open" << serial().deviceName() << e.description();
        emit openFailed(e.description());
        try {
            serial().setPortOpen(false);
        } catch (const DaverurError &) {
        }
    }
}

void SerialLink::closeQuietly()
{
    ++m_portGeneration;
    tools().setTimer0Interval(0);
    // What had arrived is taken in before the port goes; failures are not reported.
    try {
        drainWaiting();
    } catch (const DaverurError &) {
    }
    try {
        serial().setPortOpen(false);
    } catch (const DaverurError &) {
    }
}

void SerialLink::ReopenPort()
{
    closeForReopen();
    openAfterReopen();
}

void SerialLink::closeForReopen()
{
    qCDebug(lcSerial) << "re-opening" << m_params.device();
    closeQuietly();
}

void SerialLink::openAfterReopen()
{
    WaitSeconds(m_params.ReadDelay);
    applyOpenSteps(OnFailure::SkipStep);
}

void SerialLink::ClosePort()
{
    ShowStatus(QStringLiteral(" Verbindung wird beendet..."), 0, 2);
    closeQuietly();
    ShowStatus(QString(), 0, 2);
}

bool SerialLink::portHealthy()
{
    return serial().PortOpen() && !serial().lineLost();
}

// ---- Commands

qint16 SerialLink::befehlt2ordel(const QString &command, const QString &statusText, qint16 answerLength)
{
    m_commandBuffer.clear();
    if (!serial().PortOpen())
        OpenPort();
    m_commandBuffer = CommandText::toBytes(command);
    const qint16 written = WritePort(m_commandBuffer);
    ShowStatus(statusText, 0, 2);
    if (answerLength > 0)
        return ReadCommPort(answerLength);
    return written;
}

qint16 SerialLink::WritePort(const QByteArray &text)
{
    SerialControl &port = serial();
    if (port.OutBufferCount() > 0)
        port.setOutBufferCount(0);
    // An answer read after this command starts with what arrives after it; what came
    // before is taken in first.
    drainWaiting();
    port.setOutput(text);
    WaitSeconds(m_params.WriteDelay);
    return static_cast<qint16>(text.size());
}

void SerialLink::WaitSeconds(float seconds)
{
    // A steady clock cannot jump at midnight or when the wall clock is set.
    using namespace std::chrono;
    const auto end = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(seconds));
    for (auto now = steady_clock::now(); now < end; now = steady_clock::now())
        std::this_thread::sleep_for(std::min<steady_clock::duration>(end - now, milliseconds(2)));
}

// ---- Reading

void SerialLink::storeReceived(const QByteArray &text)
{
    m_receivedLength = static_cast<int>(std::min<qsizetype>(text.size(), ReceiveBufferSize));
    m_receiveBuffer = text.left(ReceiveBufferSize);
    // The padding is only for the dump; readers take what was received.
    m_receiveBuffer.append(ReceiveBufferSize - m_receivedLength, ' ');
}

qint16 SerialLink::ReadCommPort(qint16 count)
{
    if (count <= 0)
        return 0;
    const quint64 generation = m_portGeneration;
    bool firstReadDone = false;
    bool nothingArrived = false;
    try {
        tools().setTimer0Interval(600);
        tools().TimeoutTicks = 5;
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (m_portGeneration != generation) {
                // A handler inside the wait (sleep, exit) closed the port on purpose and
                // took in what waited: give up quietly with nothing new read.
                if (hasTools())
                    tools().setTimer0Interval(0);
                storeReceived(QByteArray());
                return 0;
            }
            if (tools().TimeoutTicks <= 0 || serial().InBufferCount() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        tools().setTimer0Interval(0);

        if (tools().TimeoutTicks > 0) {
            // What does not fit stays waiting for the next read.
            storeReceived(serial().readInput(ReceiveBufferSize));
            return count;
        }

        const QByteArray first = serial().Input();
        firstReadDone = true;
        if (first.isEmpty()) {
            (void)serial().Input();
            storeReceived(QByteArray());
            nothingArrived = true;
        } else if (first.size() > 1 && static_cast<quint8>(first.at(1)) != 0x13) {
            storeReceived(serial().Input());
        }
    } catch (const DaverurError &) {
        if (hasTools())
            tools().setTimer0Interval(0);
        if (firstReadDone)
            return 0;
        // Nothing was obtained: record an empty buffer. A failure of this read passes on.
        (void)serial().Input();
        storeReceived(QByteArray());
        nothingArrived = true;
    }
    // Outside the trap: a dump that cannot be written passes on to the caller.
    if (nothingArrived)
        SerialDump(QStringLiteral("ReadCommPort"), 1);
    return 0;
}

QByteArray SerialLink::readWaiting()
{
    QByteArray fresh;
    const int waiting = serial().InBufferCount();
    if (waiting > 0 && ReadCommPort(static_cast<qint16>(std::min(waiting, ReceiveBufferSize))) > 0)
        fresh = lastReceived();
    // Taken after the read: a handler that ran inside its wait may have taken them already.
    return takeDrained() + fresh;
}

void SerialLink::drainWaiting()
{
    // Bounded, so that a line flooding faster than it is decoded cannot hold the program
    // here; the rest goes as it always did.
    for (int reads = 0; reads < 64; ++reads) {
        const QByteArray got = serial().readInput(ReceiveBufferSize);
        if (got.isEmpty())
            return;
        storeReceived(got);
        m_drained += got;
    }
    (void)serial().Input();
}

void SerialLink::discardWaiting()
{
    // What waited before the port was opened arrived at a time nobody knows: decoded, it
    // would start and end calls at the moment of the open. It is thrown away, as the
    // exchange's design has the open do, and counted.
    qint64 discarded = 0;
    for (QByteArray got = serial().Input(); !got.isEmpty(); got = serial().Input())
        discarded += got.size();
    m_discardedAtOpen += discarded;
    if (discarded > 0)
        qCWarning(lcSerial) << discarded << "bytes that waited at" << serial().deviceName()
                            << "from before it was opened were discarded: their time is not known";
}

QByteArray SerialLink::takeDrained()
{
    return std::exchange(m_drained, QByteArray());
}

void SerialLink::discardBuffers()
{
    for (const bool input : {true, false}) {
        try {
            if (input)
                serial().setInBufferCount(0);
            else
                serial().setOutBufferCount(0);
        } catch (const DaverurError &) {
        }
    }
}

// ---- Dump and error report

void SerialLink::SerialDump(const QString &routineName, qint16 dumpFlag)
{
    ShowStatus(QStringLiteral("Communication with Ordel failed, writing DUMP file...."), 1, 1);
    if (dumpFlag == 1)
        DumpFile::append(m_params.AppDir, DumpFile::block(m_receiveBuffer));
    emit communicationFailed(routineName);
    ShowStatus(QStringLiteral("Ready") + QString(51, u' '), 1, 1);
}

// ---- Mode switching

void SerialLink::SwitchToDiagMode()
{
    qCDebug(lcSerial) << "switching to diagnostic mode";
    befehlt2ordel(Ordel::DiagModeCommand, Ordel::ToDiagStatus, 0);
    WaitSeconds(0.2f);
    befehlt2ordel(Ordel::diagModeAccessCommand(m_params.DiagAccessCode), Ordel::ToDiagStatus, 0);
}

void SerialLink::SwitchToNormalMode()
{
    qCDebug(lcSerial) << "switching to normal mode";
    befehlt2ordel(Ordel::NormalModeCommand, Ordel::ToNormalStatus, 0);
    WaitSeconds(0.2f);
    befehlt2ordel(Ordel::NormalModeEndCommand, Ordel::ToNormalStatus, 0);
}
