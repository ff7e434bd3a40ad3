#include "FakeLink.h"

#include "DaverurError.h"
#include "ExchangeVocabulary.h"

bool FakeLink::open(bool report)
{
    if (!deviceThere) {
        m_openFailure = openError;
        if (report)
            emit openFailed(openError);
        return false;
    }
    m_open = true;
    m_lost = false;
    m_openFailure.clear();
    // What waited before the open cannot be dated: the open discards it.
    discardedAtOpen += waitingAtNextOpen.size() + m_waiting.size();
    waitingAtNextOpen.clear();
    m_waiting.clear();
    return true;
}

void FakeLink::OpenPort()
{
    steps << QStringLiteral("open");
    open(true);
}

void FakeLink::ClosePort()
{
    steps << QStringLiteral("close");
    if (m_open && !m_waiting.isEmpty())
        drainWaiting();
    m_open = false;
}

void FakeLink::closeForReopen()
{
    steps << QStringLiteral("reopen: close");
    if (m_open)
        drainWaiting();
    m_open = false;
}

void FakeLink::openAfterReopen()
{
    steps << QStringLiteral("reopen: open");
    open(false);
}

void FakeLink::SwitchToDiagMode()
{
    befehlt2ordel(Ordel::DiagModeCommand, Ordel::ToDiagStatus, 0);
    befehlt2ordel(Ordel::diagModeAccessCommand(m_params.DiagAccessCode), Ordel::ToDiagStatus, 0);
}

void FakeLink::SwitchToNormalMode()
{
    befehlt2ordel(Ordel::NormalModeCommand, Ordel::ToNormalStatus, 0);
    befehlt2ordel(Ordel::NormalModeEndCommand, Ordel::ToNormalStatus, 0);
}

qint16 FakeLink::befehlt2ordel(const QString &command, const QString &, qint16)
{
    if (!m_open)
        OpenPort();
    if (!m_open || m_lost || writesFail)
        throw DaverurError(QStringLiteral("Operation valid only when the port is open (OutBufferCount)"));
    drainWaiting();
    commands << command;
    return static_cast<qint16>(command.size() / 2);
}

QByteArray FakeLink::readWaiting()
{
    if (!m_open)
        throw DaverurError(QStringLiteral("Operation valid only when the port is open (InBufferCount)"));
    if (m_lost && m_waiting.isEmpty() && m_drained.isEmpty())
        throw DaverurError(QStringLiteral("The connection to the fake line was lost."));
    return takeDrained() + std::exchange(m_waiting, QByteArray());
}

void FakeLink::drainWaiting()
{
    if (!m_open)
        throw DaverurError(QStringLiteral("Operation valid only when the port is open (Input)"));
    m_drained += std::exchange(m_waiting, QByteArray());
}

QByteArray FakeLink::takeDrained()
{
    return std::exchange(m_drained, QByteArray());
}
