/*
 * Ties one monitoring session to its window and prompts, and decides how each failure is reported
 * before the program ends. The constructor connects the session's signals first; load() then turns
 * the command line into options and starts the session, so reports made during the start already
 * have a receiver. A failure returned by start() goes to reportStartFailure, and a later one
 * arrives through the failed signal, where m_wasUp decides whether it still counts as a start
 * failure.
 */
#include "DaverurProgram.h"

#include "SerialControl.h"
#include "Prompts.h"
#include "SessionMessages.h"
#include "SystemMessages.h"
#include "WindowCaptions.h"

#include <QGroupBox>
#include <QPushButton>

const QString DaverurProgram::StartFailureHint = QStringLiteral(
    "Daverur cannot start. Check that the exchange is connected and that PORT in ordel3.ini, or "
    "DAVERUR_SERIAL_DEVICE, names its serial port; then start Daverur again.");

// Members are initialised in the order the class declares them: m_env copies the environment
// before m_session takes it by move, and m_session exists before the window that refers to it.
// Reordering the declarations would break this.
DaverurProgram::DaverurProgram(Environment environment, Prompts &prompts, const Clock &clock,
                               std::unique_ptr<SerialControl> control)
    : m_env(environment), m_prompts(prompts), m_session(std::move(environment), clock, std::move(control)),
      m_window(std::make_unique<DaverurFrm>(m_session, prompts))
{
    tellSessionReports(m_session, m_window.get(), [this](const ToldMessage &told) {
        if (told.acknowledged)
            m_prompts.show(told.message);
        else
            m_prompts.tell(told.message); // without holding up monitoring
    });
    // A failure after start-up's own steps: the box that fits it, then the end.
    QObject::connect(&m_session, &MonitorSession::failed, m_window.get(), [this](const Outcome &failure) {
        // Internal is tested first, so it gets the same box whether or not the line was ever up. A
        // Line failure before that point gets the start hint, while after it endAfter shows the
        // reason alone.
        if (failure.failure == Outcome::Failure::Internal) {
            m_prompts.show(SystemMessages::monitorFailed());
            m_prompts.endProgram(1);
        } else if (!m_wasUp) {
            reportStartFailure(failure);
        } else {
            m_window->endAfter(failure);
        }
    });
    // Once set, m_wasUp is not cleared, so a line lost later is not taken for a failed start.
    QObject::connect(&m_session, &MonitorSession::stateChanged, m_window.get(), [this](MonitorSession::State state) {
        if (state == MonitorSession::State::Up || state == MonitorSession::State::WaitingForLine)
            m_wasUp = true;
    });
    // Why the line is waited for, once each time, without holding up the window.
    QObject::connect(&m_session, &MonitorSession::stateChanged, m_window.get(),
                     [this, waiting = false](MonitorSession::State state, const QString &reason) mutable {
                         // Only the step into waiting is told. For WaitingForLine, WaitingForLine,
                         // Up, WaitingForLine the user gets two messages, not three.
                         const bool nowWaiting = state == MonitorSession::State::WaitingForLine;
                         if (nowWaiting && !waiting)
                             m_prompts.tell(SystemMessages::waitingForLine(m_session.deviceName(), reason));
                         waiting = nowWaiting;
                     });
}

DaverurProgram::~DaverurProgram()
{
    // Stopped here while the window and its connections still exist; the members are destroyed
    // afterwards, the window before the session.
    m_session.stopCycle();
}

void DaverurProgram::setCaptureCaption(const QString &caption)
{
    // This text lasts until the next captureChanged signal, when showCapture sets its own.
    m_window->captureButton()->setText(caption);
}

void DaverurProgram::setSleepCaption(const QString &caption)
{
    m_window->sleepButton()->setText(caption);
}

void DaverurProgram::setExitCaption(const QString &caption)
{
    m_window->setExitCaption(caption);
}

bool DaverurProgram::commandLineHas(const char *option) const
{
    // A match anywhere in the text counts, in any case, so -OLD works like -old.
    return m_env.commandLine.contains(QLatin1String(option), Qt::CaseInsensitive);
}

bool DaverurProgram::load()
{
    m_window->captureButton()->setEnabled(true);
    m_window->frame()->setTitle(Captions::FrameAtStart);
    MonitorSession::Options options;
    // Without -reconnect a failed line ends the program, as the original did.
    options.linePolicy =
        commandLineHas("-reconnect") ? MonitorSession::LinePolicy::WaitForLine : MonitorSession::LinePolicy::EndOnFailure;
    options.digitByte = commandLineHas("-old") ? DigitByte::Second : DigitByte::Third;
    options.captureAtStart = commandLineHas("-capture");
    options.captureAtExit = MonitorSession::CaptureAtExit::Close;
    const Outcome started = m_session.start(options, this);
    if (!started.ok()) {
        reportStartFailure(started);
        return false;
    }
    // Under way: the switch into diagnostic mode runs on while the window shows.
    return true;
}

void DaverurProgram::reportStartFailure(const Outcome &failure)
{
    // A line failure is the only one that gets StartFailureHint, set off by a blank line. Every
    // branch then comes to endProgram(1).
    switch (failure.failure) {
    case Outcome::Failure::SettingsCorrupted:
        m_prompts.show(SystemMessages::settingsCorrupted());
        break;
    case Outcome::Failure::SettingsScrambling:
        m_prompts.show(SystemMessages::scramblingFailed(failure.detail));
        break;
    case Outcome::Failure::Line:
        m_prompts.show(SystemMessages::failure(failure.reason + QStringLiteral("\r\n\r\n") + StartFailureHint));
        break;
    default:
        m_prompts.show(SystemMessages::failure(failure.reason));
        break;
    }
    m_prompts.endProgram(1);
}
