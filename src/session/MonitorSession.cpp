#include "MonitorSession.h"

#include "CaptureLine.h"
#include "Clock.h"
#include "ExchangeVocabulary.h"
#include "LanguageSelection.h"
#include "Logging.h"
#include "SerialLink.h"

#include <QFileInfo>
#include <QScopedValueRollback>

#include <functional>

MonitorSession::MonitorSession(Environment environment, const Clock &clock, std::unique_ptr<SerialControl> control,
                               QObject *parent)
    : QObject(parent), m_env(std::move(environment)), m_clock(clock),
      m_link(std::make_unique<SerialLink>(std::move(control))), m_monitor(clock), m_capture(clock)
{
    m_cycle.setObjectName(QStringLiteral("Daverur_Timer"));
    m_cycle.setSingleShot(true);
    connect(&m_cycle, &QTimer::timeout, this, &MonitorSession::tick);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MonitorSession::retryLine);

    // The capture log records a finished call before anyone else hears of it.
    connect(&m_monitor, &Monitor::callFinished, &m_capture, &CaptureLog::record);
    connect(&m_monitor, &Monitor::rowChanged, this, &MonitorSession::rowChanged);
    connect(&m_monitor, &Monitor::rowChanged, this, &MonitorSession::markRowChanged);
    connect(&m_monitor, &Monitor::hookChanged, this, &MonitorSession::hookChanged);
    connect(&m_monitor, &Monitor::digitDialled, this, &MonitorSession::digitDialled);
    connect(&m_monitor, &Monitor::callFinished, this, &MonitorSession::finishCall);
    connect(&m_monitor, &Monitor::eventSkipped, this, &MonitorSession::eventSkipped);
    connect(&m_monitor, &Monitor::eventsSkippedQuietly, this, &MonitorSession::eventsSkippedQuietly);

    connect(&m_capture, &CaptureLog::statusChanged, this, [this](bool capturing, const QString &fileName) {
        m_monitor.setRecordingCalls(capturing);
        captureMoved(capturing);
        emit captureChanged(capturing, fileName);
    });
    connect(&m_capture, &CaptureLog::callRecorded, this, &MonitorSession::callRecorded);
    connect(&m_capture, &CaptureLog::writeTrouble, this, &MonitorSession::captureWriteTrouble);
    connect(&m_capture, &CaptureLog::writesRecovered, this, &MonitorSession::captureWritesRecovered);
    connect(&m_capture, &CaptureLog::linesLost, this, &MonitorSession::captureLinesLost);
    connect(&m_capture, &CaptureLog::fileVanished, this, &MonitorSession::captureFileVanished);

    connect(m_link.get(), &SerialLink::openFailed, this, &MonitorSession::openFailed);
    connect(m_link.get(), &SerialLink::communicationFailed, this, &MonitorSession::communicationFailed);
    connect(m_link.get(), &SerialLink::inputDiscarded, this, &MonitorSession::inputDiscarded);
    connect(m_link.get(), &SerialLink::finished, this, &MonitorSession::linkFinished);
    connect(m_link.get(), &SerialLink::readyRead, this, &MonitorSession::takeArrived);
}

MonitorSession::~MonitorSession()
{
    stopCycle();
}

void MonitorSession::stopCycle()
{
    m_cycle.stop();
    m_retry.stop();
}

QString MonitorSession::dailyCaptureName() const
{
    return CaptureFormat::dailyName(m_clock.now().date());
}

void MonitorSession::setState(State state, const QString &reason)
{
    if (state == m_state && reason == m_stateReason)
        return;
    m_state = state;
    m_stateReason = reason;
    qCDebug(lcSession) << "state" << state << reason;
    emit stateChanged(state, reason);
}

// ---- Start and settings

namespace {

Outcome outcomeOf(const SettingsFailure &failure, const QString &corrupted)
{
    switch (failure.kind) {
    case SettingsFailure::Kind::None:
        return Outcome::done();
    case SettingsFailure::Kind::Corrupted:
        return Outcome::failed(Outcome::Failure::SettingsCorrupted, corrupted);
    case SettingsFailure::Kind::Scrambling:
        return Outcome::failed(Outcome::Failure::SettingsScrambling, failure.description, failure.description);
    case SettingsFailure::Kind::Unwritable:
        break;
    }
    return Outcome::failed(Outcome::Failure::Environment, failure.description);
}

} // namespace

Outcome MonitorSession::readSettings(const std::function<Outcome(SettingsNotices &)> &load)
{
    SettingsNotices notices;
    const Outcome outcome = load(notices);
    for (const SettingsNotice &notice : notices)
        emit settingsNotice(notice);
    return outcome;
}

Outcome MonitorSession::loadSettings(LanguageCaptions *captions)
{
    const Outcome outcome = readSettings([&](SettingsNotices &notices) {
        QString why;
        const std::optional<SettingsSecrets> secrets = SettingsSecrets::fromEnvironment(&why);
        if (!secrets)
            return Outcome::failed(Outcome::Failure::Environment, why);
        m_settings.InitDefaults();
        const SettingsStartup startup =
            LoadSettingsAtStartup(m_settings, m_env, *secrets, &notices, captions, m_env.locale);
        m_settingsPath = startup.SettingsPath;
        m_settingsShape = startup.shape;
        m_appDir = startup.AppDir;
        if (!startup.environmentFailure.isEmpty())
            return Outcome::failed(Outcome::Failure::Environment, startup.environmentFailure);
        return outcomeOf(startup.failure, m_settingsPath);
    });
    if (!outcome.ok())
        return outcome;
    m_link->configure(m_settings.linkParams(m_env, m_appDir));
    m_monitor.setDumpDirectory(m_appDir);
    useDescriptions();
    return Outcome::done();
}

Outcome MonitorSession::start(const Options &options, LanguageCaptions *captions)
{
    if (m_state != State::Stopped)
        return Outcome::failed(Outcome::Failure::NotNow, QStringLiteral("already started"));
    const QScopedValueRollback<bool> starting(m_inStart, true);
    m_options = options;
    m_capture.setMayMakeDirectory(options.captureMayMakeDirectory);
    setState(State::Starting);
    if (const Outcome loaded = loadSettings(captions); !loaded.ok())
        return endAfter(loaded);
    m_monitor.setDigitByte(options.digitByte);
    m_monitor.blankRows();
    m_link->setReportArrivals(options.reading == Reading::OnArrival);

    if (options.linePolicy == LinePolicy::EndOnFailure) {
        startEndingOnFailure();
    } else {
        // What can never become a serial line is not waited for.
        const DeviceCheck device = m_link->checkDevice();
        if (options.refuseUnusableDevice && device.verdict == DeviceCheck::Verdict::Refused)
            return endAfter(Outcome::failed(Outcome::Failure::DeviceRefused, device.reason));
        // The capture file before the line: a start that goes no further leaves the
        // exchange as it found it.
        if (options.captureAtStart) {
            if (const Outcome captured = m_capture.start(dailyCaptureName(), false); !captured.ok())
                return endAfter(captured);
        }
        bringLineUp([this](const QString &missing) {
            if (missing.isEmpty())
                resumeCycle(1.0f);
            else
                waitForLine(missing);
        });
    }
    return m_state == State::Ended ? m_failure : Outcome::done();
}

void MonitorSession::startEndingOnFailure()
{
    // As the exchange's design has it: the switch opens the port on demand, a port that
    // does not open has told why, and the capture file follows.
    onLink([this] { m_link->SwitchToDiagMode(); },
           [this](SerialLink::Error error) {
               if (error == SerialLink::Error::NoError && !m_link->portOpen())
                   m_link->OpenPort();
               takeReceived();
               if (error != SerialLink::Error::NoError) {
                   endAfter(Outcome::failed(Outcome::Failure::Line, linkFailure()));
                   return;
               }
               captureThenCycle();
           });
}

void MonitorSession::captureThenCycle()
{
    if (m_options.captureAtStart) {
        if (const Outcome captured = m_capture.start(dailyCaptureName(), false); !captured.ok()) {
            // A start that goes no further leaves the exchange as it found it.
            onLink([this] { m_link->SwitchToNormalMode(); },
                   [this, captured](SerialLink::Error) {
                       m_link->ClosePort();
                       endAfter(captured);
                   });
            return;
        }
    }
    resumeCycle(1.0f);
}

Outcome MonitorSession::endAfter(const Outcome &failure)
{
    stopCycle();
    m_failure = failure;
    // What start() returns is not told a second time.
    if (!m_inStart)
        emit failed(failure);
    setState(State::Ended, failure.reason);
    return failure;
}

Outcome MonitorSession::reload()
{
    // While the line's steps of a start run, the settings are read already: they may be
    // read again.
    if (m_state == State::Stopped || m_state == State::Ending || m_state == State::Ended)
        return Outcome::failed(Outcome::Failure::NotNow, QStringLiteral("the session is not running"));
    // A missing file would be created with defaults: that is for a start, not a reload.
    const QFileInfo file(m_settingsPath);
    if (!file.isFile() || !file.isReadable())
        return Outcome::failed(Outcome::Failure::SettingsCorrupted,
                               QStringLiteral("%1 cannot be read").arg(m_settingsPath));
    Settings fresh;
    fresh.InitDefaults();
    SettingsFileShape shape;
    const Outcome outcome = readSettings([&](SettingsNotices &notices) {
        QString why;
        const std::optional<SettingsSecrets> secrets = SettingsSecrets::fromEnvironment(&why);
        if (!secrets)
            return Outcome::failed(Outcome::Failure::Environment, why);
        return outcomeOf(LoadSettings(fresh, m_settingsPath,
                                      LoadContext{&notices, m_env.executableBaseName, *secrets, nullptr, m_env.locale, &shape}),
                         QStringLiteral("%1 cannot be read as a settings file").arg(m_settingsPath));
    });
    if (!outcome.ok())
        return outcome;
    // A copy still being written, or cut short by a full disk, would take away what the
    // settings in use have.
    if (const QString loses = shape.losesFrom(m_settingsShape); !loses.isEmpty())
        return Outcome::failed(Outcome::Failure::SettingsCorrupted,
                               QStringLiteral("%1: %2").arg(m_settingsPath, loses));
    m_settingsShape = shape;
    // The line stays as it is: the port it was opened on is kept.
    fresh.PortName = m_settings.PortName;
    fresh.PortNumber = m_settings.PortNumber;
    m_settings = fresh;
    m_link->configure(m_settings.linkParams(m_env, m_appDir));
    useDescriptions();
    qCDebug(lcSession) << "settings read again from" << m_settingsPath;
    emit settingsReloaded();
    return Outcome::done();
}

// ---- The line's steps

void MonitorSession::onLink(const std::function<void()> &steps, AfterLink then)
{
    m_afterLink = std::move(then);
    steps();
}

void MonitorSession::linkFinished(SerialLink::Error error)
{
    if (!m_afterLink)
        return;
    // The next steps may begin (and even end) inside this one.
    std::exchange(m_afterLink, {})(error);
    if (busy())
        return;
    m_underWay = Verb::None;
    runKeptVerb();
}

Outcome MonitorSession::keep(Verb verb)
{
    // Exit goes before anything kept; another verb waits only where none does and where
    // it is not the one under way.
    if (verb == Verb::Exit || (m_kept == Verb::None && m_underWay != verb)) {
        m_kept = verb;
        return Outcome::done();
    }
    return Outcome::failed(Outcome::Failure::NotNow, QStringLiteral("the line is busy"));
}

void MonitorSession::runKeptVerb()
{
    switch (std::exchange(m_kept, Verb::None)) {
    case Verb::Sleep:
        sleep();
        break;
    case Verb::Activate:
        activate();
        break;
    case Verb::Exit:
        exit();
        break;
    case Verb::None:
        break;
    }
}

QString MonitorSession::linkFailure() const
{
    return m_link->errorString();
}

// ---- The line

void MonitorSession::takeReceived()
{
    m_monitor.take(m_link->takeDrained());
}

void MonitorSession::takeArrived()
{
    if (m_options.reading != Reading::OnArrival || m_state == State::Stopped || m_state == State::Ended)
        return;
    const QByteArray arrived = m_link->readArrived();
    if (arrived.isEmpty())
        return;
    // Arrived bytes make the line busy for the idle count, as the tick's read does.
    m_monitor.setWatchdog(1.0f);
    m_monitor.take(arrived);
}

void MonitorSession::closeLine()
{
    // Closing takes in what had still arrived: it is decoded before anything else happens.
    m_link->ClosePort();
    takeReceived();
}

void MonitorSession::reopenLine(std::function<void()> then)
{
    m_link->closeForReopen();
    // What arrived before the close belongs to the old port; nothing of it can be
    // continued by what the new one brings.
    takeReceived();
    m_monitor.restartAssembler();
    onLink([this] { m_link->openAfterReopen(); },
           [this, then = std::move(then)](SerialLink::Error) {
               takeReceived();
               then();
           });
}

void MonitorSession::bringLineUp(std::function<void(const QString &missing)> then)
{
    // A device that is not there, or cannot be a line, is not opened; its reason is the
    // one to wait with.
    if (const DeviceCheck device = m_link->checkDevice(); device.verdict != DeviceCheck::Verdict::Usable) {
        closeLine();
        then(device.reason);
        return;
    }
    reopenLine([this, then = std::move(then)] {
        if (!m_link->portHealthy()) {
            const QString why = m_link->openFailure();
            closeLine();
            then(why.isEmpty() ? QStringLiteral("%1 failed as it was opened").arg(deviceName()) : why);
            return;
        }
        onLink([this] { m_link->SwitchToDiagMode(); },
               [this, then](SerialLink::Error error) {
                   if (error != SerialLink::Error::NoError) {
                       const QString why = linkFailure();
                       closeLine();
                       then(why);
                       return;
                   }
                   takeReceived();
                   then({});
               });
    });
}

void MonitorSession::resumeCycle(float watchdog)
{
    m_asleepWithoutLine = false;
    m_monitor.setWatchdog(watchdog);
    setState(State::Up);
    m_cycle.start(TickInterval);
}

void MonitorSession::waitForLine(const QString &why)
{
    m_retryPause = FirstRetryPause;
    m_retry.start(m_retryPause);
    setState(State::WaitingForLine, why);
}

void MonitorSession::loseLine(const QString &why)
{
    m_cycle.stop();
    // The call that just ended is recorded before its file gets the error End line.
    closeLine();
    m_capture.lineLost();
    m_monitor.blankRows();
    waitForLine(why);
}

void MonitorSession::retryLine()
{
    if (m_state != State::WaitingForLine)
        return;
    if (busy()) {
        m_retry.start(m_retryPause);
        return;
    }
    m_retry.stop();
    bringLineUp([this](const QString &why) {
        if (m_state != State::WaitingForLine)
            return;
        if (!why.isEmpty()) {
            m_retryPause = std::min(2 * m_retryPause, LongestRetryPause);
            m_retry.start(m_retryPause);
            setState(State::WaitingForLine, why);
            return;
        }
        m_capture.lineBack();
        resumeCycle(1.0f);
    });
}

// ---- The cycle

void MonitorSession::tick()
{
    if (m_state != State::Up || busy())
        return;
    rollOverToday();
    m_cycle.stop();
    // A busy line's arrivals are taken in at the tick's wake-up rather than at one of
    // their own a moment later; they count for this tick as before.
    if (m_options.reading == Reading::OnArrival)
        m_link->gatherNow();
    m_monitor.countTick();
    m_monitor.reportQuietSkips();
    m_capture.dailyCheck();
    // Read as they arrive, the bytes come in by themselves; the tick reads the line itself
    // only to tell whether it is idle (bytes still being gathered count) or gone.
    if (m_options.reading != Reading::OnArrival || m_monitor.reinitialiseDue() || !m_link->portHealthy()) {
        const SerialLink::Received received = m_link->readWaiting();
        if (!received.ok()) {
            lineFailed(linkFailure());
            return;
        }
        if (!received.bytes.isEmpty()) {
            m_monitor.setWatchdog(1.0f);
            m_monitor.take(received.bytes);
        } else if (m_monitor.reinitialiseDue()) {
            reinitialise();
            return;
        }
    }
    if (m_state == State::Up)
        m_cycle.start(TickInterval);
}

void MonitorSession::reinitialise()
{
    // Counted afresh from here: the ticks stand still until the line is switched again.
    m_monitor.setWatchdog(1.0f);
    const auto switchAgain = [this] {
        // A working port stays open: what arrives meanwhile is taken in by the commands.
        onLink([this] { m_link->SwitchToDiagMode(); },
               [this](SerialLink::Error error) {
                   takeReceived();
                   if (error != SerialLink::Error::NoError) {
                       lineFailed(linkFailure());
                       return;
                   }
                   if (m_state == State::Up)
                       m_cycle.start(TickInterval);
               });
    };
    if (m_link->portHealthy())
        switchAgain();
    else
        reopenLine(switchAgain);
}

void MonitorSession::lineFailed(const QString &why)
{
    if (m_options.linePolicy == LinePolicy::WaitForLine)
        loseLine(why);
    else
        errorPath(why);
}

void MonitorSession::errorPath(const QString &why)
{
    stopCycle();
    setState(State::Ending, why);
    // The port may be the failure itself: each command is still tried, without the
    // pause of a mode switch, so the capture file gets its End line and the session ends
    // in order.
    onLink([this] { m_link->befehlt2ordel(Ordel::NormalModeCommand, Ordel::ToNormalStatus, 0); },
           [this, why](SerialLink::Error) {
               onLink([this] { m_link->befehlt2ordel(Ordel::NormalModeEndCommand, Ordel::ToNormalStatus, 0); },
                      [this, why](SerialLink::Error) {
                          closeLine();
                          m_capture.errorEnd();
                          m_failure = Outcome::failed(Outcome::Failure::Internal, why);
                          emit failed(m_failure);
                          setState(State::Ended, why);
                      });
           });
}

// ---- Sleep, capture and exit

Outcome MonitorSession::sleep()
{
    if (busy() && (m_state == State::Starting || m_state == State::Up || m_state == State::WaitingForLine))
        return keep(Verb::Sleep);
    if (m_state != State::Up && m_state != State::WaitingForLine)
        return Outcome::failed(Outcome::Failure::NotNow, QStringLiteral("not monitoring"));
    goToSleep();
    return Outcome::done();
}

void MonitorSession::goToSleep()
{
    m_underWay = Verb::Sleep;
    const bool lineUp = m_state == State::Up;
    stopCycle();
    setState(State::Asleep);
    m_asleepWithoutLine = !lineUp;
    const auto rest = [this] {
        closeLine();
        m_monitor.blankRows();
    };
    // A line that is away cannot take the normal-mode commands.
    if (!lineUp) {
        rest();
        return;
    }
    onLink([this] { m_link->SwitchToNormalMode(); },
           [this, rest](SerialLink::Error error) {
               if (error != SerialLink::Error::NoError) {
                   endAfter(Outcome::failed(Outcome::Failure::Line, linkFailure()));
                   return;
               }
               rest();
           });
}

Outcome MonitorSession::activate()
{
    if (m_state != State::Asleep)
        return Outcome::failed(Outcome::Failure::NotNow, QStringLiteral("not asleep"));
    if (busy())
        return keep(Verb::Activate);
    wakeUp();
    return Outcome::done();
}

void MonitorSession::wakeUp()
{
    m_underWay = Verb::Activate;
    if (m_options.linePolicy == LinePolicy::WaitForLine) {
        bringLineUp([this](const QString &why) {
            if (!why.isEmpty()) {
                // Its file gets the error End line, unless the line was lost before the sleep.
                m_capture.lineLost();
                m_monitor.blankRows();
                waitForLine(why);
                return;
            }
            m_capture.lineBack();
            resumeCycle(0.0f);
        });
        return;
    }
    // As the exchange's design has it: the switch opens the closed port, which is then
    // opened afresh with what waited discarded.
    m_monitor.restartAssembler();
    onLink([this] { m_link->SwitchToDiagMode(); },
           [this](SerialLink::Error error) {
               if (error != SerialLink::Error::NoError) {
                   endAfter(Outcome::failed(Outcome::Failure::Line, linkFailure()));
                   return;
               }
               closeLine();
               m_monitor.restartAssembler();
               m_link->OpenPort();
               takeReceived();
               resumeCycle(0.0f);
           });
}

Outcome MonitorSession::startCapture(const QString &fileName, bool chosenByUser)
{
    if (m_state == State::Stopped || m_state == State::Ending || m_state == State::Ended)
        return Outcome::failed(Outcome::Failure::NotNow, QStringLiteral("the session is not running"));
    return m_capture.start(fileName, chosenByUser);
}

void MonitorSession::stopCapture()
{
    m_capture.stop();
}

void MonitorSession::exit()
{
    if (m_state == State::Ending || m_state == State::Ended)
        return;
    if (m_state == State::Stopped) {
        setState(State::Ended);
        return;
    }
    if (busy()) {
        keep(Verb::Exit);
        return;
    }
    runExit();
}

void MonitorSession::runExit()
{
    m_underWay = Verb::Exit;
    const bool lineThere = m_state != State::WaitingForLine && !(m_state == State::Asleep && m_asleepWithoutLine);
    stopCycle();
    setState(State::Ending);
    const auto rest = [this] {
        // What arrived up to here still counts, before the capture file closes.
        if (m_link->portOpen() && !m_link->drainWaiting())
            qCDebug(lcSession) << "the line failed as it was stopped:" << m_link->serial().errorString();
        takeReceived();
        if (m_options.captureAtExit == CaptureAtExit::WriteEndLine)
            m_capture.finish();
        else
            m_capture.close();
        m_link->discardBuffers();
        m_link->ClosePort();
        m_link->release();
        setState(State::Ended);
    };
    // A port that cannot be opened has told why; the exit still completes.
    if (!lineThere) {
        rest();
        return;
    }
    onLink([this] { m_link->SwitchToNormalMode(); }, [rest](SerialLink::Error) { rest(); });
}

// ---- What the front ends are told

void MonitorSession::useDescriptions()
{
    m_capture.setDescriptions(m_settings.DeviceNames);
    // As the capture line keeps them, made once: the front ends ask for a row at every event.
    for (int row = 0; row < Ordel::ExtensionCount; ++row)
        m_shownDescriptions.at(static_cast<std::size_t>(row)) = CallRecord::descriptionOf(m_capture.description(row));
}

ExtensionState MonitorSession::extension(int row) const
{
    const ExtensionRow &r = m_monitor.row(row);
    return {row + Ordel::FirstExtension, m_shownDescriptions.at(static_cast<std::size_t>(row)), r.hook == Hook::OffHook,
            r.digits.trimmed()};
}

const TodaysCalls &MonitorSession::today() const
{
    const QDate date = m_clock.now().date();
    if (m_today.date() == date)
        return m_today;
    // Past midnight, before the session has turned the day: the new day has nothing yet.
    if (m_newDay.date() != date)
        m_newDay = TodaysCalls(date);
    return m_newDay;
}

QString MonitorSession::capturePath() const
{
    return m_capture.capturing() && !m_capture.path().isEmpty() ? QFileInfo(m_capture.path()).absoluteFilePath()
                                                                : QString();
}

qint64 MonitorSession::noiseBytes() const
{
    return m_monitor.assembler().noiseBytes();
}

void MonitorSession::finishCall(const FinishedCall &call)
{
    // The capture log has written its line already (it hears of the call first).
    const CallRecord record = CallRecord::fromFinished(
        call, m_capture.description(call.row),
        m_repeats.next(call.row + Ordel::FirstExtension, dayNumberOf(call.start.date()),
                       call.start.time().msecsSinceStartOfDay() / 1000));
    rollOverToday();
    m_today.add(record);
    emit callFinished(record);
}

void MonitorSession::rollOverToday()
{
    const QDate date = m_clock.now().date();
    if (m_today.date() == date)
        return;
    m_today = TodaysCalls(date);
    emit todayChanged(m_today);
}

// A capture into another file: the ids of the calls to come follow on from what the file
// holds, and a first file of the day holds the day's calls from before this start (an
// earlier run of the same day).
void MonitorSession::captureMoved(bool capturing)
{
    const QString path = capturing ? QFileInfo(m_capture.path()).absoluteFilePath() : QString();
    if (!capturing || path == m_todayReadFrom)
        return;
    m_todayReadFrom = path;
    const QDate date = m_clock.now().date();
    SameSecondCalls repeats;
    TodaysCalls inFile = TodaysCalls::fromFile(path, date, repeats, m_offsets);
    m_repeats = repeats;
    // Calls counted already are not counted again from another file of the same day.
    if (m_today.date() == date && (m_today.count() > 0 || inFile.count() == 0))
        return;
    m_today = std::move(inFile);
    emit todayChanged(m_today);
}

// ---- Rows: told once per turn of the event loop, each changed row once.

void MonitorSession::markRowChanged(int row)
{
    if (row < 0 || row >= Ordel::ExtensionCount)
        return;
    m_changedRows.set(static_cast<std::size_t>(row));
    if (std::exchange(m_rowsQueued, true))
        return;
    QMetaObject::invokeMethod(this, &MonitorSession::tellChangedRows, Qt::QueuedConnection);
}

void MonitorSession::tellChangedRows()
{
    m_rowsQueued = false;
    QList<int> rows;
    for (int row = 0; row < Ordel::ExtensionCount; ++row)
        if (m_changedRows.test(static_cast<std::size_t>(row)))
            rows << row;
    m_changedRows.reset();
    if (!rows.isEmpty())
        emit rowsChanged(rows);
}
