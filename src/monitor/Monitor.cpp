#include "Monitor.h"

#include "DaverurError.h"
#include "DumpFile.h"
#include "ExchangeVocabulary.h"
#include "Prompts.h"
#include "SerialLink.h"

#include <functional>

namespace {

// Steps that must each be tried, whatever the one before did.
void attempt(const std::function<void()> &step)
{
    try {
        step();
    } catch (const DaverurError &) {
    }
}

} // namespace

Monitor::Monitor(SerialLink &link, Prompts &prompts, const Clock &clock, QObject *parent)
    : QObject(parent), m_link(link), m_prompts(prompts), m_clock(clock), m_rules(clock)
{
    m_timer.setObjectName(QStringLiteral("Daverur_Timer"));
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Monitor::tick);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &Monitor::retryLine);
    m_link.setReceiver([this](const QByteArray &bytes) { take(bytes); });
}

void Monitor::start()
{
    if (m_ending)
        return;
    m_watchdog = 1.0f;
    m_timer.start(TickInterval);
}

void Monitor::setWindowCaption(const QString &caption)
{
    emit windowCaptionChanged(caption);
}

void Monitor::setSleepCaption(const QString &caption)
{
    emit sleepCaptionChanged(caption);
}

void Monitor::blankRows()
{
    m_rules.blankRows();
    for (int r = 0; r < ExtensionRules::RowCount; ++r)
        emit rowChanged(r);
}

// ---- Events

void Monitor::take(const QByteArray &bytes)
{
    const FrameAssembler::Output out = m_assembler.feed(bytes);
    for (const ExchangeEvent &event : out.events)
        apply(event);
}

void Monitor::apply(const ExchangeEvent &event)
{
    const ExtensionRules::Result result = m_rules.apply(event, m_recordingCalls);
    if (!result.rejected.isEmpty()) {
        skip(event, result.rejected);
        return;
    }
    for (int r : result.changedRows) {
        emit rowChanged(r);
        if (event.type == int(Ordel::EventType::Hook))
            emit hookChanged(r, m_rules.row(r).hook);
        else if (event.type == int(Ordel::EventType::Digit))
            emit digitDialled(r, result.digit);
    }
    if (result.finished)
        emit callFinished(*result.finished);
}

// One misread message must not cost the rest of the day: it is recorded and passed over.
void Monitor::skip(const ExchangeEvent &event, const QString &reason)
{
    try {
        DumpFile::append(m_link.params().AppDir, DumpFile::skippedBlock(reason, event.wire));
    } catch (const DaverurError &) {
        // The dump is a help for later; monitoring matters more.
    }
    emit eventSkipped(reason);
}

// ---- The cycle

void Monitor::tick()
{
    if (m_ending || m_asleep || m_lineLost)
        return;
    m_timer.stop();
    // Added as the original did, in double and stored single, so the first idle
    // re-initialisation comes at the same tick.
    m_watchdog = static_cast<float>(static_cast<double>(m_watchdog) + 200.0 / 1000.0);
    try {
        emit tickStarted();
        const QByteArray received = m_link.readWaiting();
        // A Sleep or Exit handled inside the read has the last word.
        if (m_ending || m_asleep)
            return;
        if (!received.isEmpty()) {
            m_watchdog = 1.0f;
            take(received);
        } else if (m_watchdog > WatchdogLimit) {
            reinitialise();
        }
        if (!m_ending && !m_asleep && !m_lineLost)
            m_timer.start(TickInterval);
    } catch (const DaverurError &failure) {
        if (m_reconnect && !m_ending)
            loseLine(failure.description());
        else
            errorPath();
    } catch (const std::exception &) {
        // Any failure at all: the exchange must not be left in diagnostic mode.
        errorPath();
    }
}

void Monitor::reinitialise()
{
    m_timer.stop();
    if (!m_link.portHealthy())
        reopenPort();
    // A working port stays open: what arrives meanwhile is taken in by the commands.
    m_link.SwitchToDiagMode();
    m_watchdog = 1.0f;
}

void Monitor::errorPath()
{
    m_ending = true;
    m_timer.stop();
    m_retry.stop();
    // The port may be the failure itself: each step is still tried, so the capture
    // file gets its End line and the program ends in order.
    attempt([this] { m_link.befehlt2ordel(Ordel::NormalModeCommand, Ordel::ToNormalStatus, 0); });
    attempt([this] { m_link.befehlt2ordel(Ordel::NormalModeEndCommand, Ordel::ToNormalStatus, 0); });
    attempt([this] { m_link.ClosePort(); });
    emit failing();
    m_prompts.messageBox(QStringLiteral("Error occured in Timer Module !\r\nDaverur abort...Sorry.."),
                         QStringLiteral("Fatal !"), 44);
    m_prompts.endProgram(1);
}

void Monitor::endAfterFailure(const DaverurError &failure)
{
    m_ending = true;
    m_timer.stop();
    m_retry.stop();
    m_prompts.messageBox(failure.description(), ApplicationTitle, MsgStyle::Stop);
    m_prompts.endProgram(1);
}

// ---- Reconnection

void Monitor::loseLine(const QString &why)
{
    m_timer.stop();
    m_lineLost = true;
    // Closing takes in what had still arrived, so the call that just ended is recorded
    // before its file gets the error End line.
    m_link.ClosePort();
    emit lineLost(why);
    blankRows();
    setWindowCaption(Captions::NoLine);
    m_retryPause = FirstRetryPause;
    waitForLine();
}

void Monitor::startWithoutLine(const QString &)
{
    // Nothing was lost yet: the line is only waited for.
    m_lineLost = true;
    setWindowCaption(Captions::NoLine);
    m_retryPause = FirstRetryPause;
    waitForLine();
}

void Monitor::waitForLine()
{
    if (!m_ending && !m_asleep)
        m_retry.start(m_retryPause);
}

void Monitor::reopenPort()
{
    m_link.ReopenPort();
    // Nothing from before the port opened again can be continued.
    m_assembler.reset();
}

bool Monitor::bringLineUp()
{
    reopenPort();
    if (!m_link.portHealthy())
        return false;
    try {
        m_link.SwitchToDiagMode();
    } catch (const DaverurError &) {
        m_link.ClosePort();
        return false;
    }
    return true;
}

void Monitor::retryLine()
{
    if (m_ending || m_asleep || !m_lineLost)
        return;
    if (!bringLineUp()) {
        m_retryPause = std::min(2 * m_retryPause, LongestRetryPause);
        waitForLine();
        return;
    }
    m_lineLost = false;
    setWindowCaption(Captions::Active);
    emit lineBack();
    m_watchdog = 1.0f;
    m_timer.start(TickInterval);
}

// ---- Sleep and exit

void Monitor::sleepClicked()
{
    if (m_ending)
        return;
    if (!m_asleep) {
        setSleepCaption(Captions::Activate);
        setWindowCaption(Captions::Asleep);
        m_asleep = true;
        m_retry.stop();
        // A line that is away cannot take the normal-mode commands.
        if (!m_lineLost)
            m_link.SwitchToNormalMode();
        m_link.ClosePort();
        blankRows();
        m_timer.stop();
        return;
    }
    m_asleep = false;
    setSleepCaption(Captions::Sleep);
    setWindowCaption(Captions::Active);
    if (m_reconnect) {
        if (!bringLineUp()) {
            if (!m_lineLost)
                loseLine(QStringLiteral("The line did not come back after sleep."));
            else
                waitForLine();
            setWindowCaption(Captions::NoLine);
            return;
        }
        if (m_lineLost) {
            m_lineLost = false;
            emit lineBack();
        }
    } else {
        m_assembler.reset();
        m_link.SwitchToDiagMode();
        m_link.ClosePort();
        m_link.OpenPort();
    }
    m_watchdog = 0.0f;
    m_timer.start(TickInterval);
}

void Monitor::exitSequence()
{
    if (m_ending)
        return;
    m_ending = true;
    m_timer.stop();
    m_retry.stop();
    // A port that cannot be opened has shown its one message; the exit still completes.
    if (!m_lineLost)
        attempt([this] { m_link.SwitchToNormalMode(); });
    // What arrived up to here still counts, before the capture file closes.
    attempt([this] { m_link.drainWaiting(); });
    emit closingCapture();
    attempt([this] { m_link.serial().setInBufferCount(0); });
    attempt([this] { m_link.serial().setOutBufferCount(0); });
    m_link.ClosePort();
    m_link.releaseTools();
    emit exitDone();
}
