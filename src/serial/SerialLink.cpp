#include "SerialLink.h"

#include "CommandText.h"
#include "DumpFile.h"
#include "ExchangeVocabulary.h"
#include "Logging.h"
#include "ShowStatus.h"

#include <QScopedValueRollback>
#include <functional>
#include <utility>

SerialLink::SerialLink(std::unique_ptr<SerialControl> control, QObject *parent)
    : QObject(parent), m_control(control ? std::move(control) : std::make_unique<SerialControl>()),
      m_receiveBuffer(ReceiveBufferSize, ' ')
{
    m_control->setObjectName(QStringLiteral("Serial"));
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SerialLink::stepDue);
    connect(m_control.get(), &SerialControl::arrived, this, [this] {
        // An answer waited for is the wait's; everything else is the reader's.
        if (m_state == State::AwaitingAnswer)
            checkAnswer(false);
        else
            emit readyRead();
    });
}

SerialLink::~SerialLink() = default;

void SerialLink::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void SerialLink::settleState()
{
    if (!m_timer.isActive())
        setState(portOpen() ? State::Open : State::Closed);
}

bool SerialLink::setError(Error error, const QString &description)
{
    m_error = error;
    m_errorString = description;
    qCDebug(lcSerial) << error << description;
    emit errorOccurred(error);
    return false;
}

// ---- Port lifecycle

void SerialLink::applyOpenSteps(bool stopAtFailure)
{
    SerialControl &s = *m_control;
    const std::function<bool()> steps[] = {
        [&] { return s.setInputLen(0); },
        [&] { return s.setHandshaking(0); },
        [&] { return s.setRTSEnable(true); },
        [&] { return s.setDTREnable(false); },
        [&] {
            s.setRThreshold(0);
            s.setNullDiscard(false);
            return s.setInBufferSize(ReceiveBufferSize);
        },
        [&] { return s.setSettings(QStringLiteral("9600,N,8,1")); },
        [&] { return s.setInputLen(0); },
        [&] {
            s.setDeviceOverride(m_params.SerialDevice);
            return s.setCommPort(m_params.PortNumber);
        },
        [&] {
            if (!s.setPortOpen(true)) {
                m_openFailure = s.errorString();
                return false;
            }
            m_openFailure.clear();
            qCDebug(lcSerial) << "opened" << s.deviceName();
            return true;
        },
        [&] {
            discardWaiting();
            return true;
        },
    };
    for (const auto &step : steps) {
        if (step())
            continue;
        const QString why = s.errorString();
        if (stopAtFailure) {
            qCDebug(lcSerial) << "cannot open" << s.deviceName() << why;
            emit openFailed(why);
            // Left closed; closing a port that did not open cannot fail.
            s.setPortOpen(false);
            setError(Error::OpenFailed, why);
            return;
        }
        // A re-open tries every step and tells nobody.
        setError(Error::OpenFailed, why);
    }
}

void SerialLink::OpenPort()
{
    m_released = false;
    applyOpenSteps(true);
    settleState();
}

void SerialLink::closeQuietly()
{
    // What had arrived is taken in before the port goes; a line that failed has nothing
    // more to give, and closing it is what is wanted anyway.
    if (portOpen() && !drainWaiting())
        qCDebug(lcSerial) << "closing a failed line:" << m_control->errorString();
    m_control->setPortOpen(false);
}

void SerialLink::ClosePort()
{
    ShowStatus(QStringLiteral(" Verbindung wird beendet..."), 0, 2);
    // Whatever step runs is given up: the caller wants the port closed now.
    const bool answering = m_state == State::AwaitingAnswer;
    m_timer.stop();
    std::deque<Queued> abandoned = std::exchange(m_operations, {});
    closeQuietly();
    if (answering) {
        // An answer given up leaves nothing to decode; what waited was kept by the close.
        m_control->setReportArrivals(m_reportArrivalsBeforeAnswer);
        storeReceived(QByteArray());
        m_lastResult = 0;
    }
    ShowStatus(QString(), 0, 2);
    settleState();
    for (std::size_t i = 0; i < abandoned.size(); ++i)
        emit finished(Error::NoError);
}

void SerialLink::closeForReopen()
{
    qCDebug(lcSerial) << "re-opening" << m_params.device();
    m_timer.stop();
    closeQuietly();
    settleState();
}

void SerialLink::ReopenPort()
{
    enqueue({Step{Step::Kind::Close}, wait(State::Reopening, m_params.ReadDelay), Step{Step::Kind::OpenQuietly}});
}

void SerialLink::openAfterReopen()
{
    enqueue({wait(State::Reopening, m_params.ReadDelay), Step{Step::Kind::OpenQuietly}});
}

void SerialLink::release()
{
    if (portOpen() || busy())
        ClosePort();
    m_released = true;
}

// ---- Steps

SerialLink::Step SerialLink::command(const QString &command, const QString &status)
{
    Step step{Step::Kind::Command};
    step.command = command;
    step.statusText = status;
    return step;
}

SerialLink::Step SerialLink::wait(State shownAs, float seconds) const
{
    Step step{Step::Kind::Wait};
    step.waitState = shownAs;
    step.ms = qRound(seconds * 1000.0f);
    return step;
}

void SerialLink::enqueue(Operation operation)
{
    m_operations.push_back(Queued{++m_lastOperation, std::move(operation)});
    run();
}

void SerialLink::run()
{
    // A signal told from inside a step may bring new steps: they wait for this loop.
    if (m_running)
        return;
    const QScopedValueRollback<bool> running(m_running, true);
    while (!m_timer.isActive() && !m_operations.empty()) {
        if (m_operations.front().steps.empty()) {
            m_operations.pop_front();
            settleState();
            emit finished(std::exchange(m_operationError, Error::NoError));
            continue;
        }
        const quint64 id = m_operations.front().id;
        const Step step = m_operations.front().steps.front();
        m_operations.front().steps.pop_front();
        if (!perform(step) && !m_operations.empty() && m_operations.front().id == id) {
            // The rest of this call's steps are not tried; the next call's are.
            m_operationError = m_error;
            m_operations.front().steps.clear();
        }
    }
    settleState();
}

bool SerialLink::perform(const Step &step)
{
    switch (step.kind) {
    case Step::Kind::Command:
        return writeCommand(step);
    case Step::Kind::Wait:
        m_timer.start(std::max(0, step.ms));
        setState(step.waitState);
        return true;
    case Step::Kind::Close:
        closeForReopen();
        return true;
    case Step::Kind::OpenQuietly:
        applyOpenSteps(false);
        return true;
    case Step::Kind::Answer:
        startAnswerWait(step.count);
        return true;
    }
    return true;
}

void SerialLink::stepDue()
{
    m_timer.stop();
    if (m_state == State::AwaitingAnswer)
        checkAnswer(true);
    else
        run();
}

// ---- Commands

qint16 SerialLink::befehlt2ordel(const QString &command, const QString &statusText, qint16 answerLength)
{
    const bool atOnce = !busy();
    Operation steps{SerialLink::command(command, statusText), wait(State::Sending, m_params.WriteDelay)};
    if (answerLength > 0) {
        Step answer{Step::Kind::Answer};
        answer.count = answerLength;
        steps.push_back(answer);
    }
    m_writtenNow = -1;
    enqueue(std::move(steps));
    return atOnce && m_writtenNow > 0 ? static_cast<qint16>(m_writtenNow) : 0;
}

bool SerialLink::writeCommand(const Step &step)
{
    m_commandBuffer.clear();
    if (!portOpen())
        OpenPort();
    m_commandBuffer = CommandText::toBytes(step.command);
    if (!WritePort(m_commandBuffer))
        return false;
    m_writtenNow = m_commandBuffer.size();
    m_lastResult = static_cast<qint16>(m_commandBuffer.size());
    ShowStatus(step.statusText, 0, 2);
    return true;
}

bool SerialLink::WritePort(const QByteArray &text)
{
    SerialControl &port = *m_control;
    const std::optional<int> unsent = port.OutBufferCount();
    if (!unsent || (*unsent > 0 && !port.setOutBufferCount(0)))
        return setError(Error::PortFailed, port.errorString());
    // An answer read after this command starts with what arrives after it; what came
    // before is taken in first.
    const bool hadDrained = !m_drained.isEmpty();
    if (!drainWaiting())
        return setError(Error::PortFailed, port.errorString());
    if (!hadDrained && !m_drained.isEmpty())
        QMetaObject::invokeMethod(
            this, [this] { if (!m_drained.isEmpty()) emit readyRead(); }, Qt::QueuedConnection);
    if (!port.setOutput(text))
        return setError(Error::PortFailed, port.errorString());
    return true;
}

void SerialLink::SwitchToDiagMode()
{
    qCDebug(lcSerial) << "switching to diagnostic mode";
    enqueue({command(Ordel::DiagModeCommand, Ordel::ToDiagStatus), wait(State::Sending, m_params.WriteDelay),
             wait(State::Pausing, ModeSwitchPause / 1000.0f),
             command(Ordel::diagModeAccessCommand(m_params.DiagAccessCode), Ordel::ToDiagStatus),
             wait(State::Sending, m_params.WriteDelay)});
}

void SerialLink::SwitchToNormalMode()
{
    qCDebug(lcSerial) << "switching to normal mode";
    enqueue({command(Ordel::NormalModeCommand, Ordel::ToNormalStatus), wait(State::Sending, m_params.WriteDelay),
             wait(State::Pausing, ModeSwitchPause / 1000.0f), command(Ordel::NormalModeEndCommand, Ordel::ToNormalStatus),
             wait(State::Sending, m_params.WriteDelay)});
}

// ---- The answer wait

void SerialLink::ReadCommPort(qint16 count)
{
    Step answer{Step::Kind::Answer};
    answer.count = count;
    enqueue({answer});
}

void SerialLink::startAnswerWait(qint16 count)
{
    if (count <= 0) {
        m_lastResult = 0;
        return;
    }
    m_answerCount = count;
    m_ticksLeft = AnswerTicks;
    // The wait looks as soon as anything arrives, not only at its ticks.
    m_reportArrivalsBeforeAnswer = m_control->reportsArrivals();
    m_control->setReportArrivals(true);
    m_timer.start(AnswerTick);
    setState(State::AwaitingAnswer);
    checkAnswer(false);
}

void SerialLink::checkAnswer(bool tick)
{
    if (m_state != State::AwaitingAnswer)
        return;
    if (tick)
        --m_ticksLeft;
    const std::optional<int> waiting = m_control->InBufferCount();
    if (!waiting) {
        answerFailed(false);
        return;
    }
    if (*waiting < m_answerCount && m_ticksLeft > 0) {
        if (tick)
            m_timer.start(AnswerTick);
        return;
    }
    m_timer.stop();
    if (m_ticksLeft > 0) {
        // What does not fit stays waiting for the next read.
        const std::optional<QByteArray> answer = m_control->readInput(ReceiveBufferSize);
        if (!answer) {
            answerFailed(false);
            return;
        }
        storeReceived(*answer);
        finishAnswer(m_answerCount);
        return;
    }
    // Timed out, after five ticks.
    const std::optional<QByteArray> first = m_control->Input();
    if (!first) {
        answerFailed(false);
        return;
    }
    if (first->isEmpty()) {
        answerFailed(false);
        return;
    }
    if (first->size() > 1 && static_cast<quint8>(first->at(1)) != 0x13) {
        const std::optional<QByteArray> second = m_control->Input();
        if (!second) {
            answerFailed(true);
            return;
        }
        storeReceived(*second);
    }
    finishAnswer(0);
}

void SerialLink::answerFailed(bool firstReadObtained)
{
    m_timer.stop();
    // Nothing was obtained: what arrives meanwhile goes, the buffer is recorded empty and
    // dumped. A failure of that read, or of the dump, passes on to the caller.
    if (!firstReadObtained) {
        if (!m_control->Input()) {
            m_operationError = Error::PortFailed;
            setError(Error::PortFailed, m_control->errorString());
        } else {
            storeReceived(QByteArray());
            if (!SerialDump(QStringLiteral("ReadCommPort"), 1))
                m_operationError = Error::DumpFailed;
        }
    }
    finishAnswer(0);
}

void SerialLink::finishAnswer(qint16 result)
{
    m_control->setReportArrivals(m_reportArrivalsBeforeAnswer);
    m_lastResult = result;
    m_timer.stop();
    setState(portOpen() ? State::Open : State::Closed);
    run();
}

// ---- Reading

void SerialLink::storeReceived(const QByteArray &text)
{
    m_receivedLength = static_cast<int>(std::min<qsizetype>(text.size(), ReceiveBufferSize));
    m_receiveBuffer = text.left(ReceiveBufferSize);
    // The padding is only for the dump; readers take what was received.
    m_receiveBuffer.append(ReceiveBufferSize - m_receivedLength, ' ');
}

SerialLink::Received SerialLink::readWaiting()
{
    const std::optional<QByteArray> fresh = m_control->readInput(ReceiveBufferSize);
    if (!fresh) {
        setError(Error::PortFailed, m_control->errorString());
        return {{}, Error::PortFailed};
    }
    if (!fresh->isEmpty())
        storeReceived(*fresh);
    return {takeDrained() + *fresh, Error::NoError};
}

QByteArray SerialLink::readArrived()
{
    const QByteArray fresh = m_control->takeArrived(-1);
    if (!fresh.isEmpty())
        storeReceived(fresh.right(ReceiveBufferSize));
    return takeDrained() + fresh;
}

bool SerialLink::drainWaiting()
{
    // Bounded, so that a line flooding faster than it is decoded cannot hold the program
    // here; what is left beyond the bound is discarded and counted.
    qint64 read = 0;
    while (read < DrainLimit) {
        const std::optional<QByteArray> got = m_control->readInput(ReceiveBufferSize);
        if (!got)
            return false;
        if (got->isEmpty())
            return true;
        storeReceived(*got);
        m_drained += *got;
        read += got->size();
    }
    const std::optional<QByteArray> rest = m_control->Input();
    if (!rest)
        return false;
    if (!rest->isEmpty()) {
        m_discardedWhileDraining += rest->size();
        qCWarning(lcSerial) << rest->size() << "bytes that kept arriving at" << m_control->deviceName()
                            << "were not read";
        emit inputDiscarded(rest->size());
    }
    return true;
}

void SerialLink::discardWaiting()
{
    // What waited before the port was opened arrived at a time nobody knows: decoded, it
    // would start and end calls at the moment of the open. It is thrown away, as the
    // exchange's design has the open do, and counted.
    qint64 discarded = 0;
    for (std::optional<QByteArray> got = m_control->Input(); got && !got->isEmpty(); got = m_control->Input())
        discarded += got->size();
    m_discardedAtOpen += discarded;
    if (discarded > 0)
        qCWarning(lcSerial) << discarded << "bytes that waited at" << m_control->deviceName()
                            << "from before it was opened were discarded: their time is not known";
}

QByteArray SerialLink::takeDrained()
{
    return std::exchange(m_drained, QByteArray());
}

void SerialLink::discardBuffers()
{
    // Each is tried: a port that is gone has nothing left to discard.
    if (!m_control->setInBufferCount(0))
        qCDebug(lcSerial) << "input not discarded:" << m_control->errorString();
    if (!m_control->setOutBufferCount(0))
        qCDebug(lcSerial) << "output not discarded:" << m_control->errorString();
}

// ---- Dump and error report

bool SerialLink::SerialDump(const QString &routineName, qint16 dumpFlag)
{
    ShowStatus(QStringLiteral("Communication with Ordel failed, writing DUMP file...."), 1, 1);
    if (dumpFlag == 1) {
        if (const QString failure = DumpFile::append(m_params.AppDir, DumpFile::block(m_receiveBuffer));
            !failure.isEmpty())
            return setError(Error::DumpFailed, failure);
    }
    emit communicationFailed(routineName);
    ShowStatus(QStringLiteral("Ready") + QString(51, u' '), 1, 1);
    return true;
}
