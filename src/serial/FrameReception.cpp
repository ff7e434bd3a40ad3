#include "SerialLink.h"

#include "DaverurError.h"

#include <QCoreApplication>
#include <chrono>
#include <thread>

void SerialLink::storeReceived(const QByteArray &text)
{
    m_receivedLength = static_cast<int>(std::min<qsizetype>(text.size(), ReceiveBufferSize));
    m_receiveBuffer = text.left(ReceiveBufferSize);
    // The padding is only for the dump; the split counts what was received.
    m_receiveBuffer.append(ReceiveBufferSize - m_receivedLength, ' ');
}

void SerialLink::forgetReceived()
{
    m_kept.clear();
    storeReceived(QByteArray());
}

void SerialLink::keepBack(int bytes)
{
    const int groupsEnd = m_receivedLength - m_receivedLength % 4;
    const int from = groupsEnd - std::clamp(bytes, 0, groupsEnd);
    m_kept = m_receiveBuffer.mid(from, m_receivedLength - from);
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
                // A handler inside the wait (sleep, exit) closed the port on purpose:
                // give up quietly and leave nothing to decode.
                if (hasTools())
                    tools().setTimer0Interval(0);
                forgetReceived();
                return 0;
            }
            if (tools().TimeoutTicks <= 0 || m_kept.size() + serial().InBufferCount() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        tools().setTimer0Interval(0);

        if (tools().TimeoutTicks > 0) {
            const int room = ReceiveBufferSize - static_cast<int>(m_kept.size());
            // What does not fit stays waiting for the next read.
            storeReceived(m_kept + serial().readInput(room));
            m_kept.clear();
            return count;
        }

        m_kept.clear();
        const QByteArray first = serial().Input();
        firstReadDone = true;
        if (first.isEmpty()) {
            (void)serial().Input();
            forgetReceived();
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
        forgetReceived();
        nothingArrived = true;
    }
    // Outside the trap: a dump that cannot be written passes on to the caller.
    if (nothingArrived)
        SerialDump(QStringLiteral("ReadCommPort"), 1);
    return 0;
}

qint16 SerialLink::ordel2pc()
{
    try {
        std::fill(m_frameCells.begin() + 1, m_frameCells.begin() + 1 + ReceiveBufferSize, qint16(0));
        const int length = m_receivedLength;
        const int groups = length / 4;
        for (int p = 0; p < groups * 4; ++p)
            m_frameCells.at(p + 1) = static_cast<quint8>(m_receiveBuffer.at(p));
        // An incomplete last frame waits for the rest of its bytes in the next read.
        m_kept = m_receiveBuffer.mid(groups * 4, length - groups * 4);
        return static_cast<qint16>(groups);
    } catch (const std::exception &) {
        SerialDump(QStringLiteral("ordel2pc"), 1);
        return 0;
    }
}
