/*
 * Plays a serial line in memory for tests. Incoming bytes collect in one buffer, which the reading
 * functions empty from the front, while output is recorded with its time and as hex. Opening,
 * closing and discarding leave their names in steps, so a test can check their order. Switches set
 * by the test make opens or writes fail, or the line get lost.
 */
#include "FakeLink.h"

void FakeLink::arrive(const QByteArray &bytes)
{
    // Bytes are kept while the port is closed too, but without a signal; they are there after the
    // next open.
    m_waiting += bytes;
    if (m_open && m_reportArrivals && !bytes.isEmpty())
        emit arrived();
}

bool FakeLink::setPortOpen(bool open)
{
    if (!open) {
        steps << QStringLiteral("close");
        m_open = false;
        m_lost = false;
        return true;
    }
    // Noted before the checks, so failed attempts appear in steps as well.
    steps << QStringLiteral("open");
    if (m_open)
        return fail(QStringLiteral("Port already open"));
    if (!deviceThere)
        return fail(openError);
    m_open = true;
    m_lost = false;
    // What waited before the open is there when it opens.
    m_waiting = waitingAtNextOpen + m_waiting;
    waitingAtNextOpen.clear();
    return true;
}

std::optional<int> FakeLink::InBufferCount()
{
    if (!requireOpen("InBufferCount"))
        return std::nullopt;
    // A lost line still hands out what had arrived; the error comes only once the buffer is empty.
    if (m_lost && m_waiting.isEmpty()) {
        fail(QStringLiteral("The connection to the fake line was lost."));
        return std::nullopt;
    }
    return static_cast<int>(m_waiting.size());
}

// The number is ignored: setting the count to whatever value discards the input.
bool FakeLink::setInBufferCount(int)
{
    steps << QStringLiteral("discard input");
    if (!requireOpen("InBufferCount"))
        return false;
    m_waiting.clear();
    return true;
}

std::optional<int> FakeLink::OutBufferCount()
{
    if (!requireOpen("OutBufferCount"))
        return std::nullopt;
    return 0;
}

bool FakeLink::setOutBufferCount(int)
{
    steps << QStringLiteral("discard output");
    if (!requireOpen("OutBufferCount"))
        return false;
    return true;
}

std::optional<QByteArray> FakeLink::readInput(int maxLength)
{
    if (!requireOpen("Input"))
        return std::nullopt;
    if (m_lost && m_waiting.isEmpty()) {
        fail(QStringLiteral("The connection to the fake line was lost."));
        return std::nullopt;
    }
    // A negative length takes everything.
    const QByteArray got = maxLength < 0 ? m_waiting : m_waiting.left(maxLength);
    m_waiting.remove(0, got.size());
    return got;
}

QByteArray FakeLink::takeArrived(int maxLength)
{
    // Unlike readInput, a closed port gives an empty result here and no error.
    if (!m_open)
        return {};
    const QByteArray got = maxLength < 0 ? m_waiting : m_waiting.left(maxLength);
    m_waiting.remove(0, got.size());
    return got;
}

bool FakeLink::setOutput(const QByteArray &bytes)
{
    if (!requireOpen("Output"))
        return false;
    if (m_lost || writesFail)
        return fail(QStringLiteral("The connection to the fake line was lost."));
    writes.push_back({now(), bytes});
    commands << QString::fromLatin1(bytes.toHex().toUpper());
    return true;
}

DeviceCheck FakeLink::checkDevice(const QString &) const
{
    // A refusal wins over a missing device when both are set.
    if (!refusedBecause.isEmpty())
        return {DeviceCheck::Verdict::Refused, refusedBecause};
    if (!deviceThere)
        return {DeviceCheck::Verdict::Missing, openError};
    return {};
}
