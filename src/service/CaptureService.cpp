/*
 * Runs a monitor session without a window: call lines go to standard output, and failures, notices
 * and changes of the line go to the journal. A web view and an MQTT publisher join the same
 * session when the options ask for them. The constructor wires the signals, start() sets things
 * going, and from then on the session's state changes drive the work through showState(). An
 * orderly end runs through the session: exit() is asked of it, and its Ended state makes
 * showState() leave the event loop with m_exitStatus. useCaptureDirectory() belongs before
 * construction, because the constructor reads the current directory for the web view.
 */
#include "CaptureService.h"

#include "RegularFile.h"

#include "ExchangeVocabulary.h"
#include "MqttPublisher.h"
#include "ProcessSignals.h"
#include "SessionMessages.h"
#include "SystemMessages.h"
#include "WebServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

using Priority = Journal::Priority;

QString signalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}

} // namespace

// Makes every connection before the session starts, so that nothing start() brings about goes
// unheard. The web view and the publisher are built here if wanted, but start() is what makes the
// one listen and arranges for the other to begin.
CaptureService::CaptureService(Environment environment, const ServiceOptions &options, bool madeCaptureDirectory,
                               Journal &journal, const Clock &clock)
    : m_options(options), m_madeCaptureDirectory(madeCaptureDirectory), m_journal(journal),
      m_session(std::move(environment), clock)
{
    connect(&m_session, &MonitorSession::stateChanged, this, &CaptureService::showState);
    // Sets the interval without starting the timer; showState() starts it when the line begins to
    // be waited for and stops it in any other state.
    m_stillWaiting.setInterval(StillWaitingInterval);
    connect(&m_stillWaiting, &QTimer::timeout, this, [this] {
        m_journal.say(Priority::Warning, QStringLiteral("still waiting for %1 (%2)")
                                             .arg(m_session.deviceName(), m_session.stateReason()));
    });
    // A device that appears while the line is waited for is tried at once.
    connect(&m_deviceWatch, &DeviceWatch::appeared, &m_session, &MonitorSession::retryLine);
    // Call lines and the optional event lines below share out(), so they reach standard output in
    // the order the session signals them.
    connect(&m_session, &MonitorSession::callRecorded, this, &CaptureService::out);
    connect(&m_session, &MonitorSession::eventSkipped, this, [this](const QString &why) {
        m_journal.say(Priority::Warning, QStringLiteral("skipped a message: %1 (see serial.dmp)").arg(why));
    });
    connect(&m_session, &MonitorSession::eventsSkippedQuietly, this, [this](int count) {
        m_journal.say(Priority::Warning,
                      QStringLiteral("skipped %1 more messages in the last minute, neither dumped nor told one by one")
                          .arg(count));
    });
    if (options.events) {
        // Rows count from zero, so row 0 is told as FirstExtension itself and row 3 as
        // FirstExtension + 3; digits use the same sum.
        connect(&m_session, &MonitorSession::hookChanged, this, [this](int row, Hook hook) {
            out(QStringLiteral("%1 %2")
                    .arg(row + Ordel::FirstExtension)
                    .arg(hook == Hook::OffHook ? QStringLiteral("off hook") : QStringLiteral("on hook")));
        });
        connect(&m_session, &MonitorSession::digitDialled, this, [this](int row, const QString &digit) {
            out(QStringLiteral("%1 digit %2").arg(row + Ordel::FirstExtension).arg(digit));
        });
    }

    // What the window would tell in a box or a notice, as a line of the journal.
    tellSessionReports(m_session, this, [this](const ToldMessage &told) {
        m_journal.say(told.weight == ToldMessage::Weight::Error     ? Priority::Error
                      : told.weight == ToldMessage::Weight::Warning ? Priority::Warning
                                                                    : Priority::Notice,
                      told.message);
    });
    // Leaves the event loop with status 1 at once. showState() therefore keeps its hands off an
    // Ended state whose session has a failure set, or the status could be given a second time.
    connect(&m_session, &MonitorSession::failed, this, [this] {
        m_journal.say(Priority::Error, SystemMessages::monitorFailed());
        QCoreApplication::exit(1);
    });
    if (options.web) {
        // The options are const, so a copy takes the directory. It is the process's current
        // directory at this moment; a later change of directory would not reach the web view.
        WebOptions web = *options.web;
        web.captureDirectory = QDir::currentPath();
        m_web = std::make_unique<WebServer>(m_session, clock, web);
        showWeb();
    }
    if (options.mqtt) {
        m_mqtt = std::make_unique<MqttPublisher>(m_session, *options.mqtt);
        showMqtt();
        if (options.mqtt->passwordInTheClear())
            m_journal.say(Priority::Warning, QStringLiteral("MQTT: the password goes to %1 unencrypted; mqtts:// "
                                                            "would protect it")
                                                 .arg(options.mqtt->host));
    }
}

// Makes the directory if needed and moves the whole process into it, so relative paths resolve
// there from then on. An empty name changes nothing and counts as success. The result is the error
// text, empty when it worked.
QString CaptureService::useCaptureDirectory(const QString &directory, bool *made)
{
    *made = false;
    // Existence has to be looked up before mkpath(), which also succeeds for a directory that is
    // already there and so cannot tell the two cases apart. The flag says the directory was
    // absent; it stays true even when making it then fails.
    if (directory.isEmpty())
        return {};
    *made = !QFileInfo::exists(directory);
    if (!QDir().mkpath(directory) || !QDir::setCurrent(directory))
        return QStringLiteral("cannot use %1 as the capture directory").arg(directory);
    return {};
}

void CaptureService::showWeb()
{
    connect(m_web.get(), &WebServer::message, this, [this](QtMsgType type, const QString &text) {
        // Types other than warning and critical, debug messages included, are journalled as Info.
        m_journal.say(type == QtWarningMsg    ? Priority::Warning
                      : type == QtCriticalMsg ? Priority::Error
                                              : Priority::Info,
                      text);
    });
}

CaptureService::~CaptureService()
{
    // The session stops before finish() runs, so that whatever the stop still hands the publisher
    // falls within its last sending.
    m_session.stopCycle();
    // What the broker has not taken yet goes out now, within a few seconds at most.
    if (m_mqtt)
        m_mqtt->finish();
}

void CaptureService::showMqtt()
{
    connect(m_mqtt.get(), &MqttPublisher::connected, this, [this](const QString &broker, const QString &site) {
        // m_mqttTrouble holds the last trouble told and doubles as the mark that there was one.
        // Taking and clearing it in one step makes this connection "again" if trouble came before,
        // and lets the same trouble be told anew after the next break. Two equal failures and then
        // a connection give one warning and one notice.
        const bool again = !std::exchange(m_mqttTrouble, QString()).isEmpty();
        m_journal.say(again ? Priority::Notice : Priority::Info,
                      QStringLiteral("MQTT: %1 %2, publishing under daverur/%3/")
                          .arg(again ? QStringLiteral("connected again to") : QStringLiteral("connected to"), broker, site));
    });
    connect(m_mqtt.get(), &MqttPublisher::connectionFailed, this,
            [this](const QString &broker, const QString &why, int retryIn) {
                // The same trouble again and again is told once; the capture goes on regardless.
                if (why == m_mqttTrouble)
                    return;
                // A different reason replaces the old one and is told, so two reasons that
                // alternate are told each time. The delay comes in milliseconds and is cut to
                // whole seconds: 5500 is shown as 5.
                m_mqttTrouble = why;
                m_journal.say(Priority::Warning,
                              QStringLiteral("MQTT: %1: %2; trying again in %3 s; finished calls wait in memory")
                                  .arg(broker, why)
                                  .arg(retryIn / 1000));
            });
    connect(m_mqtt.get(), &MqttPublisher::callsDropping, this, [this](int limit) {
        m_journal.say(Priority::Error, QStringLiteral("MQTT: more than %1 calls wait for the broker: the oldest are "
                                                      "given up; the capture files have them all")
                                           .arg(limit));
    });
    connect(m_mqtt.get(), &MqttPublisher::callsDropped, this, [this](qint64 count) {
        m_journal.say(Priority::Error,
                      QStringLiteral("MQTT: %1 calls were given up in all, the oldest of those that waited for the "
                                     "broker; the capture files have them all")
                          .arg(count));
    });
    connect(m_mqtt.get(), &MqttPublisher::backlogQueued, this, [this](int calls) {
        m_journal.say(Priority::Notice, QStringLiteral("MQTT: %1 calls of the capture files had not reached the broker "
                                                       "before the last stop; they go out first")
                                            .arg(calls));
    });
    connect(m_mqtt.get(), &MqttPublisher::backlogTrouble, this, [this](const QString &what) {
        m_journal.say(Priority::Warning, QStringLiteral("MQTT: %1").arg(what));
    });
}

// Writes one line and flushes it, since output to a pipe or a file would otherwise sit in the
// buffer and reach its reader late. The first failure sets m_outputGone for good, so the warning
// comes once and later lines return at the top.
void CaptureService::out(const QString &line)
{
    if (m_outputGone)
        return;
    const QByteArray bytes = (line + u'\n').toUtf8();
    // Cleared so that the warning below cannot show an error left by some earlier call.
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout)
            == static_cast<std::size_t>(bytes.size())
        && std::fflush(stdout) == 0)
        return;
    // Whoever read the calls has gone: they go on into the capture file.
    m_outputGone = true;
    m_journal.say(Priority::Warning, QStringLiteral("standard output cannot be written (%1); call lines go on into "
                                                    "the capture file only")
                                         .arg(QString::fromLocal8Bit(std::strerror(errno))));
}

// Returns nothing when the session has started and the event loop may run, or the exit status 1.
// The status is returned because QCoreApplication::exit() has no effect before the loop runs.
std::optional<int> CaptureService::start()
{
    // A file-size limit makes a capture write fail, which the capture log handles; a
    // reader of standard output that goes away makes a write fail, which the service
    // notes once: neither may end the capture.
    ProcessSignals::ignoreFileSizeLimit();
    ProcessSignals::ignoreBrokenPipe();
    // The web view listens before the line is taken up, so an address that cannot be
    // had ends the program before anything is sent to the exchange.
    if (m_web) {
        QString why;
        if (!m_web->listen(&why)) {
            m_journal.say(Priority::Error, why);
            return 1;
        }
    }

    MonitorSession::Options options;
    options.linePolicy = MonitorSession::LinePolicy::WaitForLine;
    options.digitByte = m_options.oldFirmware ? DigitByte::Second : DigitByte::Third;
    options.captureAtStart = true;
    options.captureAtExit = MonitorSession::CaptureAtExit::WriteEndLine;
    options.refuseUnusableDevice = true;
    options.captureMayMakeDirectory = m_madeCaptureDirectory;
    // The journal, the web view and MQTT follow the line as it speaks.
    options.reading = MonitorSession::Reading::OnArrival;
    // The broker hears of the line once it is up or waited for.
    if (m_mqtt) {
        // Connected before the session starts, so a state reached during start() counts too. The
        // flag lives in the lambda and keeps a line that is lost and comes back from starting the
        // publisher a second time.
        connect(&m_session, &MonitorSession::stateChanged, m_mqtt.get(),
                [this, started = false](MonitorSession::State state) mutable {
                    if (!started && (state == MonitorSession::State::Up || state == MonitorSession::State::WaitingForLine)) {
                        started = true;
                        m_mqtt->start();
                    }
                });
    }
    const Outcome started = m_session.start(options);
    if (started.ok())
        return std::nullopt;
    // Each failure gets one journal line with advice where there is some; the default tells the
    // session's reason as it stands.
    switch (started.failure) {
    case Outcome::Failure::SettingsCorrupted:
        m_journal.say(Priority::Error, SystemMessages::settingsCorrupted());
        break;
    case Outcome::Failure::SettingsScrambling:
        m_journal.say(Priority::Error, SystemMessages::scramblingFailed(started.detail));
        break;
    case Outcome::Failure::DeviceRefused:
        // The advice hangs on the exact text "permission denied": a reason worded differently gets
        // the advice about naming the device.
        m_journal.say(Priority::Error,
                      QStringLiteral("cannot use %1: %2. %3")
                          .arg(m_session.deviceName(), started.reason,
                               started.reason == u"permission denied"
                                   ? QStringLiteral("Add the service user to the group that owns the device (dialout), "
                                                    "e.g. usermod -aG dialout USER, and start again.")
                                   : QStringLiteral("Name the exchange's serial device in DAVERUR_SERIAL_DEVICE "
                                                    "(/etc/default/daverurd) or PORT in ordel3.ini.")));
        break;
    case Outcome::Failure::CaptureFile:
        m_journal.say(Priority::Error,
                      started.reason
                          + (RegularFile::refusedAsNotRegular(started.reason)
                                 ? QStringLiteral(". Move what stands at that name away: call lines go only into a "
                                                  "regular file, which daverurd makes itself.")
                                 : QStringLiteral(". The capture directory must be writable by the service user.")));
        break;
    default:
        m_journal.say(Priority::Error, started.reason);
        break;
    }
    return 1;
}

// Compares the new state with the one shown before, since the same state reads differently by
// where it came from: Up after WaitingForLine is "line back", otherwise it is the first report
// with the capture path.
void CaptureService::showState(MonitorSession::State state, const QString &reason)
{
    using State = MonitorSession::State;
    const State before = std::exchange(m_shown, state);
    const QString device = m_session.deviceName();
    if (state != State::WaitingForLine) {
        m_stillWaiting.stop();
        m_deviceWatch.stop();
    } else {
        // Started on entering the wait only. The session may report WaitingForLine repeatedly, and
        // a restart each time would keep pushing the reminder back.
        if (before != State::WaitingForLine)
            m_stillWaiting.start();
        m_deviceWatch.watch(device);
    }
    switch (state) {
    case State::Up:
        if (before == State::WaitingForLine)
            m_journal.say(Priority::Notice, QStringLiteral("line back: diagnostic mode on (%1)").arg(device));
        else
            m_journal.say(Priority::Info, QStringLiteral("diagnostic mode on (%1); capturing into %2")
                                              .arg(device, m_session.capturePath()));
        break;
    case State::WaitingForLine:
        // Three cases: the line was missing from the start, the wait goes on with a fresh report,
        // or a line that had been in use was lost.
        if (before == State::Starting)
            m_journal.say(Priority::Warning,
                          QStringLiteral("waiting for %1 (%2), trying again every few seconds").arg(device, reason));
        else if (before == State::WaitingForLine)
            m_journal.say(Priority::Warning, QStringLiteral("still waiting for %1 (%2)").arg(device, reason));
        else
            m_journal.say(Priority::Warning,
                          QStringLiteral("line lost: %1 Waiting for %2 to come back.").arg(reason, device));
        // Ended from the event loop, not from within the session's own step.
        if (m_options.underSystemd && m_exitStatus == 0 && DeviceWatch::refusedByDeviceList(device))
            QMetaObject::invokeMethod(this, [this, device] { endForANewStart(device); }, Qt::QueuedConnection);
        break;
    case State::Ended:
        // Only an end that passed through Ending without a failure leaves the loop here; a failed
        // start is answered by start()'s return value. The closing line is left out for a non-zero
        // status, whose reason endForANewStart() has already journalled.
        if (before == State::Ending && m_session.failure().ok()) {
            if (m_exitStatus == 0)
                m_journal.say(Priority::Info, QStringLiteral("normal mode sent, capture file closed; ending"));
            QCoreApplication::exit(m_exitStatus);
        }
        break;
    default:
        break;
    }
}

// Arrives through the event queue, so things may have changed since it was posted: the line may be
// back, an end may be under way, or an earlier posting may have done the work. Each of these makes
// it return without effect.
void CaptureService::endForANewStart(const QString &device)
{
    if (m_exitStatus != 0 || m_session.state() != MonitorSession::State::WaitingForLine)
        return;
    m_journal.say(Priority::Error,
                  QStringLiteral("%1 is there, but the service's device list does not allow it (its driver was "
                                 "probably loaded after the service started): ending, so that systemd starts it "
                                 "again with the devices there are now")
                      .arg(device));
    // Set before exit() is called, because showState() reads it when the session reports Ended,
    // and it also stops further postings.
    m_exitStatus = StartAgainStatus;
    m_session.exit();
}

// Asks the session to end and returns; the program leaves the loop when Ended is shown.
// m_exitStatus is left alone, so a new start already decided on keeps its status.
void CaptureService::terminate(int signal)
{
    m_journal.say(Priority::Notice, QStringLiteral("%1: switching the exchange back to normal mode").arg(signalName(signal)));
    m_session.exit();
}

void CaptureService::reload()
{
    // The front ends hear of a reload that succeeded from the session itself.
    const Outcome reloaded = m_session.reload();
    if (reloaded.ok()) {
        m_journal.say(Priority::Notice, QStringLiteral("SIGHUP: settings read again from %1").arg(m_session.settingsPath()));
        return;
    }
    // A reload refused as NotNow leaves no line in the journal; other failures are told as a
    // warning.
    if (reloaded.failure == Outcome::Failure::NotNow)
        return;
    m_journal.say(Priority::Warning, QStringLiteral("SIGHUP: %1; the settings in use are kept").arg(reloaded.reason));
}
